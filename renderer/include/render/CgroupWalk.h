// A setting of the process's cgroups, as the tightest of them sets it: every hierarchy the
// process is in, from its own cgroup up to the root (a parent's limit holds too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace render {

// What one cgroup folder sets (`unified`: the v2 hierarchy's files, else the v1 controller's);
// nothing when it sets nothing there.
using CgroupSettingIn = std::function<std::optional<std::int64_t>(const std::filesystem::path& folder, bool unified)>;

// The smallest value `settingIn` finds. `procSelfCgroup` is the text of /proc/self/cgroup;
// `cgroupRoot` is where the hierarchies are mounted (/sys/fs/cgroup), the unified one at the
// root itself or beside the v1 ones as "unified"; a v1 hierarchy with `controller` may be
// mounted at any of `v1Mounts` below the root.
std::optional<std::int64_t> SmallestCgroupSetting(const std::string& procSelfCgroup, const std::string& cgroupRoot,
                                                  const std::string& controller,
                                                  const std::vector<std::string>& v1Mounts,
                                                  const CgroupSettingIn& settingIn);

// A file's text from /proc or a cgroup folder; empty when it cannot be read (one the kernel
// does not offer).
std::string ReadSystemFile(const std::filesystem::path& path);

}  // namespace render
