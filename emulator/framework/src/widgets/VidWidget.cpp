// The widget base: name, parent command, visibility, geometry, handlers and containment.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"
#include "koremu/Journal.h"

#include <algorithm>

using koremu::vid::Disown;

// Name and parent are stored before EnterWidget and the tree notice, so code reached from either
// call can already read them.
KORVidWidget::KORVidWidget(KORCommand* parent, const KORString& name) : _data(new Data) {
  _data->name = name;
  _data->parent = parent;
  koremu::vid::EnterWidget(parent, this);
  koremu::notices::Notify(koremu::ChangeKind::WidgetTree, this);
}

// The notice goes out first, while name, parent and links are still readable; _data is deleted
// last because the steps before it read through it.
KORVidWidget::~KORVidWidget() {
  koremu::notices::Notify(koremu::ChangeKind::WidgetTree, this, true);
  // A widget may outlive its command (someone else held it): whatever it was linked to must
  // not keep pointing at it, nor it at them.
  if (_data->parent) koremu::vid::LeaveWidget(_data->parent, this);
  Disown(this);
  // Contained widgets are only unlinked, not released or deleted.
  for (const KORVidGridCell& cell : _data->cells) KORVidWidgetAccess::Of(cell.widget).container = nullptr;
  if (_data->content) KORVidWidgetAccess::Of(_data->content).container = nullptr;
  // Gives back the reference AddHandler took for each entry.
  for (auto& [event, handler] : _data->handlers) handler->Release();
  delete _data;
}

const KORString& KORVidWidget::GetWidgetName() const { return _data->name; }
KORCommand* KORVidWidget::GetParentCommand() const { return _data->parent; }

// Any nonzero value is stored and journaled as 1, so 5 reads back as 1.
void KORVidWidget::SetVisibleFlag(int visible) {
  _data->visible = visible ? 1 : 0;
  koremu::Journal([&] { return "SetVisibleFlag " + std::string(_data->name.ConvertToChar()) + " " +
                        std::to_string(_data->visible); });
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

int KORVidWidget::GetVisibleFlag() const { return _data->visible; }
// A hidden widget with this flag set still counts as taking room when a window counts its
// content's rows.
void KORVidWidget::SetLayoutWhenUnvisibleFlag(int flag) {
  _data->layoutWhenUnvisible = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidWidget::SetMinimumDimension(const KORMathPoint2Df& size) {
  _data->minimumSize = size;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidWidget::SetDimension(const KORMathPoint2Df& size) {
  _data->size = size;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidWidget::SetTitle(const KORUnicodeString& title) {
  _data->title = title;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
KORUnicodeString KORVidWidget::GetTitle() const { return _data->title; }

// Adding the same pair twice stores two entries and holds two references.
void KORVidWidget::AddHandler(const char* eventName, KORSYPEventHandler* handler) {
  if (!eventName || !handler) return;
  handler->AddRef();
  _data->handlers.emplace_back(eventName, handler);
}

namespace koremu::vid {

// Cuts both directions of the link: every cell naming the child goes, then its own container
// pointer. Without a container it does nothing, so repeated calls are harmless.
void Disown(KORVidWidget* child) {
  KORVidWidget::Data& data = KORVidWidgetAccess::Of(child);
  if (!data.container) return;
  KORVidWidget::Data& holder = KORVidWidgetAccess::Of(data.container);
  std::erase_if(holder.cells, [child](const KORVidGridCell& cell) { return cell.widget == child; });
  if (holder.content == child) holder.content = nullptr;
  data.container = nullptr;
}

// Sets only the child's back pointer; on true the caller still has to record the child as content
// or in a cell.
bool Adopt(KORVidWidget* container, KORVidWidget* child) {
  // A widget cannot be shown inside itself: that would loop every walk up the tree.
  for (const KORVidWidget* up = container; up; up = KORVidWidgetAccess::Of(up).container) {
    // The walk starts at the container itself, so adopting oneself is refused too. If A holds B,
    // Adopt(B, A) visits B, then A, and returns false with nothing changed.
    if (up == child) return false;
  }
  // A child already in this container keeps its present cells.
  if (KORVidWidgetAccess::Of(child).container != container) Disown(child);
  KORVidWidgetAccess::Of(child).container = container;
  return true;
}

std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the first half of a CR LF pair so that it gives one mark: "a\r\nb" becomes a,
    // backslash, n, b, while a lone CR gets its own mark.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') {
      line += "\\n";
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace koremu::vid
