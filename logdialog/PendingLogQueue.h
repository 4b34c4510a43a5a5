// The log dialog's queue of posted records: packed in chunks kept from one drain to the next, so a steady flow allocates nothing, and only what can still change what the dialog shows.
#pragma once

#include "KORVisRayTracingLog.h"
#include "SupersedeRule.h"

#include <cstddef>
#include <cstdint>

namespace vrttc_logdialog {

// Records in posting order, each packed as its fields and its three texts' bytes (up to their
// end: a host string is its C string) into chunks of kChunkBytes; a record larger than that has
// a chunk of its own. So a post allocates nothing while the chunk has room, whatever its texts'
// lengths, and the interactive thread frees nothing the renderer allocated per record. A drained
// chunk goes to a pool; the pool keeps no more chunks than the largest of the recent drains
// took, and nothing when the dialog stops draining, so a burst's storage is given back soon
// after it.
//
// The queue keeps only what can still change what the dialog shows (SupersedeRule): each record
// waits in its rule's lane, the oldest of a lane leaves it when a newer record supersedes it, and
// the newest record of each label's kind moves to a slot of its own instead. A drain reads the
// lanes and slots back merged in posting order. A post thus does a bounded amount of work and
// the queue holds a bounded number of records, however fast they come.
//
// Nothing here locks: the dialog calls everything under its pending mutex, except reading a
// taken batch and deleting chunks that were let go, which need no lock.
class PendingLogQueue {
 public:
  using LogInfo = KORVisRayTracingLogNotification::LogInfo;
  // A chunk with its header and the allocator's fits in 16 KiB: some 250 short records, so a
  // burst into an empty pool allocates once for every 250 or so.
  static constexpr std::size_t kChunkBytes = 16384 - 64;
  // Drains whose size the pool remembers.
  static constexpr std::size_t kRecentDrains = 8;
  // The rule's lanes, then one slot per label kind.
  static constexpr int kChains = SupersedeRule::kLanes + SupersedeRule::kKinds;

  struct Chunk {
    Chunk* next = nullptr;
    std::size_t capacity = 0;  // bytes after the header
    std::size_t used = 0;      // bytes holding records, from the start
    unsigned char* Bytes() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Bytes() const noexcept {
      return reinterpret_cast<const unsigned char*>(this + 1);
    }
  };

  // One packed record, read in place.
  class Record {
   public:
    explicit Record(const unsigned char* bytes) noexcept : _bytes(bytes) {}
    // The record into `info`, reusing its strings' storage; throws without memory for a text.
    void CopyTo(LogInfo& info) const;
    std::size_t Bytes() const noexcept;
    // The bar value the progress record posted before this one left (SupersedeRule::kNoBar when
    // none, or not a progress record).
    int BarBefore() const noexcept;

   private:
    friend class PendingLogQueue;
    const unsigned char* _bytes;
  };

  // A chain of chunks owned by its holder: deleted with it unless handed on.
  class Chunks {
   public:
    Chunks() = default;
    Chunks(Chunks&& other) noexcept;
    Chunks& operator=(Chunks&& other) noexcept;
    ~Chunks();
    bool Empty() const noexcept { return _first == nullptr; }

   private:
    friend class PendingLogQueue;
    void Append(Chunk* chunk) noexcept;
    Chunk* TakeFirst() noexcept;
    // Every chunk of `other` after these, in one step.
    void Splice(Chunks& other) noexcept;
    // The oldest record, or null.
    const unsigned char* Front() const noexcept;
    // Takes the oldest record out; returns its chunk when that is used up, else null.
    Chunk* PassFront() noexcept;
    Chunk* _first = nullptr;
    Chunk* _last = nullptr;
    std::size_t _count = 0;        // chunks
    std::size_t _oversize = 0;     // chunks of another size than kChunkBytes
    std::size_t _firstOffset = 0;  // bytes of the first chunk already taken out
  };

  // What a drain takes over: every lane and slot.
  class Batch {
   public:
    // The records in posting order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
      const Chunk* chunks[kChains];
      std::size_t offsets[kChains];
      for (int i = 0; i < kChains; ++i) {
        chunks[i] = _chains[i]._first;
        offsets[i] = _chains[i]._firstOffset;
      }
      for (;;) {
        const int next = Oldest(chunks, offsets);
        if (next < 0) return;
        const Record record(chunks[next]->Bytes() + offsets[next]);
        offsets[next] += record.Bytes();
        if (offsets[next] >= chunks[next]->used) {
          chunks[next] = chunks[next]->next;
          offsets[next] = 0;
        }
        visit(record);
      }
    }
    bool Empty() const noexcept;

   private:
    friend class PendingLogQueue;
    // The chain whose next record was posted first; -1 when all are read.
    static int Oldest(const Chunk* const* chunks, const std::size_t* offsets) noexcept;
    Chunks _chains[kChains];
  };

  // Keeps everything until Configure.
  PendingLogQueue() = default;
  PendingLogQueue(const PendingLogQueue&) = delete;
  PendingLogQueue& operator=(const PendingLogQueue&) = delete;

  // The dialog's bound and debug-log flag, fixed for its life; before anything is posted.
  void Configure(int maxLogEntries, bool debugLog) noexcept { _rule = SupersedeRule(maxLogEntries, debugLog); }
  SupersedeRule& Rule() noexcept { return _rule; }

  // What a record needs in the queue, measured before the lock is taken; refers to the record,
  // which must stay as it is until pushed.
  class Measured {
   public:
    explicit Measured(const LogInfo& info);

   private:
    friend class PendingLogQueue;
    const LogInfo& _info;
    const char* _texts[3];
    std::uint32_t _lengths[3];
    std::size_t _bytes;
    int _configKey;  // the label key of a configuration record, or SupersedeRule::kNoKind
  };
  struct Pushed {
    bool queued = false;         // false: dropped by the debug gate
    std::size_t superseded = 0;  // older records this one let go
  };
  // Copies the record in, at the end, and lets go of what it supersedes. Without memory for a
  // chunk it throws and the queue holds what it held. Chunks it lets go of that the pool does not
  // take go into `released`, to be deleted outside the lock.
  Pushed Push(const Measured& record, Chunks& released);
  bool Empty() const noexcept { return _size == 0; }
  std::size_t Size() const noexcept { return _size; }
  std::size_t PooledChunks() const noexcept { return _pool._count; }
  // Bytes of the chunks held, queued and pooled.
  std::size_t HeldBytes() const noexcept;
  // Copies the oldest record into `info`, with its bar value before (Record::BarBefore), and
  // takes it out; false when there is none. A chunk it empties goes to the pool, or into
  // `surplus` when the pool has enough. Without memory for a text it throws and the record stays
  // first.
  bool PopFront(LogInfo& info, int& barBefore, Chunks& surplus);
  // Every queued record, the queue left empty.
  Batch TakeAll() noexcept;
  // A taken batch's chunks back to the pool, which is then cut to what the recent drains took,
  // or to nothing when no drain follows (`drainsOn` false); what it lets go is returned, to be
  // deleted by the caller outside the lock.
  Chunks GiveBack(Batch batch, bool drainsOn) noexcept;

 private:
  std::size_t PoolWanted() const noexcept;
  // A used chunk to the pool when it is a pooled size and the pool wants it, else to `surplus`.
  void Recycle(Chunk* chunk, std::size_t wanted, Chunks& surplus) noexcept;
  // Room for `bytes` at the end of `chain`, from the pool when it can.
  Chunk* RoomAtEnd(Chunks& chain, std::size_t bytes);
  // The oldest record of `chain` out of the queue; its chunk, when used up, to the pool.
  void DropFront(Chunks& chain, Chunks& released) noexcept;
  // Lets go of the oldest records of each lane that newer ones superseded; the newest of a kind
  // moves to its slot. Returns how many were let go.
  std::size_t DropSuperseded(Chunks& released);

  SupersedeRule _rule{-1, false};
  Chunks _chains[kChains];
  std::size_t _size = 0;
  // The sequence of the newest record of each kind.
  std::uint64_t _newestOfKind[SupersedeRule::kKinds] = {};
  Chunks _pool;
  std::size_t _recent[kRecentDrains] = {};
  std::size_t _nextRecent = 0;
};

}  // namespace vrttc_logdialog
