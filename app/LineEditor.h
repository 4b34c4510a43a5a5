// Lines typed at a terminal: editing, history and Tab completion of commands, headers and windows.
#pragma once

#include "Interrupts.h"

#include <string>
#include <vector>

namespace korhost {

// What Tab offers after `line` (the text before the word being completed, the word itself
// excluded) for a word starting with `prefix`: command names first, then header names after
// select, window names after the commands that take one, the pictures after show.
std::vector<std::string> Completions(const std::string& line, const std::string& prefix);

// Reads one line at the terminal with `prompt`, with editing and history: End at the end of
// input (Ctrl-D), Interrupted when Ctrl-C came while it was typed (the line is dropped, "^C"
// shown, and it goes to no history). Only for a standard input that is a terminal.
LineRead ReadEditedLine(const std::string& prompt, std::string& line);

}  // namespace korhost
