// Internals of the emulated widget toolkit: a widget's state, the ownership tree and event firing.
#pragma once

#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KORFrmWindow;

struct KORVidGridCell {
  KORVidWidget* widget;  // borrowed; the cell goes when the widget dies
  KORVidLayGridConstraints constraints;
};

// An editor's text in its 8-bit form. Appending at the end and dropping from the start are cheap
// (a log keeps adding its newest lines at one end and dropping its oldest at the other): the
// dropped prefix is only skipped, and compacted away once it is an eighth of the live text.
//
// A reader that follows the text (a front end's log view) asks what changed since the revision
// it last read: within one era the text only grew at its end and lost whole lines at its start;
// any other change starts a new era, after which the reader takes the whole text again.
class KORVidEditorText {
 public:
  std::string_view View() const { return std::string_view(_storage).substr(_start); }
  std::size_t Size() const { return _storage.size() - _start; }
  void Assign(std::string text) {
    _storage = std::move(text);
    _start = 0;
    NewEra();
  }
  // Replaces the characters [from, to) with `text`; both ends are clamped to the text.
  void Replace(std::size_t from, std::size_t to, std::string_view text);

  struct Revision {
    std::uint64_t era = 0;           // 0: the text was never read
    std::uint64_t droppedLines = 0;  // in this era, whole lines dropped from the start
    std::uint64_t droppedBytes = 0;  // and their bytes
    std::uint64_t end = 0;           // bytes ever in this era: dropped ones and the live text
  };
  Revision Now() const { return {_era, _droppedLines, _droppedBytes, _droppedBytes + Size()}; }

 private:
  void NewEra() {
    ++_era;
    _droppedLines = 0;
    _droppedBytes = 0;
  }

  std::string _storage;
  std::size_t _start = 0;  // characters before it were dropped
  std::uint64_t _era = 1;
  std::uint64_t _droppedLines = 0;
  std::uint64_t _droppedBytes = 0;
};

struct KORVidComboLine {
  KORUnicodeString text;
  KORString image;
  KORUnicodeString secondText;
};

// One struct for every kind of widget: each kind uses its own group of members.
struct KORVidWidget::Data {
  // Every widget.
  KORString name;
  KORCommand* parent = nullptr;  // null once the command is gone (or for none)
  int visible = 1;
  int layoutWhenUnvisible = 1;
  KORMathPoint2Df minimumSize;
  KORMathPoint2Df size;
  KORUnicodeString title;
  std::vector<std::pair<std::string, KORSYPEventHandler*>> handlers;  // counted
  // The grid, box or window that shows this widget (borrowed; cleared when either dies).
  KORVidWidget* container = nullptr;

  // Grids: cells in placement order.
  std::vector<KORVidGridCell> cells;
  int cellSpacing = 0;
  KORVidColor color;
  std::map<int, float> rowWeights;
  std::map<int, float> columnWeights;

  // Group boxes and tool windows: the one content widget (borrowed).
  KORVidWidget* content = nullptr;
  // Group boxes and check boxes: their label.
  KORUnicodeString label;

  // Tool windows.
  KORString iconName;
  int style = 0;
  int options = 0;
  int autoClose = 1;
  int compact = 0;
  int resizable = 0;
  int minimizeButton = 0;
  int active = 0;
  int verticallyCompact = 0;
  int fittedRows = 0;
  KORBaseUnknown_WR creationWindow;  // the current window when the tool window was made
  KORFrmWindow* creationWindowPointer = nullptr;

  // Labels.
  KORUnicodeString text;
  int labelFlag = 0;
  int horizontalAlignment = 0;
  int verticalAlignment = 0;
  int textHeight = 0;

  // Check boxes.
  int checkState = 0;

  // Combos.
  int comboFlag = 0;
  std::vector<KORVidComboLine> lines;
  int selected = -1;

  // Editors: the text, where the cursor inserts and replaces.
  KORVidEditorText editorText;
  int readOnly = 0;
  int wordWrapMode = 0;
  bool backgroundSet = false;
  KORVidColor background;
  KORVidTextCursor* cursor = nullptr;  // counted

  // Progress bars.
  int minimum = 0;
  int maximum = 100;
  int value = 0;
};

// The toolkit's own access to a widget's state.
struct KORVidWidgetAccess {
  static KORVidWidget::Data& Of(KORVidWidget* widget) { return *widget->_data; }
  static const KORVidWidget::Data& Of(const KORVidWidget* widget) { return *widget->_data; }
};

namespace koremu::vid {

// VidTree.cpp: the ownership tree. Enter takes the tree's reference on a new widget.
void EnterWidget(KORCommand* parent, KORVidWidget* widget);
void LeaveWidget(const KORCommand* parent, const KORVidWidget* widget);
// Releases the tree's reference on every widget made under `command` (null: those made without
// a command). Called by ~KORCommand after the derived destructors ran, and by ResetHost.
void DestroyWidgetsOf(const KORCommand* command);

// VidWidget.cpp: containment. Places `child` in `container` (taking it out of any other); false
// when that would make a widget contain itself.
bool Adopt(KORVidWidget* container, KORVidWidget* child);
// Takes `child` out of its container, if any.
void Disown(KORVidWidget* child);

// VidEventHandler.cpp: fires the handlers registered on `sender` for `eventName`, in order.
void Fire(KORVidWidget* sender, const char* eventName);

// One journal line: texts keep to one line, their line ends written as "\n".
std::string OneLine(const std::string& text);

// Holds a reference for a scope on an object that someone holds; an unowned object is left
// alone, as a callback dispatch does, so that the scope never destroys it.
class Hold {
 public:
  explicit Hold(KORBaseUnknown* object)
      : _object(object && object->GetRefCount() > 0 ? object : nullptr) {
    if (_object) _object->AddRef();
  }
  ~Hold() {
    if (_object) _object->Release();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  KORBaseUnknown* _object;
};

}  // namespace koremu::vid
