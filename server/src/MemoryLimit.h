// How much memory the server may take by default: a share of the machine's memory, or of its
// cgroup's memory limit when that is lower.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korrender {

// The share of the memory available to the process that --max-memory defaults to: the rest is
// the system's, the other ranks' on the machine, and what the estimates leave out.
inline constexpr int kDefaultMemoryPercent = 75;

// What the server takes before any job (its code, its threads, the library's own): 19 MiB
// measured idle, with room for the connections' state.
inline constexpr std::int64_t kServerBaseBytes = std::int64_t{64} << 20;

// gRPC's share of a budget of `maxMemory` for its buffers (its resource quota): a sixteenth, and
// at least room for four requests of the largest size.
std::int64_t TransportQuota(std::int64_t maxMemory, int maxMessageMb);

// What jobs may reserve of `maxMemory`: the rest after the server's base and gRPC's share; 0 or
// less when nothing is left.
std::int64_t JobsBudget(std::int64_t maxMemory, int maxMessageMb);

// The smallest memory limit of the process's cgroups on the way up to the root, in bytes;
// nothing when none sets one. `procSelfCgroup` is the text of /proc/self/cgroup; `cgroupRoot`
// is where the hierarchies are mounted (/sys/fs/cgroup): the unified one (memory.max, "max" for
// none) or the memory controller's (memory.limit_in_bytes).
std::optional<std::int64_t> CgroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot);

// The machine's memory (MemTotal of `procMeminfo`, the text of /proc/meminfo), in bytes; 0 when
// it says none.
std::int64_t MachineMemory(const std::string& procMeminfo);

// kDefaultMemoryPercent of the machine's memory or of the cgroup's limit, whichever is lower, as
// this process sees them.
std::int64_t DefaultMemoryBudget();

}  // namespace korrender
