// The process-wide map from header identifier to header name.
#include "RayTracingHeaderId.h"

#include "RayTracingHeaderTable.h"

#include <stdexcept>

namespace {

// Built on first use so that registrations in other files may fill it while the module loads.
std::map<RayTracingHeaderId, KORString>& HeaderNames() {
  static std::map<RayTracingHeaderId, KORString> names;
  return names;
}

}  // namespace

const KORString& RayTracingHeaderNames::NameOf(RayTracingHeaderId id) {
  const auto& names = HeaderNames();
  auto found = names.find(id);
  if (found == names.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

void RayTracingHeaderNames::Fill() {
  auto& names = HeaderNames();
  for (const HeaderFacts& facts : vrttc_headers::kHeaderTable) names[facts.id] = facts.name;
}

void RayTracingHeaderNames::Clear() { HeaderNames().clear(); }

const std::map<RayTracingHeaderId, KORString>& RayTracingHeaderNames::Map() { return HeaderNames(); }
