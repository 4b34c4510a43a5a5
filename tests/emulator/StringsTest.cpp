// Strings (UTF-8 kept, lengths in characters), time of day in UTC and local time, environment.
#include "KORGetEnv.h"
#include "KORString.h"
#include "KORTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

namespace {

// Checks the string classes, the time class and the environment lookup, mostly with tables of
// cases run through parameterised tests. Lengths are counted in characters while the bytes are
// kept unchanged, even when they are not valid UTF-8. The two tests at the end change process-wide
// environment variables, and the time zone one puts the old value back.
struct LengthCase {
  const char* text;
  int characters;
};

// Prints sizes instead of the text, since some cases hold bytes that are not valid UTF-8.
void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << std::string(c.text).size() << " bytes, " << c.characters << " characters";
}

class StringLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(StringLengthTest, CountsCharactersNotBytes) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(KORUnicodeString(c.text).GetLengthInChar(), c.characters);
  EXPECT_EQ(KORString(c.text).GetLengthInChar(), c.characters);
  // Goes from one string class to the other and back to bytes, which must not repair or drop
  // malformed input.
  EXPECT_STREQ(KORUnicodeString(KORString(c.text)).ConvertToChar(), c.text);  // bytes survive
}

// Well-formed sequences count once, so nine bytes of CJK text give 3. Bytes that form no valid
// sequence count one by one: "a" followed by two bytes of an unfinished sequence gives 1 + 2 = 3.
INSTANTIATE_TEST_SUITE_P(Texts, StringLengthTest,
                         ::testing::Values(LengthCase{"", 0}, LengthCase{"abc", 3},
                                           LengthCase{"\xC3\xA9", 1},                          // é
                                           LengthCase{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3},  // three CJK
                                           LengthCase{"\xF0\x9F\x98\x80!", 2},                 // emoji
                                           LengthCase{"\xFF", 1},                              // not UTF-8
                                           LengthCase{"a\xE6\x97", 3},  // cut short: each byte counts
                                           LengthCase{"\xC0\xAF", 2}));  // overlong form

struct ReplaceCase {
  const char* text;
  const char* from;
  const char* to;
  const char* result;
  int replaced;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) {
  *out << std::string(c.text).size() << " bytes, " << c.replaced << " replaced";
}

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesEveryOccurrenceLeftToRight) {
  const ReplaceCase& c = GetParam();
  KORUnicodeString text(c.text);
  EXPECT_EQ(text.ReplaceSubString(c.from, c.to), c.replaced);
  EXPECT_STREQ(text.ConvertToChar(), c.result);
}

// Matches do not overlap: in "aaa" the pattern "aa" matches at the start, the search goes on
// behind it, and the leftover "a" gives "ba" with one replacement. An empty pattern matches
// nothing and leaves the text alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReplaceTest,
    ::testing::Values(ReplaceCase{"Local (CPU)", " (CPU)", "", "Local", 1},
                      ReplaceCase{"xxx", "x", "yy", "yyyyyy", 3},
                      ReplaceCase{"abc", "", "z", "abc", 0},
                      ReplaceCase{"aaa", "aa", "b", "ba", 1},
                      ReplaceCase{"\xC3\xA9-\xC3\xA9", "\xC3\xA9", "e", "e-e", 2},
                      ReplaceCase{"none", "zz", "y", "none", 0}));

TEST(StringsTest, AppendCompareAndNullTexts) {
  KORUnicodeString text("Title");
  text.Append(" (GPU)").Append("");
  EXPECT_STREQ(text.ConvertToChar(), "Title (GPU)");
  EXPECT_EQ(text.ReplaceSubString(text, "whole"), 1);  // the pattern may be the string itself
  EXPECT_STREQ(text.ConvertToChar(), "whole");
  // The cast selects the const char* constructor; a null text becomes an empty string, as it does
  // in BuildFromChar.
  KORUnicodeString empty(static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty.IsEmpty());
  empty.BuildFromChar(nullptr);
  EXPECT_STREQ(empty.ConvertToChar(), "");
  EXPECT_TRUE(KORString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(KORString("a") < KORString("b"));
  EXPECT_TRUE(KORString("a") != KORString("b"));
  // Equality holds across the conversion because the bytes are kept.
  EXPECT_TRUE(KORUnicodeString("\xC3\xA9") == KORUnicodeString(KORString("\xC3\xA9")));
}

// Seconds since the Unix epoch, which may be negative, and the UTC time of day expected for them.
struct TimeCase {
  std::int64_t seconds;
  int hour, minute, second;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.seconds << " s"; }

class UtcTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimeTest, SelectorZeroIsUtc) {
  const TimeCase& c = GetParam();
  const KORTime time(c.seconds);
  EXPECT_EQ(time.GetHour(0), c.hour);
  EXPECT_EQ(time.GetMinute(0), c.minute);
  EXPECT_EQ(time.GetSecond(0), c.second);
}

// 3661 is 3600 + 60 + 1, hence 1:01:01. -1 is the last second of the day before the epoch, so the
// time of day must wrap to 23:59:59 rather than go negative. 1700000000 leaves 80000 seconds after
// whole days, which is 22:13:20.
INSTANTIATE_TEST_SUITE_P(Moments, UtcTimeTest,
                         ::testing::Values(TimeCase{0, 0, 0, 0}, TimeCase{3661, 1, 1, 1},
                                           TimeCase{86399, 23, 59, 59}, TimeCase{-1, 23, 59, 59},
                                           TimeCase{1700000000, 22, 13, 20}));

TEST(StringsTest, OtherSelectorsAreLocalTime) {
  const char* saved = std::getenv("TZ");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string previous = saved ? saved : "";
  // POSIX zone strings count westward, so the minus sign means east.
  setenv("TZ", "EMU-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(KORTime(0).GetHour(1), 2);
  EXPECT_EQ(KORTime(0).GetHour(0), 0);
  // An unset variable is restored by unsetting it, since an empty TZ is not the same as none.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(StringsTest, EnvironmentLookUp) {
  setenv("EMUCORE_TEST_VALUE", "v\xC3\xA9", 1);
  setenv("EMUCORE_TEST_EMPTY", "", 1);
  // Removed first, in case the surrounding environment defines it.
  unsetenv("EMUCORE_TEST_ABSENT");
  ASSERT_NE(KORGetEnv("EMUCORE_TEST_VALUE"), nullptr);
  EXPECT_STREQ(KORGetEnv("EMUCORE_TEST_VALUE"), "v\xC3\xA9");
  ASSERT_NE(KORGetEnv("EMUCORE_TEST_EMPTY"), nullptr);  // defined, with an empty value
  EXPECT_STREQ(KORGetEnv("EMUCORE_TEST_EMPTY"), "");
  EXPECT_EQ(KORGetEnv("EMUCORE_TEST_ABSENT"), nullptr);
  EXPECT_EQ(KORGetEnv(nullptr), nullptr);
  EXPECT_EQ(KORGetEnv(""), nullptr);
  // A name containing "=" must not match, although the environment stores its entries in the form
  // name=value.
  EXPECT_EQ(KORGetEnv("EMUCORE_TEST_VALUE=v"), nullptr);
}

}  // namespace
