#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

// A layout that places its items in rows, left to right, and starts a new row when the next item does not fit
// even at its least width. Within a row the items first grow from their least width towards the width they ask
// for (shrinkable ones, such as edit boxes, give up width before anything wraps); what is left goes to expanding
// items (a stretch from AddStretch), else stays free on the right. Items keep their order; a row is as high as
// its highest item, and items are centred in it. The layout's height follows its width (heightForWidth).
class TFlowLayout final : public QLayout
{
public:
    explicit TFlowLayout(QWidget *Parent = nullptr);
    ~TFlowLayout() override;

    // A sub-layout kept together on one row (a label with its box).
    void AddLayout(QLayout *Layout);
    // Free space that takes what the other items of its row leave.
    void AddStretch();

    void addItem(QLayoutItem *Item) override;
    int count() const override;
    QLayoutItem *itemAt(int Index) const override;
    QLayoutItem *takeAt(int Index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int Width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &Rect) override;
    void invalidate() override;

private:
    // Lays the items out in Rect; only measures when Apply is false. Gives the height used.
    int DoLayout(const QRect &Rect, bool Apply) const;

    QList<QLayoutItem *> FItems;
    mutable int FCachedWidth = -1;
    mutable int FCachedHeight = -1;
};
