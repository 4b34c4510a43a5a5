// The MPI side of korrender: rank 0 sends each step of each render (open, pass, gather, close,
// ping, quit) to every other rank, which carries it out on its own share of the rows and
// answers. A render opens with the job's settings and the scene's wire bytes as the server
// received and validated them. Rank 0 never blocks in MPI: its sends and receives are posted
// and tested on the Serve thread, so a rank that stops answering fails the renders that wait
// for it instead of hanging the server. While they work, ranks report the rows they finished,
// so a long pass is not taken for a silent rank.
#include "MpiTransport.h"

#include "RankLiveness.h"
#include "Wire.h"
#include "render/CoarsePreview.h"

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <thread>

namespace korrender {
namespace {

using Clock = std::chrono::steady_clock;

enum Op : std::int32_t { kOpen = 1, kPass, kGather, kClose, kPing, kQuit, kView };
enum Kind : std::int32_t { kOpened = 1, kWorking, kPassDone, kImage, kAlive, kViewed };
constexpr int kStepTag = 1;
constexpr int kReportTag = 2;
// How often a working rank tells rank 0 how far it got.
constexpr auto kReportEvery = std::chrono::milliseconds(250);
// How soon a working rank sees a step that drops its pass.
constexpr auto kStepPoll = std::chrono::milliseconds(2);

// Rank 0 to the others: a step, then for kOpen the settings and the scene's bytes, for kView
// the settings (an OpenJob's camera and size) alone.
struct Step {
  std::int32_t op = 0;
  std::int32_t render = 0;
  std::int32_t pass = 0;
  std::int32_t settingsBytes = 0;
  std::int32_t sceneBytes = 0;
};

// The others to rank 0: a report, then for kImage the rank's rows, packed.
struct Report {
  std::int32_t kind = 0;
  std::int32_t render = 0;
  std::int32_t pass = 0;
  std::int32_t value = 0;  // kOpened: 1 when ready; kWorking, kPassDone: rows finished
};

bool WantsReply(std::int32_t op) { return op == kOpen || op == kPass || op == kGather || op == kPing || op == kView; }
bool IsReply(std::int32_t kind) { return kind != kWorking; }

// One rank's part of one render.
struct RankShare {
  std::unique_ptr<render::Engine> engine;
  render::Image image;
  std::vector<std::pair<int, int>> rows;
};

bool OpenShare(RankShare& share, render::Scene scene, const render::Camera& camera, render::RenderSettings settings,
               int threads, int rank, int ranks, int bandRows, std::string& error) {
  scene.camera = camera;
  settings.threads = threads;
  share.engine = render::Engine::Create(scene, settings, error);
  if (!share.engine) return false;
  share.image = share.engine->NewImage();
  share.rows = RankRows(settings.height, rank, ranks, bandRows);
  return true;
}

// The share from pass 0 again, seen from `camera` at `width` x `height`, its scene kept.
bool ViewShare(RankShare& share, const render::Camera& camera, int width, int height, int rank, int ranks,
               int bandRows, std::string& error) {
  if (!share.engine->SetView(camera, width, height, error)) return false;
  share.engine->Resume();
  share.image = share.engine->NewImage();
  share.rows = RankRows(share.image.height, rank, ranks, bandRows);
  return true;
}

// Renders pass `pass` of the share's rows, counting the rows done.
void RenderShare(RankShare& share, int pass, std::atomic<int>& rowsDone) {
  for (auto [b, e] : share.rows) {
    if (share.engine->Stopped()) return;
    share.engine->RenderRows(share.image, pass, b, e);
    rowsDone += e - b;
  }
}

void PackShare(const RankShare& share, std::vector<float>& packed) {
  packed.clear();
  const std::size_t rowValues = static_cast<std::size_t>(share.image.width) * 3;
  for (auto [b, e] : share.rows) {
    packed.insert(packed.end(), share.image.sum.begin() + static_cast<std::ptrdiff_t>(b * rowValues),
                  share.image.sum.begin() + static_cast<std::ptrdiff_t>(e * rowValues));
  }
}

// ---- ranks above 0 ----

class Worker {
 public:
  Worker(const MpiWorld& world, int threads, int bandRows) : world_(world), threads_(threads), bandRows_(bandRows) {}

  int Run() {
    for (;;) {
      std::string message = Receive();
      Step step;
      if (message.size() < sizeof step) return Fail("a short step");
      std::memcpy(&step, message.data(), sizeof step);
      switch (step.op) {
        case kOpen: {
          const std::size_t at = sizeof step, settings = static_cast<std::size_t>(step.settingsBytes);
          if (message.size() != at + settings + static_cast<std::size_t>(step.sceneBytes)) return Fail("a bad open");
          const bool ok = Working(step, [&] { return Open(step.render, message.substr(at, settings), message.substr(at + settings)); });
          Send(Report{kOpened, step.render, 0, ok ? 1 : 0});
          break;
        }
        case kPass: {
          auto it = shares_.find(step.render);
          if (it != shares_.end()) {
            Working(step, [&] { RenderShare(it->second, step.pass, rowsDone_); return true; }, &it->second);
          }
          Send(Report{kPassDone, step.render, step.pass, rowsDone_.load()});
          break;
        }
        case kGather: {
          std::vector<float> packed;
          auto it = shares_.find(step.render);
          if (it != shares_.end()) PackShare(it->second, packed);
          Send(Report{kImage, step.render, 0, 0}, packed);
          break;
        }
        case kView: {
          wire::OpenJob view;
          std::string error = "bad view description";
          auto it = shares_.find(step.render);
          const bool ok = it != shares_.end() && view.ParseFromString(message.substr(sizeof step)) &&
                          ViewShare(it->second, FromWire(view.camera()), static_cast<int>(view.width()),
                                    static_cast<int>(view.height()), world_.rank, world_.ranks, bandRows_, error);
          if (!ok) std::fprintf(stderr, "korrender rank %d: %s\n", world_.rank, error.c_str());
          Send(Report{kViewed, step.render, 0, ok ? 1 : 0});
          break;
        }
        case kClose:
          shares_.erase(step.render);
          break;
        case kPing:
          Send(Report{kAlive});
          break;
        case kQuit:
          return 0;
        default:
          return Fail("an unknown step");
      }
    }
  }

 private:
  int Fail(const char* what) {
    std::fprintf(stderr, "korrender rank %d: %s from rank 0\n", world_.rank, what);
    return 1;
  }

  std::string Receive() {
    if (!early_.empty()) {
      std::string message = std::move(early_.front());
      early_.pop_front();
      return message;
    }
    MPI_Status status;
    MPI_Probe(0, kStepTag, MPI_COMM_WORLD, &status);
    return ReceiveProbed(status);
  }

  std::string ReceiveProbed(MPI_Status& status) {
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    std::string message(static_cast<std::size_t>(bytes), '\0');
    MPI_Recv(message.data(), bytes, MPI_BYTE, 0, kStepTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return message;
  }

  void Send(const Report& report, const std::vector<float>& values = {}) {
    std::string message(sizeof report + values.size() * sizeof(float), '\0');
    std::memcpy(message.data(), &report, sizeof report);
    if (!values.empty()) std::memcpy(message.data() + sizeof report, values.data(), values.size() * sizeof(float));
    MPI_Send(message.data(), static_cast<int>(message.size()), MPI_BYTE, 0, kReportTag, MPI_COMM_WORLD);
  }

  // Runs `work` on a thread of its own while this one, which alone makes MPI calls, tells rank 0
  // how far it got. For a pass of `share`, the steps that come meanwhile are kept for later, and
  // one that drops the pass (a new view, the render's end, the server's) stops it at once, as
  // rank 0 stops its own share.
  bool Working(const Step& step, const std::function<bool()>& work, RankShare* share = nullptr) {
    rowsDone_ = 0;
    std::future<bool> done = std::async(std::launch::async, work);
    Clock::time_point reported = Clock::now();
    while (done.wait_for(share ? kStepPoll : kReportEvery) != std::future_status::ready) {
      if (share) TakeEarlySteps(step.render, *share);
      if (Clock::now() - reported >= kReportEvery) {
        Send(Report{kWorking, step.render, step.pass, rowsDone_.load()});
        reported = Clock::now();
      }
    }
    return done.get();
  }

  void TakeEarlySteps(std::int32_t render, RankShare& share) {
    for (;;) {
      int waiting = 0;
      MPI_Status status;
      MPI_Iprobe(0, kStepTag, MPI_COMM_WORLD, &waiting, &status);
      if (!waiting) return;
      early_.push_back(ReceiveProbed(status));
      Step next;
      if (early_.back().size() < sizeof next) continue;  // told of when its turn comes
      std::memcpy(&next, early_.back().data(), sizeof next);
      if (next.op == kQuit || ((next.op == kView || next.op == kClose) && next.render == render)) {
        share.engine->Stop();
      }
    }
  }

  bool Open(std::int32_t render, const std::string& settingsBytes, const std::string& sceneBytes) {
    wire::OpenJob open;
    wire::Scene received;
    std::string error = "bad render description";
    if (open.ParseFromString(settingsBytes) && received.ParseFromString(sceneBytes)) {
      render::Scene scene;
      FromWire(received, scene);
      render::RenderSettings settings;
      settings.width = static_cast<int>(open.width());
      settings.height = static_cast<int>(open.height());
      settings.targetSamples = static_cast<int>(open.target_samples());
      RankShare share;
      if (OpenShare(share, scene, FromWire(open.camera()), settings, threads_, world_.rank, world_.ranks, bandRows_,
                    error)) {
        shares_[render] = std::move(share);
        return true;
      }
    }
    std::fprintf(stderr, "korrender rank %d: %s\n", world_.rank, error.c_str());
    return false;
  }

  MpiWorld world_;
  int threads_;
  int bandRows_;
  std::atomic<int> rowsDone_{0};
  std::map<std::int32_t, RankShare> shares_;
  std::deque<std::string> early_;  // steps received during a pass, in order
};

// ---- rank 0 ----

// What one render waits for from the other ranks; guarded by the cluster's mutex.
struct RenderState {
  explicit RenderState(int ranks)
      : opened(static_cast<std::size_t>(ranks), -1), passesDone(static_cast<std::size_t>(ranks), 0),
        parts(static_cast<std::size_t>(ranks)), gathered(static_cast<std::size_t>(ranks), 0) {}
  std::vector<int> opened;      // per rank: -1 not yet, 0 cannot, 1 ready
  std::vector<int> passesDone;  // per rank
  std::vector<std::vector<float>> parts;  // the last gather's rows, per rank
  std::vector<int> gathered;    // gathers answered, per rank
  std::vector<int> viewed = std::vector<int>(parts.size(), 0);      // views answered, per rank
  std::vector<int> viewFailed = std::vector<int>(parts.size(), 0);  // views a rank could not take
  std::string failure;
  bool aborted = false;
  std::function<void()> onFailure;
};

class MpiCluster;

class MpiRender final : public ClusterRender {
 public:
  MpiRender(MpiCluster& cluster, std::int32_t id, std::shared_ptr<RenderState> state, RankShare share,
            const render::Camera& camera)
      : cluster_(cluster), id_(id), state_(std::move(state)), share_(std::move(share)), camera_(camera) {}
  ~MpiRender() override;
  void RenderPass() override;
  // Rank 0's share of a pass in progress ends at once, and so does the wait for the others.
  void Abort() override;
  bool SetView(const render::Camera& camera, int width, int height, std::string& error) override;
  int Passes() const override { return passes_; }
  // Rank 0 alone: a 1/8 preview is 1/64 of a pass on one rank, and needs no step to the others
  // (which may still be finishing the pass a change of view dropped).
  render::Image CoarsePreview(int level) override {
    if (!share_.engine) return {};
    return render::RenderCoarsePreview(*share_.engine, camera_, share_.image.width, share_.image.height, level);
  }
  int Ranks() const override { return static_cast<int>(state_->parts.size()); }
  bool Collect(render::Image& out) override;
  std::string Failure() const override;
  void OnFailure(std::function<void()> handler) override;
  double CommunicationSeconds() const override { return communication_; }

 private:
  MpiCluster& cluster_;
  std::int32_t id_;
  std::shared_ptr<RenderState> state_;
  RankShare share_;  // rank 0's own
  render::Camera camera_;  // of the current view
  int passes_ = 0;  // of the current view
  int passesSent_ = 0;  // over every view: what the ranks' answers count
  int gathers_ = 0;
  int views_ = 0;
  double communication_ = 0.0;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool ProcessGone(int pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  // A rank killed and not yet reaped by its launcher.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

class MpiCluster final : public Cluster {
 public:
  MpiCluster(const MpiWorld& world, int threads, int bandRows, std::chrono::milliseconds rankTimeout)
      : world_(world), threads_(threads), bandRows_(bandRows), liveness_(world.ranks, rankTimeout, Clock::now()) {}
  int Ranks() const override { return world_.ranks; }
  int ThreadsPerRank() const override { return threads_; }
  bool TakesWireBytes() const override { return true; }

  std::unique_ptr<ClusterRender> Open(const RenderOrder& order, std::string& error) override {
    if (std::string why = Degraded(); !why.empty()) {
      error = why;
      return nullptr;
    }
    // The scene goes to the other ranks in the bytes it came in; this rank has its own form.
    wire::OpenJob open;
    ToWire(order.camera, *open.mutable_camera());
    open.set_width(static_cast<std::uint32_t>(order.settings.width));
    open.set_height(static_cast<std::uint32_t>(order.settings.height));
    open.set_target_samples(static_cast<std::uint32_t>(order.settings.targetSamples));
    const std::string settingsBytes = open.SerializeAsString();
    const std::string& sceneBytes = order.scene->wireBytes;
    auto state = std::make_shared<RenderState>(world_.ranks);
    std::int32_t id = 0;
    const bool ran = Run([&] {
      id = ++lastRender_;
      {
        std::lock_guard lock(mutex_);
        renders_[id] = state;
        state->failure = failingAll_;
      }
      Step step{kOpen, id, 0, static_cast<std::int32_t>(settingsBytes.size()),
                static_cast<std::int32_t>(sceneBytes.size())};
      SendAll(step, settingsBytes + sceneBytes);
    });
    if (!ran) {
      error = "the server is stopping";
      return nullptr;
    }
    RankShare own;
    const bool mine = OpenShare(own, order.scene->scene, order.camera, order.settings, threads_, 0, world_.ranks,
                                bandRows_, error);
    auto render = std::make_unique<MpiRender>(*this, id, state, std::move(own), order.camera);
    const bool all = Wait(*state, [&] {
      for (std::size_t r = 1; r < state->opened.size(); ++r) {
        if (state->opened[r] < 0) return false;
      }
      return true;
    });
    if (!mine) return nullptr;
    if (!all) {
      error = Failure(*state);
      return nullptr;
    }
    for (std::size_t r = 1; r < state->opened.size(); ++r) {
      if (state->opened[r] == 0) {
        error = "rank " + std::to_string(r) + " cannot prepare the scene";
        return nullptr;
      }
    }
    return render;
  }

  std::string Degraded() const override {
    std::lock_guard lock(mutex_);
    const std::vector<int> silent = liveness_.Silent(Clock::now());
    if (silent.empty()) return {};
    return NameRanks(silent) + (silent.size() == 1 ? " does" : " do") + " not answer";
  }

  std::string LostRanks() const override {
    std::vector<int> lost;
    for (int r = 1; r < world_.ranks; ++r) {
      const bool gone = r < static_cast<int>(world_.pids.size()) && world_.besideRankZero[r] && ProcessGone(world_.pids[r]);
      if (gone) lost.push_back(r);
    }
    if (lost.empty()) {
      // Ranks on other machines: lost when they do not answer.
      std::lock_guard lock(mutex_);
      lost = liveness_.Silent(Clock::now());
    }
    return lost.empty() ? std::string() : NameRanks(lost);
  }

  void FailAll(const std::string& why) override {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(mutex_);
      failingAll_ = why;
      for (auto& [id, state] : renders_) SetFailure(*state, why, handlers);
    }
    changed_.notify_all();
    for (auto& handler : handlers) handler();
  }

  int OpenRenders() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(renders_.size());
  }

  bool Run(const std::function<void()>& task) { return RunOnMain(task); }

  // Rank 0's MPI calls, made on the Serve thread only.
  void SendAll(const Step& step, const std::string& payload = {}) {
    std::string message(sizeof step, '\0');
    std::memcpy(message.data(), &step, sizeof step);
    message += payload;
    auto shared = std::make_shared<const std::string>(std::move(message));
    for (int r = 1; r < world_.ranks; ++r) Send(r, step.op, shared);
  }

  // Blocks the calling job's thread (never the Serve thread) until `ready` holds, the render is
  // aborted or its ranks fail; true when `ready` holds.
  // A new view's wait ends only with the answers or a failure: an abort then is for the pass the
  // view ended, and the ranks answer a view at once.
  template <typename Ready>
  bool Wait(RenderState& state, Ready ready, bool abortable = true) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready() || (abortable && state.aborted) || !state.failure.empty(); });
    return state.failure.empty() && (!abortable || !state.aborted);
  }

  std::string Failure(const RenderState& state) const {
    std::lock_guard lock(mutex_);
    return state.failure;
  }

  // A new view goes on after the abort that ended the old one's pass.
  void Resume(RenderState& state) {
    std::lock_guard lock(mutex_);
    state.aborted = false;
  }

  void Abort(RenderState& state) {
    {
      std::lock_guard lock(mutex_);
      state.aborted = true;
    }
    changed_.notify_all();
  }

  // Sets the handler, or calls it at once when the render failed already.
  void OnFailure(RenderState& state, std::function<void()> handler) {
    {
      std::lock_guard lock(mutex_);
      if (state.failure.empty()) {
        state.onFailure = std::move(handler);
        return;
      }
    }
    handler();
  }

  void Forget(std::int32_t id) {
    std::lock_guard lock(mutex_);
    renders_.erase(id);
  }

  std::mutex& Mutex() { return mutex_; }
  int BandRows() const { return bandRows_; }

 protected:
  std::chrono::milliseconds Poll() override {
    const Clock::time_point now = Clock::now();
    for (auto it = sends_.begin(); it != sends_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      it = done ? sends_.erase(it) : std::next(it);
    }
    for (;;) {
      int waiting = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, kReportTag, MPI_COMM_WORLD, &waiting, &status);
      if (!waiting) break;
      int bytes = 0;
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      Receiving& in = receives_.emplace_back();
      in.rank = status.MPI_SOURCE;
      in.bytes.resize(static_cast<std::size_t>(bytes));
      MPI_Irecv(in.bytes.data(), bytes, MPI_BYTE, in.rank, kReportTag, MPI_COMM_WORLD, &in.request);
    }
    std::vector<std::function<void()>> handlers;
    bool rendering = false;
    {
      std::lock_guard lock(mutex_);
      for (auto it = receives_.begin(); it != receives_.end();) {
        int done = 0;
        MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
        if (!done) {
          ++it;
          continue;
        }
        Take(it->rank, it->bytes, now);
        it = receives_.erase(it);
      }
      if (const std::vector<int> silent = liveness_.Silent(now); !silent.empty()) {
        const std::string why = "ranks failed: " + NameRanks(silent) + " did not answer within " +
                                std::to_string(liveness_.Timeout().count()) + " ms";
        for (auto& [id, state] : renders_) SetFailure(*state, why, handlers);
      }
      for (int r : liveness_.Idle(now)) {
        Step ping{kPing};
        std::string message(sizeof ping, '\0');
        std::memcpy(message.data(), &ping, sizeof ping);
        SendLocked(r, kPing, std::make_shared<const std::string>(std::move(message)), now);
      }
      rendering = !renders_.empty();
    }
    changed_.notify_all();
    for (auto& handler : handlers) handler();
    // Often while renders wait for ranks; seldom when idle.
    return rendering || !receives_.empty() ? std::chrono::milliseconds(1) : std::chrono::milliseconds(20);
  }

  void OnStopped() override {
    SendAll(Step{kQuit});
    // The quit reaches every rank that still listens; one that does not is not waited for long,
    // and not at all once the job is ending for a lost rank.
    bool ending = false;
    {
      std::lock_guard lock(mutex_);
      ending = !failingAll_.empty();
    }
    const Clock::time_point until = Clock::now() + (ending ? std::chrono::seconds(0) : std::chrono::seconds(2));
    while (!sends_.empty() && Clock::now() < until) {
      for (auto it = sends_.begin(); it != sends_.end();) {
        int done = 0;
        MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
        it = done ? sends_.erase(it) : std::next(it);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  struct Sending {
    std::shared_ptr<const std::string> bytes;  // until the send completes
    MPI_Request request;
  };
  struct Receiving {
    int rank = 0;
    std::string bytes;
    MPI_Request request;
  };

  void Send(int rank, std::int32_t op, std::shared_ptr<const std::string> bytes) {
    std::lock_guard lock(mutex_);
    SendLocked(rank, op, std::move(bytes), Clock::now());
  }

  void SendLocked(int rank, std::int32_t op, std::shared_ptr<const std::string> bytes, Clock::time_point now) {
    Sending& out = sends_.emplace_back();
    out.bytes = std::move(bytes);
    MPI_Isend(out.bytes->data(), static_cast<int>(out.bytes->size()), MPI_BYTE, rank, kStepTag, MPI_COMM_WORLD,
              &out.request);
    if (WantsReply(op)) liveness_.Asked(rank, now);
  }

  // A report from `rank`, under the mutex.
  void Take(int rank, const std::string& bytes, Clock::time_point now) {
    Report report;
    if (bytes.size() < sizeof report) return;
    std::memcpy(&report, bytes.data(), sizeof report);
    liveness_.Heard(rank, IsReply(report.kind), now);
    auto found = renders_.find(report.render);
    if (found == renders_.end()) return;  // a render closed meanwhile
    RenderState& state = *found->second;
    switch (report.kind) {
      case kOpened:
        state.opened[rank] = report.value;
        break;
      case kPassDone:
        ++state.passesDone[rank];
        break;
      case kViewed:
        ++state.viewed[rank];
        if (report.value == 0) ++state.viewFailed[rank];
        break;
      case kImage: {
        std::vector<float>& part = state.parts[rank];
        part.resize((bytes.size() - sizeof report) / sizeof(float));
        std::memcpy(part.data(), bytes.data() + sizeof report, part.size() * sizeof(float));
        ++state.gathered[rank];
        break;
      }
      default:
        break;
    }
  }

  static void SetFailure(RenderState& state, const std::string& why, std::vector<std::function<void()>>& handlers) {
    if (!state.failure.empty()) return;
    state.failure = why;
    if (state.onFailure) handlers.push_back(std::move(state.onFailure));
  }

  MpiWorld world_;
  int threads_;
  int bandRows_;
  std::int32_t lastRender_ = 0;  // Serve thread
  std::list<Sending> sends_;     // Serve thread
  std::list<Receiving> receives_;  // Serve thread
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  RankLiveness liveness_;
  std::map<std::int32_t, std::shared_ptr<RenderState>> renders_;
  std::string failingAll_;
};

MpiRender::~MpiRender() {
  if (share_.engine) share_.engine->Stop();
  cluster_.Run([&] {
    cluster_.Forget(id_);
    cluster_.SendAll(Step{kClose, id_});
  });
}

void MpiRender::RenderPass() {
  const int pass = passes_;
  const int sent = passesSent_++;
  const Clock::time_point start = Clock::now();
  if (!cluster_.Run([&] { cluster_.SendAll(Step{kPass, id_, pass}); })) return;
  communication_ += Seconds(start);
  std::atomic<int> rows{0};
  RenderShare(share_, pass, rows);
  // Waiting for the other ranks to finish the pass is rendering, not transfer.
  const bool all = cluster_.Wait(*state_, [&] {
    for (std::size_t r = 1; r < state_->passesDone.size(); ++r) {
      if (state_->passesDone[r] <= sent) return false;
    }
    return true;
  });
  if (all && !share_.engine->Stopped()) ++passes_;
}

bool MpiRender::SetView(const render::Camera& camera, int width, int height, std::string& error) {
  wire::OpenJob view;
  ToWire(camera, *view.mutable_camera());
  view.set_width(static_cast<std::uint32_t>(width));
  view.set_height(static_cast<std::uint32_t>(height));
  const std::string settingsBytes = view.SerializeAsString();
  const int asked = views_++;
  passes_ = 0;
  cluster_.Resume(*state_);
  if (!cluster_.Run([&] {
        cluster_.SendAll(Step{kView, id_, 0, static_cast<std::int32_t>(settingsBytes.size())}, settingsBytes);
      })) {
    error = "the server is stopping";
    return false;
  }
  const bool mine = ViewShare(share_, camera, width, height, 0, static_cast<int>(state_->parts.size()),
                              cluster_.BandRows(), error);
  if (mine) camera_ = camera;
  const bool all = cluster_.Wait(*state_, [&] {
    for (std::size_t r = 1; r < state_->viewed.size(); ++r) {
      if (state_->viewed[r] <= asked) return false;
    }
    return true;
  }, false);
  cluster_.Resume(*state_);
  if (!mine) return false;
  if (!all) {
    error = Failure();
    if (error.empty()) error = "the job was cancelled";
    return false;
  }
  std::lock_guard lock(cluster_.Mutex());
  for (std::size_t r = 1; r < state_->viewFailed.size(); ++r) {
    if (state_->viewFailed[r] > 0) {
      error = "rank " + std::to_string(r) + " cannot take the view";
      return false;
    }
  }
  return true;
}

void MpiRender::Abort() {
  share_.engine->Stop();
  cluster_.Abort(*state_);
}

std::string MpiRender::Failure() const { return cluster_.Failure(*state_); }

void MpiRender::OnFailure(std::function<void()> handler) { cluster_.OnFailure(*state_, std::move(handler)); }

bool MpiRender::Collect(render::Image& out) {
  const int gather = gathers_++;
  if (!cluster_.Run([&] { cluster_.SendAll(Step{kGather, id_}); })) return false;
  const bool all = cluster_.Wait(*state_, [&] {
    for (std::size_t r = 1; r < state_->gathered.size(); ++r) {
      if (state_->gathered[r] <= gather) return false;
    }
    return true;
  });
  if (!all) return false;
  const int ranks = static_cast<int>(state_->parts.size());
  const int width = share_.image.width, height = share_.image.height;
  out.width = width;
  out.height = height;
  out.sum = share_.image.sum;
  const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
  std::lock_guard lock(cluster_.Mutex());
  for (int r = 1; r < ranks; ++r) {
    const std::vector<float>& part = state_->parts[r];
    std::size_t at = 0;
    for (auto [b, e] : RankRows(height, r, ranks, cluster_.BandRows())) {
      const std::size_t n = static_cast<std::size_t>(e - b) * rowValues;
      if (at + n > part.size()) break;
      std::copy(part.begin() + static_cast<std::ptrdiff_t>(at), part.begin() + static_cast<std::ptrdiff_t>(at + n),
                out.sum.begin() + static_cast<std::ptrdiff_t>(b * rowValues));
      at += n;
    }
  }
  out.passes = passes_;
  return true;
}

}  // namespace

bool LaunchedByMpi() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr ||
         std::getenv("PMI_RANK") != nullptr;
}

bool InitMpi(int& argc, char**& argv, MpiWorld& world) {
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return false;
  // A rank that goes away is rank 0's to report, not a reason for MPI to abort it.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &world.ranks);
  MPI_Comm local;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, world.rank, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &world.ranksOnThisMachine);
  // Rank 0 learns where each rank's process is, to tell a lost rank from a stop.
  int localZero = 0, isZero = world.rank == 0 ? 1 : 0;
  MPI_Allreduce(&isZero, &localZero, 1, MPI_INT, MPI_MAX, local);
  MPI_Comm_free(&local);
  const int mine[2] = {static_cast<int>(getpid()), localZero};
  std::vector<int> all(world.rank == 0 ? static_cast<std::size_t>(world.ranks) * 2 : 0);
  MPI_Gather(mine, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
  for (std::size_t r = 0; r * 2 < all.size(); ++r) {
    world.pids.push_back(all[r * 2]);
    world.besideRankZero.push_back(all[r * 2 + 1] != 0);
  }
  return true;
}

void FinalizeMpi() { MPI_Finalize(); }

std::unique_ptr<Cluster> MakeMpiCluster(const MpiWorld& world, int threads, int bandRows,
                                        std::chrono::milliseconds rankTimeout) {
  return std::make_unique<MpiCluster>(world, threads, bandRows, rankTimeout);
}

int RunMpiWorker(const MpiWorld& world, int threads, int bandRows) { return Worker(world, threads, bandRows).Run(); }

}  // namespace korrender
