// Where the host applications find the module when no folder is given.
#include "InstallPaths.h"

#include <filesystem>
#include <system_error>

namespace korhost {

std::string DefaultModuleDirectory(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return (exe.parent_path() / ".." / "lib").lexically_normal().string();
}

}  // namespace korhost
