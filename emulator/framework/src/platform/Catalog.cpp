// Message catalogs: `<resources>/<catalog>.catalog` files of `key = value` lines, read once per version of the file.
#include "platform/Catalog.h"
#include "KORMsgCatalog.h"
#include "koremu/Host.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

using Texts = std::map<std::string, std::string, std::less<>>;

// What a file was when it was read: a change of either means it is read again.
struct FileVersion {
  struct timespec modified {};
  off_t size = -1;
  bool operator==(const FileVersion& other) const {
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           size == other.size;
  }
};

struct CachedCatalog {
  FileVersion version;
  bool read = false;  // an empty catalog is read once too
  Texts texts;
};

struct CatalogCache {
  std::mutex mutex;
  std::map<std::string, CachedCatalog> byPath;
};

CatalogCache& Cache() {
  static auto* cache = new CatalogCache;
  return *cache;
}

// A catalog name names a file in the resources folder, never a path elsewhere.
bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lines are `key = value`; blank lines and lines starting with '#' are skipped, and so is any
// line without '=' or without a key. The value keeps its bytes, trailing spaces included;
// only the blanks after '=' and a line's CR are dropped. A later line for a key wins.
Texts Parse(const std::string& content) {
  Texts texts;
  std::size_t start = 0;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a UTF-8 byte-order mark
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    std::size_t equals = line.find('=', first);
    if (equals == std::string::npos) continue;
    std::size_t keyEnd = equals;
    while (keyEnd > first && IsBlank(line[keyEnd - 1])) --keyEnd;
    if (keyEnd == first) continue;
    std::size_t valueStart = equals + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
    texts[line.substr(first, keyEnd - first)] = line.substr(valueStart);
  }
  return texts;
}

// "/P1".."/Pn" replaced by the parameters in one pass, so that a parameter's own text is never
// substituted again; "/P" followed by a number out of range stays as written.
// The parameter named at `text[at]` ("/P" and digits): the longest run of digits that names
// one, so "/P12" is the twelfth when there are twelve, else the first followed by "2".
// 0 when none is named; `end` is set past the name otherwise.
int ParameterAt(const std::string& text, std::size_t at, int count, std::size_t& end) {
  if (text.compare(at, 2, "/P") != 0) return 0;
  std::size_t digits = at + 2;
  while (digits < text.size() && digits - (at + 2) < 9 && text[digits] >= '0' &&
         text[digits] <= '9') {
    ++digits;
  }
  for (std::size_t last = digits; last > at + 2; --last) {
    const int index = std::stoi(text.substr(at + 2, last - (at + 2)));
    if (index >= 1 && index <= count) {
      end = last;
      return index;
    }
  }
  return 0;
}

// "/P1".."/Pn" replaced by the parameters in one pass, so that a parameter's own text is never
// substituted again; a "/P" that names no parameter stays as written.
std::string Substitute(const std::string& text, const KORUnicodeString* parameters, int count) {
  if (!parameters || count <= 0) return text;
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = 0;
    if (int index = ParameterAt(text, i, count, end)) {
      result += parameters[index - 1].ConvertToChar();
      i = end;
    } else {
      result += text[i++];
    }
  }
  return result;
}

}  // namespace

namespace koremu::core {

bool LookupCatalog(const std::string& catalog, const std::string& key, std::string& text) {
  if (!ValidName(catalog)) return false;
  // Put together as a string: a dialog looks up dozens of texts while it is built.
  const std::string& folder = koremu::ResourceDirectory();
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += catalog;
  path += ".catalog";
  // One stat a look-up.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const FileVersion version{info.st_mtim, info.st_size};

  CatalogCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  CachedCatalog& cached = cache.byPath[path];
  if (!cached.read || !(cached.version == version)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    cached.texts = Parse(content.str());
    cached.version = version;
    cached.read = true;
  }
  auto found = cached.texts.find(key);
  if (found == cached.texts.end()) return false;
  text = found->second;
  return true;
}

void ClearCatalogCache() {
  CatalogCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.byPath.clear();
}

}  // namespace koremu::core

KORUnicodeString KORMsgCatalog::BuildMessage(const KORString& catalog, const KORString& key,
                                             const KORUnicodeString* parameters, int parameterCount,
                                             const KORUnicodeString& defaultText) {
  std::string text;
  if (!koremu::core::LookupCatalog(catalog.ConvertToChar(), key.ConvertToChar(), text)) {
    return defaultText;
  }
  return KORUnicodeString(Substitute(text, parameters, parameterCount).c_str());
}
