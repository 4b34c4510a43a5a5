// Header arguments: keyed counted values, their iterator, boxed integers and the current arguments.
#include "objects/HostAllocation.h"
#include "objects/Classes.h"
#include "commands/CurrentArguments.h"
#include "KORCommandHeader.h"
#include "KORMetaClass.h"

#include <vector>

namespace {

// The arguments of the header whose command is being created (interactive thread only).
KORAfrCommandHeaderArgs* currentArguments = nullptr;

}  // namespace

KORAfrCommandHeaderArg::KORAfrCommandHeaderArg(const KORString& id, const KORBaseUnknown_var& value)
    : _id(id), _value(value) {}
KORAfrCommandHeaderArg::~KORAfrCommandHeaderArg() = default;
const KORString& KORAfrCommandHeaderArg::GetID() const { return _id; }
const KORBaseUnknown_var& KORAfrCommandHeaderArg::GetValue() const { return _value; }
void KORAfrCommandHeaderArg::SetValue(const KORBaseUnknown_var& value) { _value = value; }

// Set keeps each id to one entry, and lookups are linear scans comparing ids.
struct KORAfrCommandHeaderArgs::Data {
  std::vector<KORAfrCommandHeaderArg*> entries;  // counted, in the order first set
};

KORAfrCommandHeaderArgs::KORAfrCommandHeaderArgs() : _data(new Data) {}

KORAfrCommandHeaderArgs::~KORAfrCommandHeaderArgs() {
  // Gives back the one reference Set took on each entry; an entry held elsewhere outlives the set.
  for (KORAfrCommandHeaderArg* entry : _data->entries) entry->Release();
  delete _data;
}

// An id already present keeps its entry and position and just gets the new value. SelectHeader
// depends on this: selecting a header twice sets "KORAfrCheckState" twice, yet Count grows by one
// only the first time. The last parameter is ignored.
void KORAfrCommandHeaderArgs::Set(const KORString& id, const KORBaseUnknown_var& value, int) {
  for (KORAfrCommandHeaderArg* entry : _data->entries) {
    if (entry->GetID() == id) {
      entry->SetValue(value);
      return;
    }
  }
  KORAfrCommandHeaderArg* entry;
  {
    koremu::core::InternalAllocation internal;  // a Set always takes
    entry = new KORAfrCommandHeaderArg(id, value);
  }
  entry->AddRef();
  _data->entries.push_back(entry);
}

// An unknown id gives an empty variable, which a caller cannot tell from an entry whose stored
// value is empty.
KORBaseUnknown_var KORAfrCommandHeaderArgs::Get(const KORString& id) const {
  for (KORAfrCommandHeaderArg* entry : _data->entries) {
    if (entry->GetID() == id) return entry->GetValue();
  }
  return KORBaseUnknown_var();
}

// The iterator comes with one reference, which the caller must release.
KORAfrCommandHeaderArgsIterator* KORAfrCommandHeaderArgs::CreateIterator() {
  auto* iterator = new KORAfrCommandHeaderArgsIterator(this);  // null when memory is exhausted
  if (iterator) iterator->AddRef();
  return iterator;
}

int KORAfrCommandHeaderArgs::Count() const { return static_cast<int>(_data->entries.size()); }

// The entry is borrowed: no reference is added. Next relies on the null for an index out of range
// to detect the end.
KORAfrCommandHeaderArg* KORAfrCommandHeaderArgs::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return _data->entries[static_cast<std::size_t>(index)];
}

KORAfrCommandHeaderArgsIterator::KORAfrCommandHeaderArgsIterator(KORAfrCommandHeaderArgs* args)
    : _args(args), _index(-1) {
  if (_args) _args->AddRef();  // the set lives while it is iterated
}

KORAfrCommandHeaderArgsIterator::~KORAfrCommandHeaderArgsIterator() {
  if (_args) _args->Release();
}

int KORAfrCommandHeaderArgsIterator::First(KORAfrCommandHeaderArg*& entry) {
  _index = -1;
  return Next(entry);
}

// With two entries, successive calls return 0, 1 and then -1, with `entry` null at the end. The
// Count check stops `_index` from growing when Next is called again after that.
int KORAfrCommandHeaderArgsIterator::Next(KORAfrCommandHeaderArg*& entry) {
  entry = nullptr;
  if (!_args || _index >= _args->Count()) return -1;
  ++_index;
  entry = _args->At(_index);
  return entry ? _index : -1;
}

// Null when no CurrentArgumentsScope is active. No reference is added for the caller.
KORAfrCommandHeaderArgs* KORAfrGetArguments() { return currentArguments; }

KORBoxingOfint::KORBoxingOfint(int value) : _value(value) {}
KORBoxingOfint::~KORBoxingOfint() = default;
KORMetaClass* KORBoxingOfint::GetMetaObject() const { return MetaObject(); }
const char* KORBoxingOfint::IsA() const { return MetaObject()->GetClassName(); }
int KORBoxingOfint::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}
KORMetaClass* KORBoxingOfint::MetaObject() {
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KORBoxingOfint", Implementation, KORBaseUnknown::MetaObject(), sizeof(KORBoxingOfint));
  return meta;
}

// Returns 0 on success. If the object does not cast to this class, it returns -1 and leaves
// `value` untouched.
int KORBoxingOfint::Unbox(const KORBaseUnknown_var& boxed, int& value) {
  auto* box = static_cast<KORBoxingOfint*>(KORSysDynamicCast(boxed.Get(), MetaObject()));
  if (!box) return -1;
  value = box->_value;
  return 0;
}

namespace koremu::core {

// Takes no reference, so the caller must keep `args` alive for the whole scope. Saving the
// previous pointer lets scopes nest: if a command being created selects another header, the outer
// arguments return when the inner scope ends.
CurrentArgumentsScope::CurrentArgumentsScope(KORAfrCommandHeaderArgs* args)
    : _saved(currentArguments) {
  currentArguments = args;
}

CurrentArgumentsScope::~CurrentArgumentsScope() { currentArguments = _saved; }

}  // namespace koremu::core
