// One admitted job on its client's stream, from its opening events to its close: a reader of the
// client's requests, the pass loop on a thread of its own and the stream writer on the call's.
#pragma once

#include "ClientRequests.h"
#include "Cluster.h"
#include "Options.h"
#include "Outbox.h"
#include "PassLoop.h"
#include "WriteWatch.h"
#include "korrender.grpc.pb.h"

#include <atomic>
#include <memory>
#include <string>

namespace korrender {

class JobSession {
 public:
  using Stream = grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>;

  // `open` without its scene.
  JobSession(grpc::ServerContext& context, Stream& stream, const wire::OpenJob& open,
             std::unique_ptr<ClusterRender> render, const Limits& limits, std::chrono::milliseconds writeTimeout);
  // Sends the opening events (the scene held under `sceneDigest`, rendered on `renderer`),
  // renders to the end and closes the call's side of the job.
  void Run(const std::string& sceneDigest, const std::string& renderer);
  // Every pass of the target was rendered.
  bool Finished() const;
  // Why the job was ended, when a request of its client was refused.
  std::string Refusal();
  // The client took no update within the write deadline and lost its job.
  bool TooSlow() { return watch_.Fired(); }

 private:
  void SendOpening(const std::string& sceneDigest, const std::string& renderer);
  void ReadRequests();
  void WriteEvents();
  void ReportCommunication();
  // The job is over: the client has a moment to close its side, then the call is ended.
  void AwaitClientClose();

  grpc::ServerContext& context_;
  Stream& stream_;
  const wire::OpenJob& open_;
  std::unique_ptr<ClusterRender> render_;
  const Limits& limits_;
  ClientRequests requests_;
  Outbox outbox_;
  JobTimes times_;
  bool writable_ = true;
  std::atomic<bool> readerDone_{false};
  WriteWatch watch_;  // last: its thread goes first
};

}  // namespace korrender
