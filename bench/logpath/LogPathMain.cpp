// Entry point of the log path benchmarks: runs them, then prints the figures table and the same-run ratios.
#include "LogPathSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using logbench::AddRatio;
using logbench::Figure;

// Every lookup is by exact text, so the "module median" style labels and the "1 post cost, 4
// thread(s)" style names must match what was passed to AddFigure. A figure that was not recorded
// reads as 0, and its ratio then prints as 0.00 instead of failing.
void PostCostRatios() {
  for (const char* threads : {"1", "4"}) {
    const std::string name = std::string("1 post cost, ") + threads + " thread(s)";
    const double module = Figure(name, "module median");
    AddRatio(std::string("post median / floor, ") + threads + " thread(s)", module,
             Figure(name, "floor (vector+mutex) median"), "<= 2.5");
    AddRatio(std::string("post median / peer logger, ") + threads + " thread(s)", module,
             Figure(name, "peer logger median"), "<= 0.5");
    AddRatio(std::string("post median / lock-free queue, ") + threads + " thread(s)", module,
             Figure(name, "lock-free queue median"), "(report)");
    // Both sides come from the alternated figures, so `module` must not stand in for the numerator
    // here.
    AddRatio(std::string("post median / baseline module's, alternated, ") + threads + " thread(s)",
             Figure(name, "module median, alternated"), Figure(name, "baseline module median, alternated"),
             "<= 1.2");
    // The tail has a target with one thread only; with four it is just reported.
    AddRatio(std::string("post p99.9 / median, ") + threads + " thread(s)", Figure(name, "module p99.9"), module,
             std::string(threads) == "1" ? "<= 10" : "(report)");
  }
}

void SessionRatios() {
  // Both rates are in M records/s, so the unit cancels, and a higher ratio is better.
  AddRatio("drain rate, every record handled / snprintf floor",
           Figure("2 drain throughput", "baseline module, every record handled (shown dialog)"),
           Figure("2 drain throughput", "floor (snprintf into a string)"), ">= 0.5");
  AddRatio("drain rate, records posted / snprintf floor",
           Figure("2 drain throughput", "module, records posted (shown dialog)"),
           Figure("2 drain throughput", "floor (snprintf into a string)"), "(report)");
  // These are costs per entry, so a ratio of 1 means a refill grows linearly: 200 ns at 1 000
  // entries and 260 ns at 100 000 give 1.30.
  const double small = Figure("3 refill", "1000 kept entries");
  AddRatio("refill per entry, 10 000 / 1 000 kept", Figure("3 refill", "10000 kept entries"), small, "<= 1.5");
  AddRatio("refill per entry, 100 000 / 1 000 kept", Figure("3 refill", "100000 kept entries"), small, "<= 1.5");
  for (const char* subject : {"shown", "hidden"}) {
    const std::string own = subject;
    // The baseline is the numerator here, so above 1 means the module's own drain is shorter; the
    // next ratio is the other way up.
    AddRatio("baseline's longest drain / own, " + own,
             Figure("5 interactive stall", "longest drain, " + own + ", baseline"),
             Figure("5 interactive stall", "longest drain, " + own), "(report; own <= 16 ms)");
    AddRatio("records posted in 2 s / baseline's, " + own,
             Figure("5 interactive stall", "records posted in 2 s, " + own),
             Figure("5 interactive stall", "records posted in 2 s, " + own + ", baseline"), "(report)");
  }
  AddRatio("baseline's pending queue peak / own", Figure("7 pending queue memory", "peak, baseline (every record)"),
           Figure("7 pending queue memory", "peak, default bound"), "(report; own <= 4096 KiB)");
  AddRatio("memory growth after 10M / kept entries + lines",
           Figure("4 long session memory", "growth after 10M records"),
           Figure("4 long session memory", "kept entries + lines need"), "<= 2");
  AddRatio("same, anonymous pages only", Figure("4 long session memory", "same, anonymous pages only"),
           Figure("4 long session memory", "kept entries + lines need"), "(report)");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fresh = logbench::kFreshProcessFlag;
  // RunInFreshProcess starts this binary with exactly one argument, the flag followed by the
  // measurement's name. It is handled before the benchmark library starts, because the parent
  // parses this process's standard output.
  if (argc == 2 && std::string(argv[1]).rfind(fresh, 0) == 0)
    return logbench::RunFreshMeasurement(std::string(argv[1]).substr(fresh.size()));
  benchmark::Initialize(&argc, argv);
  logbench::NsPerCycle();  // calibrated before anything runs
  benchmark::RunSpecifiedBenchmarks();
  // Ratios read the recorded figures, so they can only be formed after the benchmarks have run.
  PostCostRatios();
  SessionRatios();
  logbench::PrintTable();
  benchmark::Shutdown();
  return 0;
}
