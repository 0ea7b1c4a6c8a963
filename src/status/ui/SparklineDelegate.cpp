/*
 * Paints the ECM history of an overview cell as stacked bars, one bar per minute, with found ECMs
 * at the bottom and not-found ones on top, scaled so that the busiest minute fills the cell's
 * height and with the newest minute at the right. Cells without a TEcmHistory are painted as
 * usual. sizeHint makes history cells at least two pixels per minute wide, plus the 2-pixel inset
 * on each side.
 */
#include "status/ui/SparklineDelegate.h"

#include "status/OverviewModel.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

QColor TSparklineDelegate::FoundColour()
{
    return QColor(0x2e, 0x9d, 0x4a);
}

QColor TSparklineDelegate::NotFoundColour()
{
    return QColor(0xd0, 0x21, 0x21);
}

void TSparklineDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const QVariant value = Index.data(TOverviewModel::HistoryRole);
    // Cells without a history value are painted by the base delegate with their text.
    if (!value.canConvert<TEcmHistory>()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        return;
    }
    // the cell's background and selection as the style draws them, without text
    QStyleOptionViewItem option = Option;
    initStyleOption(&option, Index);
    option.text.clear();
    const QWidget *widget = Option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);

    const TEcmHistory history = value.value<TEcmHistory>();
    // The shorter of the two lists sets the count, so lists of unequal length are never read past
    // their end.
    const qsizetype count = std::min<qsizetype>(history.Found.size(), history.NotFound.size());
    qint64 busiest = 0;
    for (qsizetype i = 0; i < count; ++i)
        busiest = std::max(busiest, history.Found[i] + history.NotFound[i]);
    // With no ECMs at all only the background is drawn, which also keeps the scaling below from
    // dividing by zero.
    if (busiest <= 0)
        return;
    const QRectF area = QRectF(Option.rect).adjusted(2, 2, -2, -2);
    const double barWidth = area.width() / Minutes;
    Painter->save();
    Painter->setPen(Qt::NoPen);
    for (qsizetype i = 0; i < count; ++i) {
        // With count 10 the entries fill the last 10 of the Minutes slots; when count exceeds
        // Minutes, the oldest count minus Minutes entries get negative slots and are skipped.
        const qsizetype slot = Minutes - count + i; // the newest at the right
        if (slot < 0)
            continue;
        const double x = area.left() + double(slot) * barWidth;
        // The busiest minute's two bars together fill the area's full height; the others are
        // scaled by the same factor.
        const double found = area.height() * double(history.Found[i]) / double(busiest);
        const double notFound = area.height() * double(history.NotFound[i]) / double(busiest);
        Painter->setBrush(FoundColour());
        Painter->drawRect(QRectF(x, area.bottom() - found, barWidth, found));
        Painter->setBrush(NotFoundColour());
        Painter->drawRect(QRectF(x, area.bottom() - found - notFound, barWidth, notFound));
    }
    Painter->restore();
}

QSize TSparklineDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QSize size = QStyledItemDelegate::sizeHint(Option, Index);
    if (Index.data(TOverviewModel::HistoryRole).canConvert<TEcmHistory>())
        size.setWidth(std::max(size.width(), 2 * Minutes + 4));
    return size;
}
