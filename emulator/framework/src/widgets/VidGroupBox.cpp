// Group boxes: a titled box around one content widget.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

// The box holds a label and a single content pointer, which the drawing code follows to show the
// content indented under the label. Replacing the content disowns the old widget before the new
// one is adopted, and the change is announced as WidgetTree rather than Widget.
KORVidCtlHeaderedContent::KORVidCtlHeaderedContent(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlHeaderedContent::~KORVidCtlHeaderedContent() = default;

void KORVidCtlHeaderedContent::SetLabel(const KORUnicodeString& label) {
  KORVidWidgetAccess::Of(this).label = label;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORUnicodeString KORVidCtlHeaderedContent::GetLabel() const { return KORVidWidgetAccess::Of(this).label; }

void KORVidCtlHeaderedContent::SetContent(KORVidWidget* content) {
  Data& data = KORVidWidgetAccess::Of(this);
  // Setting the same content again skips Disown, so the widget is not detached just to be adopted
  // anew.
  if (data.content && data.content != content) koremu::vid::Disown(data.content);
  if (content && koremu::vid::Adopt(this, content)) data.content = content;
  koremu::notices::Notify(koremu::ChangeKind::WidgetTree, this);
}

KORVidCtlGroupBox::KORVidCtlGroupBox(KORCommand* parent, const KORString& name)
    : KORVidCtlHeaderedContent(parent, name) {}

KORVidCtlGroupBox::~KORVidCtlGroupBox() = default;

KORVidCtlGroupBox* KORVidCtlGroupBox::CreateGroupBox(KORCommand* parent, const KORString& name) {
  return new KORVidCtlGroupBox(parent, name);
}
