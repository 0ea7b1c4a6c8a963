/*
 * Keeps the layout's items in a list and computes every placement in DoLayout. DoLayout either
 * only measures (for heightForWidth) or also sets each item's geometry (for setGeometry).
 * heightForWidth caches the height for the last width asked; addItem, takeAt and invalidate reset
 * that cache, so any change is measured again. minimumSize and sizeHint give the two extremes: the
 * widest single item, and all items in one row. Empty items are skipped throughout.
 */
#include "console/ui/FlowLayout.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace {

bool IsStretch(QLayoutItem *Item)
{
    // Only spacers that expand horizontally count as stretches, so a widget with an expanding
    // policy gets no share of the width left over.
    return Item->spacerItem() != nullptr && (Item->expandingDirections() & Qt::Horizontal);
}

} // namespace

TFlowLayout::TFlowLayout(QWidget *Parent) : QLayout(Parent) {}

TFlowLayout::~TFlowLayout()
{
    // Each item taken out is deleted here, since the layout owns the QLayoutItem objects it holds.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::AddLayout(QLayout *Layout)
{
    // addChildLayout comes before addItem, so the sub-layout is adopted by this layout before it
    // is listed.
    addChildLayout(Layout);
    addItem(Layout);
}

void TFlowLayout::AddStretch()
{
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void TFlowLayout::addItem(QLayoutItem *Item)
{
    FItems.append(Item);
    invalidate();
}

int TFlowLayout::count() const
{
    return int(FItems.size());
}

QLayoutItem *TFlowLayout::itemAt(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index) : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int Index)
{
    if (Index < 0 || Index >= FItems.size())
        return nullptr;
    QLayoutItem *item = FItems.takeAt(Index);
    invalidate();
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    // The layout asks for no extra space of its own; its height comes from heightForWidth.
    return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowLayout::heightForWidth(int Width) const
{
    // FCachedWidth starts at -1 and invalidate sets it back to -1, so the first call after any
    // change always measures.
    if (Width != FCachedWidth) {
        FCachedWidth = Width;
        FCachedHeight = DoLayout(QRect(0, 0, Width, 0), false);
    }
    return FCachedHeight;
}

QSize TFlowLayout::minimumSize() const
{
    // as wide as the widest item at its least width; as high as the rows are at that width
    int width = 0;
    for (const QLayoutItem *item : FItems) {
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    }
    const QMargins margins = contentsMargins();
    width += margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize TFlowLayout::sizeHint() const
{
    // every item in one row at the width it asks for
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins margins = contentsMargins();
    // n shown items have n - 1 gaps; with none shown, the max keeps the gap count at zero.
    width += std::max(0, shown - 1) * spacing() + margins.left() + margins.right();
    return {width, height + margins.top() + margins.bottom()};
}

void TFlowLayout::setGeometry(const QRect &Rect)
{
    QLayout::setGeometry(Rect);
    DoLayout(Rect, true);
}

void TFlowLayout::invalidate()
{
    FCachedWidth = -1;
    QLayout::invalidate();
}

int TFlowLayout::DoLayout(const QRect &Rect, bool Apply) const
{
    const QRect area = Rect.marginsRemoved(contentsMargins());
    // A negative spacing is treated as no gap.
    const int gap = std::max(0, spacing());
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : FItems) {
        if (!item->isEmpty())
            shown << item;
    }
    int y = area.top();
    qsizetype first = 0;
    while (first < shown.size()) {
        // the row: as many items as fit at their least width (always at least one)
        qsizetype last = first;
        // The first item of a row is always taken, even when it is wider than the area, so the
        // loop always advances and no item is dropped.
        int used = shown.at(first)->minimumSize().width();
        while (last + 1 < shown.size()) {
            const int next = shown.at(last + 1)->minimumSize().width();
            // Example: area 300, gap 6, least widths 120, 100, 90. 120 + 6 + 100 = 226 fits; 226 +
            // 6 + 90 = 322 does not, so the third item starts the next row.
            if (used + gap + next > area.width())
                break;
            used += gap + next;
            ++last;
        }
        QList<QLayoutItem *> row;
        for (qsizetype i = first; i <= last; ++i)
            row << shown.at(i);
        QList<int> widths;
        int height = 0;
        for (QLayoutItem *item : row) {
            widths << item->minimumSize().width();
            height = std::max(height, std::max(item->sizeHint().height(), item->minimumSize().height()));
        }
        // grow towards the asked widths, then give what is left to the stretches
        int spare = area.width() - used;
        // Items grow from the left until spare runs out. Example: spare 74, the first item wants
        // 40 more and gets 40; the second wants 50 and gets 34.
        for (qsizetype i = 0; i < row.size() && spare > 0; ++i) {
            // The growth is capped at the maximum width, so a hint above the maximum takes no
            // width the item cannot use.
            const int wanted = std::min(row.at(i)->sizeHint().width(), row.at(i)->maximumSize().width());
            const int grow = std::clamp(wanted - widths[i], 0, spare);
            widths[i] += grow;
            spare -= grow;
        }
        int stretches = 0;
        for (QLayoutItem *item : row)
            stretches += IsStretch(item) ? 1 : 0;
        if (Apply) {
            int x = area.left();
            for (qsizetype i = 0; i < row.size(); ++i) {
                QLayoutItem *item = row.at(i);
                int width = widths[i];
                if (stretches > 0 && IsStretch(item)) {
                    // Spare 10 over 3 stretches gives 3, then 7 / 2 = 3, then 4. The last stretch
                    // takes the remainder, so all the spare width is used.
                    const int share = spare / stretches;
                    width += share;
                    spare -= share;
                    --stretches;
                }
                // An item that cannot be as tall as the row is clamped to its own limits and
                // centred by half the difference.
                const int itemHeight = std::clamp(height, item->minimumSize().height(), item->maximumSize().height());
                item->setGeometry(QRect(x, y + (height - itemHeight) / 2, width, itemHeight));
                x += width + gap;
            }
        }
        // No gap follows the last row, so the height ends at its bottom.
        y += height + (last + 1 < shown.size() ? gap : 0);
        first = last + 1;
    }
    // The margins are added back because area had them removed. heightForWidth passes a rect of
    // zero height, since only the width matters.
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}
