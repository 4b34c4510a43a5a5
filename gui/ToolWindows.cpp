// The toolkit's tool windows as Qt tool windows, built from the emulated widget tree and kept live.
#include "ToolWindows.h"

#include "HostBridge.h"
#include "Icons.h"

#include "KORVidFraWindow.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/WidgetViews.h"
#include "koremu/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

namespace korgui {

namespace {

using koremu::WidgetKind;
using koremu::WidgetView;

// Deeper than any dialog: a tree this deep is a module's slip, drawn no further.
constexpr int kMaxDepth = 64;

QString Text(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The log editor asks for the size the module gave it, and follows the emulated editor's text by
// its changes: new lines appended, old ones trimmed, the whole text set only when it was replaced.
class Editor : public QPlainTextEdit {
 public:
  explicit Editor(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);  // the module writes the log: an undo history would only grow
  }
  void SetHint(QSize hint) { _hint = hint; }
  QSize sizeHint() const override { return _hint.isValid() ? _hint : QPlainTextEdit::sizeHint(); }

  void Follow(const KORVidWidget* source) {
    const koremu::EditorChanges changes = koremu::EditorChangesSince(source, _revision);
    if (changes.revision == _revision) return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    if (changes.replaced) {
      setPlainText(Text(changes.appended));
    } else {
      if (changes.droppedLines > 0) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            static_cast<int>(std::min<std::uint64_t>(changes.droppedLines, INT_MAX)));
        cursor.removeSelectedText();
      }
      if (!changes.appended.empty()) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(Text(changes.appended));
      }
    }
    _revision = changes.revision;
    if (atBottom) bar->setValue(bar->maximum());
  }

 private:
  QSize _hint;
  koremu::EditorRevision _revision;
};

Qt::Alignment AlignmentOf(const int attach[4]) {
  Qt::Alignment align;
  // An attached side follows its cell: both sides attached fill the cell.
  if (attach[0] && !attach[1]) align |= Qt::AlignLeft;
  if (!attach[0] && attach[1]) align |= Qt::AlignRight;
  if (!attach[0] && !attach[1]) align |= Qt::AlignHCenter;
  if (attach[2] && !attach[3]) align |= Qt::AlignTop;
  if (!attach[2] && attach[3]) align |= Qt::AlignBottom;
  if (!attach[2] && !attach[3]) align |= Qt::AlignVCenter;
  return align;
}

// The toolkit's alignment codes: 0 start, 1 centre, 2 end.
Qt::Alignment HorizontalOf(int code) {
  return code == 1 ? Qt::AlignHCenter : code == 2 ? Qt::AlignRight : Qt::AlignLeft;
}
Qt::Alignment VerticalOf(int code) {
  return code == 0 ? Qt::AlignTop : code == 2 ? Qt::AlignBottom : Qt::AlignVCenter;
}

int Stretch(float weight) { return weight > 0 ? std::max(1, static_cast<int>(weight * 100)) : 0; }

}  // namespace

ToolWindowView::ToolWindowView(HostBridge& bridge, KORVidFraWindow* source, QWidget* parent)
    : QWidget(parent, Qt::Tool), _bridge(bridge), _source(source) {
  setObjectName(Text(koremu::DescribeWidget(source).name));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  RebuildIfChanged();
  Update();
}

std::vector<std::uintptr_t> ToolWindowView::Shape() const {
  // Every widget of the tree with its place: a change of any of them is a change of shape.
  std::vector<std::uintptr_t> shape;
  if (!_source) return shape;
  std::vector<const KORVidWidget*> stack{_source};
  std::set<const KORVidWidget*> seen;
  auto id = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  while (!stack.empty()) {
    const KORVidWidget* w = stack.back();
    stack.pop_back();
    if (!w || !seen.insert(w).second) continue;
    const WidgetView view = koremu::DescribeWidget(w);
    shape.insert(shape.end(), {id(w), id(view.content)});
    for (const koremu::GridCellView& cell : view.cells) {
      shape.insert(shape.end(), {id(cell.widget), static_cast<std::uintptr_t>(cell.row),
                                 static_cast<std::uintptr_t>(cell.column),
                                 static_cast<std::uintptr_t>(cell.rowSpan),
                                 static_cast<std::uintptr_t>(cell.columnSpan)});
      stack.push_back(cell.widget);
    }
    stack.push_back(view.content);
  }
  return shape;
}

bool ToolWindowView::RebuildIfChanged() {
  std::vector<std::uintptr_t> shape = Shape();
  if (shape == _shape && _content) return false;
  _shape = std::move(shape);
  _nodes.clear();
  if (_content) {
    // Later: the old widgets may be in the middle of delivering the user's click.
    layout()->removeWidget(_content);
    _content->hide();
    _content->deleteLater();
    _content = nullptr;
  }
  if (!_source) return true;
  const WidgetView view = koremu::DescribeWidget(_source);
  _content = view.content ? Build(view.content, this, 0) : new QWidget(this);
  layout()->addWidget(_content);
  return true;
}

QWidget* ToolWindowView::Build(KORVidWidget* widget, QWidget* parent, int depth) {
  const WidgetView view = koremu::DescribeWidget(widget);
  QWidget* qt = nullptr;
  switch (view.kind) {
    case WidgetKind::Grid: {
      qt = new QWidget(parent);
      auto* grid = new QGridLayout(qt);
      grid->setContentsMargins(2, 2, 2, 2);
      grid->setSpacing(view.cellSpacing);
      if (depth < kMaxDepth) {
        for (const koremu::GridCellView& cell : view.cells) {
          QWidget* child = Build(cell.widget, qt, depth + 1);
          grid->addWidget(child, std::max(cell.row, 0), std::max(cell.column, 0),
                          std::clamp(cell.rowSpan, 1, 1000), std::clamp(cell.columnSpan, 1, 1000),
                          AlignmentOf(cell.attach));
        }
      }
      for (const auto& [row, weight] : view.rowWeights)
        if (row >= 0 && row < 1000) grid->setRowStretch(row, Stretch(weight));
      for (const auto& [column, weight] : view.columnWeights)
        if (column >= 0 && column < 1000) grid->setColumnStretch(column, Stretch(weight));
      QPalette palette = qt->palette();
      palette.setColor(QPalette::Window, QColor(view.color[0], view.color[1], view.color[2], view.color[3]));
      qt->setPalette(palette);
      qt->setAutoFillBackground(true);
      break;
    }
    case WidgetKind::GroupBox: {
      auto* box = new QGroupBox(parent);
      auto* inner = new QVBoxLayout(box);
      inner->setContentsMargins(4, 4, 4, 4);
      if (view.content && depth < kMaxDepth) inner->addWidget(Build(view.content, box, depth + 1));
      qt = box;
      break;
    }
    case WidgetKind::CheckBox: {
      auto* check = new QCheckBox(parent);
      // clicked comes from the user only; the module's own changes arrive through Update.
      connect(check, &QCheckBox::clicked, this, [this, widget, check](bool checked) {
        for (const Node& node : _nodes)
          if (node.qt == check && node.source == widget) _bridge.UserCheck(widget, checked);
        Update();  // the toolkit decides what the box shows
      });
      qt = check;
      break;
    }
    case WidgetKind::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);  // values and log texts are shown as they are
      qt = label;
      break;
    }
    case WidgetKind::Combo: {
      auto* combo = new QComboBox(parent);
      connect(combo, &QComboBox::activated, this, [this, widget, combo](int line) {
        for (const Node& node : _nodes)
          if (node.qt == combo && node.source == widget) _bridge.UserSelectLine(widget, line);
        Update();
      });
      qt = combo;
      break;
    }
    case WidgetKind::Editor: {
      auto* editor = new Editor(parent);
      editor->setReadOnly(true);  // the module writes the log; the user reads it
      editor->setLineWrapMode(QPlainTextEdit::NoWrap);
      if (view.width > 0 && view.height > 0)
        editor->SetHint(QSize(static_cast<int>(view.width), static_cast<int>(view.height)));
      qt = editor;
      break;
    }
    case WidgetKind::ProgressBar:
      qt = new QProgressBar(parent);
      break;
    case WidgetKind::ToolWindow:
    case WidgetKind::Other:
      qt = new QLabel(Text(view.name), parent);
      break;
  }
  qt->setObjectName(Text(view.name));
  if (view.minimumWidth > 0 || view.minimumHeight > 0)
    qt->setMinimumSize(static_cast<int>(view.minimumWidth), static_cast<int>(view.minimumHeight));
  // A hidden widget gives up its room unless the toolkit says it keeps it.
  QSizePolicy policy = qt->sizePolicy();
  policy.setRetainSizeWhenHidden(view.layoutWhenUnvisible);
  qt->setSizePolicy(policy);
  _nodes.push_back({widget, qt});
  return qt;
}

void ToolWindowView::UpdateNode(Node& node, bool& boxesChanged) {
  if (!node.source) return;
  const WidgetView view = koremu::DescribeWidget(node.source);
  if (node.qt->isHidden() == view.visible) {
    node.qt->setVisible(view.visible);
    boxesChanged = true;
  }
  if (!view.title.empty()) node.qt->setToolTip(Text(view.title));
  switch (view.kind) {
    case WidgetKind::GroupBox:
      static_cast<QGroupBox*>(node.qt)->setTitle(Text(view.label));
      break;
    case WidgetKind::CheckBox: {
      auto* check = static_cast<QCheckBox*>(node.qt);
      check->setText(Text(view.label));
      check->setChecked(view.checked);
      break;
    }
    case WidgetKind::Label: {
      auto* label = static_cast<QLabel*>(node.qt);
      label->setText(Text(view.text));
      // The toolkit's minimum is a floor: a name label still shows its whole text.
      label->setMinimumWidth(std::max(static_cast<int>(view.minimumWidth), label->sizeHint().width()));
      label->setAlignment(HorizontalOf(view.horizontalAlignment) | VerticalOf(view.verticalAlignment));
      break;
    }
    case WidgetKind::Combo: {
      auto* combo = static_cast<QComboBox*>(node.qt);
      QStringList lines;
      for (const std::string& line : view.lines) lines << Text(line);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      if (shown != lines) {
        combo->clear();
        combo->addItems(lines);
      }
      combo->setCurrentIndex(view.selected);
      break;
    }
    case WidgetKind::Editor: {
      auto* editor = static_cast<Editor*>(node.qt);
      editor->Follow(node.source);
      QPalette palette = editor->palette();
      palette.setColor(QPalette::Base, QColor(view.background[0], view.background[1], view.background[2],
                                              view.background[3]));
      editor->setPalette(palette);
      break;
    }
    case WidgetKind::ProgressBar: {
      auto* bar = static_cast<QProgressBar*>(node.qt);
      const int low = std::min(view.minimum, view.maximum);
      const int high = std::max(view.minimum, view.maximum);
      bar->setRange(low, high);
      bar->setValue(std::clamp(view.value, low, high));  // the picture keeps the bar in range
      break;
    }
    default:
      break;
  }
}

void ToolWindowView::Update() {
  if (!_source) return;
  bool boxesChanged = false;
  for (Node& node : _nodes) UpdateNode(node, boxesChanged);
  const WidgetView view = koremu::DescribeWidget(_source);
  // Several windows may each have a log open: the title says whose this one is.
  const std::string window = koremu::WindowName(koremu::CurrentWindowAtCreation(_source));
  setWindowTitle(Text(view.title) + (window.empty() ? QString() : QStringLiteral(" \u2014 ") + Text(window)));
  const QIcon icon = IconNamed(Text(view.iconName));
  if (!icon.isNull()) setWindowIcon(icon);
  if (boxesChanged || view.fittedRows != _fittedRows) {
    _fittedRows = view.fittedRows;
    Refit();
  }
  const bool shown = _source->GetContentVisibleState() == 1;
  if (shown && isHidden()) {
    if (!_placed && parentWidget()) {
      // First shown beside the main window rather than over its 3D windows.
      _placed = true;
      const QRect main = parentWidget()->window()->frameGeometry();
      move(main.right() + 12, main.top() + 40);
    }
    show();
    raise();
  } else if (!shown && !isHidden()) {
    hide();
  }
}

void ToolWindowView::Refit() {
  // The window fits its height to the boxes that remain, as the toolkit's re-fit does.
  // Hidden widgets leave the layouts only once each is recomputed, nested ones included.
  for (QWidget* child : findChildren<QWidget*>()) child->updateGeometry();
  for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
  if (layout()) layout()->activate();
  const QSize hint = sizeHint();
  resize(std::max(width(), hint.width()), hint.height());
}

void ToolWindowView::Forget(const void* widget) {
  if (widget == _source) _source = nullptr;
  for (Node& node : _nodes)
    if (node.source == widget) node.source = nullptr;
}

QWidget* ToolWindowView::Mirror(const QString& name, int occurrence) const {
  for (const Node& node : _nodes)
    if (node.qt->objectName() == name && occurrence-- == 0) return node.qt;
  return nullptr;
}

void ToolWindowView::closeEvent(QCloseEvent* event) {
  if (_closingDown || !_source) {
    event->accept();
    return;
  }
  // The toolkit's close: the module decides whether the window goes.
  event->ignore();
  _bridge.UserClose(_source);
  Update();
}

ToolWindows::ToolWindows(HostBridge& bridge, QWidget* owner) : QObject(owner), _bridge(bridge), _owner(owner) {
  connect(&bridge, &HostBridge::widgetTreeChanged, this, &ToolWindows::TreeChanged);
  connect(&bridge, &HostBridge::widgetsChanged, this, &ToolWindows::WidgetsChanged);
  connect(&bridge, &HostBridge::widgetDestroyed, this, &ToolWindows::WidgetDestroyed);
  TreeChanged();
}

ToolWindowView* ToolWindows::ViewOf(const KORVidFraWindow* window) const {
  for (ToolWindowView* view : _views)
    if (view->Source() == window) return view;
  return nullptr;
}

void ToolWindows::SetClosingDown() {
  for (ToolWindowView* view : _views) view->SetClosingDown();
}

void ToolWindows::TreeChanged() {
  // Tool windows gone with their command leave; new ones come, in the order they were made.
  for (auto it = _views.begin(); it != _views.end();) {
    if ((*it)->Source()) {
      ++it;
      continue;
    }
    std::erase(_shown, *it);
    (*it)->SetClosingDown();
    (*it)->hide();
    (*it)->deleteLater();
    it = _views.erase(it);
  }
  for (const koremu::CommandRecord& record : koremu::CommandsCreated()) {
    if (record.destroyed || !record.command) continue;
    for (KORVidWidget* widget : koremu::WidgetsOf(record.command)) {
      auto* window = dynamic_cast<KORVidFraWindow*>(widget);
      if (window && !ViewOf(window)) _views.push_back(new ToolWindowView(_bridge, window, _owner));
    }
  }
  for (ToolWindowView* view : _views)
    if (view->RebuildIfChanged()) view->Update();
  WidgetsChanged();
}

void ToolWindows::WidgetsChanged() {
  for (ToolWindowView* view : _views) {
    view->Update();
    const bool listed = std::find(_shown.begin(), _shown.end(), view) != _shown.end();
    if (!view->isHidden() && !listed) _shown.push_back(view);
    if (view->isHidden() && listed) std::erase(_shown, view);
  }
}

void ToolWindows::WidgetDestroyed(const void* widget) {
  for (ToolWindowView* view : _views) view->Forget(widget);
}

}  // namespace korgui
