// Progress bars: a value within a range.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

KORVidCtlProgressBar::KORVidCtlProgressBar(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlProgressBar::~KORVidCtlProgressBar() = default;

KORVidCtlProgressBar* KORVidCtlProgressBar::CreateProgressBar(KORCommand* parent, const KORString& name) {
  return new KORVidCtlProgressBar(parent, name);
}

void KORVidCtlProgressBar::SetMinimumValue(int value) {
  KORVidWidgetAccess::Of(this).minimum = value;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidCtlProgressBar::SetMaximumValue(int value) {
  KORVidWidgetAccess::Of(this).maximum = value;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
// The value is kept as set; only the picture keeps the bar within its range.
void KORVidCtlProgressBar::SetValue(int value) {
  KORVidWidgetAccess::Of(this).value = value;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
int KORVidCtlProgressBar::GetValue() const { return KORVidWidgetAccess::Of(this).value; }
