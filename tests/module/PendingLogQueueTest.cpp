// The log dialog's record queue: records packed and read back whole, in order across chunks and drains, and the pool's bound, built here from the module's own source.
//
// The module hides its symbols, so this test compiles the queue's source into the test program (the
// line format's, which it uses too, comes with LogLineFormatTest).
#include "../../logdialog/PendingLogQueue.cpp"
#include "../../logdialog/SupersedeRule.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vrttc_logdialog::PendingLogQueue;
using LogInfo = KORVisRayTracingLogNotification::LogInfo;

LogInfo Make(std::int64_t stamp, const std::string& text, const std::string& detail1 = "",
             const std::string& detail2 = "", int level = 4, float progress = 0.5f,
             std::uint32_t source = 7) {
  LogInfo info;
  info.timeStamp = stamp;
  info.level = static_cast<KORVisRayTracingLogNotification::LogLevel>(level);
  info.text = text.c_str();
  info.detail1 = detail1.c_str();
  info.detail2 = detail2.c_str();
  info.progress = progress;
  info.sourceId = source;
  return info;
}

// Texts of varied lengths, so that records end anywhere in a chunk.
LogInfo Numbered(int n) { return Make(n, "record " + std::to_string(n) + std::string(n % 50, 'x'), std::to_string(n)); }

// More than half a chunk: each record fills a chunk of its own.
LogInfo HalfChunk(int n) { return Make(n, std::string(PendingLogQueue::kChunkBytes / 2, 'h')); }

void ExpectSame(const LogInfo& a, const LogInfo& b) {
  EXPECT_EQ(a.timeStamp, b.timeStamp);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(std::memcmp(&a.progress, &b.progress, sizeof a.progress), 0);
  EXPECT_EQ(a.sourceId, b.sourceId);
  EXPECT_STREQ(a.text.ConvertToChar(), b.text.ConvertToChar());
  EXPECT_STREQ(a.detail1.ConvertToChar(), b.detail1.ConvertToChar());
  EXPECT_STREQ(a.detail2.ConvertToChar(), b.detail2.ConvertToChar());
}

std::vector<LogInfo> Drain(PendingLogQueue& queue, bool drainsOn = true) {
  std::vector<LogInfo> seen;
  PendingLogQueue::Batch batch = queue.TakeAll();
  LogInfo info;
  batch.ForEach([&](const PendingLogQueue::Record& record) {
    record.CopyTo(info);
    seen.push_back(info);
  });
  PendingLogQueue::Chunks surplus = queue.GiveBack(std::move(batch), drainsOn);
  return seen;
}

void Push(PendingLogQueue& queue, const LogInfo& info) {
  PendingLogQueue::Chunks released;
  queue.Push(PendingLogQueue::Measured(info), released);
}

bool Pop(PendingLogQueue& queue, LogInfo& info) {
  PendingLogQueue::Chunks surplus;
  int barBefore = 0;
  return queue.PopFront(info, barBefore, surplus);
}

// Every field comes back as posted, by a drain and one at a time: empty, UTF-8 and long texts,
// a record larger than a chunk, any level value, odd progress values.
TEST(PendingLogQueue, RecordsComeBackWhole) {
  const std::string chunkSized(PendingLogQueue::kChunkBytes, 'c');
  const LogInfo records[] = {
      Make(0, ""),
      Make(-5, "pass done", "tile 12", "0.0123s"),
      Make(1700000000, "Grüße, 描画", "€", "a\tb\nc"),
      Make(3, std::string(40, 'l'), std::string(300, 'm'), std::string(17, 'n'), 7, -1.f, 0),
      Make(4, chunkSized, "beside", chunkSized + chunkSized, 3, NAN, 0xFFFFFFFFu),
      Make(5, "odd level", "", "", 99, INFINITY),
      Make(6, "after the big ones", "", "", -3, 1.f),
  };
  PendingLogQueue queue;
  for (const LogInfo& info : records) Push(queue, info);
  const std::vector<LogInfo> drained = Drain(queue);
  ASSERT_EQ(drained.size(), std::size(records));
  for (std::size_t i = 0; i < drained.size(); ++i) ExpectSame(drained[i], records[i]);

  for (const LogInfo& info : records) Push(queue, info);
  for (const LogInfo& expected : records) {
    LogInfo info;
    ASSERT_TRUE(Pop(queue, info));
    ExpectSame(info, expected);
  }
  LogInfo none;
  EXPECT_FALSE(Pop(queue, none));
}

// Records leave in posting order whichever way they are taken: a few one at a time, more posted
// meanwhile, the rest by a drain; then again on reused storage.
TEST(PendingLogQueue, RecordsLeaveInOrderAcrossChunksAndDrains) {
  struct Case {
    int count;
    int poppedFirst;
  } cases[] = {{0, 0}, {1, 0}, {1, 1}, {40, 1}, {200, 0}, {200, 63}, {500, 499}, {500, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", popped first " + std::to_string(c.poppedFirst));
    PendingLogQueue queue;
    for (int round = 0; round < 2; ++round) {
      const int base = round * 1000;
      for (int n = base; n < base + c.count; ++n) Push(queue, Numbered(n));
      ASSERT_EQ(queue.Size(), static_cast<std::size_t>(c.count));
      std::vector<LogInfo> seen;
      for (int i = 0; i < c.poppedFirst; ++i) {
        LogInfo info;
        ASSERT_TRUE(Pop(queue, info));
        seen.push_back(info);
      }
      for (int n = base + c.count; n < base + c.count + 3; ++n) Push(queue, Numbered(n));
      for (const LogInfo& info : Drain(queue)) seen.push_back(info);
      ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.count + 3));
      for (std::size_t i = 0; i < seen.size(); ++i) ExpectSame(seen[i], Numbered(base + static_cast<int>(i)));
      EXPECT_TRUE(queue.Empty());
    }
  }
}

// The pool keeps what the largest of the recent drains took, no more, and nothing once the
// drains stop; a record larger than a chunk never stays; records taken one at a time never
// grow the pool past the recent peak.
TEST(PendingLogQueue, PoolKeepsTheRecentPeakAndLetsGoWhenDrainsStop) {
  auto post = [](PendingLogQueue& queue, int chunks) {
    for (int n = 0; n < chunks; ++n) Push(queue, HalfChunk(n));
  };
  PendingLogQueue queue;
  post(queue, 10);
  Drain(queue);
  EXPECT_EQ(queue.PooledChunks(), 10u);
  // Smaller drains keep the burst's chunks while it is recent...
  for (std::size_t i = 1; i < PendingLogQueue::kRecentDrains; ++i) {
    post(queue, 1);
    Drain(queue);
    EXPECT_EQ(queue.PooledChunks(), 10u);
  }
  // ...and cut the pool to their own size once it is not; drains that find nothing, to nothing.
  post(queue, 1);
  Drain(queue);
  EXPECT_EQ(queue.PooledChunks(), 1u);
  for (std::size_t i = 0; i < PendingLogQueue::kRecentDrains; ++i) Drain(queue);
  EXPECT_EQ(queue.PooledChunks(), 0u);
  // The last drain before the dialog sleeps lets everything go at once.
  post(queue, 3);
  Push(queue, Make(0, std::string(2 * PendingLogQueue::kChunkBytes, 'o')));
  Drain(queue);
  EXPECT_EQ(queue.PooledChunks(), 3u);
  Drain(queue, false);
  EXPECT_EQ(queue.PooledChunks(), 0u);

  // Taken one at a time, used-up chunks are kept only up to the recent peak (four chunks).
  post(queue, 4);
  Drain(queue);
  post(queue, 6);
  std::size_t letGo = 0;
  for (;;) {
    LogInfo info;
    PendingLogQueue::Chunks surplus;
    int barBefore = 0;
    if (!queue.PopFront(info, barBefore, surplus)) break;
    if (!surplus.Empty()) ++letGo;
  }
  EXPECT_EQ(queue.PooledChunks(), 4u);
  EXPECT_EQ(letGo, 2u);
}

// A renderer that never stops: the queue holds a bounded number of records and bytes whatever
// the number posted, lets go of the oldest, and comes back in posting order with the newest
// bound of them last; records the debug gate drops are not queued at all.
TEST(PendingLogQueue, FloodKeepsWhatCanStillShowAndNoMore) {
  struct Case {
    const char* name;
    int bound;
    int levels;  // records cycle through levels 0 to levels - 1; with 1, all are Info
    std::size_t mostQueued;  // the kept window, a line window per filter level, the label slots
  } const cases[] = {
      {"info only, default bound", 1000, 1, 1000 + 1},
      {"every level, default bound", 1000, 8, 1000 + 4 * 1000 + 4},
      {"small bound", 3, 8, 4 * 1000 + 4},
      {"larger bound", 5000, 8, 5000 + 4 * 5000 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingLogQueue queue;
    queue.Configure(c.bound, false);
    queue.Rule().SetBar(vrttc_logdialog::SupersedeRule::Bar::Present);
    std::size_t superseded = 0, gated = 0, largest = 0, heldLargest = 0;
    const int posted = 200000;
    for (int n = 0; n < posted; ++n) {
      const int level = c.levels == 1 ? 4 : n % c.levels;
      PendingLogQueue::Chunks released;
      const PendingLogQueue::Pushed pushed =
          queue.Push(PendingLogQueue::Measured(Make(n, "r" + std::to_string(n), "", "", level, 0.5f)), released);
      if (!pushed.queued) ++gated;
      superseded += pushed.superseded;
      largest = std::max(largest, queue.Size());
      heldLargest = std::max(heldLargest, queue.HeldBytes());
    }
    EXPECT_EQ(gated, c.levels == 1 ? 0u : static_cast<std::size_t>(posted / 8 * 3));
    EXPECT_EQ(posted, static_cast<int>(gated + superseded + queue.Size()));
    EXPECT_LE(largest, c.mostQueued);
    EXPECT_LE(heldLargest, std::size_t{4} << 20);
    const std::vector<LogInfo> drained = Drain(queue);
    ASSERT_GE(drained.size(), static_cast<std::size_t>(c.bound));
    for (std::size_t i = 1; i < drained.size(); ++i) EXPECT_LT(drained[i - 1].timeStamp, drained[i].timeStamp);
    EXPECT_EQ(drained.back().timeStamp, posted - 1);
  }
}

}  // namespace
