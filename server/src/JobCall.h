// One client's Render call, as a reactor: it holds no thread while it waits for its client.
// The call checks the job's first request, reserves its slot and memory, asks for its scene
// unless the server holds it and takes the scene's chunks, then prepares and renders the job
// on a job thread of its own, and writes the job's events one at a time as the client takes them. A client that
// takes no update within the write deadline loses its job at once and is told why when it reads.
#pragma once

#include "ClientRequests.h"
#include "Endpoint.h"
#include "Outbox.h"
#include "PassLoop.h"
#include "korrender.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korrender {

class JobCall final : public grpc::ServerBidiReactor<wire::JobRequest, wire::JobEvent> {
 public:
  using Clock = std::chrono::steady_clock;

  JobCall(grpc::CallbackServerContext& context, Endpoint& endpoint);
  // Waits for the job thread.
  ~JobCall() override;
  // Done, and no call into the library under way on any thread: it may be deleted.
  bool Deletable();
  // The endpoint's regular look at its calls: the open time-out, heartbeats, the write deadline
  // and the close grace.
  void Tick(Clock::time_point now);
  // The server is stopping: the job ends, and the call once what is queued was written.
  void Stop();

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnCancel() override;
  void OnDone() override;

 private:
  enum class Phase { Opening, Receiving, Running };
  // The first request: checked and admitted here, the rest of the work on the job thread.
  void Open();
  // A request while the scene is wanted: its next chunk, or one kept for the job.
  void TakeWhileReceiving();
  void StartJob();
  void TakeRequest();
  // The view change in `request_`, checked and kept for the pass loop; false when the job ends.
  bool TakeView();
  // The slot and memory of a job whose thread never started.
  void ReleaseUnstarted();
  // What views larger than the first reserved.
  void ReleaseViews();
  // The job thread: admission, the opening events, the passes, then the end of the outbox.
  void RunJob();
  void ReportCommunication();
  // The call ends with `status` once the events queued so far are written (`event`: a failed
  // event goes out first).
  void EndWith(const grpc::Status& status, bool event = true);
  // A job not served: logged, and told to its client.
  void Refuse(const grpc::Status& status);
  // Starts the next write, or finishes the call once everything was written.
  void Pump();
  void Read();
  void End(const grpc::Status& status);
  void Enter();
  void Leave();

  grpc::CallbackServerContext& context_;
  Endpoint& endpoint_;
  const Clock::time_point created_ = Clock::now();
  wire::JobRequest request_;  // the read in progress
  wire::OpenJob open_;
  std::string sceneBytes_;   // the scene's chunks so far (while Receiving), then the job thread's
  ClientRequests requests_;
  Outbox outbox_;
  JobTimes times_;
  std::thread job_;

  std::mutex mutex_;
  Phase phase_ = Phase::Opening;
  Endpoint::Admission admission_;  // until the job thread takes it
  MemoryBudget::Reservation viewImages_;  // what views larger than the first reserved besides
  Clock::time_point lastChunk_;   // while Receiving
  std::uint64_t sceneReceived_ = 0;  // the scene's bytes so far, for the ticker's message
  wire::JobEvent writing_;     // the write in progress
  bool writeOutstanding_ = false;  // until OnWriteDone
  bool inStartWrite_ = false;      // until StartWrite returned
  Clock::time_point writeStarted_;
  Clock::time_point lastWrite_ = Clock::now();
  bool writable_ = true;       // false once a write failed or the client was too slow
  bool tooSlow_ = false;       // the client took no update within the write deadline
  bool clientGone_ = false;    // closed its side, cancelled or left
  bool finishing_ = false;     // Finish was called
  bool graceOver_ = false;     // a finished job waited long enough for its client to close
  std::optional<Clock::time_point> closedAt_;  // when the outbox was closed
  int inLibrary_ = 0;          // calls into the library under way (StartRead, StartWrite, Finish)
  bool done_ = false;          // OnDone was called
  grpc::Status status_;        // what the call ends with
};

}  // namespace korrender
