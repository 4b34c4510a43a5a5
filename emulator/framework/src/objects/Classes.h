// Meta-classes, the class dictionary, and the add-in interfaces and ties made of its classes.
#pragma once

#include "KORMetaClass.h"

#include <cstddef>
#include <string>
#include <vector>

namespace koremu::core {

// A meta-class of the host's own classes (not journalled).
KORMetaClass* HostMeta(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                       std::size_t instanceSize);

// The add-in interface entries, in registration order.
struct AddinEntry {
  KORMetaClass* implementationMeta = nullptr;
  KORMetaClass* interfaceMeta = nullptr;
  KORTieCreateFunction tieCreate = nullptr;
};
std::vector<AddinEntry> AddinEntries();
bool IsClassRegistered(const std::string& className);

// Forgets which ties were made.
void ResetTieRecord();

}  // namespace koremu::core
