// The pending queue's memory under a renderer that never pauses: the module's queue (built here from its source) at the default bound, against the same queue keeping every record.
#include "LogPathSupport.h"

#include "../../logdialog/LogLineFormat.cpp"
#include "../../logdialog/PendingLogQueue.cpp"
#include "../../logdialog/SupersedeRule.cpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace logbench;
using vrttc_logdialog::PendingLogQueue;

// About one drain period of the flat-out renderer of figure 5, and five such periods.
constexpr int kRecordsPerPeriod = 1000000;
constexpr int kPeriods = 5;

// The largest number of bytes the queue holds (queued and pooled chunks), read every 1 024 posts
// and before each drain takes the queue.
std::size_t PeakHeldBytes(bool keepEverything) {
  PendingLogQueue queue;
  queue.Configure(1000, false);
  if (keepEverything) queue.Rule().KeepEverything();
  queue.Rule().SetBar(vrttc_logdialog::SupersedeRule::Bar::Present);
  LogInfo record = Record(0);
  LogInfo read;
  std::size_t peak = 0;
  for (int period = 0; period < kPeriods; ++period) {
    for (int i = 0; i < kRecordsPerPeriod; ++i) {
      record.timeStamp = static_cast<std::int64_t>(period) * kRecordsPerPeriod + i;
      PendingLogQueue::Chunks released;
      queue.Push(PendingLogQueue::Measured(record), released);
      if (i % 1024 == 0) peak = std::max(peak, queue.HeldBytes());
    }
    peak = std::max(peak, queue.HeldBytes());
    PendingLogQueue::Batch batch = queue.TakeAll();
    batch.ForEach([&](const PendingLogQueue::Record& packed) { packed.CopyTo(read); });
    PendingLogQueue::Chunks surplus = queue.GiveBack(std::move(batch), true);
  }
  return peak;
}

void BM_PendingQueueMemory(benchmark::State& state) {
  for (auto _ : state) {
    const double kib = 1024.0;
    AddFigure("7 pending queue memory", "peak, default bound", static_cast<double>(PeakHeldBytes(false)) / kib, "KiB");
    AddFigure("7 pending queue memory", "peak, baseline (every record)", static_cast<double>(PeakHeldBytes(true)) / kib,
              "KiB");
    state.counters["peak_mib"] = Figure("7 pending queue memory", "peak, default bound");
  }
}
BENCHMARK(BM_PendingQueueMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
