// The class dictionary: names made creatable and add-in interfaces, for as long as their entry lives.
#include "objects/Classes.h"
#include "KORMetaClass.h"
#include "koremu/Modules.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A creatable class name. The name is a copy, but `create` points into the code that registered
// it, so the entry must be gone before that code is unloaded.
struct ClassEntry {
  int id;
  std::string name;
  KORCreateFunction create;
};

struct InterfaceEntry {
  int id;
  koremu::core::AddinEntry entry;
};

// Entries are made and removed by static objects of libraries, also at process exit: the
// dictionary is never destroyed.
struct Dictionary {
  std::mutex mutex;
  // Numbers classes and interfaces together, so an id belongs to one entry in one of the two
  // lists.
  int lastId = 0;
  std::vector<ClassEntry> classes;        // registration order
  std::vector<InterfaceEntry> interfaces;  // registration order
};

Dictionary& TheDictionary() {
  static auto* dictionary = new Dictionary;
  return *dictionary;
}

}  // namespace

// Registers the class for as long as this object lives. With a missing name or function `_entry`
// stays 0, which tells the destructor that there is nothing to remove; real ids start at 1.
KORFillDictionary::KORFillDictionary(const char* className, KORCreateFunction create) : _entry(0) {
  if (!className || !*className || !create) return;
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  _entry = ++dictionary.lastId;
  dictionary.classes.push_back({_entry, className, create});
}

// Registers an add-in interface under the same rules; the last two arguments are ignored.
KORFillDictionary::KORFillDictionary(KORMetaClass* implementationMeta, KORMetaClass* interfaceMeta,
                                     KORTieCreateFunction tieCreate, void*, int)
    : _entry(0) {
  if (!implementationMeta || !interfaceMeta || !tieCreate) return;
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  _entry = ++dictionary.lastId;
  dictionary.interfaces.push_back({_entry, {implementationMeta, interfaceMeta, tieCreate}});
}

KORFillDictionary::~KORFillDictionary() {
  if (_entry == 0) return;
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  // Both lists are searched because the object does not record which constructor made it. If a
  // class took id 1 and an interface id 2, removing 2 finds nothing among the classes.
  std::erase_if(dictionary.classes, [this](const ClassEntry& e) { return e.id == _entry; });
  std::erase_if(dictionary.interfaces, [this](const InterfaceEntry& e) { return e.id == _entry; });
}

namespace koremu {

// Each name once, at the place of its first registration: A, B, A gives A, B.
std::vector<std::string> RegisteredClassNames() {
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  std::vector<std::string> names;
  for (const ClassEntry& entry : dictionary.classes) {
    if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
  }
  return names;
}

// Returns null for an unknown name. Once the latest registration of a name is removed, the one
// before it answers again.
KORBaseUnknown* CreateByName(const std::string& className) {
  KORCreateFunction create = nullptr;
  {
    Dictionary& dictionary = TheDictionary();
    std::lock_guard lock(dictionary.mutex);
    // The latest registration of a name wins, as a later library overrides an earlier one.
    for (auto it = dictionary.classes.rbegin(); it != dictionary.classes.rend(); ++it) {
      if (it->name == className) {
        create = it->create;
        break;
      }
    }
  }
  // Called after the lock is released, so that a constructor may itself use the dictionary without
  // deadlock.
  return create ? create() : nullptr;
}

namespace core {

bool IsClassRegistered(const std::string& className) {
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  return std::any_of(dictionary.classes.begin(), dictionary.classes.end(),
                     [&](const ClassEntry& e) { return e.name == className; });
}

// Returns a copy, so the caller can walk it without the lock; entries removed later stay in that
// copy.
std::vector<AddinEntry> AddinEntries() {
  Dictionary& dictionary = TheDictionary();
  std::lock_guard lock(dictionary.mutex);
  std::vector<AddinEntry> entries;
  for (const InterfaceEntry& e : dictionary.interfaces) entries.push_back(e.entry);
  return entries;
}

}  // namespace core
}  // namespace koremu
