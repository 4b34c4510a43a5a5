// Lines typed at a terminal: editing, history and Tab completion of commands, headers, windows and
// the words of camera lines.
#include "LineEditor.h"

#include "DialogState.h"
#include "ScriptLexer.h"
#include "ScriptRunner.h"
#include "ViewLines.h"

#include "koremu/Frame.h"
#include "koremu/Headers.h"

#include "Interrupts.h"

#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    if (command == "set") return {"hardware", "distributed", "hostname", "port"};
    if (command == "frame") return {"on", "off"};
    if (command == "dialog") {
      std::vector<std::string> numbers;
      for (std::size_t id = 0; id < LogDialogs().size(); ++id) numbers.push_back(std::to_string(id));
      return numbers;
    }
  }
  if (words.size() == 2) {
    if (command == "show" && words[1] == "window") return WindowNames();
    if (command == "set" && words[1] == "hardware") return {"cpu", "gpu"};
    if (command == "set" && words[1] == "distributed") return {"on", "off"};
    if (command == "dialog") return {"check", "filter", "close"};
  }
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

// Keys for the line editor, waiting on the terminal and the interrupt pipe at once. An
// interrupt (SIGINT, or Ctrl-C arriving as a key) ends the line as Enter would, marked as
// interrupted. UTF-8 sequences are handed over as one character, as the editor wants them.
bool interrupted = false;

int ReadByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return EOF;
  }
}

int NextKey(FILE*) {
  for (;;) {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
    const int waiting = InterruptFd() >= 0 ? 2 : 1;
    if (poll(waits, waiting, -1) < 0 && errno != EINTR) return EOF;
    int key = -2;
    if (waiting == 2 && (waits[1].revents & POLLIN)) {
      TakeInterrupt();
    } else if (waits[0].revents != 0) {
      key = ReadByte();
      if (key != 0x03) {
        if (key >= 0xC0 && key < 0xF8) {
          // The lead byte says how many continuation bytes follow.
          const int more = key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : 1;
          int code = key & (0x3F >> more);
          for (int i = 0; i < more; ++i) {
            const int next = ReadByte();
            if (next == EOF) return EOF;
            code = (code << 6) | (next & 0x3F);
          }
          return code;
        }
        return key;
      }
    } else {
      continue;
    }
    interrupted = true;
    [[maybe_unused]] const ssize_t shown = write(STDOUT_FILENO, "^C", 2);
    return '\n';
  }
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

LineRead ReadEditedLine(const std::string& prompt, std::string& line) {
  static const bool ready = [] {
    rl_attempted_completion_function = Complete;
    rl_getc_function = NextKey;
    rl_catch_signals = 0;  // SIGINT is the shell's, through its pipe
    return true;
  }();
  (void)ready;
  interrupted = false;
  char* text = readline(prompt.c_str());
  if (!text) return interrupted ? LineRead::Interrupted : LineRead::End;
  line = text;
  std::free(text);
  if (interrupted) return LineRead::Interrupted;  // the line typed so far is dropped
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  return LineRead::Line;
}

}  // namespace korhost
