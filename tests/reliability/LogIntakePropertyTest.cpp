// The log dialog's queue lets records go only when they can no longer change the dialog: random sessions against a dialog whose queue keeps every record, states equal after every step; and the same sessions catch a queue that drops one record too many.
#include "VisRayTracingLogDialog.h"

#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "WidgetNames.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LogInfo = VisRayTracingLogDialog::LogInfo;
using Log = KORVisRayTracingLogNotification;

const char* const kModule = "VisRayTracingToggleCommand";
using vrttc_widgets::kValueLabels;

// What the user sees of a dialog, and what it keeps for a refill.
struct DialogState {
  std::vector<std::string> kept;
  std::string editor;
  // Stays -1 when the dialog has no progress bar, so a bar missing from one dialog shows up
  // against a bar at 0 in the other.
  int bar = -1;
  std::vector<std::string> labels;
  // Compares member by member, so a field added here joins the check by itself; Difference needs
  // its own branch for the new field, or the failure message will not mention it.
  bool operator==(const DialogState&) const = default;
};

// Reads the widgets by name and turns a missing one into a default value, so a widget absent from
// both dialogs compares equal and one absent from a single dialog normally does not.
DialogState StateOf(VisRayTracingLogDialog* dialog) {
  DialogState state;
  state.kept = dialog->GetKeptTexts();
  if (auto* editor = dynamic_cast<KORVidCtlTextEditor*>(koremu::FindWidget(dialog, vrttc_widgets::kLogEditor)))
    state.editor = editor->GetText().ConvertToChar();
  if (auto* bar = dynamic_cast<KORVidCtlProgressBar*>(koremu::FindWidget(dialog, vrttc_widgets::kProgressBar)))
    state.bar = bar->GetValue();
  for (const char* name : kValueLabels) {
    auto* label = dynamic_cast<KORVidGPLabel*>(koremu::FindWidget(dialog, name));
    state.labels.push_back(label ? label->GetText().ConvertToChar() : "<none>");
  }
  return state;
}

// Where two states part, for the failure message.
std::string Difference(const DialogState& expected, const DialogState& actual) {
  std::ostringstream out;
  if (expected.kept != actual.kept) {
    out << "kept entries: " << expected.kept.size() << " expected, " << actual.kept.size() << "; ";
    // Stops at the shorter list: when one list is the beginning of the other, the message gives
    // the two sizes and no entry.
    for (std::size_t i = 0; i < std::min(expected.kept.size(), actual.kept.size()); ++i) {
      if (expected.kept[i] != actual.kept[i]) {
        out << "first difference at " << i << ": '" << expected.kept[i].substr(0, 40) << "' expected, '"
            << actual.kept[i].substr(0, 40) << "'; ";
        break;
      }
    }
  }
  if (expected.editor != actual.editor) {
    // Ends at the first differing byte, or at the shorter length when one text begins with the
    // other. It never passes expected.size(), so the substr below cannot throw; at the very end it
    // yields an empty string.
    std::size_t at = 0;
    while (at < expected.editor.size() && at < actual.editor.size() && expected.editor[at] == actual.editor[at]) ++at;
    out << "editor text: " << expected.editor.size() << " bytes expected, " << actual.editor.size()
        << ", first difference at byte " << at << " ('" << expected.editor.substr(at, 60) << "' expected); ";
  }
  if (expected.bar != actual.bar) out << "bar " << expected.bar << " expected, " << actual.bar << "; ";
  for (std::size_t i = 0; i < expected.labels.size(); ++i) {
    if (expected.labels[i] != actual.labels[i])
      out << kValueLabels[i] << " '" << expected.labels[i] << "' expected, '" << actual.labels[i] << "'; ";
  }
  return out.str();
}

// Random records of every kind a renderer sends, and some it should not.
class RecordSource {
 public:
  // Without long texts every record writes one line, so that a window one line short shows.
  RecordSource(std::mt19937& random, bool longTexts) : _random(random), _longTexts(longTexts) {}

  LogInfo Next() {
    // Repeated entries are weights: level 3 takes four of the sixteen places, so it is drawn a
    // quarter of the time. The cast below lets -1 and 9 through unchecked.
    static const int kLevels[] = {0, 1, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 7, -1, 9};
    // Holds neighbours that lie close together (0.5 and 0.5002, 0.9999 and 1) as well as -1, 2 and
    // NaN, which are no fraction of a whole.
    static const float kProgress[] = {0.f,  0.05f, 0.1f, 0.1f, 0.5f, 0.5002f, 0.9999f, 1.f, -1.f,
                                      2.f, std::numeric_limits<float>::quiet_NaN()};
    static const char* const kKeys[] = {"renderer:", "resolution:", "quality:", "Resolution:", "other:"};
    // The serial number goes into the text and details, so two records seldom read alike and a
    // lost or misplaced one changes the compared state.
    const long serial = ++_serial;
    LogInfo info;
    info.timeStamp = serial;
    info.level = static_cast<Log::LogLevel>(kLevels[Pick(std::size(kLevels))]);
    std::string text = "#" + std::to_string(serial);
    std::string detail1 = Pick(4) ? "d" + std::to_string(serial) : "";
    std::string detail2 = Pick(4) ? "e" + std::to_string(serial) : "";
    // Progress values repeat often, as a renderer that is stuck or between passes sends them.
    if (Pick(3) != 0) _progress = kProgress[Pick(std::size(kProgress))];
    // Set for all levels, not just for progress records. One call in three skips the draw above
    // and sends the previous value again.
    info.progress = _progress;
    if (info.level == Log::LevelProgress && Pick(5) == 0) text = "Initialization";
    // Replaces the numbered text and detail1, so the serial number of a configuration record
    // survives in detail2 alone, and there in three cases of four.
    if (info.level == Log::LevelConfig) {
      text = Pick(6) ? "Config:" : "Config";
      detail1 = kKeys[Pick(std::size(kKeys))];
    }
    if (_longTexts && Pick(12) == 0) text += LongText();
    info.text = text.c_str();
    info.detail1 = detail1.c_str();
    info.detail2 = detail2.c_str();
    info.sourceId = 1;
    return info;
  }

 private:
  // Needs a count of at least 1: the bounds are inclusive, and count - 1 would wrap around for 0.
  std::size_t Pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(_random); }
  // Several lines, some ended the editor's way.
  std::string LongText() {
    // Adds 2 to 7 lines of 20 to 319 characters. Each break comes before its line, so "#5" stays a
    // line of its own and the last line has no ending.
    std::string text;
    const std::size_t lines = 2 + Pick(6);
    for (std::size_t i = 0; i < lines; ++i) text += (Pick(3) ? "\n" : "\r\n") + std::string(20 + Pick(300), 'x');
    return text;
  }

  // The session's own generator, shared by reference: records and steps draw from one sequence, so
  // an extra draw in either place changes the rest of the session for a given seed.
  std::mt19937& _random;
  bool _longTexts;
  long _serial = 0;
  float _progress = 0.f;
};

// One way of dropping records, and whether the sessions must find it out.
struct RuleCase {
  const char* name;
  int keptShortBy;
  int linesShortBy;
  // Turns the expectation round: true means that some session must find a difference, false that
  // none may.
  bool broken;
};

class LogIntakePropertyTest : public ::testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override {
    koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
    koremu::ResetHost();
    std::string error;
    ASSERT_TRUE(koremu::LoadModule(std::string(VRTTC_MODULE_DIR) + "/counted", kModule, error)) << error;
    koremu::SetCurrentLayout("L");
    ASSERT_TRUE(koremu::CreateWindow("W", true, error)) << error;
  }
  // The environment belongs to the whole process, so the variables that RunSession sets are
  // removed here, lest later tests in the same run inherit them.
  void TearDown() override {
    std::string error;
    koremu::UnloadModule(kModule, error);
    koremu::ResetHost();
    unsetenv("NuvelarLogDialogMaxEntries");
    unsetenv("YBXNuvelarTranslatorDebugLog");
  }

  // Takes the factory from the loaded module, so SetUp must have loaded it. The reference added
  // here belongs to the caller, and RunSession gives it back with Release.
  static VisRayTracingLogDialog* NewBuiltDialog() {
    using Factory = KORBaseUnknown* (*)();
    auto create = reinterpret_cast<Factory>(dlsym(koremu::ModuleHandle(kModule), "fctCreateVisRayTracingLogDialog"));
    if (!create) return nullptr;
    KORBaseUnknown* object = create();
    object->AddRef();
    auto* dialog = static_cast<VisRayTracingLogDialog*>(static_cast<KORCommand*>(object));
    dialog->Build();
    return dialog;
  }

  // One random session of posts, drains and user actions on a dialog and its reference; the
  // first step after which their states differ, or an empty text.
  static std::string RunSession(unsigned seed, const RuleCase& rule) {
    std::mt19937 random(seed);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    static const int kBounds[] = {0, 1, 2, 3, 7, 50, 999, 1000, 1001, 1003, -1};
    const int bound = kBounds[pick(static_cast<int>(std::size(kBounds)))];
    const bool debug = pick(2) == 0;
    const bool longTexts = pick(2) == 0;
    // Set before either dialog is made, so that reference and dialog run under the same values.
    setenv("NuvelarLogDialogMaxEntries", std::to_string(bound).c_str(), 1);
    if (debug) {
      setenv("YBXNuvelarTranslatorDebugLog", "", 1);
    } else {
      unsetenv("YBXNuvelarTranslatorDebugLog");
    }
    VisRayTracingLogDialog* reference = NewBuiltDialog();
    VisRayTracingLogDialog* dialog = NewBuiltDialog();
    if (!reference || !dialog) return "no dialog";
    // Both rules are put in place before the first post, so no record is taken in under a
    // different one.
    reference->KeepEveryPostedRecord();
    dialog->ShortenKeptWindows(rule.keptShortBy, rule.linesShortBy);
    VisRayTracingLogDialog* const both[] = {reference, dialog};

    std::ostringstream steps;
    steps << "seed " << seed << ", bound " << bound << (debug ? ", debug log" : "") << (longTexts ? ", long texts" : "")
          << "; ";
    std::string failure;
    RecordSource records(random, longTexts);
    // Applies the action to both dialogs before comparing. Only the first difference is stored,
    // together with the steps up to it, so later calls cannot overwrite it.
    auto act = [&](const char* name, auto action) {
      for (VisRayTracingLogDialog* each : both) action(each);
      steps << name << ' ';
      const DialogState expected = StateOf(reference);
      const DialogState actual = StateOf(dialog);
      if (failure.empty() && !(expected == actual)) failure = steps.str() + "-> " + Difference(expected, actual);
    };
    // Half of the sessions start with a show; the others may take in records before the dialog is
    // first shown.
    if (pick(2) == 0) act("show", [](VisRayTracingLogDialog* d) { d->SetVisibility(VisRayTracingLogDialog::kShown); });
    for (int step = 0; step < 160 && failure.empty(); ++step) {
      // The limits below are running totals out of 100: 40 for posts, 25 for drains, 7 for the
      // filter, and so on down to 3 for the last branch.
      const int choice = pick(100);
      if (choice < 40) {
        // Mostly a few records, sometimes a burst longer than the editor keeps.
        const int kind = pick(10);
        // Kinds 0 to 6 give 1 to 5 records, 7 and 8 give 10 to 59, and 9 gives 900 to 2599.
        const int count = kind < 7 ? 1 + pick(5) : kind < 9 ? 10 + pick(50) : 900 + pick(1700);
        for (int i = 0; i < count; ++i) {
          // Made once and posted to both: calling Next for each dialog would give them different
          // records. Posting is not compared by itself; the next act does that.
          const LogInfo info = records.Next();
          for (VisRayTracingLogDialog* each : both) each->PostLogInfo(info);
        }
        steps << "post" << count << ' ';
      } else if (choice < 65) {
        // Time is shared by both dialogs, so it advances once, outside act; the empty action is
        // there for the comparison.
        koremu::Advance(100);
        act("drain", [](VisRayTracingLogDialog*) {});
      } else if (choice < 72) {
        const int line = pick(debug ? 5 : 4);
        act(("filter" + std::to_string(line)).c_str(), [&](VisRayTracingLogDialog* d) {
          koremu::UserSelectLine(koremu::FindWidget(d, vrttc_widgets::kLogLevelCombo), line);
        });
      } else if (choice < 77) {
        act("verbose", [](VisRayTracingLogDialog* d) {
          auto* check = dynamic_cast<KORVidCtlButton*>(koremu::FindWidget(d, vrttc_widgets::kVerboseCheck));
          // Flips the box from its current state, which is the same in both dialogs as long as no
          // difference has been found.
          koremu::UserSetCheck(check, check->GetCheckState() != 1);
        });
      } else if (choice < 84) {
        act("show", [](VisRayTracingLogDialog* d) { d->SetVisibility(VisRayTracingLogDialog::kShown); });
      } else if (choice < 88) {
        act("hide", [](VisRayTracingLogDialog* d) { d->SetVisibility(VisRayTracingLogDialog::kHidden); });
      } else if (choice < 91) {
        act("close", [](VisRayTracingLogDialog* d) { koremu::UserClose(koremu::ToolWindowOf(d)); });
      } else if (choice < 97) {
        // One time in three the box is unchecked first, so the call is also tried with clearing
        // switched off.
        const bool clean = pick(3) != 0;
        act(clean ? "clean" : "clean(unchecked)", [&](VisRayTracingLogDialog* d) {
          koremu::UserSetCheck(koremu::FindWidget(d, vrttc_widgets::kClearOnNewSessionCheck), clean);
          d->ClearLogOnNewSession();
        });
      } else {
        // The owner lets the dialog go: what was posted is taken in at once.
        act("take-in-now", [](VisRayTracingLogDialog* d) { d->SetController(nullptr); });
      }
      koremu::JournalClear();
    }
    // Brings in what the last steps posted, which would otherwise end the session without being
    // compared.
    koremu::Advance(100);
    act("drain", [](VisRayTracingLogDialog*) {});
    reference->Release();
    dialog->Release();
    return failure;
  }
};

TEST_P(LogIntakePropertyTest, DialogShowsWhatAQueueKeepingEveryRecordShows) {
  const RuleCase& rule = GetParam();
  // VRTTC_PROPERTY_SESSIONS runs more of them.
  const char* more = std::getenv("VRTTC_PROPERTY_SESSIONS");
  const unsigned kSessions = more && *more ? static_cast<unsigned>(std::strtoul(more, nullptr, 10)) : 100;
  std::string failure;
  unsigned session = 0;
  // The increment runs before the failure is tested, so session counts the failing one too: a
  // difference under seed 1000 leaves it at 1. All rules use the same seeds.
  for (; session < kSessions && failure.empty(); ++session) failure = RunSession(1000 + session, rule);
  if (rule.broken) {
    EXPECT_FALSE(failure.empty()) << "a queue with the " << rule.name << " rule went unnoticed in " << kSessions
                                  << " sessions";
    if (!failure.empty())
      std::printf("%s found after %u sessions: %s\n", rule.name, session, failure.substr(failure.rfind("->")).c_str());
  } else {
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

// Each broken rule shortens one window by a single unit and leaves the other exact, so the
// sessions must prove able to notice either slip separately.
INSTANTIATE_TEST_SUITE_P(Rules, LogIntakePropertyTest,
                         ::testing::Values(RuleCase{"Exact", 0, 0, false},
                                           RuleCase{"KeptWindowOneShort", 1, 0, true},
                                           RuleCase{"LineWindowOneShort", 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
