// Fuzzes korhost scripts and shell lines: any bytes through the lexer and the runner, in a
// folder of our own with an empty modules folder, so that nothing a line names leaves it.
#include "FuzzSupport.h"

#include "ScriptRunner.h"

#include "koremu/Host.h"
#include "koremu/Loop.h"
#include "koremu/WholeHost.h"

#include <sstream>
#include <string>

using namespace vrttc_fuzz;

namespace {

// Every run ends well, or stops at its first bad line with one "NAME:LINE: what" message.
void CheckScriptOutcome(int status, const std::string& err, const std::string& name, int lines) {
  if (status == korhost::kExitOk) {
    Check(err.empty(), [&] { return "a script that ran left a message: " + err; });
    return;
  }
  Check(status == korhost::kExitBadScript, [&] { return "unexpected status " + std::to_string(status); });
  const std::string prefix = name + ":";
  Check(err.rfind(prefix, 0) == 0, [&] { return "a bad script's message lacks its position: " + err; });
  const std::size_t colon = err.find(':', prefix.size());
  Check(colon != std::string::npos, [&] { return "a bad script's message lacks its line: " + err; });
  const int line = std::stoi(err.substr(prefix.size(), colon - prefix.size()));
  Check(line >= 1 && line <= lines, [&] { return "a bad line number out of the script: " + err; });
  Check(err.find('\n') == err.size() - 1, [&] { return "a bad script's message is not one line: " + err; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No change of the current folder: libFuzzer opens its corpus and artifacts by the paths it
  // was given, relative ones too. The runner is told where its files go instead.
  static const bool once = [] {
    RestoreEnvironment();  // notes the environment before any input changed it
    koremu::SetResourceDirectory(PrivateFolder());
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  // The first byte chooses a script run (stops at the first bad line) or shell lines (each
  // line on its own, going on after bad ones).
  const bool shell = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  koremu::ResetHost();
  std::ostringstream out, err;
  {
    korhost::ScriptRunner runner(PrivateFolder(), out, err);
    runner.SetFileFolder(PrivateFolder());
    if (!shell) {
      std::istringstream in(text);
      int lines = 0;
      for (char c : text) lines += c == '\n';
      lines += !text.empty() && text.back() != '\n';
      CheckScriptOutcome(runner.RunStream(in, "fuzz.kor"), err.str(), "fuzz.kor", lines);
    } else {
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        std::string error;
        if (!runner.RunLine(line, error))
          Check(!error.empty() && error.find('\n') == std::string::npos,
                [&] { return "a bad shell line without a one-line message: " + error; });
        koremu::RunTurn();
      }
    }
  }
  koremu::ResetHost();
  RestoreEnvironment();
  return 0;
}
