// Buttons and check boxes: a label and a check state; events fire only for the user's clicks.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

// The setters write into the data shared through KORVidWidgetAccess and send a Widget notice even
// when the value stays the same. They fire neither event themselves: UserSetCheck compares the old
// state, calls SetCheckState, then fires CheckStateChanged if the state differed, and Click in
// either case.
const char* const KORVidCtlButton::Click = "Click";
const char* const KORVidCtlButton::CheckStateChanged = "CheckStateChanged";

KORVidCtlButton::KORVidCtlButton(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlButton::~KORVidCtlButton() = default;

void KORVidCtlButton::SetLabel(const KORUnicodeString& label) {
  KORVidWidgetAccess::Of(this).label = label;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
KORUnicodeString KORVidCtlButton::GetLabel() const { return KORVidWidgetAccess::Of(this).label; }
void KORVidCtlButton::SetCheckState(int state) {
  // Any non-zero state becomes 1, so 5 reads back as 1; UserSetCheck and DescribeWidget compare
  // with exactly 1.
  KORVidWidgetAccess::Of(this).checkState = state ? 1 : 0;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
int KORVidCtlButton::GetCheckState() const { return KORVidWidgetAccess::Of(this).checkState; }

KORVidCtlCheckBox::KORVidCtlCheckBox(KORCommand* parent, const KORString& name)
    : KORVidCtlButton(parent, name) {}

KORVidCtlCheckBox::~KORVidCtlCheckBox() = default;

KORVidCtlCheckBox* KORVidCtlCheckBox::CreateCheckBox(KORCommand* parent, const KORString& name) {
  return new KORVidCtlCheckBox(parent, name);
}
