// Labels: a text with alignment and height; their text changes are journalled.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"
#include "koremu/Journal.h"

// Each setter stores its value in the widget's data and then sends a Widget notice. SetText also
// writes a journal entry between the two, so the new text is already stored when the entry is
// made.
KORVidGPLabel::KORVidGPLabel(KORCommand* parent, const KORString& name, int flag)
    : KORVidWidget(parent, name) {
  KORVidWidgetAccess::Of(this).labelFlag = flag;
}

KORVidGPLabel::~KORVidGPLabel() = default;

void KORVidGPLabel::SetText(const KORUnicodeString& text) {
  KORVidWidgetAccess::Of(this).text = text;
  // The lambda captures by reference and reads the caller's text, so it must run before SetText
  // returns. The text goes through OneLine before it joins the entry.
  koremu::Journal([&] { return "SetText " + std::string(GetWidgetName().ConvertToChar()) + " " +
                        koremu::vid::OneLine(text.ConvertToChar()); });
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORUnicodeString KORVidGPLabel::GetText() const { return KORVidWidgetAccess::Of(this).text; }
void KORVidGPLabel::SetHorizontalAlignment(int alignment) {
  KORVidWidgetAccess::Of(this).horizontalAlignment = alignment;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidGPLabel::SetVerticalAlignment(int alignment) {
  KORVidWidgetAccess::Of(this).verticalAlignment = alignment;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidGPLabel::SetTextHeight(int height) {
  KORVidWidgetAccess::Of(this).textHeight = height;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
