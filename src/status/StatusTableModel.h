#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The thread table of one server's status reply as an item model: one row per reply line, the 17 columns of
// StatusColumnTitles with the texts of StatusRowTexts. SetLines takes the next reply and changes the rows in
// place: rows are only inserted or removed at the end when the count changes, and the rows that stay report
// one dataChanged over the range of rows whose texts changed, so a view keeps its selection, scroll position and
// item state and repaints only what changed. Main thread only.
class TStatusTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 17;
    using TRow = std::array<QString, ColumnCount>;

    explicit TStatusTableModel(QObject *Parent = nullptr);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    // DisplayRole: the cell text.
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    // Horizontal DisplayRole: the column titles.
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;

    // Makes the table show exactly Lines, one row per line in order (each parsed with ParseStatusLine). When
    // Changed is given, it receives row * ColumnCount + column of every cell whose text differs from before
    // (new rows count with all their cells).
    void SetLines(const QStringList &Lines, std::vector<int> *Changed = nullptr);

    // The text of a cell; Row and Column must be in range.
    const QString &Text(int Row, int Column) const { return FRows[std::size_t(Row)][std::size_t(Column)]; }

private:
    std::vector<TRow> FRows;
};
