// The memory a default budget is a share of: the machine's, bounded by the smallest cgroup limit
// on the way up to the root.
#include "MemoryLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct LimitCase {
  const char* name;
  std::string procSelfCgroup;
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, text
  std::optional<std::int64_t> bytes;
};

TEST(MemoryLimit, CgroupLimitIsTheSmallestOnTheWayUp) {
  const std::vector<LimitCase> cases = {
      {"UnifiedWithoutLimit", "0::/job\n", {{"job/memory.max", "max\n"}}, std::nullopt},
      {"UnifiedLimit", "0::/job\n", {{"job/memory.max", "4294967296\n"}}, 4294967296},
      {"UnifiedParentIsSmaller", "0::/a/b\n", {{"a/memory.max", "1000000\n"}, {"a/b/memory.max", "8000000\n"}},
       1000000},
      {"UnifiedChildIsSmaller", "0::/a/b\n", {{"a/memory.max", "8000000\n"}, {"a/b/memory.max", "2000000\n"}}, 2000000},
      {"UnifiedBesideVersionOne", "4:memory:/\n0::/j\n", {{"unified/j/memory.max", "3000000\n"}}, 3000000},
      {"VersionOneLimit", "4:memory:/j\n", {{"memory/j/memory.limit_in_bytes", "5000000\n"}}, 5000000},
      // Version 1 says "no limit" with the largest page-aligned number: a limit above any machine.
      {"VersionOneUnlimited", "4:memory:/j\n", {{"memory/j/memory.limit_in_bytes", "9223372036854771712\n"}},
       9223372036854771712},
      {"OtherControllersOnly", "1:cpu:/j\n", {{"cpu/j/memory.limit_in_bytes", "5000000\n"}}, std::nullopt},
      {"NothingMounted", "0::/gone\n", {}, std::nullopt},
      {"Malformed", "garbage\n0::\n", {{"memory.max", "lots\n"}}, std::nullopt},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(::testing::TempDir()) / ("memory_" + std::to_string(getpid()) + "_" + c.name);
    for (const auto& [path, text] : c.files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path) << text;
    }
    EXPECT_EQ(korrender::CgroupMemoryLimit(c.procSelfCgroup, root.string()), c.bytes);
    fs::remove_all(root);
  }
}

TEST(MemoryLimit, MachineMemoryIsMemTotal) {
  EXPECT_EQ(korrender::MachineMemory("MemFree:  100 kB\nMemTotal:       24678064 kB\n"), std::int64_t{24678064} * 1024);
  EXPECT_EQ(korrender::MachineMemory("MemFree:  100 kB\n"), 0);
}

}  // namespace
