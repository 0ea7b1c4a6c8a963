/*
 * Keeps the alert table as a vector with the newest row at index 0, so Add inserts at the front
 * and trims from the back. A resolution first looks for the newest matching alert and flips its
 * state cell, then is listed itself. Clear resets the whole model, and views read cells through
 * data and headerData.
 */
#include "status/AlertList.h"

#include <QDateTime>

TAlertList::TAlertList(QObject *Parent) : QAbstractTableModel(Parent) {}

int TAlertList::rowCount(const QModelIndex &Parent) const
{
    // The table is flat: only the invisible root has rows, so any valid parent gets 0.
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TAlertList::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TAlertList::data(const QModelIndex &Index, int Role) const
{
    // Only DisplayRole is served, and a row past the end gives an empty QVariant instead of
    // indexing FRows.
    if (!Index.isValid() || Index.row() >= rowCount() || Role != Qt::DisplayRole)
        return {};
    const TRow &row = FRows[std::size_t(Index.row())];
    switch (Index.column()) {
    case colTime:
        return QDateTime::fromMSecsSinceEpoch(row.Alert.Time).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    case colServer:
        return row.Alert.Server;
    case colText:
        return row.Alert.Text;
    case colState:
        return row.Resolved ? QStringLiteral("resolved") : QStringLiteral("open");
    default:
        return {};
    }
}

QVariant TAlertList::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case colTime:
        return QStringLiteral("Time");
    case colServer:
        return QStringLiteral("Server");
    case colText:
        return QStringLiteral("Alert");
    case colState:
        return QStringLiteral("State");
    default:
        return {};
    }
}

void TAlertList::Add(const TAlert &Alert)
{
    if (Alert.Resolution) {
        for (std::size_t i = 0; i < FRows.size(); ++i) {
            TRow &row = FRows[i];
            // Resolutions are skipped, and a match needs the same server, kind and subject. Since
            // FRows is newest first, the first match found is the newest such alert.
            if (row.Alert.Resolution || row.Alert.Server != Alert.Server || row.Alert.Kind != Alert.Kind ||
                row.Alert.Subject != Alert.Subject)
                continue;
            // An alert already resolved emits nothing, but the loop still stops at it.
            if (!row.Resolved) {
                row.Resolved = true;
                const QModelIndex cell = index(static_cast<int>(i), colState);
                Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
            }
            break; // only the newest alert of the subject; older ones were resolved before it was raised
        }
    }
    // At MaxRows the oldest row, at the back, is removed before the insert, so the count never
    // exceeds MaxRows. Removal and insertion are announced separately so views stay in step.
    if (FRows.size() >= std::size_t(MaxRows)) {
        const int last = static_cast<int>(FRows.size()) - 1;
        beginRemoveRows({}, last, last);
        FRows.pop_back();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    // A resolution enters already resolved; an ordinary alert enters open.
    FRows.insert(FRows.begin(), TRow{Alert, Alert.Resolution});
    endInsertRows();
}

void TAlertList::Clear()
{
    if (FRows.empty())
        return;
    beginResetModel();
    FRows.clear();
    endResetModel();
}
