// Tie support: binding a tie to its implementation, counting it, and the tie stack context.
#include "objects/Classes.h"
#include "KORTie.h"
#include "koremu/Journal.h"
#include "koremu/Modules.h"

#include <mutex>

namespace {

// Allocated once and never deleted, so a tie call made while statics are destroyed at exit still
// finds a live mutex.
std::mutex& TieMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Read or written only with TieMutex held.
koremu::TieRecord& Record() {
  static auto* record = new koremu::TieRecord;
  return *record;
}

// One slot per thread, so a tie call on one thread never changes what another thread sees as
// current.
thread_local KORBaseUnknown* currentImplementation = nullptr;

}  // namespace

KORBaseUnknown* Tie_Construct(KORBaseUnknown* tie, KORMetaClass*, KORBaseUnknown** implementationWord,
                              int, KORBaseUnknown* object, const char* implementationClass, int,
                              KORBaseUnknown* lastBound, KORCreateFunction create, void* context,
                              void** contextWord) {
  const char* className = implementationClass ? implementationClass : "";
  koremu::Journal([&] { return std::string("Tie_Construct ") + className; });
  {
    // The lock ends with this block: IsAKindOf and create() run unlocked, as a nested
    // Tie_Construct would block on this non-recursive mutex.
    std::lock_guard lock(TieMutex());
    ++Record().constructions;
    Record().lastBoundPassed = lastBound;
    Record().lastBoundReturned = nullptr;
  }
  if (!tie || !implementationWord) return nullptr;
  // The object the interface is asked of serves when it is of the implementation class;
  // otherwise the tie gets an implementation of its own.
  KORBaseUnknown* implementation = nullptr;
  if (object && *className && object->IsAKindOf(className)) {
    implementation = object;
  } else if (create) {
    implementation = create();
  }
  // The construction stays counted, with a null lastBoundReturned, and both words are left
  // untouched.
  if (!implementation) return nullptr;
  implementation->AddRef();  // the tie's reference, given back by Tie_Destruct
  *implementationWord = implementation;
  if (contextWord) *contextWord = context;
  std::lock_guard lock(TieMutex());
  Record().lastBoundReturned = implementation;
  return implementation;
}

// Answers only for KORBaseUnknown and the tie's own interface, with 0 and a reference the caller
// must release; otherwise -1, and the implementation is not asked.
int Tie_Query(KORBaseUnknown* tie, KORMetaClass* tieMeta, const IID& iid, void** object) {
  if (!object) return -1;
  *object = nullptr;
  if (!tie) return -1;
  const IID* tieIid = tieMeta ? tieMeta->GetIID() : nullptr;
  if (iid == IID_KORBaseUnknown || (tieIid && *tieIid == iid)) {
    tie->AddRef();
    *object = tie;
    return 0;
  }
  return -1;
}

unsigned long Tie_AddRef(KORBaseUnknown*, unsigned long* tieCount) {
  if (!tieCount) return 0;
  std::atomic_ref<unsigned long> count(*tieCount);
  return count.fetch_add(1) + 1;
}

// Returns 1 only to the call that takes the count from 1 to 0: from 2, successive calls return 0,
// 1, then 0.
int Tie_Release(KORBaseUnknown*, unsigned long* tieCount, void**) {
  if (!tieCount) return 0;
  std::atomic_ref<unsigned long> count(*tieCount);
  unsigned long current = count.load();
  // A failed exchange reloads `current`, so zero is tested again before each try and the count
  // cannot wrap.
  do {
    if (current == 0) return 0;  // as for any object: an extra Release changes nothing
  } while (!count.compare_exchange_weak(current, current - 1));
  return current == 1 ? 1 : 0;
}

void Tie_Destruct(KORBaseUnknown** implementationWord, void** contextWord) {
  if (contextWord) *contextWord = nullptr;
  if (!implementationWord || !*implementationWord) return;
  // The word is cleared before Release, so a second Tie_Destruct, even one reached from within it,
  // releases nothing.
  KORBaseUnknown* implementation = *implementationWord;
  *implementationWord = nullptr;
  implementation->Release();
}

Tie_StackCtx::Tie_StackCtx() : _saved(nullptr), _running(false) {}

Tie_StackCtx::~Tie_StackCtx() {
  if (_running) currentImplementation = _saved;
}

void Tie_StackCtx::Run(KORBaseUnknown*, KORBaseUnknown* implementation) {
  // Only the first Run saves: with A current, Run(B) then Run(C) still restores A at destruction.
  // Nested contexts must end in reverse order, on the thread that ran them.
  if (!_running) {
    _saved = currentImplementation;
    _running = true;
  }
  currentImplementation = implementation;
}

KORBaseUnknown* Tie_StackCtx::Current() { return currentImplementation; }

namespace koremu {

// Returns a copy taken under the lock, so later constructions do not alter it.
TieRecord GetTieRecord() {
  std::lock_guard lock(TieMutex());
  return Record();
}

namespace core {

void ResetTieRecord() {
  std::lock_guard lock(TieMutex());
  Record() = TieRecord{};
}

}  // namespace core
}  // namespace koremu
