// The script runner in process: bad lines stop the script with FILE:LINE:, good lines run,
// and the dump keeps its members in a stable order.
#include "ModuleFixture.h"
#include "Pictures.h"
#include "ScriptRunner.h"
#include "StateDump.h"

#include "koremu/Frame.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ScriptRunnerTest : public vrttc_test::HostTest {
 protected:
  Outcome Run(const std::string& script) {
    std::ostringstream out, err;
    Outcome outcome;
    {
      korhost::ScriptRunner runner(VRTTC_MODULE_DIR, out, err);
      std::istringstream in(script);
      outcome.status = runner.RunStream(in, "test.kor");
    }
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }
};

// Window A's log dialog (dialog 1) on screen after five lines.
constexpr const char* kShownDialog = "load\nlayout L\nwindow A\nworkshop\nselect NuvelarRenderingLog\n";

struct BadLine {
  const char* name;
  std::string script;  // the bad line is followed by "echo AFTER", which must not run
  int line;
  const char* message;  // a part of what is wrong
};

class BadLines : public ScriptRunnerTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLines, StopWithPositionAndStatus2) {
  const BadLine& c = GetParam();
  const Outcome o = Run(std::string("echo BEFORE\n") + c.script + "\necho AFTER\nlayout Late\n");
  EXPECT_EQ(o.status, korhost::kExitBadScript);
  EXPECT_EQ(o.out, "BEFORE\n");  // nothing after the bad line ran
  EXPECT_NE(koremu::CurrentLayoutName(), "Late");
  const std::string prefix = "test.kor:" + std::to_string(c.line + 1) + ": ";
  EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line only: " << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadLines,
    ::testing::Values(
        BadLine{"UnknownCommand", "frobnicate now", 1, "unknown command 'frobnicate'"},
        BadLine{"CountsCommentsAndBlankLines", "# comment\n\n   \nfrobnicate", 4, "unknown command"},
        BadLine{"MissingArgument", "select", 1, "select: missing argument (usage: select HEADER)"},
        BadLine{"ExtraArgument", "dump now", 1, "dump: unexpected argument 'now'"},
        BadLine{"MalformedTime", "advance soon", 1, "malformed time 'soon'"},
        BadLine{"NegativeTime", "advance -5", 1, "malformed time '-5'"},
        BadLine{"MalformedPort", "set port 5000x", 1, "malformed port '5000x'"},
        BadLine{"PortOutOfRange", "set port 4294967296", 1, "malformed port"},
        BadLine{"MalformedHardware", "set hardware fpga", 1, "expected cpu or gpu"},
        BadLine{"UnknownSetting", "set colour red", 1, "unknown setting 'colour'"},
        BadLine{"MalformedOnOff", "frame maybe", 1, "expected on or off"},
        BadLine{"MalformedWindowOption", "layout L\nwindow A viewer", 2, "expected noviewer"},
        BadLine{"UnknownHeader", "select NoSuchHeader", 1, "NoSuchHeader"},
        BadLine{"UnknownWindow", "activate Nowhere", 1, "Nowhere"},
        BadLine{"UnknownWindowToDelete", "layout L\ndelete Nowhere", 2, "Nowhere"},
        BadLine{"UnknownViewModeWindow", "viewmode Nowhere on", 1, "unknown window 'Nowhere'"},
        BadLine{"WindowWithoutViewer", "layout L\nwindow A noviewer\nviewmode A on", 3,
                "has no viewer"},
        BadLine{"UnknownDialog", "dialog 0 close", 1, "unknown dialog 0"},
        BadLine{"MalformedDialogNumber", "show dialog first", 1, "malformed dialog number"},
        BadLine{"DialogOfAnUnloadedModuleIsDestroyed",
                "load\nlayout L\nwindow A\nworkshop\nunload\ndialog 0 close", 6,
                "dialog 0 was destroyed"},
        BadLine{"HiddenDialogCannotBeClosed", "load\nlayout L\nwindow A\nworkshop\ndialog 0 close",
                5, "dialog 0 is not on screen"},
        BadLine{"HiddenDialogCannotBeClicked",
                "load\nlayout L\nwindow A\nworkshop\ndialog 0 check _verboseCheck off", 5,
                "widget '_verboseCheck' of dialog 0 is not on screen"},
        BadLine{"UnknownDialogWidget", kShownDialog + std::string("dialog 1 check NoSuchBox on"), 6,
                "dialog 1 has no widget 'NoSuchBox'"},
        BadLine{"DialogWidgetIsNoCheckBox", kShownDialog + std::string("dialog 1 check LogEditor on"),
                6, "widget 'LogEditor' of dialog 1 is no check box"},
        BadLine{"FilterLineOutOfRange", kShownDialog + std::string("dialog 1 filter 4"), 6,
                "dialog 1: the filter has no line 4 (it has 4 lines)"},
        BadLine{"MalformedFilterLine", kShownDialog + std::string("dialog 1 filter -1"), 6,
                "malformed filter line '-1'"},
        BadLine{"MalformedCheckState", kShownDialog + std::string("dialog 1 check _verboseCheck yes"),
                6, "expected on or off"},
        BadLine{"UnknownDialogAction", kShownDialog + std::string("dialog 1 open"), 6,
                "unknown dialog action 'open'"},
        BadLine{"UnknownRepository", "modify NoSuchRepository", 1, "unknown repository"},
        BadLine{"UnknownPicture", "show toolbar", 1, "unknown picture 'toolbar'"},
        BadLine{"UnknownLevel", "log Loud text", 1, "malformed level 'Loud'"},
        BadLine{"LevelNamesAreCaseSensitive", "log info text", 1, "malformed level 'info'"},
        BadLine{"LevelOutOfRange", "log 8 text", 1, "malformed level '8'"},
        BadLine{"MalformedProgress", "log Progress text a b half", 1, "malformed progress"},
        BadLine{"UnknownClass", "create NoSuchClass", 1, "NoSuchClass"},
        BadLine{"UnknownModule", "load NoSuchModule", 1, "NoSuchModule"},
        BadLine{"QuoteLeftOpen", "echo \"open", 1, "quote left open"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, GoodLinesRunAndTheEnvironmentFollows) {
  const Outcome o = Run(
      "env KORHOST_TEST_VAR \"two words\"\n"
      "echo \"say \\\"hi\\\"\" # a comment\n"
      "frame off\nframe on\nlayout L\nwindow A\nwindow B noviewer\nlayout none\n"
      "set hostname \"\"\nset port 0\nset distributed off\nset hardware gpu\nadvance 0\n"
      "modify NuvelarPreciseRepository\nviewmode A on\naccess\nshow windows\n");
  EXPECT_EQ(o.status, korhost::kExitOk) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.rfind("say \"hi\"\n", 0), 0u) << o.out;
  ASSERT_NE(std::getenv("KORHOST_TEST_VAR"), nullptr);
  EXPECT_STREQ(std::getenv("KORHOST_TEST_VAR"), "two words");
  EXPECT_EQ(Run("unsetenv KORHOST_TEST_VAR\n").status, korhost::kExitOk);
  EXPECT_EQ(std::getenv("KORHOST_TEST_VAR"), nullptr);
}

TEST_F(ScriptRunnerTest, DumpKeepsItsMembersInOrder) {
  const Outcome o = Run("layout L\nwindow A\nset port 7\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  ASSERT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
  const auto dump = nlohmann::ordered_json::parse(o.out);
  std::vector<std::string> keys;
  for (const auto& item : dump.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"clock_ms", "module_loaded", "frame", "current_layout",
                                            "windows", "headers", "renderer", "dialogs"}));
  EXPECT_EQ(dump["current_layout"], "L");
  EXPECT_EQ(dump["windows"][0].dump(),
            R"({"name":"A","layout":"L","current":true,"viewer":true,"raytracing":false})");
  EXPECT_EQ(dump["renderer"]["port"], 7);
  EXPECT_NE(Run("layout none\ndump\n").out.find("\"current_layout\":null"), std::string::npos);
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(ScriptRunnerTest, DialogsShowTheirWidgetsUntilDestroyed) {
  const Outcome o = Run(std::string(kShownDialog) + "dump\nunload\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  const std::size_t split = o.out.find('\n');
  const auto live = nlohmann::ordered_json::parse(o.out.substr(0, split));
  const auto gone = nlohmann::ordered_json::parse(o.out.substr(split + 1));
  ASSERT_EQ(live["dialogs"].size(), 2u);
  const auto& shown = live["dialogs"][1];
  EXPECT_EQ(Keys(shown), (std::vector<std::string>{"id", "window", "destroyed", "visible", "title",
                                                   "checks", "boxes", "filter", "labels",
                                                   "progress_bar", "editor", "drain_armed"}));
  EXPECT_EQ(shown["window"], "A");
  EXPECT_EQ(shown["visible"], true);
  EXPECT_EQ(Keys(shown["checks"]),
            (std::vector<std::string>{"_pShowRenderInfoCheckBox", "_showProgressInfoCheckBox",
                                      "_showLongInfoCheckBox", "_verboseCheck",
                                      "_clearOnNewSessionCheck"}));
  EXPECT_EQ(Keys(shown["boxes"]), (std::vector<std::string>{"render_info", "progress_info", "log"}));
  EXPECT_EQ(Keys(shown["labels"]),
            (std::vector<std::string>{"_pRendererInfoValueLbl", "_pResolutionValueLbl",
                                      "_pQualityValueLbl", "_pElapsedTimeValueLbl",
                                      "_pEstimatedTimeValueLbl", "_pProgressValueLbl"}));
  EXPECT_EQ(live["dialogs"][0]["visible"], false);
  ASSERT_EQ(gone["dialogs"].size(), 2u);
  for (const auto& dialog : gone["dialogs"])
    EXPECT_EQ(dialog.dump(), R"({"id":)" + dialog["id"].dump() +
                                 R"(,"destroyed":true,"drain_armed":false})");
}

TEST(Pictures, TableColumnsAlignWithWideCharacters) {
  const std::string table =
      korhost::DrawTable({"a", "title"}, {{"[x]", "Rendu (GPU) \xc3\xa9t\xc3\xa9"}, {"[ ]", ""}});
  std::istringstream lines(table);
  std::string line;
  std::vector<std::size_t> widths;
  while (std::getline(lines, line)) {
    std::size_t chars = 0;
    for (char ch : line) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    widths.push_back(chars);
  }
  ASSERT_EQ(widths.size(), 6u);
  for (std::size_t w : widths) EXPECT_EQ(w, widths.front()) << table;
}

}  // namespace
