// The script runner in process: bad lines stop the script with FILE:LINE:, good lines run,
// and the dump keeps its members in a stable order.
#include "ModuleFixture.h"
#include "Pictures.h"
#include "ScriptRunner.h"
#include "StateDump.h"
#include "WidgetNames.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Journal.h"
#include "koremu/Modules.h"

#include "KORCommand.h"
#include "KORMetaClass.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"
#include "koremu/Widgets.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace widgets = vrttc_widgets;

// Feeds scripts as text to a ScriptRunner and checks the exit status, the two output streams and
// the state left in the emulated host. Most tests go through Run, which packs status, output and
// errors into an Outcome; a table of bad lines covers the error messages, and dumps are parsed as
// JSON. Tests that need the runner alive, a failing stream or another module folder build their
// own. A few at the end call the emulation or the table drawing directly, without a script.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ScriptRunnerTest : public vrttc_test::HostTest {
 protected:
  // Each call makes a new runner, but the process stays the same: an environment variable set by
  // one script is still there for the next. The inner block destroys the runner before the streams
  // are read, so whatever it writes on its way out is part of the outcome.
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

// One script that must fail. The line number counts from 1 within the script itself, not within
// the longer text the test builds around it.
struct BadLine {
  const char* name;
  std::string script;  // the bad line is followed by "echo AFTER", which must not run
  int line;
  const char* message;  // a part of what is wrong
};

class BadLines : public ScriptRunnerTest, public ::testing::WithParamInterface<BadLine> {};

// Puts a good line before and two after the script of the table, so that both the stop and the
// reported position can be checked.
TEST_P(BadLines, StopWithPositionAndStatus2) {
  const BadLine& c = GetParam();
  const Outcome o = Run(std::string("echo BEFORE\n") + c.script + "\necho AFTER\nlayout Late\n");
  EXPECT_EQ(o.status, korhost::kExitBadScript);
  // This also means that the good lines leading up to the bad one must print nothing; a table
  // entry with an echo or a dump in them would fail here.
  EXPECT_EQ(o.out, "BEFORE\n");  // nothing after the bad line ran
  // The layout line shows by state, not just by output, that the script ended.
  EXPECT_NE(koremu::CurrentLayoutName(), "Late");
  const std::string prefix = "test.kor:" + std::to_string(c.line + 1) + ": ";
  // rfind with position 0 looks only at the start of the text, so this asks whether the message
  // begins with the prefix.
  EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  // The first line break has to be the last character. Empty text would pass this comparison,
  // since npos equals 0 - 1 in size_t, but the prefix check above has already ruled it out.
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line only: " << o.err;
}

// An entry's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores. kShownDialog takes up five lines, which is why a line appended to it is
// number 6, and number 7 when another line goes between.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLines,
    ::testing::Values(
        BadLine{"UnknownCommand", "frobnicate now", 1, "unknown command 'frobnicate'"},
        BadLine{"CountsCommentsAndBlankLines", "# comment\n\n   \nfrobnicate", 4, "unknown command"},
        BadLine{"MissingArgument", "select", 1, "select: missing argument (usage: select HEADER)"},
        BadLine{"ExtraArgument", "dump now", 1, "dump: unexpected argument 'now'"},
        BadLine{"MalformedTime", "advance soon", 1, "malformed time 'soon'"},
        BadLine{"NegativeTime", "advance -5", 1, "malformed time '-5'"},
        // A dialog's drain re-arms every 100 ms: a step of years would never end.
        BadLine{"AdvanceBeyondAnHour", "advance 3600001", 1, "advance: at most 3600000 ms at a time"},
        BadLine{"AdvanceOfAges", kShownDialog + std::string("log Info x\nadvance 4611686018427387903"), 7,
                "advance: at most 3600000 ms at a time"},
        BadLine{"AdvanceBeyondTheIntegers", "advance 99999999999999999999999", 1,
                "advance: at most 3600000 ms at a time"},
        // The usage lists every form of the command.
        BadLine{"UsageListsEveryForm", "set hardware", 1,
                "set: missing argument (usage: set hardware cpu|gpu | set distributed on|off | "
                "set hostname TEXT | set port N)"},
        BadLine{"WorkshopWithNothingLoaded", "workshop", 1,
                "workshop: no add-in is registered (load a module first)"},
        BadLine{"WorkshopTwice", "load\nworkshop\nworkshop", 3, "workshop: already started"},
        BadLine{"LoadTwice", "load\nload", 2, "module 'VisRayTracingToggleCommand' is loaded already"},
        BadLine{"UnloadWhatIsNotLoaded", "unload", 1, "module 'VisRayTracingToggleCommand' is not loaded"},
        BadLine{"EmptyLayoutName", "layout \"\"", 1, "invalid layout name ''"},
        BadLine{"LayoutNameWithBlank", "layout \"L 1\"", 1, "invalid layout name 'L 1'"},
        BadLine{"LayoutNameWithTab", "layout \"L\t1\"", 1, "invalid layout name 'L\t1'"},
        BadLine{"WindowNameWithBlank", "layout L\nwindow \"A B\"", 2, "invalid window name 'A B'"},
        BadLine{"WindowWithoutLayout", "window A", 1, "no current layout for window 'A'"},
        BadLine{"WindowTwice", "layout L\nwindow A\nwindow A", 3, "window 'A' exists already"},
        BadLine{"MalformedPort", "set port 5000x", 1, "malformed port '5000x'"},
        BadLine{"PortOutOfRange", "set port 4294967296", 1, "malformed port"},
        BadLine{"MalformedHardware", "set hardware fpga", 1, "expected cpu or gpu"},
        BadLine{"UnknownSetting", "set colour red", 1, "unknown setting 'colour'"},
        BadLine{"MalformedOnOff", "frame maybe", 1, "expected on or off"},
        BadLine{"MalformedWindowOption", "layout L\nwindow A viewer", 2, "expected noviewer"},
        BadLine{"UnknownHeader", "select NoSuchHeader", 1, "unknown header 'NoSuchHeader'"},
        BadLine{"UnavailableHeader", "load\nlayout L\nwindow A\nworkshop\nselect DistributedNuvelarToggle",
                5, "header 'DistributedNuvelarToggle' is not available"},
        BadLine{"UnknownWindow", "activate Nowhere", 1, "unknown window 'Nowhere'"},
        BadLine{"UnknownWindowToDelete", "layout L\ndelete Nowhere", 2, "unknown window 'Nowhere'"},
        BadLine{"UnknownViewModeWindow", "viewmode Nowhere on", 1, "unknown window 'Nowhere'"},
        BadLine{"WindowWithoutViewer", "layout L\nwindow A noviewer\nviewmode A on", 3,
                "has no viewer"},
        BadLine{"UnknownDialog", "dialog 0 close", 1, "unknown dialog 0"},
        // Dialogs are the module's: one the host creates by name takes no number.
        BadLine{"HostCreatedDialogHasNoNumber",
                "load\nlayout L\nwindow A\ncreate VisRayTracingLogDialog\nshow dialog 0", 5,
                "unknown dialog 0"},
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
        BadLine{"DialogWidgetIsNotACheckBox", kShownDialog + std::string("dialog 1 check LogEditor on"),
                6, "widget 'LogEditor' of dialog 1 is not a check box"},
        // A click turns a box over: a user cannot click it into the state it has.
        BadLine{"CheckBoxAlreadyOn", kShownDialog + std::string("dialog 1 check _verboseCheck on"), 6,
                "check box '_verboseCheck' of dialog 1 is already on"},
        BadLine{"CheckBoxAlreadyOff",
                kShownDialog + std::string("dialog 1 check _verboseCheck off\ndialog 1 check _verboseCheck off"),
                7, "check box '_verboseCheck' of dialog 1 is already off"},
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
        BadLine{"UnknownClass", "create NoSuchClass", 1, "unknown class 'NoSuchClass'"},
        BadLine{"UnknownModule", "load NoSuchModule", 1, "cannot load '"},
        BadLine{"InvalidModuleName", "load ../lib/x", 1, "invalid module name '../lib/x'"},
        BadLine{"ModuleNameIsTheParentFolder", "load ..", 1, "invalid module name '..': expected a name, not a folder"},
        BadLine{"ModuleNameIsAnAbsolutePath", "load /tmp/x", 1, "invalid module name '/tmp/x'"},
        BadLine{"ModuleNameIsEmpty", "load \"\"", 1, "invalid module name ''"},
        BadLine{"SaveOutOfTheFolder", "save A ../x.png", 1, "save: '../x.png': the file name leads out of"},
        BadLine{"SaveToAnAbsolutePath", "save A /tmp/x.png", 1, "save: '/tmp/x.png': expected a file name relative to"},
        BadLine{"QuoteLeftOpen", "echo \"open", 1, "quote left open"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, GoodLinesRunAndTheEnvironmentFollows) {
  // The quotes are escaped twice, once for C++ and once for the script, whose second line reads
  // echo "say \"hi\"" # a comment. The last two advance lines both ask for exactly the hour that
  // is still allowed; the leading zeros show that the value counts and not the number of digits.
  const Outcome o = Run(
      "env KORHOST_TEST_VAR \"two words\"\n"
      "echo \"say \\\"hi\\\"\" # a comment\n"
      "frame off\nframe on\nlayout L\nwindow A\nwindow B noviewer\nlayout none\n"
      "set hostname \"\"\nset port 0\nset distributed off\nset hardware gpu\nadvance 0\n"
      "advance 3600000\nadvance 0003600000\n"
      "modify NuvelarPreciseRepository\nviewmode A on\naccess\nshow windows\n");
  EXPECT_EQ(o.status, korhost::kExitOk) << o.err;
  EXPECT_EQ(o.err, "");
  // Only the start is compared, because show windows prints after it.
  EXPECT_EQ(o.out.rfind("say \"hi\"\n", 0), 0u) << o.out;
  ASSERT_NE(std::getenv("KORHOST_TEST_VAR"), nullptr);
  EXPECT_STREQ(std::getenv("KORHOST_TEST_VAR"), "two words");
  // The variable belongs to the process and outlives the runner that set it, so a second script
  // has to take it away again.
  EXPECT_EQ(Run("unsetenv KORHOST_TEST_VAR\n").status, korhost::kExitOk);
  EXPECT_EQ(std::getenv("KORHOST_TEST_VAR"), nullptr);
}

TEST_F(ScriptRunnerTest, DumpKeepsItsMembersInOrder) {
  const Outcome o = Run("layout L\nwindow A\nset port 7\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  // A single line break at the very end means the dump is one line and nothing else was printed.
  ASSERT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
  // ordered_json keeps the members as they stand in the text. The library's plain json type sorts
  // them by name, which would hide a change of order.
  const auto dump = nlohmann::ordered_json::parse(o.out);
  std::vector<std::string> keys;
  for (const auto& item : dump.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"clock_ms", "module_loaded", "frame", "current_layout",
                                            "windows", "headers", "renderer", "dialogs"}));
  EXPECT_EQ(dump["current_layout"], "L");
  // Comparing the text of the whole object fixes the order of its members, and that a missing
  // camera is written as null and not left out.
  EXPECT_EQ(dump["windows"][0].dump(),
            R"({"name":"A","layout":"L","current":true,"viewer":true,"raytracing":false,"camera":null})");
  EXPECT_EQ(dump["renderer"]["port"], 7);
  EXPECT_NE(Run("layout none\ndump\n").out.find("\"current_layout\":null"), std::string::npos);
}

// Names of an object's members in the order of the text, which holds only because the argument is
// an ordered_json.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(ScriptRunnerTest, DialogsShowTheirWidgetsUntilDestroyed) {
  // The two dump lines give the same dialogs before and after the unload, and the first line break
  // parts them.
  const Outcome o = Run(std::string(kShownDialog) + "dump\nunload\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  const std::size_t split = o.out.find('\n');
  const auto live = nlohmann::ordered_json::parse(o.out.substr(0, split));
  const auto gone = nlohmann::ordered_json::parse(o.out.substr(split + 1));
  // One header was selected, yet there are two dialogs: number 0 exists without being on screen,
  // as the check of its visible member below confirms.
  ASSERT_EQ(live["dialogs"].size(), 2u);
  const auto& shown = live["dialogs"][1];
  // The whole list is compared, so a member that is added, dropped or moved in the dump has to be
  // changed here too.
  EXPECT_EQ(Keys(shown), (std::vector<std::string>{"id", "window", "destroyed", "visible", "title",
                                                   "checks", "boxes", "filter", "labels",
                                                   "progress_bar", "editor", "drain_armed"}));
  EXPECT_EQ(shown["window"], "A");
  EXPECT_EQ(shown["visible"], true);
  EXPECT_EQ(Keys(shown["checks"]),
            (std::vector<std::string>{widgets::kShowRenderInfoCheck, widgets::kShowProgressInfoCheck,
                                      widgets::kShowLogInfoCheck, widgets::kVerboseCheck,
                                      widgets::kClearOnNewSessionCheck}));
  EXPECT_EQ(Keys(shown["boxes"]), (std::vector<std::string>{"render_info", "progress_info", "log"}));
  EXPECT_EQ(Keys(shown["labels"]),
            (std::vector<std::string>{widgets::kRendererInfoValue, widgets::kResolutionValue,
                                      widgets::kQualityValue, widgets::kElapsedTimeValue,
                                      widgets::kEstimatedTimeValue, widgets::kProgressValue}));
  EXPECT_EQ(live["dialogs"][0]["visible"], false);
  ASSERT_EQ(gone["dialogs"].size(), 2u);
  // A destroyed dialog keeps its place and number but loses the members that describe its widgets,
  // leaving for instance {"id":0,"destroyed":true,"drain_armed":false}.
  for (const auto& dialog : gone["dialogs"])
    EXPECT_EQ(dialog.dump(), R"({"id":)" + dialog["id"].dump() +
                                 R"(,"destroyed":true,"drain_armed":false})");
}

// Each look at the journal lists only the host calls made since the previous look.
TEST_F(ScriptRunnerTest, ShowJournalListsTheCallsSinceTheLastLook) {
  // Three looks: after the set-up, after one select, and once more with nothing done in between.
  const Outcome o = Run(
      "load\nlayout L\nwindow A\nworkshop\nshow journal\nselect LocalNuvelarToggle\n"
      "show journal\nshow journal\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  // The first heading stands at position 0, since the lines before it print nothing; searching
  // from 1 skips it and finds the second.
  const std::size_t second = o.out.find("host calls since the last look", 1);
  const std::size_t third = o.out.rfind("host calls since the last look");
  ASSERT_NE(second, std::string::npos);
  // With only two headings both searches would meet at the same place, and the strict comparison
  // fails.
  ASSERT_LT(second, third);
  // The text between the second and third headings is what the select alone caused.
  const std::string afterSelect = o.out.substr(second, third - second);
  EXPECT_NE(afterSelect.find("  SetViewMode A 0x200000 1\n"), std::string::npos) << afterSelect;
  EXPECT_EQ(afterSelect.find("AddCallback dispatcher"), std::string::npos) << "set-up calls again";
  // A look with nothing new still prints its heading, with a count of 0 and no lines under it.
  EXPECT_EQ(o.out.substr(third), "host calls since the last look (0):\n");
}

TEST_F(ScriptRunnerTest, ALoadErrorNamesThePathOnce) {
  const Outcome o = Run("load NoSuchModule\n");
  ASSERT_EQ(o.status, korhost::kExitBadScript);
  const std::string path = "libNoSuchModule.so";
  // The second search starts one character past the first hit, so it succeeds only if the path is
  // named again.
  const std::size_t first = o.err.find(path);
  ASSERT_NE(first, std::string::npos) << o.err;
  EXPECT_EQ(o.err.find(path, first + 1), std::string::npos) << o.err;
}

// A stream that fails while reading after its first line, as a disk or a pipe can.
class FailingBuffer : public std::streambuf {
 protected:
  // Called when the stream has no characters left. The first call hands out one complete line; the
  // next throws, which std::istream catches and records as badbit, not as the end of the input.
  int_type underflow() override {
    if (_given) throw std::runtime_error("input/output error");
    _given = true;
    // Five characters, so the NUL that ends the array is not read as input.
    setg(_line, _line, _line + 5);
    return traits_type::to_int_type(_line[0]);
  }

 private:
  char _line[6] = "echo\n";
  bool _given = false;
};

TEST_F(ScriptRunnerTest, AReadErrorIsAFailureNotTheEnd) {
  std::ostringstream out, err;
  FailingBuffer buffer;
  std::istream in(&buffer);
  korhost::ScriptRunner runner(VRTTC_MODULE_DIR, out, err);
  EXPECT_EQ(runner.RunStream(in, "broken.kor"), korhost::kExitBadScript);
  EXPECT_EQ(out.str(), "\n");  // the line read before the error ran
  EXPECT_EQ(err.str(), "broken.kor: cannot be read (a read error at line 2)\n");
}

// Takes the text of one dump only: parse throws when a second JSON value follows the first.
std::size_t HeaderCount(const std::string& dumpLine) {
  return nlohmann::ordered_json::parse(dumpLine)["headers"].size();
}

// A host starts its workshop once per load: after an unload and a load it starts afresh.
TEST_F(ScriptRunnerTest, TheWorkshopStartsAgainOnlyAfterAReload) {
  // The table of bad lines shows that a second workshop without a reload is refused; here the
  // unload and load in between make it legal.
  const Outcome o = Run("load\nlayout L\nwindow A\nworkshop\ndump\nunload\nload\nworkshop\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  const std::size_t split = o.out.find('\n');
  EXPECT_EQ(HeaderCount(o.out.substr(0, split)), 6u);
  // The same count as before the unload: headers left over from the first load would be counted on
  // top of the new ones.
  EXPECT_EQ(HeaderCount(o.out.substr(split + 1)), 6u);
}

// Dialogs are numbered in the order the module created them: one the host created by name in
// between takes no number, so the log header's dialog is still dialog 1.
TEST_F(ScriptRunnerTest, DialogsTheHostCreatesByNameAreNotNumbered) {
  // The click on dialog 1 comes after the host's own dialog was made. If that one had taken a
  // number, the log dialog would have moved to 2.
  const Outcome o = Run(
      "load\nlayout L\nwindow A\nworkshop\ncreate VisRayTracingLogDialog\n"
      "select NuvelarRenderingLog\ndialog 1 check _verboseCheck off\ndump\n");
  ASSERT_EQ(o.status, korhost::kExitOk) << o.err;
  const auto dialogs = nlohmann::ordered_json::parse(o.out)["dialogs"];
  // The dialog created by name is not in the dump either, so only the module's two are listed.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1]["visible"], true);
  // The click has reached the log dialog, whose verbose box starts out on.
  EXPECT_EQ(dialogs[1]["checks"][widgets::kVerboseCheck], false);
}

// The mark goes to the object the host's creation returned: not to a command its constructor
// made, nor to a command made while something that is no command was created.
class MadeInside : public KORCommand {
 public:
  explicit MadeInside(const char* name) : KORCommand(name) {}
};
class Outer : public KORCommand {
 public:
  // The base class is built before _inner, so the outer command comes into being first and the
  // inner one second, while the creation of the outer is still going on. The reference taken here
  // is given back in the destructor.
  Outer() : KORCommand("Outer"), _inner(new MadeInside("InsideOuter")) { _inner->AddRef(); }
  ~Outer() override { _inner->Release(); }

 private:
  MadeInside* _inner;
};
// Derives from KORBaseUnknown and not from KORCommand, so the only command that its creation
// brings forth is the inner one.
class NoCommand : public KORBaseUnknown {
 public:
  NoCommand() : _inner(new MadeInside("InsideNoCommand")) { _inner->AddRef(); }
  ~NoCommand() override { _inner->Release(); }

 private:
  MadeInside* _inner;
};
KORBaseUnknown* CreateOuter() { return new Outer; }
KORBaseUnknown* CreateNoCommand() { return new NoCommand; }

TEST_F(ScriptRunnerTest, OnlyTheObjectTheHostCreatedIsMarkedAsTheHosts) {
  // The name has to be tied to its creator function before CreateAndRun is called, which is given
  // nothing but that name.
  KORFillDictionary outer("Outer", &CreateOuter);
  KORFillDictionary noCommand("NoCommand", &CreateNoCommand);
  std::string error;
  ASSERT_TRUE(koremu::CreateAndRun("Outer", error)) << error;
  ASSERT_TRUE(koremu::CreateAndRun("NoCommand", error)) << error;
  const std::vector<koremu::CommandRecord> records = koremu::CommandsCreated();
  std::vector<std::pair<std::string, bool>> marks;
  for (const koremu::CommandRecord& r : records) marks.emplace_back(r.name, r.createdByHost);
  // Three records in order of creation: NoCommand is no command and has none, and its inner
  // command must not get the mark in its place. Outer comes ahead of InsideOuter because its
  // KORCommand part is built first.
  EXPECT_EQ(marks, (std::vector<std::pair<std::string, bool>>{
                       {"Outer", true}, {"InsideOuter", false}, {"InsideNoCommand", false}}));
}

// Modules go in the reverse order of their loading: the later may rely on the earlier. Two
// copies of the module, loaded in alphabetical order, tell apart by the callbacks each one's
// controller registered.
TEST_F(ScriptRunnerTest, WhatIsLeftLoadedIsUnloadedLastFirst) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("korhost_modules_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Real copies are needed, not links: the dynamic loader takes one file reached under two names
  // for a single library, and both loads would then share one set of globals.
  for (const char* name : {"Alpha", "Zeta"})
    fs::copy_file(fs::path(VRTTC_MODULE_DIR) / "libVisRayTracingToggleCommand.so",
                  dir / ("lib" + std::string(name) + ".so"), fs::copy_options::overwrite_existing);
  // The block that follows ends the runner before the folder holding its modules is deleted.
  std::ostringstream out, err;
  {
    korhost::ScriptRunner runner(dir.string(), out, err);
    std::istringstream in("load Alpha\nload Zeta\nlayout L\nwindow A\nworkshop\n");
    ASSERT_EQ(runner.RunStream(in, "two.kor"), korhost::kExitOk) << err.str();
    // Each add-in is asked in turn: Alpha's registrations come first, then Zeta's.
    const std::vector<std::string> added = koremu::JournalEntries("AddCallback");
    ASSERT_FALSE(added.empty());
    // Both copies run the same code and register equally many callbacks, so the list splits into
    // two halves; an odd number would show that this does not hold.
    ASSERT_EQ(added.size() % 2, 0u);
    // An entry's last word, after its last blank, is the callback's id, in AddCallback and
    // RemoveCallback entries alike.
    const auto id = [](const std::string& entry) { return entry.substr(entry.rfind(' ') + 1); };
    std::vector<std::string> zetaIds;
    // Starts at the middle of the list: of eight entries, numbers 4 to 7 would be Zeta's.
    for (std::size_t i = added.size() / 2; i < added.size(); ++i) zetaIds.push_back(id(added[i]));
    // After this the journal holds only what the unloading itself calls.
    koremu::JournalClear();
    // Called by hand, and not left to the end of the block, so that the journal can be read right
    // after it.
    runner.UnloadRemaining();
    const std::vector<std::string> removed = koremu::JournalEntries("RemoveCallback");
    ASSERT_FALSE(removed.empty());
    // The first callback removed is enough to tell the order: had Alpha gone first, its id would
    // come from the first half of the list.
    EXPECT_NE(std::find(zetaIds.begin(), zetaIds.end(), id(removed.front())), zetaIds.end())
        << "Zeta, loaded last, goes first";
    EXPECT_FALSE(koremu::IsModuleLoaded("Alpha"));
  }
  fs::remove_all(dir);
}

// `show dialog` prints the rows a tool window fitted itself to: a module's absurd row span must
// neither overflow the row arithmetic nor count rows without end.
TEST_F(ScriptRunnerTest, AToolWindowFitsAnAbsurdRowSpanToABoundedHeight) {
  // A widget's row and row span, and the number of rows the window should come to.
  struct Case {
    int row;
    int rowSpan;
    int rows;
  };
  // The first span is cut off at 1000 rows. In the second, row plus span is beyond the largest
  // int, yet the answer is 5, so the empty rows above the widget do not count. The negative span
  // of the third is taken as one row.
  for (const Case c : {Case{0, std::numeric_limits<int>::max(), 1000},
                       Case{std::numeric_limits<int>::max() - 1, 5, 5}, Case{3, -7, 1}}) {
    // The window and its widgets need a command as owner, and the smallest one at hand will do. It
    // is held by one reference until the Release at the end of the round.
    auto* owner = new MadeInside("Owner");
    owner->AddRef();
    auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
    auto* grid = new KORVidLayGrid(owner, "Grid");
    window->SetApplicativeWidget(grid);
    // The second and fourth numbers are the row and the row span under test; the others stay the
    // same for each round.
    grid->SetConstraints(new KORVidGPLabel(owner, "Label", 0),
                         KORVidLayGridConstraints(0, c.row, 1, c.rowSpan, 1, 0, 1, 0));
    window->SetVerticallyCompactFlag(1);
    EXPECT_EQ(koremu::FittedRows(window), c.rows) << c.row << " " << c.rowSpan;
    owner->Release();
  }
}

// Uses no host and no runner, as DrawTable turns its arguments straight into text.
TEST(Pictures, TableColumnsAlignWithWideCharacters) {
  // Each \xc3\xa9 is one letter of two bytes in UTF-8, so the long cell has 15 characters in 17
  // bytes. Padding by bytes would leave its line two columns short. The empty cell below it must
  // be filled up to the same width.
  const std::string table =
      korhost::DrawTable({"a", "title"}, {{"[x]", "Rendu (GPU) \xc3\xa9t\xc3\xa9"}, {"[ ]", ""}});
  std::istringstream lines(table);
  std::string line;
  std::vector<std::size_t> widths;
  while (std::getline(lines, line)) {
    std::size_t chars = 0;
    // Counts characters and not bytes: a UTF-8 continuation byte has 10 as its top bits and is
    // skipped. Of the pair C3 A9, C3 counts and A9 does not.
    for (char ch : line) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    widths.push_back(chars);
  }
  // That is more than the heading and the two rows, so the lines of the table's frame are measured
  // as well.
  ASSERT_EQ(widths.size(), 6u);
  for (std::size_t w : widths) EXPECT_EQ(w, widths.front()) << table;
}

}  // namespace
