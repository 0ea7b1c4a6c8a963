/*
 * Grows table columns to fit changed texts by measuring only the cells of a changed range with the
 * view's font plus a margin, and never makes a column narrower. The texts are read from the
 * range's own model, while the widths belong to the view's horizontal header, so the model's
 * column numbers must match the view's.
 */
#include "status/ui/ColumnFit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

void WidenColumnsForChangedCells(QTableView *View, const QModelIndex &TopLeft, const QModelIndex &BottomRight,
                                 int SkipColumn)
{
    if (!TopLeft.isValid() || !BottomRight.isValid())
        return;
    QHeaderView *header = View->horizontalHeader();
    const QFontMetrics metrics(View->font());
    // the room a cell takes beside its text, as the view's own fitting leaves it
    const int margin = 2 * View->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) + 8;
    const QAbstractItemModel *model = TopLeft.model();
    for (int row = TopLeft.row(); row <= BottomRight.row(); ++row)
        for (int col = TopLeft.column(); col <= BottomRight.column(); ++col) {
            // The last column stretches to the view's edge, so a width set on it here would have
            // no effect.
            if (col == SkipColumn || col == header->count() - 1)
                continue;
            const int wanted = metrics.horizontalAdvance(model->index(row, col).data().toString()) + margin;
            // A column is only ever widened; a shorter text leaves it as wide as it is.
            if (wanted > header->sectionSize(col))
                header->resizeSection(col, wanted);
        }
}
