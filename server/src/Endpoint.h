// The server's gRPC endpoint: a reactor per call (JobCall for Render, an answer at once for
// Status), the checks a job passes before it renders, the job slots and the held scenes, and one
// thread that looks at every open call for its deadlines.
#pragma once

#include "Cluster.h"
#include "JobSlots.h"
#include "Options.h"
#include "SceneStore.h"
#include "korrender.grpc.pb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korrender {

class JobCall;

class Endpoint final : public wire::RenderService::CallbackService {
 public:
  // `token` empty: no token asked of clients.
  Endpoint(const Options& options, Cluster& cluster, std::string token);
  ~Endpoint() override;

  grpc::ServerBidiReactor<wire::JobRequest, wire::JobEvent>* Render(grpc::CallbackServerContext* context) override;
  grpc::ServerUnaryReactor* Status(grpc::CallbackServerContext* context, const wire::StatusRequest* request,
                                   wire::StatusReply* reply) override;

  // Why a job is not served: its status and the reason the client is told.
  struct Refusal {
    grpc::StatusCode code;
    std::string why;
  };
  // A job given a slot and its renderers.
  struct AdmittedJob {
    JobSlots::Slot slot;
    std::unique_ptr<ClusterRender> render;
    std::string digest;  // of its scene, which the server holds from now on
    std::uint64_t id = 0;
  };

  bool Authorized(const grpc::ServerContextBase& context) const;
  // The checks that cost nothing: the protocol version and the job's settings.
  std::optional<Refusal> CheckOpening(const wire::OpenJob& open) const;
  // The scene (validated, then taken out of `open`, or found by digest), a slot and the cluster's
  // renderers; on the job's thread.
  std::optional<Refusal> Admit(wire::OpenJob& open, const std::string& peer, AdmittedJob& job);
  // The server's log of a job refused (with its client) and of a job's end.
  static void LogRefusal(const std::string& peer, const std::string& why);
  void LogEnd(std::uint64_t id, const std::string& ending) const;

  const Options& Settings() const { return options_; }
  std::string Renderer() const { return DescribeCluster(cluster_); }

  void Register(JobCall* call);
  // A call that is done: it is deleted on the endpoint's thread, once its job thread ended.
  void Retire(JobCall* call);
  // The server is stopping: every call ends (a running job with UNAVAILABLE and the reason, a
  // finished one once its last events are written), and so does every call that comes from now
  // on. Waits until no call is left, at most `patience`. `reason` is what each call's client is
  // told: a lost rank's reason must reach a client even when its job had no time to queue it.
  void StopCalls(std::chrono::milliseconds patience, std::string reason = "the server is stopping");
  bool Stopping();
  std::string StopReason();
  // After the server stopped: stops looking at calls and deletes every retired one (their job
  // threads end first).
  void Drain();

 private:
  std::optional<Refusal> ResolveScene(wire::OpenJob& open, std::shared_ptr<const HeldScene>& scene,
                                      std::string& digest);
  void TickCalls();
  void Reap();

  const Options options_;
  Cluster& cluster_;
  const std::string token_;
  JobSlots slots_;
  std::atomic<std::uint64_t> served_{0};
  SceneStore scenes_;

  std::mutex callsMutex_;
  std::condition_variable stopTicking_;
  bool stopping_ = false;  // the ticker's end
  bool stoppingCalls_ = false;
  std::string stopReason_ = "the server is stopping";
  bool callsStopped_ = false;  // the ticker told every registered call
  std::condition_variable callsGone_;
  std::set<JobCall*> calls_;
  std::vector<JobCall*> retired_;
  std::thread ticker_;
};

}  // namespace korrender
