// The cores the process may use: sched_getaffinity, and the cgroup's CPU quota when there is one.
#include "Cores.h"

#include "render/CgroupWalk.h"
#include "render/Renderer.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace render {

namespace {

namespace fs = std::filesystem;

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
    std::istringstream max(ReadSystemFile(folder / "cpu.max"));
    std::string quota, period;
    if (!(max >> quota >> period)) return std::nullopt;
    return CoresOf(quota, period);
  }
  return CoresOf(ReadSystemFile(folder / "cpu.cfs_quota_us"), ReadSystemFile(folder / "cpu.cfs_period_us"));
}

}  // namespace

std::optional<int> CgroupCoreQuota(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  const std::optional<std::int64_t> cores =
      SmallestCgroupSetting(procSelfCgroup, cgroupRoot, "cpu", {"cpu", "cpu,cpuacct", "cpuacct,cpu"},
                            [](const fs::path& folder, bool unified) -> std::optional<std::int64_t> {
                              const std::optional<int> quota = QuotaIn(folder, unified);
                              if (!quota) return std::nullopt;
                              return *quota;
                            });
  if (!cores) return std::nullopt;
  return static_cast<int>(*cores);
}

int CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0
                  ? CPU_COUNT(&set)
                  : static_cast<int>(std::thread::hardware_concurrency());
  if (const std::optional<int> quota = CgroupCoreQuota(ReadSystemFile("/proc/self/cgroup"), "/sys/fs/cgroup"))
    cores = std::min(cores, *quota);
  return std::max(1, cores);
}

}  // namespace render
