/*
 * Each row is drawn in two passes. The style draws the ordinary item first: background, selection,
 * focus and the rule name, shortened so that it stops before the HitsRole text. That text is then
 * painted right-aligned on top of the same rectangle. sizeHint widens the row by the width of that
 * text, so that a view sizing its rows from the hint leaves room for both.
 */
#include "app/ui/RuleListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// Room between the name and the text at the right end, and after that text.
constexpr int Gap = 12;
// Kept between the row's right edge and the hits text, and subtracted twice from the room left for
// the name.
constexpr int Margin = 6;

} // namespace

void TRuleListDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    const QString hits = Index.data(HitsRole).toString();
    // With an empty hits text nothing is reserved and the name has the whole width. For a text 80
    // px wide, 80 + 12 + 6 = 98 px are reserved. In a 300 px row the name then gets 300 - 98 - 12
    // = 190 px, and std::max keeps a very narrow row from asking for a negative width.
    const int hitsWidth = hits.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(hits) + Gap + Margin;
    // the row (its selection) across the whole width, the name in what the counts leave of it
    option.text = option.fontMetrics.elidedText(option.text, Qt::ElideRight,
                                                std::max(0, option.rect.width() - hitsWidth - 2 * Margin));
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The full item, selection included, is drawn before the hits. Painting in the other order
    // would let the selection background cover the count.
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
    if (hits.isEmpty())
        return;
    const bool selected = option.state & QStyle::State_Selected;
    // A selected row uses HighlightedText so the count stays readable on the highlight. Other rows
    // use PlaceholderText for the dimmed look, taken from the Disabled group when the view is
    // disabled.
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    // save and restore keep the pen set here from reaching whatever the view paints next with the
    // same painter.
    Painter->save();
    Painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    Painter->drawText(option.rect.adjusted(0, 0, -Margin, 0), Qt::AlignRight | Qt::AlignVCenter, hits);
    Painter->restore();
}

QSize TRuleListDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QSize size = QStyledItemDelegate::sizeHint(Option, Index);
    const QString hits = Index.data(HitsRole).toString();
    if (!hits.isEmpty())
        size.rwidth() += Option.fontMetrics.horizontalAdvance(hits) + Gap + Margin;
    return size;
}
