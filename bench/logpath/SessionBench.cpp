// Long sessions: memory after ten million records, the longest drain under a flat-out renderer, and idle wake-ups.
#include "LogPathSupport.h"

#include "koremu/Journal.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <thread>

namespace {

using namespace logbench;
using Clock = std::chrono::steady_clock;

constexpr int kRecordsPerDrain = 1000;
constexpr std::int64_t kLongRecords = 10000000;

// The renderer posts kRecordsPerDrain records on its own thread between two drains of a shown
// dialog with the default bound, ten million records in all (a render of about 17 minutes at
// 10 000 records a second, in host time). Resident memory is read after the first million and at
// the end, against what the kept entries and the editor's lines need.
void MeasureLongSession() {
  {
    StartSession(true);
    koremu::JournalClear();
    const std::size_t atStart = ResidentBytes();
    std::atomic<std::int64_t> posted{0};
    std::atomic<std::int64_t> wanted{1};
    std::thread renderer([&] {
      LogInfo record = Record(0);
      for (std::int64_t next = 0; next < kLongRecords;) {
        while (wanted.load(std::memory_order_acquire) <= next) std::this_thread::yield();
        const std::int64_t until = wanted.load(std::memory_order_acquire);
        for (; next < until; ++next) {
          record.timeStamp = next;
          koremu::EmitLogFromThisThread(record);
        }
        posted.store(next, std::memory_order_release);
      }
    });
    // The renderer thread exists before the render: its stack and its allocator arena, made by
    // the first record, are the renderer's, not the log's.
    while (posted.load(std::memory_order_acquire) < 1) std::this_thread::yield();
    koremu::Advance(100);
    const std::size_t before = ResidentBytes();
    const std::size_t anonymousBefore = ResidentAnonymousBytes();
    std::size_t afterMillion = 0;
    std::size_t afterFive = 0;
    for (std::int64_t drained = 1; drained < kLongRecords; drained += kRecordsPerDrain) {
      const std::int64_t until = std::min(drained + kRecordsPerDrain, kLongRecords);
      wanted.store(until, std::memory_order_release);
      while (posted.load(std::memory_order_acquire) < until) std::this_thread::yield();
      koremu::Advance(100);
      // The journal is the emulator's record of host calls for tests, not host memory.
      koremu::JournalClear();
      if (afterMillion == 0 && until >= 1000000) afterMillion = ResidentBytes();
      if (afterFive == 0 && until >= 5000000) afterFive = ResidentBytes();
    }
    renderer.join();
    const std::size_t after = ResidentBytes();
    const std::size_t anonymousAfter = ResidentAnonymousBytes();

    // What the design must hold: the kept entries (list nodes with their records) and the lines.
    const double kept = 1000.0 * (sizeof(LogInfo) + 2 * sizeof(void*));
    const double lines = static_cast<double>(ShownEditorBytes());
    const double needed = kept + lines;
    const double growth = static_cast<double>(after) - static_cast<double>(before);
    AddFigure("4 long session memory", "growth after 10M records", growth / 1024, "KiB");
    AddFigure("4 long session memory", "same, anonymous pages only",
              (static_cast<double>(anonymousAfter) - static_cast<double>(anonymousBefore)) / 1024, "KiB");
    AddFigure("4 long session memory", "same, with the renderer thread's start",
              (static_cast<double>(after) - static_cast<double>(atStart)) / 1024, "KiB");
    AddFigure("4 long session memory", "growth from 1M to 10M", (static_cast<double>(after) - static_cast<double>(afterMillion)) / 1024, "KiB");
    AddFigure("4 long session memory", "growth from 5M to 10M",
              (static_cast<double>(after) - static_cast<double>(afterFive)) / 1024, "KiB");
    AddFigure("4 long session memory", "kept entries + lines need", needed / 1024, "KiB");
    AddFigure("4 long session memory", "editor lines at the end", static_cast<double>(ShownEditorLines()), "lines");
    EndSession();
  }
}

// Measured in a fresh process: here, earlier benchmarks left freed memory that the session
// would take up again, hiding its growth.
void BM_LongSessionMemory(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunInFreshProcess("long-session")) {
      state.SkipWithError("the fresh process for the long session could not be run");
      break;
    }
    state.counters["growth_kib"] = Figure("4 long session memory", "growth after 10M records");
  }
}
BENCHMARK(BM_LongSessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A renderer thread posts as fast as it can for two seconds while the interactive thread runs
// the drain on each 100 ms tick of the wall clock; the longest single drain, with the dialog on
// screen (range 0 is 1) or hidden (0), with the module or its baseline build (range 1 is 1).
void BM_InteractiveStall(benchmark::State& state) {
  const bool shown = state.range(0) == 1;
  const bool baseline = state.range(1) == 1;
  for (auto _ : state) {
    StartSession(shown, baseline);
    const std::size_t residentBefore = ResidentBytes();
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> posted{0};
    std::thread renderer([&] {
      LogInfo record = Record(0);
      std::int64_t next = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        record.timeStamp = next++;
        koremu::EmitLogFromThisThread(record);
      }
      posted.store(next);
    });
    const auto end = Clock::now() + std::chrono::seconds(2);
    auto tick = Clock::now() + std::chrono::milliseconds(100);
    double longest = 0;
    int drains = 0;
    std::size_t residentPeak = residentBefore;
    while (Clock::now() < end) {
      std::this_thread::sleep_until(tick);
      residentPeak = std::max(residentPeak, ResidentBytes());
      const auto start = Clock::now();
      koremu::Advance(100);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (ms > longest) longest = ms;
      ++drains;
      tick = std::max(tick + std::chrono::milliseconds(100), Clock::now());
      koremu::JournalClear();
    }
    stop.store(true);
    renderer.join();
    const std::string subject = std::string(shown ? "shown" : "hidden") + (baseline ? ", baseline" : "");
    AddFigure("5 interactive stall", "longest drain, " + subject, longest, "ms");
    AddFigure("5 interactive stall", "records posted in 2 s, " + subject, static_cast<double>(posted.load()) / 1e6,
              "M records");
    AddFigure("5 interactive stall", "drains in 2 s, " + subject, drains, "drains");
    AddFigure("5 interactive stall", "resident peak growth, " + subject,
              static_cast<double>(residentPeak - residentBefore) / (1024.0 * 1024.0), "MiB");
    state.counters["longest_ms"] = longest;
    koremu::Advance(100);  // what was left
    EndSession();
  }
}
BENCHMARK(BM_InteractiveStall)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Nothing renders and every dialog is hidden (the default dialog took a few records earlier):
// time-outs run per second of host time. For comparison, the same with the dialog on screen.
void BM_IdleWakeUps(benchmark::State& state) {
  const bool shown = state.range(0) == 1;
  for (auto _ : state) {
    StartSession(shown);
    EmitRecords(0, 10);
    koremu::Advance(1000);
    const std::uint64_t before = koremu::TimeOutsRun();
    koremu::Advance(10000);
    const double perSecond = static_cast<double>(koremu::TimeOutsRun() - before) / 10.0;
    AddFigure("6 idle cost", shown ? "wake-ups/s, dialog shown (reference)" : "wake-ups/s, every dialog hidden",
              perSecond, "1/s");
    state.counters["wakeups_per_s"] = perSecond;
    EndSession();
  }
}
BENCHMARK(BM_IdleWakeUps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace logbench {

bool RunMeasurement(const std::string& measurement) {
  if (measurement != "long-session") return false;
  MeasureLongSession();
  return true;
}

}  // namespace logbench
