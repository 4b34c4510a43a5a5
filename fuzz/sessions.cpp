// Fuzzes whole host sessions: the input picks a sequence of host events, and the module's
// promises are checked after every one of them.
#include "FuzzSupport.h"
#include "SessionActions.h"

#include "KORCommandHeader.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"

#include <algorithm>
#include <climits>

using namespace vrttc_fuzz;

namespace {

const char* const kRepositories[] = {"NuvelarPreciseRepository", "KORVisRayTracing", "PictoriaSettings",
                                     "RenderingLiveSettings",    "RenderingBatchSettings", "FrameGeneral",
                                     "NoSuchRepository"};
struct SessionFacts {
  bool bitSetFromOutside = false;      // some window's ray-tracing bit was set by someone else
};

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

  for (const koremu::HeaderView& header : koremu::DescribeHeaders()) {
    Check(header.check == 0 || header.check == 3,
          "header " + header.name + " has check state " + std::to_string(header.check));
    // Only the distributed headers are ever made unavailable, and three rules of the module
    // check them whatever their availability (README, "Fuzzing"): the current window's
    // reaction and a settings change while distributed rendering is in use, and the check-state
    // sync after an activation when the server is set but distributed rendering is off.
    if (!header.available && header.check == 3) {
      Check(header.name == "DistributedNuvelarToggle" || header.name == "DistributedNuvelarToggleView",
            "unavailable header " + header.name + " is checked");
      ++UnavailableButChecked();
    }
  }
  // One dialog per window at most, plus the default one; one drain time-out per dialog at most.
  Dialogs().Update();
  const std::size_t alive = Dialogs().Alive().size();
  const auto liveWindows = static_cast<std::size_t>(windows.size());
  Check(alive <= liveWindows + 1,
        std::to_string(alive) + " dialogs alive for " + std::to_string(liveWindows) + " windows");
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
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const int slot = static_cast<int>(in.Pick(kWindowSlots));
    switch (in.Pick(14)) {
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
        if (koremu::PokeViewMode("W" + std::to_string(slot), on) && on) facts.bitSetFromOutside = true;
        break;
      }
      case 10: EmitArbitraryRecord(in); break;
      case 11: koremu::Advance(in.Pick(5) * 50); break;
      case 12: ActOnDialog(in); break;
      default: CreateOrActivateWindow(slot, "L", true); break;
    }
    koremu::RunTurn();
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
