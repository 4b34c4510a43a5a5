// The MPI side of korrender: rank 0 broadcasts each step of each render (open, view, pass,
// gather, close, quit) and every rank carries it out on its own share of the rows. A render opens
// with the job's settings and the scene's wire bytes as the server received and validated them;
// a new view comes with the camera and size alone, each rank keeping its prepared scene.
#include "MpiTransport.h"

#include "Wire.h"

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace korrender {
namespace {

enum Op : std::int32_t { kOpen = 1, kPass, kGather, kClose, kQuit, kView };

struct Step {
  std::int32_t op = 0;
  std::int32_t render = 0;
  std::int32_t pass = 0;
  std::int32_t settingsBytes = 0;  // kOpen, kView: the serialized settings; kOpen then
  std::int32_t sceneBytes = 0;     // the scene's wire bytes
};
constexpr int kStepValues = 5;

// One rank's part of one render.
struct RankShare {
  std::unique_ptr<render::Engine> engine;
  render::Image image;
  std::vector<std::pair<int, int>> rows;
  std::size_t values = 0;  // floats in this rank's rows
};

// What every rank, rank 0 included, does with a step.
class Rank {
 public:
  Rank(const MpiWorld& world, int threads, int bandRows) : world_(world), threads_(threads), bandRows_(bandRows) {}

  // Opens `render` from the settings and scene bytes rank 0 broadcast; true when this rank could.
  bool Open(std::int32_t render, const std::string& settingsBytes, const std::string& sceneBytes, std::string& error) {
    wire::OpenJob open;
    wire::Scene received;
    if (!open.ParseFromString(settingsBytes) || !received.ParseFromString(sceneBytes)) {
      error = "bad render description";
      return false;
    }
    render::Scene scene;
    FromWire(received, scene);
    render::RenderSettings settings;
    settings.width = static_cast<int>(open.width());
    settings.height = static_cast<int>(open.height());
    settings.targetSamples = static_cast<int>(open.target_samples());
    return Open(render, scene, FromWire(open.camera()), settings, error);
  }

  // Opens `render` of `scene` seen from `camera`; true when this rank could.
  bool Open(std::int32_t render, render::Scene scene, const render::Camera& camera, render::RenderSettings settings,
            std::string& error) {
    scene.camera = camera;
    settings.threads = threads_;
    RankShare share;
    share.engine = render::Engine::Create(scene, settings, error);
    if (!share.engine) return false;
    TakeRows(share);
    shares_[render] = std::move(share);
    return true;
  }

  // `render` seen from the camera and size of `settingsBytes` (an OpenJob's), from pass 0 again;
  // true when this rank could.
  bool SetView(std::int32_t render, const std::string& settingsBytes, std::string& error) {
    wire::OpenJob view;
    RankShare* share = Find(render);
    if (!view.ParseFromString(settingsBytes) || !share) {
      error = "bad view description";
      return false;
    }
    if (!share->engine->SetView(FromWire(view.camera()), static_cast<int>(view.width()),
                                static_cast<int>(view.height()), error)) {
      return false;
    }
    share->engine->Resume();
    TakeRows(*share);
    return true;
  }

  // An empty image of the engine's size, and this rank's rows of it.
  void TakeRows(RankShare& share) const {
    share.image = share.engine->NewImage();
    share.rows = RankRows(share.image.height, world_.rank, world_.ranks, bandRows_);
    share.values = 0;
    for (auto [b, e] : share.rows) share.values += static_cast<std::size_t>(e - b) * share.image.width * 3;
  }

  void Pass(std::int32_t render, int pass) {
    auto it = shares_.find(render);
    if (it == shares_.end()) return;
    RankShare& s = it->second;
    for (auto [b, e] : s.rows) s.engine->RenderRows(s.image, pass, b, e);
  }

  // This rank's rows, packed in order.
  const std::vector<float>& Pack(std::int32_t render) {
    packed_.clear();
    auto it = shares_.find(render);
    if (it == shares_.end()) return packed_;
    const RankShare& s = it->second;
    const std::size_t rowValues = static_cast<std::size_t>(s.image.width) * 3;
    for (auto [b, e] : s.rows) {
      packed_.insert(packed_.end(), s.image.sum.begin() + static_cast<std::ptrdiff_t>(b * rowValues),
                     s.image.sum.begin() + static_cast<std::ptrdiff_t>(e * rowValues));
    }
    return packed_;
  }

  void Close(std::int32_t render) { shares_.erase(render); }

  RankShare* Find(std::int32_t render) {
    auto it = shares_.find(render);
    return it == shares_.end() ? nullptr : &it->second;
  }

  const MpiWorld& World() const { return world_; }

 private:
  MpiWorld world_;
  int threads_;
  int bandRows_;
  std::map<std::int32_t, RankShare> shares_;
  std::vector<float> packed_;
};

// A render's camera, size and target as the ranks take them.
std::string SettingsBytes(const render::Camera& camera, int width, int height, int targetSamples) {
  wire::OpenJob settings;
  ToWire(camera, *settings.mutable_camera());
  settings.set_width(static_cast<std::uint32_t>(width));
  settings.set_height(static_cast<std::uint32_t>(height));
  settings.set_target_samples(static_cast<std::uint32_t>(targetSamples));
  return settings.SerializeAsString();
}

void Broadcast(Step& step) { MPI_Bcast(&step, kStepValues, MPI_INT32_T, 0, MPI_COMM_WORLD); }

// Every rank passes a buffer of the size rank 0 announced; rank 0's is only read.
void Broadcast(const std::string& bytes) {
  MPI_Bcast(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
}

class MpiCluster;

class MpiRender final : public ClusterRender {
 public:
  MpiRender(MpiCluster& cluster, std::int32_t id, render::Engine* own) : cluster_(cluster), id_(id), own_(own) {}
  ~MpiRender() override;
  void RenderPass() override;
  // Rank 0's share of a pass in progress ends at once; the other ranks finish theirs before
  // they take the close.
  void Abort() override;
  bool SetView(const render::Camera& camera, int width, int height, std::string& error) override;
  int Passes() const override { return passes_; }
  void Collect(render::Image& out) override;
  double CommunicationSeconds() const override { return communication_; }
  double WaitSeconds() const override { return waiting_; }

 private:
  MpiCluster& cluster_;
  std::int32_t id_;
  render::Engine* own_;  // rank 0's engine of the render, there until its close
  int passes_ = 0;
  double communication_ = 0.0;
  double waiting_ = 0.0;
};

class MpiCluster final : public Cluster {
 public:
  MpiCluster(const MpiWorld& world, int threads, int bandRows)
      : rank_(world, threads, bandRows), threads_(threads), bandRows_(bandRows) {}
  int Ranks() const override { return rank_.World().ranks; }
  int ThreadsPerRank() const override { return threads_; }

  bool TakesWireBytes() const override { return true; }

  std::unique_ptr<ClusterRender> Open(const RenderOrder& order, std::string& error) override {
    // The scene goes to the other ranks in the bytes it came in; this rank has its own form.
    const std::string settingsBytes = SettingsBytes(order.camera, order.settings.width, order.settings.height,
                                                    order.settings.targetSamples);
    const std::string& sceneBytes = order.scene->wireBytes;
    bool ok = false;
    std::int32_t id = 0;
    render::Engine* own = nullptr;
    const bool ran = RunOnMain([&] {
      id = ++lastRender_;
      Step step{kOpen, id, 0, static_cast<std::int32_t>(settingsBytes.size()),
                static_cast<std::int32_t>(sceneBytes.size())};
      Broadcast(step);
      Broadcast(settingsBytes);
      Broadcast(sceneBytes);
      int mine = rank_.Open(id, order.scene->scene, order.camera, order.settings, error) ? 1 : 0;
      int all = 0;
      MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
      ok = all == 1;
      if (ok) own = rank_.Find(id)->engine.get();
      if (!ok) {
        if (mine) error = "another rank cannot prepare the scene";
        Step close{kClose, id};
        Broadcast(close);
        rank_.Close(id);
      }
    });
    if (!ran) error = "the server is stopping";
    if (!ran || !ok) return nullptr;
    return std::make_unique<MpiRender>(*this, id, own);
  }

  bool Run(const std::function<void()>& task) { return RunOnMain(task); }
  Rank& Self() { return rank_; }
  int BandRows() const { return bandRows_; }

 protected:
  void OnStopped() override {
    Step quit{kQuit};
    Broadcast(quit);
  }

 private:
  Rank rank_;
  int threads_;
  int bandRows_;
  std::int32_t lastRender_ = 0;
};

bool MpiRender::SetView(const render::Camera& camera, int width, int height, std::string& error) {
  const std::string settingsBytes = SettingsBytes(camera, width, height, 0);
  bool ok = false;
  const bool ran = cluster_.Run([&] {
    Step step{kView, id_, 0, static_cast<std::int32_t>(settingsBytes.size())};
    Broadcast(step);
    Broadcast(settingsBytes);
    int mine = cluster_.Self().SetView(id_, settingsBytes, error) ? 1 : 0;
    int all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    ok = all == 1;
    if (!ok && mine) error = "another rank cannot take the view";
  });
  if (!ran) error = "the server is stopping";
  passes_ = 0;
  return ran && ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

MpiRender::~MpiRender() {
  cluster_.Run([&] {
    Step close{kClose, id_};
    Broadcast(close);
    cluster_.Self().Close(id_);
  });
}

void MpiRender::RenderPass() {
  const int pass = passes_;
  cluster_.Run([&] {
    const auto start = std::chrono::steady_clock::now();
    Step step{kPass, id_, pass};
    Broadcast(step);
    communication_ += Seconds(start);
    cluster_.Self().Pass(id_, pass);
  });
  ++passes_;
}

void MpiRender::Abort() { own_->Stop(); }

void MpiRender::Collect(render::Image& out) {
  cluster_.Run([&] {
    Step step{kGather, id_};
    Broadcast(step);
    // Every rank first finishes the passes asked of it: that wait is rendering, not transfer.
    const auto wait = std::chrono::steady_clock::now();
    MPI_Barrier(MPI_COMM_WORLD);
    waiting_ += Seconds(wait);
    Rank& self = cluster_.Self();
    RankShare* share = self.Find(id_);
    if (!share) return;
    const int ranks = self.World().ranks;
    const int width = share->image.width, height = share->image.height;
    const int band = cluster_.BandRows();
    std::vector<int> counts(static_cast<std::size_t>(ranks)), offsets(static_cast<std::size_t>(ranks));
    std::vector<std::vector<std::pair<int, int>>> rows(static_cast<std::size_t>(ranks));
    int total = 0;
    for (int r = 0; r < ranks; ++r) {
      rows[r] = RankRows(height, r, ranks, band);
      int values = 0;
      for (auto [b, e] : rows[r]) values += (e - b) * width * 3;
      counts[r] = values;
      offsets[r] = total;
      total += values;
    }
    // Rank 0's own rows are already in place; the others' arrive packed.
    const std::vector<float>& mine = self.Pack(id_);
    std::vector<float> all(static_cast<std::size_t>(total));
    MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_FLOAT, all.data(), counts.data(), offsets.data(),
                MPI_FLOAT, 0, MPI_COMM_WORLD);
    out.width = width;
    out.height = height;
    out.sum = share->image.sum;
    const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
    for (int r = 1; r < ranks; ++r) {
      const float* from = all.data() + offsets[r];
      for (auto [b, e] : rows[r]) {
        const std::size_t n = static_cast<std::size_t>(e - b) * rowValues;
        std::copy(from, from + n, out.sum.begin() + static_cast<std::ptrdiff_t>(b * rowValues));
        from += n;
      }
    }
  });
  out.passes = passes_;
}

}  // namespace

bool LaunchedByMpi() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr ||
         std::getenv("PMI_RANK") != nullptr;
}

bool InitMpi(int& argc, char**& argv, MpiWorld& world) {
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return false;
  MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &world.ranks);
  MPI_Comm local;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, world.rank, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &world.ranksOnThisMachine);
  MPI_Comm_free(&local);
  return true;
}

void FinalizeMpi() { MPI_Finalize(); }

std::unique_ptr<Cluster> MakeMpiCluster(const MpiWorld& world, int threads, int bandRows) {
  return std::make_unique<MpiCluster>(world, threads, bandRows);
}

int RunMpiWorker(const MpiWorld& world, int threads, int bandRows) {
  Rank self(world, threads, bandRows);
  for (;;) {
    Step step;
    Broadcast(step);
    switch (step.op) {
      case kOpen: {
        std::string settingsBytes(static_cast<std::size_t>(step.settingsBytes), '\0');
        std::string sceneBytes(static_cast<std::size_t>(step.sceneBytes), '\0');
        Broadcast(settingsBytes);
        Broadcast(sceneBytes);
        std::string error;
        int mine = self.Open(step.render, settingsBytes, sceneBytes, error) ? 1 : 0;
        if (!mine) std::fprintf(stderr, "korrender rank %d: %s\n", world.rank, error.c_str());
        int all = 0;
        MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        break;
      }
      case kView: {
        std::string settingsBytes(static_cast<std::size_t>(step.settingsBytes), '\0');
        Broadcast(settingsBytes);
        std::string error;
        int mine = self.SetView(step.render, settingsBytes, error) ? 1 : 0;
        if (!mine) std::fprintf(stderr, "korrender rank %d: %s\n", world.rank, error.c_str());
        int all = 0;
        MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        break;
      }
      case kPass:
        self.Pass(step.render, step.pass);
        break;
      case kGather: {
        MPI_Barrier(MPI_COMM_WORLD);
        const std::vector<float>& mine = self.Pack(step.render);
        MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_FLOAT, nullptr, nullptr, nullptr, MPI_FLOAT, 0,
                    MPI_COMM_WORLD);
        break;
      }
      case kClose:
        self.Close(step.render);
        break;
      case kQuit:
        return 0;
      default:
        std::fprintf(stderr, "korrender rank %d: unknown step %d\n", world.rank, step.op);
        return 1;
    }
  }
}

}  // namespace korrender
