/*
 * Checks the overview page's widgets: a double click on a sorted overview row emits OpenServer
 * with the link behind that row, and the overview and alert columns grow wide enough for their
 * texts. It also checks that the clear button empties the alert list and that the sparkline
 * delegate draws the ECM history bars. Each test builds a link hub, a server model and an alert
 * list and hands them to the page. The state and alert shown for a link can be replaced through
 * the overview model's SetSources.
 */
#include "status/ui/OverviewPage.h"

#include "console/LinkHub.h"
#include "status/AlertList.h"
#include "status/OverviewModel.h"
#include "status/ServerModel.h"
#include "status/ui/SparklineDelegate.h"

#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An active connection with just the fields a monitor link needs here: name, host, monitor port
// and user.
TConnection Connection(const QString &Name)
{
    TConnection c;
    c.Active = true;
    c.Name = Name;
    c.Host = u"127.0.0.1"_s;
    c.MonitorPort = u"1"_s;
    c.MonitorUser = u"mon"_s;
    return c;
}

TEST(OverviewPageTest, ADoubleClickOnASortedRowOpensThatServer)
{
    TLinkHub hub;
    TServerModel servers(&hub);
    TAlertList alerts;
    TMonitorLink *a = hub.AddLink(Connection(u"Alpha"_s));
    TMonitorLink *b = hub.AddLink(Connection(u"Beta"_s));
    TOverviewPage page(&hub, &servers, &alerts);
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy open(&page, &TOverviewPage::OpenServer);

    // Sorting by server, descending, puts Beta on top, so view rows no longer follow the order the
    // links were added in.
    page.tblOverview->sortByColumn(TOverviewModel::colServer, Qt::DescendingOrder);
    ASSERT_EQ(page.tblOverview->model()->index(0, 0).data().toString(), u"Beta"_s);
    // Row 0 must open Beta's link and row 1 Alpha's: the page maps the sorted row back to its
    // source.
    for (const auto &[row, link] : {std::pair{0, b}, std::pair{1, a}}) {
        const QRect cell = page.tblOverview->visualRect(page.tblOverview->model()->index(row, 0));
        // a double click is a click and the double click event that follows it
        QTest::mouseClick(page.tblOverview->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(page.tblOverview->viewport(), Qt::LeftButton, {}, cell.center());
        // takeFirst empties the spy, so each row's double click must add exactly one signal.
        ASSERT_EQ(open.count(), 1) << row;
        EXPECT_EQ(open.takeFirst()[0].value<TMonitorLink *>(), link) << row;
    }
}

// The columns fit the texts of a server when it first reports and when a text grows later.
TEST(OverviewPageTest, ColumnsGrowWithTheirTexts)
{
    TLinkHub hub;
    TServerModel servers(&hub);
    TAlertList alerts;
    TMonitorLink *a = hub.AddLink(Connection(u"Alpha"_s));
    TServerState state;
    state.HasStatus = true;
    state.UptimeSeconds = 59;
    state.ClientsConnected = 2;
    TOverviewPage page(&hub, &servers, &alerts);
    // Every link reads the same state object and a default alert, so changing state and calling
    // Refresh shows the new values.
    page.Model()->SetSources([&](const TMonitorLink *) { return &state; },
                             [](const TMonitorLink *) { return TAlert(); });
    page.resize(1200, 400);
    page.show();
    // Refresh(a) makes the model take the current state for link a.
    page.Model()->Refresh(a);
    const auto fits = [&] {
        const QHeaderView *header = page.tblOverview->horizontalHeader();
        // History is drawn by a delegate, not as text, so it is skipped; columns from colAlert on
        // are not checked.
        for (int col = 0; col < TOverviewModel::colAlert; ++col) {
            if (col == TOverviewModel::colHistory)
                continue;
            const QString text = page.Model()->index(0, col).data().toString();
            // A column fits only when it is strictly wider than its text.
            if (header->sectionSize(col) <= page.tblOverview->fontMetrics().horizontalAdvance(text))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(fits());
    // An uptime over a thousand days and counts with many digits give longer texts than the first
    // report.
    state.UptimeSeconds = 1234 * 86400;
    state.ClientsActive = 123456;
    state.ClientsConnected = 234567;
    state.EcmFoundPerMinute = 123456789;
    page.Model()->Refresh(a);
    EXPECT_TRUE(fits());
}

// The alert list's time, server and state fit their texts, also for alerts that came while the page was hidden.
TEST(OverviewPageTest, AlertColumnsFitTheirTexts)
{
    TLinkHub hub;
    TServerModel servers(&hub);
    TAlertList alerts;
    TOverviewPage page(&hub, &servers, &alerts);
    page.resize(1000, 500);
    TAlert alert;
    // The alert is added before the page is shown, so the columns must fit texts that arrived
    // while the page was hidden.
    alert.Time = QDateTime(QDate(2026, 12, 16), QTime(14, 53, 16)).toMSecsSinceEpoch();
    alert.Server = u"a server with a long name"_s;
    alert.Text = u"no answer"_s;
    alerts.Add(alert);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (int col = 0; col < alerts.columnCount(); ++col) {
        // The text column is left out of the check.
        if (col == TAlertList::colText)
            continue;
        const QString text = alerts.index(0, col).data().toString();
        EXPECT_GT(page.tblAlerts->horizontalHeader()->sectionSize(col),
                  page.tblAlerts->fontMetrics().horizontalAdvance(text))
            << text.toStdString();
    }
}

TEST(OverviewPageTest, ClearEmptiesTheAlertList)
{
    TLinkHub hub;
    TServerModel servers(&hub);
    TAlertList alerts;
    TOverviewPage page(&hub, &servers, &alerts);
    TAlert alert;
    alert.Time = 1000;
    alert.Server = u"A"_s;
    alert.Text = u"reader r has no card"_s;
    alerts.Add(alert);
    ASSERT_EQ(page.tblAlerts->model()->rowCount(), 1);
    // The click clears the alert list itself, not only the view.
    page.btnClearAlerts->click();
    EXPECT_EQ(alerts.rowCount(), 0);
}

// The newest minute is at the right edge; found ECMs green at the bottom, not found red above them.
TEST(OverviewPageTest, TheSparklineDrawsFoundGreenUnderNotFoundRedAtTheRight)
{
    QStandardItemModel model(1, 1);
    TEcmHistory history;
    // Two minutes: the first is empty, the last has 50 found and 50 not found.
    history.Found = {0, 50};
    history.NotFound = {0, 50};
    model.setData(model.index(0, 0), QVariant::fromValue(history), TOverviewModel::HistoryRole);
    TSparklineDelegate delegate;
    // 124 by 44 px filled white, so any pixel left unpainted reads white.
    QImage image(124, 44, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // 120 px of bars for 60 minutes: the last minute is x 120..121, the one before it empty
    EXPECT_EQ(image.pixelColor(121, 40), TSparklineDelegate::FoundColour());
    EXPECT_EQ(image.pixelColor(121, 5), TSparklineDelegate::NotFoundColour());
    // x 119 belongs to the minute before, which is empty, and the middle of the image holds no bar
    // either.
    EXPECT_EQ(image.pixelColor(119, 40), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(60, 20), QColor(Qt::white));
}

} // namespace
