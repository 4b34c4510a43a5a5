// Splits one line of a korhost script into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korhost {

// Words are separated by blanks (spaces, tabs, a trailing carriage return). A double-quoted
// part may hold blanks, with \" and \\ as its only escapes (any other backslash stays as it
// is); quoted and unquoted parts that touch form one word, and "" is an empty word. A '#' where
// a word could start (at the start of the line or after a blank, outside quotes) starts a
// comment that runs to the end of the line; inside a word it is part of the word.
// False with `error` set when a quote is left open; `words` is then unspecified.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

// The first line of a script without the UTF-8 byte order mark some editors write first.
std::string_view WithoutByteOrderMark(std::string_view firstLine);

}  // namespace korhost
