// Combos: lines of text with an optional image, and the selected line.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

// Lines and the selected index live in the widget's shared data, where the drawing and view code
// reads them directly. SetLine appends or replaces but never removes, so an index accepted by
// SetSelectedIndex still names a line after later SetLine calls. Selecting from code only sends a
// notice; UserSelectLine is what fires ComboSelect, after the selection is stored.
const char* const KORVidCtlBaseCombo::ComboSelect = "ComboSelect";

KORVidCtlBaseCombo::KORVidCtlBaseCombo(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidCtlBaseCombo::~KORVidCtlBaseCombo() = default;

int KORVidCtlBaseCombo::GetSelectedIndex() const { return KORVidWidgetAccess::Of(this).selected; }

void KORVidCtlBaseCombo::SetSelectedIndex(int index) {
  Data& data = KORVidWidgetAccess::Of(this);
  // -1 clears the selection; an index without a line is ignored.
  if (index < -1 || index >= static_cast<int>(data.lines.size())) return;
  data.selected = index;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

KORVidCtlSimpleCombo::KORVidCtlSimpleCombo(KORCommand* parent, const KORString& name, int flag)
    : KORVidCtlBaseCombo(parent, name) {
  KORVidWidgetAccess::Of(this).comboFlag = flag;
}

KORVidCtlSimpleCombo::~KORVidCtlSimpleCombo() = default;

KORVidCtlSimpleCombo* KORVidCtlSimpleCombo::CreateSimpleCombo(KORCommand* parent, const KORString& name,
                                                              int flag) {
  return new KORVidCtlSimpleCombo(parent, name, flag);
}

void KORVidCtlSimpleCombo::SetLine(const KORUnicodeString& text, const KORString* image, int index,
                                   int /*flag*/, const KORUnicodeString& secondText) {
  std::vector<KORVidComboLine>& lines = KORVidWidgetAccess::Of(this).lines;
  // A null image is stored as an empty string, so GetLine reports both in the same way.
  KORVidComboLine line{text, image ? *image : KORString(), secondText};
  const int count = static_cast<int>(lines.size());
  // With three lines, -1 or 3 appends, 0 to 2 replaces that line whole, and 5 changes nothing,
  // though the notice is still sent.
  if (index == -1 || index == count) {
    lines.push_back(std::move(line));
  } else if (index >= 0 && index < count) {
    lines[static_cast<std::size_t>(index)] = std::move(line);
  }
  // Any other index would leave a hole: ignored.
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

int KORVidCtlSimpleCombo::GetLine(int index, KORUnicodeString& text, KORString& image) const {
  const std::vector<KORVidComboLine>& lines = KORVidWidgetAccess::Of(this).lines;
  // On -1 the caller's text and image are left untouched.
  if (index < 0 || index >= static_cast<int>(lines.size())) return -1;
  text = lines[static_cast<std::size_t>(index)].text;
  image = lines[static_cast<std::size_t>(index)].image;
  return 0;
}

int KORVidCtlSimpleCombo::GetLineCount() const {
  return static_cast<int>(KORVidWidgetAccess::Of(this).lines.size());
}
