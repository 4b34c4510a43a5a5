// Shared by the fuzzers: reading choices from the input, the module session, a private folder.
#include "FuzzSupport.h"

#include "koremu/Commands.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"

#include "KORCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>

extern char** environ;

namespace vrttc_fuzz {

std::string Input::Text(std::size_t max) {
  std::size_t length = Byte();
  std::string text;
  if (length == 255) {
    // A long text: a piece repeated up to `max` bytes.
    const std::size_t pieceLength = 1 + Pick(16);
    std::string piece;
    for (std::size_t i = 0; i < pieceLength; ++i) piece += static_cast<char>(Byte());
    const std::size_t total = max / 2 + Pick(static_cast<unsigned>(max / 2 + 1));
    while (text.size() + piece.size() <= total) text += piece;
    return text;
  }
  for (std::size_t i = 0; i < length && i < max && !Empty(); ++i) text += static_cast<char>(Byte());
  return text;
}

void StartModuleSessionOnce(const std::string& resources) {
  static bool started = false;
  if (started) return;
  started = true;
  RestoreEnvironment();  // notes the environment as it was before any input changed it
  koremu::SetResourceDirectory(resources);
  koremu::ResetHost();
  // Nothing reads the journal but a trace of the session fuzzer's events; making its entries
  // took a fifth of the session targets' time.
  koremu::SetJournalling(std::getenv("VRTTC_FUZZ_TRACE") != nullptr);
  std::string error;
  if (!koremu::LoadModule(VRTTC_MODULE_DIR, "VisRayTracingToggleCommand", error))
    Fail("cannot load the module: " + error);
  if (koremu::StartWorkshop() != 1) Fail("the workshop asked no add-in");
  koremu::RunTurn();
}

const std::string& PrivateFolder() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vrttc-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder");
    // Removed at exit; the fuzzer's own files live elsewhere.
    static const std::string removeAtExit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
  }();
  return folder;
}

void RestoreEnvironment() {
  static const std::map<std::string, std::string> original = [] {
    std::map<std::string, std::string> saved;
    for (char** entry = environ; entry && *entry; ++entry) {
      const std::string text = *entry;
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) saved[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return saved;
  }();
  std::vector<std::string> added;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!original.count(name)) added.push_back(name);
  }
  for (const std::string& name : added) unsetenv(name.c_str());
  for (const auto& [name, value] : original) {
    const char* now = getenv(name.c_str());
    if (!now || value != now) setenv(name.c_str(), value.c_str(), 1);
  }
}

void DialogTracker::Update() {
  for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog")) {
    if (record.destroyed || record.createdByHost) continue;
    auto* command = const_cast<KORCommand*>(record.command);
    bool known = false;
    for (const TrackedDialog& dialog : _dialogs) known = known || dialog.weak.Get() == command;
    if (known) continue;
    _dialogs.push_back({KORBaseUnknown_WR(command), command});
    ++_seen;
  }
  koremu::ForgetCommandRecords();
  std::erase_if(_dialogs, [](const TrackedDialog& dialog) { return dialog.weak.Get() == nullptr; });
}

std::vector<KORCommand*> DialogTracker::Alive() {
  std::vector<KORCommand*> alive;
  for (const TrackedDialog& dialog : _dialogs)
    if (dialog.weak.Get()) alive.push_back(dialog.command);
  return alive;
}

namespace {

// An exception that escapes an input ends the process; its line says which, in the same form.
const bool terminateHandlerSet = [] {
  std::set_terminate([] {
    std::string what = "no exception";
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
        what = "an exception of unknown type";
      }
    }
    std::fprintf(stderr, "==%d== ERROR: terminate: %s\n", static_cast<int>(getpid()), what.c_str());
    std::fflush(stderr);
    std::abort();
  });
  return true;
}();

}  // namespace

void Fail(const std::string& what) {
  // "ERROR:" in the line: libFuzzer's fork mode keeps only such lines of a job that failed.
  std::fprintf(stderr, "==%d== ERROR: invariant broken: %s\n", static_cast<int>(getpid()), what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vrttc_fuzz
