#pragma once

#include "status/Alert.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QObject;
struct TServerState;
class TLinkHub;
class TMonitorLink;
class TServerModel;

// The found and not found ECMs of each minute of the last hour, oldest first (the sparkline's values).
struct TEcmHistory
{
    QList<qint64> Found;
    QList<qint64> NotFound;

    bool operator==(const TEcmHistory &) const = default;
};
Q_DECLARE_METATYPE(TEcmHistory)

// One row per link of the hub (in the hub's order; rows of links added later are appended, rows of ended links
// removed) with what the server model knows of its server. Each cell's text is kept; a change of the server, of
// its link's health or a new alert recomputes the row and reports dataChanged over the cells whose text changed,
// nothing when none did. Main thread only.
class TOverviewModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colServer,
        colLink,
        colVersion,
        colUptime,
        colReaders,
        colProxies,
        colClients,
        colEcm,
        colResponse,
        colHistory,
        colAlert,
        ColumnCount
    };
    enum TRole
    {
        // A value to sort by: a number for the counting columns, the text otherwise.
        SortRole = Qt::UserRole,
        // colHistory: the TEcmHistory of the last hour.
        HistoryRole,
    };

    TOverviewModel(TLinkHub *Hub, TServerModel *Servers, QObject *Parent = nullptr);

    // Where the rows read a server's state and newest alert: Servers' State and NewestAlert unless tests give
    // others (the rows are computed again).
    using TStateOf = std::function<const TServerState *(const TMonitorLink *)>;
    using TAlertOf = std::function<TAlert(const TMonitorLink *)>;
    void SetSources(TStateOf StateOf, TAlertOf AlertOf);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    // DisplayRole: the cell text; ToolTipRole: the link's health summary (colLink), the alert's marker text
    // (colAlert); SortRole, HistoryRole as above.
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // The link of Row (null out of range) and the row of Link (-1 for none).
    TMonitorLink *Link(int Row) const;
    int RowOf(const TMonitorLink *Link) const;

    // Recomputes Link's row and reports the cells that changed.
    void Refresh(TMonitorLink *Link);
    // Recomputes every row.
    void RefreshAll();

    // "240/min, 99.2 % found"; "0/min" without ECMs.
    static QString EcmText(qint64 FoundPerMinute, qint64 NotFoundPerMinute);

private:
    struct TRow
    {
        TMonitorLink *Link = nullptr;
        QStringList Texts;
        QList<QVariant> Sort;
        TEcmHistory History;
    };

    void AddLink(TMonitorLink *Link);
    void LinkGone(QObject *Link);
    void Compute(TRow &Row) const;

    TLinkHub *FHub;
    TServerModel *FServers;
    TStateOf FStateOf;
    TAlertOf FAlertOf;
    std::vector<TRow> FRows;
};
