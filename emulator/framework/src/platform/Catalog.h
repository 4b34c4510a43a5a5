// The message catalogs read from the resource directory.
#pragma once

#include <string>

namespace koremu::core {

// The text of `key` in catalog `catalog`; false when the catalog or the key is missing.
bool LookupCatalog(const std::string& catalog, const std::string& key, std::string& text);
void ClearCatalogCache();

}  // namespace koremu::core
