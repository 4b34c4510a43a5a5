// The log's line format as a pure function of the record and the options, built here from the module's own source.
//
// The module hides its symbols, so this test compiles the format's source into the test program.
#include "../../logdialog/LogLineFormat.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

using vrttc_logdialog::FormatLogLine;
using vrttc_logdialog::LogLineOptions;
using vrttc_logdialog::ProgressLine;
using Log = KORVisRayTracingLogNotification;

struct FormatCase {
  const char* name;
  Log::LogLevel level;
  const char* text;
  float progress;
  LogLineOptions options;
  const char* line;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LogLineFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogLineFormatTest, ReadsAsTheOptionsSay) {
  const FormatCase& c = GetParam();
  Log::LogInfo info;
  info.timeStamp = 3600 * 13 + 60 * 5 + 9;  // 13:05:09 UTC on the first day
  info.level = c.level;
  info.text = c.text;
  info.detail1 = "d1";
  info.detail2 = "d2";
  info.progress = c.progress;
  EXPECT_EQ(FormatLogLine(info, c.options), std::string(c.line) + "\r\n");
}

constexpr LogLineOptions kPlain{};
constexpr LogLineOptions kVerbose{ProgressLine::None, true};
constexpr LogLineOptions kMoved{ProgressLine::Moved, true};
constexpr LogLineOptions kStopped{ProgressLine::Stopped, false};

INSTANTIATE_TEST_SUITE_P(
    Records, LogLineFormatTest,
    ::testing::Values(
        FormatCase{"PlainTextOnly", Log::LevelInfo, "hello", 0.f, kPlain, "[13:05:09][Info]hello"},
        FormatCase{"VerboseAddsBothDetails", Log::LevelWarning, "w", 0.f, kVerbose,
                   "[13:05:09][Warning]w d1 d2"},
        FormatCase{"ConfigAlwaysShowsDetails", Log::LevelConfig, "Config:", 0.f, kPlain,
                   "[13:05:09][Config]Config: d1 d2"},
        // A progress line ignores the verbose option: it has a form of its own.
        FormatCase{"ProgressMoved", Log::LevelProgress, "0.2s", 0.5f, kMoved,
                   "[13:05:09][Progress]Time/Sample: 0.2s, Elapsed: d1, To Quality: d2"},
        FormatCase{"InitializationInPercent", Log::LevelProgress, "Initialization", 0.057f, kMoved,
                   "[13:05:09][Progress]Initialization:  5%"},
        FormatCase{"Stopped", Log::LevelProgress, "t", -1.f, kStopped,
                   "[13:05:09][Progress]Rendering stopped."},
        // Without a bar to drive, a progress record reads like any other.
        FormatCase{"ProgressWithoutBar", Log::LevelProgress, "t", 0.5f, kPlain,
                   "[13:05:09][Progress]t"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(LogProgressArithmeticTest, ClampsInsteadOfOverflowing) {
  const float infinity = std::numeric_limits<float>::infinity();
  EXPECT_EQ(vrttc_logdialog::BarValue(0.5f), 2500);
  EXPECT_EQ(vrttc_logdialog::BarValue(2.f), vrttc_logdialog::kBarMaximum);
  EXPECT_EQ(vrttc_logdialog::BarValue(-infinity), 0);
  EXPECT_EQ(vrttc_logdialog::Percent(0.999f), 99);
  EXPECT_EQ(vrttc_logdialog::Percent(infinity), std::numeric_limits<int>::max());
  EXPECT_EQ(vrttc_logdialog::Percent(-infinity), std::numeric_limits<int>::min());
}

}  // namespace
