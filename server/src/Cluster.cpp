// The single-process cluster and the split of a pass between ranks.
#include "Cluster.h"

#include "render/CoarsePreview.h"

#include <thread>

namespace korrender {
namespace {

// Renders jobs on one engine in this process and carries work from other threads to the thread in
// Serve. LocalCluster::Open gives each job its own LocalRender, whose image_ gathers pass after
// pass until SetView starts a fresh one. Separately, RunOnMain queues a pointer to its task and
// blocks, while Serve takes tasks off the queue, runs them unlocked and wakes their callers. Stop
// closes the queue, and Serve returns once it is empty.
class LocalRender final : public ClusterRender {
 public:
  LocalRender(std::unique_ptr<render::Engine> engine, const render::Camera& camera)
      : engine_(std::move(engine)), camera_(camera), image_(engine_->NewImage()) {}
  void RenderPass() override { engine_->RenderPass(image_); }
  void Abort() override { engine_->Stop(); }
  bool SetView(const render::Camera& camera, int width, int height, std::string& error) override {
    // A refused view returns before camera_ and image_ change, so the two stay a matching pair.
    if (!engine_->SetView(camera, width, height, error)) return false;
    engine_->Resume();
    camera_ = camera;
    image_ = engine_->NewImage();
    return true;
  }
  int Passes() const override { return image_.passes; }
  render::Image CoarsePreview(int level) override {
    return render::RenderCoarsePreview(*engine_, camera_, image_.width, image_.height, level);
  }
  bool Collect(render::Image& out) override {
    out = image_;
    return true;
  }

 private:
  // Declared before image_, because members are initialised in this order and the constructor
  // makes image_ from engine_.
  std::unique_ptr<render::Engine> engine_;
  render::Camera camera_;
  render::Image image_;
};

class LocalCluster final : public Cluster {
 public:
  explicit LocalCluster(int threads) : threads_(threads) {}
  int Ranks() const override { return 1; }
  int ThreadsPerRank() const override { return threads_; }
  std::unique_ptr<ClusterRender> Open(const RenderOrder& order, std::string& error) override {
    render::Scene scene = order.scene->scene;
    scene.camera = order.camera;
    render::RenderSettings s = order.settings;
    s.threads = threads_;
    auto engine = render::Engine::Create(scene, s, error);
    if (!engine) return nullptr;
    return std::make_unique<LocalRender>(std::move(engine), order.camera);
  }

 private:
  int threads_;
};

}  // namespace

void Cluster::Serve() {
  std::chrono::milliseconds sleep = Poll();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, sleep, [&] { return stopping_ || !tasks_.empty(); });
    // Tasks accepted before Stop still run, as their callers are blocked on them.
    if (stopping_ && tasks_.empty()) break;
    while (!tasks_.empty()) {
      auto [task, done] = tasks_.front();
      tasks_.pop_front();
      // Unlocked during the task, so that other threads can queue work or call Stop meanwhile.
      lock.unlock();
      (*task)();
      done->set_value();
      lock.lock();
    }
    lock.unlock();
    sleep = Poll();
    lock.lock();
  }
  lock.unlock();
  OnStopped();
}

void Cluster::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
}

bool Cluster::RunOnMain(const std::function<void()>& task) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.emplace_back(&task, &done);
    wake_.notify_all();
  }
  // The queue points at this frame's task and promise, so returning earlier would leave Serve with
  // dangling pointers. Called on the Serve thread itself, this would wait forever.
  finished.wait();
  return true;
}

std::unique_ptr<Cluster> MakeLocalCluster(int threads) {
  if (threads <= 0) threads = render::CoreCount();
  return std::make_unique<LocalCluster>(threads);
}

std::vector<std::pair<int, int>> RankRows(int height, int rank, int ranks, int bandRows) {
  std::vector<std::pair<int, int>> rows;
  // With height 100, bands of 16 and 2 ranks, rank 1 gets [16,32), [48,64) and [80,96), and rank 0
  // ends with the short band [96,100).
  for (int band = rank, begin = rank * bandRows; begin < height; band += ranks, begin = band * bandRows) {
    rows.emplace_back(begin, std::min(height, begin + bandRows));
  }
  return rows;
}

std::string DescribeCluster(const Cluster& cluster) {
  const int r = cluster.Ranks(), t = cluster.ThreadsPerRank();
  return "distributed, " + std::to_string(r) + (r == 1 ? " rank x " : " ranks x ") + std::to_string(t) +
         (t == 1 ? " thread" : " threads");
}

}  // namespace korrender
