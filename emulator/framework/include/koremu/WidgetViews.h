// What a front end needs to draw a widget tree: each widget's kind, state and placement.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KORVidWidget;

namespace koremu {

enum class WidgetKind { ToolWindow, Grid, GroupBox, CheckBox, Label, Combo, Editor, ProgressBar, Other };

struct GridCellView {
  KORVidWidget* widget = nullptr;  // borrowed
  int column = 0;
  int row = 0;
  int columnSpan = 1;
  int rowSpan = 1;
  int attach[4] = {0, 0, 0, 0};  // left, right, top, bottom
};

struct WidgetView {
  WidgetKind kind = WidgetKind::Other;
  std::string name;
  bool visible = true;
  bool layoutWhenUnvisible = true;  // a hidden widget keeps its room
  float minimumWidth = 0, minimumHeight = 0;
  float width = 0, height = 0;
  std::string title;
  // Tool windows and group boxes: the content widget (borrowed), or null.
  KORVidWidget* content = nullptr;
  // Tool windows.
  std::string iconName;
  bool resizable = false;
  bool verticallyCompact = false;
  int fittedRows = 0;
  // Grids.
  std::vector<GridCellView> cells;
  int cellSpacing = 0;
  unsigned char color[4] = {0, 0, 0, 255};  // red, green, blue, alpha
  std::map<int, float> rowWeights;
  std::map<int, float> columnWeights;
  // Group boxes and check boxes: their label; labels and editors: their text (a reader that
  // follows an editor asks EditorChangesSince what changed instead of comparing texts).
  std::string label;
  std::string text;
  int horizontalAlignment = 0;  // 0 left, 1 centre, 2 right
  int verticalAlignment = 0;    // 0 top, 1 centre, 2 bottom
  int textHeight = 0;
  bool checked = false;
  std::vector<std::string> lines;  // combos
  int selected = -1;
  bool readOnly = false;            // editors
  unsigned char background[4] = {255, 255, 255, 255};
  int minimum = 0, maximum = 100, value = 0;  // progress bars
};

// Null widget: a view of kind Other with nothing set.
WidgetView DescribeWidget(const KORVidWidget* widget);

// Where an editor's text stood when a reader last read it.
struct EditorRevision {
  std::uint64_t era = 0;  // 0: never read
  std::uint64_t droppedLines = 0;
  std::uint64_t droppedBytes = 0;
  std::uint64_t end = 0;
  bool operator==(const EditorRevision&) const = default;
};
// What a reader holding the text of `since` does to hold the text of `revision`: take
// `appended` as the whole text when `replaced`; otherwise remove `droppedLines` lines (each with
// its line end) from its start, then add `appended` at its end.
struct EditorChanges {
  bool replaced = false;
  std::uint64_t droppedLines = 0;
  std::string appended;
  EditorRevision revision;
};
// The changes of an editor's text since `since` (a default revision: the whole text, replaced).
// For a widget that is no editor: an empty text, replaced.
EditorChanges EditorChangesSince(const KORVidWidget* editor, const EditorRevision& since);

}  // namespace koremu
