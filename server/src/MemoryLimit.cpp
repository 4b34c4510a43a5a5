// The memory limits the process is under: /proc/meminfo and the cgroup hierarchies.
#include "MemoryLimit.h"

#include "render/CgroupWalk.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace korrender {
namespace {

namespace fs = std::filesystem;

// A limit in bytes; nothing for "max", an empty file or anything not a positive number.
std::optional<std::int64_t> BytesOf(const std::string& text) {
  char* end = nullptr;
  // Parsing stops at the first non-digit, so a trailing newline or unit does no harm; "max" has no
  // digits and leaves end at the start.
  const long long bytes = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || bytes <= 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::int64_t> CgroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  return render::SmallestCgroupSetting(procSelfCgroup, cgroupRoot, "memory", {"memory"},
                                       [](const fs::path& folder, bool unified) {
                                         return BytesOf(render::ReadSystemFile(
                                             folder / (unified ? "memory.max" : "memory.limit_in_bytes")));
                                       });
}

std::int64_t MachineMemory(const std::string& procMeminfo) {
  std::istringstream lines(procMeminfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    // The label is 9 characters long; strtoll skips the padding after it and stops before the
    // unit, so "MemTotal:  2048 kB" gives 2048 * 1024 = 2097152 bytes.
    const std::optional<std::int64_t> kib = BytesOf(line.substr(9));
    return kib ? *kib * 1024 : 0;
  }
  return 0;
}

std::int64_t TransportQuota(std::int64_t maxMemory, int maxMessageMb) {
  // The shift applies to the whole product: with 64 MiB messages the floor is 256 MiB, which beats
  // the sixteenth of 2 GiB (128 MiB) but not that of 8 GiB (512 MiB).
  return std::max(maxMemory / 16, std::int64_t{4} * maxMessageMb << 20);
}

std::int64_t JobsBudget(std::int64_t maxMemory, int maxMessageMb) {
  return maxMemory - kServerBaseBytes - TransportQuota(maxMemory, maxMessageMb);
}

std::int64_t DefaultMemoryBudget() {
  std::int64_t available = MachineMemory(render::ReadSystemFile("/proc/meminfo"));
  // Zero from MachineMemory means no usable MemTotal, so the page count stands in.
  if (available <= 0) available = std::int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGE_SIZE);
  if (const std::optional<std::int64_t> limit = CgroupMemoryLimit(render::ReadSystemFile("/proc/self/cgroup"), "/sys/fs/cgroup"))
    available = std::min(available, *limit);
  // Dividing first keeps the product from overflowing, at the cost of a few bytes: 1099 gives 10 *
  // 75 = 750.
  return available / 100 * kDefaultMemoryPercent;
}

}  // namespace korrender
