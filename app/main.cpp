// korhost: loads the module into the emulated host and drives it from scripts or a demo.
#include "Demo.h"
#include "ScriptRunner.h"
#include "Shell.h"

#include "koremu/Host.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build's lib/ beside bin/, found from the running executable.
std::string DefaultModuleDirectory(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return (exe.parent_path() / ".." / "lib").lexically_normal().string();
}

// Breaks `text` into lines of at most `width` characters, each starting with `indent`.
std::string Wrap(const std::string& text, const std::string& indent, std::size_t width) {
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

void PrintHelp(std::ostream& out) {
  out << "Usage: korhost [--modules DIR] [--resources DIR] COMMAND\n"
         "\n"
         "Commands:\n"
         "  script FILE...   run the scripts in order in one host session, on the virtual clock\n"
         "  demo             run a short built-in session that shows the module at work\n"
         "  shell            type script commands one at a time on the real-time clock\n"
         "                   (a bad line is reported as shell:LINE: and the session goes on;\n"
         "                   `advance MS` waits; quit or end of input ends it)\n"
         "  --help           print this text\n"
         "\n"
         "Options:\n"
         "  --modules DIR    where `load` finds lib<MODULE>.so (default: lib/ beside the\n"
         "                   directory of the korhost executable)\n"
         "  --resources DIR  the module's message catalogs (default: resources/ beside the\n"
         "                   modules directory)\n"
         "\n"
         "Exit status: 0 when every line ran; 2 on a bad line, reported on standard error as\n"
         "FILE:LINE: what is wrong, after which nothing more runs.\n"
         "\n"
         "Script language: one command a line; words are separated by blanks; a word in double\n"
         "quotes may hold blanks, with \\\" and \\\\ as escapes; # starts a comment. After each\n"
         "line the host runs one turn of its loop (delayed destructions are carried out);\n"
         "time-outs run only by `advance`. The clock starts at 0 ms.\n"
         "\n"
         "Script commands:\n";
  for (const korhost::CommandHelp& c : korhost::ScriptRunner::Help()) {
    for (const std::string& s : c.synopsis) out << "  " << s << "\n";
    out << Wrap(c.description, "      ", 92);
  }
}

int Usage(const std::string& problem) {
  std::cerr << "korhost: " << problem << " (korhost --help explains the usage)\n";
  return korhost::kExitBadScript;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modules;
  std::string resources;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return korhost::kExitOk;
    }
    if (arg == "--modules" || arg == "--resources") {
      if (i + 1 >= argc) return Usage(arg + " needs a directory");
      (arg == "--modules" ? modules : resources) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && positional.empty()) {
      return Usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) return Usage("no command given");
  if (modules.empty()) modules = DefaultModuleDirectory(argv[0]);
  if (resources.empty()) resources = (fs::path(modules) / ".." / "resources").lexically_normal().string();

  const std::string command = positional.front();
  if (command != "script" && command != "demo" && command != "shell")
    return Usage("unknown command " + command);
  if (command == "shell" && positional.size() > 1) return Usage("shell takes no arguments");
  if (command == "script" && positional.size() < 2) return Usage("script needs at least one FILE");
  if (command == "demo" && positional.size() > 1) return Usage("demo takes no arguments");

  koremu::ResetHost();
  koremu::SetResourceDirectory(resources);
  korhost::ScriptRunner runner(modules, std::cout, std::cerr);
  int status = korhost::kExitOk;
  if (command == "demo") {
    status = korhost::RunDemo(runner);
  } else if (command == "shell") {
    status = korhost::RunShell(runner, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
  } else {
    for (std::size_t i = 1; i < positional.size() && status == korhost::kExitOk; ++i)
      status = runner.RunFile(positional[i]);
  }
  runner.UnloadRemaining();
  std::cout.flush();
  return status;
}
