/*
 * Builds the overview page: TOverviewModel is wrapped in a QSortFilterProxyModel that sorts by its
 * SortRole without regard to case, and the upper table shows that proxy while the lower one shows
 * the given alert list directly. Overview columns are fitted in full when rows arrive or the model
 * resets, and are only widened on per-cell changes from the source model. The alert table refits
 * its fixed columns on each insert or reset. A double click maps the sorted row back to the source
 * row to find the server's link.
 */
#include "status/ui/OverviewPage.h"

#include "status/AlertList.h"
#include "status/OverviewModel.h"
#include "status/ui/ColumnFit.h"
#include "status/ui/SparklineDelegate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

void TOverviewPage::FitOverviewColumns()
{
    // Measures every cell, which is why it runs only on inserts and resets and not on each reply.
    tblOverview->resizeColumnsToContents();
}

TOverviewPage::TOverviewPage(TLinkHub *Hub, TServerModel *Servers, TAlertList *Alerts, QWidget *Parent)
    : QWidget(Parent), FAlerts(Alerts)
{
    setObjectName(QStringLiteral("frmOverview"));
    FModel = new TOverviewModel(Hub, Servers, this);
    FSorted = new QSortFilterProxyModel(this);
    FSorted->setSourceModel(FModel);
    FSorted->setSortRole(TOverviewModel::SortRole);
    FSorted->setSortCaseSensitivity(Qt::CaseInsensitive);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splOverview = new QSplitter(Qt::Vertical, this);
    splOverview->setObjectName(QStringLiteral("splOverview"));
    layout->addWidget(splOverview);

    tblOverview = new QTableView(splOverview);
    tblOverview->setObjectName(QStringLiteral("tblOverview"));
    tblOverview->setModel(FSorted);
    tblOverview->setItemDelegateForColumn(TOverviewModel::colHistory, new TSparklineDelegate(tblOverview));
    tblOverview->setSortingEnabled(true);
    tblOverview->sortByColumn(-1, Qt::AscendingOrder); // the hub's order until a header is clicked
    tblOverview->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblOverview->setSelectionMode(QAbstractItemView::SingleSelection);
    tblOverview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblOverview->verticalHeader()->setVisible(false);
    tblOverview->setWordWrap(false);
    tblOverview->horizontalHeader()->setStretchLastSection(true);
    // columns fit their texts when rows come and when a changed text is wider than its column: only the changed
    // cells are measured, not every cell at every reply as the header's own fitting would
    tblOverview->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Connected to the proxy so that the fitting runs once the view already shows the new rows.
    connect(FSorted, &QAbstractItemModel::rowsInserted, tblOverview, [this] { FitOverviewColumns(); });
    connect(FSorted, &QAbstractItemModel::modelReset, tblOverview, [this] { FitOverviewColumns(); });
    // Connected to the source model: the proxy only reorders rows, so the source's column numbers
    // match the view's header, and the changed texts are read from the source. The history column
    // is skipped because the delegate draws it and its text width means nothing.
    connect(FModel, &QAbstractItemModel::dataChanged, tblOverview,
            [this](const QModelIndex &TopLeft, const QModelIndex &BottomRight) {
                WidenColumnsForChangedCells(tblOverview, TopLeft, BottomRight, TOverviewModel::colHistory);
            });
    connect(tblOverview, &QTableView::doubleClicked, this, &TOverviewPage::tblOverviewDblClick);

    auto *alertPane = new QWidget(splOverview);
    auto *alertLayout = new QVBoxLayout(alertPane);
    alertLayout->setContentsMargins(0, 0, 0, 0);
    tblAlerts = new QTableView(alertPane);
    tblAlerts->setObjectName(QStringLiteral("tblAlerts"));
    tblAlerts->setModel(FAlerts);
    tblAlerts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblAlerts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblAlerts->verticalHeader()->setVisible(false);
    tblAlerts->setWordWrap(false);
    // the time, server and state fit their texts whenever alerts come; the text takes the rest
    tblAlerts->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tblAlerts->horizontalHeader()->setSectionResizeMode(TAlertList::colText, QHeaderView::Stretch);
    // The text column is skipped because it is in Stretch mode and takes whatever width remains.
    const auto fitAlerts = [this] {
        for (int col = 0; col < FAlerts->columnCount(); ++col)
            if (col != TAlertList::colText)
                tblAlerts->resizeColumnToContents(col);
    };
    connect(FAlerts, &QAbstractItemModel::rowsInserted, tblAlerts, fitAlerts);
    connect(FAlerts, &QAbstractItemModel::modelReset, tblAlerts, fitAlerts);
    alertLayout->addWidget(tblAlerts, 1);
    auto *buttons = new QHBoxLayout;
    btnClearAlerts = new QPushButton(QStringLiteral("Clear"), alertPane);
    btnClearAlerts->setObjectName(QStringLiteral("btnClearAlerts"));
    buttons->addStretch(1);
    buttons->addWidget(btnClearAlerts);
    alertLayout->addLayout(buttons);
    connect(btnClearAlerts, &QPushButton::clicked, FAlerts, &TAlertList::Clear);

    splOverview->addWidget(tblOverview);
    splOverview->addWidget(alertPane);
    // At a 2 to 1 ratio the overview table gets two thirds of any extra height and the alert pane
    // one third.
    splOverview->setStretchFactor(0, 2);
    splOverview->setStretchFactor(1, 1);
}

int TOverviewPage::SourceRow(int Row) const
{
    // A Row outside the proxy gives an invalid index, which maps to an invalid source index and so
    // to -1.
    const QModelIndex index = FSorted->mapToSource(FSorted->index(Row, 0));
    return index.isValid() ? index.row() : -1;
}

void TOverviewPage::tblOverviewDblClick(const QModelIndex &Index)
{
    // The view index belongs to the proxy, so it is mapped to the source before FModel is asked
    // for the link; nothing is emitted when no link comes back.
    if (TMonitorLink *link = FModel->Link(FSorted->mapToSource(Index).row()))
        Q_EMIT OpenServer(link);
}
