// Fails each allocation of the module's main operations in turn, the host's (through the
// emulator's failure injection) and the standard ones (through a failing operator new): no
// crash, nothing left behind after unload, and the host stays usable.
#include "FailingNew.h"
#include "ModuleFixture.h"

#include "KORCommandHeader.h"
#include "KORVisRayTracingLog.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const kModule = "VisRayTracingToggleCommand";
const std::set<std::string> kModuleHeaders = {
    "DistributedNuvelarToggleView", "LocalNuvelarToggleView", "LocalNuvelarToggle",
    "DistributedNuvelarToggle",     "RayTracingToggleHdr",    "NuvelarRenderingLog"};

void Window(const std::string& name) {
  std::string error;
  koremu::SetCurrentLayout("L");
  ASSERT_TRUE(koremu::CreateWindow(name, true, error)) << error;
  koremu::RunTurn();
}

void Select(const std::string& header) {
  const KORCommandHeader* found = KORCommandHeader::GetHeaderFromList(header.c_str(), 0);
  if (!found || !found->IsAvailable()) return;
  std::string error;
  koremu::SelectHeader(header, error);
  koremu::RunTurn();
}

void Workshop() {
  koremu::StartWorkshop();
  koremu::RunTurn();
}

// The renderer's log manager sends a record from its thread.
void Record(const char* text) {
  KORVisRayTracingLogNotification::LogInfo info;
  info.level = KORVisRayTracingLogNotification::LevelInfo;
  info.text = text;
  koremu::EmitLog(info);
}

// Dialogs the module made that are alive now.
int LiveDialogs() {
  int alive = 0;
  for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog"))
    alive += !record.destroyed && !record.createdByHost;
  return alive;
}

// One operation swept: the session before it, the operation, and what a failure in it may leave.
struct SweepPoint {
  const char* name;
  std::function<void()> arrange;
  std::function<void()> act;
  const char* expected;  // the outcome of a failed allocation
  std::function<void()> check;
  bool hostAllocations = true;  // whether the operation makes any of the host's
};

const SweepPoint kPoints[] = {
    {"SetUp", [] { Window("A"); }, Workshop,
     "a header, the controller, the default dialog or one of its widgets that could not be made "
     "is absent; every header there is one of the module's, once",
     [] {
       std::set<std::string> seen;
       for (const koremu::HeaderView& header : koremu::DescribeHeaders()) {
         EXPECT_TRUE(kModuleHeaders.count(header.name)) << header.name;
         EXPECT_TRUE(seen.insert(header.name).second) << "twice: " << header.name;
       }
       EXPECT_LE(LiveDialogs(), 1);
     }},
    {"DialogCreationAndBuild", [] { Window("A"); Workshop(); }, [] { Select("NuvelarRenderingLog"); },
     "no dialog for A, or A's dialog without the widget that could not be made; the default "
     "dialog is untouched",
     [] { EXPECT_LE(LiveDialogs(), 2); }},
    {"WindowFollow",
     [] {
       Window("A");
       Workshop();
       Select("NuvelarRenderingLog");
       Window("B");
     },
     [] {
       koremu::SendAccessChanged();
       koremu::RunTurn();
     },
     "B gets no dialog, or one without the widget that could not be made; A's dialog stays",
     [] { EXPECT_LE(LiveDialogs(), 3); }},
    {"LogPosting",
     [] {
       Window("A");
       Workshop();
       Select("NuvelarRenderingLog");
     },
     // Enough records that the queue needs new storage for them.
     [] {
       for (int i = 0; i < 12; ++i) Record("posted while memory runs out");
     },
     "the record is dropped or queued whole; nothing escapes to the renderer",
     [] { EXPECT_EQ(LiveDialogs(), 2); }, false},
    {"LogDraining",
     [] {
       Window("A");
       Workshop();
       Select("NuvelarRenderingLog");
       Record("first");
       Record("second");
       Record("third");
     },
     [] { koremu::Advance(100); },
     "the records handled before the failure are shown and kept; the drain goes on at the next "
     "period",
     [] {
       EXPECT_EQ(LiveDialogs(), 2);
       koremu::Advance(100);
       EXPECT_LE(koremu::PendingTimeOutCount(), 2);
     }, false},
    {"Toggle", [] { Window("A"); Workshop(); }, [] { Select("LocalNuvelarToggle"); },
     "ray tracing is on or off in A; at most one window is ray traced",
     [] {
       int traced = 0;
       for (const koremu::WindowView& w : koremu::DescribeWindows()) traced += w.raytracing;
       EXPECT_LE(traced, 1);
     }},
};

enum class Kind { Host, Standard };

class FaultSweep : public ::testing::TestWithParam<std::tuple<int, Kind>> {
 protected:
  void SetUp() override {
    koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
    koremu::ResetHost();
    _baseline = koremu::LiveObjectCount();
  }
  void TearDown() override {
    if (koremu::IsModuleLoaded(kModule)) {
      std::string error;
      koremu::UnloadModule(kModule, error);
    }
    koremu::ResetHost();
  }
  std::size_t _baseline = 0;
};

std::size_t Allocations(Kind kind) {
  return kind == Kind::Host ? koremu::HostAllocationCount() : vrttc_test::StandardAllocationCount();
}

void Arm(Kind kind, long successes) {
  if (kind == Kind::Host) {
    koremu::FailAllocationAfter(successes);
  } else {
    vrttc_test::FailStandardAllocationAfter(successes);
  }
}

// What any session can still do afterwards: records, time, the toggles.
void UseTheHost() {
  Record("after the failure");
  koremu::Advance(200);
  Select("RayTracingToggleHdr");
  Select("NuvelarRenderingLog");
  Select("RayTracingToggleHdr");
  std::string error;
  koremu::CreateWindow("C", true, error);
  koremu::RunTurn();
  koremu::Advance(100);
}

TEST_P(FaultSweep, EachAllocationFailsInTurn) {
  const SweepPoint& point = kPoints[std::get<0>(GetParam())];
  const Kind kind = std::get<1>(GetParam());
  SCOPED_TRACE(std::string(point.name) + ": expected " + point.expected);
  long swept = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    std::string error;
    ASSERT_TRUE(koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) << error;
    point.arrange();
    const std::size_t before = Allocations(kind);
    Arm(kind, k);
    // Only the module's allocations fail, and nothing may be thrown into the host for them.
    EXPECT_NO_THROW(point.act());
    Arm(kind, -1);
    const bool failed = Allocations(kind) - before > static_cast<std::size_t>(k);
    koremu::RunTurn();
    point.check();
    UseTheHost();
    ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
    koremu::ResetHost();
    EXPECT_EQ(koremu::LiveObjectCount(), _baseline) << "objects left after unload";
    if (!failed) break;  // the operation made fewer than k + 1 allocations: every one was failed once
    ++swept;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Under the sanitizers the debugging build (little inlining) makes most standard allocations
  // inside the standard library, whose callers the sweep cannot always tell: fewer are found there.
  EXPECT_GT(swept, 0) << "the operation made no allocation of this kind";
#endif
  RecordProperty("allocations_swept", static_cast<int>(swept));
  std::printf("%s: %ld %s allocations failed in turn\n", point.name, swept,
              kind == Kind::Host ? "host" : "standard");
}

// Every point with the module's standard allocations, and those that make host allocations with
// those too.
std::vector<std::tuple<int, Kind>> SweptPoints() {
  std::vector<std::tuple<int, Kind>> swept;
  for (int i = 0; i < static_cast<int>(std::size(kPoints)); ++i) {
    if (kPoints[i].hostAllocations) swept.emplace_back(i, Kind::Host);
    swept.emplace_back(i, Kind::Standard);
  }
  return swept;
}

INSTANTIATE_TEST_SUITE_P(
    Points, FaultSweep, ::testing::ValuesIn(SweptPoints()),
    [](const ::testing::TestParamInfo<std::tuple<int, Kind>>& info) {
      return std::string(kPoints[std::get<0>(info.param)].name) +
             (std::get<1>(info.param) == Kind::Host ? "Host" : "Standard");
    });

}  // namespace

namespace {

// What a failed host allocation of the set-up leaves, by what is missing afterwards.
std::string SetUpOutcome(std::size_t fullHeaders, std::size_t fullWidgets) {
  const std::vector<koremu::HeaderView> headers = koremu::DescribeHeaders();
  std::vector<const KORCommand*> dialogs;
  for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog"))
    if (!record.destroyed && !record.createdByHost) dialogs.push_back(record.command);
  if (headers.empty() && dialogs.empty()) return "no add-in: no header, no dialog";
  if (headers.size() == fullHeaders && dialogs.empty()) return "no controller or no default dialog";
  if (headers.size() + 1 == fullHeaders && dialogs.size() == 1) return "one header absent";
  if (headers.size() == fullHeaders && dialogs.size() == 1) {
    const std::size_t widgets = koremu::WidgetsOf(dialogs.front()).size();
    if (widgets < fullWidgets) return "the dialog without a widget";
    if (widgets == fullWidgets) return "nothing visible missing";
  }
  return "unexpected: " + std::to_string(headers.size()) + " headers, " +
         std::to_string(dialogs.size()) + " dialogs";
}

// Each failed host allocation of the set-up leaves one of the outcomes the module promises:
// no header when the add-in cannot be had, the headers alone when the controller or the
// default dialog cannot, every header but the one that could not be made, a dialog without the
// widget the toolkit could not make.
TEST(FaultSweepSetUp, EachFailedHostAllocationHasANamedOutcome) {
  koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
  auto run = [](long k) {
    koremu::ResetHost();
    std::string error;
    EXPECT_TRUE(koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) << error;
    Window("A");
    koremu::FailAllocationAfter(k);
    Workshop();
    koremu::FailAllocationAfter(-1);
  };
  run(-1);
  const std::size_t fullHeaders = koremu::DescribeHeaders().size();
  std::size_t fullWidgets = 0;
  for (const koremu::CommandRecord& record : koremu::CommandsCreated("RayTracingLogDialog"))
    fullWidgets = koremu::WidgetsOf(record.command).size();
  std::string error;
  ASSERT_TRUE(koremu::UnloadModule(kModule, error));
  std::map<std::string, int> outcomes;
  std::set<std::string> absentHeaders;
  for (long k = 0; k < 200; ++k) {
    const std::size_t before = koremu::HostAllocationCount();
    run(k);
    const bool failed = koremu::HostAllocationCount() - before > static_cast<std::size_t>(k);
    const std::string outcome = SetUpOutcome(fullHeaders, fullWidgets);
    if (outcome == "one header absent") {
      std::set<std::string> present;
      for (const koremu::HeaderView& header : koremu::DescribeHeaders()) present.insert(header.name);
      for (const std::string& name : kModuleHeaders)
        if (!present.count(name)) absentHeaders.insert(name);
    }
    ASSERT_TRUE(koremu::UnloadModule(kModule, error)) << error;
    if (!failed) break;
    EXPECT_EQ(outcome.rfind("unexpected", 0), std::string::npos) << "allocation " << k << ": " << outcome;
    ++outcomes[outcome];
  }
  koremu::ResetHost();
  for (const auto& [outcome, count] : outcomes) std::printf("set-up: %d x %s\n", count, outcome.c_str());
  // Every header's own allocation was failed once, and so was every widget's.
  EXPECT_EQ(absentHeaders, kModuleHeaders);
  EXPECT_GT(outcomes["the dialog without a widget"], 0);
  EXPECT_GT(outcomes["no add-in: no header, no dialog"], 0);
  EXPECT_GT(outcomes["no controller or no default dialog"], 0);
}

}  // namespace
