// Benchmarks of the module inside the emulated host, each printed as a ratio to a baseline
// measured in the same run (absolute times depend on the machine and gate nothing).
#include "KORVisRayTracingLog.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const char* const kModule = "VisRayTracingToggleCommand";

// A host with the module loaded, one window and the workshop started.
void StartSession() {
  koremu::ResetHost();
  std::string error;
  if (!koremu::IsModuleLoaded(kModule) && !koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  koremu::SetCurrentLayout("L");
  koremu::CreateWindow("A", true, error);
  koremu::StartWorkshop();
  koremu::RunTurn();
}

void EndSession() {
  std::string error;
  koremu::UnloadModule(kModule, error);
  koremu::ResetHost();
}

KORVisRayTracingLogNotification::LogInfo Record(int i) {
  KORVisRayTracingLogNotification::LogInfo info;
  info.timeStamp = i;
  info.level = KORVisRayTracingLogNotification::LevelInfo;
  info.text = "Rendering pass finished";
  info.detail1 = "pass";
  info.detail2 = "42";
  return info;
}

// Baseline of the command cycle: the host creates a command that reads its arguments and acts
// on nothing, then destroys it at the next turn.
void BM_Baseline_IdleCommand(benchmark::State& state) {
  StartSession();
  std::string error;
  for (auto _ : state) {
    koremu::CreateAndRun("CPURayTracingToggleCommand", error);
    koremu::RunTurn();
  }
  EndSession();
}
BENCHMARK(BM_Baseline_IdleCommand);

// The user toggles live ray tracing on and off with the local header.
void BM_ToggleLocal(benchmark::State& state) {
  StartSession();
  std::string error;
  for (auto _ : state) {
    koremu::SelectHeader("LocalNuvelarToggle", error);
    koremu::RunTurn();
  }
  EndSession();
}
BENCHMARK(BM_ToggleLocal);

// Baseline of log delivery: the renderer thread hands records to nobody.
void BM_Baseline_LogToNobody(benchmark::State& state) {
  koremu::ResetHost();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) koremu::EmitLog(Record(i));
    koremu::Advance(100);
  }
  koremu::ResetHost();
}
BENCHMARK(BM_Baseline_LogToNobody);

// 100 records reach the current log dialog from the renderer thread and are drained by one
// time-out on the interactive thread.
void BM_LogIntake(benchmark::State& state) {
  StartSession();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) koremu::EmitLog(Record(i));
    koremu::Advance(100);
  }
  EndSession();
}
BENCHMARK(BM_LogIntake);

// The same with the window's log dialog on screen: every record also becomes a line inserted at
// the end of its editor.
void BM_LogIntakeShown(benchmark::State& state) {
  StartSession();
  std::string error;
  koremu::SelectHeader("NuvelarRenderingLog", error);
  koremu::RunTurn();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) koremu::EmitLog(Record(i));
    koremu::Advance(100);
  }
  EndSession();
}
BENCHMARK(BM_LogIntakeShown);

// Keeps each run's time so that ratios can be printed after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nRatios to the baseline measured in this run:\n");
    Ratio("BM_ToggleLocal", "BM_Baseline_IdleCommand");
    Ratio("BM_LogIntake", "BM_Baseline_LogToNobody");
    Ratio("BM_LogIntakeShown", "BM_Baseline_LogToNobody");
  }

 private:
  void Ratio(const std::string& name, const std::string& baseline) const {
    auto it = times_.find(name);
    auto base = times_.find(baseline);
    if (it == times_.end() || base == times_.end() || base->second <= 0) return;
    std::printf("  %-18s %6.2fx %s\n", name.c_str(), it->second / base->second, baseline.c_str());
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
