// Text editors and their text cursor: the text, read-only look, and insertion at the cursor.
#include "Core.h"
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

namespace {

// The background an editor shows when none was set: read-only editors look greyed.
const KORVidColor kEditableBackground(KORVidRGB(255, 255, 255), 255);
const KORVidColor kReadOnlyBackground(KORVidRGB(240, 240, 240), 255);

}  // namespace

KORVidTextCursor::KORVidTextCursor(KORVidCtlTextEditor* editor) : _editor(editor) {}

KORVidTextCursor::~KORVidTextCursor() = default;

void KORVidTextCursor::MovePosition(int operation, int /*mode*/, int /*count*/) {
  if (!_editor) return;  // the editor is gone
  if (operation == 1) _position = KORVidWidgetAccess::Of(_editor).editorText.size();
  if (operation == 0) _position = 0;
}

void KORVidTextCursor::InsertText(const KORUnicodeString& text, int /*flag*/) {
  if (!_editor) return;
  std::string& editorText = KORVidWidgetAccess::Of(_editor).editorText;
  const std::string inserted = text.ConvertToChar();
  if (_position > editorText.size()) _position = editorText.size();
  editorText.insert(_position, inserted);
  _position += inserted.size();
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
  data.editorText = text.ConvertToChar();
  if (data.cursor) data.cursor->_position = data.editorText.size();
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORUnicodeString KORVidCtlTextEditor::GetText() const {
  return KORUnicodeString(KORVidWidgetAccess::Of(this).editorText.c_str());
}

KORVidTextCursor* KORVidCtlTextEditor::GetTextCursor() { return KORVidWidgetAccess::Of(this).cursor; }
