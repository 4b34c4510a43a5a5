// The toolkit's ownership tree (the widgets of each command) and what the host reads of it.
#include "widgets/Vid.h"
#include "koremu/Widgets.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// Keeps, for each command, the list of its widgets in creation order, each entry holding one
// reference taken by EnterWidget. Changes to the map happen under the mutex, with total adjusted
// alongside, and lookups work on a copied list so no lock is held while widgets are inspected.
// DestroyWidgetsOf detaches a command's whole list before releasing it. The remaining functions
// read widget state directly and do not touch the tree.
struct Tree {
  std::mutex mutex;  // never held while a widget is released
  std::unordered_map<const KORCommand*, std::vector<KORVidWidget*>> byCommand;  // counted
  std::atomic<std::size_t> total{0};  // lets every command's destruction skip the lock
};

Tree& TheTree() {
  static auto* tree = new Tree;  // commands are destroyed at exit too
  return *tree;
}

// The copy lets callers walk the list unlocked, but its pointers carry no references of their own.
// Using find rather than [] avoids adding an empty entry for a command without widgets.
std::vector<KORVidWidget*> Snapshot(const KORCommand* command) {
  Tree& tree = TheTree();
  std::lock_guard lock(tree.mutex);
  auto found = tree.byCommand.find(command);
  return found == tree.byCommand.end() ? std::vector<KORVidWidget*>() : found->second;
}

}  // namespace

namespace koremu::vid {

void EnterWidget(KORCommand* parent, KORVidWidget* widget) {
  widget->AddRef();
  Tree& tree = TheTree();
  std::lock_guard lock(tree.mutex);
  tree.byCommand[parent].push_back(widget);
  tree.total.fetch_add(1);
}

// Removes the entry without calling Release, so the reference taken by EnterWidget is not given
// back here. An unknown command or widget changes nothing.
void LeaveWidget(const KORCommand* parent, const KORVidWidget* widget) {
  Tree& tree = TheTree();
  std::lock_guard lock(tree.mutex);
  auto found = tree.byCommand.find(parent);
  if (found == tree.byCommand.end()) return;
  auto& widgets = found->second;
  auto at = std::find(widgets.begin(), widgets.end(), widget);
  if (at == widgets.end()) return;
  widgets.erase(at);
  tree.total.fetch_sub(1);
  if (widgets.empty()) tree.byCommand.erase(found);
}

void DestroyWidgetsOf(const KORCommand* command) {
  Tree& tree = TheTree();
  if (tree.total.load() == 0) return;
  std::vector<KORVidWidget*> widgets;
  {
    std::lock_guard lock(tree.mutex);
    auto found = tree.byCommand.find(command);
    if (found == tree.byCommand.end()) return;
    // The list leaves the map under the lock and is released after it: a release that led back
    // into LeaveWidget would otherwise lock the same mutex twice.
    widgets = std::move(found->second);
    tree.byCommand.erase(found);
    tree.total.fetch_sub(widgets.size());
  }
  // Newest first; a widget that someone else still holds lives on without a command.
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
    // Cleared before Release, because the widget may no longer exist afterwards.
    KORVidWidgetAccess::Of(*it).parent = nullptr;
    (*it)->Release();
  }
}

}  // namespace koremu::vid

namespace koremu {

std::vector<KORVidWidget*> WidgetsOf(const KORCommand* command) {
  if (!command) return {};
  return Snapshot(command);
}

KORVidWidget* FindWidget(const KORCommand* command, const std::string& name, int occurrence) {
  if (!command || occurrence < 0) return nullptr;
  for (KORVidWidget* widget : Snapshot(command)) {
    // The count drops only on a name match, since && stops early: occurrence 0 is the first match
    // and 1 the second.
    if (name == widget->GetWidgetName().ConvertToChar() && occurrence-- == 0) return widget;
  }
  return nullptr;
}

KORVidFraWindow* ToolWindowOf(const KORCommand* command) {
  if (!command) return nullptr;
  for (KORVidWidget* widget : Snapshot(command)) {
    if (auto* window = dynamic_cast<KORVidFraWindow*>(widget)) return window;
  }
  return nullptr;
}

KORFrmWindow* CurrentWindowAtCreation(const KORVidFraWindow* window) {
  if (!window) return nullptr;
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(window);
  return data.creationWindow.Get() ? data.creationWindowPointer : nullptr;
}

std::vector<std::string> EditorLines(const KORVidWidget* editor) {
  if (!dynamic_cast<const KORVidCtlTextEditor*>(editor)) return {};
  const std::string_view text = KORVidWidgetAccess::Of(editor).editorText.View();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line feed adds no empty line, unlike in SplitLines: "a\r\nb\n" gives "a" and "b", and
  // an empty text gives none.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    // The end > start test keeps an empty line from looking at the character before it, which at
    // the start of the text does not exist.
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ComboLines(const KORVidWidget* combo) {
  if (!dynamic_cast<const KORVidCtlBaseCombo*>(combo)) return {};
  std::vector<std::string> lines;
  for (const KORVidComboLine& line : KORVidWidgetAccess::Of(combo).lines) {
    lines.emplace_back(line.text.ConvertToChar());
  }
  return lines;
}

bool IsShown(const KORVidWidget* widget) {
  // Only what lies in a shown tool window is on screen.
  for (const KORVidWidget* up = widget; up; up = KORVidWidgetAccess::Of(up).container) {
    // Tested before the window check, so a hidden tool window hides what is in it. A chain that
    // ends without reaching a window counts as not shown.
    if (!up->GetVisibleFlag()) return false;
    if (dynamic_cast<const KORVidFraWindow*>(up)) return true;
  }
  return false;
}

int FittedRows(const KORVidFraWindow* window) {
  return window ? KORVidWidgetAccess::Of(window).fittedRows : 0;
}

}  // namespace koremu
