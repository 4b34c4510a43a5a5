// The memory limits the process is under: /proc/meminfo and the cgroup hierarchies.
#include "MemoryLimit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korrender {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A limit in bytes; nothing for "max", an empty file or anything not a positive number.
std::optional<std::int64_t> BytesOf(const std::string& text) {
  char* end = nullptr;
  const long long bytes = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || bytes <= 0) return std::nullopt;
  return bytes;
}

std::optional<std::int64_t> LimitIn(const fs::path& folder, bool unified) {
  return BytesOf(ReadText(folder / (unified ? "memory.max" : "memory.limit_in_bytes")));
}

// The smallest limit from the cgroup up to the root of its hierarchy: a parent's limit holds too.
std::optional<std::int64_t> SmallestLimitUp(const fs::path& mount, fs::path cgroup, bool unified) {
  std::optional<std::int64_t> smallest;
  for (;;) {
    const std::optional<std::int64_t> here = LimitIn(mount / cgroup.relative_path(), unified);
    if (here && (!smallest || *here < *smallest)) smallest = here;
    if (!cgroup.has_relative_path()) return smallest;
    cgroup = cgroup.parent_path();
  }
}

bool HasController(const std::string& list, const std::string& name) {
  std::istringstream controllers(list);
  std::string one;
  while (std::getline(controllers, one, ','))
    if (one == name) return true;
  return false;
}

}  // namespace

std::optional<std::int64_t> CgroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  std::optional<std::int64_t> smallest;
  auto keep = [&](std::optional<std::int64_t> limit) {
    if (limit && (!smallest || *limit < *smallest)) smallest = limit;
  };
  std::istringstream lines(procSelfCgroup);
  std::string line;
  const fs::path root(cgroupRoot);
  while (std::getline(lines, line)) {
    // "ID:CONTROLLERS:PATH"; the unified hierarchy is "0::PATH".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const fs::path cgroup = line.substr(second + 1);
    if (controllers.empty()) {
      // Mounted at the root itself, or beside the v1 hierarchies as "unified".
      keep(SmallestLimitUp(root, cgroup, true));
      keep(SmallestLimitUp(root / "unified", cgroup, true));
    } else if (HasController(controllers, "memory")) {
      keep(SmallestLimitUp(root / "memory", cgroup, false));
    }
  }
  return smallest;
}

std::int64_t MachineMemory(const std::string& procMeminfo) {
  std::istringstream lines(procMeminfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    const std::optional<std::int64_t> kib = BytesOf(line.substr(9));
    return kib ? *kib * 1024 : 0;
  }
  return 0;
}

std::int64_t TransportQuota(std::int64_t maxMemory, int maxMessageMb) {
  return std::max(maxMemory / 16, std::int64_t{4} * maxMessageMb << 20);
}

std::int64_t JobsBudget(std::int64_t maxMemory, int maxMessageMb) {
  return maxMemory - kServerBaseBytes - TransportQuota(maxMemory, maxMessageMb);
}

std::int64_t DefaultMemoryBudget() {
  std::int64_t available = MachineMemory(ReadText("/proc/meminfo"));
  if (available <= 0) available = std::int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGE_SIZE);
  if (const std::optional<std::int64_t> limit = CgroupMemoryLimit(ReadText("/proc/self/cgroup"), "/sys/fs/cgroup"))
    available = std::min(available, *limit);
  return available / 100 * kDefaultMemoryPercent;
}

}  // namespace korrender
