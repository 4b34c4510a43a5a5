// Line scans of OBJ and MTL text for what the loader refuses or changes.
#include "ObjLines.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

namespace render {

namespace {

// Walks a text line by line and hands each line, split at whitespace, to a lambda that judges it
// by its first word. A lambda returns true to go on and false to end the walk. The two finders
// gather their matches in a LineFinding through Count, which DescribeFinding turns into a message;
// no state outlives a call.
std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Calls `visit` with each line's number and words, until it returns false.
void ForEachLine(std::string_view text, const std::function<bool(int, std::string_view, const std::vector<std::string>&)>& visit) {
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (!visit(number, line, Words(line))) return;
    start = end + 1;
  }
}

bool IsFiniteNumber(const std::string& word) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // The whole word must be consumed, so 1.5x fails, and 1e999 fails because strtod overflows to
  // infinity.
  return end == word.c_str() + word.size() && std::isfinite(value);
}

void Count(LineFinding& finding, int number, std::string_view line) {
  if (finding.count++ == 0) {
    finding.firstLine = number;
    finding.firstText = std::string(line);
  }
}

}  // namespace

LineFinding NonFiniteVertices(std::string_view objText) {
  LineFinding found;
  ForEachLine(objText, [&](int number, std::string_view line, const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "v") return true;
    // Only the first three numbers are checked; what follows them is ignored. The break keeps a
    // line with two bad ones from counting twice.
    for (std::size_t i = 1; i < words.size() && i <= 3; ++i)
      if (!IsFiniteNumber(words[i])) {
        Count(found, number, line);
        break;
      }
    return true;
  });
  return found;
}

LineFinding ColoursOutOfRange(std::string_view mtlText) {
  LineFinding found;
  ForEachLine(mtlText, [&](int number, std::string_view line, const std::vector<std::string>& words) {
    if (words.empty() || (words[0] != "Kd" && words[0] != "Ks")) return true;
    for (std::size_t i = 1; i < words.size() && i <= 3; ++i) {
      const double value = std::strtod(words[i].c_str(), nullptr);
      // A word that is no number reads as 0 here and is not counted; nan and infinity are left out
      // too, as the loader's clamp leaves them unchanged.
      if (std::isfinite(value) && (value < 0.0 || value > 1.0)) {
        Count(found, number, line);
        break;
      }
    }
    return true;
  });
  return found;
}

int MaterialLibraryLine(std::string_view objText, std::string_view library) {
  int at = 0;
  ForEachLine(objText, [&](int number, std::string_view, const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "mtllib") return true;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (words[i] == library) at = number;
    // Ends the walk once a line has matched.
    return at == 0;
  });
  return at;
}

std::string DescribeFinding(const std::string& file, const LineFinding& finding, const std::string& what) {
  return file + ":" + std::to_string(finding.firstLine) + ": " + what + " (" + std::to_string(finding.count) +
         (finding.count == 1 ? " time)" : " times)");
}

}  // namespace render
