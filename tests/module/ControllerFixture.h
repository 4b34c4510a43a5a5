// Controller tests: the module loaded, windows and the workshop set up, and the host's views of the result.
#pragma once

#include "ModuleFixture.h"

#include "KORBaseUnknown.h"
#include "KORCommandHeader.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Journal.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace vrttc_test {

// Header names by identifier.
inline const char* const kHeaderNames[] = {"DistributedNuvelarToggleView", "LocalNuvelarToggleView",
                                           "LocalNuvelarToggle",           "DistributedNuvelarToggle",
                                           "RayTracingToggleHdr",          "NuvelarRenderingLog"};
// The five render settings repositories.
inline const char* const kRenderRepositories[] = {"NuvelarPreciseRepository", "KORVisRayTracing",
                                                  "PictoriaSettings", "RenderingLiveSettings",
                                                  "RenderingBatchSettings"};

// A distributed rendering server the renderer's settings can name.
struct ServerSettings {
  std::string hostname;
  unsigned int port = 0;
  bool distributed = false;
  int hardware = 0;
};

class ControllerTest : public ModuleTest {
 protected:
  // The renderer's settings as the user left them before the workshop starts.
  static void Configure(const ServerSettings& settings) {
    koremu::UserSetHostname(settings.hostname);
    koremu::UserSetPort(settings.port);
    koremu::UserSetDistributed(settings.distributed);
    koremu::UserSetHardwareMode(settings.hardware);
  }
  static ServerSettings Server() { return {"render-farm", 5000, true, 0}; }

  // Window A in layout L, then the workshop: the usual starting point.
  void StartInWindowA() {
    Window("A");
    Workshop();
  }

  // The journal since the last clear, without the callback ids (they are the host's).
  static std::vector<std::string> Journal() { return StripIds(koremu::JournalEntries()); }
  // Only the entries of the named calls.
  static std::vector<std::string> Journal(std::initializer_list<const char*> calls) {
    std::vector<std::string> kept;
    for (const std::string& entry : Journal()) {
      const std::string call = entry.substr(0, entry.find(' '));
      for (const char* wanted : calls)
        if (call == wanted) kept.push_back(entry);
    }
    return kept;
  }
  static std::vector<std::string> StripIds(const std::vector<std::string>& entries) {
    std::vector<std::string> stripped;
    for (const std::string& entry : entries) {
      if (entry.rfind("AddCallback ", 0) == 0 || entry.rfind("RemoveCallback ", 0) == 0)
        stripped.push_back(entry.substr(0, entry.rfind(' ')));
      else
        stripped.push_back(entry);
    }
    return stripped;
  }
  static int Count(const std::vector<std::string>& entries, const std::string& entry) {
    int count = 0;
    for (const std::string& e : entries) count += e == entry;
    return count;
  }

  static koremu::HeaderView HeaderNamed(const std::string& name) {
    for (const koremu::HeaderView& view : koremu::DescribeHeaders())
      if (view.name == name) return view;
    ADD_FAILURE() << "no header " << name;
    return {};
  }
  static bool HeaderExists(const std::string& name) {
    for (const koremu::HeaderView& view : koremu::DescribeHeaders())
      if (view.name == name) return true;
    return false;
  }
  // "icon available check" of each activation header 0 to 4, for compact comparisons.
  static std::vector<std::string> Looks() {
    std::vector<std::string> looks;
    for (int id = 0; id < 5; ++id) {
      if (!HeaderExists(kHeaderNames[id])) {
        looks.push_back("-");
        continue;
      }
      const koremu::HeaderView view = HeaderNamed(kHeaderNames[id]);
      std::ostringstream look;
      look << view.icon << (view.available ? " available " : " unavailable ") << view.check;
      looks.push_back(look.str());
    }
    return looks;
  }

  static bool RayTraced(const std::string& window) {
    for (const koremu::WindowView& view : koremu::DescribeWindows())
      if (view.name == window) return view.raytracing;
    return false;
  }

  // The controller as the headers publish it (borrowed; its code lives in the module).
  static KORBaseUnknown* ControllerObject() {
    KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
    if (!header) return nullptr;
    KORAfrCommandHeaderArgs* args = header->GetArgs();
    if (!args) return nullptr;
    KORBaseUnknown* controller = args->Get("Controller").Get();
    args->Release();
    return controller;
  }

  static std::vector<koremu::CommandRecord> LogDialogs() {
    return koremu::CommandsCreated("RayTracingLogDialog");
  }
  // Whether the log dialog made `index`-th has a drain time-out pending (it was shown or given a record).
  static bool DrainArmed(std::size_t index) {
    const auto dialogs = LogDialogs();
    if (index >= dialogs.size() || dialogs[index].destroyed) return false;
    return koremu::PendingTimeOutCount(dialogs[index].command) > 0;
  }
  static void EmitRecord() {
    KORVisRayTracingLogNotification::LogInfo info;
    info.level = KORVisRayTracingLogNotification::LevelInfo;
    info.text = "record";
    koremu::EmitLog(info);
  }

  static void Activate(const std::string& window) {
    std::string error;
    EXPECT_TRUE(koremu::ActivateWindow(window, error)) << error;
    koremu::RunTurn();
  }
  static void Delete(const std::string& window, bool currentFirst = false) {
    std::string error;
    EXPECT_TRUE(koremu::DeleteWindow(window, error, currentFirst)) << error;
    koremu::RunTurn();
  }
  static void Modify(const std::string& repository) {
    EXPECT_TRUE(koremu::ModifyRepository(repository));
    koremu::RunTurn();
  }
};

}  // namespace vrttc_test
