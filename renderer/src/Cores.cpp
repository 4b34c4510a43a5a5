// The cores the process may use: sched_getaffinity, and the cgroup's CPU quota when there is one.
#include "Cores.h"

#include "render/Renderer.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace render {

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cores of a quota and period in microseconds, rounded up; nothing when either is not a
// positive number ("max", -1).
std::optional<int> CoresOf(const std::string& quota, const std::string& period) {
  char* end = nullptr;
  const double q = std::strtod(quota.c_str(), &end);
  if (end == quota.c_str() || !(q > 0)) return std::nullopt;
  const double p = std::strtod(period.c_str(), &end);
  if (end == period.c_str() || !(p > 0)) return std::nullopt;
  return std::max(1, static_cast<int>(std::ceil(q / p - 1e-9)));
}

// The quota set in one cgroup folder, unified (cpu.max: "QUOTA PERIOD") or the cpu controller's.
std::optional<int> QuotaIn(const fs::path& folder, bool unified) {
  if (unified) {
    std::istringstream max(ReadText(folder / "cpu.max"));
    std::string quota, period;
    if (!(max >> quota >> period)) return std::nullopt;
    return CoresOf(quota, period);
  }
  return CoresOf(ReadText(folder / "cpu.cfs_quota_us"), ReadText(folder / "cpu.cfs_period_us"));
}

// The smallest quota from the cgroup up to the root of its hierarchy: a parent's limit holds too.
std::optional<int> SmallestQuotaUp(const fs::path& mount, fs::path cgroup, bool unified) {
  std::optional<int> smallest;
  for (;;) {
    const std::optional<int> here = QuotaIn(mount / cgroup.relative_path(), unified);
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

std::optional<int> CgroupCoreQuota(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  std::optional<int> smallest;
  auto keep = [&](std::optional<int> quota) {
    if (quota && (!smallest || *quota < *smallest)) smallest = quota;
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
      keep(SmallestQuotaUp(root, cgroup, true));
      keep(SmallestQuotaUp(root / "unified", cgroup, true));
    } else if (HasController(controllers, "cpu")) {
      for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) keep(SmallestQuotaUp(root / mount, cgroup, false));
    }
  }
  return smallest;
}

int CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0
                  ? CPU_COUNT(&set)
                  : static_cast<int>(std::thread::hardware_concurrency());
  if (const std::optional<int> quota = CgroupCoreQuota(ReadText("/proc/self/cgroup"), "/sys/fs/cgroup"))
    cores = std::min(cores, *quota);
  return std::max(1, cores);
}

}  // namespace render
