// Fuzzes whole host sessions: the input picks a sequence of host events, and the module's
// promises are checked after every one of them.
#include "FuzzSupport.h"
#include "SessionActions.h"

#include "KORCommandHeader.h"
#include "RayTracingToggleCommandController.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace vrttc_fuzz;

namespace {

const char* const kRepositories[] = {"NuvelarPreciseRepository", "KORVisRayTracing", "PictoriaSettings",
                                     "RenderingLiveSettings",    "RenderingBatchSettings", "FrameGeneral",
                                     "NoSuchRepository"};
struct SessionFacts {
  bool bitSetFromOutside = false;      // some window's ray-tracing bit was set by someone else
  bool bitClearedFromOutside = false;  // ... or cleared
};

// The controller, as the headers publish it (borrowed), or null.
RayTracingToggleCommandController* Controller() {
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
  if (!header) return nullptr;
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  if (!args) return nullptr;
  KORBaseUnknown* controller = args->Get("Controller").Get();
  args->Release();
  return static_cast<RayTracingToggleCommandController*>(controller);
}

DialogTracker& Dialogs() {
  static DialogTracker tracker;
  return tracker;
}

std::uint64_t& InvariantChecks() {
  static std::uint64_t checks = 0;
  return checks;
}

// How often an unavailable distributed header was seen checked, as those rules allow.
std::uint64_t& UnavailableButChecked() {
  static std::uint64_t seen = 0;
  return seen;
}

void CheckInvariants(const SessionFacts& facts) {
  ++InvariantChecks();
  const std::vector<koremu::WindowView> windows = koremu::DescribeWindows();
  const auto traced = std::count_if(windows.begin(), windows.end(),
                                    [](const koremu::WindowView& w) { return w.raytracing; });
  // The module switches one window at a time.
  if (!facts.bitSetFromOutside) Check(traced <= 1, "more than one window is ray traced");

  // Read through the headers' own getters: a full description of every header after every
  // event took a sixth of the run.
  for (const KORCommandHeader* header : koremu::ListedHeaders()) {
    const int check = header->GetCmdState();
    const std::string_view name = header->GetHeaderName().ConvertToChar();
    if (check != 0 && check != 3)
      Fail("header " + std::string(name) + " has check state " + std::to_string(check));
    // Only the distributed headers are ever made unavailable, and three rules of the module
    // check them whatever their availability (README, "Fuzzing"): the current window's
    // reaction and a settings change while distributed rendering is in use, and the check-state
    // sync after an activation when the server is set but distributed rendering is off.
    if (!header->IsAvailable() && check == 3) {
      if (name != "DistributedNuvelarToggle" && name != "DistributedNuvelarToggleView")
        Fail("unavailable header " + std::string(name) + " is checked");
      ++UnavailableButChecked();
    }
  }
  // Ray tracing active means a ray-traced window whose viewer has the bit, unless someone else
  // cleared it (the module hears of that only through "FrameGeneral").
  KORFrmWindow* tracedWindow = nullptr;
  if (RayTracingToggleCommandController* controller = Controller();
      controller && controller->ProbeRayTracing(&tracedWindow) && !facts.bitClearedFromOutside) {
    Check(tracedWindow != nullptr, "ray tracing is active without a ray-traced window");
    const std::string name = koremu::WindowName(tracedWindow);
    const auto view = std::find_if(windows.begin(), windows.end(),
                                   [&name](const koremu::WindowView& w) { return w.name == name; });
    Check(!name.empty() && view != windows.end(), "ray tracing is active in a window that is gone");
    Check(view->raytracing, [&] { return "ray tracing is active and the viewer of " + name + " lacks the bit"; });
  }

  // One dialog per window at most, plus the default one; one drain time-out per dialog at most.
  Dialogs().Update();
  const std::size_t alive = Dialogs().Alive().size();
  const auto liveWindows = static_cast<std::size_t>(windows.size());
  Check(alive <= liveWindows + 1,
        [&] { return std::to_string(alive) + " dialogs alive for " + std::to_string(liveWindows) + " windows"; });
  Check(static_cast<std::size_t>(koremu::PendingTimeOutCount()) <= alive,
        "more time-outs pending than dialogs alive");
}

void ChangeSetting(Input& in) {
  switch (in.Pick(4)) {
    case 0: koremu::UserSetHardwareMode(in.Pick(3) == 2 ? in.Raw<int>() : static_cast<int>(in.Pick(2))); break;
    case 1: koremu::UserSetDistributed(in.Flip()); break;
    case 2:
      switch (in.Pick(3)) {
        case 0: koremu::UserSetHostname(""); break;
        case 1: koremu::UserSetHostname("render-farm"); break;
        default: koremu::UserSetHostname(in.Text(70000)); break;
      }
      break;
    default: {
      const unsigned ports[] = {0, 1, 2, 5000, 65535, 65536, UINT_MAX};
      koremu::UserSetPort(in.Pick(8) == 7 ? in.Raw<unsigned>() : ports[in.Pick(7)]);
      break;
    }
  }
}

void ActOnDialog(Input& in) {
  std::vector<KORCommand*> alive = Dialogs().Alive();
  if (alive.empty()) return;
  KORCommand* dialog = alive[in.Pick(static_cast<unsigned>(alive.size()))];
  switch (in.Pick(3)) {
    case 0: FlipCheckBox(dialog, static_cast<int>(in.Pick(5))); break;
    case 1: PickFilterLine(dialog, static_cast<int>(in.Pick(6))); break;
    default: CloseDialog(dialog); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartModuleSessionOnce();
  koremu::JournalClear();
  // Every input starts with the frame on, no window and the renderer's settings as shipped;
  // what the controller remembers otherwise carries over, as in a long session.
  koremu::SetFrameExists(true);
  for (int slot = 0; slot < kWindowSlots; ++slot) DeleteWindowSlot(slot, false);
  koremu::SetCurrentLayout("L");
  koremu::RunTurn();
  koremu::ReleaseDeletedWindows();
  Dialogs().Update();

  SessionFacts facts;
  Input in(data, size);
  // VRTTC_FUZZ_TRACE=1 prints the events of each input, to follow a finding back.
  static const bool trace = std::getenv("VRTTC_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "-- input\n");
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const int slot = static_cast<int>(in.Pick(kWindowSlots));
    const unsigned event = in.Pick(14);
    if (trace) std::fprintf(stderr, "event %u slot %d layout %s\n", event, slot, koremu::CurrentLayoutName().c_str());
    switch (event) {
      case 0: case 1: SelectIfPossible(kHeaderNames[in.Pick(6)]); break;
      case 2: CreateOrActivateWindow(slot, in.Flip() ? "L" : "M", in.Pick(6) != 0); break;
      case 3: DeleteWindowSlot(slot, in.Flip()); break;
      case 4: {
        const unsigned which = in.Pick(3);
        koremu::SetCurrentLayout(which == 0 ? std::string() : which == 1 ? "L" : "M");
        break;
      }
      case 5: koremu::SetFrameExists(in.Flip()); break;
      case 6: koremu::SendAccessChanged(); break;
      case 7: ChangeSetting(in); break;
      case 8: koremu::ModifyRepository(kRepositories[in.Pick(7)]); break;
      case 9: {
        const bool on = in.Pick(4) == 0;
        if (koremu::PokeViewMode("W" + std::to_string(slot), on))
          (on ? facts.bitSetFromOutside : facts.bitClearedFromOutside) = true;
        break;
      }
      case 10: EmitArbitraryRecord(in); break;
      case 11: koremu::Advance(in.Pick(5) * 50); break;
      case 12: ActOnDialog(in); break;
      default: CreateOrActivateWindow(slot, "L", true); break;
    }
    koremu::RunTurn();
    if (trace) {
      KORFrmWindow* traced = nullptr;
      RayTracingToggleCommandController* controller = Controller();
      const bool active = controller && controller->ProbeRayTracing(&traced);
      std::fprintf(stderr, "  active %d in %s\n", active, koremu::WindowName(traced).c_str());
      for (const std::string& entry : koremu::JournalEntries())
        if (entry.find("WINDOW_") != std::string::npos || entry.rfind("Select", 0) == 0 ||
            entry.rfind("SetViewMode", 0) == 0 || entry.rfind("Window", 0) == 0 || entry.rfind("Delete", 0) == 0)
          std::fprintf(stderr, "  %s\n", entry.c_str());
      koremu::JournalClear();
    }
    CheckInvariants(facts);
  }
  koremu::Advance(200);
  CheckInvariants(facts);
  // Back to the shipped settings for the next input.
  koremu::UserSetHardwareMode(0);
  koremu::UserSetDistributed(false);
  koremu::UserSetHostname("");
  koremu::UserSetPort(0);
  koremu::RunTurn();
  return 0;
}

// How many times the invariants were checked, printed when the fuzzer ends.
namespace {
struct ReportChecks {
  ~ReportChecks() {
    std::fprintf(stderr, "sessions: invariants checked %llu times; an unavailable distributed header "
                 "was checked %llu times\n",
                 static_cast<unsigned long long>(InvariantChecks()),
                 static_cast<unsigned long long>(UnavailableButChecked()));
  }
} reportChecks;
}  // namespace
