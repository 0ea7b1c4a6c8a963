#pragma once

#include <QModelIndex>

class QTableView;

// Widens the columns of View whose changed cells (TopLeft to BottomRight of the model's indexes, the model's own
// columns) hold a text wider than the column, measuring only those cells; the last column, which stretches, and
// SkipColumn (-1: none) are left as they are. A column never narrows here.
void WidenColumnsForChangedCells(QTableView *View, const QModelIndex &TopLeft, const QModelIndex &BottomRight,
                                 int SkipColumn = -1);
