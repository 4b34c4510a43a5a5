// Where a job's passes are rendered: in this process, or shared by the ranks of an MPI job.
#pragma once

#include "JobCost.h"
#include "MemoryBudget.h"
#include "render/Renderer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korrender {

// A job's scene as the server holds it: the engine's form, validated, and the wire bytes it came
// in (deterministically serialized), for ranks in other processes; empty where none are.
struct HeldScene {
  render::Scene scene;  // no camera: each job brings its own
  std::string wireBytes;
  SceneCounts counts;                 // as declared and received
  MemoryBudget::Reservation memory;   // its share of the server's budget, while it is held
};

// What a job renders.
struct RenderOrder {
  std::shared_ptr<const HeldScene> scene;
  render::Camera camera;
  render::RenderSettings settings;  // width, height, target samples; the threads are the cluster's
};

// One job's renderers, one per rank.
class ClusterRender {
 public:
  virtual ~ClusterRender() = default;
  // Adds the next pass on every rank.
  virtual void RenderPass() = 0;
  // From any thread: the job is cancelled, a pass in progress may end unfinished (nothing is
  // collected afterwards).
  virtual void Abort() = 0;
  // From pass 0 again, seen from `camera` at `width` x `height`, the scene kept; false with
  // `error` set when a rank cannot (the render is then unusable). Not during a pass.
  virtual bool SetView(const render::Camera& camera, int width, int height, std::string& error) = 0;
  virtual int Passes() const = 0;
  // One pass of the current view at each side divided by 2^level (render/CoarsePreview.h), on
  // this process alone: an image of no pass when the job was aborted meanwhile. The passes and
  // their image are untouched. Not during a pass.
  virtual render::Image CoarsePreview(int level) = 0;
  // The ranks that share each pass.
  virtual int Ranks() const { return 1; }
  // The image of every pass so far, gathered from the ranks into `out`; false when the job was
  // aborted or its ranks failed first.
  virtual bool Collect(render::Image& out) = 0;
  // Why the ranks could not go on with the job ("ranks failed: rank 2 did not answer ..."), or
  // empty. Once set it stays, and every later pass and collect does nothing.
  virtual std::string Failure() const { return {}; }
  // Called once, from any thread, when Failure becomes set; set before the first pass.
  virtual void OnFailure(std::function<void()> handler) { (void)handler; }
  // Of the time in RenderPass, what went to passing commands to the ranks, in seconds (the rest,
  // waiting for the other ranks to finish the pass included, is rendering).
  virtual double CommunicationSeconds() const { return 0.0; }
};

class Cluster {
 public:
  virtual ~Cluster() = default;
  virtual int Ranks() const = 0;
  virtual int ThreadsPerRank() const = 0;
  // True when ranks in other processes take the scene's wire bytes.
  virtual bool TakesWireBytes() const { return false; }
  // Null with `error` set when a rank cannot prepare the scene or does not answer.
  virtual std::unique_ptr<ClusterRender> Open(const RenderOrder& order, std::string& error) = 0;
  // While a rank does not answer, what is wrong ("rank 1 does not answer"); empty when sound.
  virtual std::string Degraded() const { return {}; }
  // Ranks whose processes are gone, named ("rank 1"), or empty: from the signal thread.
  virtual std::string LostRanks() const { return {}; }
  // Fails every open render with `why`: the server is going and its clients are told.
  virtual void FailAll(const std::string& why) { (void)why; }
  // Renders opened and not yet closed.
  virtual int OpenRenders() const { return 0; }
  // Runs work handed over with RunOnMain on the calling thread (the main thread, which alone
  // makes MPI calls) until Stop.
  void Serve();
  void Stop();

 protected:
  // Runs `task` on the thread in Serve and waits for it; false (task not run) once stopped.
  bool RunOnMain(const std::function<void()>& task);
  // Called on the Serve thread once Stop was asked, after the last task.
  virtual void OnStopped() {}
  // Called on the Serve thread between tasks: work that needs no caller (progress of pending
  // transfers); returns how long the thread may sleep before the next call.
  virtual std::chrono::milliseconds Poll() { return std::chrono::hours(1); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<const std::function<void()>*, std::promise<void>*>> tasks_;
  bool stopping_ = false;
};

std::unique_ptr<Cluster> MakeLocalCluster(int threads);

// The rows [begin, end) of `rank` of `ranks`: bands of `bandRows` dealt out in turn, so that
// bright and dark parts of the picture spread over every rank.
std::vector<std::pair<int, int>> RankRows(int height, int rank, int ranks, int bandRows);

// "distributed, 2 ranks x 7 threads"
std::string DescribeCluster(const Cluster& cluster);

}  // namespace korrender
