// Benchmarks of the emulated viewer's render with the module loaded and its log dialog on screen,
// on real time: the render thread's share spent posting records, and the longest turn of the
// interactive loop while every core the process may use renders. Printed as ratios (counters) to
// the bound and to a baseline measured in the same run.
#include "BenchSession.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Rendering.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
using vrttc_bench::EndSession;
using vrttc_bench::Fail;

// The module loaded, window A with its log dialog shown, the clock on real time.
void StartRenderSession(const koremu::RenderOptions& options) {
  vrttc_bench::StartWindowA(options);
  std::string error;
  if (!koremu::SelectHeader("NuvelarRenderingLog", error)) Fail(error);
  koremu::RunTurn();
}

void RayTracing(bool on) {
  std::string error;
  if (!koremu::SelectHeader(on ? "LocalNuvelarToggle" : "RayTracingToggleHdr", error)) Fail(error);
  koremu::RunTurn();
}

// The longest turn of the interactive loop (what falls due, run at once) over `seconds`.
double LongestTurnMs(double seconds) {
  double longest = 0;
  const Steady::time_point end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                      std::chrono::duration<double>(seconds));
  while (Steady::now() < end) {
    const Steady::time_point start = Steady::now();
    koremu::RunFor(0);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return longest;
}

// The render thread posting 1000 records a second besides its progress records: the share of
// its render time spent sending them through the log manager into the module's dialog.
void BM_ViewerPostingShare(benchmark::State& state) {
  koremu::RenderOptions options;
  options.width = 320;
  options.height = 180;
  options.targetSamples = 1000000;
  options.stressRecordsPerSecond = 1000;
  for (auto _ : state) {
    StartRenderSession(options);
    const koremu::RenderStats before = koremu::CurrentRenderStats();
    RayTracing(true);
    LongestTurnMs(3.0);
    RayTracing(false);
    koremu::HaltRendering();
    const koremu::RenderStats after = koremu::CurrentRenderStats();
    EndSession();
    const double posting = static_cast<double>(after.postingNs - before.postingNs);
    const double rendering = static_cast<double>(after.renderNs - before.renderNs);
    const double seconds = rendering / 1e9;
    state.counters["records_per_s"] = seconds > 0 ? (after.records - before.records) / seconds : 0;
    state.counters["posting_per_render"] = rendering > 0 ? posting / rendering : 0;
    // Below 1 when the posting stays below 1% of the render time.
    state.counters["of_1pct_bound"] = rendering > 0 ? posting / rendering / 0.01 : 0;
  }
}
BENCHMARK(BM_ViewerPostingShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The interactive loop while every core the process may use renders, against the same loop with
// the renderer idle.
void BM_ViewerLongestTurn(benchmark::State& state) {
  koremu::RenderOptions options;  // the shell's and the demo's size, threads 0 (CoreCount)
  options.width = 480;
  options.height = 270;
  options.targetSamples = 1000000;
  for (auto _ : state) {
    StartRenderSession(options);
    const double idle = LongestTurnMs(1.0);
    RayTracing(true);
    const double rendering = LongestTurnMs(3.0);
    RayTracing(false);
    EndSession();
    state.counters["idle_longest_ms"] = idle;
    state.counters["render_longest_ms"] = rendering;
    state.counters["of_idle"] = idle > 0 ? rendering / idle : 0;
    // Below 1 when the longest turn stays within one drain period (100 ms).
    state.counters["of_drain_period"] = rendering / 100.0;
  }
}
BENCHMARK(BM_ViewerLongestTurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
