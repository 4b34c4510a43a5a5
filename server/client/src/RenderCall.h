// One call of a remote render: opens the job, hands the server's events over, watches for a
// server that went silent and tells how the call ended.
#pragma once

#include "RenderState.h"
#include "SceneUpload.h"

#include <string>

namespace korrender {

class RenderCall {
 public:
  RenderCall(RemoteRender::State& state, wire::RenderService::Stub& stub, const std::string& token);

  // The job of the scene in `upload`, its bytes sent if the server asks for them. OK once every
  // pass arrived.
  grpc::Status Run(const SceneUpload& upload);

 private:
  using Clock = RemoteRender::State::Clock;
  void Open(const SceneUpload& upload);
  // The scene's bytes, in chunks of at most `chunkBytes`, as the server asked; false when the
  // stream broke.
  bool SendScene(const SceneUpload& upload, std::uint64_t chunkBytes);
  // Ends the call when a server that should be rendering says nothing for too long.
  void WatchForStall();
  // False when the call is to end.
  bool Take(wire::JobEvent& event);
  bool TakeImage(const wire::ImageUpdate& update);
  bool TakePreview(const wire::CoarsePreview& preview);
  // Closes our side of the stream, once.
  void CloseWrites();
  // True when what the server sends now is of the newest view, whose size this gives.
  bool Current(int& width, int& height);
  grpc::Status EndReading();

  RemoteRender::State& state_;
  const SceneUpload* upload_ = nullptr;  // during Run
  const RemoteRenderOrder& order_;
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReaderWriter<wire::JobRequest, wire::JobEvent>> stream_;
  bool reading_ = true;     // under the state's mutex
  bool done_ = false;       // every pass arrived
  bool writesDone_ = false; // our side is closed (once only)
  bool started_ = false;    // the job's opening records are in
  std::string serverError_;  // the server's own account of its failure
};

}  // namespace korrender
