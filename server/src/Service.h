// The render service: opens, runs and ends the jobs of clients, one stream each.
#pragma once

#include "Cluster.h"
#include "Options.h"
#include "korrender.grpc.pb.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korrender {

class RenderService final : public wire::RenderService::Service {
 public:
  // `token` empty: no token asked of clients.
  RenderService(const Options& options, Cluster& cluster, std::string token);

  grpc::Status Render(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>* stream) override;
  grpc::Status Status(grpc::ServerContext* context, const wire::StatusRequest* request,
                      wire::StatusReply* reply) override;

  int ActiveJobs() const { return active_.load(); }

 private:
  bool Authorized(const grpc::ServerContext& context) const;
  bool TakeSlot();
  void ReleaseSlot();
  std::shared_ptr<const render::Scene> FindScene(const std::string& digest);
  void KeepScene(const std::string& digest, std::shared_ptr<const render::Scene> scene);

  const Options options_;
  Cluster& cluster_;
  const std::string token_;
  std::atomic<int> active_{0};
  std::atomic<std::uint64_t> served_{0};
  std::mutex scenesMutex_;
  std::list<std::pair<std::string, std::shared_ptr<const render::Scene>>> scenes_;  // most recent first
};

}  // namespace korrender
