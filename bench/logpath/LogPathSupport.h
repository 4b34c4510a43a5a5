// Shared pieces of the log path benchmarks: the record, the host session, cycle timing, percentiles, resident memory and the figures table.
#pragma once

#include "KORVisRayTracingLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logbench {

using LogInfo = KORVisRayTracingLogNotification::LogInfo;

// The renderer record every benchmark sends: three short strings and a progress value.
inline constexpr const char* kText = "pass done";
inline constexpr const char* kDetail1 = "tile 12";
inline constexpr const char* kDetail2 = "0.0123s";
LogInfo Record(std::int64_t timeStamp);

// The same record as a plain struct, for the baselines that know nothing of the host.
struct PlainRecord {
  std::int64_t timeStamp = 0;
  int level = 0;
  std::string text;
  std::string detail1;
  std::string detail2;
  float progress = 0.f;
};
PlainRecord PlainRecordAt(std::int64_t timeStamp);

// A host with the module loaded, window "A" current and the workshop started. With `shown`, the
// log header was selected: A's dialog is current and on screen; otherwise the default dialog is
// current and hidden. With `baseline`, the module is the baseline build, whose dialogs queue
// every record posted to them (the queue before it let superseded records go).
void StartSession(bool shown, bool baseline = false);
void EndSession();
// Lines and characters in the editor of the log dialog on screen (0 when none is).
std::size_t ShownEditorLines();
std::size_t ShownEditorBytes();
// The user clicks the Verbose box of the dialog on screen, which rebuilds its log.
void ClickVerbose();
// The renderer thread's side: `count` records emitted on the calling thread, time stamps from
// `first` on.
void EmitRecords(std::int64_t first, int count);

// Cycle counter read around each timed call; converted to nanoseconds with a rate measured
// against the steady clock at start-up, the counter's own read cost taken off.
std::uint64_t Cycles();
double NsPerCycle();
double TimerOverheadCycles();

struct Spread {
  double median = 0;
  double p999 = 0;
  double max = 0;
};
// Nanoseconds per call of samples of cycles per call, each the mean of `group` calls timed
// together (reordered; the counter's read cost is shared by the group).
Spread Summarize(std::vector<float>& cycles, int group);

std::size_t ResidentBytes();
// The same without file-backed pages (code and data of the program and its libraries).
std::size_t ResidentAnonymousBytes();

// The figures table printed after the run. `ratio` and `baseline` are optional: value divided by
// the baseline's value, measured in the same run.
void AddFigure(const std::string& benchmark, const std::string& figure, double value,
               const std::string& unit);
// Looks up a figure added earlier; 0 when absent.
double Figure(const std::string& benchmark, const std::string& figure);
void AddRatio(const std::string& name, double numerator, double denominator, const std::string& target);
void PrintTable();

// Runs `measurement` in a fresh process of this program (a heap no earlier benchmark has used)
// and takes its figures over; false when that process could not be run.
bool RunInFreshProcess(const std::string& measurement);
// The child's side: runs the named measurement and prints its figures for the parent; the
// program's exit status.
int RunFreshMeasurement(const std::string& measurement);
// Measurements that need a fresh process, by name (defined with them).
bool RunMeasurement(const std::string& measurement);
inline constexpr const char* kFreshProcessFlag = "--logbench-fresh=";

}  // namespace logbench
