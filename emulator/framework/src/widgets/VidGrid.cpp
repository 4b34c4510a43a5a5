// Grid layouts: cells with constraints, weights, spacing and colour.
#include "loop/ChangeNotices.h"
#include "widgets/Vid.h"

#include <algorithm>

// A grid keeps one cell per widget, and its setters store the layout values unchecked, then send a
// notice. SetConstraints makes the grid adopt the widget first and only then records the cell, so
// a refused widget leaves neither a cell nor a notice. Cells stay in the order of first placement,
// which DrawGrid relies on when two share a row and column.
KORVidLayCollection::KORVidLayCollection(KORCommand* parent, const KORString& name)
    : KORVidWidget(parent, name) {}

KORVidLayCollection::~KORVidLayCollection() = default;

KORVidLayGrid::KORVidLayGrid(KORCommand* parent, const KORString& name)
    : KORVidLayCollection(parent, name) {}

KORVidLayGrid::~KORVidLayGrid() = default;

void KORVidLayGrid::SetCellSpacing(int spacing) {
  KORVidWidgetAccess::Of(this).cellSpacing = spacing;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidLayGrid::SetColor(const KORVidColor& color) {
  KORVidWidgetAccess::Of(this).color = color;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidLayGrid::SetRowWeight(int row, float weight) {
  KORVidWidgetAccess::Of(this).rowWeights[row] = weight;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}
void KORVidLayGrid::SetColumnWeight(int column, float weight) {
  KORVidWidgetAccess::Of(this).columnWeights[column] = weight;
  koremu::notices::Notify(koremu::ChangeKind::Widget, this);
}

void KORVidLayGrid::SetConstraints(KORVidWidget* widget, const KORVidLayGridConstraints& constraints) {
  if (!widget || !koremu::vid::Adopt(this, widget)) return;
  std::vector<KORVidGridCell>& cells = KORVidWidgetAccess::Of(this).cells;
  // Matching is by pointer: a widget placed in row 0 and then in row 2 has one cell, in row 2, at
  // its old position in the list.
  auto found = std::find_if(cells.begin(), cells.end(),
                            [widget](const KORVidGridCell& cell) { return cell.widget == widget; });
  if (found != cells.end()) {
    found->constraints = constraints;  // placing a widget again moves it
  } else {
    cells.push_back(KORVidGridCell{widget, constraints});
  }
  koremu::notices::Notify(koremu::ChangeKind::WidgetTree, this);
}
