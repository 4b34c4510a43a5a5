// The supersede rule: the debug gate, lanes by filter level, sure lines counted per lane, and the bar value each progress record starts from.
#include "SupersedeRule.h"

#include "KORVisRayTracingLog.h"
#include "LogDialogInternal.h"
#include "LogLineFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vrttc_logdialog {

namespace {

using Notification = KORVisRayTracingLogNotification;

// The filter levels in ascending order: lane i + 1 is the i-th.
constexpr std::array<int, kFilterLineCount> SortedFilterLevels() {
  std::array<int, kFilterLineCount> levels{};
  for (int i = 0; i < kFilterLineCount; ++i) levels[static_cast<std::size_t>(i)] = kFilterLines[i].level;
  std::sort(levels.begin(), levels.end());
  return levels;
}
constexpr std::array<int, kFilterLineCount> kFilterLevels = SortedFilterLevels();
static_assert(kFilterLineCount + 1 == SupersedeRule::kLanes);

// The lane of a record that may write a line: that of the highest filter level at or below its
// level; 0 when there is none.
constexpr int LaneOfLevel(int level) {
  int lane = 0;
  for (int i = 0; i < kFilterLineCount; ++i) {
    if (kFilterLevels[static_cast<std::size_t>(i)] <= level) lane = i + 1;
  }
  return lane;
}

// The same for the levels a post may see, looked up.
constexpr int kLowestLevel = kFilterLevels.front();
constexpr int kHighestLevel = kFilterLevels.back();
constexpr std::array<int, kHighestLevel - kLowestLevel + 1> LaneTable() {
  std::array<int, kHighestLevel - kLowestLevel + 1> lanes{};
  for (int level = kLowestLevel; level <= kHighestLevel; ++level)
    lanes[static_cast<std::size_t>(level - kLowestLevel)] = LaneOfLevel(level);
  return lanes;
}
constexpr auto kLaneTable = LaneTable();

int LaneOf(int level) {
  if (level < kLowestLevel) return 0;
  if (level > kHighestLevel) return SupersedeRule::kLanes - 1;
  return kLaneTable[static_cast<std::size_t>(level - kLowestLevel)];
}

constexpr std::uint64_t Window(int size) { return size > 0 ? static_cast<std::uint64_t>(size) : 0; }

}  // namespace

SupersedeRule::SupersedeRule(int maxLogEntries, bool debugLog) noexcept
    : _keepsEverything(maxLogEntries < 0),
      _debugLog(debugLog),
      _keptWindow(Window(maxLogEntries)),
      _lineWindow(Window(std::max(maxLogEntries, kMinEditorLines))) {}

#ifdef VRTTC_LOG_INTAKE_COUNTS
void SupersedeRule::ShortenWindows(int keptBy, int linesBy) noexcept {
  _keptWindow = _keptWindow > Window(keptBy) ? _keptWindow - Window(keptBy) : 0;
  _lineWindow = _lineWindow > Window(linesBy) ? _lineWindow - Window(linesBy) : 0;
}
#endif

bool SupersedeRule::Admits(int level) const noexcept {
  return _keepsEverything || _debugLog || level > Notification::LevelDetail;
}

SupersedeRule::Placement SupersedeRule::Place(int level, float progress, int configKey) const noexcept {
  Placement placement;
  placement.sequence = _posted;
  placement.barAfter = _lastBar;
  if (_keepsEverything) return placement;
  // Whether the record writes a line at the filter levels up to its own when the dialog is shown:
  // surely, or perhaps (kept then, but not counted as a line that pushes older ones out).
  bool surely = true;
  bool perhaps = true;
  if (level == Notification::LevelProgress) {
    placement.kind = 0;
    const bool stopped = std::isnan(progress) || progress < 0.f;
    const int value = stopped ? 0 : BarValue(progress);
    placement.barBefore = _lastBar;
    placement.barAfter = value;
    // With a bar, a progress record writes a line when it stops the render or moves the bar
    // from where the record before it left it; without a bar, always.
    const bool known = placement.barBefore != kNoBar;
    const bool moves = stopped || (known && value != placement.barBefore);
    const bool mayMove = stopped || !known || value != placement.barBefore;
    if (_bar == Bar::Present) {
      surely = moves;
      perhaps = mayMove;
    } else if (_bar == Bar::Unknown) {
      surely = moves;
    }
  } else if (level == Notification::LevelConfig && configKey != kNoKind) {
    placement.kind = 1 + configKey;
  }
  const int lane = LaneOf(level);
  placement.lane = perhaps ? lane : 0;
  placement.sureLanes = surely ? lane : 0;
  placement.mark = static_cast<std::uint32_t>(_sureLines[placement.lane] +
                                              (placement.lane > 0 && placement.lane <= placement.sureLanes));
  return placement;
}

void SupersedeRule::Commit(const Placement& placement) noexcept {
  ++_posted;
  _lastBar = placement.barAfter;
  for (int lane = placement.sureLanes; lane > 0; --lane) ++_sureLines[lane];
}

bool SupersedeRule::Superseded(int lane, std::uint64_t sequence, std::uint32_t mark) const noexcept {
  if (_keepsEverything) return false;
  if (_posted - sequence - 1 < _keptWindow) return false;
  return lane == 0 || static_cast<std::uint32_t>(static_cast<std::uint32_t>(_sureLines[lane]) - mark) >= _lineWindow;
}

}  // namespace vrttc_logdialog
