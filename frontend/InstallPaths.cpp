// Where the host applications find the module when no folder is given.
#include "InstallPaths.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace korhost {

// Fills in the folders a command line leaves out, starting from the executable's own location. The
// module folder is settled before the resource folder, whose default is derived from it.
std::string DefaultModuleDirectory(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  // The dots are resolved on the text alone: /a/bin/host gives /a/bin/../lib, which becomes
  // /a/lib.
  return (exe.parent_path() / ".." / "lib").lexically_normal().string();
}

std::string ResolveFolders(const char* argv0, std::string& modules, std::string& resources) {
  namespace fs = std::filesystem;
  for (const auto& [option, folder] : {std::pair{"--modules", &modules}, std::pair{"--resources", &resources}}) {
    std::error_code ec;
    // With an error code passed, a failed lookup counts as not a directory instead of throwing.
    if (!folder->empty() && !fs::is_directory(*folder, ec))
      return std::string(option) + " " + *folder + ": not a directory";
  }
  if (modules.empty()) modules = DefaultModuleDirectory(argv0);
  if (resources.empty()) resources = (fs::path(modules) / ".." / "resources").lexically_normal().string();
  return {};
}

}  // namespace korhost
