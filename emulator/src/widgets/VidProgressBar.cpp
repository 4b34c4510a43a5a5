// Progress bars: a value within a range.
#include "widgets/Vid.h"

KORVidCtlProgressBar::KORVidCtlProgressBar(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlProgressBar::~KORVidCtlProgressBar() = default;

KORVidCtlProgressBar* KORVidCtlProgressBar::CreateProgressBar(KORCommand* parent, const KORString& name) {
  return new KORVidCtlProgressBar(parent, name);
}

void KORVidCtlProgressBar::SetMinimumValue(int value) { KORVidWidgetAccess::Of(this).minimum = value; }
void KORVidCtlProgressBar::SetMaximumValue(int value) { KORVidWidgetAccess::Of(this).maximum = value; }
// The value is kept as set; only the picture keeps the bar within its range.
void KORVidCtlProgressBar::SetValue(int value) { KORVidWidgetAccess::Of(this).value = value; }
int KORVidCtlProgressBar::GetValue() const { return KORVidWidgetAccess::Of(this).value; }
