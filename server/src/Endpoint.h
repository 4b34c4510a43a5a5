// The server's gRPC endpoint: authorises each call, checks its protocol version and its job,
// admits the job to a slot and runs it in a session of its own; answers the status call.
#pragma once

#include "Cluster.h"
#include "JobSlots.h"
#include "Options.h"
#include "SceneStore.h"
#include "korrender.grpc.pb.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korrender {

class Endpoint final : public wire::RenderService::Service {
 public:
  // `token` empty: no token asked of clients.
  Endpoint(const Options& options, Cluster& cluster, std::string token);

  grpc::Status Render(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>* stream) override;
  grpc::Status Status(grpc::ServerContext* context, const wire::StatusRequest* request,
                      wire::StatusReply* reply) override;

 private:
  // Why a call is not served: its status and the reason the client is told.
  struct Refusal {
    grpc::StatusCode code;
    std::string why;
  };
  bool Authorized(const grpc::ServerContext& context) const;
  // The job's scene, from its open request (validated, then taken out of it) or from the store.
  std::optional<Refusal> ResolveScene(wire::OpenJob& open, std::shared_ptr<const HeldScene>& scene,
                                      std::string& digest);

  const Options options_;
  Cluster& cluster_;
  const std::string token_;
  JobSlots slots_;
  std::atomic<std::uint64_t> served_{0};
  SceneStore scenes_;
};

}  // namespace korrender
