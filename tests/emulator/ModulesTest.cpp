// Loading and unloading the real module: errors, and nothing left pointing into unloaded code.
#include "KORCommandHeader.h"
#include "ModuleFixture.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Loads and unloads the real module through the fixture and checks the host's view of it. The
// first test covers refused requests and their error texts; the second runs the module's workshop
// and a command, then checks that unloading takes away its entries, headers and pending work but
// nothing of the host's.
const char* const kModule = "VisRayTracingToggleCommand";

class ModulesTest : public vrttc_test::ModuleTest {};

TEST_F(ModulesTest, LoadingTwiceOrUnloadingTheUnknownIsRefused) {
  std::string error;
  EXPECT_FALSE(koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error));
  EXPECT_EQ(error, std::string("module ") + kModule + " is loaded already");
  EXPECT_FALSE(koremu::LoadModule(VRTTC_MODULE_DIR, "NoSuchModule", error));
  EXPECT_NE(error.find("cannot load"), std::string::npos);
  // A name containing a path is refused too.
  EXPECT_FALSE(koremu::LoadModule(VRTTC_MODULE_DIR, "../lib/x", error));
  EXPECT_FALSE(koremu::UnloadModule("NoSuchModule", error));
  EXPECT_EQ(error, "module NoSuchModule is not loaded");
  EXPECT_NE(koremu::ModuleHandle(kModule), nullptr);
  EXPECT_EQ(koremu::ModuleHandle("NoSuchModule"), nullptr);
}

TEST_F(ModulesTest, UnloadDestroysWhatTheModuleImplementsAndItsEntries) {
  // The fixture starts with the module loaded, so it is unloaded first to take a baseline without
  // it.
  Unload();
  const std::size_t before = koremu::LiveObjectCount();
  Load();
  const std::vector<std::string> names = koremu::RegisteredClassNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "RayTracingToggleCommand"), names.end());
  // A header of the host's own class stays: only the module's are its to take away.
  KORCommandHeader* own = new KORCommandHeader("HostOwn", "Host", "None", nullptr, 1);
  Window("W");
  Workshop();
  EXPECT_GT(koremu::ListedHeaders().size(), 1u);
  Select("RayTracingToggleHdr");

  Unload();
  EXPECT_EQ(koremu::ListedHeaders(), std::vector<KORCommandHeader*>{own});
  EXPECT_EQ(koremu::PendingDestructionCount(), 0);
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  EXPECT_TRUE(koremu::RegisteredClassNames().empty());
  EXPECT_EQ(koremu::StartWorkshop(), 0);
  // The test never deletes its own header. The reset does, which brings the live count back to the
  // baseline.
  koremu::ResetHost();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

}  // namespace
