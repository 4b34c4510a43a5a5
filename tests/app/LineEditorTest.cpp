// Tab completion in the shell: commands, then header names after select, windows where one is named.
#include "LineEditor.h"
#include "ModuleFixture.h"
#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Runs a short script that loads the module and makes two windows, then asks korhost::Completions
// what it offers for a table of typed lines. A table entry holds the text before the unfinished
// word and the part of that word typed so far. Completions is handed no runner, so window and
// header names come from state the script left in the process.
class LineEditorTest : public vrttc_test::HostTest {};

TEST_F(LineEditorTest, CompletionsFollowTheWordsBefore) {
  std::ostringstream out, err;
  korhost::ScriptRunner runner(VRTTC_MODULE_DIR, out, err);
  // A and Annex share their first letter, so the prefix "A" must offer both and "An" just one.
  std::istringstream in("load\nlayout L\nwindow A\nwindow Annex\nworkshop\nselect NuvelarRenderingLog\n");
  ASSERT_EQ(runner.RunStream(in, "test.kor"), korhost::kExitOk) << err.str();
  struct Case {
    const char* line;
    const char* prefix;
    Strings expected;
  };
  // The vectors are compared whole, so the order of the offers counts too: "s" gives select, set,
  // show, save, which is not alphabetical.
  for (const Case& c : {
           Case{"", "s", {"select", "set", "show", "save"}},
           Case{"", "ex", {"exit"}},
           Case{"select ", "Local", {"LocalNuvelarToggle", "LocalNuvelarToggleView"}},
           Case{"select ", "Nuvelar", {"NuvelarRenderingLog"}},
           Case{"show ", "win", {"windows", "window"}},
           Case{"show window ", "A", {"A", "Annex"}},
           Case{"activate ", "An", {"Annex"}},
           Case{"set ", "", {"hardware", "distributed", "hostname", "port"}},
           Case{"set ", "h", {"hardware", "hostname"}},
           Case{"set hardware ", "", {"cpu", "gpu"}},
           Case{"set distributed ", "o", {"on", "off"}},
           Case{"set hostname ", "", {}},
           Case{"frame ", "o", {"on", "off"}},
           Case{"dialog ", "", {"0", "1"}},
           Case{"dialog 1 ", "c", {"check", "close"}},
           Case{"", "c", {"create", "camera"}},
           Case{"camera ", "An", {"Annex"}},
           Case{"camera A ", "p", {"projection", "pan"}},
           Case{"camera A view ", "b", {"back", "bottom"}},
           Case{"camera A projection ", "", {"perspective", "orthographic"}},
           Case{"camera A orbit ", "", {}},
           Case{"resize ", "A", {"A", "Annex"}},
           Case{"echo ", "", {}},
           Case{"select \"unclosed ", "", {}},
       }) {
    EXPECT_EQ(korhost::Completions(c.line, c.prefix), c.expected) << c.line << "|" << c.prefix;
  }
  // The script has no unload line, so the module goes here, while the runner and its streams still
  // exist.
  runner.UnloadRemaining();
}

}  // namespace
