#pragma once

#include "status/Alert.h"

#include <QAbstractTableModel>

#include <vector>

// The alerts and resolutions of every server as a table, newest first: time, server, text, state. An alert is
// "open" until the resolution of the same server, kind and subject comes; that resolution marks it "resolved"
// and is listed itself (as "resolved"). Holds at most MaxRows rows, dropping the oldest. Main thread only.
class TAlertList final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colTime,
        colServer,
        colText,
        colState,
        ColumnCount
    };
    static constexpr int MaxRows = 1000;

    explicit TAlertList(QObject *Parent = nullptr);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    // DisplayRole: the time as "yyyy/MM/dd hh:mm:ss" local, the server, the text, "open" or "resolved".
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Lists Alert at the top; a resolution first marks the newest open alert it resolves.
    void Add(const TAlert &Alert);
    // Empties the list.
    void Clear();

    // The alert of Row (in range).
    const TAlert &Alert(int Row) const { return FRows[std::size_t(Row)].Alert; }
    // True for a resolution and for an alert that was resolved.
    bool Resolved(int Row) const { return FRows[std::size_t(Row)].Resolved; }

private:
    struct TRow
    {
        TAlert Alert;
        bool Resolved = false;
    };
    std::vector<TRow> FRows; // newest first
};
