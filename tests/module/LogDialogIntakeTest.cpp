// Log dialog intake tests: the drain, the debug gate, line formats, labels, the bar, filters, refills, the editor cap and posting threads.
#include "LogDialogFixture.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vrttc_test;

// One record into a shown dialog with the Progress filter: the line it writes, the six value
// labels and the bar after it.
struct RecordCase {
  // Goes into the generated test name through the lambda at the end of the table, so it may hold
  // only letters and digits and must differ from row to row.
  const char* name;
  // The Verbose box starts checked, so only a row with false here makes the test click it.
  bool verbose;
  LogInfo record;
  const char* line;  // null: no line
  // Labels not listed are expected to keep their initial text, so a record that changes one label
  // too many fails its row as well.
  std::vector<std::pair<int, std::string>> labels;  // value labels changed (index into kValueLabels)
  // The position after the record, on a scale where 5000 is full: a progress of 0.05 gives 0.05 *
  // 5000 = 250.
  int bar;
};

class LogDialogRecordTest : public LogDialogTest, public ::testing::WithParamInterface<RecordCase> {};

// Each row gets a dialog of its own, so the expected bar and labels follow from this one record
// and the initial state alone, with no earlier progress to compare against.
TEST_P(LogDialogRecordTest, RecordGivesItsLineLabelsAndBar) {
  const RecordCase& row = GetParam();
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  // A dialog starts with the Info filter, which leaves Progress lines out; without this choice the
  // lines expected for the progress rows would be missing.
  UserFilter(dialog, kProgressLine);
  if (!row.verbose) UserCheck(dialog, widgets::kVerboseCheck, false);

  Feed(dialog, {row.record});
  const std::vector<std::string> expectedLines =
      row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{};
  EXPECT_EQ(Lines(dialog), expectedLines);
  // Starting from the full initial set and overwriting only the row's entries makes the comparison
  // cover the untouched labels too.
  std::vector<std::string> expectedLabels = kInitialLabels;
  for (const auto& [index, text] : row.labels) expectedLabels[static_cast<std::size_t>(index)] = text;
  EXPECT_EQ(ValueLabels(dialog), expectedLabels);
  EXPECT_EQ(Bar(dialog), row.bar);
}

// Positions in kValueLabels, and so in the vector that ValueLabels returns. They have to follow
// that order, because a row names its changed labels by these numbers.
constexpr int kRenderer = 0, kResolution = 1, kQuality = 2, kElapsed = 3, kEstimated = 4, kPercent = 5;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a progress row with fixed times. Both time labels and the percentage are expected to
// change even where no line is written (progress 0) or where rendering has stopped (negative or
// not a number). The name and the texts have to outlive the table, since the row keeps the bare
// pointers; string literals do.
RecordCase Progress(const char* name, const char* text, float progress, const char* line,
                    const char* percent, int bar) {
  // The second text of a progress record is the elapsed time and the third the estimated one; the
  // same two values come back in the line as "Elapsed: 00:01, To Quality: 00:09".
  return {name, true, Record(Log::LevelProgress, text, "00:01", "00:09", progress), line,
          {{kElapsed, "00:01"}, {kEstimated, "00:09"}, {kPercent, percent}}, bar};
}

// The expected values fix these rules. 3723 seconds is 1 h 2 min 3 s, hence 01:02:03. Verbose
// joins three texts with spaces, so three empty ones leave two spaces; Config lines keep all three
// even without Verbose. A label changes only for the exact text "Config:" and the exact lower-case
// key. Percentages are cut, not rounded: 0.999 gives 99% while the bar stands at 4995. A progress
// of 2 gives 200% but a full bar of 5000, and infinity ends at the largest int.
INSTANTIATE_TEST_SUITE_P(
    Records, LogDialogRecordTest,
    ::testing::Values(
        RecordCase{"InfoVerbose", true, Record(Log::LevelInfo, "A", "B", "C"), "[00:00:00][Info]A B C", {}, 0},
        RecordCase{"InfoPlain", false, Record(Log::LevelInfo, "A", "B", "C"), "[00:00:00][Info]A", {}, 0},
        RecordCase{"EmptyFieldsKeepTheirSpaces", true, Record(Log::LevelWarning, "", "", ""),
                   "[00:00:00][Warning]  ", {}, 0},
        RecordCase{"TimeStampInUtc", false, Record(Log::LevelError, "E", "", "", 0.f, 3723),
                   "[01:02:03][Error]E", {}, 0},
        RecordCase{"ConfigResolution", false, Record(Log::LevelConfig, "Config:", "resolution:", "1920x1080"),
                   "[00:00:00][Config]Config: resolution: 1920x1080", {{kResolution, "1920x1080"}}, 0},
        RecordCase{"ConfigKeyIsCaseSensitive", false,
                   Record(Log::LevelConfig, "Config:", "Resolution:", "1920x1080"),
                   "[00:00:00][Config]Config: Resolution: 1920x1080", {}, 0},
        RecordCase{"ConfigRenderer", true, Record(Log::LevelConfig, "Config:", "renderer:", "Nuvelar GPU"),
                   "[00:00:00][Config]Config: renderer: Nuvelar GPU", {{kRenderer, "Nuvelar GPU"}}, 0},
        RecordCase{"ConfigEmptyValue", true, Record(Log::LevelConfig, "Config:", "quality:", ""),
                   "[00:00:00][Config]Config: quality: ", {{kQuality, ""}}, 0},
        RecordCase{"ConfigOtherTextChangesNoLabel", true, Record(Log::LevelConfig, "Config", "renderer:", "X"),
                   "[00:00:00][Config]Config renderer: X", {}, 0},
        Progress("Initialization", "Initialization", 0.05f, "[00:00:00][Progress]Initialization:  5%", "5%", 250),
        Progress("TimePerSample", "0.2s", 0.5f,
                 "[00:00:00][Progress]Time/Sample: 0.2s, Elapsed: 00:01, To Quality: 00:09", "50%", 2500),
        Progress("AlmostDoneIsNotRoundedUp", "t", 0.999f,
                 "[00:00:00][Progress]Time/Sample: t, Elapsed: 00:01, To Quality: 00:09", "99%", 4995),
        Progress("Done", "t", 1.f, "[00:00:00][Progress]Time/Sample: t, Elapsed: 00:01, To Quality: 00:09",
                 "100%", 5000),
        Progress("ZeroDoesNotMoveTheBar", "Initialization", 0.f, nullptr, "0%", 0),
        Progress("Stopped", "t", -1.f, "[00:00:00][Progress]Rendering stopped.", "0%", 0),
        Progress("NotANumberIsStopped", "t", kNaN, "[00:00:00][Progress]Rendering stopped.", "0%", 0),
        // Beyond the range: the bar stays within its own, the percentage within an int.
        Progress("AboveOne", "t", 2.f, "[00:00:00][Progress]Time/Sample: t, Elapsed: 00:01, To Quality: 00:09",
                 "200%", 5000),
        Progress("Infinite", "Initialization", kInfinity, "[00:00:00][Progress]Initialization: 2147483647%",
                 "2147483647%", 5000)),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one drain through its life: armed by showing, run after 100, armed again by its own run,
// removed by hiding and armed once more by the next record.
TEST_F(LogDialogTest, RecordsAreDrainedTogetherByOneSelfRearmingTimeOut) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  // Running that first drain and then clearing the journal makes the counts below start at zero,
  // with exactly one time-out pending and due 100 later.
  koremu::Advance(100);  // the drain armed by showing runs once
  koremu::JournalClear();

  for (const char* text : {"a", "b", "c"}) dialog->PostLogInfo(Record(Log::LevelInfo, text));
  EXPECT_EQ(Count(kAddTimeOut), 0) << "already armed";
  // One short of the interval: the records wait in the queue and posting has written nothing by
  // itself.
  koremu::Advance(99);
  EXPECT_TRUE(Lines(dialog).empty());
  // The step that completes the interval writes all three records in a single run, in posting
  // order.
  koremu::Advance(1);
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Info]a", "[00:00:00][Info]b",
                                                     "[00:00:00][Info]c"}));
  // The one registration is the drain arming itself again after its run; the three posts added
  // none.
  EXPECT_EQ(Count(kAddTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);

  // Hidden, the drain is gone; the next record arms it again and is kept, not written.
  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);
  dialog->PostLogInfo(Record(Log::LevelInfo, "d"));
  // The first registration came from the run above, the second from this post, as hiding had
  // removed the pending time-out.
  EXPECT_EQ(Count(kAddTimeOut), 2);
  koremu::Advance(100);
  // The run takes "d" out of the queue, but a hidden dialog writes no line, so the editor still
  // holds the three old ones.
  EXPECT_EQ(Lines(dialog).size(), 3u);
  // Showing refills the editor from the kept records, which is how "d" gets its line.
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  EXPECT_EQ(Lines(dialog).back(), "[00:00:00][Info]d");
}

// Debug and Detail records count only while the debug variable is defined. Its value is
// irrelevant: "0" switches them on just as well.
TEST_F(LogDialogTest, RecordsBelowProgressNeedTheDebugFlag) {
  struct {
    const char* debug;  // null: undefined
    std::vector<std::string> debugFilterLines;  // with the Debug filter; empty without that line
  } const cases[] = {
      {nullptr, {}},
      {"0", {"[00:00:00][Debug]d", "[00:00:00][Detail]t", "[00:00:00][Info]i"}},
  };
  // The rows share one process environment and nothing in the loop unsets the variable, so the
  // undefined row has to come first.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.debug ? "debug log" : "no debug log");
    // Set before the dialog is made, because the dialog takes its settings from the environment
    // when it is created and built.
    if (row.debug) setenv(kDebugVariable, row.debug, 1);
    VisRayTracingLogDialog* dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    UserCheck(dialog, widgets::kVerboseCheck, false);
    // The Detail record carries a progress of 0.5 on purpose: the label check at the end of the
    // loop shows that only Progress records move the percentage.
    Feed(dialog, {Record(Log::LevelDebug, "d"), Record(Log::LevelDetail, "t", "", "", 0.5f),
                  Record(Log::LevelInfo, "i")});
    // The Info filter shows only the Info record either way.
    EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Info]i"});
    if (row.debug) {
      // Choosing a filter refills the editor from the kept records, so this also shows that the
      // two low-level records were kept while the Info filter hid them.
      UserFilter(dialog, kDebugLine);
      EXPECT_EQ(Lines(dialog), row.debugFilterLines);
    } else {
      // Not kept either: nothing more comes back with the widest filter there is.
      UserFilter(dialog, kProgressLine);
      EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Info]i"});
    }
    EXPECT_EQ(ValueLabels(dialog), kInitialLabels);
  }
}

// A progress equal to the one the bar already shows writes no line, so the second 5% is dropped. A
// stop is exempt: the first -1 sets the bar to 0, and the second still writes its line although
// the bar no longer moves.
TEST_F(LogDialogTest, RepeatedProgressWritesNoLineButStopsAlwaysDo) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserFilter(dialog, kProgressLine);
  Feed(dialog, {Record(Log::LevelProgress, "Initialization", "", "", 0.05f),
                Record(Log::LevelProgress, "Initialization", "", "", 0.05f),
                Record(Log::LevelProgress, "x", "", "", -1.f),
                Record(Log::LevelProgress, "x", "", "", -1.f)});
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Progress]Initialization:  5%",
                                                     "[00:00:00][Progress]Rendering stopped.",
                                                     "[00:00:00][Progress]Rendering stopped."}));
  // The stop took the bar from 250 back to 0.
  EXPECT_EQ(Bar(dialog), 0);
}

// One mixed batch is fed under a narrow filter, then the filter is widened, narrowed and widened
// again. Each choice rebuilds the editor from the kept records, so lines hidden at first must
// reappear in their original places.
TEST_F(LogDialogTest, FilterHidesLinesButKeepsRecordsInOrder) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  UserFilter(dialog, kWarningLine);
  Feed(dialog, {Record(Log::LevelInfo, "i1"), Record(Log::LevelProgress, "p", "e", "s", 0.1f),
                Record(Log::LevelConfig, "Config:", "quality:", "80%"), Record(Log::LevelWarning, "w"),
                Record(Log::LevelError, "e"), Record(Log::LevelInfo, "i2")});
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Warning]w", "[00:00:00][Error]e"}));
  // 0.1 * 5000 = 500, although the Progress line itself was filtered out.
  EXPECT_EQ(Bar(dialog), 500) << "the bar moves whatever the filter";

  UserFilter(dialog, kInfoLine);
  // Config records pass the Info filter but not the Warning filter, and there is no filter line
  // named after them. The progress record is still missing here.
  EXPECT_EQ(Lines(dialog),
            (std::vector<std::string>{"[00:00:00][Info]i1", "[00:00:00][Config]Config: quality: 80%",
                                      "[00:00:00][Warning]w", "[00:00:00][Error]e", "[00:00:00][Info]i2"}));

  UserFilter(dialog, kErrorLine);
  EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Error]e"});

  // The progress line comes back too, though its value is already the bar's: the refill replays
  // the progress from the bar's start, as it first arrived.
  UserFilter(dialog, kProgressLine);
  // All six records of the batch are back; the progress line is at index 1 because its record was
  // posted second.
  EXPECT_EQ(Lines(dialog).size(), 6u);
  EXPECT_EQ(Lines(dialog)[1], "[00:00:00][Progress]Time/Sample: p, Elapsed: e, To Quality: s");
  // The replay started from the bar's beginning but has to end at the value the live log reached.
  EXPECT_EQ(Bar(dialog), 500);
}

// A refill has to drop the same repeated progress as the live log did. Comparing with the saved
// live lines catches both a second 5% line and a missing first one.
TEST_F(LogDialogTest, RefillWritesTheProgressLinesTheLiveLogHad) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserFilter(dialog, kProgressLine);
  Feed(dialog, {Record(Log::LevelProgress, "Initialization", "", "", 0.05f),
                Record(Log::LevelProgress, "Initialization", "", "", 0.05f),
                Record(Log::LevelInfo, "i")});
  const std::vector<std::string> live = Lines(dialog);
  // One 5% line and the Info line: the repeat had already been dropped live. If it had not, the
  // comparison below would prove nothing.
  ASSERT_EQ(live.size(), 2u);
  UserFilter(dialog, kProgressLine);  // the same choice again: a refill
  EXPECT_EQ(Lines(dialog), live);
  // 0.05 * 5000 = 250, the same position as before the refill.
  EXPECT_EQ(Bar(dialog), 250);
}

// The variable limits the records kept for a refill, not the lines already in the editor, so the
// two can differ until the next rebuild.
TEST_F(LogDialogTest, MaxEntriesBoundWhatARefillBringsBack) {
  // Has to be set before the dialog is made, otherwise the default of 1000 applies.
  setenv(kMaxVariable, "3", 1);
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  Feed(dialog, {Record(Log::LevelInfo, "1"), Record(Log::LevelInfo, "2"), Record(Log::LevelInfo, "3"),
                Record(Log::LevelInfo, "4"), Record(Log::LevelInfo, "5")});
  // The editor has a cap of its own that does not go below 1000 lines, so five lines stay although
  // only three records are kept.
  EXPECT_EQ(Lines(dialog).size(), 5u) << "live lines are not bounded";
  // The click rebuilds the editor from the last three records, 3 to 5. Their lines end in two
  // spaces because Verbose adds the two empty texts.
  UserCheck(dialog, widgets::kVerboseCheck, true);
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Info]3  ", "[00:00:00][Info]4  ",
                                                     "[00:00:00][Info]5  "}));
}

// Lines are not stored as text: each click writes them anew from the records, so texts left out
// without Verbose return when it is checked again. The Config line reads the same in both states.
TEST_F(LogDialogTest, VerboseClickRebuildsEveryLineWithItsStateNow) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  Feed(dialog, {Record(Log::LevelInfo, "A", "B", "C"), Record(Log::LevelConfig, "Config:", "renderer:", "CPU")});
  const std::vector<std::string> verbose = {"[00:00:00][Info]A B C",
                                            "[00:00:00][Config]Config: renderer: CPU"};
  EXPECT_EQ(Lines(dialog), verbose);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Info]A",
                                                     "[00:00:00][Config]Config: renderer: CPU"}));
  UserCheck(dialog, widgets::kVerboseCheck, true);
  EXPECT_EQ(Lines(dialog), verbose);
}

// While hidden, records are drained and the value labels follow them, but the editor and the bar
// stay as they were. Showing brings the lines back, not the bar.
TEST_F(LogDialogTest, HiddenDialogKeepsLabelsCurrentAndShowsRecordsLater) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  Feed(dialog, {Record(Log::LevelProgress, "t", "00:01", "00:09", 0.5f)});
  ASSERT_EQ(Bar(dialog), 2500);
  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);

  Feed(dialog, {Record(Log::LevelProgress, "t", "00:02", "00:05", 0.8f), Record(Log::LevelInfo, "hidden"),
                Record(Log::LevelConfig, "Config:", "resolution:", "800x600")});
  // The run that took these three records found work, so it armed the next one even though the
  // dialog is hidden.
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1) << "the drain keeps running while hidden";
  EXPECT_EQ(ValueLabels(dialog), (std::vector<std::string>{"--", "800x600", "--", "00:02", "00:05", "80%"}));
  // Still 0.5 * 5000 = 2500, while the percentage label already says 80%.
  EXPECT_EQ(Bar(dialog), 2500);

  // Shown with the Info filter: the kept lines come back, the bar waits for the next progress.
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[00:00:00][Info]hidden  ",
                                                     "[00:00:00][Config]Config: resolution: 800x600"}));
  EXPECT_EQ(Bar(dialog), 2500);
  EXPECT_EQ(ValueLabels(dialog)[kPercent], "80%");
  Feed(dialog, {Record(Log::LevelProgress, "t", "", "", 0.9f)});
  // The next live progress moves the bar straight to 0.9 * 5000 = 4500; the skipped 80% leaves no
  // trace.
  EXPECT_EQ(Bar(dialog), 4500);
}

// The check box decides whether a new session empties the log. When it does, the lines and the
// kept records go, while records still waiting in the queue survive.
TEST_F(LogDialogTest, NewSessionClearsOnlyWhenAsked) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  Feed(dialog, {Record(Log::LevelInfo, "old")});

  UserCheck(dialog, widgets::kClearOnNewSessionCheck, false);
  dialog->ClearLogOnNewSession();
  EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Info]old"});

  UserCheck(dialog, widgets::kClearOnNewSessionCheck, true);
  // Posted but not drained, so at the time of the clear this record is in the queue and not yet
  // among the kept ones.
  dialog->PostLogInfo(Record(Log::LevelInfo, "queued"));
  dialog->ClearLogOnNewSession();
  EXPECT_TRUE(Lines(dialog).empty());
  // The queue is left alone: the record posted before the clear still comes.
  koremu::Advance(100);
  EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Info]queued"});
  // Showing again rebuilds the editor from the kept records; "old" would reappear here if the
  // clear had emptied only the editor.
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Info]queued"}) << "old is not kept";
}

// Several renderer threads post at once while the interactive thread drains: nothing is lost,
// each thread's records keep their order, and the time-out is never registered twice.
TEST_F(LogDialogTest, ThreadPostsFromSeveralThreadsAreAllDrainedInOrder) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);

  constexpr int kThreads = 4;
  // 4 * 200 = 800 records stay below both the default retention and the editor cap of 1000. With
  // more than 1000, lines would be dropped and the count and refill checks below would fail.
  constexpr int kPerThread = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes; the counter is
    // captured by reference and outlives the threads, which are joined before it goes out of
    // scope.
    threads.emplace_back([dialog, t, &finished] {
      for (int i = 0; i < kPerThread; ++i) {
        dialog->PostLogInfo(Record(Log::LevelInfo, std::to_string(t) + ":" + std::to_string(i)));
        std::this_thread::yield();  // spread the posts over several drains
      }
      // Counted only after the thread's last post, so once the count reaches four, every record is
      // at least in the queue.
      finished.fetch_add(1);
    });
  }
  // Only this thread advances the clock, so all drains run here while the other threads keep
  // posting.
  while (finished.load() < kThreads) {
    koremu::Advance(100);
    // More than one pending time-out would mean that two posts, or a post and the running drain,
    // had both armed it.
    EXPECT_LE(koremu::PendingTimeOutCount(dialog), 1);
  }
  for (auto& thread : threads) thread.join();
  // Picks up the records posted between the last drain in the loop and the end of the threads.
  koremu::Advance(100);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);

  const std::string prefix = "[00:00:00][Info]";
  const std::vector<std::string> lines = Lines(dialog);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // The index expected next from each thread. Lines of different threads may interleave in any
  // way, so the order is checked per thread and not over the whole log.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string text = line.substr(prefix.size());
    // A text such as "2:17" is split at the colon into thread 2 and index 17.
    const int thread = std::stoi(text.substr(0, text.find(':')));
    const int index = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(index, next[static_cast<std::size_t>(thread)]) << line;
    next[static_cast<std::size_t>(thread)] = index + 1;
  }
  // A refill brings back the same lines in the same order.
  UserCheck(dialog, widgets::kVerboseCheck, false);
  // The box was already unchecked, yet the click still rebuilds the editor. All 800 records are
  // within the retention, so nothing may be missing.
  EXPECT_EQ(Lines(dialog), lines);
}

// The editor keeps the newest max(bound, 1000) lines, dropping the oldest first; a negative bound
// (unlimited retention) drops nothing.
struct EditorCapCase {
  const char* name;
  const char* bound;  // null: the variable is unset
  // With one line per record, first equals records minus lines: 1600 records with 1500 lines left
  // start at record 100.
  int records;
  std::size_t lines;
  int first;  // the record of the oldest line left
};

class LogDialogEditorCapTest : public LogDialogTest, public ::testing::WithParamInterface<EditorCapCase> {};

// Feeds numbered records, so the first and the last line show which end was cut. Without Verbose
// each record is a single line ending in its number.
TEST_P(LogDialogEditorCapTest, EditorKeepsTheNewestLines) {
  const EditorCapCase& c = GetParam();
  if (c.bound) setenv(kMaxVariable, c.bound, 1);
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  std::vector<LogInfo> batch;
  for (int i = 0; i < c.records; ++i) {
    batch.push_back(Record(Log::LevelInfo, std::to_string(i)));
    // Full batches of 100 go in as they fill, and the last record sends off the rest: 1005 records
    // make ten batches and one of five. The cap is therefore met over several drains.
    if (batch.size() == 100 || i + 1 == c.records) {
      Feed(dialog, batch);
      batch.clear();
    }
  }
  const std::vector<std::string> lines = Lines(dialog);
  // Has to stop the test on a mismatch, because front and back of an empty vector are undefined.
  ASSERT_EQ(lines.size(), c.lines);
  EXPECT_EQ(lines.front(), "[00:00:00][Info]" + std::to_string(c.first));
  EXPECT_EQ(lines.back(), "[00:00:00][Info]" + std::to_string(c.records - 1));
}

// Traced through the rule: an unset variable counts as 1000, so 1005 records lose 0 to 4; "3" and
// "0" are raised to max(3, 1000) and max(0, 1000); "1500" is above the floor and stands, so 1600
// records lose 0 to 99; "-1" leaves all 1200.
INSTANTIATE_TEST_SUITE_P(
    Bounds, LogDialogEditorCapTest,
    ::testing::Values(EditorCapCase{"DefaultBound", nullptr, 1005, 1000, 5},
                      EditorCapCase{"ShortSessionAsBefore", "3", 5, 5, 0},
                      EditorCapCase{"SmallBoundStillKeepsAThousand", "3", 1005, 1000, 5},
                      EditorCapCase{"ZeroBoundStillKeepsAThousand", "0", 1005, 1000, 5},
                      EditorCapCase{"LargerBoundKeepsItsOwn", "1500", 1600, 1500, 100},
                      EditorCapCase{"NegativeBoundDropsNothing", "-1", 1200, 1200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap is about editor lines, not records: a text with a line break takes two.
TEST_F(LogDialogTest, EditorCapCountsTheLinesARecordTakes) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  std::vector<LogInfo> batch;
  for (int i = 0; i < 999; ++i) batch.push_back(Record(Log::LevelInfo, std::to_string(i)));
  // The 1000th record brings the editor to 999 + 2 = 1001 lines, one over the cap, so the line of
  // record 0 is dropped.
  batch.push_back(Record(Log::LevelInfo, "two\nlines"));
  Feed(dialog, batch);
  const std::vector<std::string> lines = Lines(dialog);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "[00:00:00][Info]1");
  // Only the first line of a record has the time and level in front; what follows a line break
  // stands alone.
  EXPECT_EQ(lines.back(), "lines");
  // A refill starts the count again: the editor then holds what was kept, and the cap still works.
  UserCheck(dialog, widgets::kVerboseCheck, true);
  UserCheck(dialog, widgets::kVerboseCheck, false);
  Feed(dialog, {Record(Log::LevelInfo, "after")});
  // The 1000 kept records stand for 1001 lines and "after" adds one more, yet the editor ends at
  // 1000. A count not restarted by the two refills would cut too much.
  EXPECT_EQ(Lines(dialog).size(), 1000u);
  EXPECT_EQ(Lines(dialog).back(), "[00:00:00][Info]after");
}

// Hidden, a drain that found nothing does not come back; the next record arms it again. Shown,
// it keeps running.
TEST_F(LogDialogTest, HiddenDialogSleepsUntilTheNextRecord) {
  // Built but not shown, which leaves the drain unarmed until a record comes.
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
  dialog->PostLogInfo(Record(Log::LevelConfig, "Config:", "resolution:", "800x600"));
  EXPECT_EQ(Count(kAddTimeOut), 1);
  koremu::Advance(100);
  // The label is up to date although the dialog has never been shown.
  EXPECT_EQ(Label(dialog, widgets::kResolutionValue), "800x600");
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1) << "a run that found records comes back";
  koremu::Advance(100);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0) << "a run that found nothing does not";
  koremu::Advance(1000);
  // One registration by the post and one by the run that found it. The empty run added none, so
  // the 1000 just passed cost nothing.
  EXPECT_EQ(Count(kAddTimeOut), 2);

  dialog->PostLogInfo(Record(Log::LevelConfig, "Config:", "quality:", "high"));
  EXPECT_EQ(Count(kAddTimeOut), 3);
  koremu::Advance(100);
  EXPECT_EQ(Label(dialog, widgets::kQualityValue), "high");

  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  // Ten intervals without a single record: shown, even empty runs arm the next one.
  koremu::Advance(1000);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1) << "shown, the drain keeps running";
  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
}

}  // namespace
