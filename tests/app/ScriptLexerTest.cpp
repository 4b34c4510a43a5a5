// The script lexer: words, quotes with their escapes, comments, and a quote left open.
#include "ScriptLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LexCase {
  const char* line;
  std::vector<std::string> words;
};

class ScriptLexerWords : public ::testing::TestWithParam<LexCase> {};

TEST_P(ScriptLexerWords, SplitsAsExpected) {
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(korhost::SplitWords(GetParam().line, words, error)) << error;
  EXPECT_EQ(words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptLexerWords,
    ::testing::Values(
        LexCase{"", {}}, LexCase{"   \t  ", {}}, LexCase{"# only a comment", {}},
        LexCase{"select  LocalNuvelarToggle", {"select", "LocalNuvelarToggle"}},
        LexCase{"\tset\tport 5000\r", {"set", "port", "5000"}},
        LexCase{"dump # the state", {"dump"}}, LexCase{"dump\t#tab before", {"dump"}},
        LexCase{"#", {}}, LexCase{"  # indented comment", {}},
        // A '#' inside a word is part of it; only one where a word could start begins a comment.
        LexCase{"set hostname render#1", {"set", "hostname", "render#1"}},
        LexCase{"dump# no blank", {"dump#", "no", "blank"}},
        LexCase{"echo a#b #c", {"echo", "a#b"}},
        LexCase{R"(echo "a"#b)", {"echo", "a#b"}},
        LexCase{R"(log Info "two words" x)", {"log", "Info", "two words", "x"}},
        LexCase{R"(set hostname "")", {"set", "hostname", ""}},
        LexCase{R"(echo "a # inside quotes")", {"echo", "a # inside quotes"}},
        LexCase{R"(echo "say \"hi\"")", {"echo", "say \"hi\""}},
        LexCase{R"(echo "back\\slash")", {"echo", "back\\slash"}},
        LexCase{R"(echo "\\")", {"echo", "\\"}},
        // Other backslashes, and any outside quotes, are kept as they are.
        LexCase{R"(echo "C:\dir\n" a\b)", {"echo", "C:\\dir\\n", "a\\b"}},
        // Quoted and unquoted parts that touch are one word.
        LexCase{R"(echo pre"mid dle"post)", {"echo", "premid dlepost"}},
        LexCase{R"(echo "" "")", {"echo", "", ""}}));

TEST(ScriptLexer, QuoteLeftOpenIsAnError) {
  for (const char* line : {R"(echo "open)", R"(echo "ends in escaped quote\")", R"(")",
                           R"(echo "a" "b)"}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(korhost::SplitWords(line, words, error)) << line;
    EXPECT_NE(error.find("quote left open"), std::string::npos) << line << ": " << error;
  }
}

}  // namespace
