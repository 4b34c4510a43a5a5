// Views of widgets for front ends: every widget's state read in one go, and an editor's text as what
// changed since a reader last read it.
#include "widgets/Vid.h"
#include "koremu/WidgetViews.h"

namespace koremu {

// Copies a widget's state into plain views, and works out what an editor's reader must drop and
// append to catch up. DescribeWidget fills the common fields first and then those of the one kind
// that matches; a null widget gives a default view. It does not descend: content and grid cells
// are pointers to live widgets, to be described by further calls. For editor text, a reader passes
// the revision from its last EditorChangesSince call back into the next one.
WidgetView DescribeWidget(const KORVidWidget* widget) {
  WidgetView view;
  if (!widget) return view;
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(widget);
  view.name = data.name.ConvertToChar();
  view.visible = data.visible != 0;
  view.layoutWhenUnvisible = data.layoutWhenUnvisible != 0;
  view.minimumWidth = data.minimumSize.x;
  view.minimumHeight = data.minimumSize.y;
  view.width = data.size.x;
  view.height = data.size.y;
  view.title = data.title.ConvertToChar();
  view.content = data.content;
  if (dynamic_cast<const KORVidFraWindow*>(widget)) {
    view.kind = WidgetKind::ToolWindow;
    view.iconName = data.iconName.ConvertToChar();
    view.resizable = data.resizable != 0;
    view.verticallyCompact = data.verticallyCompact != 0;
    view.fittedRows = data.fittedRows;
  } else if (dynamic_cast<const KORVidLayGrid*>(widget)) {
    view.kind = WidgetKind::Grid;
    for (const KORVidGridCell& cell : data.cells) {
      GridCellView c;
      c.widget = cell.widget;
      c.column = cell.constraints.column;
      c.row = cell.constraints.row;
      c.columnSpan = cell.constraints.columnSpan;
      c.rowSpan = cell.constraints.rowSpan;
      for (int i = 0; i < 4; ++i) c.attach[i] = cell.constraints.attach[i];
      view.cells.push_back(c);
    }
    view.cellSpacing = data.cellSpacing;
    view.color[0] = data.color.rgb.red;
    view.color[1] = data.color.rgb.green;
    view.color[2] = data.color.rgb.blue;
    view.color[3] = data.color.alpha;
    view.rowWeights = data.rowWeights;
    view.columnWeights = data.columnWeights;
  } else if (dynamic_cast<const KORVidCtlGroupBox*>(widget)) {
    view.kind = WidgetKind::GroupBox;
    view.label = data.label.ConvertToChar();
  } else if (dynamic_cast<const KORVidCtlButton*>(widget)) {
    view.kind = WidgetKind::CheckBox;
    view.label = data.label.ConvertToChar();
    view.checked = data.checkState == 1;
  } else if (dynamic_cast<const KORVidGPLabel*>(widget)) {
    view.kind = WidgetKind::Label;
    view.text = data.text.ConvertToChar();
    view.horizontalAlignment = data.horizontalAlignment;
    view.verticalAlignment = data.verticalAlignment;
    view.textHeight = data.textHeight;
  } else if (dynamic_cast<const KORVidCtlBaseCombo*>(widget)) {
    view.kind = WidgetKind::Combo;
    for (const KORVidComboLine& line : data.lines) view.lines.emplace_back(line.text.ConvertToChar());
    view.selected = data.selected;
  } else if (const auto* editor = dynamic_cast<const KORVidCtlTextEditor*>(widget)) {
    view.kind = WidgetKind::Editor;
    view.text = std::string(data.editorText.View());
    view.readOnly = data.readOnly != 0;
    const KORVidColor background = editor->GetBackgroundColor();
    view.background[0] = background.rgb.red;
    view.background[1] = background.rgb.green;
    view.background[2] = background.rgb.blue;
    view.background[3] = background.alpha;
  } else if (dynamic_cast<const KORVidCtlProgressBar*>(widget)) {
    view.kind = WidgetKind::ProgressBar;
    view.minimum = data.minimum;
    view.maximum = data.maximum;
    view.value = data.value;
  }
  return view;
}

// Appending text and dropping whole lines from the front keep the era, so a reader can follow them
// step by step; KORVidEditorText::Replace starts a new era for other edits, and then the whole
// text is sent again.
EditorChanges EditorChangesSince(const KORVidWidget* editor, const EditorRevision& since) {
  EditorChanges changes;
  // Stays true on both early returns: the reader must discard what it has and take appended as the
  // full text, which is empty when the widget is not an editor.
  changes.replaced = true;
  if (!dynamic_cast<const KORVidCtlTextEditor*>(editor)) return changes;
  const KORVidEditorText& text = KORVidWidgetAccess::Of(editor).editorText;
  const KORVidEditorText::Revision now = text.Now();
  changes.revision = {now.era, now.droppedLines, now.droppedBytes, now.end};
  // The reader's text lies in this era and is not past: what it lacks is a tail it never saw.
  const bool follows = since.era == now.era && since.end <= now.end &&
                       since.droppedBytes <= now.droppedBytes && now.droppedBytes <= since.end;
  if (!follows) {
    changes.appended = std::string(text.View());
    return changes;
  }
  changes.replaced = false;
  // The reader removes this many lines from its front and then adds appended at its end.
  changes.droppedLines = now.droppedLines - since.droppedLines;
  // Revisions count bytes including those dropped, while View starts after them. With since.end
  // 100 and now.droppedBytes 40, copying starts at offset 60. The follows test keeps this
  // subtraction from going below zero.
  changes.appended = std::string(text.View().substr(static_cast<std::size_t>(since.end - now.droppedBytes)));
  return changes;
}

}  // namespace koremu
