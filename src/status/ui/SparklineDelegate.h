#pragma once

#include <QStyledItemDelegate>

// Draws a cell's TEcmHistory (TOverviewModel::HistoryRole) as one bar per minute of the last hour, the found
// ECMs green from the bottom and the not found ones red above them, scaled to the busiest minute; the bars fill
// the cell from the right, so the newest minute is always at the right edge. Cells without the role are drawn as
// usual.
class TSparklineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int Minutes = 60;
    static QColor FoundColour();
    static QColor NotFoundColour();

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
};
