// Long sessions: load, workshop, toggle and unload over and over with memory and live objects
// flat; a renderer thread writing as fast as it can while the user works, and not one record
// unaccounted for. Lengths: VRTTC_SOAK_CYCLES and VRTTC_SOAK_SECONDS (tools/soak runs them long).
#include "ModuleFixture.h"
#include "VisRayTracingLogDialog.h"

#include "KORCommandHeader.h"
#include "KORVidFraWindow.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Journal.h"
#include "koremu/Host.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace {

const char* const kModule = "VisRayTracingToggleCommand";

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// Resident memory in kilobytes.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool Select(const std::string& header) {
  const KORCommandHeader* found = KORCommandHeader::GetHeaderFromList(header.c_str(), 0);
  if (!found || !found->IsAvailable()) return false;
  std::string error;
  const bool selected = koremu::SelectHeader(header, error);
  koremu::RunTurn();
  return selected;
}

KORVisRayTracingLogNotification::LogInfo Record(long sequence) {
  KORVisRayTracingLogNotification::LogInfo info;
  info.level = static_cast<KORVisRayTracingLogNotification::LogLevel>(sequence % 8);
  info.text = KORUnicodeString(("r" + std::to_string(sequence)).c_str());
  info.progress = static_cast<float>(sequence % 100) / 100.0f;
  return info;
}

// After unload nothing of the module may remain registered with the host.
void ExpectNothingLeftRegistered() {
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  for (const char* publisher : {"NuvelarPreciseRepository", "KORVisRayTracing", "PictoriaSettings",
                                "RenderingLiveSettings", "RenderingBatchSettings", "FrameGeneral",
                                "dispatcher", "logmanager", "L", "A", "B", "C"})
    EXPECT_EQ(koremu::SubscriptionCount(publisher), 0) << publisher;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their allocators keep freed memory a while: RSS is no measure
#else
constexpr bool kSanitized = false;
#endif

TEST(Soak, LoadWorkshopToggleUnloadCyclesStayFlat) {
  const long cycles = EnvNumber("VRTTC_SOAK_CYCLES", 300);
  koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
  koremu::ResetHost();
  const std::size_t baselineObjects = koremu::LiveObjectCount();
  const long warmUp = std::max(1L, cycles / 10);
  long residentAfterWarmUp = 0;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    std::string error;
    ASSERT_TRUE(koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) << error;
    koremu::SetCurrentLayout("L");
    ASSERT_TRUE(koremu::CreateWindow("A", true, error)) << error;
    ASSERT_EQ(koremu::StartWorkshop(), 1);
    koremu::RunTurn();
    ASSERT_TRUE(Select("LocalNuvelarToggle"));
    Select("NuvelarRenderingLog");
    koremu::EmitLog(Record(4));
    koremu::Advance(100);
    ASSERT_TRUE(Select("LocalNuvelarToggle"));
    ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
    ExpectNothingLeftRegistered();
    koremu::ResetHost();
    koremu::JournalClear();  // the host's record of calls is no part of the module's memory
    ASSERT_EQ(koremu::LiveObjectCount(), baselineObjects) << "after cycle " << cycle;
    if (cycle + 1 == warmUp) residentAfterWarmUp = ResidentKb();
  }
  const long residentAtEnd = ResidentKb();
  std::printf("soak: %ld cycles; live objects %zu before and %zu after; resident %ld kB after %ld "
              "cycles, %ld kB at the end\n",
              cycles, baselineObjects, koremu::LiveObjectCount(), residentAfterWarmUp, warmUp,
              residentAtEnd);
  // A leak of even one small allocation a cycle would show over thousands of cycles.
  if (!kSanitized) {
    EXPECT_LT(residentAtEnd - residentAfterWarmUp, 4096) << "kB grown";
  }
}

// The module's log dialogs, followed through weak references.
class Dialogs {
 public:
  void Update() {
    for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog")) {
      if (record.destroyed || record.createdByHost) continue;
      auto* command = const_cast<KORCommand*>(record.command);
      if (_lastKept.count(command) && _alive[command].Get()) continue;
      _alive[command] = KORBaseUnknown_WR(command);
      _lastKept[command] = -1;
    }
    koremu::ForgetCommandRecords();
    for (auto it = _alive.begin(); it != _alive.end();) {
      if (it->second.Get()) {
        ++it;
      } else {
        _lastKept.erase(it->first);
        it = _alive.erase(it);
      }
    }
  }

  // For every dialog that lives on: posted = handled + pending + dropped by the debug gate +
  // dropped as superseded, and its kept entries are the newest handled ones, in order, up to the
  // bound.
  void CheckEachDialog(long bound) {
    Update();
    for (auto& [command, weak] : _alive) {
      auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
      const VisRayTracingLogDialog::IntakeCounts counts = dialog->GetIntakeCounts();
      ASSERT_EQ(counts.posted, counts.handled + counts.pending + counts.gateDropped + counts.superseded)
          << "posted " << counts.posted << ", handled " << counts.handled << ", pending "
          << counts.pending << ", dropped by the debug gate " << counts.gateDropped
          << ", dropped as superseded " << counts.superseded;
      const std::vector<std::string> kept = dialog->GetKeptTexts();
      ASSERT_EQ(static_cast<long long>(kept.size()), std::min<long long>(bound, counts.handled));
      long previous = _lastKept[command];
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const long sequence = std::stol(kept[i].substr(1));
        // Newer than what was kept before; the list only ever slides forward.
        if (i == 0) {
          ASSERT_GE(sequence, previous == -1 ? 0 : _firstKept[command]);
        }
        ASSERT_GT(sequence, i ? std::stol(kept[i - 1].substr(1)) : -1);
        ASSERT_NE(sequence % 8, 0) << "a record the debug gate drops was kept";
      }
      if (!kept.empty()) {
        _firstKept[command] = std::stol(kept.front().substr(1));
        _lastKept[command] = std::stol(kept.back().substr(1));
      }
      totalHandled = std::max(totalHandled, counts.handled);
      ++checks;
    }
  }

  std::size_t Alive() const { return _alive.size(); }
  long long totalHandled = 0;
  long checks = 0;

 private:
  std::map<KORCommand*, KORBaseUnknown_WR> _alive;
  std::map<KORCommand*, long> _lastKept;
  std::map<KORCommand*, long> _firstKept;
};

TEST(Soak, RendererThreadFlatOutWhileTheUserWorks) {
  const long seconds = EnvNumber("VRTTC_SOAK_SECONDS", 3);
  const long bound = 50;
  setenv("NuvelarLogDialogMaxEntries", std::to_string(bound).c_str(), 1);
  unsetenv("YBXNuvelarTranslatorDebugLog");
  const std::string counted = std::string(VRTTC_MODULE_DIR) + "/counted";
  koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
  koremu::ResetHost();
  const std::size_t baselineObjects = koremu::LiveObjectCount();

  std::string error;
  auto start = [&] {
    ASSERT_TRUE(koremu::LoadModule(counted, kModule, error)) << error;
    ASSERT_EQ(koremu::StartWorkshop(), 1);
    koremu::RunTurn();
  };
  koremu::SetCurrentLayout("L");
  ASSERT_TRUE(koremu::CreateWindow("A", true, error));
  ASSERT_TRUE(koremu::CreateWindow("B", true, error));
  start();

  std::atomic<bool> stop{false};
  std::atomic<long> emitted{0};
  // Levels 0 to 2 of every 8 records are dropped by the gate without the debug flag. The
  // renderer never pauses: posting is far cheaper than handling, and only because the queue lets
  // superseded records go does memory stay flat.
  std::thread renderer([&] {
    for (long sequence = 1; !stop.load(std::memory_order_relaxed); ++sequence) {
      koremu::EmitLogFromThisThread(Record(sequence));
      emitted.store(sequence, std::memory_order_relaxed);
    }
  });

  Dialogs dialogs;
  std::mt19937 random(12);
  long actions = 0, unloads = 0;
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::seconds(seconds);
  // Resident memory once the session has settled (after a tenth of the run), then at the end.
  const auto settled = begin + std::chrono::milliseconds(seconds * 100);
  long residentSettled = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (residentSettled == 0 && std::chrono::steady_clock::now() >= settled) residentSettled = ResidentKb();
    switch (random() % 10) {
      case 0: koremu::ActivateWindow("A", error); koremu::SendAccessChanged(); break;
      case 1: koremu::ActivateWindow("B", error); koremu::SendAccessChanged(); break;
      case 2: Select("NuvelarRenderingLog"); break;
      case 3:
        if (koremu::FindWindow("C")) {
          koremu::DeleteWindow("C", error, random() % 2 == 0);
        } else {
          koremu::SetCurrentLayout("L");
          koremu::CreateWindow("C", true, error);
          koremu::SendAccessChanged();
        }
        break;
      case 4:
        if (random() % 8 == 0) {  // unload and load again while the renderer writes
          ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
          ExpectNothingLeftRegistered();
          ++unloads;
          start();
        }
        break;
      default: koremu::Advance(100); break;
    }
    koremu::RunTurn();
    koremu::JournalClear();  // the host's record of calls is no part of the module's memory
    ++actions;
    dialogs.CheckEachDialog(bound);
  }
  const long residentAtEnd = ResidentKb();
  stop = true;
  renderer.join();
  koremu::Advance(300);
  dialogs.CheckEachDialog(bound);
  std::printf("soak: %ld s, %ld records emitted, %ld user actions, %ld unloads, %ld dialog checks; "
              "resident %ld kB settled, %ld kB at the end\n",
              seconds, emitted.load(), actions, unloads, dialogs.checks, residentSettled, residentAtEnd);
  if (!kSanitized) {
    EXPECT_LT(residentAtEnd - residentSettled, 16384) << "kB grown under a renderer that never pauses";
  }
  ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
  ExpectNothingLeftRegistered();
  koremu::ResetHost();
  EXPECT_EQ(koremu::LiveObjectCount(), baselineObjects);
  EXPECT_GT(emitted.load(), 0);
}

}  // namespace
