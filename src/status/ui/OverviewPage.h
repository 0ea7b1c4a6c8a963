#pragma once

#include "protocol/MonitorLink.h"

#include <QWidget>

class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class TAlertList;
class TLinkHub;
class TOverviewModel;
class TServerModel;
class TSparklineDelegate;

// The overview of every server of a hub: a sortable table of TOverviewModel with the last hour's ECMs as
// sparklines, and below it (a splitter between) the alert list of every server with "Clear". A double click on a
// server's row asks for that server's status (OpenServer). The page shows the alert list it is given and owns
// the overview model. Main thread only.
class TOverviewPage final : public QWidget
{
    Q_OBJECT

public:
    TOverviewPage(TLinkHub *Hub, TServerModel *Servers, TAlertList *Alerts, QWidget *Parent = nullptr);

    TOverviewModel *Model() const { return FModel; }
    // The source row shown at view row Row (-1 out of range).
    int SourceRow(int Row) const;

    // Controls, with their designer names.
    QSplitter *splOverview = nullptr;
    QTableView *tblOverview = nullptr;
    QTableView *tblAlerts = nullptr;
    QPushButton *btnClearAlerts = nullptr;

Q_SIGNALS:
    // The user double-clicked the row of Link.
    void OpenServer(TMonitorLink *Link);

private:
    // Every column fits its texts (the last one stretches).
    void FitOverviewColumns();
    void tblOverviewDblClick(const QModelIndex &Index);

    TOverviewModel *FModel = nullptr;
    QSortFilterProxyModel *FSorted = nullptr;
    TAlertList *FAlerts = nullptr;
};
