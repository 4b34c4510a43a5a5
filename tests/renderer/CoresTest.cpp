// The cores a default thread count uses: the CPU affinity, bounded by a cgroup's CPU quota.
#include "../../renderer/src/Cores.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks how many cores the process may count on, from two sides. The first test writes small
// cgroup trees into a temporary folder and hands CgroupCoreQuota that folder as the root, so the
// machine's own cgroups play no part. The second asks CoreCount under a real, narrowed affinity,
// in a forked child that reports through its exit status.
struct QuotaCase {
  const char* name;
  std::string procSelfCgroup;
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, text
  std::optional<int> cores;
};

// Cores are quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2. With 3 cores
// allowed to a and 8 to a/b, the parent's 3 holds.
TEST(Cores, CgroupQuotaIsRoundedUpAndTheSmallestOnTheWayUpHolds) {
  const std::vector<QuotaCase> cases = {
      {"UnifiedWithoutQuota", "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, std::nullopt},
      {"UnifiedRoundedUp", "0::/job\n", {{"job/cpu.max", "150000 100000\n"}}, 2},
      {"UnifiedBelowOneCoreIsOne", "0::/job\n", {{"job/cpu.max", "20000 100000\n"}}, 1},
      {"UnifiedParentIsSmaller", "0::/a/b\n", {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "800000 100000\n"}}, 3},
      {"UnifiedBesideVersionOne", "1:cpu:/\n0::/j\n", {{"unified/j/cpu.max", "400000 100000\n"}}, 4},
      {"VersionOneUnlimited", "2:cpu,cpuacct:/j\n", {{"cpu,cpuacct/j/cpu.cfs_quota_us", "-1\n"},
                                                     {"cpu,cpuacct/j/cpu.cfs_period_us", "100000\n"}}, std::nullopt},
      {"VersionOneQuota", "3:cpu:/j\n", {{"cpu/j/cpu.cfs_quota_us", "250000\n"}, {"cpu/j/cpu.cfs_period_us", "100000\n"}}, 3},
      {"OtherControllersOnly", "4:memory:/j\n", {{"memory/j/cpu.cfs_quota_us", "100000\n"},
                                                 {"memory/j/cpu.cfs_period_us", "100000\n"}}, std::nullopt},
      {"NothingMounted", "0::/gone\n", {}, std::nullopt},
      {"Malformed", "garbage\n0::\n", {{"cpu.max", "lots\n"}}, std::nullopt},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(::testing::TempDir()) / ("cores_" + std::to_string(getpid()) + "_" + c.name);
    for (const auto& [path, text] : c.files) {
      fs::create_directories((root / path).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // quota is read.
      std::ofstream(root / path) << text;
    }
    EXPECT_EQ(render::CgroupCoreQuota(c.procSelfCgroup, root.string()), c.cores);
    fs::remove_all(root);
  }
}

// Run in a child, whose affinity is narrowed to one core of those the test may use.
TEST(Cores, CoreCountFollowsTheAffinity) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // _exit leaves without running the exit handlers inherited from the test process; 100 and 101
    // tell a failed affinity call from a wrong count, 1.
    if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(100);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(101);
    _exit(render::CoreCount() == 1 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
