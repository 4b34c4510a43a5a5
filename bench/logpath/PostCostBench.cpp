// Post cost on the renderer thread: the module's log path beside a mutex-guarded vector, the peer logger and the lock-free queue.
#include "LogPathSupport.h"

#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace logbench;

constexpr int kRecordsPerThread = 400000;
constexpr auto kDrainPeriod = std::chrono::milliseconds(100);

// The cycle counter here moves in steps of about 10 ns, as coarse as the cheapest posts: the
// median is taken over groups of kGroup consecutive posts (each sample their mean), the tail
// over single posts.
constexpr int kGroup = 16;

// `threads` posters make kRecordsPerThread calls of post(thread, index) each, all starting
// together, timed `group` calls at a time, while this thread runs drain() every 100 ms as the
// interactive thread would. Returns the cycles per call of every sample.
template <class Post, class Drain>
std::vector<float> RunPosters(int threads, int group, Post& post, Drain& drain) {
  const int perThread = kRecordsPerThread / group;
  std::vector<std::vector<float>> samples(static_cast<std::size_t>(threads),
                                          std::vector<float>(static_cast<std::size_t>(perThread)));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<float>& mine = samples[static_cast<std::size_t>(t)];
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      int index = 0;
      for (int s = 0; s < perThread; ++s) {
        const std::uint64_t start = Cycles();
        for (int k = 0; k < group; ++k) post(t, index++);
        mine[static_cast<std::size_t>(s)] = static_cast<float>(Cycles() - start) / static_cast<float>(group);
      }
      done.fetch_add(1);
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  go.store(true);
  auto next = std::chrono::steady_clock::now() + kDrainPeriod;
  while (done.load() < threads) {
    std::this_thread::sleep_until(next);
    drain();
    next += kDrainPeriod;
  }
  for (auto& worker : workers) worker.join();
  drain();
  std::vector<float> all;
  for (const auto& mine : samples) all.insert(all.end(), mine.begin(), mine.end());
  return all;
}

// Both measurements of one subject, into the table: the median over groups, the 99.9th
// percentile over single posts.
template <class Post, class Drain>
void Measure(benchmark::State& state, const std::string& subject, Post post, Drain drain) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<float> grouped = RunPosters(threads, kGroup, post, drain);
  std::vector<float> single = RunPosters(threads, 1, post, drain);
  const double median = Summarize(grouped, kGroup).median;
  const Spread spread = Summarize(single, 1);
  const std::string name = "1 post cost, " + std::to_string(threads) + " thread(s)";
  AddFigure(name, subject + " median", median, "ns/record");
  AddFigure(name, subject + " p99.9", spread.p999, "ns/record");
  state.counters["median_ns"] = median;
  state.counters["p999_ns"] = spread.p999;
}

// Each poster's own record, its time stamp changed between timed calls.
std::vector<LogInfo> PosterRecords(int threads) { return std::vector<LogInfo>(static_cast<std::size_t>(threads), Record(0)); }

// A poster's call: its record through the log manager on its own thread.
auto EmitOnOwnThread(std::vector<LogInfo>& records) {
  return [&records](int t, int i) {
    LogInfo& record = records[static_cast<std::size_t>(t)];
    record.timeStamp = i;
    koremu::EmitLogFromThisThread(record);
  };
}

// The module: each record goes through the log manager on the poster's own thread into the
// controller's callback and the current dialog's queue; the dialog is on screen and drains
// every 100 ms.
void BM_PostCost_Module(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    StartSession(true);
    std::vector<LogInfo> records = PosterRecords(threads);
    Measure(state, "module", EmitOnOwnThread(records), [] {
      koremu::Advance(100);
      koremu::JournalClear();
    });
    EndSession();
  }
}
BENCHMARK(BM_PostCost_Module)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The module against its baseline build, whose dialogs queue every record: sessions of each in
// turn, five rounds, the median of each build's grouped medians (single runs of either vary by
// half on this machine, more than the difference measured).
void BM_PostCost_Baseline(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int kRounds = 5;
  for (auto _ : state) {
    std::vector<double> medians[2];
    for (int round = 0; round < kRounds; ++round) {
      for (const bool baseline : {false, true}) {
        StartSession(true, baseline);
        std::vector<LogInfo> records = PosterRecords(threads);
        auto post = EmitOnOwnThread(records);
        auto drain = [] {
          koremu::Advance(100);
          koremu::JournalClear();
        };
        std::vector<float> grouped = RunPosters(threads, kGroup, post, drain);
        medians[baseline].push_back(Summarize(grouped, kGroup).median);
        EndSession();
      }
    }
    const std::string name = "1 post cost, " + std::to_string(threads) + " thread(s)";
    for (const bool baseline : {false, true}) {
      std::vector<double>& runs = medians[baseline];
      std::sort(runs.begin(), runs.end());
      AddFigure(name, baseline ? "baseline module median, alternated" : "module median, alternated",
                runs[runs.size() / 2], "ns/record");
    }
    state.counters["ratio"] = Figure(name, "module median, alternated") / Figure(name, "baseline module median, alternated");
  }
}
BENCHMARK(BM_PostCost_Baseline)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The log manager alone: the same emission with nobody subscribed.
void BM_PostCost_DispatchOnly(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    koremu::ResetHost();
    std::vector<LogInfo> records = PosterRecords(threads);
    Measure(state, "dispatch to nobody", EmitOnOwnThread(records), [] {});
  }
}
BENCHMARK(BM_PostCost_DispatchOnly)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the record copied into a std::vector under a std::mutex, taken over every 100 ms.
void BM_PostCost_Floor(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<PlainRecord> queue;
    std::vector<PlainRecord> records(static_cast<std::size_t>(threads), PlainRecordAt(0));
    Measure(
        state, "floor (vector+mutex)",
        [&](int t, int i) {
          PlainRecord& record = records[static_cast<std::size_t>(t)];
          record.timeStamp = i;
          std::lock_guard<std::mutex> lock(mutex);
          queue.push_back(record);
        },
        [&] {
          std::vector<PlainRecord> taken;
          {
            std::lock_guard<std::mutex> lock(mutex);
            taken.swap(queue);
          }
          benchmark::DoNotOptimize(taken.data());
        });
  }
}
BENCHMARK(BM_PostCost_Floor)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer logger: asynchronous logger into a null sink, its queue large enough that a poster
// rarely waits for the worker; the three strings are enqueued as one formatted message.
void BM_PostCost_PeerLogger(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto pool = std::make_shared<spdlog::details::thread_pool>(1 << 16, 1);
    auto logger = std::make_shared<spdlog::async_logger>(
        "bench", std::make_shared<spdlog::sinks::null_sink_mt>(), pool, spdlog::async_overflow_policy::block);
    const std::vector<PlainRecord> records(static_cast<std::size_t>(threads), PlainRecordAt(0));
    Measure(
        state, "peer logger",
        [&](int t, int) {
          const PlainRecord& record = records[static_cast<std::size_t>(t)];
          logger->info("{} {} {}", record.text, record.detail1, record.detail2);
        },
        [] {});
    logger.reset();
    pool.reset();
  }
}
BENCHMARK(BM_PostCost_PeerLogger)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The lock-free queue: the record copied in with a producer token per thread, taken out in bulk
// every 100 ms.
void BM_PostCost_LockFreeQueue(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    moodycamel::ConcurrentQueue<PlainRecord> queue;
    std::vector<std::unique_ptr<moodycamel::ProducerToken>> tokens;
    for (int t = 0; t < threads; ++t) tokens.push_back(std::make_unique<moodycamel::ProducerToken>(queue));
    std::vector<PlainRecord> records(static_cast<std::size_t>(threads), PlainRecordAt(0));
    std::vector<PlainRecord> taken(4096);
    Measure(
        state, "lock-free queue",
        [&](int t, int i) {
          PlainRecord& record = records[static_cast<std::size_t>(t)];
          record.timeStamp = i;
          queue.enqueue(*tokens[static_cast<std::size_t>(t)], record);
        },
        [&] {
          while (queue.try_dequeue_bulk(taken.begin(), taken.size()) > 0) {
          }
        });
  }
}
BENCHMARK(BM_PostCost_LockFreeQueue)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
