// Where the host reads resources from: the module's catalogs.
#include "platform/Catalog.h"
#include "koremu/Host.h"

namespace {

std::string& Resources() {
  static auto* directory = new std::string;
  return *directory;
}

}  // namespace

namespace koremu {

void SetResourceDirectory(const std::string& directory) {
  Resources() = directory;
  core::ClearCatalogCache();
}

const std::string& ResourceDirectory() { return Resources(); }

}  // namespace koremu
