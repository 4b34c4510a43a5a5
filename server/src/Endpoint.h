// The server's gRPC endpoint: a reactor per call (JobCall for Render, an answer at once for
// Status), the checks a job passes before it renders, the job slots and the held scenes, and one
// thread that looks at every open call for its deadlines.
#pragma once

#include "Cluster.h"
#include "JobCost.h"
#include "JobSlots.h"
#include "MemoryBudget.h"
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
  // What a job holds from its admission, before its scene is sent, to its end: its slot, its
  // estimated memory and, when the server held its scene already, that scene.
  struct Admission {
    JobSlots::Slot slot;
    MemoryBudget::Reservation memory;
    JobCost cost;
    std::shared_ptr<const HeldScene> scene;
    void Release() {
      scene.reset();
      memory.Release();
      slot.Release();
    }
  };
  // A job with its renderers.
  struct AdmittedJob {
    std::unique_ptr<ClusterRender> render;
    std::string digest;  // of its scene, which the server holds from now on
    std::uint64_t id = 0;
  };

  bool Authorized(const grpc::ServerContextBase& context) const;
  // The checks that cost nothing: the protocol version, the job's settings and its declared scene.
  std::optional<Refusal> CheckOpening(const wire::OpenJob& open) const;
  // Before any of the scene is sent: a server that is sound, a slot and the job's estimated
  // memory, and the scene if the server holds it. On the call's thread.
  std::optional<Refusal> Reserve(const wire::OpenJob& open, Admission& admission);
  // The scene (`bytes` as received, checked against the declaration, or the held one) and the
  // cluster's renderers; on the job's thread.
  std::optional<Refusal> Prepare(const wire::OpenJob& open, std::string bytes, Admission& admission,
                                 const std::string& peer, AdmittedJob& job);
  // Why a view of `width` x `height` does not fit the budget, `images` holding what the job's
  // views reserved beyond its first; empty when it fits (with `images` grown to it).
  std::string ReserveView(const wire::OpenJob& open, std::uint32_t width, std::uint32_t height,
                          MemoryBudget::Reservation& images);
  // The size of the chunks a client is asked to send its scene in.
  std::int64_t ChunkBytes() const;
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
  std::optional<Refusal> ParseScene(const wire::OpenJob& open, std::string bytes, Admission& admission,
                                    std::shared_ptr<const HeldScene>& scene);
  // A reservation of `bytes`, forgetting held scenes no job renders while they do not fit.
  MemoryBudget::Reservation ReserveMemory(std::int64_t bytes);
  void TickCalls();
  void Reap();

  const Options options_;
  Cluster& cluster_;
  const std::string token_;
  JobSlots slots_;
  std::atomic<std::uint64_t> served_{0};
  MemoryBudget budget_;  // before the scenes: a held scene gives its share back as it goes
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
