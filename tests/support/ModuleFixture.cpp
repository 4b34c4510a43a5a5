// Test fixtures: a fresh host, and the real module loaded from the build with dlopen.
#include "ModuleFixture.h"

#include "KORIAfrGeneralWksAddin.h"

#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"

#include <dlfcn.h>

namespace vrttc_test {

namespace {
// Drives the module through the host: set-up resets the host and then loads the module, the
// window, workshop and selection helpers each perform one step and run a turn of the loop, and
// tear-down goes in reverse. Loading, unloading and symbol lookup share this one name, so they
// address the same module.
const char* const kModule = "VisRayTracingToggleCommand";
}

void HostTest::SetUp() {
  koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
  koremu::ResetHost();
  koremu::JournalClear();
}

void HostTest::TearDown() { koremu::ResetHost(); }

void ModuleTest::SetUp() {
  HostTest::SetUp();
  Load();
}

void ModuleTest::TearDown() {
  // A test may have unloaded the module itself, and Unload asserts success, so it is called only
  // while the module is loaded.
  if (koremu::IsModuleLoaded(kModule)) Unload();
  HostTest::TearDown();
}

void ModuleTest::Load() {
  std::string error;
  ASSERT_TRUE(koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) << error;
}

void ModuleTest::Unload() {
  std::string error;
  ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
}

KORFrmWindow* ModuleTest::Window(const std::string& window, const std::string& layout,
                                 bool withViewer) {
  koremu::SetCurrentLayout(layout);
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must return
  // a pointer.
  EXPECT_TRUE(koremu::CreateWindow(window, withViewer, error)) << error;
  koremu::RunTurn();
  return koremu::FindWindow(window);
}

void ModuleTest::Workshop() {
  EXPECT_EQ(koremu::StartWorkshop(), 1);
  koremu::RunTurn();
}

void ModuleTest::Select(const std::string& header) {
  std::string error;
  EXPECT_TRUE(koremu::SelectHeader(header, error)) << error;
  koremu::RunTurn();
}

void* ModuleTest::Symbol(const char* name) {
  void* handle = koremu::ModuleHandle(kModule);
  // With glibc a null handle is RTLD_DEFAULT, which would search the whole process, so dlsym is
  // skipped when there is no module handle.
  return handle ? dlsym(handle, name) : nullptr;
}

KORIAfrGeneralWksAddin* ModuleTest::NewAddinTie() {
  using TieCreate = KORBaseUnknown* (*)(KORBaseUnknown*, void*);
  auto create = reinterpret_cast<TieCreate>(
      Symbol("CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin"));
  if (!create) return nullptr;
  KORBaseUnknown* tie = create(nullptr, nullptr);
  if (!tie) return nullptr;
  void* addin = nullptr;
  if (tie->QueryInterface(IID_KORIAfrGeneralWksAddin, &addin) != 0) return nullptr;
  return static_cast<KORIAfrGeneralWksAddin*>(addin);
}

}  // namespace vrttc_test
