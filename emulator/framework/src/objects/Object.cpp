// The root object: reference counts, the host allocator, live-object counting and null holders.
#include "objects/HostAllocation.h"
#include "objects/Lifetime.h"
#include "objects/Classes.h"
#include "objects/Subscriptions.h"
#include "objects/ObjectNames.h"
#include "KORBaseUnknown.h"
#include "KORMetaClass.h"
#include "koremu/Host.h"
#include "koremu/ObjectModel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<std::size_t> liveObjects{0};
std::atomic<int> failuresToInject{0};
// The host allocations that succeed before the one that fails (-1: no such failure armed).
std::atomic<long> successesBeforeFailure{-1};
std::atomic<std::size_t> hostAllocations{0};
thread_local int internalAllocationDepth = 0;

// The count an object is given while its last Release destroys it: far from 0, so that
// AddRef/Release pairs made from its destructors never reach 0 again.
constexpr unsigned long kDying = 1UL << 62;
constexpr unsigned long kDyingFloor = kDying >> 1;

// Objects being destroyed by their last Release on this thread, innermost last.
thread_local std::vector<const KORBaseUnknown*> beingReleased;

unsigned long Visible(unsigned long count) { return count >= kDyingFloor ? 0 : count; }

}  // namespace

bool IID::operator==(const IID& other) const {
  return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
         std::memcmp(data4, other.data4, sizeof data4) == 0;
}

const IID IID_KORBaseUnknown = {0x4b4f5200u, 0x0001u, 0x0000u, {0x4b, 0x4f, 0x52, 0, 0, 0, 0, 0x01}};

KORNullVarError::KORNullVarError() : std::logic_error("use of an empty KORBaseUnknown_var") {}

void ThrowErrorNullVar() { throw KORNullVarError(); }

KORBaseUnknown::KORBaseUnknown() : _refCount(0), _weakAnchor(nullptr) {
  liveObjects.fetch_add(1, std::memory_order_relaxed);
}

KORBaseUnknown::KORBaseUnknown(const KORBaseUnknown&) : _refCount(0), _weakAnchor(nullptr) {
  liveObjects.fetch_add(1, std::memory_order_relaxed);
}

KORBaseUnknown::~KORBaseUnknown() {
  if (_weakAnchor) koremu::core::DetachWeakAnchor(_weakAnchor);
  koremu::detail::DropPublisher(this);
  koremu::core::ForgetNameOnDestruction(this);
  liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

int KORBaseUnknown::QueryInterface(const IID& iid, void** object) {
  if (!object) return -1;
  if (iid == IID_KORBaseUnknown) {
    AddRef();
    *object = this;
    return 0;
  }
  *object = nullptr;
  return -1;
}

unsigned long KORBaseUnknown::AddRef() {
  return Visible(_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

unsigned long KORBaseUnknown::Release() {
  unsigned long current = _refCount.load(std::memory_order_relaxed);
  do {
    if (current == 0) return 0;  // nobody holds it: an extra Release must not wrap around
  } while (!_refCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel));
  if (current - 1 != 0) return Visible(current - 1);
  _refCount.store(kDying, std::memory_order_relaxed);
  beingReleased.push_back(this);
  struct Pop {
    ~Pop() { beingReleased.pop_back(); }
  } pop;
  delete this;
  return 0;
}

KORMetaClass* KORBaseUnknown::GetMetaObject() const { return MetaObject(); }

const char* KORBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }

int KORBaseUnknown::IsAKindOf(const char* className) const {
  return GetMetaObject()->IsAKindOf(className);
}

KORBaseUnknown* KORBaseUnknown::GetImpl(int) { return this; }

KORMetaClass* KORBaseUnknown::MetaObject() {
  static KORMetaClass* const meta =
      koremu::core::HostMeta("KORBaseUnknown", Implementation, nullptr, sizeof(KORBaseUnknown));
  return meta;
}

void* KORBaseUnknown::operator new(std::size_t size) noexcept {
  if (internalAllocationDepth == 0) {
    hostAllocations.fetch_add(1, std::memory_order_relaxed);
    int pending = failuresToInject.load(std::memory_order_relaxed);
    while (pending > 0) {
      if (failuresToInject.compare_exchange_weak(pending, pending - 1)) return nullptr;
    }
    long before = successesBeforeFailure.load(std::memory_order_relaxed);
    while (before >= 0) {
      if (successesBeforeFailure.compare_exchange_weak(before, before - 1)) {
        if (before == 0) return nullptr;
        break;
      }
    }
  }
  return ::operator new(size, std::nothrow);
}

void KORBaseUnknown::operator delete(void* memory) noexcept { ::operator delete(memory); }

unsigned long KORBaseUnknown::GetRefCount() const {
  // Acquire: a holder that reads 1 may reuse the object after the others' Release.
  return Visible(_refCount.load(std::memory_order_acquire));
}

namespace koremu {

std::size_t LiveObjectCount() { return liveObjects.load(std::memory_order_relaxed); }

void FailNextAllocations(int count) { failuresToInject.store(count > 0 ? count : 0); }

void FailAllocationAfter(long successes) { successesBeforeFailure.store(successes >= 0 ? successes : -1); }

std::size_t HostAllocationCount() { return hostAllocations.load(std::memory_order_relaxed); }

namespace core {

InternalAllocation::InternalAllocation() { ++internalAllocationDepth; }
InternalAllocation::~InternalAllocation() { --internalAllocationDepth; }

bool IsBeingReleased(const KORBaseUnknown* object) {
  return std::find(beingReleased.begin(), beingReleased.end(), object) != beingReleased.end();
}

void ReleaseOwned(KORBaseUnknown* object) {
  if (!object) return;
  // An object nobody holds goes through AddRef/Release so that its destruction is guarded
  // like any last Release.
  if (object->GetRefCount() == 0) object->AddRef();
  object->Release();
}

void ResetAllocationFailures() {
  failuresToInject.store(0);
  successesBeforeFailure.store(-1);
}

}  // namespace core
}  // namespace koremu
