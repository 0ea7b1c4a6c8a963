/*
 * Keeps a table of status reply lines as rows of 17 texts and updates them in place. SetLines
 * trims or extends the row vector at its end and runs UpdateRow on each kept row; UpdateRow cuts a
 * line once and rewrites only the cells whose text differs, reporting each such column through a
 * callback so SetLines can collect one changed row range and the cell indices the caller asked
 * for.
 */
#include "status/StatusTableModel.h"

#include "status/StatusParser.h"

namespace {

// Brings Row to the texts of Line (those of StatusRowTexts(ParseStatusLine(Line))), allocating only for the cells
// that change; calls Changed(column) for each of them.
template <typename TChanged> void UpdateRow(TStatusTableModel::TRow &Row, QStringView Line, TChanged &&Changed)
{
    const std::array<QStringView, 24> f = CutStatusLine(Line);
    // plain compares the view with the stored text and copies it only when they differ.
    const auto plain = [&](int Col, QStringView Text) {
        QString &cell = Row[std::size_t(Col)];
        if (cell != Text) {
            cell = Text.toString();
            Changed(Col);
        }
    };
    const auto text = [&](int Col, QString Text) {
        QString &cell = Row[std::size_t(Col)];
        if (cell != Text) {
            cell = std::move(Text);
            Changed(Col);
        }
    };
    // "<a> (<b>)"
    const auto pair = [&](int Col, QStringView A, QStringView B) {
        QString &cell = Row[std::size_t(Col)];
        const QStringView c = cell;
        // Compares piece by piece instead of building the joined text: for A "12" and B "3" the
        // cell must be exactly "12 (3)", six characters.
        if (c.size() == A.size() + B.size() + 3 && c.left(A.size()) == A && c.mid(A.size(), 2) == u" (" &&
            c.mid(A.size() + 2, B.size()) == B && c.back() == u')')
            return;
        QString joined;
        joined.reserve(A.size() + B.size() + 3);
        joined.append(A).append(u" (").append(B).append(u')');
        cell = std::move(joined);
        Changed(Col);
    };
    plain(0, f[0]);
    // An empty kind or crypted field stays empty, as in ParseStatusLine.
    text(1, f[1].isEmpty() ? QString() : StatusTypeName(f[1]));
    plain(2, f[2]);
    plain(3, f[3]);
    plain(4, f[4]);
    text(5, f[5].isEmpty() ? QString() : CryptedToText(f[5]));
    for (int col = 6; col <= 10; ++col)
        plain(col, f[std::size_t(col)]);
    text(11, StatusDurationText(f[11]));
    // Idle is field 14, Channel and CAID:SRVID fields 13 and 12, ECM found and not found fields 16
    // and 17, EMM ok and not ok fields 21 and 22.
    text(12, StatusDurationText(f[14]));
    pair(13, f[16], f[17]);
    pair(14, f[21], f[22]);
    plain(15, f[12]);
    plain(16, f[13]);
}

} // namespace

TStatusTableModel::TStatusTableModel(QObject *Parent) : QAbstractTableModel(Parent) {}

int TStatusTableModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TStatusTableModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TStatusTableModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(FRows.size()) || Index.column() >= ColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return Text(Index.row(), Index.column());
    return {};
}

QVariant TStatusTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= ColumnCount)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    // The titles are built once, on the first call.
    static const QStringList titles = StatusColumnTitles();
    return titles.at(Section);
}

Qt::ItemFlags TStatusTableModel::flags(const QModelIndex &Index) const
{
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TStatusTableModel::SetLines(const QStringList &Lines, std::vector<int> *Changed)
{
    const int newCount = int(Lines.size());
    const int oldCount = int(FRows.size());
    // Rows beyond the new count are removed first, so the loop below only sees rows that stay; 5
    // old rows and 3 lines remove rows 3 to 4.
    if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        FRows.resize(std::size_t(newCount));
        endRemoveRows();
    }
    const int kept = std::min(newCount, oldCount);
    int first = -1, last = -1;
    for (int row = 0; row < kept; ++row) {
        bool rowChanged = false;
        UpdateRow(FRows[std::size_t(row)], Lines.at(row), [&](int Col) {
            rowChanged = true;
            // Example: row 2, column 4 is reported as 2 * 17 + 4 = 38.
            if (Changed)
                Changed->push_back(row * ColumnCount + Col);
        });
        if (rowChanged) {
            if (first < 0)
                first = row;
            last = row;
        }
    }
    if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        FRows.resize(std::size_t(newCount));
        for (int row = oldCount; row < newCount; ++row) {
            // New rows start with empty cells; their changes are not reported one by one, since
            // the insertion itself tells views about them.
            UpdateRow(FRows[std::size_t(row)], Lines.at(row), [](int) {});
            if (Changed) {
                for (int col = 0; col < ColumnCount; ++col)
                    Changed->push_back(row * ColumnCount + col);
            }
        }
        endInsertRows();
    }
    // One signal covers every row from the first to the last changed one, unchanged rows between
    // them included, across all columns.
    if (first >= 0)
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DisplayRole});
}
