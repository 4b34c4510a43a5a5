// Rendering throughput: samples per second on one thread and on the cores the process may use, and
// how well the passes scale (all cores / (cores x one thread), as measured in the same run).
#include "render/Renderer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 640, kHeight = 360;  // the default settings

// Processor time of the whole process, every thread included.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

int Cores() { return render::CoreCount(); }

std::unique_ptr<render::Engine> MakeEngine(int threads, bool sameBitsEverywhere = true) {
  render::RenderSettings s;
  s.sameBitsEverywhere = sameBitsEverywhere;
  s.width = kWidth;
  s.height = kHeight;
  s.threads = threads;
  std::string error;
  auto engine = render::Engine::Create(render::BuiltInScene(), s, error);
  if (!engine) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  return engine;
}

// One pass of the built-in scene per iteration; items are samples. The second argument 0 lets
// Embree use its fastest kernels instead of the portable ones.
void BM_RenderPass(benchmark::State& state) {
  auto engine = MakeEngine(static_cast<int>(state.range(0)), state.range(1) != 0);
  render::Image image = engine->NewImage();
  for (auto _ : state) {
    engine->RenderPass(image);
    benchmark::DoNotOptimize(image.sum.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetLabel(engine->Describe());
}
BENCHMARK(BM_RenderPass)->Args({1, 1})->Args({1, 0})->Args({Cores(), 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread and all the cores it may use in turn within each iteration, so that a change in the
// machine's load touches both figures alike. "scaling" is the ratio to aim at 0.7 or more.
// "per_cpu" is the same ratio per second of processor time the process got: near 1 when the passes
// scale and only a busy machine (other processes on the cores) holds the wall-clock figure down.
void BM_RenderScaling(benchmark::State& state) {
  const int cores = Cores();
  auto one = MakeEngine(1);
  auto all = MakeEngine(cores);
  render::Image a = one->NewImage(), b = all->NewImage();
  double oneSeconds = 0, allSeconds = 0, oneCpu = 0, allCpu = 0;
  long onePasses = 0, allPasses = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    one->RenderPass(a);
    auto t1 = Clock::now();
    double c1 = CpuSeconds();
    for (int i = 0; i < cores; ++i) all->RenderPass(b);
    auto t2 = Clock::now();
    double c2 = CpuSeconds();
    oneCpu += c1 - c0;
    allCpu += c2 - c1;
    oneSeconds += std::chrono::duration<double>(t1 - t0).count();
    allSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++onePasses;
    allPasses += cores;
  }
  const double samples = static_cast<double>(kWidth) * kHeight;
  const double oneRate = onePasses * samples / oneSeconds, allRate = allPasses * samples / allSeconds;
  state.counters["one_thread_sps"] = oneRate;
  state.counters["all_cores_sps"] = allRate;
  state.counters["cores"] = cores;
  state.counters["scaling"] = allRate / (cores * oneRate);
  state.counters["per_cpu"] = (allPasses / allCpu) / (onePasses / oneCpu);
}
BENCHMARK(BM_RenderScaling)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
