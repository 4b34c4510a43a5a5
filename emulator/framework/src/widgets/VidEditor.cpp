// Text editors and their text cursor: the text, read-only look, and insertion at the cursor.
#include "objects/HostAllocation.h"
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

#include <algorithm>

namespace {

// The background an editor shows when none was set: read-only editors look greyed.
const KORVidColor kEditableBackground(KORVidRGB(255, 255, 255), 255);
const KORVidColor kReadOnlyBackground(KORVidRGB(240, 240, 240), 255);

}  // namespace

void KORVidEditorText::Replace(std::size_t from, std::size_t to, std::string_view text) {
  const std::size_t size = Size();
  if (to > size) to = size;
  if (from > to) from = to;
  if (from == 0 && text.empty()) {
    if (to == 0) return;
    // Whole lines keep the era: a reader drops as many lines. Part of a line does not.
    const std::string_view dropped = View().substr(0, to);
    if (dropped.back() == '\n') {
      _droppedLines += static_cast<std::uint64_t>(std::count(dropped.begin(), dropped.end(), '\n'));
      _droppedBytes += to;
    } else {
      NewEra();
    }
    _start += to;
    // The skipped prefix goes once it is an eighth of the live text: a compaction moves at most
    // eight times the characters dropped since the last one, so dropping stays cheap per line,
    // and the buffer (compacted in place, keeping its capacity) holds at most nine eighths of
    // its text, which keeps its capacity from doubling past what the text needs.
    if (_start > 4096 && 8 * _start > _storage.size() - _start) {
      _storage.erase(0, _start);
      _start = 0;
    }
    return;
  }
  if (from == size) {
    _storage.append(text);
    return;
  }
  _storage.replace(_start + from, to - from, text);
  NewEra();
}

KORVidTextCursor::KORVidTextCursor(KORVidCtlTextEditor* editor) : _editor(editor) {}

KORVidTextCursor::~KORVidTextCursor() = default;

void KORVidTextCursor::MovePosition(int operation, int mode, int count) {
  if (!_editor) return;  // the editor is gone
  const std::string_view text = KORVidWidgetAccess::Of(_editor).editorText.View();
  std::size_t target = _position > text.size() ? text.size() : _position;
  if (operation == 0) target = 0;
  if (operation == 1) target = text.size();
  if (operation == 2) {
    for (int line = 0; line < count && target < text.size(); ++line) {
      const std::size_t end = text.find('\n', target);
      target = end == std::string_view::npos ? text.size() : end + 1;
    }
  }
  _position = target;
  if (mode != 1) _anchor = target;
}

void KORVidTextCursor::InsertText(const KORUnicodeString& text, int /*flag*/) {
  if (!_editor) return;
  KORVidEditorText& editorText = KORVidWidgetAccess::Of(_editor).editorText;
  const std::string_view inserted = text.ConvertToChar();
  const std::size_t size = editorText.Size();
  const std::size_t from = std::min(std::min(_position, _anchor), size);
  const std::size_t to = std::min(std::max(_position, _anchor), size);
  editorText.Replace(from, to, inserted);
  _position = _anchor = from + inserted.size();
  koremu::notices::Notify(koremu::ChangeKind::Widget, _editor);
}

KORVidCtlTextEditor::KORVidCtlTextEditor(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlTextEditor::~KORVidCtlTextEditor() {
  Data& data = KORVidWidgetAccess::Of(this);
  if (!data.cursor) return;
  data.cursor->_editor = nullptr;  // a cursor someone still holds must not reach a dead editor
  data.cursor->Release();
}

KORVidCtlTextEditor* KORVidCtlTextEditor::CreateEditor(KORCommand* parent, const KORString& name) {
  auto* editor = new KORVidCtlTextEditor(parent, name);
  if (!editor) return nullptr;
  // The cursor is the toolkit's own part of the editor: it does not use up injected failures.
  koremu::core::InternalAllocation internal;
  if (auto* cursor = new KORVidTextCursor(editor)) {
    cursor->AddRef();
    KORVidWidgetAccess::Of(editor).cursor = cursor;
  }
  return editor;
}

void KORVidCtlTextEditor::SetReadOnlyFlag(int flag) {
  KORVidWidgetAccess::Of(this).readOnly = flag ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidCtlTextEditor::SetWordWrapMode(int mode) {
  KORVidWidgetAccess::Of(this).wordWrapMode = mode;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORVidColor KORVidCtlTextEditor::GetBackgroundColor() const {
  const Data& data = KORVidWidgetAccess::Of(this);
  if (data.backgroundSet) return data.background;
  return data.readOnly ? kReadOnlyBackground : kEditableBackground;
}

void KORVidCtlTextEditor::SetBackgroundColor(const KORVidColor& color) {
  Data& data = KORVidWidgetAccess::Of(this);
  data.background = color;
  data.backgroundSet = true;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

void KORVidCtlTextEditor::SetText(const KORUnicodeString& text) {
  Data& data = KORVidWidgetAccess::Of(this);
  data.editorText.Assign(text.ConvertToChar());
  if (data.cursor) data.cursor->_position = data.cursor->_anchor = data.editorText.Size();
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORUnicodeString KORVidCtlTextEditor::GetText() const {
  return KORUnicodeString(std::string(KORVidWidgetAccess::Of(this).editorText.View()).c_str());
}

KORVidTextCursor* KORVidCtlTextEditor::GetTextCursor() { return KORVidWidgetAccess::Of(this).cursor; }
