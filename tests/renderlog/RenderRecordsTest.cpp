// The renderer's records: durations cut to tenths, progress and its estimate, levels from the
// network, and which settings name a server.
#include "renderlog/Durations.h"
#include "renderlog/RenderRecords.h"
#include "renderlog/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

using renderlog::Level;

// Cut, not rounded: 61'250 ms is 1 min 1.25 s and gives 01.2, and 59'999 stays at 59.9 instead of
// carrying into the next minute. Negative times show as zero, and hours grow past two digits
// instead of wrapping.
TEST(RenderRecordsTest, DurationsAreCutToTenths) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{-5, "00:00:00.0"}, {0, "00:00:00.0"}, {99, "00:00:00.0"}, {100, "00:00:00.1"},
               {59'999, "00:00:59.9"}, {61'250, "00:01:01.2"}, {3'600'000, "01:00:00.0"},
               {360'000'000, "100:00:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(renderlog::FormatDuration(c.ms), c.text) << c.ms;
}

TEST(RenderRecordsTest, PassRecordGivesRateElapsedEstimateAndFraction) {
  const struct {
    int passes, target;
    // The rate comes from passesMs, not elapsedMs. In the first row 100 ms for 1 pass leaves 3 *
    // 100 = 300 ms, shown as 00.3; from the 150 ms elapsed it would be 450 ms, shown as 00.4. With
    // no passes done there is nothing to divide by, and rate and estimate are zero.
    std::int64_t passesMs, elapsedMs;
    const char *perSample, *elapsed, *estimate;
    float fraction;
  } cases[] = {
      {1, 4, 100, 150, "100.0 ms", "00:00:00.1", "00:00:00.3", 0.25f},
      {3, 4, 900, 900, "300.0 ms", "00:00:00.9", "00:00:00.3", 0.75f},
      {4, 4, 1000, 1000, "250.0 ms", "00:00:01.0", "00:00:00.0", 1.0f},
      {0, 4, 0, 20, "0.0 ms", "00:00:00.0", "00:00:00.0", 0.0f},
  };
  for (const auto& c : cases) {
    const renderlog::Record r = renderlog::PassRecord(c.passes, c.target, c.passesMs, c.elapsedMs);
    EXPECT_EQ(r.level, Level::Progress);
    EXPECT_EQ(r.text, c.perSample) << c.passes;
    EXPECT_EQ(r.detail1, c.elapsed) << c.passes;
    EXPECT_EQ(r.detail2, c.estimate) << c.passes;
    EXPECT_FLOAT_EQ(r.progress, c.fraction) << c.passes;
  }
}

TEST(RenderRecordsTest, LevelsFromTheNetworkOutsideTheHostsCountAsInfo) {
  const struct {
    std::int64_t number;
    Level level;
  } cases[] = {{0, Level::Debug}, {3, Level::Progress}, {5, Level::Config}, {7, Level::Error},
               {-1, Level::Info}, {8, Level::Info}, {1LL << 40, Level::Info}};
  // Numbers 0 to 7 are levels, so 8 is the first one outside. 1LL << 40 cut to 32 bits would be 0
  // and pass for Debug, so the range has to be checked at full width.
  for (const auto& c : cases) EXPECT_EQ(renderlog::LevelFromNumber(c.number), c.level) << c.number;
}

TEST(RenderRecordsTest, ServerAddressNeedsAHostAndAPortInRange) {
  const struct {
    const char* host;
    std::int64_t port;
    bool valid;
  } cases[] = {{"render", 1, true}, {"render", 65535, true}, {"", 5000, false}, {"render", 0, false},
               {"render", 65536, false}, {"render", -1, false}};
  // Ports 1 and 65535 are the ends of the valid range. A port of -1 cut to 16 bits would become
  // 65535 and look valid, so the check has to come before any narrowing.
  for (const auto& c : cases) EXPECT_EQ(renderlog::IsServerAddress(c.host, c.port), c.valid) << c.host << c.port;
  // An empty host is spelled out as "(none)" so the record does not end in a blank, while the port
  // is shown as it was set.
  const renderlog::Record missing = renderlog::MissingServerRecord("", 0);
  EXPECT_EQ(missing.level, Level::Error);
  EXPECT_EQ(missing.detail1, "host: (none)");
  EXPECT_EQ(missing.detail2, "port: 0");
}

}  // namespace
