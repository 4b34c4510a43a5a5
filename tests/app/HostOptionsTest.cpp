// The options both front ends take: what each value becomes, and a bad one's message.
#include "HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command line and its expected outcome; the defaults of the last two members let a case name
// only what differs from an empty line's result.
struct OptionCase {
  std::vector<std::string> arguments;
  std::string problem;  // "" when the line parses
  bool rendering = true;
  int threads = -1;  // -1: none given
};

class HostOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(HostOptionsTest, ParsesOrSaysWhatIsWrong) {
  const OptionCase& c = GetParam();
  CLI::App app("test");
  korhost::HostOptions options;
  korhost::AddHostOptions(app, options);
  // The vector overload of parse takes words from the back, so {"--threads", "010"} must go in as
  // {"010", "--threads"}; unreversed, the value would be met before its option.
  std::vector<std::string> reversed(c.arguments.rbegin(), c.arguments.rend());  // CLI11's order
  std::string problem;
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    problem = korhost::UsageProblem(e);
  }
  EXPECT_EQ(problem, c.problem);
  // After a refused line the options have no promised state, so rendering and threads are compared
  // only for lines that parse.
  if (!c.problem.empty()) return;
  EXPECT_EQ(options.rendering, c.rendering);
  // The accepted range starts at 1, so -1 cannot be confused with a parsed count.
  EXPECT_EQ(options.threads.value_or(-1), c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOptionsTest,
    ::testing::Values(
        OptionCase{{}, ""}, OptionCase{{"--renderer", "off"}, "", false},
        OptionCase{{"--renderer", "on", "--threads", "1024"}, "", true, 1024},
        // Decimal, whatever the leading zeros: 010 is ten threads, not eight.
        OptionCase{{"--threads", "010"}, "", true, 10},
        OptionCase{{"--renderer", "maybe"}, "--renderer takes on or off, not maybe"},
        OptionCase{{"--threads", "0"}, "--threads takes a whole number from 1 to 1024, not 0"},
        OptionCase{{"--threads", "1025"}, "--threads takes a whole number from 1 to 1024, not 1025"},
        OptionCase{{"--threads", "0x10"}, "--threads takes a whole number from 1 to 1024, not 0x10"},
        OptionCase{{"--threads", "-3"}, "--threads takes a whole number from 1 to 1024, not -3"},
        OptionCase{{"--modules"}, "--modules: 1 required TEXT missing"}));

TEST(HostOptions, AnUnknownOptionIsTheFirstExtraThatLooksLikeOne) {
  // Plain words are passed over and the search stops at the first match, so -x goes unreported.
  EXPECT_EQ(korhost::UnknownOptionProblem({"extra", "--bogus", "-x"}), "unknown option --bogus");
  // A lone dash does not count as an option, which leaves the message empty.
  EXPECT_EQ(korhost::UnknownOptionProblem({"extra", "-"}), "");
}

}  // namespace
