// Meta-classes: one per class name for the life of the process, and dynamic casts along them.
#include "objects/Classes.h"
#include "KORMetaClass.h"
#include "koremu/Journal.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What a meta-class knows. Strings are copies, while the meta-class pointers are borrowed and
// never deleted from here. `iid` and `implementationMeta` are filled only by the constructor for
// ties.
struct KORMetaClass::Data {
  std::string className;
  int kindOfClass = 0;
  KORMetaClass* baseMeta = nullptr;
  std::string extendedType;
  std::string frameworkName;
  std::size_t instanceSize = 0;
  std::optional<IID> iid;
  KORMetaClass* implementationMeta = nullptr;
};

namespace {

std::string Text(const char* text) { return text ? text : ""; }

// Meta-classes by name. The names a module passes live in its library, so each meta-class keeps
// its own copies; the registry outlives every library and is never destroyed.
struct MetaRegistry {
  std::mutex mutex;
  // The transparent comparison lets Retrieve search with a string_view, without building a
  // std::string.
  std::map<std::string, KORMetaClass*, std::less<>> byName;
};

MetaRegistry& Registry() {
  static auto* registry = new MetaRegistry;
  return *registry;
}

// Finds the meta-class of a name or makes it. The first call for a name settles its base, kind and
// size; later calls get the same pointer and their other arguments are ignored. An empty or null
// name gives null.
KORMetaClass* Retrieve(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                       const char* extendedType, const char* frameworkName,
                       std::size_t instanceSize, bool journal) {
  if (!className || !*className) return nullptr;
  MetaRegistry& registry = Registry();
  KORMetaClass* meta = nullptr;
  {
    // Search and insertion share one lock, so two threads asking for a new name get the same
    // meta-class. The base is already retrieved by then, being an argument, so a chain of
    // MetaObject calls does not lock the mutex twice.
    std::lock_guard lock(registry.mutex);
    auto found = registry.byName.find(std::string_view(className));
    if (found != registry.byName.end()) return found->second;
    meta = new KORMetaClass(className, kindOfClass, baseMeta, extendedType, frameworkName,
                            instanceSize);
    registry.byName.emplace(className, meta);
  }
  // Reached only for a new name, and outside the lock.
  if (journal) koremu::Journal([&] { return std::string("fct_RetrieveMetaObject ") + className; });
  return meta;
}

}  // namespace

// Does not enter the meta-class in the registry; Retrieve does that.
KORMetaClass::KORMetaClass(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                           const char* extendedType, const char* frameworkName,
                           std::size_t instanceSize)
    : _data(new Data) {
  _data->className = Text(className);
  _data->kindOfClass = kindOfClass;
  _data->baseMeta = baseMeta;
  _data->extendedType = Text(extendedType);
  _data->frameworkName = Text(frameworkName);
  _data->instanceSize = instanceSize;
}

// Makes the meta-class of a tie, which is not entered in the registry. Its extended type stays
// empty and its instance size 0, while the framework name is taken from the interface.
KORMetaClass::KORMetaClass(const IID& iid, const char* interfaceName, KORMetaClass* interfaceMeta,
                           KORMetaClass* implementationMeta, int kindOfClass)
    : _data(new Data) {
  _data->className = Text(interfaceName);
  _data->kindOfClass = kindOfClass;
  // A tie is a kind of its interface: the interface's chain answers IsAKindOf.
  _data->baseMeta = interfaceMeta;
  _data->iid = iid;
  _data->implementationMeta = implementationMeta;
  if (interfaceMeta) _data->frameworkName = interfaceMeta->GetFrameworkName();
}

KORMetaClass::~KORMetaClass() { delete _data; }

const char* KORMetaClass::GetClassName() const { return _data->className.c_str(); }
int KORMetaClass::GetKindOfClass() const { return _data->kindOfClass; }
KORMetaClass* KORMetaClass::GetBaseMeta() const { return _data->baseMeta; }
const char* KORMetaClass::GetExtendedType() const { return _data->extendedType.c_str(); }
const char* KORMetaClass::GetFrameworkName() const { return _data->frameworkName.c_str(); }
std::size_t KORMetaClass::GetInstanceSize() const { return _data->instanceSize; }
// Null for a meta-class that is not a tie; otherwise it points into this meta-class and is valid
// as long as it lives.
const IID* KORMetaClass::GetIID() const { return _data->iid ? &*_data->iid : nullptr; }
KORMetaClass* KORMetaClass::GetImplementationMeta() const { return _data->implementationMeta; }

// Compares names from this class up through its bases, so a class is a kind of itself. For
// KOREventSubscriber, asking for "KORBaseUnknown" fails at depth 0 and matches at depth 1. At most
// 256 classes are looked at.
int KORMetaClass::IsAKindOf(const char* className) const {
  if (!className) return 0;
  // Bounded walk: a chain that loops back (a module registering nonsense) must not hang the host.
  int depth = 0;
  for (const KORMetaClass* meta = this; meta && depth < 256; meta = meta->GetBaseMeta(), ++depth) {
    if (meta->_data->className == className) return 1;
  }
  return 0;
}

KORMetaClass* fct_RetrieveMetaObject(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                                     const char* extendedType, const char* frameworkName,
                                     std::size_t instanceSize) {
  return Retrieve(className, kindOfClass, baseMeta, extendedType, frameworkName, instanceSize, true);
}

// Returns the same pointer, with no reference added, when `meta` is the object's class or one of
// its bases; otherwise null.
KORBaseUnknown* KORSysDynamicCast(KORBaseUnknown* object, const KORMetaClass* meta) {
  if (!object || !meta) return nullptr;
  const KORMetaClass* own = object->GetMetaObject();
  if (!own) return nullptr;
  int depth = 0;
  for (const KORMetaClass* m = own; m && depth < 256; m = m->GetBaseMeta(), ++depth) {
    // The pointer test settles the common case. Names are compared as well because a meta-class
    // built directly by a constructor can share a name with a registered one.
    if (m == meta || std::strcmp(m->GetClassName(), meta->GetClassName()) == 0) return object;
  }
  return nullptr;
}

namespace koremu::core {

// Shares the registry with fct_RetrieveMetaObject, so a name the host took first also answers a
// module that asks for it.
KORMetaClass* HostMeta(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                       std::size_t instanceSize) {
  return Retrieve(className, kindOfClass, baseMeta, "KORNull", "KORSystem", instanceSize, false);
}

}  // namespace koremu::core
