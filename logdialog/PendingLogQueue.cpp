// The log dialog's queue of posted records: the packed form, chunk chains, lanes and slots, the pool and its cut after each drain.
#include "PendingLogQueue.h"

#include "LogDialogInternal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace vrttc_logdialog {

namespace {

// A packed record: its head, then the three texts, each with its terminating zero, the whole
// rounded up to kAlign. The head's fields are stored at fixed offsets, unpadded, and read with
// memcpy: a record of short texts takes 64 bytes, as many as before it carried its lane's facts.
struct Head {
  std::uint64_t sequence;
  std::int64_t timeStamp;
  std::int32_t level;
  float progress;
  std::uint32_t sourceId;
  // The lane's count of sure lines as of this record, itself included when it surely writes one.
  // The rule subtracts it from the current count, so only lines posted later push the record out.
  std::uint32_t mark;
  std::int16_t barBefore;
  std::int16_t kind;
};

// Each offset is the one before plus that field's size, 8 + 8 + 4 + 4 + 4 + 4 + 2 + 2 = 36, so a
// resized field moves all that follow and kHeadBytes too.
constexpr std::size_t kSequenceAt = 0;
constexpr std::size_t kTimeStampAt = 8;
constexpr std::size_t kLevelAt = 16;
constexpr std::size_t kProgressAt = 20;
constexpr std::size_t kSourceIdAt = 24;
constexpr std::size_t kMarkAt = 28;
constexpr std::size_t kBarBeforeAt = 32;
constexpr std::size_t kKindAt = 34;
constexpr std::size_t kHeadBytes = 36;
constexpr std::size_t kAlign = 4;

template <typename Field>
Field Read(const unsigned char* bytes, std::size_t at) noexcept {
  Field field;
  // Records start at multiples of 4 only, so an 8-byte field may lie misaligned and cannot be read
  // through a typed pointer.
  std::memcpy(&field, bytes + at, sizeof field);
  return field;
}

template <typename Field>
void Write(unsigned char* bytes, std::size_t at, Field field) noexcept {
  std::memcpy(bytes + at, &field, sizeof field);
}

// The types named here must match the members of Head, since WriteHead takes each field's width
// from the member it stores.
Head HeadOf(const unsigned char* bytes) noexcept {
  return Head{Read<std::uint64_t>(bytes, kSequenceAt), Read<std::int64_t>(bytes, kTimeStampAt),
              Read<std::int32_t>(bytes, kLevelAt),     Read<float>(bytes, kProgressAt),
              Read<std::uint32_t>(bytes, kSourceIdAt), Read<std::uint32_t>(bytes, kMarkAt),
              Read<std::int16_t>(bytes, kBarBeforeAt), Read<std::int16_t>(bytes, kKindAt)};
}

void WriteHead(unsigned char* bytes, const Head& head) noexcept {
  Write(bytes, kSequenceAt, head.sequence);
  Write(bytes, kTimeStampAt, head.timeStamp);
  Write(bytes, kLevelAt, head.level);
  Write(bytes, kProgressAt, head.progress);
  Write(bytes, kSourceIdAt, head.sourceId);
  Write(bytes, kMarkAt, head.mark);
  Write(bytes, kBarBeforeAt, head.barBefore);
  Write(bytes, kKindAt, head.kind);
}

// `textBytes` leaves out the three terminating zeros, which the 3 adds. Texts of 25 bytes in all
// give 36 + 25 + 3 = 64; three empty texts give 39, rounded up to 40.
constexpr std::size_t PackedBytes(std::size_t textBytes) {
  return (kHeadBytes + textBytes + 3 + kAlign - 1) / kAlign * kAlign;
}

PendingLogQueue::Chunk* NewChunk(std::size_t capacity) {
  // Header and record bytes share one allocation, which is why Chunk::Bytes() can start right
  // behind the header and DeleteChunk frees both at once.
  void* memory = ::operator new(sizeof(PendingLogQueue::Chunk) + capacity);
  auto* chunk = new (memory) PendingLogQueue::Chunk;
  chunk->capacity = capacity;
  return chunk;
}

void DeleteChunk(PendingLogQueue::Chunk* chunk) noexcept { ::operator delete(chunk); }

}  // namespace

// The texts carry no stored lengths, so each is found by stepping over the zero of the one before.
// If a text throws, `info` is left partly overwritten.
void PendingLogQueue::Record::CopyTo(LogInfo& info) const {
  const Head head = HeadOf(_bytes);
  const char* text = reinterpret_cast<const char*>(_bytes + kHeadBytes);
  info.timeStamp = head.timeStamp;
  info.level = static_cast<KORVisRayTracingLogNotification::LogLevel>(head.level);
  info.progress = head.progress;
  info.sourceId = head.sourceId;
  info.text.BuildFromChar(text);
  text += std::strlen(text) + 1;
  info.detail1.BuildFromChar(text);
  text += std::strlen(text) + 1;
  info.detail2.BuildFromChar(text);
}

std::size_t PendingLogQueue::Record::Bytes() const noexcept {
  // The texts hold no zero of their own (a host string ends at its first).
  const char* text = reinterpret_cast<const char*>(_bytes + kHeadBytes);
  std::size_t textBytes = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t length = std::strlen(text + textBytes);
    textBytes += length + 1;
  }
  // The size is recomputed instead of stored and must equal what Measured computed at posting, or
  // the next record would be looked for at the wrong place. The loop counted the three zeros,
  // which PackedBytes adds itself, hence the 3 taken off.
  return PackedBytes(textBytes - 3);
}

int PendingLogQueue::Record::BarBefore() const noexcept { return Read<std::int16_t>(_bytes, kBarBeforeAt); }

PendingLogQueue::Chunks::Chunks(Chunks&& other) noexcept
    : _first(std::exchange(other._first, nullptr)),
      _last(std::exchange(other._last, nullptr)),
      _count(std::exchange(other._count, 0)),
      _oversize(std::exchange(other._oversize, 0)),
      _firstOffset(std::exchange(other._firstOffset, 0)) {}

PendingLogQueue::Chunks& PendingLogQueue::Chunks::operator=(Chunks&& other) noexcept {
  // The swaps leave this chain's former chunks in `taken`, whose destructor deletes them. Going
  // through a temporary also keeps the chunks when a chain is assigned to itself.
  Chunks taken(std::move(other));
  std::swap(_first, taken._first);
  std::swap(_last, taken._last);
  std::swap(_count, taken._count);
  std::swap(_oversize, taken._oversize);
  std::swap(_firstOffset, taken._firstOffset);
  return *this;
}

PendingLogQueue::Chunks::~Chunks() {
  while (Chunk* chunk = TakeFirst()) DeleteChunk(chunk);
}

void PendingLogQueue::Chunks::Append(Chunk* chunk) noexcept {
  chunk->next = nullptr;
  if (_last) {
    _last->next = chunk;
  } else {
    _first = chunk;
  }
  _last = chunk;
  ++_count;
  if (chunk->capacity != PendingLogQueue::kChunkBytes) ++_oversize;
}

// Any read offset of `other` is dropped, not carried over, so this suits only chains whose records
// are done with, as in GiveBack.
void PendingLogQueue::Chunks::Splice(Chunks& other) noexcept {
  if (!other._first) return;
  if (_last) {
    _last->next = other._first;
  } else {
    _first = other._first;
  }
  _last = other._last;
  _count += other._count;
  _oversize += other._oversize;
  other._first = other._last = nullptr;
  other._count = other._oversize = other._firstOffset = 0;
}

PendingLogQueue::Chunk* PendingLogQueue::Chunks::TakeFirst() noexcept {
  Chunk* chunk = _first;
  if (!chunk) return nullptr;
  _first = chunk->next;
  if (!_first) _last = nullptr;
  --_count;
  if (chunk->capacity != PendingLogQueue::kChunkBytes) --_oversize;
  // The offset belonged to the chunk just removed; the next one is unread and starts at 0.
  _firstOffset = 0;
  chunk->next = nullptr;
  return chunk;
}

const unsigned char* PendingLogQueue::Chunks::Front() const noexcept {
  return _first ? _first->Bytes() + _firstOffset : nullptr;
}

// Needs a chain that is not empty. With two 64-byte records in a chunk, the first call moves the
// offset to 64 and returns null; the second reaches `used`, 128, and hands the chunk over, even if
// it has room left. No used-up chunk thus stays in a chain, and a chain with a chunk has a record
// to read.
PendingLogQueue::Chunk* PendingLogQueue::Chunks::PassFront() noexcept {
  _firstOffset += Record(Front()).Bytes();
  if (_firstOffset < _first->used) return nullptr;
  return TakeFirst();
}

bool PendingLogQueue::Batch::Empty() const noexcept {
  for (const Chunks& chain : _chains) {
    if (!chain.Empty()) return false;
  }
  return true;
}

// Sequences rise within each chain, so comparing only the next record of each is enough to merge
// them all in posting order.
int PendingLogQueue::Batch::Oldest(const Chunk* const* chunks, const std::size_t* offsets) noexcept {
  int oldest = -1;
  std::uint64_t sequence = 0;
  for (int i = 0; i < kChains; ++i) {
    if (!chunks[i]) continue;
    const std::uint64_t next = Read<std::uint64_t>(chunks[i]->Bytes() + offsets[i], kSequenceAt);
    if (oldest < 0 || next < sequence) {
      oldest = i;
      sequence = next;
    }
  }
  return oldest;
}

PendingLogQueue::Measured::Measured(const LogInfo& info)
    : _info(info),
      _texts{info.text.ConvertToChar(), info.detail1.ConvertToChar(), info.detail2.ConvertToChar()} {
  std::size_t textBytes = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t length = std::strlen(_texts[i]);
    // The lengths are kept in 32 bits; a longer text is refused here, before the queue is touched,
    // because a cut length would make Push copy too little.
    if (length > UINT32_MAX) throw std::length_error("log record text too long");
    _lengths[i] = static_cast<std::uint32_t>(length);
    textBytes += length;
  }
  _bytes = PackedBytes(textBytes);
  // The same exact match as in UpdateInfoLabels, so only a record that would set one of those
  // labels gets a kind. Other configuration records are treated as plain lines.
  _configKey = SupersedeRule::kNoKind;
  if (info.level == KORVisRayTracingLogNotification::LevelConfig && std::strcmp(_texts[0], kConfigText) == 0) {
    for (int key = 0; key < kConfigKeyCount; ++key) {
      if (std::strcmp(_texts[1], kConfigKeys[key]) == 0) {
        _configKey = key;
        break;
      }
    }
  }
}

// Only the last chunk is tried, so a 64-byte record that meets 40 free bytes leaves them unused
// and starts a new chunk. The caller must write a record and advance `used` at once, since a chunk
// without one breaks PassFront.
PendingLogQueue::Chunk* PendingLogQueue::RoomAtEnd(Chunks& chain, std::size_t bytes) {
  Chunk* last = chain._last;
  if (last && last->capacity - last->used >= bytes) return last;
  if (bytes > kChunkBytes) {
    last = NewChunk(bytes);
  } else {
    // The pool's chunks are taken without a look at their capacity, which relies on nothing but
    // kChunkBytes chunks ever being put there.
    last = _pool.TakeFirst();
    if (!last) last = NewChunk(kChunkBytes);
  }
  // A pooled chunk still has the `used` of its last filling.
  last->used = 0;
  chain.Append(last);
  return last;
}

PendingLogQueue::Pushed PendingLogQueue::Push(const Measured& record, Chunks& released) {
  const LogInfo& info = record._info;
  Pushed pushed;
  // A refused record takes no sequence number and leaves the rule's counts alone.
  if (!_rule.Admits(info.level)) return pushed;
  const std::size_t bytes = record._bytes;
  // Room is found before the rule counts the record, so that a failed allocation leaves both as
  // they were.
  const SupersedeRule::Placement placement = _rule.Place(info.level, info.progress, record._configKey);
  Chunk* last = RoomAtEnd(_chains[placement.lane], bytes);
  _rule.Commit(placement);

  if (placement.kind != SupersedeRule::kNoKind) {
    // An older record of the kind waiting in its slot is superseded now.
    Chunks& slot = _chains[SupersedeRule::kLanes + placement.kind];
    if (!slot.Empty()) {
      DropFront(slot, released);
      ++pushed.superseded;
    }
    // Set before DropSuperseded runs, so that an older record of this kind still in a lane is let
    // go there and not moved to the slot.
    _newestOfKind[placement.kind] = placement.sequence;
  }

  unsigned char* out = last->Bytes() + last->used;
  WriteHead(out, Head{placement.sequence, info.timeStamp, info.level, info.progress, info.sourceId, placement.mark,
                      static_cast<std::int16_t>(placement.barBefore), static_cast<std::int16_t>(placement.kind)});
  out += kHeadBytes;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(out, record._texts[i], std::size_t{record._lengths[i]} + 1);
    out += std::size_t{record._lengths[i]} + 1;
  }
  last->used += bytes;
  ++_size;
  pushed.queued = true;
  // This may take out the record just written: with a bound of 0, one in lane 0 leaves its lane at
  // once, and moves to its slot if it has a kind.
  if (!_rule.KeepsEverything()) pushed.superseded += DropSuperseded(released);
  return pushed;
}

void PendingLogQueue::DropFront(Chunks& chain, Chunks& released) noexcept {
  --_size;
  Chunk* emptied = chain.PassFront();
  if (!emptied) return;
  // Under a flood the next posts take it up at once; GiveBack cuts the pool at the next drain.
  if (emptied->capacity == kChunkBytes) {
    _pool.Append(emptied);
  } else {
    released.Append(emptied);
  }
}

std::size_t PendingLogQueue::DropSuperseded(Chunks& released) {
  std::size_t dropped = 0;
  for (int lane = 0; lane < SupersedeRule::kLanes; ++lane) {
    Chunks& chain = _chains[lane];
    while (const unsigned char* front = chain.Front()) {
      const Head head = HeadOf(front);
      // Age and marks are ordered within a lane, so behind the first record that stays no other
      // can be superseded, and the scan may stop. With a bound of 100, the record with sequence 0
      // is kept at least until 101 records have been posted.
      if (!_rule.Superseded(lane, head.sequence, head.mark)) break;
      if (head.kind != SupersedeRule::kNoKind && _newestOfKind[head.kind] == head.sequence) {
        // Its labels are still the last word: it waits in its slot, where only a newer record of
        // its kind lets it go. Failing that (no memory), it stays where it is, kept.
        const std::size_t bytes = Record(front).Bytes();
        Chunks& slot = _chains[SupersedeRule::kLanes + head.kind];
        Chunk* room = nullptr;
        try {
          room = RoomAtEnd(slot, bytes);
        } catch (const std::bad_alloc&) {
          break;
        }
        // The head goes along unchanged, so the record keeps its sequence and a drain still reads
        // it in its old position. The copy must come before DropFront, which may give the source
        // chunk to the pool.
        std::memcpy(room->Bytes() + room->used, front, bytes);
        room->used += bytes;
        // Offsets the decrement in DropFront: a moved record is still queued, and is not counted
        // as dropped.
        ++_size;
      } else {
        ++dropped;
      }
      DropFront(chain, released);
    }
  }
  return dropped;
}

bool PendingLogQueue::PopFront(LogInfo& info, int& barBefore, Chunks& surplus) {
  if (_size == 0) return false;
  const Chunk* chunks[kChains];
  std::size_t offsets[kChains];
  for (int i = 0; i < kChains; ++i) {
    chunks[i] = _chains[i]._first;
    offsets[i] = _chains[i]._firstOffset;
  }
  Chunks& chain = _chains[Batch::Oldest(chunks, offsets)];
  const Record record(chain.Front());
  // Copied before anything is taken out, so a throw here leaves the queue as it was.
  record.CopyTo(info);
  barBefore = record.BarBefore();
  --_size;
  if (Chunk* emptied = chain.PassFront()) Recycle(emptied, PoolWanted(), surplus);
  // Everything before was handled: the bar is the dialog's own again for what comes next.
  if (_size == 0) _rule.StartBatch();
  return true;
}

PendingLogQueue::Batch PendingLogQueue::TakeAll() noexcept {
  _size = 0;
  _rule.StartBatch();
  Batch batch;
  for (int i = 0; i < kChains; ++i) batch._chains[i] = std::move(_chains[i]);
  return batch;
}

PendingLogQueue::Chunks PendingLogQueue::GiveBack(Batch taken, bool drainsOn) noexcept {
  Chunks batch;
  for (Chunks& chain : taken._chains) batch.Splice(chain);
  // Recorded before PoolWanted is asked, so that this batch counts too. After a drain of 40 chunks
  // the pool may keep 40 through the next seven calls; the eighth overwrites the entry.
  _recent[_nextRecent] = batch._count;
  _nextRecent = (_nextRecent + 1) % kRecentDrains;
  const std::size_t wanted = drainsOn ? PoolWanted() : 0;
  Chunks surplus;
  // The lock is held here: the common cases take one step, whatever the batch's size.
  if (wanted == 0) {
    surplus.Splice(batch);
    surplus.Splice(_pool);
    return surplus;
  }
  // With 5 wanted, 2 pooled and 3 in the batch, the whole batch is spliced in. Otherwise chunks
  // are sorted one by one, and the pool itself may need cutting, since DropFront adds to it
  // without a limit.
  if (batch._oversize == 0 && _pool._count + batch._count <= wanted) {
    _pool.Splice(batch);
    return surplus;
  }
  while (Chunk* chunk = batch.TakeFirst()) Recycle(chunk, wanted, surplus);
  while (_pool._count > wanted) surplus.Append(_pool.TakeFirst());
  return surplus;
}

std::size_t PendingLogQueue::HeldBytes() const noexcept {
  std::size_t bytes = 0;
  auto add = [&](const Chunks& chain) {
    // Counts whole capacities, not the bytes in use, so the figure follows allocations rather than
    // records.
    for (const Chunk* chunk = chain._first; chunk; chunk = chunk->next) bytes += sizeof(Chunk) + chunk->capacity;
  };
  for (const Chunks& chain : _chains) add(chain);
  add(_pool);
  return bytes;
}

std::size_t PendingLogQueue::PoolWanted() const noexcept {
  return *std::max_element(std::begin(_recent), std::end(_recent));
}

void PendingLogQueue::Recycle(Chunk* chunk, std::size_t wanted, Chunks& surplus) noexcept {
  if (chunk->capacity == kChunkBytes && _pool._count < wanted) {
    _pool.Append(chunk);
  } else {
    surplus.Append(chunk);
  }
}

}  // namespace vrttc_logdialog
