// Modules: loading and unloading libraries, creation by name and the general workshop.
#include "objects/Lifetime.h"
#include "koremu/MessageValue.h"
#include "objects/Classes.h"
#include "objects/Subscriptions.h"
#include "loop/TimeOuts.h"
#include "loop/DelayedDestruction.h"
#include "commands/CommandRegistry.h"
#include "commands/HeaderList.h"
#include "commands/ModuleLibraries.h"
#include "KORCommand.h"
#include "KORCommandHeader.h"
#include "KORIAfrGeneralWksAddin.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Modules.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// The address ranges a library is mapped at: whether an object's vtable or a function lies in
// it, also once it is closed (for what was left pointing into it).
struct Image {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments;

  bool Contains(std::uintptr_t address) const {
    for (const auto& [begin, end] : segments) {
      if (address >= begin && address < end) return true;
    }
    return false;
  }
  // Whether the object's class is implemented in the library: its vtable lies there.
  bool Implements(const void* object) const {
    return object && Contains(*static_cast<const std::uintptr_t*>(object));
  }
};

struct Module {
  std::string path;
  void* handle = nullptr;
  Image image;
};

std::map<std::string, Module>& Modules() {
  static auto* modules = new std::map<std::string, Module>;
  return *modules;
}

std::atomic<int> closing{0};
std::atomic<koremu::core::RenderHalt> renderHalt{nullptr};

Image ImageOf(void* handle) {
  Image image;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return image;
  struct Search {
    const link_map* map;
    Image* image;
  } search{map, &image};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr || !info->dlpi_name ||
            std::strcmp(info->dlpi_name, s->map->l_name) != 0) {
          return 0;
        }
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
          s->image->segments.emplace_back(begin, begin + header.p_memsz);
        }
        return 1;
      },
      &search);
  return image;
}

// Told by a module of an error it swallowed rather than let into the host.
void JournalSwallowedError(const char* where, const char* what) {
  try {
    koremu::Journal([&] { return std::string("SwallowedError ") + (where ? where : "") + ": " +
                          (what ? what : ""); });
  } catch (...) {
    // Called from inside the module, which must not see a failure of ours.
  }
}

typedef void (*SwallowedErrorSink)(const char* where, const char* what);
typedef void (*InstallSwallowedErrorSink)(SwallowedErrorSink sink);

bool ValidModuleName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos;
}

// The host's reference on an object it created by name: kept for the next turn when the object
// asked to be destroyed then, given back at once otherwise.
void HoldForTurn(KORBaseUnknown* object) {
  object->AddRef();
  if (!koremu::core::IsDestructionPending(object)) object->Release();
}

}  // namespace

namespace koremu {

bool LoadModule(const std::string& directory, const std::string& name, std::string& error) {
  if (!ValidModuleName(name)) {
    error = "invalid module name '" + MessageValue(name) + "'";
    return false;
  }
  if (Modules().count(name)) {
    error = "module " + name + " is loaded already";
    return false;
  }
  if (ResourceDirectory().empty()) SetResourceDirectory(directory + "/../resources");
  const std::string path = directory + "/lib" + name + ".so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    std::string why = reason ? reason : "unknown error";
    // The loader's reason starts with the path already.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    error = "cannot load '" + path + "': " + why;
    return false;
  }
  Modules()[name] = Module{path, handle, ImageOf(handle)};
  // Optional: a module that does not export it simply reports nothing.
  if (auto install = reinterpret_cast<InstallSwallowedErrorSink>(
          dlsym(handle, (name + "_SetSwallowedErrorSink").c_str()))) {
    install(&JournalSwallowedError);
  }
  return true;
}

bool UnloadModule(const std::string& name, std::string& error) {
  auto found = Modules().find(name);
  if (found == Modules().end()) {
    error = "module " + name + " is not loaded";
    return false;
  }
  const Module module = found->second;
  const Image& image = module.image;

  // As a host does at exit: nothing it keeps may point into the library once it is closed;
  // a render reports into the module's subscriber, so every render is idle first.
  if (core::RenderHalt halt = renderHalt.load()) halt();
  core::RunPendingDestructions();
  core::DestroyHeadersIf([&](const KORCommandHeader* header) { return image.Implements(header); },
                         true);
  core::RunPendingDestructions();
  core::DropTimeOutsIf([&](const KORCommand* command, std::uintptr_t callback) {
    return image.Contains(callback) || image.Implements(command);
  });

  ++closing;  // destructions the library's teardown requests are carried out at once
  const int closed = dlclose(module.handle);
  --closing;
  Modules().erase(found);

  // What the teardown left behind would call into code that is gone.
  core::DropTimeOutsIf([&](const KORCommand*, std::uintptr_t callback) {
    return image.Contains(callback);
  });
  core::DropSubscribersIf([&](const KOREventSubscriber* subscriber) {
    return image.Implements(subscriber);
  });

  if (closed != 0) {
    const char* reason = dlerror();
    error = "cannot close '" + module.path + "': " + (reason ? reason : "unknown error");
    return false;
  }
  if (void* still = dlopen(module.path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(still);
    error = "'" + module.path + "' stayed mapped after it was closed (its static teardown did not run)";
    return false;
  }
  return true;
}

bool IsModuleLoaded(const std::string& name) { return Modules().count(name) != 0; }

void* ModuleHandle(const std::string& name) {
  auto found = Modules().find(name);
  return found == Modules().end() ? nullptr : found->second.handle;
}

bool CreateAndRun(const std::string& className, std::string& error) {
  if (!core::IsClassRegistered(className)) {
    error = "unknown class '" + MessageValue(className) + "'";
    return false;
  }
  KORBaseUnknown* object;
  {
    core::HostCreationScope byHost;
    object = CreateByName(className);
    byHost.Created(object);
  }
  if (!object) {
    error = "the creation of '" + className + "' failed";
    return false;
  }
  HoldForTurn(object);
  return true;
}

int StartWorkshop() {
  int asked = 0;
  for (const core::AddinEntry& entry : core::AddinEntries()) {
    if (!entry.interfaceMeta->IsAKindOf("KORIAfrGeneralWksAddin")) continue;
    KORBaseUnknown* tie = entry.tieCreate(nullptr, nullptr);
    if (!tie) continue;
    tie->AddRef();
    if (tie->IsAKindOf("KORIAfrGeneralWksAddin")) {
      auto* addin = static_cast<KORIAfrGeneralWksAddin*>(tie);
      addin->CreateCommands();
      // A toolbar handed over is the host's to let go of.
      core::ReleaseOwned(addin->CreateToolbars());
      ++asked;
    }
    tie->Release();
  }
  return asked;
}

namespace core {

bool LibraryClosing() { return closing.load() > 0; }

void InstallRenderHalt(RenderHalt halt) { renderHalt = halt; }

}  // namespace core
}  // namespace koremu
