// Drain throughput into a shown dialog against plain snprintf formatting, and the per-entry cost of a refill by size.
#include "LogPathSupport.h"

#include "koremu/Journal.h"
#include "koremu/Loop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace logbench;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 100000;
constexpr int kBatches = 10;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Records per second through one drain of kBatch queued records each: handling, labels, line
// composition and insertion into the editor of a dialog on screen (capped at its newest lines).
// The baseline build (range 1) handles every record; the module (0) only those that can still
// show, so its rate is of records posted, not handled.
void BM_Drain_Module(benchmark::State& state) {
  const bool baseline = state.range(0) == 1;
  const std::string subject = baseline ? "baseline module, every record handled (shown dialog)"
                                       : "module, records posted (shown dialog)";
  for (auto _ : state) {
    StartSession(true, baseline);
    EmitRecords(0, 2000);  // the editor at its cap, the kept entries at their bound
    koremu::Advance(100);
    Clock::duration drained{};
    for (int b = 0; b < kBatches; ++b) {
      EmitRecords(static_cast<std::int64_t>(b + 1) * kBatch, kBatch);
      const auto start = Clock::now();
      koremu::Advance(100);
      drained += Clock::now() - start;
      koremu::JournalClear();
    }
    const double rate = kBatches * kBatch / Seconds(drained);
    AddFigure("2 drain throughput", subject, rate / 1e6, "M records/s");
    AddFigure("2 drain throughput", std::string("editor lines after, ") + (baseline ? "baseline" : "module"),
              static_cast<double>(ShownEditorLines()), "lines");
    state.counters["records_per_s"] = rate;
    EndSession();
  }
}
BENCHMARK(BM_Drain_Module)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same lines formatted with snprintf into a string (cleared when it passes 1 MB,
// so that it stays in memory the way the capped editor does).
void BM_Drain_Floor(benchmark::State& state) {
  for (auto _ : state) {
    const PlainRecord record = PlainRecordAt(0);
    std::string out;
    out.reserve(1 << 20);
    char line[512];
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(kBatches) * kBatch; ++i) {
      const std::time_t moment = static_cast<std::time_t>(i);
      std::tm broken{};
      gmtime_r(&moment, &broken);
      const int length = std::snprintf(line, sizeof line, "[%02d:%02d:%02d][%s]%s %s %s\r\n", broken.tm_hour,
                                        broken.tm_min, broken.tm_sec, "Info", record.text.c_str(),
                                        record.detail1.c_str(), record.detail2.c_str());
      out.append(line, static_cast<std::size_t>(length));
      if (out.size() > (1u << 20)) out.clear();
    }
    benchmark::DoNotOptimize(out.data());
    const double rate = kBatches * kBatch / Seconds(Clock::now() - start);
    AddFigure("2 drain throughput", "floor (snprintf into a string)", rate / 1e6, "M records/s");
    state.counters["records_per_s"] = rate;
  }
}
BENCHMARK(BM_Drain_Floor)->Iterations(1)->Unit(benchmark::kMillisecond);

// A refill (the user clicks Verbose) of a shown dialog keeping `range(0)` entries; nanoseconds
// per entry, the best of five.
void BM_Refill(benchmark::State& state) {
  const int kept = static_cast<int>(state.range(0));
  for (auto _ : state) {
    setenv("NuvelarLogDialogMaxEntries", std::to_string(kept).c_str(), 1);
    StartSession(true);
    EmitRecords(0, kept);
    koremu::Advance(100);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
      const auto start = Clock::now();
      ClickVerbose();
      const double perEntry = Seconds(Clock::now() - start) * 1e9 / kept;
      if (round == 0 || perEntry < best) best = perEntry;
    }
    AddFigure("3 refill", std::to_string(kept) + " kept entries", best, "ns/entry");
    AddFigure("3 refill", std::to_string(kept) + " kept, editor lines", static_cast<double>(ShownEditorLines()),
              "lines");
    state.counters["ns_per_entry"] = best;
    EndSession();
    unsetenv("NuvelarLogDialogMaxEntries");
  }
}
BENCHMARK(BM_Refill)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
