// A global operator new that can be told to fail, for the fault sweep's standard allocations.
#include "FailingNew.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// On every thread: the renderer's thread posts log records too.
std::atomic<long> successesBeforeFailure{-1};
std::atomic<std::size_t> allocations{0};
std::atomic<bool> counting{false};

// Only the module's own allocations count: the host's bookkeeping is not what is swept. The
// allocation is the module's when the first caller outside the standard library (which makes
// the allocations of std::string and friends on the module's behalf) is the module's code.
bool FromTheModule(void* caller) {
  void* frames[12];
  const int count = backtrace(frames, 12);
  bool pastNew = false;
  for (int i = 0; i < count; ++i) {
    Dl_info info;
    if (!dladdr(frames[i], &info) || !info.dli_fname) return false;
    if (!pastNew) {
      pastNew = frames[i] == caller;  // the frames before are this file's own
      if (!pastNew) continue;
    }
    if (std::strstr(info.dli_fname, "libstdc++")) continue;
    return std::strstr(info.dli_fname, "libVisRayTracingToggleCommand") != nullptr;
  }
  return false;
}

// Whether this allocation is the one to fail.
bool FailThisOne(void* caller) {
  if (successesBeforeFailure < 0 && !counting) return false;
  if (!FromTheModule(caller)) return false;
  ++allocations;
  long before = successesBeforeFailure.load();
  while (before >= 0) {
    if (successesBeforeFailure.compare_exchange_weak(before, before - 1)) return before == 0;
  }
  return false;
}

void* Allocate(std::size_t size, void* caller) {
  if (FailThisOne(caller)) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t size, void* caller) noexcept {
  if (FailThisOne(caller)) return nullptr;
  return std::malloc(size ? size : 1);
}

}  // namespace

namespace vrttc_test {

void FailStandardAllocationAfter(long successes) {
  successesBeforeFailure = successes;
  counting = successes >= 0;
}
std::size_t StandardAllocationCount() { return allocations; }

}  // namespace vrttc_test

void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, __builtin_return_address(0));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
