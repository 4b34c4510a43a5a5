// Splits one line of a korhost script into words.
#include "ScriptLexer.h"

namespace korhost {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool inWord = false;  // a word has started, even if it is still empty ("")
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
    } else if (c == '#' && !inWord) {
      break;  // only where a word could start: render#1 is one word
    } else if (c == '"') {
      inWord = true;
      const std::size_t open = i++;
      bool closed = false;
      while (i < line.size()) {
        const char q = line[i];
        if (q == '"') {
          closed = true;
          ++i;
          break;
        }
        if (q == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        word += q;
        ++i;
      }
      if (!closed) {
        error = "quote left open (opened at column " + std::to_string(open + 1) + ")";
        return false;
      }
    } else {
      inWord = true;
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

std::string_view WithoutByteOrderMark(std::string_view firstLine) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return firstLine.substr(0, kMark.size()) == kMark ? firstLine.substr(kMark.size()) : firstLine;
}

}  // namespace korhost
