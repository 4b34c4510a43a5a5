// Grid layouts: widgets placed in cells, rows and columns weighted for extra room.
#pragma once

#include "KORVidWidget.h"

struct KOR_HOST_API KORVidLayGridConstraints {
  // Attachment flags, in order: left, right, top, bottom; an attached side follows its cell.
  KORVidLayGridConstraints(int column, int row, int columnSpan, int rowSpan, int attachLeft,
                           int attachRight, int attachTop, int attachBottom)
      : column(column), row(row), columnSpan(columnSpan), rowSpan(rowSpan),
        attach{attachLeft, attachRight, attachTop, attachBottom} {}
  int column;
  int row;
  int columnSpan;
  int rowSpan;
  int attach[4];
};

class KOR_HOST_API KORVidLayCollection : public KORVidWidget {
 protected:
  KORVidLayCollection(KORCommand* parent, const KORString& name);
  ~KORVidLayCollection() override;
};

class KOR_HOST_API KORVidLayGrid : public KORVidLayCollection {
 public:
  KORVidLayGrid(KORCommand* parent, const KORString& name);
  ~KORVidLayGrid() override;
  void SetCellSpacing(int spacing);
  void SetColor(const KORVidColor& color);
  void SetRowWeight(int row, float weight);
  void SetColumnWeight(int column, float weight);
  // Places `widget` in this grid at the constraints' cell.
  void SetConstraints(KORVidWidget* widget, const KORVidLayGridConstraints& constraints);
};
