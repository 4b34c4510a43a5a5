// The walk over /proc/self/cgroup's hierarchies, shared by the core count and the server's
// memory budget.
#include "render/CgroupWalk.h"

#include <fstream>
#include <sstream>

namespace render {
namespace {

namespace fs = std::filesystem;

// Asks settingIn at the cgroup's own folder, then at its parents up to the mount itself, and keeps
// the least value, because a limit set on an ancestor binds the groups below it. For "/a/b" the
// folders are mount/a/b, mount/a and mount.
std::optional<std::int64_t> SmallestUp(const fs::path& mount, fs::path cgroup, bool unified,
                                       const CgroupSettingIn& settingIn) {
  std::optional<std::int64_t> smallest;
  for (;;) {
    // relative_path() drops the leading slash; joining an absolute path would replace the mount.
    const std::optional<std::int64_t> here = settingIn(mount / cgroup.relative_path(), unified);
    if (here && (!smallest || *here < *smallest)) smallest = here;
    // Tested after the query, so the mount's own folder is asked before the walk ends.
    if (!cgroup.has_relative_path()) return smallest;
    cgroup = cgroup.parent_path();
  }
}

// Compares whole names: "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool HasController(const std::string& list, const std::string& name) {
  std::istringstream controllers(list);
  std::string one;
  while (std::getline(controllers, one, ','))
    if (one == name) return true;
  return false;
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadSystemFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::int64_t> SmallestCgroupSetting(const std::string& procSelfCgroup, const std::string& cgroupRoot,
                                                  const std::string& controller,
                                                  const std::vector<std::string>& v1Mounts,
                                                  const CgroupSettingIn& settingIn) {
  std::optional<std::int64_t> smallest;
  auto keep = [&](std::optional<std::int64_t> value) {
    if (value && (!smallest || *value < *smallest)) smallest = value;
  };
  std::istringstream lines(procSelfCgroup);
  std::string line;
  const fs::path root(cgroupRoot);
  while (std::getline(lines, line)) {
    // "ID:CONTROLLERS:PATH"; the unified hierarchy is "0::PATH".
    const std::size_t first = line.find(':');
    // The first two colons split the line, so a path may itself hold colons.
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const fs::path cgroup = line.substr(second + 1);
    if (controllers.empty()) {
      // The unified hierarchy may be mounted at the root or, beside v1 controllers, in "unified";
      // both are asked, and the smaller answer wins.
      keep(SmallestUp(root, cgroup, true, settingIn));
      keep(SmallestUp(root / "unified", cgroup, true, settingIn));
    } else if (HasController(controllers, controller)) {
      for (const std::string& mount : v1Mounts) keep(SmallestUp(root / mount, cgroup, false, settingIn));
    }
  }
  return smallest;
}

}  // namespace render
