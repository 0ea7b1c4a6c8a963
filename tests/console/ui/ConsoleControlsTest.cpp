/*
 * Checks the controls of the console frame against monitor simulators: the debug-level menu and
 * its label, the command box and Send button, Lock, Clear, Copy, Status and "Save as". The fixture
 * owns one link hub and the consoles built on it. A console made without a link is the shared
 * console, which sends to and shows every link of the hub; a console given a link is that
 * connection's own console. Each test connects its links through the hub and waits for the connect
 * wait to end before it clicks anything, because the hub asks each server for its details and
 * version at connect. Replies are then awaited with polling waits. Hooks for the save dialog, the
 * status window and message boxes are swapped for recording lambdas, so no real window blocks a
 * test.
 */
#include "console/ui/ConsoleControls.h"

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/CommandWatch.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"
#include "support/FakeMessageBox.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The fixture installs a fresh configuration and channel-name table as the globals the console
// code reads, and owns the consoles so that their order of destruction is under the test's
// control.
class MonitorControlsTest : public ::testing::Test
{
protected:
    // Configuration and channel names must be global before any console is built, since consoles
    // read them while they are constructed.
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        // No log file is written, and the line limit is 0 unless a test sets its own (one test
        // sets 3 to check the limit).
        GlobalConfig->LogToFile = false;
        GlobalConfig->ConsoleMaxLine = 0;
        GlobalChannelNames = &Channels;
    }
    // Teardown runs in reverse order of dependence: consoles first, since they hold the hub, then
    // the hub's links, then the hooks and globals. Hooks are reset so that a lambda holding the
    // stack of a finished test is never called.
    void TearDown() override
    {
        Consoles.clear();
        Hub.Clear();
        RunSaveDialog = nullptr;
        CreateStatusWindow = nullptr;
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    // A console built with the hub and no link is the shared console, which covers every link the
    // hub has now or gets later.
    TConsoleFrame *NewConsole()
    {
        Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub));
        return Consoles.back().get();
    }

    // The password is encrypted with the user name as its key, so it only decrypts for that user;
    // the simulator accounts "name:secret:4" match this for each user name used below.
    static TConnection Connection(const TMonitorSim &Sim, const QString &Name, const QString &User = u"mon"_s)
    {
        TConnection c;
        c.Active = true;
        c.Name = Name;
        c.Host = u"127.0.0.1"_s;
        c.MonitorPort = Sim.PortText();
        c.MonitorUser = User;
        c.MonitorPass = EncryptPassword(u"secret"_s, User);
        return c;
    }

    // Adds the link of Connection to the hub and connects it, as the main window does, and waits for the end of its
    // connect wait.
    TMonitorLink *AddConnection(const TConnection &Connection, TMonitorLink *Link = nullptr)
    {
        // A given link is connected as it is; the Connection argument is then not used.
        if (!Link)
            Link = Hub.AddLink(Connection);
        Hub.ConnectLink(Link);
        // Connecting ends only after the hub's connect wait; tests act after this, so the version
        // and details requests sent at connect are already on their way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
        return Link;
    }

    // A console of its own connection, as the main window builds it: the link added, its console, then connected.
    TConsoleFrame *OwnConsole(const TMonitorSim &Sim, const QString &Name)
    {
        // The order matches the main window: the link exists before its console, so the console is
        // bound to it from the start, and the console exists before the connect messages are
        // logged.
        TMonitorLink *link = Hub.AddLink(Connection(Sim, Name));
        Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub, link));
        // The empty connection is ignored because the link is passed in.
        AddConnection(TConnection(), link);
        return Consoles.back().get();
    }

    // Lines are queued before they reach the view, so the queue is flushed before the displayed
    // lines are read.
    static QStringList Lines(TConsoleFrame *Console)
    {
        Console->FlushConsole();
        return Console->Memo->DisplayedLines();
    }

    static constexpr int DebugAll = TConsoleFrame::DebugLevelAll;

    static QStringList Starting(const QStringList &Lines, const QString &Start)
    {
        QStringList result;
        for (const QString &line : Lines) {
            if (line.startsWith(Start))
                result << line;
        }
        return result;
    }

    // The item of the debug menu for Value (0: "none", DebugAll: "all").
    static QAction *BitAction(TConsoleFrame *Console, int Value)
    {
        for (QAction *a : Console->mnuDebugLevel->actions()) {
            if (!a->isSeparator() && a->data().toInt() == Value)
                return a;
        }
        // On a miss the failure is recorded and a new action parented to the console is returned,
        // so a caller's trigger() has an object to act on and the console frees it.
        ADD_FAILURE() << "no debug item " << Value;
        return new QAction(Console);
    }
    // The values of the checked items of the debug menu, in menu order.
    static QList<int> Checked(TConsoleFrame *Console)
    {
        // The values come back in menu order. For example, level 5 gives {1, 4}, and level 0 gives
        // {0} because only "none" is checked.
        QList<int> values;
        for (const QAction *a : Console->mnuDebugLevel->actions()) {
            if (a->isChecked())
                values << a->data().toInt();
        }
        return values;
    }

    // Texts the simulator received from User's sessions, in arrival order.
    static QStringList TextsOf(const TMonitorSim &Sim, const QString &User)
    {
        // Sim.Received() holds texts from every session of the simulator; filtering by user
        // separates connections that share one simulator.
        QStringList texts;
        for (const auto &r : Sim.Received()) {
            if (r.User == User)
                texts << r.Text;
        }
        return texts;
    }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    TLinkHub Hub;
    // Consoles are owned here rather than by a parent widget, so a test can destroy them at a
    // chosen moment, as the save-dialog test does.
    std::vector<std::unique_ptr<TConsoleFrame>> Consoles;
};

// The menu's bits and the sums they send (values above 255 too): each click switches one bit of the level the
// server has; the control shows that level, also when it was set elsewhere.
TEST_F(MonitorControlsTest, DebugBitsSendTheirSumAndShowTheServersLevel)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    // The console's link is the hub's only link here, so front() is that link.
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    TMonitorLink *link = Hub.Links().front();
    // no status receiver here: the hub asked for the server's details at connect
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 0; }, 10000));
    QStringList items;
    for (const QAction *a : console->mnuDebugLevel->actions()) {
        if (!a->isSeparator())
            items << a->text();
    }
    // Each item shows its bit value after a tab. Values above 255 (256 to 8192) are listed too,
    // and "all" carries 65535.
    EXPECT_EQ(items, (QStringList{u"none\t0"_s, u"trace\t1"_s, u"ATR\t2"_s, u"reader\t4"_s, u"client\t8"_s,
                                  u"IFD\t16"_s, u"device\t32"_s, u"EMM\t64"_s, u"DVB API\t128"_s,
                                  u"load balancer\t256"_s, u"cacheex\t512"_s, u"client ECM\t1024"_s, u"CSP\t2048"_s,
                                  u"CWC\t4096"_s, u"CW cache\t8192"_s, u"all\t65535"_s}));
    EXPECT_EQ(console->cmbDebugLevel->text(), u"none"_s);
    EXPECT_EQ(Checked(console), QList<int>{0});

    // Each case clicks one item against the level left by the case before it. From 0, click 8
    // gives 8. Then 256 gives 8+256=264. Then 8 clears that bit, leaving 256. "all" sets DebugAll.
    // Then 64 clears one bit, giving DebugAll-64. "all" on a partial level sets every bit again,
    // while "all" on DebugAll clears it to 0. From 0, 4096 gives 4096, and "none" gives 0.
    const struct
    {
        int Clicked;
        int Level; // sent as "debug <Level>"
    } cases[] = {
        {8, 8},        {256, 264},   {8, 256}, {DebugAll, DebugAll}, {64, DebugAll - 64}, {DebugAll, DebugAll},
        {DebugAll, 0}, {4096, 4096}, {0, 0},
    };
    // "debug 65535"-style commands repeat across cases, so the count per command is kept and the
    // test waits for that many arrivals rather than the first.
    QMap<QString, int> sent;
    for (const auto &c : cases) {
        const QString command = u"debug %1"_s.arg(c.Level);
        SCOPED_TRACE(command.toStdString());
        BitAction(console, c.Clicked)->trigger();
        ASSERT_TRUE(sim.WaitForText(command, 5000, ++sent[command]));
        // The click only sends the command; the shown level is checked after the hub has read the
        // new level back from the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == c.Level; }, 5000));
        EXPECT_EQ(console->ShownDebugLevel(), c.Level);
        // The expected checked items are the bits set in the level in menu order. "none" is added
        // for 0 and "all" for DebugAll, as the menu checks those too.
        QList<int> bits;
        for (const TConsoleFrame::TDebugBit &bit : TConsoleFrame::DebugBits()) {
            if (c.Level & bit.Value)
                bits << bit.Value;
        }
        if (c.Level == 0)
            bits << 0;
        if (c.Level == DebugAll)
            bits << DebugAll;
        EXPECT_EQ(Checked(console), bits);
        // The tooltip names the connection, then the level as a number and in words, for example
        // "Sim: 264 (client, load balancer)".
        EXPECT_EQ(console->cmbDebugLevel->toolTip(),
                  u"Sim: %1 (%2)"_s.arg(c.Level).arg(TConsoleFrame::DebugLevelText(c.Level)));
    }
    // every level sent is asked back from the server's details
    EXPECT_TRUE(sim.WaitForText(u"details 0"_s, 5000, 1 + int(std::size(cases))));

    // a long list of bits is elided on the control
    BitAction(console, DebugAll)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == DebugAll; }, 5000));
    // Clearing one bit from DebugAll leaves thirteen named bits, too long for the control, so its
    // text must end in an ellipsis (U+2026) and the size it asks for must fit the width it has.
    BitAction(console, 4096)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == DebugAll - 4096; }, 5000));
    EXPECT_TRUE(console->cmbDebugLevel->text().endsWith(QChar(0x2026))) << console->cmbDebugLevel->text().toStdString();
    EXPECT_LE(console->cmbDebugLevel->sizeHint().width(), console->cmbDebugLevel->width());

    // the level set elsewhere
    link->Send(u"debug 5"_s);
    Hub.RequestDebugLevel(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ShownDebugLevel() == 5; }, 5000));
    EXPECT_EQ(Checked(console), (QList<int>{1, 4}));
    EXPECT_EQ(console->cmbDebugLevel->text(), u"trace, reader"_s);
    EXPECT_EQ(console->cmbDebugLevel->toolTip(), u"Sim: 5 (trace, reader)"_s);
}

// A server that has not told its level: nothing checked, "unknown".
TEST_F(MonitorControlsTest, DebugLevelOfAServerThatDoesNotAnswerIsUnknown)
{
    TMonitorSimOptions options;
    // A silent simulator never answers, so the hub's details request stays unanswered and the
    // level stays at -1.
    options.Silent = true;
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    // Waiting for the request to arrive shows that the console has asked; the missing answer is
    // what leaves the level unknown.
    ASSERT_TRUE(sim.WaitForText(u"details 0"_s));
    EXPECT_EQ(console->ShownDebugLevel(), -1);
    EXPECT_TRUE(Checked(console).isEmpty());
    EXPECT_EQ(console->cmbDebugLevel->text(), u"unknown"_s);
    EXPECT_EQ(console->cmbDebugLevel->toolTip(), u"Sim: unknown"_s);
}

// The shared console over servers of different levels shows the bits set on all of them, and its click sets one
// level on every server.
TEST_F(MonitorControlsTest, SharedConsoleShowsTheBitsAllServersHave)
{
    TMonitorSim simA, simB;
    ASSERT_TRUE(simA.Running()) << simA.Error().toStdString();
    ASSERT_TRUE(simB.Running()) << simB.Error().toStdString();
    TConsoleFrame *shared = NewConsole();
    TMonitorLink *a = AddConnection(Connection(simA, u"A"_s));
    TMonitorLink *b = AddConnection(Connection(simB, u"B"_s));
    // Both servers start at level 0 before they are set to different levels with raw commands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(a) == 0 && Hub.DebugLevel(b) == 0; }, 10000));
    // 9 is trace plus client (1+8) and 12 is reader plus client (4+8), so the only bit both have
    // is client (8).
    a->Send(u"debug 9"_s);
    b->Send(u"debug 12"_s);
    Hub.RequestDebugLevel(a);
    Hub.RequestDebugLevel(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(a) == 9 && Hub.DebugLevel(b) == 12; }, 10000));
    bool mixed = false;
    // With differing levels the shown level is the common bits, 9 & 12 = 8, and the mixed flag is
    // set. The label says "mixed: client" and the tooltip lists each server's own level.
    EXPECT_EQ(shared->ShownDebugLevel(&mixed), 8);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(Checked(shared), QList<int>{8});
    EXPECT_EQ(shared->cmbDebugLevel->text(), u"mixed: client"_s);
    EXPECT_EQ(shared->cmbDebugLevel->toolTip(), u"A: 9 (trace, client)\nB: 12 (reader, client)"_s);

    // The click acts on the shown level: 8 plus EMM (64) gives 72, sent to both servers, so they
    // agree and the mixed flag clears.
    BitAction(shared, 64)->trigger();
    ASSERT_TRUE(simA.WaitForText(u"debug 72"_s));
    ASSERT_TRUE(simB.WaitForText(u"debug 72"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(a) == 72 && Hub.DebugLevel(b) == 72; }, 10000));
    EXPECT_EQ(shared->ShownDebugLevel(&mixed), 72);
    EXPECT_FALSE(mixed);
    EXPECT_EQ(shared->cmbDebugLevel->text(), u"client, EMM"_s);
    // the command is echoed once
    EXPECT_EQ(Starting(Lines(shared), u"> "_s), QStringList{u"> debug 72"_s});
}

// The menu stays open while bits are clicked (by mouse or keyboard); the release of the press that opened it
// switches nothing.
TEST_F(MonitorControlsTest, DebugMenuStaysOpenForTheNextBit)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    TMonitorLink *link = Hub.Links().front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 0; }, 10000));
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console));
    QMenu *menu = console->mnuDebugLevel;
    // The menu is opened below the control, as a click on the control would open it.
    menu->popup(console->cmbDebugLevel->mapToGlobal(QPoint(0, console->cmbDebugLevel->height())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));

    // The same point, the centre of the "client" item, is used for the stray release and for the
    // real click.
    const QPoint client = menu->actionGeometry(BitAction(console, 8)).center();
    // A release without a preceding press inside the menu stands for the end of the press that
    // opened it; it must not toggle the item under the pointer.
    QTest::mouseRelease(menu, Qt::LeftButton, {}, client);
    EXPECT_EQ(console->ShownDebugLevel(), 0);
    EXPECT_TRUE(menu->isVisible());

    // A full click toggles client (8) at once in the shown level, and the menu stays open for the
    // next bit.
    QTest::mouseClick(menu, Qt::LeftButton, {}, client);
    EXPECT_EQ(console->ShownDebugLevel(), 8);
    EXPECT_TRUE(menu->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 8; }, 5000));

    // Enter on the active "trace" item adds 1 to the level of 8, giving 9; keyboard choice also
    // leaves the menu open.
    menu->setActiveAction(BitAction(console, 1));
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(console->ShownDebugLevel(), 9);
    EXPECT_TRUE(menu->isVisible());
    // Both commands must arrive in the order they were made, 8 then 9.
    EXPECT_TRUE(sim.WaitForText(u"debug 8"_s));
    EXPECT_TRUE(sim.WaitForText(u"debug 9"_s));
    menu->hide();
}

// What the user sends is echoed, muted; a command the server does not know gets one notice, known ones none.
TEST_F(MonitorControlsTest, CommandsAreEchoedAndOneWithoutReplyIsReported)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    TCommandWatch *watch = console->CommandWatch();
    // Known commands get the long reply wait so that their replies are never late, whatever the
    // machine's load; only "foo" is sent with the short wait.
    watch->ReplyWait = 60000; // no test depends on the speed of a reply
    console->btnVersion->click();
    for (const QString &command : {u"commands"_s, u"log on"_s}) {
        console->edtCommand->setText(command);
        console->btnSend->click();
    }
    // "foo" is not known to the simulator, so after 50 ms it is reported as having no reply; the
    // notice writes the wait as "0.05 s".
    watch->ReplyWait = 50;
    console->edtCommand->setText(u"foo"_s);
    console->btnSend->click();
    // The test waits until no command is waiting for a reply, so the notice for "foo" and any
    // replies have been logged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->Waiting() == 0; }, 60000));

    const QStringList lines = Lines(console);
    EXPECT_EQ(Starting(lines, u"> "_s), (QStringList{u"> version"_s, u"> commands"_s, u"> log on"_s, u"> foo"_s}));
    EXPECT_EQ(Starting(lines, u"Monitor: no reply"_s),
              QStringList{u"Monitor: no reply from Sim to 'foo' within 0.05 s"_s});
    // Every stored line is checked: echo lines ("> ...") carry the Muted flag and no other line
    // does. There are four echoes: version, commands, "log on" and foo.
    const TLineStore &store = console->Model()->Store();
    int muted = 0;
    for (qsizetype row = 0; row < store.RowCount(); ++row) {
        const bool echo = console->Model()->LineText(store.RowSeq(row)).startsWith(u"> "_s);
        EXPECT_EQ(bool(store.Flags(store.RowSeq(row)) & ConsoleLine::Muted), echo) << row;
        muted += echo ? 1 : 0;
    }
    EXPECT_EQ(muted, 4);
}

// One simulator with three accounts stands for three servers; each connection logs in as its own
// user, so arrivals can be told apart by user.
TEST_F(MonitorControlsTest, SharedConsoleSendsToEveryServerInConnectionOrder)
{
    TMonitorSimOptions options;
    options.Accounts = {u"one:secret:4"_s, u"two:secret:4"_s, u"three:secret:4"_s};
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *shared = NewConsole();
    for (const QString &user : {u"one"_s, u"two"_s, u"three"_s})
        AddConnection(Connection(sim, user, user));
    ASSERT_EQ(shared->Links().size(), 3u);
    // Each connection sends "version" once at connect, three in all, before the count of received
    // texts is taken.
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 3));
    const int before = int(sim.Received().size());

    // The Version button sends to all three, raising the total to six.
    shared->btnVersion->click();
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 6));
    shared->edtCommand->setText(u"restart"_s);
    TFakeMessageBox boxes;
    // "restart" asks before sending; one Yes covers all three servers, and a second question would
    // find no answer.
    boxes.Answers = {true}; // asked once, for all three
    shared->btnSend->click();
    ASSERT_TRUE(sim.WaitForText(u"restart"_s, 5000, 3));
    EXPECT_EQ(boxes.Texts(), QStringList{u"Send \"restart\" to all 3 servers (one, two, three)?"_s});

    QStringList order;
    const auto received = sim.Received();
    // Only texts after the connect phase count, without keep-alives, "log on" and details
    // requests, which the links send on their own; what is left must follow connection order for
    // each command.
    for (qsizetype i = before; i < received.size(); ++i) {
        if (received.at(i).Text != u"keepalive"_s && received.at(i).Text != u"log on"_s &&
            received.at(i).Text != u"details 0"_s)
            order << received.at(i).User + u' ' + received.at(i).Text;
    }
    EXPECT_EQ(order, (QStringList{u"one version"_s, u"two version"_s, u"three version"_s, u"one restart"_s,
                                  u"two restart"_s, u"three restart"_s}));
}

TEST_F(MonitorControlsTest, OwnConsoleSendsOnlyToItsServer)
{
    TMonitorSim simA, simB;
    ASSERT_TRUE(simA.Running()) << simA.Error().toStdString();
    ASSERT_TRUE(simB.Running()) << simB.Error().toStdString();
    // Inactive connections stand before the second one in the configuration; only active ones get a client.
    for (const QString &name : {u"Off1"_s, u"A"_s, u"Off2"_s, u"B"_s}) {
        // Two inactive connections are interleaved in the configuration so that the link of "B" is
        // second among the hub's links but fourth in the configuration.
        TConnection *c = GlobalConfig->Connections.Add();
        *c = Connection(name == u"B"_s ? simB : simA, name);
        c->Active = !name.startsWith(u"Off"_s);
    }
    TConsoleFrame *second = nullptr;
    for (int i = 0; i < GlobalConfig->Connections.Count(); ++i) {
        const TConnection *c = GlobalConfig->Connections.Items(i);
        if (!c->Active)
            continue;
        // Consoles are built only for active connections, as the main window does.
        TConsoleFrame *console = OwnConsole(c->Name == u"B"_s ? simB : simA, c->Name);
        if (c->Name == u"B"_s)
            second = console;
    }
    ASSERT_NE(second, nullptr);
    // The console of B holds exactly the hub's second link, not a link at B's place in the
    // configuration.
    ASSERT_EQ(second->Links(), std::vector<const TMonitorLink *>{Hub.Links()[1]});
    ASSERT_TRUE(simA.WaitForText(u"version"_s));
    ASSERT_TRUE(simB.WaitForText(u"version"_s));

    // The Version button and the command box of B's console both send to B only.
    second->btnVersion->click();
    second->edtCommand->setText(u"commands"_s);
    second->btnSend->click();
    ASSERT_TRUE(simB.WaitForText(u"version"_s, 5000, 2));
    ASSERT_TRUE(simB.WaitForText(u"commands"_s));
    // A command of spaces only is not treated as empty: it is sent as is, and the box keeps its
    // text.
    second->edtCommand->setText(u"   "_s);
    second->btnSend->click();
    ASSERT_TRUE(simB.WaitForText(u"   "_s));
    EXPECT_EQ(second->edtCommand->text(), u"   "_s);

    // The first server's client sends a marker after everything the second console did.
    Hub.Links()[0]->Send(u"marker"_s);
    // After the marker has reached A, the counts show that A got only its own connect-time version
    // and nothing sent from B's console.
    ASSERT_TRUE(simA.WaitForText(u"marker"_s));
    EXPECT_EQ(simA.CountText(u"version"_s), 1);
    EXPECT_EQ(simA.CountText(u"commands"_s), 0);
    EXPECT_EQ(simA.CountText(u"   "_s), 0);
}

TEST_F(MonitorControlsTest, EmptyCommandSendsNothing)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    ASSERT_TRUE(sim.WaitForText(u"version"_s));
    // Texts received before this point, such as the connect-time version, are left out of the
    // comparison.
    const int before = int(sim.Received().size());
    console->edtCommand->clear();
    console->btnSend->click();
    // The marker follows on the same link. Once it has arrived, the only new text apart from the
    // links' own background texts must be the marker, so the empty Send produced nothing.
    Hub.Links()[0]->Send(u"marker"_s);
    ASSERT_TRUE(sim.WaitForText(u"marker"_s));
    QStringList after;
    const auto received = sim.Received();
    for (qsizetype i = before; i < received.size(); ++i) {
        if (received.at(i).Text != u"keepalive"_s && received.at(i).Text != u"log on"_s &&
            received.at(i).Text != u"details 0"_s)
            after << received.at(i).Text;
    }
    EXPECT_EQ(after, QStringList{u"marker"_s});
}

TEST_F(MonitorControlsTest, LockTwiceShowsBothMessages)
{
    TConsoleFrame *console = NewConsole();
    console->btnLock->click();
    EXPECT_TRUE(console->Locked());
    EXPECT_EQ(console->btnLock->text(), u"Unlock"_s);
    console->btnLock->click();
    EXPECT_FALSE(console->Locked());
    EXPECT_EQ(console->btnLock->text(), u"Lock"_s);
    // Each click of Lock toggles the state and the button text, and logs its own line, so two
    // clicks leave two lines.
    EXPECT_EQ(Lines(console), (QStringList{u"Monitor: Console locked"_s, u"Monitor: Console unlocked"_s}));
}

TEST_F(MonitorControlsTest, ClearKeepsOnlyNewLinesAndTheLimitCountsFromThere)
{
    // With a limit of 3, the first of four lines is dropped: "a" goes and b, c and d stay.
    GlobalConfig->ConsoleMaxLine = 3;
    TConsoleFrame *console = NewConsole();
    for (const QString &text : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        console->DoLog(u"X"_s, text);
    EXPECT_EQ(Lines(console), (QStringList{u"X: b"_s, u"X: c"_s, u"X: d"_s}));
    // The console is locked before Clear to show that clearing does not unlock it.
    console->btnLock->click();
    console->mnuClear->trigger();
    EXPECT_TRUE(Lines(console).isEmpty());
    EXPECT_TRUE(console->Locked()); // the lock stays
    // After Clear, three new lines fill the limit exactly and none is dropped, so the count starts
    // from the cleared state.
    for (const QString &text : {u"e"_s, u"f"_s, u"g"_s})
        console->DoLog(u"X"_s, text);
    EXPECT_EQ(Lines(console), (QStringList{u"X: e"_s, u"X: f"_s, u"X: g"_s}));
}

TEST_F(MonitorControlsTest, CopyIsEnabledExactlyWhileTextIsSelected)
{
    TConsoleFrame *console = NewConsole();
    EXPECT_TRUE(console->mnuCopy->isEnabled());
    for (const QString &text : {u"first"_s, u"second"_s})
        console->DoLog(u"X"_s, text);
    console->FlushConsole();
    // The selection runs on row 0 from column 0 to column 8, the length of "X: first", so it
    // covers that whole line.
    console->Memo->Select(0, 0, 0, 8); // the first line to its end
    EXPECT_TRUE(console->mnuCopy->isEnabled());
    console->mnuCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"X: first"_s);

    // Start and end at the same point give an empty selection, which disables both copy items.
    console->Memo->Select(0, 8, 0, 8);
    EXPECT_FALSE(console->mnuCopy->isEnabled());
    EXPECT_FALSE(console->mnuCopyAsShown->isEnabled());

    // Select all joins the rows with a newline and leaves no newline after the last row.
    console->mnuSelectAll->trigger();
    EXPECT_TRUE(console->mnuCopy->isEnabled());
    EXPECT_EQ(console->Memo->SelectedText(), u"X: first\nX: second"_s);
}

TEST_F(MonitorControlsTest, ContextMenuItemsAndShortcuts)
{
    TConsoleFrame *console = NewConsole();
    const QList<QAction *> actions = console->PopupMenu1->actions();
    QStringList items;
    // PortableText gives shortcuts as "Ctrl+A" and so on, whatever the platform's modifier names.
    for (const QAction *a : actions)
        items << a->text() + u' ' + a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(items, (QStringList{u"Select all Ctrl+A"_s, u"Copy Ctrl+C"_s, u"Copy as shown Ctrl+Shift+C"_s,
                                  u"Clear Ctrl+L"_s, u"Save as Ctrl+S"_s}));
    EXPECT_TRUE(console->btnConfig->isHidden());
    // The hidden Config button is connected to nothing: clicking it logs no line.
    console->btnConfig->click(); // does nothing
    EXPECT_TRUE(Lines(console).isEmpty());
}

TEST_F(MonitorControlsTest, StatusOpensTheWindowAtTheConsolesLinkEveryTime)
{
    TConsoleFrame *shared = NewConsole();
    // Without an installed window factory the click must just return.
    shared->btnStatus->click(); // nothing installed: nothing happens
    TConnection connection;
    connection.Name = u"Own"_s;
    TMonitorLink *link = Hub.AddLink(connection);
    Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub, link));
    TConsoleFrame *own = Consoles.back().get();
    QList<QPair<TConsoleFrame *, TMonitorLink *>> calls;
    // The hook records which console asked and for which link: the shared console passes no link
    // (nullptr) and the own console passes its link.
    CreateStatusWindow = [&](TConsoleFrame *Owner, TLinkHub *OfHub, TMonitorLink *Link) {
        EXPECT_EQ(OfHub, &Hub);
        calls.append({Owner, Link});
    };
    shared->btnStatus->click();
    own->btnStatus->click();
    // again while the window is open: the window is raised at that page
    own->btnStatus->click();
    const QList<QPair<TConsoleFrame *, TMonitorLink *>> expected = {{shared, nullptr}, {own, link}, {own, link}};
    EXPECT_EQ(calls, expected);
}

TEST_F(MonitorControlsTest, SaveAsWritesTheViewsLines)
{
    TConsoleFrame *console = NewConsole();
    // The last line has empty text, so it still saves as "X: " with its line end.
    for (const QString &text : {u"first line"_s, u"caf\u00e9 \u20ac"_s, u""_s})
        console->DoLog(u"X"_s, text);
    const QString folder = Home.Path();
    {
        // A longer file already stands at the target. The save must replace it fully, so none of
        // its 4096 bytes may remain after the shorter content.
        QFile old(folder + u"/saved.log"_s);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'z'));
    }
    int runs = 0;
    RunSaveDialog = [&](QFileDialog &Dialog) {
        ++runs;
        EXPECT_EQ(Dialog.windowTitle(), u"Save logfile as"_s);
        EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(Dialog.nameFilters(),
                  (QStringList{u"Log File (*.log)"_s, u"Text File (*.txt)"_s, u"All Files (*)"_s}));
        EXPECT_EQ(Dialog.selectedNameFilter(), u"Log File (*.log)"_s);
        EXPECT_EQ(Dialog.defaultSuffix(), u"log"_s);
        // The dialog must not ask before overwriting, since the test returns no answer to such a
        // question.
        EXPECT_TRUE(Dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(Dialog.parentWidget(), console);
        Dialog.setDirectory(folder);
        // The file is chosen without a suffix; the default suffix "log" turns "saved" into
        // saved.log.
        Dialog.selectFile(folder + u"/saved"_s);
        return true;
    };
    console->mnuSaveAs->trigger();
    EXPECT_EQ(runs, 1);
    QFile saved(folder + u"/saved.log"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Lines end in CR LF, and é and € are written as the single Windows-1252 bytes E9 and 80, not
    // as UTF-8.
    EXPECT_EQ(saved.readAll(), QByteArray("X: first line\r\nX: caf\xe9 \x80\r\nX: \r\n"));
    // Saving leaves the view's three lines in place.
    EXPECT_EQ(Lines(console).size(), 3);
}

TEST_F(MonitorControlsTest, SaveAsCancelledOrFailingLeavesTheView)
{
    TFakeMessageBox boxes;
    TConsoleFrame *console = NewConsole();
    console->DoLog(u"X"_s, u"line"_s);
    const QString target = Home.Path() + u"/cancelled.txt"_s;
    // A cancelled dialog (false) writes no file even though a file was selected, and shows no
    // message.
    RunSaveDialog = [&](QFileDialog &Dialog) {
        Dialog.selectFile(target);
        return false;
    };
    console->mnuSaveAs->trigger();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(boxes.Shown.isEmpty());

    // A path in a folder that does not exist cannot be opened, so one error box names the file and
    // the view stays as it was.
    const QString unwritable = Home.Path() + u"/missing-folder/file.txt"_s;
    RunSaveDialog = [&](QFileDialog &Dialog) {
        Dialog.selectFile(unwritable);
        return true;
    };
    console->mnuSaveAs->trigger();
    ASSERT_EQ(boxes.Shown.size(), 1);
    EXPECT_EQ(boxes.Shown.at(0).Kind, u"error"_s);
    EXPECT_TRUE(boxes.Shown.at(0).Text.contains(u"file.txt"_s));
    EXPECT_EQ(Lines(console), QStringList{u"X: line"_s});
}

TEST_F(MonitorControlsTest, ConsoleDestroyedWhileTheSaveDialogRunsIsSafe)
{
    TFakeMessageBox boxes;
    NewConsole()->DoLog(u"X"_s, u"line"_s);
    const QString target = Home.Path() + u"/never.log"_s;
    // QPointer turns null when the dialog is destroyed, so the test can see where it went without
    // touching freed memory.
    QPointer<QFileDialog> dialog;
    // the dialog's own event loop runs whatever else is due, such as the rebuilding of the consoles
    RunSaveDialog = [&](QFileDialog &Dialog) {
        dialog = &Dialog;
        Dialog.selectFile(target);
        // Clearing the consoles inside the hook destroys the console, its actions and the dialog
        // while the dialog's call has not yet returned.
        Consoles.clear();
        return true;
    };
    QPointer<QAction> action = Consoles.back()->mnuSaveAs;
    action->trigger();
    // The action went with its console. The save must then stop: no file is written and no message
    // is shown.
    EXPECT_TRUE(action.isNull());
    EXPECT_TRUE(dialog.isNull()); // went with its console
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(boxes.Shown.isEmpty());
}

} // namespace

// The command box: empty with a placeholder, Enter sends, Up and Down walk the last 50 commands of the run; a
// command to more than one server, or one that stops or restarts a server, is sent only after a Yes.
TEST_F(MonitorControlsTest, CommandBoxSendsOnEnterKeepsAHistoryAndAsksBeforeRiskyCommands)
{
    // The history is shared by all consoles and lasts for the run, so it is emptied before and
    // after this test to keep other tests unaffected.
    TConsoleFrame::ClearCommandHistory();
    TMonitorSimOptions options;
    // This simulator has two accounts for the two connections of the shared console later on; the
    // console's own server is a second simulator.
    options.Accounts = {u"one:secret:4"_s, u"two:secret:4"_s};
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TMonitorSim own;
    ASSERT_TRUE(own.Running()) << own.Error().toStdString();
    // The first console has its own server, so plain commands go out without a question.
    TConsoleFrame *console = OwnConsole(own, u"Own"_s);
    EXPECT_TRUE(console->edtCommand->text().isEmpty());
    EXPECT_EQ(console->edtCommand->placeholderText(), u"command, for example: status"_s);
    ASSERT_TRUE(own.WaitForText(u"version"_s));
    TFakeMessageBox boxes;

    // Enter sends to the console's own server without a question
    console->edtCommand->setText(u"details 0"_s);
    QTest::keyClick(console->edtCommand, Qt::Key_Return);
    ASSERT_TRUE(own.WaitForText(u"details 0"_s));
    EXPECT_TRUE(boxes.Shown.isEmpty());

    // "shutdown" and "restart" ask even for one server; No sends nothing
    for (const QString &risky : {u"shutdown"_s, u"Restart now"_s}) {
        // "Restart now" shows that the question is asked when the command only starts with restart
        // and has different case.
        SCOPED_TRACE(risky.toStdString());
        console->edtCommand->setText(risky);
        boxes.Shown.clear();
        // No is answered first and Yes second, so each risky command arrives exactly once, from
        // the second Enter.
        boxes.Answers = {false};
        QTest::keyClick(console->edtCommand, Qt::Key_Return);
        EXPECT_EQ(boxes.Texts(), QStringList{u"Send \"%1\" to Own?"_s.arg(risky)});
        boxes.Answers = {true};
        QTest::keyClick(console->edtCommand, Qt::Key_Return);
        ASSERT_TRUE(own.WaitForText(risky));
        EXPECT_EQ(own.CountText(risky), 1);
    }

    // history: newest last, no repeats of the newest, Up/Down walk it and give the draft back
    EXPECT_EQ(TConsoleFrame::CommandHistory(), (QStringList{u"details 0"_s, u"shutdown"_s, u"Restart now"_s}));
    // Text typed before walking the history is kept as a draft and given back after walking down
    // past the newest entry.
    console->edtCommand->setText(u"draft"_s);
    QTest::keyClick(console->edtCommand, Qt::Key_Up);
    EXPECT_EQ(console->edtCommand->text(), u"Restart now"_s);
    QTest::keyClick(console->edtCommand, Qt::Key_Up);
    QTest::keyClick(console->edtCommand, Qt::Key_Up);
    QTest::keyClick(console->edtCommand, Qt::Key_Up); // stays at the oldest
    EXPECT_EQ(console->edtCommand->text(), u"details 0"_s);
    QTest::keyClick(console->edtCommand, Qt::Key_Down);
    EXPECT_EQ(console->edtCommand->text(), u"shutdown"_s);
    QTest::keyClick(console->edtCommand, Qt::Key_Down);
    QTest::keyClick(console->edtCommand, Qt::Key_Down);
    EXPECT_EQ(console->edtCommand->text(), u"draft"_s);

    // at most 50, the oldest go first
    boxes.Answers.clear();
    // The 60 new commands are neither risky nor sent to several servers, so no question is asked.
    // With the three earlier entries, 63 commands are kept as the newest 50: c10 to c59.
    for (int i = 0; i < 60; ++i) {
        console->edtCommand->setText(u"c%1"_s.arg(i));
        QTest::keyClick(console->edtCommand, Qt::Key_Return);
    }
    const QStringList history = TConsoleFrame::CommandHistory();
    ASSERT_EQ(history.size(), TConsoleFrame::CommandHistoryLimit);
    EXPECT_EQ(history.first(), u"c10"_s);
    EXPECT_EQ(history.last(), u"c59"_s);

    // the shared console (a second console, created last) asks once before a command to two servers
    TConsoleFrame *shared = NewConsole();
    // The hub is emptied and refilled, so the new shared console covers exactly the two links
    // added next, and the own console has no link left.
    Hub.Clear();
    AddConnection(Connection(sim, u"One"_s, u"one"_s));
    AddConnection(Connection(sim, u"Two"_s, u"two"_s));
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 2));
    boxes.Shown.clear();
    // No sends nothing and Yes on the next Send goes to both servers. The second question shows
    // that each send asks again.
    boxes.Answers = {false};
    shared->edtCommand->setText(u"status"_s);
    QTest::keyClick(shared->edtCommand, Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), QStringList{u"Send \"status\" to all 2 servers (One, Two)?"_s});
    boxes.Answers = {true};
    shared->btnSend->click();
    ASSERT_TRUE(sim.WaitForText(u"status"_s, 5000, 2));
    EXPECT_EQ(boxes.Shown.size(), 2);
    // The history is emptied again so that this test's commands do not reach later tests.
    TConsoleFrame::ClearCommandHistory();
}
