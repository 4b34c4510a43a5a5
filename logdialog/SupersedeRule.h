// Which queued log records can still change what a dialog shows: the lane each posted record waits in, and when a lane's oldest can go.
#pragma once

#include <cstdint>

namespace vrttc_logdialog {

// A drain gives the dialog the newest `bound` records as its kept entries and the newest lines of
// its editor (at least the editor's cap of them), at whatever filter and shown or hidden. So a
// queued record matters only while fewer than `bound` records follow it, or, for a filter level
// it may write a line at, fewer than cap records follow it that surely write a line there (each
// writes one at least). Beyond that it only leaves its labels and bar value behind; the newest
// record of each label's kind is therefore always kept, and each progress record carries the
// bar value the one before it left, which the drain restores where a dropped record set it.
//
// Records that wait for the same condition are superseded in posting order: they share a lane,
// one per filter level (the highest at or below the record's level), and lane 0 for those that
// write no line at any filter, which only the kept entries' bound holds.
class SupersedeRule {
 public:
  static constexpr int kLanes = 6;
  // Label setters whose newest record is kept: progress, then the three configuration keys.
  static constexpr int kKinds = 4;
  static constexpr int kNoKind = -1;
  static constexpr int kNoBar = -1;

  // Whether the dialog has a progress bar; unknown until it is built.
  enum class Bar { Unknown, Present, Absent };

  // What a posted record is for the queue.
  struct Placement {
    int lane = 0;
    int kind = kNoKind;
    int barBefore = kNoBar;  // the bar value the progress record before it left; kNoBar if none
    std::uint64_t sequence = 0;
    // Its lane's count of sure lines, itself included, modulo 2^32: a count that wrapped since
    // reads smaller, which keeps the record, never drops it early.
    std::uint32_t mark = 0;

   private:
    friend class SupersedeRule;
    int sureLanes = 0;  // lanes 1 to this count the record as a sure line
    int barAfter = kNoBar;
  };

  // A negative bound keeps everything, as does KeepEverything.
  SupersedeRule(int maxLogEntries, bool debugLog) noexcept;

  // Every record queued, none dropped, the debug gate left to the drain: the unbounded queue.
  void KeepEverything() noexcept { _keepsEverything = true; }
  bool KeepsEverything() const noexcept { return _keepsEverything; }
  void SetBar(Bar bar) noexcept { _bar = bar; }
#ifdef VRTTC_LOG_INTAKE_COUNTS
  // Test builds only: windows made shorter, to show that a test notices a rule broken this way.
  void ShortenWindows(int keptBy, int linesBy) noexcept;
#endif

  // The debug gate, which a drain would apply anyway.
  bool Admits(int level) const noexcept;
  // Where the next posted record (admitted) goes; `configKey` is its configuration key's index,
  // or kNoKind when it sets no label as a configuration record. Counted once Commit is called,
  // so that a record that could not be stored changes nothing.
  Placement Place(int level, float progress, int configKey) const noexcept;
  void Commit(const Placement& placement) noexcept;
  // Whether a record of `lane` placed as `sequence` and `mark` can no longer change what the
  // dialog shows.
  bool Superseded(int lane, std::uint64_t sequence, std::uint32_t mark) const noexcept;
  // The queue was taken: the bar before the next record is the dialog's own again.
  void StartBatch() noexcept { _lastBar = kNoBar; }

 private:
  bool _keepsEverything;
  bool _debugLog;
  std::uint64_t _keptWindow = 0;
  std::uint64_t _lineWindow = 0;
  Bar _bar = Bar::Unknown;
  int _lastBar = kNoBar;
  std::uint64_t _posted = 0;
  // Per lane 1 to kLanes - 1: records posted so far that surely write a line at its filter level.
  std::uint64_t _sureLines[kLanes] = {};
};

}  // namespace vrttc_logdialog
