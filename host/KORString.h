// The host's 8-bit and Unicode string classes (UTF-8 inside).
#pragma once

#include "KORHostExport.h"

#include <string>

class KOR_HOST_API KORString {
 public:
  KORString();
  KORString(const char* text);  // NOLINT: implicit like the host's
  KORString(const std::string& text);  // NOLINT
  const char* ConvertToChar() const;
  int GetLengthInChar() const;
  int IsEmpty() const;
  bool operator==(const KORString& other) const;
  bool operator!=(const KORString& other) const { return !(*this == other); }
  bool operator<(const KORString& other) const;

 private:
  std::string _text;
};

class KOR_HOST_API KORUnicodeString {
 public:
  KORUnicodeString();
  KORUnicodeString(const char* utf8);  // NOLINT: implicit like the host's
  KORUnicodeString(const KORString& text);  // NOLINT
  void BuildFromChar(const char* utf8);
  // The 8-bit form (UTF-8); valid until the string changes.
  const char* ConvertToChar() const;
  // Length in characters (code points), not bytes.
  int GetLengthInChar() const;
  int IsEmpty() const;
  KORUnicodeString& Append(const KORUnicodeString& tail);
  // Replaces every occurrence of `from` by `to`; returns the number replaced.
  int ReplaceSubString(const KORUnicodeString& from, const KORUnicodeString& to);
  bool operator==(const KORUnicodeString& other) const;
  bool operator!=(const KORUnicodeString& other) const { return !(*this == other); }

 private:
  std::string _utf8;
};
