// The live viewport on real time, the cores the process may use, 1280x720: a camera change to the
// first new image in the window's picture against one full-resolution pass measured in the same
// run, and a drag of 60 changes a second for 5 s (how old each image shown is, the interactive
// thread's longest turn, the render time spent on the newest camera); and the same drag over a
// window showing its normal display at 640x480. Absolute figures beside the ratios. Where korrender
// is built, the same camera change through a server on loopback against the local figure of the
// same run.
#include "BenchSession.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Rendering.h"
#include "koremu/Viewport.h"
#include "render/Renderer.h"

#ifdef KORRENDER_PATH
#include "RemoteRendering.h"
#include "ServerProcess.h"
#include "koremu/RenderBackend.h"
#include "koremu/Renderer.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using vrttc_bench::EndSession;
using vrttc_bench::Fail;

double MsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

koremu::RenderView Describe() {
  koremu::RenderView view;
  if (!koremu::DescribeRender("A", view)) Fail("window A has no render");
  return view;
}

// Window A at `width` x `height` on the cores the process may use, on real time; ray traced unless
// `normalDisplay`, on the server at `port` when one is given.
void StartViewport(int width = 1280, int height = 720, bool normalDisplay = false, int port = 0) {
  koremu::RenderOptions options;
  options.width = width;
  options.height = height;
  options.targetSamples = 1000000;
  options.threads = 0;
  vrttc_bench::StartWindowA(options);
  if (normalDisplay) return;
  std::string error;
#ifdef KORRENDER_PATH
  if (port > 0) {
    if (!koremu::SelectHeader("NuvelarRenderingLog", error)) Fail(error);
    koremu::RunTurn();
    koremu::UserSetHostname("127.0.0.1");
    koremu::UserSetPort(static_cast<unsigned int>(port));
    koremu::UserSetDistributed(true);
    koremu::RunTurn();
  }
#endif
  if (!koremu::SelectHeader(port > 0 ? "DistributedNuvelarToggle" : "LocalNuvelarToggle", error)) Fail(error);
  koremu::RunTurn();
}

// Runs the loop until `done` or `seconds` pass, polling every `pollUs`.
template <typename Done>
bool RunUntil(Done done, double seconds, int pollUs = 200) {
  const Steady::time_point start = Steady::now();
  while (!done()) {
    if (MsSince(start) > seconds * 1000) return false;
    koremu::RunFor(0);
    std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
  }
  return true;
}

// The mean time of one full-resolution pass, from the passes shown over a stretch.
double FullPassMs() {
  if (!RunUntil([] { return Describe().passes >= 1; }, 60)) Fail("no first pass");
  const int first = Describe().passes;
  const Steady::time_point start = Steady::now();
  if (!RunUntil([&] { return Describe().passes >= first + 4; }, 120)) Fail("no further passes");
  return MsSince(start) / (Describe().passes - first);
}

// Camera changes to the first image of each in the window's picture, sorted.
std::vector<double> FirstImagesMs() {
  std::vector<double> firsts;
  for (int i = 0; i < 15; ++i) {
    std::string error;
    const Steady::time_point start = Steady::now();
    if (!koremu::OrbitWindow("A", 3, 0, error)) Fail(error);
    if (!RunUntil([] {
          const koremu::RenderView v = Describe();
          return v.showsRender && v.shownViewChanges == v.viewChanges;
        }, 30, 50))
      Fail("no new image");
    firsts.push_back(MsSince(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the render refines meanwhile
  }
  std::sort(firsts.begin(), firsts.end());
  return firsts;
}

void BM_ViewportFirstImage(benchmark::State& state) {
  for (auto _ : state) {
    StartViewport();
    const double passMs = FullPassMs();
    const std::vector<double> firsts = FirstImagesMs();
    EndSession();
    const double median = firsts[firsts.size() / 2];
    state.counters["full_pass_ms"] = passMs;
    state.counters["first_image_ms"] = median;
    state.counters["first_image_worst_ms"] = firsts.back();
    state.counters["of_full_pass"] = median / passMs;  // target <= 0.25
    std::printf("camera change to first new image: median %.2f ms (worst %.2f ms of %zu) vs one full "
                "1280x720 pass %.1f ms: ratio %.3f (target <= 0.25)\n",
                median, firsts.back(), firsts.size(), passMs, median / passMs);
  }
}
BENCHMARK(BM_ViewportFirstImage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORRENDER_PATH
// The same change through korrender on loopback, the job taking it in place: one process on
// the cores it may use (argument 0), or that many MPI ranks sharing them. Against the local
// figure measured just before.
void BM_ViewportFirstImageOnServer(benchmark::State& state) {
  const int ranks = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (ranks > 0 && !korrender::MpiAvailable()) {
      state.SkipWithError("no mpirun");
      return;
    }
    StartViewport();
    FullPassMs();
    const std::vector<double> local = FirstImagesMs();
    EndSession();
    const int threads = ranks > 0 ? std::max(1, render::CoreCount() / ranks) : 0;
    korrender::ServerProcess server(KORRENDER_PATH, {"--threads", std::to_string(threads)}, ranks);
    if (server.Port() <= 0) Fail("korrender did not start: " + server.Output());
    korhost::InstallRemoteRendering();
    StartViewport(1280, 720, false, server.Port());
    const double passMs = FullPassMs();
    const std::vector<double> remote = FirstImagesMs();
    EndSession();
    koremu::SetRemoteBackendFactory(nullptr);
    server.Stop();
    const double localMedian = local[local.size() / 2], median = remote[remote.size() / 2];
    state.counters["server_pass_ms"] = passMs;
    state.counters["first_image_ms"] = median;
    state.counters["local_first_image_ms"] = localMedian;
    state.counters["of_local"] = median / localMedian;  // target <= 2
    const std::string shape = ranks > 0 ? std::to_string(ranks) + " ranks x " + std::to_string(threads) + " threads"
                                        : std::string("one process");
    std::printf("through korrender on loopback (%s): camera change to first new image median %.2f ms (worst "
                "%.2f ms of %zu), one full 1280x720 pass on the server %.1f ms; local in this run %.2f ms: ratio "
                "%.2f (target <= 2)\n",
                shape.c_str(), median, remote.back(), remote.size(), passMs, localMedian, median / localMedian);
  }
}
BENCHMARK(BM_ViewportFirstImageOnServer)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_ViewportDrag(benchmark::State& state) {
  constexpr double kChangesPerSecond = 60, kSeconds = 5;
  for (auto _ : state) {
    StartViewport();
    FullPassMs();  // rendering steadily before the drag
    const koremu::RenderStats before = koremu::CurrentRenderStats();
    const Steady::time_point start = Steady::now();
    double longestTurnMs = 0;
    std::uint64_t lastShown = 0, oldest = 0, images = 0;
    int lastPasses = -1;
    int changes = 0;
    while (MsSince(start) < kSeconds * 1000) {
      const double dueMs = changes * 1000.0 / kChangesPerSecond;
      if (MsSince(start) >= dueMs) {
        // One turn of the interactive thread: the change, the loop, the picture to show.
        const Steady::time_point turn = Steady::now();
        std::string error;
        if (!koremu::OrbitWindow("A", 0.5, 0.1, error)) Fail(error);
        koremu::RunFor(0);
        if (!koremu::WindowSnapshot("A", error)) Fail(error);
        longestTurnMs = std::max(longestTurnMs, MsSince(turn));
        ++changes;
      }
      const koremu::RenderView v = Describe();
      if (v.showsRender && (v.shownViewChanges != lastShown || v.passes != lastPasses)) {
        ++images;
        oldest = std::max(oldest, v.viewChanges - v.shownViewChanges);
        lastShown = v.shownViewChanges;
        lastPasses = v.passes;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const koremu::RenderStats after = koremu::CurrentRenderStats();
    EndSession();
    const double renderMs = static_cast<double>(after.renderNs - before.renderNs) / 1e6;
    const double supersededMs = static_cast<double>(after.supersededNs - before.supersededNs) / 1e6;
    const double discardedMs = static_cast<double>(after.discardedNs - before.discardedNs) / 1e6;
    const double newest = renderMs > 0 ? 1 - supersededMs / renderMs : 0;
    const double kept = renderMs > 0 ? 1 - discardedMs / renderMs : 0;
    state.counters["changes"] = changes;
    state.counters["images_seen"] = static_cast<double>(images);
    state.counters["oldest_image_changes"] = static_cast<double>(oldest);  // target <= 2
    state.counters["longest_turn_ms"] = longestTurnMs;                       // target <= 16
    state.counters["newest_share"] = newest;                                 // target >= 0.8
    state.counters["kept_share"] = kept;
    std::printf("drag of %d changes in %.0f s: %llu images seen, the oldest %llu changes old (target <= 2); "
                "longest interactive turn %.2f ms (target <= 16); render time %.0f ms, %.1f ms of it on a "
                "camera after a newer one came: %.1f%% on the newest (target >= 80%%); %.0f ms in passes and "
                "previews a change stopped: %.1f%% of the time went into images shown\n",
                changes, kSeconds, static_cast<unsigned long long>(images), static_cast<unsigned long long>(oldest),
                longestTurnMs, renderMs, supersededMs, 100 * newest, discardedMs, 100 * kept);
  }
}
BENCHMARK(BM_ViewportDrag)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drag of 60 changes a second over a window showing its normal display (ray tracing off), at
// 640x480: the interactive thread's turn (the change, the loop, the picture a pane shows) when
// the pane takes WindowSnapshot, which draws the new view's normal display on another thread,
// against turns that draw it on this thread (WindowPicture, what every turn paid before) in the
// same run; and how many changes old the normal display shown is.
void BM_ViewportNormalDisplayDrag(benchmark::State& state) {
  constexpr double kChangesPerSecond = 60, kSeconds = 3;
  struct Turns {
    double meanMs = 0, worstMs = 0;
    std::uint64_t oldest = 0;  // changes between the window's view and that of the picture shown
    double meanAge = 0;
    int pictures = 0;  // of distinct views shown
  };
  const auto drag = [&](bool drawnHere) {
    Turns turns;
    const Steady::time_point start = Steady::now();
    double totalMs = 0, totalAge = 0;
    std::uint64_t lastShown = ~0ull;
    int changes = 0;
    while (MsSince(start) < kSeconds * 1000) {
      const double dueMs = changes * 1000.0 / kChangesPerSecond;
      if (MsSince(start) < dueMs) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      const Steady::time_point turn = Steady::now();
      std::string error;
      if (!koremu::OrbitWindow("A", 0.5, 0.1, error)) Fail(error);
      koremu::RunFor(0);
      koremu::Picture copy;
      if (drawnHere ? !koremu::WindowPicture("A", copy, error) : !koremu::WindowSnapshot("A", error)) Fail(error);
      const double ms = MsSince(turn);
      totalMs += ms;
      turns.worstMs = std::max(turns.worstMs, ms);
      ++changes;
      // Between turns the pane shows what the last turn got, or what came with a notice since.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (!drawnHere && !koremu::WindowSnapshot("A", error)) Fail(error);
      const koremu::RenderView v = Describe();
      const std::uint64_t age = v.viewChanges - v.shownViewChanges;
      turns.oldest = std::max(turns.oldest, age);
      totalAge += static_cast<double>(age);
      if (v.shownViewChanges != lastShown) ++turns.pictures;
      lastShown = v.shownViewChanges;
    }
    turns.meanMs = totalMs / changes;
    turns.meanAge = totalAge / changes;
    return turns;
  };
  for (auto _ : state) {
    StartViewport(640, 480, true);
    std::string error;
    if (!koremu::WindowSnapshot("A", error)) Fail(error);  // the first normal display, and the engine
    const Turns here = drag(true);
    const Turns off = drag(false);
    EndSession();
    state.counters["drawn_here_mean_ms"] = here.meanMs;
    state.counters["drawn_here_worst_ms"] = here.worstMs;
    state.counters["mean_turn_ms"] = off.meanMs;
    state.counters["longest_turn_ms"] = off.worstMs;  // target <= 16
    state.counters["of_drawn_here"] = off.meanMs / here.meanMs;
    state.counters["oldest_shown_changes"] = static_cast<double>(off.oldest);
    std::printf("normal-display drag at 640x480, %.0f changes/s for %.0f s: interactive turn mean %.2f ms, longest "
                "%.2f ms (target <= 16) with the normal display drawn off the interactive thread, against mean "
                "%.2f ms, longest %.2f ms when each turn draws it: ratio of means %.3f, of longest %.3f; the "
                "picture shown %.2f changes old on average, at most %llu, %d views shown\n",
                kChangesPerSecond, kSeconds, off.meanMs, off.worstMs, here.meanMs, here.worstMs,
                off.meanMs / here.meanMs, off.worstMs / here.worstMs, off.meanAge,
                static_cast<unsigned long long>(off.oldest), off.pictures);
  }
}
BENCHMARK(BM_ViewportNormalDisplayDrag)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
