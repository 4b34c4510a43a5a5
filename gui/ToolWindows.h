// The toolkit's tool windows as Qt tool windows, built from the emulated widget tree and kept live.
#pragma once

#include <QHash>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <vector>

class KORVidFraWindow;
class KORVidWidget;

namespace korgui {

class HostBridge;

// One emulated tool window: its tree mirrored in Qt widgets (each carries the emulated widget's
// name as object name). What the module sets shows on the next update; the user's clicks,
// choices and close go back through the toolkit's user actions.
class ToolWindowView : public QWidget {
  Q_OBJECT

 public:
  ToolWindowView(HostBridge& bridge, KORVidFraWindow* source, QWidget* parent);

  KORVidFraWindow* Source() const { return _source; }
  // Builds the Qt widgets again when the emulated tree's shape changed; true when it did.
  bool RebuildIfChanged();
  // Sets every Qt widget from its emulated widget, the window's own visibility included.
  void Update();
  // The emulated widget is being destroyed: nothing may reach it any more.
  void Forget(const void* widget);
  // The Qt widget mirroring the `occurrence`-th emulated widget of that name, or null.
  QWidget* Mirror(const QString& name, int occurrence = 0) const;
  // Whether the next close is the application's (at exit), not the user's.
  void SetClosingDown() { _closingDown = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Node {
    KORVidWidget* source;
    QWidget* qt;
  };
  QWidget* Build(KORVidWidget* widget, QWidget* parent, int depth);
  void UpdateNode(Node& node, bool& boxesChanged);
  std::vector<std::uintptr_t> Shape() const;
  void Refit();

  HostBridge& _bridge;
  KORVidFraWindow* _source;
  QWidget* _content = nullptr;
  std::vector<Node> _nodes;
  std::vector<std::uintptr_t> _shape;
  int _fittedRows = -1;
  bool _closingDown = false;
  bool _placed = false;
};

// Every tool window the module built, in the order it made them.
class ToolWindows : public QObject {
  Q_OBJECT

 public:
  ToolWindows(HostBridge& bridge, QWidget* owner);

  const std::vector<ToolWindowView*>& All() const { return _views; }
  // The shown ones, in the order they were (last) shown.
  const std::vector<ToolWindowView*>& Shown() const { return _shown; }
  ToolWindowView* ViewOf(const KORVidFraWindow* window) const;
  void SetClosingDown();

 public slots:
  void TreeChanged();
  void WidgetsChanged();
  void WidgetDestroyed(const void* widget);

 private:
  HostBridge& _bridge;
  QWidget* _owner;
  std::vector<ToolWindowView*> _views;
  std::vector<ToolWindowView*> _shown;
};

}  // namespace korgui
