// The log dialog's queue of posted records: packed in chunks kept from one drain to the next, so a steady flow allocates nothing.
#pragma once

#include "KORVisRayTracingLog.h"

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

   private:
    const unsigned char* _bytes;
  };

  // A chain of chunks owned by its holder: deleted with it unless handed on.
  class Chunks {
   public:
    Chunks() = default;
    Chunks(Chunks&& other) noexcept;
    Chunks& operator=(Chunks&& other) noexcept;
    ~Chunks();
    // The records from `firstOffset` in the first chunk on, oldest first.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
      std::size_t offset = _firstOffset;
      for (const Chunk* chunk = _first; chunk; chunk = chunk->next, offset = 0) {
        while (offset < chunk->used) {
          const Record record(chunk->Bytes() + offset);
          offset += record.Bytes();
          visit(record);
        }
      }
    }
    bool Empty() const noexcept { return _first == nullptr; }

   private:
    friend class PendingLogQueue;
    void Append(Chunk* chunk) noexcept;
    Chunk* TakeFirst() noexcept;
    // Every chunk of `other` after these, in one step.
    void Splice(Chunks& other) noexcept;
    Chunk* _first = nullptr;
    Chunk* _last = nullptr;
    std::size_t _count = 0;        // chunks
    std::size_t _oversize = 0;     // chunks of another size than kChunkBytes
    std::size_t _firstOffset = 0;  // bytes of the first chunk already taken out
  };

  PendingLogQueue() = default;
  PendingLogQueue(const PendingLogQueue&) = delete;
  PendingLogQueue& operator=(const PendingLogQueue&) = delete;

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
  };
  // Copies the record in, at the end. Without memory for a chunk it throws and the queue holds
  // what it held.
  void Push(const Measured& record);
  bool Empty() const noexcept { return _size == 0; }
  std::size_t Size() const noexcept { return _size; }
  std::size_t PooledChunks() const noexcept { return _pool._count; }
  // Copies the oldest record into `info` and takes it out; false when there is none. A chunk it
  // empties goes to the pool, or into `surplus` when the pool has enough. Without memory for a
  // text it throws and the record stays first.
  bool PopFront(LogInfo& info, Chunks& surplus);
  // Every queued record, the queue left empty.
  Chunks TakeAll() noexcept;
  // A taken batch's chunks back to the pool, which is then cut to what the recent drains took,
  // or to nothing when no drain follows (`drainsOn` false); what it lets go is returned, to be
  // deleted by the caller outside the lock.
  Chunks GiveBack(Chunks batch, bool drainsOn) noexcept;

 private:
  std::size_t PoolWanted() const noexcept;
  // A used chunk to the pool when it is a pooled size and the pool wants it, else to `surplus`.
  void Recycle(Chunk* chunk, std::size_t wanted, Chunks& surplus) noexcept;

  Chunks _queue;
  std::size_t _size = 0;
  Chunks _pool;
  std::size_t _recent[kRecentDrains] = {};
  std::size_t _nextRecent = 0;
};

}  // namespace vrttc_logdialog
