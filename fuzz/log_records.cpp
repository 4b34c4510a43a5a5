// Fuzzes the renderer's log records through the real module: any level, text, progress and
// time stamp, into dialogs shown and hidden, with filter, Verbose and retention changes.
#include "FuzzSupport.h"
#include "SessionActions.h"

#include "koremu/Frame.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"

#include "VisRayTracingLogDialog.h"

#include <algorithm>
#include <climits>
#include <map>

#include <cstdlib>

using namespace vrttc_fuzz;

namespace {

DialogTracker& Dialogs() {
  static DialogTracker tracker;
  return tracker;
}

void SetRetention(Input& in) {
  switch (in.Pick(5)) {
    case 0: unsetenv("NuvelarLogDialogMaxEntries"); break;
    case 1: setenv("NuvelarLogDialogMaxEntries", std::to_string(in.Raw<std::int32_t>()).c_str(), 1); break;
    case 2: setenv("NuvelarLogDialogMaxEntries", std::to_string(in.Pick(8)).c_str(), 1); break;
    case 3: setenv("NuvelarLogDialogMaxEntries", in.Text(64).c_str(), 1); break;
    default: setenv("NuvelarLogDialogMaxEntries", "-1", 1); break;
  }
  if (in.Flip()) {
    setenv("YBXNuvelarTranslatorDebugLog", "", 1);
  } else {
    unsetenv("YBXNuvelarTranslatorDebugLog");
  }
}

// The retention bound a dialog read at its construction: the variable as atoi reads it,
// clamped to the int range; 1000 when it is not set.
long long BoundNow() {
  const char* text = std::getenv("NuvelarLogDialogMaxEntries");
  if (!text) return 1000;
  const long value = std::strtol(text, nullptr, 10);
  return std::clamp<long>(value, INT_MIN, INT_MAX);
}

std::map<KORCommand*, long long>& Bounds() {
  static std::map<KORCommand*, long long> bounds;
  return bounds;
}

// Every record posted to a dialog is handled, pending or dropped by the debug gate, and the
// kept entries never exceed the dialog's bound.
void CheckIntake() {
  std::map<KORCommand*, long long> alive;
  for (KORCommand* command : Dialogs().Alive()) {
    auto known = Bounds().find(command);
    alive[command] = known != Bounds().end() ? known->second : BoundNow();
  }
  Bounds() = alive;
  for (const auto& [command, bound] : alive) {
    auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
    const VisRayTracingLogDialog::IntakeCounts counts = dialog->GetIntakeCounts();
    Check(counts.posted == counts.handled + counts.pending + counts.gateDropped + counts.superseded,
          "records posted to a dialog went missing");
    const long long kept = counts.kept;
    if (bound >= 0) Check(kept <= bound, "a dialog keeps more entries than its bound");
    Check(kept <= counts.handled, "a dialog keeps more entries than it handled");
  }
}

KORCommand* SomeDialog(Input& in) {
  std::vector<KORCommand*> alive = Dialogs().Alive();
  return alive.empty() ? nullptr : alive[in.Pick(static_cast<unsigned>(alive.size()))];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartModuleSessionOnce();
  koremu::JournalClear();
  // Every input starts from the same kind of state: no window, no dialog on screen, so that no
  // dialog or editor grows over the inputs (a negative bound keeps every record).
  for (int slot = 0; slot < kWindowSlots; ++slot) DeleteWindowSlot(slot, false);
  koremu::RunTurn();
  koremu::ReleaseDeletedWindows();
  Dialogs().Update();
  for (KORCommand* dialog : Dialogs().Alive()) CloseDialog(dialog);
  Input in(data, size);
  for (int step = 0; step < 48 && !in.Empty(); ++step) {
    switch (in.Pick(16)) {
      case 0: case 1: case 2: case 3: case 4: EmitArbitraryRecord(in); break;
      case 5: koremu::Advance(in.Pick(4) * 50 + in.Pick(60)); break;
      case 6: SelectIfPossible("NuvelarRenderingLog"); break;
      case 7:
        // A filter change refills the editor from the kept entries: check what it wrote.
        if (KORCommand* d = SomeDialog(in)) {
          PickFilterLine(d, static_cast<int>(in.Pick(6)));
          CheckLogLines(d);
        }
        break;
      case 8: if (KORCommand* d = SomeDialog(in)) FlipCheckBox(d, static_cast<int>(in.Pick(5))); break;
      case 9: SetRetention(in); break;
      case 10: CreateOrActivateWindow(static_cast<int>(in.Pick(kWindowSlots)), "L", in.Pick(8) != 0); break;
      case 11: DeleteWindowSlot(static_cast<int>(in.Pick(kWindowSlots)), in.Flip()); break;
      case 12: if (KORCommand* d = SomeDialog(in)) CloseDialog(d); break;
      case 13: SelectIfPossible("RayTracingToggleHdr"); break;
      case 14: if (KORCommand* d = SomeDialog(in)) FlipCheckBox(d, 3); break;  // Verbose
      default: koremu::Advance(100); break;
    }
    koremu::RunTurn();
    Dialogs().Update();
    CheckIntake();
  }
  // What is still queued is drained before the next input, so that no input leaves work behind.
  koremu::Advance(200);
  Dialogs().Update();
  for (KORCommand* dialog : Dialogs().Alive()) CheckLogLines(dialog);
  RestoreEnvironment();
  return 0;
}
