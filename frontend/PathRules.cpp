// What a script may name on disk: module names and file arguments stay inside their folders.
#include "PathRules.h"

#include <filesystem>

namespace korhost {

namespace fs = std::filesystem;

// Two gates for names taken from a script, each answering false with a reason in `why`.
// IsPlainName judges the text alone, while ConfineToFolder tests the text first and then the path
// with its links followed. `resolved` is written only on success.
bool IsPlainName(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "expected a name, not an empty word";
  } else if (name.find('\0') != std::string::npos) {
    why = "a name holds no NUL byte";
  } else if (name.find('/') != std::string::npos) {
    why = "expected a name without '/'";
  } else if (name == "." || name == "..") {
    why = "expected a name, not a folder";
  } else {
    return true;
  }
  return false;
}

bool ConfineToFolder(const std::string& folder, const std::string& argument, std::string& resolved,
                     std::string& why) {
  if (argument.empty()) {
    why = "expected a file name, not an empty word";
    return false;
  }
  if (argument.find('\0') != std::string::npos) {
    why = "a file name holds no NUL byte";
    return false;
  }
  const fs::path relative(argument);
  if (relative.is_absolute()) {
    why = "expected a file name relative to " + folder + ", not an absolute path";
    return false;
  }
  const fs::path normal = relative.lexically_normal();
  // Normalising moves surplus dots to the front, so the first element decides: a/../b becomes b
  // and passes, a/../../b becomes ../b and is refused.
  if (normal.empty() || *normal.begin() == "..") {
    why = "the file name leads out of " + folder;
    return false;
  }
  // Links are followed as far as they exist: the file itself may be new.
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  const fs::path target = fs::weakly_canonical(base / normal, ec);
  if (ec) {
    why = "the file name cannot be resolved: " + ec.message();
    return false;
  }
  // The comparison goes by whole path elements: /data/ab seen from /data/a is ../ab, although the
  // strings share a prefix. A result of "." is the folder itself, which is no file name.
  const fs::path inside = target.lexically_relative(base);
  if (inside.empty() || *inside.begin() == ".." || inside == ".") {
    why = "the file name leads out of " + folder;
    return false;
  }
  resolved = target.string();
  return true;
}

}  // namespace korhost
