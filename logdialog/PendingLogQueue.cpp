// The log dialog's queue of posted records: the packed form, chunk chains, the pool and its cut after each drain.
#include "PendingLogQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace vrttc_logdialog {

namespace {

// A packed record: this head, then the three texts, each with its terminating zero, the whole
// rounded up to the head's alignment so that the next head is aligned too.
struct Head {
  std::int64_t timeStamp;
  std::int32_t level;
  float progress;
  std::uint32_t sourceId;
  std::uint32_t lengths[3];
};

constexpr std::size_t kAlign = alignof(Head);

constexpr std::size_t PackedBytes(std::size_t textBytes) {
  return (sizeof(Head) + textBytes + 3 + kAlign - 1) / kAlign * kAlign;
}

PendingLogQueue::Chunk* NewChunk(std::size_t capacity) {
  void* memory = ::operator new(sizeof(PendingLogQueue::Chunk) + capacity);
  auto* chunk = new (memory) PendingLogQueue::Chunk;
  chunk->capacity = capacity;
  return chunk;
}

void DeleteChunk(PendingLogQueue::Chunk* chunk) noexcept { ::operator delete(chunk); }

}  // namespace

void PendingLogQueue::Record::CopyTo(LogInfo& info) const {
  Head head;
  std::memcpy(&head, _bytes, sizeof head);
  const char* text = reinterpret_cast<const char*>(_bytes + sizeof head);
  info.timeStamp = head.timeStamp;
  info.level = static_cast<KORVisRayTracingLogNotification::LogLevel>(head.level);
  info.progress = head.progress;
  info.sourceId = head.sourceId;
  info.text.BuildFromChar(text);
  text += head.lengths[0] + 1;
  info.detail1.BuildFromChar(text);
  text += head.lengths[1] + 1;
  info.detail2.BuildFromChar(text);
}

std::size_t PendingLogQueue::Record::Bytes() const noexcept {
  Head head;
  std::memcpy(&head, _bytes, sizeof head);
  return PackedBytes(std::size_t{head.lengths[0]} + head.lengths[1] + head.lengths[2]);
}

PendingLogQueue::Chunks::Chunks(Chunks&& other) noexcept
    : _first(std::exchange(other._first, nullptr)),
      _last(std::exchange(other._last, nullptr)),
      _count(std::exchange(other._count, 0)),
      _oversize(std::exchange(other._oversize, 0)),
      _firstOffset(std::exchange(other._firstOffset, 0)) {}

PendingLogQueue::Chunks& PendingLogQueue::Chunks::operator=(Chunks&& other) noexcept {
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
  _firstOffset = 0;
  chunk->next = nullptr;
  return chunk;
}

PendingLogQueue::Measured::Measured(const LogInfo& info)
    : _info(info),
      _texts{info.text.ConvertToChar(), info.detail1.ConvertToChar(), info.detail2.ConvertToChar()} {
  std::size_t textBytes = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t length = std::strlen(_texts[i]);
    if (length > UINT32_MAX) throw std::length_error("log record text too long");
    _lengths[i] = static_cast<std::uint32_t>(length);
    textBytes += length;
  }
  _bytes = PackedBytes(textBytes);
}

void PendingLogQueue::Push(const Measured& record) {
  const std::size_t bytes = record._bytes;
  Chunk* last = _queue._last;
  if (!last || last->capacity - last->used < bytes) {
    if (bytes > kChunkBytes) {
      last = NewChunk(bytes);
    } else {
      last = _pool.TakeFirst();
      if (!last) last = NewChunk(kChunkBytes);
    }
    last->used = 0;
    _queue.Append(last);
  }

  const LogInfo& info = record._info;
  const Head head{info.timeStamp,
                  info.level,
                  info.progress,
                  info.sourceId,
                  {record._lengths[0], record._lengths[1], record._lengths[2]}};
  unsigned char* out = last->Bytes() + last->used;
  std::memcpy(out, &head, sizeof head);
  out += sizeof head;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(out, record._texts[i], std::size_t{record._lengths[i]} + 1);
    out += std::size_t{record._lengths[i]} + 1;
  }
  last->used += bytes;
  ++_size;
}

bool PendingLogQueue::PopFront(LogInfo& info, Chunks& surplus) {
  if (_size == 0) return false;
  Chunk* first = _queue._first;
  const Record record(first->Bytes() + _queue._firstOffset);
  record.CopyTo(info);
  --_size;
  _queue._firstOffset += record.Bytes();
  if (_queue._firstOffset < first->used) return true;
  Recycle(_queue.TakeFirst(), PoolWanted(), surplus);
  return true;
}

PendingLogQueue::Chunks PendingLogQueue::TakeAll() noexcept {
  _size = 0;
  return std::move(_queue);
}

PendingLogQueue::Chunks PendingLogQueue::GiveBack(Chunks batch, bool drainsOn) noexcept {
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
  if (batch._oversize == 0 && _pool._count + batch._count <= wanted) {
    _pool.Splice(batch);
    return surplus;
  }
  while (Chunk* chunk = batch.TakeFirst()) Recycle(chunk, wanted, surplus);
  while (_pool._count > wanted) surplus.Append(_pool.TakeFirst());
  return surplus;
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
