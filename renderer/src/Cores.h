// How many cores the process may use: its CPU affinity, bounded by its cgroup's CPU quota.
#pragma once

#include <optional>
#include <string>

namespace render {

// The CPU time the process's cgroups allow it, in cores rounded up (at least 1); nothing when no
// cgroup on the way up to the root sets a quota. `procSelfCgroup` is the text of
// /proc/self/cgroup; `cgroupRoot` is where the hierarchies are mounted (/sys/fs/cgroup): the
// unified one (cpu.max) or the cpu controller's (cpu.cfs_quota_us and cpu.cfs_period_us).
std::optional<int> CgroupCoreQuota(const std::string& procSelfCgroup, const std::string& cgroupRoot);

}  // namespace render
