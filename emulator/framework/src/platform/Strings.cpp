// The host's strings: bytes kept as given (UTF-8), lengths counted in characters.
#include "KORString.h"

#include <cstddef>
#include <utility>

namespace {

// Characters in UTF-8 text. A byte that does not start a well-formed sequence counts as one
// character, so odd bytes are counted rather than swallowed or overrun.
int CountCharacters(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  int count = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    bool wellFormed = i + length <= size;
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (bytes[i + k] & 0xC0) == 0x80;
    }
    i += wellFormed ? length : 1;
    ++count;
  }
  return count;
}

}  // namespace

KORString::KORString() = default;
KORString::KORString(const char* text) : _text(text ? text : "") {}
KORString::KORString(const std::string& text) : _text(text) {}
const char* KORString::ConvertToChar() const { return _text.c_str(); }
int KORString::GetLengthInChar() const { return CountCharacters(_text); }
int KORString::IsEmpty() const { return _text.empty() ? 1 : 0; }
bool KORString::operator==(const KORString& other) const { return _text == other._text; }
bool KORString::operator<(const KORString& other) const { return _text < other._text; }

KORUnicodeString::KORUnicodeString() = default;
KORUnicodeString::KORUnicodeString(const char* utf8) : _utf8(utf8 ? utf8 : "") {}
KORUnicodeString::KORUnicodeString(const KORString& text) : _utf8(text.ConvertToChar()) {}
void KORUnicodeString::BuildFromChar(const char* utf8) { _utf8 = utf8 ? utf8 : ""; }
const char* KORUnicodeString::ConvertToChar() const { return _utf8.c_str(); }
int KORUnicodeString::GetLengthInChar() const { return CountCharacters(_utf8); }
int KORUnicodeString::IsEmpty() const { return _utf8.empty() ? 1 : 0; }

KORUnicodeString& KORUnicodeString::Append(const KORUnicodeString& tail) {
  _utf8 += tail._utf8;
  return *this;
}

int KORUnicodeString::ReplaceSubString(const KORUnicodeString& from, const KORUnicodeString& to) {
  if (from._utf8.empty()) return 0;  // an empty pattern would match everywhere
  const std::string pattern = from._utf8;  // copies: `from` or `to` may be this very string
  const std::string replacement = to._utf8;
  int replaced = 0;
  std::string result;
  std::size_t start = 0;
  for (std::size_t found = _utf8.find(pattern); found != std::string::npos;
       found = _utf8.find(pattern, start)) {
    result.append(_utf8, start, found - start);
    result += replacement;
    start = found + pattern.size();
    ++replaced;
  }
  if (replaced == 0) return 0;
  result.append(_utf8, start, std::string::npos);
  _utf8 = std::move(result);
  return replaced;
}

bool KORUnicodeString::operator==(const KORUnicodeString& other) const {
  return _utf8 == other._utf8;
}
