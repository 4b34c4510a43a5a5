// Shared by the fuzzers: reading choices from the input, the module session, a private folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <cstring>
#include <string>
#include <vector>

#include "KORBaseUnknown.h"

class KORCommand;

namespace vrttc_fuzz {

struct TrackedDialog {
  KORBaseUnknown_WR weak;
  KORCommand* command;
};

// Reads choices from the fuzzer's bytes; past the end every read yields zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
  bool Empty() const { return _pos >= _size; }
  std::uint8_t Byte() { return _pos < _size ? _data[_pos++] : 0; }
  template <typename T>
  T Raw() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = Byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  // A number from 0 to count - 1 (count > 0).
  unsigned Pick(unsigned count) { return count ? Byte() % count : 0; }
  bool Flip() { return Byte() & 1; }
  // A string of at most `max` bytes: a length byte, then that many bytes (any values); a length
  // of 255 asks for a long string made by repeating what follows.
  std::string Text(std::size_t max = 4096);

 private:
  const std::uint8_t* _data;
  std::size_t _size;
  std::size_t _pos = 0;
};

// Loads the module and starts the workshop, once per process: instrumented libraries cannot
// be unloaded safely under the fuzzer. `resources` is where catalogs are read from.
void StartModuleSessionOnce(const std::string& resources = VRTTC_RESOURCE_DIR);

// A folder of our own under the system's temporary folder, made once per process.
const std::string& PrivateFolder();

// Puts the environment back to what it was at the first call: the inputs may set any variable.
void RestoreEnvironment();

// The module's log dialogs, followed through weak references, so that the host's record of
// commands can be forgotten between inputs (a long session would otherwise keep every record).
class DialogTracker {
 public:
  // Takes in the dialogs the module made since the last call; then forgets the host's records.
  void Update();
  // Those alive, in the order first seen.
  std::vector<KORCommand*> Alive();
  // How many were seen in all, and how many of them are destroyed.
  std::size_t Seen() const { return _seen; }

 private:
  std::vector<struct TrackedDialog> _dialogs;
  std::size_t _seen = 0;
};

// Stops the process with a message when an invariant does not hold.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}
// A message that takes work to make is made only when the check fails: the checks run after
// every event.
template <typename Message>
  requires std::invocable<Message>
void Check(bool condition, Message&& what) {
  if (!condition) Fail(what());
}

}  // namespace vrttc_fuzz
