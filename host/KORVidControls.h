// Controls of the widget toolkit: labels, group boxes, check boxes, combos, editors, progress bars.
//
// Programmatic changes (SetCheckState, SetSelectedIndex, SetText) fire no event; a user's
// click fires CheckStateChanged (when the state changed) and then Click, and a user's choice of
// a combo line fires ComboSelect.
#pragma once

#include "KORVidWidget.h"

class KOR_HOST_API KORVidGPLabel : public KORVidWidget {
 public:
  KORVidGPLabel(KORCommand* parent, const KORString& name, int flag);
  ~KORVidGPLabel() override;
  void SetText(const KORUnicodeString& text);
  KORUnicodeString GetText() const;
  void SetHorizontalAlignment(int alignment);
  void SetVerticalAlignment(int alignment);
  void SetTextHeight(int height);
};

class KOR_HOST_API KORVidCtlHeaderedContent : public KORVidWidget {
 public:
  void SetLabel(const KORUnicodeString& label);
  KORUnicodeString GetLabel() const;
  void SetContent(KORVidWidget* content);

 protected:
  KORVidCtlHeaderedContent(KORCommand* parent, const KORString& name);
  ~KORVidCtlHeaderedContent() override;
};

class KOR_HOST_API KORVidCtlGroupBox : public KORVidCtlHeaderedContent {
 public:
  static KORVidCtlGroupBox* CreateGroupBox(KORCommand* parent, const KORString& name);

 protected:
  KORVidCtlGroupBox(KORCommand* parent, const KORString& name);
  ~KORVidCtlGroupBox() override;
};

class KOR_HOST_API KORVidCtlButton : public KORVidWidget {
 public:
  static const char* const Click;
  static const char* const CheckStateChanged;
  void SetLabel(const KORUnicodeString& label);
  KORUnicodeString GetLabel() const;
  // 1 checked, 0 unchecked.
  void SetCheckState(int state);
  int GetCheckState() const;

 protected:
  KORVidCtlButton(KORCommand* parent, const KORString& name);
  ~KORVidCtlButton() override;
};

class KOR_HOST_API KORVidCtlCheckBox : public KORVidCtlButton {
 public:
  static KORVidCtlCheckBox* CreateCheckBox(KORCommand* parent, const KORString& name);

 protected:
  KORVidCtlCheckBox(KORCommand* parent, const KORString& name);
  ~KORVidCtlCheckBox() override;
};

class KOR_HOST_API KORVidCtlBaseCombo : public KORVidWidget {
 public:
  static const char* const ComboSelect;
  // -1 when no line is selected.
  int GetSelectedIndex() const;
  void SetSelectedIndex(int index);

 protected:
  KORVidCtlBaseCombo(KORCommand* parent, const KORString& name);
  ~KORVidCtlBaseCombo() override;
};

class KOR_HOST_API KORVidCtlSimpleCombo : public KORVidCtlBaseCombo {
 public:
  static KORVidCtlSimpleCombo* CreateSimpleCombo(KORCommand* parent, const KORString& name,
                                                 int flag);
  // Sets line `index` (-1 appends) to `text` with an optional image name.
  void SetLine(const KORUnicodeString& text, const KORString* image, int index, int flag,
               const KORUnicodeString& secondText);
  // 0 and the line's text and image when the line exists, -1 otherwise.
  int GetLine(int index, KORUnicodeString& text, KORString& image) const;
  int GetLineCount() const;

 protected:
  KORVidCtlSimpleCombo(KORCommand* parent, const KORString& name, int flag);
  ~KORVidCtlSimpleCombo() override;
};

class KORVidCtlTextEditor;

// A position in an editor's text and an anchor; the text between them is the selection.
class KOR_HOST_API KORVidTextCursor : public KORBaseUnknown {
 public:
  // Move operation 1 goes to the end of the document (the newest line is at the bottom);
  // operation 0 to its start; operation 2 down `count` lines, to the start of a line (the end
  // of the document past the last line). Mode 0 takes the anchor along (nothing selected);
  // mode 1 leaves the anchor where it was, selecting the text in between.
  void MovePosition(int operation, int mode, int count);
  // Replaces the selection (if any) with `text`; the cursor ends after it, nothing selected.
  void InsertText(const KORUnicodeString& text, int flag);

 private:
  friend class KORVidCtlTextEditor;
  explicit KORVidTextCursor(KORVidCtlTextEditor* editor);
  ~KORVidTextCursor() override;
  KORVidCtlTextEditor* _editor;
  std::size_t _position = 0;
  std::size_t _anchor = 0;
};

class KOR_HOST_API KORVidCtlTextEditor : public KORVidWidget {
 public:
  static KORVidCtlTextEditor* CreateEditor(KORCommand* parent, const KORString& name);
  void SetReadOnlyFlag(int flag);
  void SetWordWrapMode(int mode);
  KORVidColor GetBackgroundColor() const;
  void SetBackgroundColor(const KORVidColor& color);
  void SetText(const KORUnicodeString& text);
  KORUnicodeString GetText() const;
  // The editor's cursor (borrowed; it lives as long as the editor).
  KORVidTextCursor* GetTextCursor();

 protected:
  KORVidCtlTextEditor(KORCommand* parent, const KORString& name);
  ~KORVidCtlTextEditor() override;
};

class KOR_HOST_API KORVidCtlProgressBar : public KORVidWidget {
 public:
  static KORVidCtlProgressBar* CreateProgressBar(KORCommand* parent, const KORString& name);
  void SetMinimumValue(int value);
  void SetMaximumValue(int value);
  void SetValue(int value);
  int GetValue() const;

 protected:
  KORVidCtlProgressBar(KORCommand* parent, const KORString& name);
  ~KORVidCtlProgressBar() override;
};
