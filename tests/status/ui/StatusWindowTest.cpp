#include "status/ui/StatusWindow.h"

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "config/XmlStore.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "status/StatusParser.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A poll interval the tests never reach, so that every "status" seen is the one sent at opening.
constexpr int NoPoll = 600000;

QString ReplyLine(const QString &Mark, int Index, const QString &Tid)
{
    return u"[I%1%2]%3|c|%2|user%2|0|1|10.0.0.%2|4100%2|cccam|01.02.12|10:11:12|%2|0963:2BC2|Ch "
           u"%2|0|OK|%2|0|0|0|0|%2|0|"
           u"0"_s.arg(Mark)
               .arg(Index)
               .arg(Tid);
}

// Lines of one reply with Count rows: "[IB", "[I-" ..., "[IE".
QStringList Reply(int Count, const QString &Tid = u"1A2B3C4D"_s)
{
    QStringList lines;
    for (int i = 0; i < Count; ++i) {
        const QString mark = Count == 1 ? u"E"_s : i == 0 ? u"B"_s : i == Count - 1 ? u"E"_s : u"-"_s;
        lines << ReplyLine(mark, i, Tid);
    }
    return lines;
}

int Rows(const TStatusPage *Page)
{
    return Page->Grid()->model()->rowCount();
}

int Columns(const TStatusPage *Page)
{
    return Page->Grid()->model()->columnCount();
}

QString Cell(const TStatusPage *Page, int Row, int Col)
{
    const QModelIndex index = Page->Grid()->model()->index(Row, Col);
    return index.isValid() ? index.data().toString() : u"<none>"_s;
}

QString Title(const TStatusPage *Page, int Col)
{
    return Page->Grid()->model()->headerData(Col, Qt::Horizontal).toString();
}

QStringList RowTexts(const TStatusPage *Page, int Row)
{
    QStringList texts;
    for (int col = 0; col < Columns(Page); ++col)
        texts << Cell(Page, Row, col);
    return texts;
}

QList<QStringList> AllRows(const TStatusPage *Page)
{
    QList<QStringList> rows;
    for (int row = 0; row < Rows(Page); ++row)
        rows << RowTexts(Page, row);
    return rows;
}

// A click with the mouse on the button of a row, as a user makes it (the page is shown first).
void ClickButton(const TStatusPage *Page, int Row)
{
    QWidget *window = Page->window();
    if (!window->isVisible()) {
        window->resize(900, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    const QRect button = Page->ButtonRect(Row);
    ASSERT_FALSE(button.isEmpty()) << Row;
    Page->Grid()->scrollTo(Page->Grid()->model()->index(Row, 0));
    QTest::mouseClick(Page->Grid()->viewport(), Qt::LeftButton, {}, Page->ButtonRect(Row).center());
}

// The open status window: the hub's status receiver.
TStatusWindow *OpenWindow(const TLinkHub &Hub)
{
    return qobject_cast<TStatusWindow *>(Hub.StatusReceiver());
}

// A table page on its own, without a window or monitor clients.
class StatusPageTest : public ::testing::Test
{
protected:
    QTabWidget Tabs;
    TStatusPage *Page = new TStatusPage(&Tabs);
};

TEST_F(StatusPageTest, EmptyTableHasTheHeaderRowOnly)
{
    const TStatusPage *grid = Page;
    EXPECT_EQ(Tabs.count(), 1);
    EXPECT_EQ(Columns(grid), 17);
    EXPECT_EQ(Rows(grid), 0);
    QStringList titles;
    for (int col = 0; col < Columns(grid); ++col)
        titles << Title(grid, col);
    EXPECT_EQ(titles, StatusColumnTitles());
    EXPECT_EQ(titles.first(), u"Thread ID"_s);
    EXPECT_FALSE(grid->Grid()->horizontalHeader()->isHidden());
    EXPECT_TRUE(grid->Grid()->verticalHeader()->isHidden());
    EXPECT_EQ(grid->Grid()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(StatusPageTest, RebuildShowsExactlyTheLastReply)
{
    const struct
    {
        int Rows;
    } replies[] = {{10}, {3}, {0}, {1}, {12}};
    for (const auto &r : replies) {
        SCOPED_TRACE(r.Rows);
        const QStringList lines = Reply(r.Rows, u" 78E894D"_s);
        for (const QString &line : lines)
            Page->Add(line);
        EXPECT_EQ(Page->PendingLines(), r.Rows);
        Page->ProcessStatus();
        EXPECT_EQ(Page->PendingLines(), 0);
        const TStatusPage *grid = Page;
        ASSERT_EQ(Rows(grid), r.Rows);
        for (int row = 0; row < r.Rows; ++row) {
            EXPECT_EQ(RowTexts(grid, row), StatusRowTexts(ParseStatusLine(lines.at(row))));
            EXPECT_EQ(grid->ButtonCaption(row), u" 78E894D"_s);
        }
    }
}

TEST_F(StatusPageTest, AnyLineBecomesARow)
{
    const QStringList lines = {
        u"[I-0001]   1A2B3C4D |m"_s,
        u"no bar and no bracket"_s,
        u"[I-4004]1AA82297|c|1|client1|0|1|127.0.0.1|42704|cccam_ext|\u00ff\u0001\u0000x|11:33:34|15|"
        "FFFE@FFFFFE:FFFE||2|0|0|0|0|0|0|0|0|9"_s,
        u""_s,
    };
    for (const QString &line : lines)
        Page->Add(line);
    Page->ProcessStatus();
    const TStatusPage *grid = Page;
    ASSERT_EQ(Rows(grid), 4);
    EXPECT_EQ(grid->ButtonCaption(0), u"   1A2B3C4D "_s);
    EXPECT_EQ(Cell(grid, 0, 0), u"   1A2B3C4D "_s);
    EXPECT_EQ(Cell(grid, 1, 0), u"no bar and no bracket"_s);
    EXPECT_EQ(Cell(grid, 2, 9), u"\u00ff\u0001\u0000x"_s);
    EXPECT_EQ(Cell(grid, 2, 11), u"00:00:15"_s);
    EXPECT_EQ(grid->ButtonCaption(3), QString());
}

TEST_F(StatusPageTest, RowButtonShowsAnAmpersandOfTheThreadIdAndHasNoShortcut)
{
    const struct
    {
        QString Tid;
        QString Caption;
    } cases[] = {
        {u"1A&B3C4D"_s, u"1A&&B3C4D"_s},
        {u"&"_s, u"&&"_s},
        {u"a&&b&"_s, u"a&&&&b&&"_s},
        {u"1A2B3C4D"_s, u"1A2B3C4D"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tid.toStdString());
        Page->Add(ReplyLine(u"E"_s, 0, c.Tid));
        Page->ProcessStatus();
        EXPECT_EQ(Cell(Page, 0, 0), c.Tid);
        // drawn by the style as a push button label, where a doubled "&" shows one "&" and underlines nothing
        EXPECT_EQ(Page->ButtonCaption(0), c.Caption);
    }
}

TEST_F(StatusPageTest, ColumnsFitTheirTextsAndButtonsStayInsideTheirCells)
{
    Tabs.resize(900, 300);
    Tabs.show();
    for (const QString &line : Reply(4, u"1AA82297"_s))
        Page->Add(line);
    Page->Add(u"[IE0000]x|reader|1|a label much longer than its title|0|1|127.0.0.1|1|p|d|t|0|c|Channel name"_s);
    Page->ProcessStatus();
    const TStatusPage *grid = Page;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tabs));
    const QFontMetrics metrics(grid->Grid()->font());
    for (int col = 0; col < Columns(grid); ++col) {
        SCOPED_TRACE(col);
        int widest = metrics.horizontalAdvance(Title(grid, col));
        for (int row = col == 0 ? Rows(grid) : 0; row < Rows(grid); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(Cell(grid, row, col)));
        EXPECT_GE(grid->Grid()->columnWidth(col), widest);
    }
    for (int row = 0; row < Rows(grid); ++row) {
        SCOPED_TRACE(row);
        const QRect button = grid->ButtonRect(row);
        EXPECT_GE(button.width(), 65);
        EXPECT_GE(button.height(), 17);
        EXPECT_GE(button.width(), metrics.horizontalAdvance(Cell(grid, row, 0)));
        const QRect cell = grid->Grid()->visualRect(grid->Grid()->model()->index(row, 0));
        EXPECT_TRUE(cell.contains(button))
            << "cell " << cell.x() << "," << cell.y() << " " << cell.width() << "x" << cell.height() << ", button "
            << button.x() << "," << button.y() << " " << button.width() << "x" << button.height();
        // centred horizontally, at the top
        EXPECT_LE(std::abs((button.center().x() - cell.center().x())), 1);
        EXPECT_LE(button.top() - cell.top(), 2);
    }
}

// A poll changes the table in place: the row the user selected stays selected while the rows around it change.
TEST_F(StatusPageTest, SelectedRowStaysSelectedAcrossPolls)
{
    for (const QString &line : Reply(6, u"AAAA0000"_s))
        Page->Add(line);
    Page->ProcessStatus();
    Page->Grid()->selectRow(2);
    ASSERT_TRUE(Page->Grid()->selectionModel()->isRowSelected(2, {}));
    for (const QString &line : Reply(6, u"BBBB1111"_s))
        Page->Add(line);
    Page->ProcessStatus();
    EXPECT_EQ(Cell(Page, 2, 0), u"BBBB1111"_s);
    EXPECT_TRUE(Page->Grid()->selectionModel()->isRowSelected(2, {}));
    EXPECT_EQ(Page->Grid()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(StatusPageTest, ButtonWithoutMonitorClientSendsNothing)
{
    Page->SetLink(nullptr);
    for (const QString &line : Reply(2))
        Page->Add(line);
    Page->ProcessStatus();
    ClickButton(Page, 1);
    EXPECT_EQ(Page->Grid()->currentIndex().row(), 1);
    EXPECT_TRUE(Page->Grid()->selectionModel()->isRowSelected(1, {}));
}

// The status window with consoles connected to simulated servers.
class StatusWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalChannelNames = &Channels;
        Hub.ConnectWait = 20;
        Console = std::make_unique<TConsoleFrame>(nullptr, &Hub);
    }
    void TearDown() override
    {
        Console.reset();
        Hub.Clear();
        CreateStatusWindow = nullptr;
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    // A connection to the simulator Sim under Name (account mon / secret).
    static TConnection ConnectionTo(const TMonitorSim &Sim, const QString &Name)
    {
        TConnection c;
        c.Active = true;
        c.Name = Name;
        c.Host = u"127.0.0.1"_s;
        c.MonitorPort = Sim.PortText();
        c.MonitorUser = u"mon"_s;
        c.MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
        return c;
    }

    static TMonitorSimOptions SilentOptions()
    {
        TMonitorSimOptions silent;
        silent.Silent = true;
        return silent;
    }

    // "Alpha" on a simulator that answers, "Beta" on one that never does (no answer after 500 ms).
    void ConnectAlphaAndSilentBeta(const TMonitorSim &Alpha, const TMonitorSim &SilentBeta)
    {
        ASSERT_TRUE(SilentBeta.Running()) << SilentBeta.Error().toStdString();
        Hub.KeepAliveInterval = 100;
        Connect(Alpha, u"Alpha"_s);
        AddConnection(ConnectionTo(SilentBeta, u"Beta"_s));
    }

    // Adds a connection to the simulator Sim under Name to the console (waits until it is logged in).
    void Connect(const TMonitorSim &Sim, const QString &Name)
    {
        ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
        AddConnection(ConnectionTo(Sim, Name));
        ASSERT_TRUE(Sim.WaitForText(u"version"_s));
        // the version reply shows that the server knows the client
        ASSERT_TRUE(QTest::qWaitFor([&] { return ConsoleText().contains(Name + u": [V"_s); }, 5000));
    }

    QString ConsoleText() const
    {
        Console->FlushConsole();
        return Console->Memo->toPlainText();
    }

    // Adds the link of Connection to the hub and connects it, as the main window does, and waits for the end of its
    // connect wait.
    void AddConnection(const TConnection &Connection)
    {
        Hub.ConnectLink(Hub.AddLink(Connection));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
    }

    // Opens the window through the console's "Status" button.
    TStatusWindow *ClickStatus(int PollInterval = NoPoll)
    {
        InstallStatusWindow(PollInterval);
        Console->btnStatus->click();
        return OpenWindow(Hub);
    }

    static bool WaitForRows(const TStatusWindow *Window, int Page, int Count)
    {
        return QTest::qWaitFor([&] { return Rows(Window->Page(Page)) == Count; }, 5000);
    }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    TLinkHub Hub;
    std::unique_ptr<TConsoleFrame> Console;
};

TEST_F(StatusWindowTest, OpeningSendsStatusAtOnceAndShowsEveryServerOnItsPage)
{
    TMonitorSim simA, simB;
    Connect(simA, u"Alpha"_s);
    Connect(simB, u"Beta"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), u"Status"_s);
    EXPECT_EQ(window->parentWidget(), Console.get());
    ASSERT_EQ(window->PageCount(), 2);
    EXPECT_EQ(window->pcMain->tabText(0), u"Alpha"_s);
    EXPECT_EQ(window->pcMain->tabText(1), u"Beta"_s);
    EXPECT_EQ(window->StatusTimer->interval(), NoPoll);
    EXPECT_TRUE(window->StatusTimer->isActive());

    // The simulator answers with its five threads and the monitor connection itself.
    ASSERT_TRUE(simA.WaitForText(u"status"_s));
    ASSERT_TRUE(simB.WaitForText(u"status"_s));
    ASSERT_TRUE(WaitForRows(window, 0, 6));
    ASSERT_TRUE(WaitForRows(window, 1, 6));
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const TStatusPage *grid = window->Page(page);
        EXPECT_EQ(Cell(grid, 0, 0), u"       0"_s);
        EXPECT_EQ(Cell(grid, 0, 1), u"server"_s);
        EXPECT_EQ(Cell(grid, 3, 0), u" 78E894D"_s);
        EXPECT_EQ(grid->ButtonCaption(3), u" 78E894D"_s);
        EXPECT_EQ(Cell(grid, 3, 15), u"FFFE@FFFFFE:FFFE"_s);
        // the last row is this client's own monitor connection, with its local port
        EXPECT_EQ(Cell(grid, 5, 1), u"monitor"_s);
        EXPECT_EQ(Cell(grid, 5, 7), QString::number(Hub.Links()[std::size_t(page)]->Client()->LocalPort()));
    }
    EXPECT_EQ(simA.CountText(u"status"_s), 1);
    EXPECT_EQ(simB.CountText(u"status"_s), 1);
    // the reply lines went to the window, not to the console
    EXPECT_FALSE(ConsoleText().contains(u"[I"_s));
}

TEST_F(StatusWindowTest, TabCaptionShowsAnAmpersandOfTheConnectionName)
{
    TMonitorSim sim;
    Connect(sim, u"Sat & Cable"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->PageCount(), 1);
    // a doubled "&" is shown as one; a single one would underline the next letter instead
    EXPECT_EQ(window->pcMain->tabText(0), u"Sat && Cable"_s);
}

TEST_F(StatusWindowTest, PollsEveryInterval)
{
    TMonitorSim simA, simB;
    Connect(simA, u"Alpha"_s);
    Connect(simB, u"Beta"_s);
    TStatusWindow *window = ClickStatus(100);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->StatusTimer->interval(), 100);
    EXPECT_TRUE(simA.WaitForText(u"status"_s, 5000, 4));
    EXPECT_TRUE(simB.WaitForText(u"status"_s, 5000, 4));
    window->close();
    EXPECT_EQ(Hub.StatusReceiver(), nullptr);
}

TEST_F(StatusWindowTest, ReplyOfTheSecondServerChangesOnlyTheSecondPage)
{
    TMonitorSim simA, simB;
    Connect(simA, u"Alpha"_s);
    Connect(simB, u"Beta"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForRows(window, 0, 6));
    ASSERT_TRUE(WaitForRows(window, 1, 6));
    const auto first = AllRows(window->Page(0));

    // Ten lines, then three; the reply ends at a line holding "[IE" anywhere.
    TMonitorLink *beta = Hub.Links()[1];
    for (const QString &line : Reply(10, u"BBBBBBBB"_s))
        window->DoRecvData(beta, line);
    ASSERT_EQ(Rows(window->Page(1)), 10);
    window->DoRecvData(beta, u"[I-0000]one|c"_s);
    window->DoRecvData(beta, u"[I-0001]two|r"_s);
    EXPECT_EQ(Rows(window->Page(1)), 10); // not complete yet
    window->DoRecvData(beta, u"three|m|x[IE"_s);
    const TStatusPage *second = window->Page(1);
    ASSERT_EQ(Rows(second), 3);
    EXPECT_EQ(Cell(second, 0, 0), u"one"_s);
    EXPECT_EQ(Cell(second, 1, 1), u"reader"_s);
    EXPECT_EQ(Cell(second, 2, 0), u"three"_s);
    EXPECT_EQ(AllRows(window->Page(0)), first);

    // Senders without a page are ignored.
    TMonitorLink stranger;
    window->DoRecvData(&stranger, u"[IE0000]x"_s);
    EXPECT_EQ(window->Page(0)->PendingLines(), 0);
    EXPECT_EQ(window->Page(1)->PendingLines(), 0);

    // And the same through the server: only the second client asks.
    Hub.Links()[1]->Send(u"status"_s);
    ASSERT_TRUE(WaitForRows(window, 1, 6));
    EXPECT_EQ(AllRows(window->Page(0)), first);
}

TEST_F(StatusWindowTest, RowButtonAsksOnlyItsPagesServerForDetails)
{
    TMonitorSim simA, simB;
    Connect(simA, u"Alpha"_s);
    Connect(simB, u"Beta"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForRows(window, 1, 6));
    const TStatusPage *grid = window->Page(1);
    QStringList details;
    QObject::connect(&Hub, &TLinkHub::StatusLine, [&](TMonitorLink *Link, const QString &Text) {
        if (Link == Hub.Links()[1] && Text.startsWith(u"[D"_s))
            details << Text;
    });
    ClickButton(grid, 0);
    EXPECT_TRUE(grid->Grid()->selectionModel()->isRowSelected(0, {}));
    ASSERT_TRUE(simB.WaitForText(u"details        0"_s));
    // The details reply ("[D" lines) goes to the hub's status receiver, not to the console.
    EXPECT_TRUE(QTest::qWaitFor([&] { return details.join(u'\n').contains(u"Version=2.26.05-sim"_s); }, 5000));
    EXPECT_FALSE(ConsoleText().contains(u"Beta: [D"_s));

    ClickButton(grid, 3);
    ASSERT_TRUE(simB.WaitForText(u"details  78E894D"_s));
    // Everything sent by Alpha's client after the opening: only the first "status".
    Hub.Links()[0]->Send(u"marker"_s);
    ASSERT_TRUE(simA.WaitForText(u"marker"_s));
    for (const QString &text : simA.ReceivedTexts())
        EXPECT_FALSE(text.startsWith(u"details"_s)) << text.toStdString();
}

TEST_F(StatusWindowTest, StatusLinesGoToTheConsoleAgainAfterClosing)
{
    TMonitorSim sim;
    Connect(sim, u"Alpha"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForRows(window, 0, 6));
    EXPECT_FALSE(ConsoleText().contains(u"[I"_s));

    QPointer<TStatusWindow> guard(window);
    window->close();
    EXPECT_EQ(Hub.StatusReceiver(), nullptr);
    EXPECT_EQ(window->PageCount(), 0);
    EXPECT_FALSE(window->StatusTimer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));

    Hub.Links()[0]->Send(u"status"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ConsoleText().contains(u"Alpha: [IE"_s); }, 5000));
    EXPECT_TRUE(ConsoleText().contains(u"Alpha: [IB"_s));

    // Opened again: empty tables until the first complete reply.
    TStatusWindow *again = ClickStatus();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Rows(again->Page(0)), 0);
    EXPECT_TRUE(WaitForRows(again, 0, 6));
}

TEST_F(StatusWindowTest, SecondStatusClickOpensNoSecondWindow)
{
    TMonitorSim sim;
    Connect(sim, u"Alpha"_s);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(sim.WaitForText(u"status"_s));
    Console->btnStatus->click();
    EXPECT_EQ(OpenWindow(Hub), window);
    EXPECT_EQ(Console->findChildren<TStatusWindow *>().size(), 1);
    // no second opening poll either
    Hub.Links()[0]->Send(u"marker"_s);
    ASSERT_TRUE(sim.WaitForText(u"marker"_s));
    EXPECT_EQ(sim.CountText(u"status"_s), 1);
}

TEST_F(StatusWindowTest, DestroyingTheConsoleDestroysTheWindow)
{
    TMonitorSim sim;
    Connect(sim, u"Alpha"_s);
    QPointer<TStatusWindow> window(ClickStatus());
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(WaitForRows(window, 0, 6));
    // what the main window's connect action does with every console
    Console.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Hub.StatusReceiver(), nullptr);
}

TEST_F(StatusWindowTest, WithoutMonitorClientsTheWindowHasNoPages)
{
    TStatusWindow *window = ClickStatus(10);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->PageCount(), 0);
    EXPECT_EQ(window->pcMain->count(), 0);
    QSignalSpy ticks(window->StatusTimer, &QTimer::timeout);
    EXPECT_TRUE(ticks.wait(5000));
    EXPECT_EQ(OpenWindow(Hub), window);
}

TEST_F(StatusWindowTest, PlacementIsKeptUnderTheFormName)
{
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect placed(40, 50, 700, 300);
    window->setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == placed; }, 5000));
    window->close();
    const TXmlStore &store = GlobalConfig->Storage();
    EXPECT_EQ(store.ReadString(u"frmStatus\\NormPos"_s, QString()), u"40,50,740,350"_s);
    EXPECT_EQ(store.ReadInteger(u"frmStatus\\FormVersion"_s, -1), 0);
    EXPECT_EQ(store.ReadInteger(u"frmStatus\\ShowCmd"_s, -1), 1);
    EXPECT_TRUE(store.DocumentText().contains("<NormPos_"));

    TStatusWindow *again = ClickStatus();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->geometry(), placed);
}

} // namespace

// A server that gives no answer: its page says so ("no answer for N s", the causes, the next attempt) instead of
// an empty table; the page of a server that answers shows its table.
TEST_F(StatusWindowTest, PageOfAServerWithoutAnswerSaysSoInsteadOfAnEmptyTable)
{
    TMonitorSim simA;
    TMonitorSim simB(SilentOptions());
    ASSERT_NO_FATAL_FAILURE(ConnectAlphaAndSilentBeta(simA, simB));
    TStatusWindow *window = ClickStatus(200);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->PageCount(), 2);
    ASSERT_TRUE(WaitForRows(window, 0, 6));

    const TStatusPage *beta = window->Page(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return beta->HealthNotice()->text().startsWith(
                u"Beta at 127.0.0.1:%1: no answer for "_s.arg(simB.PortText()));
        },
        10000))
        << beta->HealthNotice()->text().toStdString();
    EXPECT_FALSE(beta->HealthNotice()->isHidden());
    EXPECT_TRUE(beta->Grid()->isHidden());
    EXPECT_TRUE(beta->HealthNotice()->text().contains(u"nocrypt list"_s));
    EXPECT_TRUE(beta->HealthNotice()->text().contains(u"next attempt in"_s));
    EXPECT_EQ(window->pcMain->tabToolTip(1), Hub.Links()[1]->HealthSummary());

    EXPECT_TRUE(window->Page(0)->HealthNotice()->isHidden());
    EXPECT_FALSE(window->Page(0)->Grid()->isHidden());
}

// The window polls only links that answer: a server that does not answer gets no "status" (only the link's own
// knocks, which back off), while the one that answers is polled at every interval.
TEST_F(StatusWindowTest, PollsOnlyLinksThatAnswer)
{
    TMonitorSim simA;
    TMonitorSim simB(SilentOptions());
    ASSERT_NO_FATAL_FAILURE(ConnectAlphaAndSilentBeta(simA, simB));
    TStatusWindow *window = ClickStatus(100);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.Links()[1]->Health().State() == TLinkState::NoAnswer; }, 5000));
    EXPECT_TRUE(simA.WaitForText(u"status"_s, 5000, 10));
    EXPECT_EQ(simB.CountText(u"status"_s), 0);
}
