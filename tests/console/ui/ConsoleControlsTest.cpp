#include "console/ui/ConsoleControls.h"

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"
#include "support/FakeMessageBox.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class MonitorControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalConfig->LogToFile = false;
        GlobalConfig->ConsoleMaxLine = 0;
        GlobalChannelNames = &Channels;
    }
    void TearDown() override
    {
        Consoles.clear();
        Hub.Clear();
        RunSaveDialog = nullptr;
        CreateStatusWindow = nullptr;
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    TConsoleFrame *NewConsole()
    {
        Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub));
        return Consoles.back().get();
    }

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
        if (!Link)
            Link = Hub.AddLink(Connection);
        Hub.ConnectLink(Link);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
        return Link;
    }

    // A console of its own connection, as the main window builds it: the link added, its console, then connected.
    TConsoleFrame *OwnConsole(const TMonitorSim &Sim, const QString &Name)
    {
        TMonitorLink *link = Hub.AddLink(Connection(Sim, Name));
        Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub, link));
        AddConnection(TConnection(), link);
        return Consoles.back().get();
    }

    static QStringList Lines(TConsoleFrame *Console)
    {
        Console->FlushConsole();
        return Console->Memo->DisplayedLines();
    }

    // Texts the simulator received from User's sessions, in arrival order.
    static QStringList TextsOf(const TMonitorSim &Sim, const QString &User)
    {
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
    std::vector<std::unique_ptr<TConsoleFrame>> Consoles;
};

TEST_F(MonitorControlsTest, DebugLevelItemsSendTheirValues)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConsoleFrame *console = OwnConsole(sim, u"Sim"_s);
    QComboBox *box = console->cmbDebugLevel;
    ASSERT_EQ(box->count(), 9);
    EXPECT_EQ(box->currentIndex(), 0);
    const struct
    {
        int Item;
        QString Text;
        QString Sent;
    } cases[] = {
        {4, u"traffic from/to the clients"_s, u"debug 8"_s},
        {8, u"debug all"_s, u"debug 255"_s},
        {0, u"no debugging"_s, u"debug 0"_s},
        {2, u"ATR parsing info, ECM dumps, CW dumps"_s, u"debug 2"_s},
        {7, u"EMM logging"_s, u"debug 64"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Sent.toStdString());
        EXPECT_EQ(box->itemText(c.Item), c.Text);
        box->setCurrentIndex(c.Item);
        Q_EMIT box->activated(c.Item);
        EXPECT_TRUE(sim.WaitForText(c.Sent));
    }
    EXPECT_EQ(sim.CountText(u"debug 0"_s), 1);
}

TEST_F(MonitorControlsTest, DebugLevelListOpensWiderThanTheBox)
{
    TConsoleFrame *console = NewConsole();
    console->resize(851, 240);
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console));
    QComboBox *box = console->cmbDebugLevel;
    EXPECT_EQ(box->width(), 121);
    EXPECT_LT(box->view()->minimumWidth(), 230);
    box->showPopup();
    QWidget *popup = box->view()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
    // the handler ran as the list opened; the list is never narrower than its longest item either
    EXPECT_EQ(box->view()->minimumWidth(), 230);
    EXPECT_GE(box->view()->width(), 230);
    EXPECT_GE(popup->width(), box->fontMetrics().horizontalAdvance(u"traffic to the reader-device on I/O layer"_s));
    box->hidePopup();
    EXPECT_EQ(box->width(), 121);
}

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
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 3));
    const int before = int(sim.Received().size());

    shared->btnVersion->click();
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 6));
    shared->edtCommand->setText(u"restart"_s);
    TFakeMessageBox boxes;
    boxes.Answers = {true}; // asked once, for all three
    shared->btnSend->click();
    ASSERT_TRUE(sim.WaitForText(u"restart"_s, 5000, 3));
    EXPECT_EQ(boxes.Texts(), QStringList{u"Send \"restart\" to all 3 servers (one, two, three)?"_s});

    QStringList order;
    const auto received = sim.Received();
    for (qsizetype i = before; i < received.size(); ++i) {
        if (received.at(i).Text != u"keepalive"_s && received.at(i).Text != u"log on"_s)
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
        TConnection *c = GlobalConfig->Connections.Add();
        *c = Connection(name == u"B"_s ? simB : simA, name);
        c->Active = !name.startsWith(u"Off"_s);
    }
    TConsoleFrame *second = nullptr;
    for (int i = 0; i < GlobalConfig->Connections.Count(); ++i) {
        const TConnection *c = GlobalConfig->Connections.Items(i);
        if (!c->Active)
            continue;
        TConsoleFrame *console = OwnConsole(c->Name == u"B"_s ? simB : simA, c->Name);
        if (c->Name == u"B"_s)
            second = console;
    }
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Links(), std::vector<const TMonitorLink *>{Hub.Links()[1]});
    ASSERT_TRUE(simA.WaitForText(u"version"_s));
    ASSERT_TRUE(simB.WaitForText(u"version"_s));

    second->btnVersion->click();
    second->edtCommand->setText(u"commands"_s);
    second->btnSend->click();
    ASSERT_TRUE(simB.WaitForText(u"version"_s, 5000, 2));
    ASSERT_TRUE(simB.WaitForText(u"commands"_s));
    second->edtCommand->setText(u"   "_s);
    second->btnSend->click();
    ASSERT_TRUE(simB.WaitForText(u"   "_s));
    EXPECT_EQ(second->edtCommand->text(), u"   "_s);

    // The first server's client sends a marker after everything the second console did.
    Hub.Links()[0]->Send(u"marker"_s);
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
    const int before = int(sim.Received().size());
    console->edtCommand->clear();
    console->btnSend->click();
    Hub.Links()[0]->Send(u"marker"_s);
    ASSERT_TRUE(sim.WaitForText(u"marker"_s));
    QStringList after;
    const auto received = sim.Received();
    for (qsizetype i = before; i < received.size(); ++i) {
        if (received.at(i).Text != u"keepalive"_s && received.at(i).Text != u"log on"_s)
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
    EXPECT_EQ(Lines(console), (QStringList{u"Monitor: Console locked"_s, u"Monitor: Console unlocked"_s}));
}

TEST_F(MonitorControlsTest, ClearKeepsOnlyNewLinesAndTheLimitCountsFromThere)
{
    GlobalConfig->ConsoleMaxLine = 3;
    TConsoleFrame *console = NewConsole();
    for (const QString &text : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        console->DoLog(u"X"_s, text);
    EXPECT_EQ(Lines(console), (QStringList{u"X: b"_s, u"X: c"_s, u"X: d"_s}));
    console->btnLock->click();
    console->mnuClear->trigger();
    EXPECT_TRUE(Lines(console).isEmpty());
    EXPECT_TRUE(console->Locked()); // the lock stays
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
    console->Memo->Select(0, 0, 0, 8); // the first line to its end
    EXPECT_TRUE(console->mnuCopy->isEnabled());
    console->mnuCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"X: first"_s);

    console->Memo->Select(0, 8, 0, 8);
    EXPECT_FALSE(console->mnuCopy->isEnabled());
    EXPECT_FALSE(console->mnuCopyAsShown->isEnabled());

    console->mnuSelectAll->trigger();
    EXPECT_TRUE(console->mnuCopy->isEnabled());
    EXPECT_EQ(console->Memo->SelectedText(), u"X: first\nX: second"_s);
}

TEST_F(MonitorControlsTest, ContextMenuItemsAndShortcuts)
{
    TConsoleFrame *console = NewConsole();
    const QList<QAction *> actions = console->PopupMenu1->actions();
    QStringList items;
    for (const QAction *a : actions)
        items << a->text() + u' ' + a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(items, (QStringList{u"Select all Ctrl+A"_s, u"Copy Ctrl+C"_s, u"Copy as shown Ctrl+Shift+C"_s,
                                  u"Clear Ctrl+L"_s, u"Save as Ctrl+S"_s}));
    EXPECT_TRUE(console->btnConfig->isHidden());
    console->btnConfig->click(); // does nothing
    EXPECT_TRUE(Lines(console).isEmpty());
}

TEST_F(MonitorControlsTest, StatusOpensTheWindowAtTheConsolesLinkEveryTime)
{
    TConsoleFrame *shared = NewConsole();
    shared->btnStatus->click(); // nothing installed: nothing happens
    TConnection connection;
    connection.Name = u"Own"_s;
    TMonitorLink *link = Hub.AddLink(connection);
    Consoles.push_back(std::make_unique<TConsoleFrame>(nullptr, &Hub, link));
    TConsoleFrame *own = Consoles.back().get();
    QList<QPair<TConsoleFrame *, TMonitorLink *>> calls;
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
    for (const QString &text : {u"first line"_s, u"caf\u00e9 \u20ac"_s, u""_s})
        console->DoLog(u"X"_s, text);
    const QString folder = Home.Path();
    {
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
        EXPECT_TRUE(Dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(Dialog.parentWidget(), console);
        Dialog.setDirectory(folder);
        Dialog.selectFile(folder + u"/saved"_s);
        return true;
    };
    console->mnuSaveAs->trigger();
    EXPECT_EQ(runs, 1);
    QFile saved(folder + u"/saved.log"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("X: first line\r\nX: caf\xe9 \x80\r\nX: \r\n"));
    EXPECT_EQ(Lines(console).size(), 3);
}

TEST_F(MonitorControlsTest, SaveAsCancelledOrFailingLeavesTheView)
{
    TFakeMessageBox boxes;
    TConsoleFrame *console = NewConsole();
    console->DoLog(u"X"_s, u"line"_s);
    const QString target = Home.Path() + u"/cancelled.txt"_s;
    RunSaveDialog = [&](QFileDialog &Dialog) {
        Dialog.selectFile(target);
        return false;
    };
    console->mnuSaveAs->trigger();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(boxes.Shown.isEmpty());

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
    QPointer<QFileDialog> dialog;
    // the dialog's own event loop runs whatever else is due, such as the rebuilding of the consoles
    RunSaveDialog = [&](QFileDialog &Dialog) {
        dialog = &Dialog;
        Dialog.selectFile(target);
        Consoles.clear();
        return true;
    };
    QPointer<QAction> action = Consoles.back()->mnuSaveAs;
    action->trigger();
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
    TConsoleFrame::ClearCommandHistory();
    TMonitorSimOptions options;
    options.Accounts = {u"one:secret:4"_s, u"two:secret:4"_s};
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TMonitorSim own;
    ASSERT_TRUE(own.Running()) << own.Error().toStdString();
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
        SCOPED_TRACE(risky.toStdString());
        console->edtCommand->setText(risky);
        boxes.Shown.clear();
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
    Hub.Clear();
    AddConnection(Connection(sim, u"One"_s, u"one"_s));
    AddConnection(Connection(sim, u"Two"_s, u"two"_s));
    ASSERT_TRUE(sim.WaitForText(u"version"_s, 5000, 2));
    boxes.Shown.clear();
    boxes.Answers = {false};
    shared->edtCommand->setText(u"status"_s);
    QTest::keyClick(shared->edtCommand, Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), QStringList{u"Send \"status\" to all 2 servers (One, Two)?"_s});
    boxes.Answers = {true};
    shared->btnSend->click();
    ASSERT_TRUE(sim.WaitForText(u"status"_s, 5000, 2));
    EXPECT_EQ(boxes.Shown.size(), 2);
    TConsoleFrame::ClearCommandHistory();
}
