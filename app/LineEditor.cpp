// Lines typed at a terminal: editing, history and Tab completion of commands, headers, windows and
// the words of camera lines.
#include "LineEditor.h"

#include "ScriptLexer.h"
#include "ScriptRunner.h"
#include "ViewLines.h"

#include "koremu/Frame.h"
#include "koremu/Headers.h"

#include <editline/readline.h>

#include <cstdlib>
#include <cstring>

namespace korhost {

namespace {

std::vector<std::string> WindowNames() {
  std::vector<std::string> names;
  for (const koremu::WindowView& w : koremu::DescribeWindows()) names.push_back(w.name);
  return names;
}

std::vector<std::string> Candidates(const std::vector<std::string>& words) {
  if (words.empty()) {
    std::vector<std::string> names = ScriptRunner::CommandNames();
    for (const char* shell : {"help", "quit", "exit"}) names.push_back(shell);
    return names;
  }
  const std::string& command = words.front();
  if (words.size() == 1) {
    if (command == "select") {
      std::vector<std::string> names;
      for (const koremu::HeaderView& h : koremu::DescribeHeaders()) names.push_back(h.name);
      return names;
    }
    if (command == "show") return {"headers", "windows", "subscriptions", "dialog", "journal", "window"};
    if (command == "help") return ScriptRunner::CommandNames();
    if (command == "activate" || command == "delete" || command == "viewmode" || command == "save" ||
        command == "camera" || command == "resize")
      return WindowNames();
  }
  if (words.size() == 2 && command == "show" && words[1] == "window") return WindowNames();
  if (command == "camera") {
    if (words.size() == 2) return CameraActions();
    if (words.size() == 3 && words[2] == "view") return ViewNames();
    if (words.size() == 3 && words[2] == "projection") return {"perspective", "orthographic"};
  }
  return {};
}

// libedit asks again and again with state 0, 1, 2...: the matches of one completion, kept here.
std::vector<std::string> pending;

char* NextMatch(const char*, int state) {
  if (state < 0 || static_cast<std::size_t>(state) >= pending.size()) return nullptr;
  return strdup(pending[static_cast<std::size_t>(state)].c_str());
}

char** Complete(const char* word, int start, int) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  pending = Completions(std::string(rl_line_buffer, static_cast<std::size_t>(start)), word);
  return pending.empty() ? nullptr : rl_completion_matches(word, NextMatch);
}

}  // namespace

std::vector<std::string> Completions(const std::string& line, const std::string& prefix) {
  std::vector<std::string> words;
  std::string error;
  if (!SplitWords(line, words, error)) return {};
  std::vector<std::string> matches;
  for (const std::string& candidate : Candidates(words))
    if (candidate.compare(0, prefix.size(), prefix) == 0) matches.push_back(candidate);
  return matches;
}

bool ReadEditedLine(const std::string& prompt, std::string& line) {
  static const bool ready = [] {
    rl_attempted_completion_function = Complete;
    return true;
  }();
  (void)ready;
  char* text = readline(prompt.c_str());
  if (!text) return false;
  line = text;
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(text);
  std::free(text);
  return true;
}

}  // namespace korhost
