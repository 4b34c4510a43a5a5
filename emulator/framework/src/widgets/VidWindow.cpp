// Tool windows: their content, flags, visibility, close notification and height re-fit.
#include "objects/ObjectNames.h"
#include "KORFrmWindow.h"
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"
#include "koremu/Journal.h"

#include <algorithm>
#include <set>

namespace {

std::string NameOf(const KORVidWidget* widget) { return widget->GetWidgetName().ConvertToChar(); }

// Whether a widget takes room in its layout: shown, or hidden but keeping its room.
bool TakesRoom(const KORVidWidget* widget) {
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(widget);
  return data.visible || data.layoutWhenUnvisible;
}

// No toolkit window has this many rows: a larger span is a module's slip, not a layout.
constexpr int kMaxRowSpan = 1000;

// The rows a content takes: a grid's rows that hold a widget taking room, or 1 for another widget.
int RowsOf(const KORVidWidget* content) {
  if (!content || !TakesRoom(content)) return 0;
  if (!dynamic_cast<const KORVidLayGrid*>(content)) return 1;
  std::set<long long> rows;  // wide enough for row + span beyond the int range
  for (const KORVidGridCell& cell : KORVidWidgetAccess::Of(content).cells) {
    if (!TakesRoom(cell.widget)) continue;
    const long long span = std::clamp(cell.constraints.rowSpan, 1, kMaxRowSpan);
    const long long first = cell.constraints.row;
    for (long long row = first; row < first + span; ++row) rows.insert(row);
  }
  return static_cast<int>(rows.size());
}

}  // namespace

KORVidFraWindow::KORVidFraWindow(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {
  KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
  KORFrmWindow* current = layout ? layout->GetCurrentWindow() : nullptr;
  Data& data = KORVidWidgetAccess::Of(this);
  data.creationWindow = KORBaseUnknown_WR(current);
  data.creationWindowPointer = current;
  // The window publishes its close notification: callbacks and the journal name it.
  koremu::detail::SetObjectName(this, name.ConvertToChar());
}

KORVidFraWindow::~KORVidFraWindow() = default;

void KORVidFraWindow::SetIconName(const KORString& iconName) {
  KORVidWidgetAccess::Of(this).iconName = iconName;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

void KORVidFraWindow::SetApplicativeWidget(KORVidWidget* content) {
  Data& data = KORVidWidgetAccess::Of(this);
  if (data.content && data.content != content) koremu::vid::Disown(data.content);
  if (content && koremu::vid::Adopt(this, content)) data.content = content;
  koremu::notices::Notify(koremu::ChangeKind::WidgetTree, this);
}

void KORVidFraWindow::SetAutoCloseFlag(int flag) {
  KORVidWidgetAccess::Of(this).autoClose = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidFraWindow::SetCompactFlag(int flag) {
  KORVidWidgetAccess::Of(this).compact = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidFraWindow::SetResizableFlag(int flag) {
  KORVidWidgetAccess::Of(this).resizable = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidFraWindow::SetMinimizeButtonFlag(int flag) {
  KORVidWidgetAccess::Of(this).minimizeButton = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidFraWindow::SetActiveFlag(int flag) {
  KORVidWidgetAccess::Of(this).active = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

void KORVidFraWindow::SetVerticallyCompactFlag(int flag) {
  Data& data = KORVidWidgetAccess::Of(this);
  data.verticallyCompact = flag ? 1 : 0;
  koremu::Journal([&] { return "SetVerticallyCompactFlag " + NameOf(this) + " " +
                        std::to_string(data.verticallyCompact); });
  if (data.verticallyCompact) data.fittedRows = RowsOf(data.content);
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

const char* KORVidFraWindow::GetCloseNotification() const { return "KORVidFraWindow_Close"; }

int KORVidFraWindow::GetContentVisibleState() const { return KORVidWidgetAccess::Of(this).visible; }

void KORVidFraWindow::EnsureVisible() {
  KORVidWidgetAccess::Of(this).visible = 1;
  koremu::Journal([&] { return "EnsureVisible " + NameOf(this); });
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORVidFraPanel::KORVidFraPanel(KORCommand* parent, const KORString& name, int style, int options)
    : KORVidFraWindow(parent, name) {
  Data& data = KORVidWidgetAccess::Of(this);
  data.style = style;
  data.options = options;
}

KORVidFraPanel::~KORVidFraPanel() = default;
