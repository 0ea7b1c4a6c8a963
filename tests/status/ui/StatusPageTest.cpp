/*
 * Checks the status page of one server: the header line and thread sections built from a
 * TServerState, section captions, the search filter and the raw grid of reply lines. It also
 * covers selecting a thread, its details and entitlements, the ECM chart and its axes, and colours
 * that follow the desktop palette. ShowState takes a whole state each time, and the tests call it
 * repeatedly to see what changes between replies. Sections are read through their filter proxies,
 * so counts are the rows shown after searching. SelectThread picks a thread, and SetDetails
 * supplies its fields, which are shown only when the thread id matches the selection.
 */
#include "status/ui/StatusPage.h"

#include "console/ConsoleColors.h"
#include "status/StatusTableModel.h"
#include "status/ThreadSectionModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QValueAxis>
#include <QXYSeries>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A valid row of a kind. Last is the field whose meaning depends on the kind: 12 is an inserted
// card for a reader, 180 a response of 180 ms for a proxy.
TThreadRow Row(TThreadKind Kind, const QString &Tid, const QString &Label, qint64 Last = 0)
{
    TThreadRow row;
    row.Valid = true;
    row.Kind = Kind;
    row.Tid = Tid;
    row.Label = Label;
    row.Last = Last;
    return row;
}

// A server with a reader, a proxy and two clients, and the raw lines of its reply.
TServerState State()
{
    TServerState state;
    state.HasStatus = true;
    state.Version = u"2.26.05-11960"_s;
    state.System = u"x86_64-linux-gnu"_s;
    state.DebugLevel = 0;
    // 2 d 3 h 14 min, which the header shows as "up 2 d 03:14".
    state.UptimeSeconds = 2 * 86400 + 3 * 3600 + 14 * 60;
    state.ReadersOk = 1;
    state.ReadersTotal = 1;
    // Five threads: the server, reader sky, proxy loopcccam and clients client2 and client1, with
    // no monitor.
    state.Rows = {Row(TThreadKind::Server, u"0"_s, u"root"_s), Row(TThreadKind::Reader, u"75EC7694"_s, u"sky"_s, 12),
                  Row(TThreadKind::Proxy, u"4B1FA6B2"_s, u"loopcccam"_s, 180),
                  Row(TThreadKind::Client, u"375EB401"_s, u"client2"_s),
                  Row(TThreadKind::Client, u"2C850DB"_s, u"client1"_s)};
    // RawReply is kept apart from Rows and feeds only the raw grid: two lines, the second being
    // reader sky.
    state.RawReply = {
        u"[IB1000]       0|s|0|root|0|0|127.0.0.1|0|server| 16.12.26|06:29:15|12|0000@000000:0000||0|0|0|0|0|0|0|0|0|0"_s,
        u"[IE1001]75EC7694|r|1|sky|-1|0|0.0.0.0|0|constcw| 16.12.26|06:29:15|12|0000@000000:0000||12|0|0|0|0|0|0|0|0|12"_s};
    return state;
}

// An entitlement whose ExpireDate drives the expiry marks; Expire is the same date as text with a
// fixed time and offset.
TEntitlement Entitlement(bool Active, const QDate &Expires, const QString &Name)
{
    TEntitlement e;
    e.Active = Active;
    e.Type = u"Package"_s;
    e.Caid = u"0963"_s;
    e.Provid = u"000000"_s;
    e.Id = u"0000000000000001"_s;
    e.Class = u"00000000"_s;
    e.Start = u"2026-01-01 00:00 +0100"_s;
    e.ExpireDate = Expires;
    e.Expire = Expires.toString(u"yyyy-MM-dd"_s) + u" 00:00 +0100"_s;
    e.Name = Name;
    return e;
}

class StatusPageTest : public ::testing::Test
{
protected:
    // Rows the section's proxy shows, that is, after the search filter.
    int Shown(TThreadSection Section) const { return Page->SectionProxy(Section)->rowCount(); }

    QTabWidget Tabs;
    // The page is created with the tab widget as its parent, and the fixture does not delete it
    // itself.
    TStatusPage *Page = new TStatusPage(&Tabs);
};

TEST_F(StatusPageTest, HeaderAndSectionsShowTheServer)
{
    // Before any ShowState, the header tells that no reply has come.
    EXPECT_EQ(Page->Header()->text(), u"No status reply yet"_s);
    Page->ShowState(State());
    const QString header = Page->Header()->text();
    for (const QString &part :
         {u"OSCam 2.26.05-11960 on x86_64-linux-gnu"_s, u"up 2 d 03:14"_s, u"debug level 0"_s, u"readers 1 of 1 ok"_s})
        EXPECT_TRUE(header.contains(part)) << header.toStdString();
    EXPECT_EQ(Shown(TThreadSection::Server), 1);
    EXPECT_EQ(Shown(TThreadSection::Readers), 1);
    EXPECT_EQ(Shown(TThreadSection::Proxies), 1);
    EXPECT_EQ(Shown(TThreadSection::Clients), 2);
    EXPECT_EQ(Shown(TThreadSection::Monitors), 0);
    QAbstractItemModel *readers = Page->SectionView(TThreadSection::Readers)->model();
    // Column 3 of the reader section shows the card state, and Last 12 reads as inserted.
    EXPECT_EQ(readers->index(0, 3).data().toString(), u"inserted"_s);
    EXPECT_EQ(readers->headerData(0, Qt::Horizontal).toString(), u"Thread ID"_s);
}

// A row that goes leaves its section, and the section's title counts what is left.
TEST_F(StatusPageTest, ARowThatGoesLeavesItsSection)
{
    Page->ShowState(State());
    TServerState next = State();
    // Index 3 is client2; a monitor is added, so that section goes from none to one.
    next.Rows.erase(next.Rows.begin() + 3); // client2
    next.Rows.push_back(Row(TThreadKind::Monitor, u"6D81564D"_s, u"mon"_s));
    Page->ShowState(next);
    EXPECT_EQ(Shown(TThreadSection::Clients), 1);
    EXPECT_EQ(Page->SectionCaption(TThreadSection::Clients)->text(), u"Clients (1)"_s);
    EXPECT_EQ(Page->SectionCaption(TThreadSection::Monitors)->text(), u"Monitors (1)"_s);
    // Back to the first state: client2 returns and the monitor leaves again.
    Page->ShowState(State());
    EXPECT_EQ(Page->SectionCaption(TThreadSection::Clients)->text(), u"Clients (2)"_s);
    EXPECT_EQ(Page->SectionCaption(TThreadSection::Monitors)->isVisible(), false);
}

// A text that grows in a later reply gets the room it needs, not the width its column had.
TEST_F(StatusPageTest, AWiderTextWidensItsColumn)
{
    Page->ShowState(State());
    TServerState next = State();
    next.Rows[2].OnlineSeconds = 10;
    // A proxy online 10 s with the clock as its idle time reads as never active, a longer idle
    // text than in the first reply.
    next.Rows[2].IdleSeconds = 1797402592; // the clock itself: never active since its login
    Page->ShowState(next);
    const QTableView *view = Page->SectionView(TThreadSection::Proxies);
    const QAbstractItemModel *model = view->model();
    // The last column is left out of the check.
    for (int col = 0; col < model->columnCount() - 1; ++col) {
        const QString text = model->index(0, col).data().toString();
        EXPECT_GT(view->horizontalHeader()->sectionSize(col), view->fontMetrics().horizontalAdvance(text))
            << text.toStdString();
    }
}

TEST_F(StatusPageTest, SearchFiltersEverySection)
{
    Page->ShowState(State());
    // Matching ignores case: CLIENT1 finds client1 and hides the server and reader, which do not
    // match.
    Page->SearchBox()->setText(u"CLIENT1"_s);
    EXPECT_EQ(Shown(TThreadSection::Clients), 1);
    EXPECT_EQ(Page->SectionView(TThreadSection::Clients)->model()->index(0, 1).data().toString(), u"client1"_s);
    EXPECT_EQ(Shown(TThreadSection::Readers), 0);
    EXPECT_EQ(Shown(TThreadSection::Server), 0);
    // a thread id matches as well as a name
    Page->SearchBox()->setText(u"4b1fa6"_s);
    EXPECT_EQ(Shown(TThreadSection::Proxies), 1);
    EXPECT_EQ(Shown(TThreadSection::Clients), 0);
    // the next reply keeps the filter
    Page->ShowState(State());
    EXPECT_EQ(Shown(TThreadSection::Clients), 0);
    Page->SearchBox()->clear();
    EXPECT_EQ(Shown(TThreadSection::Clients), 2);
}

TEST_F(StatusPageTest, RawToggleShowsTheReplyInItsSeventeenColumns)
{
    // The tab widget is shown so that isVisible reflects the toggle.
    Tabs.resize(900, 500);
    Tabs.show();
    Page->ShowState(State());
    EXPECT_FALSE(Page->Grid()->isVisible());
    Page->RawToggle()->click();
    EXPECT_TRUE(Page->Grid()->isVisible());
    EXPECT_FALSE(Page->SectionView(TThreadSection::Clients)->isVisible());
    const QAbstractItemModel *raw = Page->Grid()->model();
    // The raw grid has 17 columns and one row per raw reply line, not per thread row.
    EXPECT_EQ(raw->columnCount(), 17);
    EXPECT_EQ(raw->rowCount(), 2);
    EXPECT_EQ(raw->headerData(0, Qt::Horizontal).toString(), u"Thread ID"_s);
    // Column 3 of the second raw line is the reader's label.
    EXPECT_EQ(raw->index(1, 3).data().toString(), u"sky"_s);
    // the row button selects the thread for the details panel
    Page->GridButtonClick(Page->Grid(), 0, 1);
    EXPECT_EQ(Page->SelectedTid(), u"75EC7694"_s);
    Page->RawToggle()->click();
    EXPECT_FALSE(Page->Grid()->isVisible());
}

// A row picked in a section selects its thread, sorted or not, and one row is selected on the whole page.
TEST_F(StatusPageTest, PickingARowSelectsItsThread)
{
    Page->ShowState(State());
    QTableView *clients = Page->SectionView(TThreadSection::Clients);
    QTableView *readers = Page->SectionView(TThreadSection::Readers);
    // The sort happens in the view's proxy, so the selected thread must be taken from the source
    // row, not from the view row.
    clients->sortByColumn(1, Qt::AscendingOrder); // by user: client1 first
    clients->setCurrentIndex(clients->model()->index(0, 0));
    EXPECT_EQ(Page->SelectedTid(), u"2C850DB"_s);
    readers->setCurrentIndex(readers->model()->index(0, 0));
    EXPECT_EQ(Page->SelectedTid(), u"75EC7694"_s);
    // Selecting in the reader section clears the clients' current index and selection, so only one
    // row is selected on the whole page.
    EXPECT_FALSE(clients->currentIndex().isValid());
    EXPECT_FALSE(clients->selectionModel()->hasSelection());
    // the same client row again
    clients->setCurrentIndex(clients->model()->index(0, 0));
    EXPECT_EQ(Page->SelectedTid(), u"2C850DB"_s);
}

TEST_F(StatusPageTest, ServerDetailsShowAsFields)
{
    Page->ShowState(State());
    // Selecting a thread shows a waiting title until its details come.
    Page->SelectThread(u"0"_s);
    EXPECT_TRUE(Page->DetailsTitle()->text().startsWith(u"Asking the server"_s));
    TThreadDetails details;
    details.Kind = TThreadDetails::TKind::Server;
    details.Tid = u"0"_s;
    details.Fields = {{u"Version"_s, u"2.26.05-11960"_s}, {u"Nice"_s, u"99"_s}};
    // Details for a thread id other than the selected one are dropped.
    Page->SetDetails(u"1"_s, details); // another thread's: not shown
    EXPECT_EQ(Page->DetailsFields()->rowCount(), 0);
    Page->SetDetails(u"0"_s, details);
    // Each field becomes one row, with the name in column 0 and the value in column 1.
    ASSERT_EQ(Page->DetailsFields()->rowCount(), 2);
    EXPECT_EQ(Page->DetailsFields()->item(1, 0)->text(), u"Nice"_s);
    EXPECT_EQ(Page->DetailsFields()->item(1, 1)->text(), u"99"_s);
    // Server details have no entitlements, so that table stays hidden.
    EXPECT_TRUE(Page->Entitlements()->isHidden());
    // selected in its section too
    EXPECT_EQ(Page->SectionView(TThreadSection::Server)->currentIndex().row(), 0);
}

// A reader's entitlements: an expired one greyed, one expiring within the warning days marked with a colour and a
// tooltip, one beyond them plain.
TEST_F(StatusPageTest, ReaderDetailsMarkExpiredAndExpiringEntitlements)
{
    const QDate today(2026, 12, 16);
    // Warn 14 days ahead, with today fixed so the marks do not depend on the real date.
    Page->SetExpiryWarning(14, today);
    Page->ShowState(State());
    Page->SelectThread(u"75EC7694"_s);
    TThreadDetails details;
    details.Kind = TThreadDetails::TKind::Reader;
    details.Fields = {{u"Cardsystem"_s, u"constcw"_s}, {u"Reader"_s, u"sky"_s}, {u"ValidTo"_s, u"n/a"_s}};
    // Expired yesterday, expiring in exactly 14 days, and in 15: the warning includes its last
    // day, while 15 days is plain.
    details.Entitlements = {Entitlement(false, today.addDays(-1), u"old"_s),
                            Entitlement(true, today.addDays(14), u"soon"_s),
                            Entitlement(true, today.addDays(15), u"later"_s)};
    Page->SetDetails(u"75EC7694"_s, details);

    EXPECT_EQ(Page->DetailsTitle()->text(), u"Reader sky"_s);
    const QTableWidget *table = Page->Entitlements();
    EXPECT_FALSE(table->isHidden());
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 8);
    const QStringList titles = {u"Name"_s,     u"Expiry"_s, u"Type"_s,  u"CAID"_s,
                                u"Provider"_s, u"ID"_s,     u"Class"_s, u"Start"_s};
    for (int col = 0; col < 8; ++col)
        EXPECT_EQ(table->horizontalHeaderItem(col)->text(), titles[col]);
    EXPECT_EQ(table->item(0, 0)->text(), u"old"_s);
    // An expired entitlement takes the palette's disabled text colour.
    EXPECT_EQ(table->item(0, 0)->foreground().color(), Page->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(table->item(0, 0)->toolTip(), u"expired"_s);
    // The warning colour is the warning tone adjusted to the table's own base and alternate row
    // colours.
    EXPECT_EQ(table->item(1, 0)->foreground().color(),
              ToneColor(TCellTone::Warning, table->palette().color(QPalette::Base),
                        table->palette().color(QPalette::AlternateBase)));
    EXPECT_EQ(table->item(1, 1)->toolTip(), u"expires in 14 days"_s);
    // Beyond the warning days no foreground is set, so the view's own text colour applies.
    EXPECT_EQ(table->item(2, 0)->foreground().style(), Qt::NoBrush);
    EXPECT_TRUE(table->item(2, 0)->toolTip().isEmpty());

    // an entitlement the server still calls active but whose date has passed is expired too
    details.Entitlements = {Entitlement(true, today.addDays(-3), u"stale"_s)};
    // The date decides, even when Active is true.
    Page->SetDetails(u"75EC7694"_s, details);
    EXPECT_EQ(table->item(0, 0)->toolTip(), u"expired"_s);
}

TEST_F(StatusPageTest, ChartIsRebuiltOnlyWhenTheHistoryChanged)
{
    TServerState state = State();
    Page->ShowState(state);
    // With no history there is nothing to draw, so the chart stays hidden and is not built.
    EXPECT_EQ(Page->ChartUpdates(), 0);
    EXPECT_TRUE(Page->Chart()->isHidden());
    TMinuteSample sample;
    sample.MinuteStart = 1'700'000'000'000;
    sample.Found = 40;
    sample.ResponseSumMs = 900;
    sample.ResponseCount = 3;
    state.History = {sample};
    // StatusAt one minute after the minute's start marks that minute as complete, so it is drawn.
    state.StatusAt = sample.MinuteStart + 60000; // the minute is over
    Page->ShowState(state);
    EXPECT_EQ(Page->ChartUpdates(), 1);
    EXPECT_FALSE(Page->Chart()->isHidden());
    // Removing a row leaves the history alone, so the count stays at 1.
    state.Rows.pop_back();
    Page->ShowState(state);
    EXPECT_EQ(Page->ChartUpdates(), 1);
    // A changed count in the history is a change, so the chart is rebuilt.
    state.History.back().NotFound = 2;
    Page->ShowState(state);
    EXPECT_EQ(Page->ChartUpdates(), 2);

    // the axes end on a multiple of their four steps, so that every tick is a whole number, also for an idle hour
    const auto tops = [&] {
        QList<qreal> result;
        for (QAbstractAxis *axis : Page->Chart()->chart()->axes(Qt::Vertical))
            result << static_cast<QValueAxis *>(axis)->max();
        return result;
    };
    // Found 40 plus a tenth is 44, already a multiple of 4. The average response, 900 / 3 = 300
    // ms, plus a tenth is 330, rounded up to 332, the next multiple of 4.
    EXPECT_EQ(tops(), (QList<qreal>{44, 332})); // 40 and 300 ms, with a tenth of room
    // An empty minute: both axes end at 4, the smallest top with whole ticks.
    state.History.back() = TMinuteSample{sample.MinuteStart};
    Page->ShowState(state);
    EXPECT_EQ(tops(), (QList<qreal>{4, 4}));

    // the minute still running is not drawn: its counts are not complete
    TMinuteSample running = sample;
    running.MinuteStart += 60000;
    running.Found = 5;
    state.History.push_back(running);
    // StatusAt 20 s into the new minute: that minute is still running and is left out.
    state.StatusAt = running.MinuteStart + 20000;
    Page->ShowState(state);
    const auto found = static_cast<QXYSeries *>(Page->Chart()->chart()->series().at(0));
    ASSERT_EQ(found->count(), 1);
    // Only the completed minute, which now counts zero found, is in the found series.
    EXPECT_EQ(found->at(0), QPointF(0, 0));
}

} // namespace

namespace {

// The chart's colours follow the desktop: its dark theme on a dark palette, the light one otherwise.
TEST(StatusPageChartTheme, FollowsTheDesktopPalette)
{
    // setPalette changes the whole application, so the original palette is kept and restored at
    // the end.
    const QPalette original = QApplication::palette();
    for (const auto &[window, theme] : {std::pair{QColor(0x30, 0x30, 0x30), QChart::ChartThemeDark},
                                        std::pair{QColor(0xf0, 0xf0, 0xf0), QChart::ChartThemeLight}}) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        QTabWidget tabs;
        // A new page is built under each palette, and its chart theme is checked against it.
        auto *page = new TStatusPage(&tabs);
        EXPECT_EQ(page->Chart()->chart()->theme(), theme) << window.name().toStdString();
    }
    QApplication::setPalette(original);
}

// The tones of the sections read on the rows and the alternate rows of a light and of a dark palette, also when
// the desktop's palette changes while the page is open.
TEST(StatusPageTones, ReadOnTheRowsOfALightAndADarkPalette)
{
    const QPalette original = QApplication::palette();
    QTabWidget tabs;
    auto *page = new TStatusPage(&tabs);
    // The page exists before the palettes change, so it must follow palette changes while it is
    // open.
    page->ShowState(State());
    for (const auto &[base, alternate] : {std::pair{QColor(Qt::white), QColor(0xf7, 0xf7, 0xf7)},
                                          std::pair{QColor(0x1e, 0x1e, 0x1e), QColor(0x40, 0x40, 0x40)},
                                          std::pair{QColor(0x23, 0x26, 0x29), QColor(0x31, 0x36, 0x3b)}}) {
        SCOPED_TRACE(alternate.name().toStdString());
        QPalette palette = original;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternate);
        QApplication::setPalette(palette);
        // Lets the page handle the palette change before its cells are read.
        QCoreApplication::processEvents();
        int toned = 0;
        for (TThreadSection section : {TThreadSection::Server, TThreadSection::Readers, TThreadSection::Proxies,
                                       TThreadSection::Clients, TThreadSection::Monitors}) {
            const QTableView *view = page->SectionView(section);
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    // Normal cells use the view's text colour and are skipped; only toned cells
                    // are checked against both row colours.
                    if (index.data(TThreadSectionModel::ToneRole).toInt() == int(TCellTone::Normal))
                        continue;
                    ++toned;
                    const QColor colour = index.data(Qt::ForegroundRole).value<QColor>();
                    EXPECT_GE(ContrastRatio(colour, view->palette().color(QPalette::Base)), TConsoleColors::MinContrast)
                        << colour.name().toStdString();
                    EXPECT_GE(ContrastRatio(colour, view->palette().color(QPalette::AlternateBase)),
                              TConsoleColors::MinContrast)
                        << colour.name().toStdString();
                }
            }
        }
        EXPECT_GE(toned, 2); // the reader's card and the proxy's login
    }
    // Restores the desktop palette and lets the widgets process the change.
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
}

} // namespace
