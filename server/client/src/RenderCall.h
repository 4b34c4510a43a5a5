// One call of a remote render, as a reactor: it queues the job's requests and writes them one at
// a time (the scene's chunks once the server asks for them, after any request waiting), hands
// the server's events over as they are read, and tells the render at its end (on the library's
// threads; no thread waits for the server). Its fields are under the state's mutex.
#pragma once

#include "RenderState.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace korrender {

class RenderCall final : public grpc::ClientBidiReactor<wire::JobRequest, wire::JobEvent> {
 public:
  // The job's call with its opening request first; under the state's mutex.
  RenderCall(RemoteRender::State& state, const std::string& token, wire::JobRequest opening);

  // Starts the call; not under the state's mutex, as nothing that calls into the library is.
  void Start(wire::RenderService::Stub& stub);
  // Queues a request (none once our side is closed); under the state's mutex, then Pump without it.
  void QueueLocked(wire::JobRequest request);
  // The pass requests not written yet are of a view left behind; under the state's mutex.
  void DropPassRequestsLocked();
  // Writes what is queued, one request at a time.
  void Pump();
  // The call ends at once (whatever thread asks).
  void Cancel() { context_.TryCancel(); }
  // The server went silent while it should be rendering; under the state's mutex.
  void StallLocked() { stalled_ = true; }
  bool OpeningWrittenLocked() const { return openingWritten_; }

  bool AnyEventLocked() const { return anyEvent_; }
  // What the call's status means for the job: OK once every pass arrived.
  grpc::Status Outcome(const grpc::Status& status) const;

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnDone(const grpc::Status& status) override;

 private:
  using Clock = RemoteRender::State::Clock;
  // False when the call is to end.
  bool Take(const wire::JobEvent& event);
  bool TakeImage(const wire::ImageUpdate& update);
  bool TakePreview(const wire::CoarsePreview& preview);
  // The scene's bytes follow, in chunks of at most `chunkBytes`.
  void SendScene(std::uint64_t chunkBytes);
  // Closes our side of the stream once what is queued was written; no more of the scene is sent.
  void CloseWrites();
  // Nothing more is read: nothing more is written either.
  void ReadsEnded();
  // Once nothing more will be written and no write is being started, the call may end.
  void ReleaseHoldIfIdle();
  // True when what the server sends now is of the newest view, whose size this gives.
  bool Current(int& width, int& height);

  RemoteRender::State& state_;
  const RemoteRenderOrder& order_;
  grpc::ClientContext context_;
  wire::JobEvent event_;              // the read in progress
  std::deque<wire::JobRequest> queue_;
  std::size_t chunkBytes_ = 0;        // of the scene's upload, once the server asked for it
  std::size_t chunksLeft_ = 0;
  std::size_t nextChunk_ = 0;
  wire::JobRequest writing_;          // the write in progress
  bool bound_ = false;                // started: writes may go to the library
  bool writeOutstanding_ = false;     // until OnWriteDone
  bool inLibrary_ = false;            // a write or the close being started
  bool openingWritten_ = false;
  bool closeAsked_ = false;           // our side closes once the queue is written
  bool noMoreWrites_ = false;         // closed, or nothing more is read
  bool holdReleased_ = false;
  bool stalled_ = false;
  // Set as events are read, read again at the end.
  bool done_ = false;        // every pass arrived
  bool anyEvent_ = false;
  std::string serverError_;  // the server's own account of its failure
  // Read side only (one reaction at a time).
  bool started_ = false;     // the job's opening records are in
};

}  // namespace korrender
