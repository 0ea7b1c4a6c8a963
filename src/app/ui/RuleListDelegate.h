#pragma once

#include <QStyledItemDelegate>

// Draws a rule of the settings dialog's rule list: its name, and at the right end, dimmed, what the rule matched
// ("12 hits, last 14:02:11", the item's HitsRole text), the name shortened with "…" where both do not fit.
class TRuleListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The item data role of the text at the right end.
    static constexpr int HitsRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
};
