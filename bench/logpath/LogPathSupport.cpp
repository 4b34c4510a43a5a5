// Shared pieces of the log path benchmarks: session set-up, cycle timing, percentiles, resident memory and the figures table.
#include "LogPathSupport.h"

#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "WidgetNames.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed unchanged to posix_spawn, so a fresh process inherits variables this one has set.
extern char** environ;

namespace logbench {

namespace {

const char* const kModule = "VisRayTracingToggleCommand";

struct Row {
  std::string benchmark;
  std::string figure;
  double value;
  std::string unit;
};
struct RatioRow {
  std::string name;
  double value;
  std::string target;
};
// Rows stay in the order they were first added, which is the order printed. There is no lock, so
// figures must be added from one thread at a time.
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}
std::vector<RatioRow>& Ratios() {
  static std::vector<RatioRow> ratios;
  return ratios;
}

// Compares the cycle counter with the steady clock across a 100 ms sleep, then takes the median of
// 100000 back-to-back counter reads as the cost of timing itself. The median keeps a few
// interrupted pairs from raising it.
struct Calibration {
  double nsPerCycle = 1;
  double overhead = 0;
  Calibration() {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t first = Cycles();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t last = Cycles();
    const auto end = std::chrono::steady_clock::now();
    // For example, 100 ms over 300 000 000 cycles gives 0.333 ns per cycle.
    nsPerCycle = std::chrono::duration<double, std::nano>(end - start).count() /
                 static_cast<double>(last - first);
    std::vector<std::uint32_t> pairs(100000);
    for (auto& pair : pairs) {
      const std::uint64_t a = Cycles();
      pair = static_cast<std::uint32_t>(Cycles() - a);
    }
    std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
    overhead = pairs[pairs.size() / 2];
  }
};
const Calibration& TheCalibration() {
  static const Calibration calibration;
  return calibration;
}

// Searches the first dialog that is neither destroyed nor hidden, and returns null when there is
// none, so callers must check.
KORVidWidget* ShownDialogWidget(const char* name) {
  for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog")) {
    if (record.destroyed) continue;
    const KORVidFraWindow* window = koremu::ToolWindowOf(record.command);
    if (!window || !koremu::IsShown(window)) continue;
    return koremu::FindWidget(record.command, name);
  }
  return nullptr;
}

const KORVidWidget* ShownEditor() { return ShownDialogWidget(vrttc_widgets::kLogEditor); }

}  // namespace

LogInfo Record(std::int64_t timeStamp) {
  LogInfo info;
  info.timeStamp = timeStamp;
  info.level = KORVisRayTracingLogNotification::LevelInfo;
  info.text = kText;
  info.detail1 = kDetail1;
  info.detail2 = kDetail2;
  info.progress = 0.5f;
  info.sourceId = 1;
  return info;
}

// Carries the same text and details as Record, so the plain formatting floor works on equal
// content.
PlainRecord PlainRecordAt(std::int64_t timeStamp) {
  return PlainRecord{timeStamp, KORVisRayTracingLogNotification::LevelInfo, kText, kDetail1, kDetail2, 0.5f};
}

void StartSession(bool shown, bool baseline) {
  koremu::ResetHost();
  std::string error;
  // Both builds carry the module's name: the other one goes first.
  static std::string loadedFrom;
  const std::string directory = baseline ? VRTTC_MODULE_DIR "/baseline" : VRTTC_MODULE_DIR;
  // The loaded check goes by name alone and cannot tell the two builds apart; `loadedFrom` can.
  if (koremu::IsModuleLoaded(kModule) && loadedFrom != directory) koremu::UnloadModule(kModule, error);
  if (!koremu::IsModuleLoaded(kModule) && !koremu::LoadModule(directory, kModule, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  loadedFrom = directory;
  koremu::SetCurrentLayout("L");
  koremu::CreateWindow("A", true, error);
  koremu::StartWorkshop();
  koremu::RunTurn();
  // Without this the session never selects the log header itself, which gives the hidden case.
  if (shown) {
    koremu::SelectHeader("NuvelarRenderingLog", error);
    koremu::RunTurn();
  }
}

void EndSession() {
  std::string error;
  koremu::UnloadModule(kModule, error);
  koremu::ResetHost();
}

std::size_t ShownEditorLines() {
  const KORVidWidget* editor = ShownEditor();
  return editor ? koremu::EditorLines(editor).size() : 0;
}

std::size_t ShownEditorBytes() {
  const auto* editor = dynamic_cast<const KORVidCtlTextEditor*>(ShownEditor());
  return editor ? std::string(const_cast<KORVidCtlTextEditor*>(editor)->GetText().ConvertToChar()).size() : 0;
}

// Flips the current state, so each call in a row changes the setting again. It does nothing when
// no dialog is shown.
void ClickVerbose() {
  auto* check = dynamic_cast<KORVidCtlButton*>(ShownDialogWidget(vrttc_widgets::kVerboseCheck));
  if (check) koremu::UserSetCheck(check, check->GetCheckState() != 1);
}

// Stamps run from `first` to `first + count - 1`. One record is reused and only its stamp changes,
// which keeps building the strings out of the loop.
void EmitRecords(std::int64_t first, int count) {
  LogInfo record = Record(first);
  for (int i = 0; i < count; ++i) {
    record.timeStamp = first + i;
    koremu::EmitLogFromThisThread(record);
  }
}

// The fence lets earlier instructions finish before the counter is read, so their work is not
// counted in the next interval.
std::uint64_t Cycles() {
  _mm_lfence();
  return __rdtsc();
}

double NsPerCycle() { return TheCalibration().nsPerCycle; }
double TimerOverheadCycles() { return TheCalibration().overhead; }

// Samples are cycles per event, already averaged over `group` events, so each carries only that
// share of the timer cost. With an overhead of 40 and a group of 8, a sample of 65 becomes 60
// cycles before scaling to nanoseconds. `group` must not be 0, and the caller's vector is
// reordered.
Spread Summarize(std::vector<float>& cycles, int group) {
  Spread spread;
  if (cycles.empty()) return spread;
  const double overhead = TimerOverheadCycles() / group;
  const double scale = NsPerCycle();
  auto at = [&](double fraction) {
    // The index is truncated: of 1000 samples, 0.5 picks index 499 and 0.999 picks 998.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(cycles.size() - 1));
    std::nth_element(cycles.begin(), cycles.begin() + static_cast<std::ptrdiff_t>(index), cycles.end());
    return std::max(0.0, static_cast<double>(cycles[index]) - overhead) * scale;
  };
  spread.median = at(0.5);
  spread.p999 = at(0.999);
  spread.max = std::max(0.0, static_cast<double>(*std::max_element(cycles.begin(), cycles.end())) - overhead) * scale;
  return spread;
}

// The second field of statm counts resident pages, hence the page size: 25600 pages of 4096 bytes
// are 100 MiB.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t ResidentAnonymousBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  std::size_t fileBacked = 0;
  statm >> size >> resident >> fileBacked;
  return (resident - fileBacked) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A repeated figure overwrites its row in place, so the latest value counts and lookups stay
// unambiguous.
void AddFigure(const std::string& benchmark, const std::string& figure, double value,
               const std::string& unit) {
  for (Row& row : Rows()) {
    if (row.benchmark == benchmark && row.figure == figure) {
      row.value = value;
      row.unit = unit;
      return;
    }
  }
  Rows().push_back({benchmark, figure, value, unit});
}

double Figure(const std::string& benchmark, const std::string& figure) {
  for (const Row& row : Rows())
    if (row.benchmark == benchmark && row.figure == figure) return row.value;
  return 0;
}

// A zero denominator, as from a missing figure, yields 0 instead of a division by zero.
void AddRatio(const std::string& name, double numerator, double denominator, const std::string& target) {
  Ratios().push_back({name, denominator > 0 ? numerator / denominator : 0, target});
}

void PrintTable() {
  std::printf("\n%-34s %-30s %14s  %s\n", "Benchmark", "Figure", "Value", "Unit");
  for (const Row& row : Rows())
    std::printf("%-34s %-30s %14.2f  %s\n", row.benchmark.c_str(), row.figure.c_str(), row.value,
                row.unit.c_str());
  std::printf("\n%-58s %10s  %s\n", "Ratio (same run)", "Value", "Target");
  for (const RatioRow& ratio : Ratios())
    std::printf("%-58s %10.2f  %s\n", ratio.name.c_str(), ratio.value, ratio.target.c_str());
}

// Runs one measurement in a new process of this same binary, so memory left by earlier benchmarks
// does not count, and merges the figures it prints into this table. Returns false, adding nothing,
// if the pipe, the spawn or the child fails.
bool RunInFreshProcess(const std::string& measurement) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string flag = kFreshProcessFlag + measurement;
  char program[] = "/proc/self/exe";
  // The argument array takes mutable, null-terminated text, so the flag is copied into a buffer
  // that outlives the spawn.
  std::vector<char> flagText(flag.begin(), flag.end());
  flagText.push_back('\0');
  char* arguments[] = {program, flagText.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, the read loop below would never see end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return false;
  }
  std::string text;
  char buffer[4096];
  // Drained before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // One figure a line: benchmark, figure, value, unit, separated by tabs.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t a = line.find('\t');
    // The missing-tab value is passed along, since adding 1 to it would wrap to 0 and restart the
    // search at the line's beginning.
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    // Lines with fewer than three tabs are other output and are skipped.
    if (c == std::string::npos) continue;
    AddFigure(line.substr(0, a), line.substr(a + 1, b - a - 1), std::strtod(line.c_str() + b + 1, nullptr),
              line.substr(c + 1));
  }
  return true;
}

// The child's half of RunInFreshProcess. An exit code of 2 makes the parent discard the output,
// and 17 significant digits let each double be read back exactly.
int RunFreshMeasurement(const std::string& measurement) {
  if (!RunMeasurement(measurement)) return 2;
  for (const Row& row : Rows())
    std::printf("%s\t%s\t%.17g\t%s\n", row.benchmark.c_str(), row.figure.c_str(), row.value, row.unit.c_str());
  return 0;
}

}  // namespace logbench
