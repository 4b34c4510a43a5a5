// What the fuzzers do to the host as a user, a renderer or the rest of the application would.
#include "SessionActions.h"

#include "KORCommand.h"
#include "KORCommandHeader.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVisRayTracingLog.h"

#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/LogManager.h"
#include "koremu/Renderer.h"
#include "koremu/Widgets.h"

#include <cstring>

namespace vrttc_fuzz {

// Turns choices drawn from fuzz input into actions on the emulated host: selecting headers,
// managing windows, emitting log records and working the log dialogs' widgets. The actions look up
// their target afresh and do nothing when it is missing, or for dialog actions when it is not
// shown, so a random sequence of them needs no set order. Error texts from the host are dropped,
// because a refused action is an ordinary outcome here. CheckLogLines is the one that judges a
// result, and it ends the process through Fail.
bool SelectIfPossible(const std::string& header) {
  const KORCommandHeader* found = KORCommandHeader::GetHeaderFromList(header.c_str(), 0);
  if (!found || !found->IsAvailable()) return false;
  std::string error;
  return koremu::SelectHeader(header, error);
}

// Slot 2 is window "W2". For a window that exists, `layout` and `withViewer` have no effect.
void CreateOrActivateWindow(int slot, const std::string& layout, bool withViewer) {
  const std::string name = "W" + std::to_string(slot);
  std::string error;
  if (koremu::FindWindow(name)) {
    koremu::ActivateWindow(name, error);
    return;
  }
  // CreateWindow takes no layout argument, so the wanted layout has to be current before the call.
  if (koremu::CurrentLayoutName() != layout) koremu::SetCurrentLayout(layout);
  koremu::CreateWindow(name, withViewer, error);
}

void DeleteWindowSlot(int slot, bool currentFirst) {
  const std::string name = "W" + std::to_string(slot);
  std::string error;
  if (koremu::FindWindow(name)) koremu::DeleteWindow(name, error, currentFirst);
}

void EmitArbitraryRecord(Input& in) {
  KORVisRayTracingLogNotification::LogInfo info;
  // Byte 13 gives level 13 % 8 = 5; a byte of 200 or more makes Raw take four further bytes as the
  // level.
  const std::uint8_t levelChoice = in.Byte();
  // Mostly the eight levels, sometimes any 32-bit value.
  info.level = static_cast<KORVisRayTracingLogNotification::LogLevel>(
      levelChoice < 200 ? levelChoice % 8 : in.Raw<std::int32_t>());
  // Any bytes but line ends, so that every line of a log is one record's and can be checked.
  auto oneLine = [](std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    // Only a pointer is passed, so a text with a zero byte inside ends there.
    return KORUnicodeString(text.c_str());
  };
  info.text = oneLine(in.Text());
  info.detail1 = oneLine(in.Text(512));
  info.detail2 = oneLine(in.Text(512));
  switch (in.Pick(4)) {
    case 0: info.progress = in.Raw<float>(); break;  // any bit pattern: NaN, infinities, huge
    // Runs slightly past both ends of 0 to 1: byte 0 gives -0.1, 20 gives 0, 220 gives 1 and 255
    // gives 1.175.
    case 1: info.progress = static_cast<float>(in.Byte()) / 200.0f - 0.1f; break;
    default: break;
  }
  switch (in.Pick(4)) {
    case 0: info.timeStamp = in.Raw<std::int64_t>(); break;
    case 1: info.timeStamp = in.Flip() ? INT64_MAX : INT64_MIN; break;
    default: info.timeStamp = in.Raw<std::int32_t>(); break;
  }
  info.sourceId = in.Byte();
  // An exhausted input reads as zero, so its records go out from this thread.
  if (in.Flip()) {
    koremu::EmitLog(info);
  } else {
    koremu::EmitLogFromThisThread(info);
  }
}

namespace {

KORVidFraWindow* OnScreenToolWindow(KORCommand* dialog) {
  KORVidFraWindow* tool = koremu::ToolWindowOf(dialog);
  return tool && tool->GetContentVisibleState() == 1 ? tool : nullptr;
}

}  // namespace

bool DialogOnScreen(KORCommand* dialog) { return OnScreenToolWindow(dialog) != nullptr; }

// `box` indexes kCheckBoxes unchecked, so the caller must keep it in range. The cast yields null
// for a missing widget too, which covers both cases with one test.
void FlipCheckBox(KORCommand* dialog, int box) {
  if (!OnScreenToolWindow(dialog)) return;
  KORVidWidget* widget = koremu::FindWidget(dialog, kCheckBoxes[box]);
  const auto* button = dynamic_cast<const KORVidCtlButton*>(widget);
  if (!button || !koremu::IsShown(widget)) return;
  koremu::UserSetCheck(widget, button->GetCheckState() != 1);
}

void PickFilterLine(KORCommand* dialog, int line) {
  if (!OnScreenToolWindow(dialog)) return;
  KORVidWidget* combo = koremu::FindWidget(dialog, vrttc_widgets::kLogLevelCombo);
  if (!combo || !koremu::IsShown(combo)) return;
  koremu::UserSelectLine(combo, line);
}

void CloseDialog(KORCommand* dialog) {
  if (KORVidFraWindow* tool = OnScreenToolWindow(dialog)) koremu::UserClose(tool);
}

void CheckLogLines(KORCommand* dialog) {
  const KORVidWidget* editor = koremu::FindWidget(dialog, vrttc_widgets::kLogEditor);
  if (!editor) return;
  // Reads two characters without a bounds check; the size test must come first in the condition
  // below.
  auto two = [](const std::string& line, std::size_t at, int max) {
    if (line[at] < '0' || line[at] > '9' || line[at + 1] < '0' || line[at + 1] > '9') return false;
    return (line[at] - '0') * 10 + (line[at + 1] - '0') <= max;
  };
  for (const std::string& line : koremu::EditorLines(editor)) {
    if (line.empty()) continue;  // the editor's text ends with a line end
    // The shortest line accepted is "[hh:mm:ss][]", 12 characters long; the level's name is not
    // compared with anything. "[23:59:59][x] text" passes, while "[24:00:00][x] text" fails
    // because 24 exceeds 23.
    const bool prefix = line.size() >= 12 && line[0] == '[' && two(line, 1, 23) && line[3] == ':' &&
                        two(line, 4, 59) && line[6] == ':' && two(line, 7, 59) &&
                        line.compare(9, 2, "][") == 0 && line.find(']', 11) != std::string::npos;
    if (!prefix) Fail("log line without a valid [hh:mm:ss][Level] prefix: " + line);
  }
}

}  // namespace vrttc_fuzz
