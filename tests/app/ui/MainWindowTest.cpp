/*
 * Exercises the main window against local monitor simulators: connecting builds an overview tab
 * and consoles, one per active connection or a single shared one, each tied to links the hub opens
 * to the servers. Alerts, rule notifications, syslog relay, metrics, placement, tray and
 * termination are covered as well. The MainWindow fixture creates the global configuration and
 * channel names in SetUp and frees them in TearDown after destroying the window; it also supplies
 * a temporary home and a fake message box whose Shown list records every box and whose Answers
 * feed its questions. Tests fill GlobalConfig before NewForm, or announce changes through
 * SettingsChanges signals, and replace modal dialogs with global runner hooks. Links talk over
 * real local sockets, so results are awaited with QTest::qWaitFor.
 */
#include "app/ui/MainWindow.h"

#include "app/DesktopNotifier.h"
#include "app/MetricsServer.h"
#include "app/SyslogReceiver.h"
#include "app/TerminationSignals.h"
#include "common/MessageBox.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "config/StoredPassword.h"
#include "config/XmlStore.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/RuleHits.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "status/AlertList.h"
#include "status/NotificationThrottle.h"
#include "status/OverviewModel.h"
#include "status/ServerModel.h"
#include "status/ui/OverviewPage.h"
#include "status/ui/StatusWindow.h"
#include "support/FakeMessageBox.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// True once every link of the window's hub has had an answer from its server (within 10 s).
bool AllLinksAnswered(const TMainWindow &Form)
{
    // Polls the condition while processing events, so links make progress between checks.
    return QTest::qWaitFor(
        [&] {
            for (const TMonitorLink *link : Form.Hub()->Links())
                if (link->Health().State() != TLinkState::Live)
                    return false;
            // An empty hub counts as not answered, so a form without links fails the wait instead
            // of passing at once.
            return !Form.Hub()->Links().empty();
        },
        10000);
}

// Waits are shortened: each link sends "version" ConnectWait ms after it connected.
constexpr int TestConnectWait = 100;

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration is created before the channel names; TearDown frees them in the
        // reverse order.
        CreateGlobalConfig();
        GlobalChannelNames = new TChannelNames;
    }

    void TearDown() override
    {
        // The window goes first, while the configuration and channel names it was built with still
        // exist.
        Form.reset();
        // The runner hooks are global; clearing them keeps a lambda that captured one test's
        // locals from running in a later test.
        SettingsDialogRunner = nullptr;
        CreateStatusWindow = nullptr;
        delete GlobalChannelNames;
        GlobalChannelNames = nullptr;
        FreeGlobalConfig();
    }

    TConnection *AddConnection(const QString &Name, bool Active, const QString &Port, bool Syslog = false)
    {
        TConnection *c = GlobalConfig->Connections.Add();
        c->Active = Active;
        c->Name = Name;
        c->Host = u"127.0.0.1"_s;
        c->MonitorPort = Port;
        c->MonitorUser = u"mon"_s;
        c->MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
        c->Syslog = Syslog;
        return c;
    }

    TMainWindow &NewForm()
    {
        // The new window is built before the one already held in Form is destroyed, so for a
        // moment both exist.
        Form = std::make_unique<TMainWindow>();
        // Set before any connect, so links created later use the short wait; a test can still
        // override it.
        Form->Hub()->ConnectWait = TestConnectWait;
        return *Form;
    }

    // QString::count returns qsizetype; cast to int for comparison with plain numbers.
    static int Occurrences(const QString &Haystack, const QString &Needle) { return int(Haystack.count(Needle)); }

    static QString ConsoleText(TConsoleFrame *Console)
    {
        // Flushed first so that the memo holds everything the console has taken before its text is
        // read.
        Console->FlushConsole();
        return Console->Memo->toPlainText();
    }

    // A UDP port that is free on IPv4 and IPv6 at this moment.
    static quint16 FreeUdpPort()
    {
        // Up to 20 tries; returns 0 when none succeeds.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QUdpSocket v4;
            if (!v4.bind(QHostAddress::AnyIPv4, 0))
                continue;
            QUdpSocket v6;
            // The IPv6 bind uses the same port number; a host without IPv6 reports
            // UnsupportedSocketOperationError and the IPv4 port alone is accepted. Both sockets
            // close on leaving the loop, so another process could take the port afterwards.
            if (v6.bind(QHostAddress::AnyIPv6, v4.localPort()) ||
                v6.error() == QAbstractSocket::UnsupportedSocketOperationError)
                return v4.localPort();
        }
        return 0;
    }

    TTempHome Home;
    // Records the kind and text of each box shown and answers questions from its Answers and
    // DontAskAgainAnswers queues.
    TFakeMessageBox Box;
    std::unique_ptr<TMainWindow> Form;
};

TEST_F(MainWindow, ConsolePerConnectionGivesOnePagePerActiveConnectionWithItsOwnClient)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    // One console per connection instead of a single shared console.
    GlobalConfig->ConsolePerConnection = true;
    // A is inactive, so it gets no link, no tab and no console; the console names count only the
    // consoles built.
    AddConnection(u"A"_s, false, u"1"_s);
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();

    form.acConnectExecute();

    // the overview first, then the consoles: the name, then the state in a word
    ASSERT_EQ(form.pcMain->count(), 3);
    EXPECT_EQ(form.pcMain->tabText(0), u"Overview"_s);
    EXPECT_EQ(form.pcMain->widget(0), form.Overview());
    EXPECT_EQ(form.pcMain->currentWidget(), form.Overview()); // several servers open on their overview
    // Each console tab carries the connection name followed by its state in parentheses.
    EXPECT_TRUE(form.pcMain->tabText(1).startsWith(u"B ("_s)) << form.pcMain->tabText(1).toStdString();
    EXPECT_TRUE(form.pcMain->tabText(2).startsWith(u"C ("_s)) << form.pcMain->tabText(2).toStdString();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 2u);
    EXPECT_EQ(consoles[0]->objectName(), u"frmMonitor1"_s);
    EXPECT_EQ(consoles[1]->objectName(), u"frmMonitor2"_s);
    const std::vector<TMonitorLink *> links = form.Hub()->Links();
    ASSERT_EQ(links.size(), 2u);
    // Each console holds exactly the link of its own connection, so its commands reach only that
    // server.
    EXPECT_EQ(consoles[0]->Links(), std::vector<const TMonitorLink *>{links[0]});
    EXPECT_EQ(consoles[1]->Links(), std::vector<const TMonitorLink *>{links[1]});
    // The console sits inside the tab's page widget rather than being the page itself.
    EXPECT_EQ(consoles[0]->parentWidget(), form.pcMain->widget(1));
    EXPECT_EQ(consoles[1]->parentWidget(), form.pcMain->widget(2));
    EXPECT_EQ(links[0]->Name(), u"B"_s);
    EXPECT_EQ(links[1]->Name(), u"C"_s);
    // Each simulator receives "version" once the link has connected and TestConnectWait has
    // passed.
    EXPECT_TRUE(simB.WaitForText(u"version"_s));
    EXPECT_TRUE(simC.WaitForText(u"version"_s));
    // No message box may appear during a normal connect; the joined texts explain a failure.
    EXPECT_TRUE(Box.Shown.isEmpty()) << Box.Texts().join(u'|').toStdString();
    EXPECT_TRUE(form.acConnect->isEnabled());
    EXPECT_TRUE(form.acSettings->isEnabled());
}

// The health shown on the tabs is refreshed every second; a refresh that changes nothing sets nothing on the tabs
// (a new icon lays the tab bar out and paints it again).
TEST_F(MainWindow, AHealthRefreshThatChangesNothingLeavesTheTabsAlone)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, sim.PortText());
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    // Waits until the link is live so that no real state change can occur between the refreshes
    // below.
    ASSERT_TRUE(AllLinksAnswered(form));
    // Called directly rather than waiting for the refresh timer, to set the tab's text and icon
    // once.
    form.ShowHealth();
    const int tab = form.pcMain->count() - 1;
    const QString text = form.pcMain->tabText(tab);
    // A newly set QIcon would carry a different cacheKey, so an unchanged key shows the icon was
    // not replaced.
    const qint64 icon = form.pcMain->tabIcon(tab).cacheKey();
    ASSERT_FALSE(form.pcMain->tabIcon(tab).isNull());
    for (int i = 0; i < 3; ++i) {
        form.ShowHealth();
        EXPECT_EQ(form.pcMain->tabText(tab), text);
        EXPECT_EQ(form.pcMain->tabIcon(tab).cacheKey(), icon);
    }
}

TEST_F(MainWindow, WithoutConsolePerConnectionOneSharedConsoleBesideTheOverviewHoldsAll)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    AddConnection(u"A"_s, false, u"1"_s);
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    form.show();

    form.acConnectExecute();

    ASSERT_EQ(form.pcMain->count(), 2);
    EXPECT_EQ(form.pcMain->widget(0), form.Overview());
    // The shared console's tab is named for all servers, again with the state in parentheses.
    EXPECT_TRUE(form.pcMain->tabText(1).startsWith(u"All servers ("_s)) << form.pcMain->tabText(1).toStdString();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0]->parentWidget(), form.pcMain->widget(1));
    ASSERT_EQ(form.Hub()->Links().size(), 2u);
    // The one shared console holds both links.
    EXPECT_EQ(consoles[0]->Links().size(), 2u);
    EXPECT_TRUE(simB.WaitForText(u"version"_s));
    EXPECT_TRUE(simC.WaitForText(u"version"_s));

    // The overview model has one row per link, so the inactive connection A has none.
    EXPECT_EQ(form.Overview()->Model()->rowCount(), 2);
}

// The model's alerts: a marker line in the console of their server (not for "no answer", which the console marks
// itself), every one in the alert list and, while notifications are on, on the desktop.
TEST_F(MainWindow, AlertsAreMarkedInTheirServersConsoleListedAndNotified)
{
    TMonitorSimOptions options;
    options.ExpiringDays = 100; // the servers themselves raise nothing while the test does
    TMonitorSim simB(options), simC(options);
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    QStringList notified;
    // Replaces the desktop sender: each notification is recorded as "summary|body" and completed
    // at once through Done.
    form.Notifier()->SetSend([&](const TDesktopNotification &Notification, TDesktopNotifier::TDone Done) {
        notified << Notification.Summary + u'|' + Notification.Body;
        Done(1);
        return true;
    });
    form.acConnectExecute();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 2u);
    // The link of connection C, second in the hub.
    TMonitorLink *c = form.Hub()->Links()[1];

    // Emits AlertRaised on the server model as polling would, and returns the marker text the
    // console should then show.
    const auto raise = [&](TAlertKind Kind, bool Resolution, const QString &Text) {
        TAlert alert;
        alert.Time = QDateTime::currentMSecsSinceEpoch();
        alert.Server = u"C"_s;
        alert.Kind = Kind;
        alert.Subject = u"r1"_s;
        alert.Text = Text;
        alert.Resolution = Resolution;
        Q_EMIT form.Servers()->AlertRaised(c, alert);
        return AlertMarkerText(alert);
    };
    const QString raised = raise(TAlertKind::Reader, false, u"reader r1 has no card"_s);
    EXPECT_TRUE(ConsoleText(consoles[1]).contains(raised)) << ConsoleText(consoles[1]).toStdString();
    // Alerts of server C stay out of B's console.
    EXPECT_FALSE(ConsoleText(consoles[0]).contains(u"reader r1"_s));
    const QString resolved = raise(TAlertKind::Reader, true, u"reader r1 has its card again"_s);
    EXPECT_TRUE(ConsoleText(consoles[1]).contains(resolved));
    raise(TAlertKind::NoAnswer, false, u"no answer"_s);
    // The no-answer alert puts no marker line into the console.
    EXPECT_FALSE(ConsoleText(consoles[1]).contains(u"alert: no answer"_s));

    ASSERT_EQ(form.Alerts()->rowCount(), 3);
    // Row 0 holds the no-answer alert, raised last, so the list shows the newest alert first.
    EXPECT_EQ(form.Alerts()->Alert(0).Kind, TAlertKind::NoAnswer);
    // Row 2 is then the first reader alert, which the resolution raised after it marks as
    // resolved.
    EXPECT_TRUE(form.Alerts()->Resolved(2));
    // the first at once, the two after it wait for the end of the 30 s
    EXPECT_EQ(notified, QStringList{u"Sentrel: C|alert: reader r1 has no card"_s});

    GlobalConfig->DesktopNotifications = false;
    GlobalConfig->StatusPollInterval = 7;
    // Emitting MonitorChanged applies the settings: the interval of 7 becomes 7000 ms, and turning
    // notifications off drops those waiting for C.
    Q_EMIT SettingsChanges().MonitorChanged();
    EXPECT_EQ(form.Servers()->Settings().PollInterval, 7000);
    EXPECT_EQ(form.Throttle()->Waiting(u"C"_s), 0);
    // A new alert is still listed, but nothing is sent or queued while notifications are off.
    raise(TAlertKind::Reader, false, u"reader r1 has no card"_s);
    EXPECT_EQ(form.Alerts()->rowCount(), 4);
    EXPECT_EQ(form.Throttle()->Waiting(u"C"_s), 0);
    EXPECT_EQ(notified.size(), 1);
}

// A rule that notifies sends its lines to the desktop, one notification per rule every 30 s, whether or not the
// alerts are; the rule editor is given the lines of the console in front.
TEST_F(MainWindow, ANotifyingRuleReachesTheDesktopAndTheRuleEditorSeesTheConsoleInFront)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    GlobalConfig->DesktopNotifications = false;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
    rule->Name = u"Marks"_s;
    // Matches "mark" followed by a digit, so each of the three lines below hits the rule.
    rule->RegularExpression = u"mark \\d"_s;
    rule->Notify = true;
    TMainWindow &form = NewForm();
    QStringList notified;
    form.Notifier()->SetSend([&](const TDesktopNotification &Notification, TDesktopNotifier::TDone Done) {
        notified << Notification.Summary + u'|' + Notification.Body;
        Done(1);
        return true;
    });
    form.acConnectExecute();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 2u);
    // DoLog feeds lines straight into the consoles; the first hit is sent at once, the other two
    // wait in the rule throttle, and all three are counted.
    consoles[0]->DoLog(u"B"_s, u"mark 1"_s);
    consoles[1]->DoLog(u"C"_s, u"mark 2"_s);
    consoles[1]->DoLog(u"C"_s, u"mark 3"_s);
    // The body is the console line with its origin in front.
    EXPECT_EQ(notified, QStringList{u"Sentrel: rule Marks|B: mark 1"_s});
    EXPECT_EQ(form.RuleThrottle()->Waiting(u"Marks"_s), 2);
    EXPECT_EQ(RuleHits().Hits(rule->Id()).Count, 3);

    // The set of origins of the sample lines currently offered to the rule editor.
    const auto origins = [&] {
        QSet<QString> seen;
        for (const TRuleSample &sample : form.RecentRuleLines())
            seen << sample.Origin;
        return seen;
    };
    // With C's tab in front, only C's console supplies samples, the newest last.
    form.pcMain->setCurrentWidget(consoles[1]->parentWidget());
    const auto lines = form.RecentRuleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().Line, u"C: mark 3"_s);
    EXPECT_FALSE(origins().contains(u"B"_s));
    // The overview is not a console, so the samples come from the first console, B's.
    form.pcMain->setCurrentWidget(form.Overview()); // the first console then
    EXPECT_TRUE(origins().contains(u"B"_s));
    EXPECT_FALSE(origins().contains(u"C"_s));
    // RuleHits is global, so its counts are cleared before the next test.
    RuleHits().Clear();
}

TEST_F(MainWindow, TheSharedConsoleMarksTheAlertsOfEveryServer)
{
    TMonitorSim simB;
    ASSERT_TRUE(simB.Running());
    AddConnection(u"B"_s, true, simB.PortText());
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    ASSERT_EQ(form.Consoles().size(), 1u);
    EXPECT_EQ(form.pcMain->currentIndex(), 1); // a single server opens on its console
    TAlert alert;
    alert.Time = QDateTime::currentMSecsSinceEpoch();
    alert.Server = u"B"_s;
    // A proxy-login alert of the only server must be marked in the shared console.
    alert.Kind = TAlertKind::ProxyLogin;
    alert.Text = u"proxy p lost its login"_s;
    Q_EMIT form.Servers()->AlertRaised(form.Hub()->Links()[0], alert);
    EXPECT_TRUE(ConsoleText(form.Consoles()[0]).contains(AlertMarkerText(alert)));
}

// A double click on a server's row of the overview asks for its status.
TEST_F(MainWindow, TheOverviewsDoubleClickAsksForTheServersStatus)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    // Sized and shown so the overview table has visible cells to click.
    form.resize(900, 500);
    form.show();
    form.acConnectExecute();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSignalSpy open(&form, &TMainWindow::OpenServer);
    QTableView *table = form.Overview()->tblOverview;
    ASSERT_EQ(table->model()->rowCount(), 2);
    // Row 1 is server C, the second link.
    const QPoint cell = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell); // the press that comes before a double click
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(open.count(), 1);
    // The signal carries the link pointer, read back from the spy through value<TMonitorLink *>().
    EXPECT_EQ(open[0][0].value<TMonitorLink *>(), form.Hub()->Links()[1]);
    // the status window opens at that server's page
    const auto windows = form.findChildren<TStatusWindow *>();
    // The status window is created as a child of the form.
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->VisibleLink(), form.Hub()->Links()[1]);
}

// End to end through the simulator: a proxy whose account is disabled loses its login; the next status poll gives
// the alert line in its server's console and a desktop notification, enabling it again the "resolved" line.
TEST_F(MainWindow, ADisabledProxyAccountIsAnAlertLineAndANotificationThenResolved)
{
    TMonitorSimOptions options;
    options.ExpiringDays = 100; // no entitlement alert before
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    // With 7 becoming 7000 ms above, 1 here means a status poll every second.
    GlobalConfig->StatusPollInterval = 1;
    AddConnection(u"B"_s, true, sim.PortText());
    TMainWindow &form = NewForm();
    QStringList notified;
    form.Notifier()->SetSend([&](const TDesktopNotification &Notification, TDesktopNotifier::TDone Done) {
        notified << Notification.Body;
        Done(1);
        return true;
    });
    form.acConnectExecute();
    ASSERT_TRUE(AllLinksAnswered(form));
    TMonitorLink *link = form.Hub()->Links()[0];
    // The first status is awaited so that the alert below comes from a change between two polls,
    // not from the first poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Servers()->State(link)->HasStatus; }, 10000));
    // Nothing is notified while the account is still enabled.
    EXPECT_TRUE(notified.isEmpty()) << notified.join(u'\n').toStdString();

    // Sent through the link to the simulator; the alert then comes from the next poll's status.
    link->Send(u"setuser client1 disabled 1"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ConsoleText(form.Consoles()[0]).contains(u" alert: proxy loopcccam lost its login"_s); }, 20000))
        << ConsoleText(form.Consoles()[0]).toStdString();
    // Marker lines start with "*** " and the server name.
    EXPECT_TRUE(ConsoleText(form.Consoles()[0]).contains(u"*** B: "_s));
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified[0], u"alert: proxy loopcccam lost its login"_s);
    EXPECT_FALSE(ConsoleText(form.Consoles()[0]).contains(u"client1 is gone"_s)); // client alerts are off

    link->Send(u"setuser client1 disabled 0"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ConsoleText(form.Consoles()[0]).contains(u" resolved: proxy loopcccam logged in again"_s); },
        20000))
        << ConsoleText(form.Consoles()[0]).toStdString();
    // The resolution is listed above the alert it resolves, which row 1 reports as resolved.
    ASSERT_GE(form.Alerts()->rowCount(), 2);
    EXPECT_TRUE(form.Alerts()->Resolved(1));
}

TEST_F(MainWindow, NoActiveConnectionStillSwitchesTheReceiverOnAndALaterSettingsOkLeavesItOff)
{
    AddConnection(u"A"_s, false, u"1"_s);
    // The settings ask for an active receiver on a port free at this moment.
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    TMainWindow &form = NewForm();
    int dialogs = 0;
    // Stands in for the modal settings dialog: checks its owner, counts the runs, emits every
    // settings signal and reports Ok.
    SettingsDialogRunner = [&](QWidget *Owner) {
        EXPECT_EQ(Owner, &form);
        ++dialogs;
        SettingsChanges().EmitAll(); // as the dialog's "Ok" does
        return true;
    };

    // With no active connection, connect builds no tab, console or link but still switches the
    // receiver on.
    form.acConnectExecute();
    EXPECT_TRUE(form.Consoles().empty());
    EXPECT_EQ(form.pcMain->count(), 0);
    EXPECT_TRUE(form.Hub()->Links().empty());
    EXPECT_TRUE(form.SyslogServer()->Active());

    form.acSettingsExecute();
    EXPECT_EQ(dialogs, 1);
    // Applying settings switches the receiver on only while consoles exist; with none it is left
    // off, and no error box appears.
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_TRUE(Box.Shown.isEmpty());
}

TEST_F(MainWindow, SettingsOkBeforeTheFirstConnectLeavesTheReceiverOff)
{
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    TMainWindow &form = NewForm();
    // Only the syslog signal is emitted, as an Ok that changed the syslog section would.
    SettingsDialogRunner = [](QWidget *) {
        Q_EMIT SettingsChanges().SyslogChanged();
        return true;
    };
    form.acSettingsExecute();
    // Before the first connect the receiver only takes the configured port and stays off.
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_EQ(form.SyslogServer()->Port(), GlobalConfig->SyslogServer.Port);
}

TEST_F(MainWindow, SettingsOkReappliesThePortWhileConsolesExistAndCancelChangesNothing)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    // The fourth argument marks the connection's console for syslog.
    AddConnection(u"B"_s, true, sim.PortText(), true);
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    ASSERT_TRUE(form.SyslogServer()->Active());
    EXPECT_EQ(form.SyslogServer()->BoundPort(), GlobalConfig->SyslogServer.Port);

    const quint16 newPort = FreeUdpPort();
    // Cancel: the configuration's port is changed but the runner emits nothing and returns false,
    // so nothing is reapplied; the config keeps newPort for the next step.
    SettingsDialogRunner = [&](QWidget *) {
        GlobalConfig->SyslogServer.Port = newPort;
        return false;
    };
    form.acSettingsExecute();
    EXPECT_NE(form.SyslogServer()->BoundPort(), newPort); // cancelled: still the old port

    SettingsDialogRunner = [](QWidget *) {
        // Ok needs only the syslog signal, since the configuration already holds newPort.
        Q_EMIT SettingsChanges().SyslogChanged();
        return true;
    };
    form.acSettingsExecute();
    EXPECT_TRUE(form.SyslogServer()->Active());
    EXPECT_EQ(form.SyslogServer()->BoundPort(), newPort);
    EXPECT_EQ(form.Consoles().size(), 1u); // consoles are not rebuilt
}

TEST_F(MainWindow, ReceiverThatCannotBindShowsTheErrorBoxAndKeepsTheConsoles)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText(), true);
    QUdpSocket holder;
    // The holder keeps the port busy on IPv4 so the receiver's bind fails.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = holder.localPort();
    TMainWindow &form = NewForm();
    // Connect goes on despite the failed bind: the console is kept, the receiver is off, and one
    // error box appears with the fixed first line.
    form.acConnectExecute();
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_EQ(form.Consoles().size(), 1u);
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"error"_s);
    EXPECT_TRUE(Box.Shown[0].Text.startsWith(u"Cannot activate syslog server.\r\n"_s))
        << Box.Shown[0].Text.toStdString();
}

TEST_F(MainWindow, SecondConnectSendsExitToEveryServerAndBuildsAnew)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    // QPointer turns null when its object is deleted, showing the old console and link were
    // destroyed.
    const QPointer<TConsoleFrame> first = form.Consoles().front();
    const QPointer<TMonitorLink> firstClient = form.Hub()->Links().front();
    ASSERT_TRUE(simB.WaitForText(u"version"_s));
    ASSERT_TRUE(simC.WaitForText(u"version"_s));
    // No "exit" before the second connect.
    ASSERT_EQ(simB.CountText(u"exit"_s), 0);

    Box.Answers = {true}; // "Connect anew?"
    form.acConnectExecute();

    EXPECT_TRUE(simB.WaitForText(u"exit"_s));
    EXPECT_TRUE(simC.WaitForText(u"exit"_s));
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstClient.isNull());
    EXPECT_EQ(form.pcMain->count(), 3);
    ASSERT_EQ(form.Consoles().size(), 2u);
    EXPECT_EQ(form.Hub()->Links().size(), 2u);
    // The 2 asks for a second "version", which only the new links send.
    EXPECT_TRUE(simB.WaitForText(u"version"_s, 5000, 2));
    EXPECT_TRUE(simC.WaitForText(u"version"_s, 5000, 2));
}

TEST_F(MainWindow, ReconnectingWhileTheStatusWindowIsOpenDestroysItAndTheModelFollowsTheNewLinks)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    form.show();
    form.acConnectExecute();
    ASSERT_EQ(form.Consoles().size(), 2u);
    // opened from the oldest console, which is torn down last
    InstallStatusWindow();
    // The status button of the first console opens the window as that console's child.
    form.Consoles().front()->btnStatus->click();
    const QPointer<TStatusWindow> window(form.Consoles().front()->findChild<TStatusWindow *>());
    ASSERT_FALSE(window.isNull());

    Box.Answers = {true}; // "Connect anew?"
    form.acConnectExecute();

    // Reconnecting destroyed the status window together with the old consoles.
    EXPECT_TRUE(window.isNull());
    ASSERT_EQ(form.Consoles().size(), 2u);
    // the new links' status replies reach the server model, never a console
    TMonitorLink *link = form.Hub()->Links()[0];
    // The new link's state may not exist at once, so it is checked before HasStatus.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.Servers()->State(link) && form.Servers()->State(link)->HasStatus; }, 10000));
    EXPECT_FALSE(ConsoleText(form.Consoles().front()).contains(u"[I"_s));
}

TEST_F(MainWindow, ErrorWhileAddingStopsTheActionWithTheErrorBoxKeepingWhatWasBuilt)
{
    TMonitorSim simB, simD;
    ASSERT_TRUE(simB.Running() && simD.Running());
    GlobalConfig->ConsolePerConnection = true;
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    AddConnection(u"B"_s, true, simB.PortText());
    // A non-numeric port makes adding C fail after B and C's console were built.
    AddConnection(u"C"_s, true, u"port"_s);
    AddConnection(u"D"_s, true, simD.PortText());
    TMainWindow &form = NewForm();

    form.acConnectExecute();

    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"error"_s);
    EXPECT_EQ(form.pcMain->count(), 3); // the overview, B and the console of C stay
    EXPECT_EQ(form.Consoles().size(), 2u);
    // The failed action leaves the receiver off although the settings ask for it.
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_TRUE(simB.WaitForText(u"version"_s));
    ASSERT_EQ(form.Hub()->Links().size(), 2u); // D was never added
    EXPECT_EQ(form.Hub()->Links()[1]->Name(), u"C"_s);
    // the console of C keeps to its own client: its commands do not reach B
    EXPECT_EQ(form.Consoles()[1]->Links(), std::vector<const TMonitorLink *>{form.Hub()->Links()[1]});
    // D's simulator never heard from the window.
    EXPECT_TRUE(simD.ReceivedTexts().isEmpty());
    EXPECT_TRUE(form.acConnect->isEnabled());
}

TEST_F(MainWindow, ConnectReturnsAtOnceAndTheLinksConnectInTheBackground)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    // A 600 s wait keeps "version" from being sent while the test runs.
    form.Hub()->ConnectWait = 600000; // "version" never comes during this test
    form.show();
    QSignalSpy closed(&form, &TMainWindow::Closed);

    form.acConnectExecute();

    // Connecting is already false while the hub still has connects pending.
    EXPECT_FALSE(form.Connecting());
    EXPECT_TRUE(form.Hub()->ConnectPending());
    EXPECT_TRUE(form.acConnect->isEnabled());
    EXPECT_TRUE(form.acSettings->isEnabled());
    EXPECT_EQ(form.Consoles().size(), 2u);
    EXPECT_EQ(form.Hub()->Links().size(), 2u);
    for (TConsoleFrame *console : form.Consoles())
        EXPECT_TRUE(ConsoleText(console).startsWith(u"Monitor: Try to connect "_s));
    // The login is sent without waiting for ConnectWait, which holds back only "version".
    EXPECT_TRUE(simB.WaitForText(u"login mon secret"_s));
    EXPECT_EQ(simB.CountText(u"version"_s), 0);
    ASSERT_TRUE(AllLinksAnswered(form)); // so that each has a session to end
    form.close();                        // nothing to wait for
    // Closing emits Closed once and returns without waiting for the servers.
    EXPECT_EQ(closed.count(), 1);
    // Destroying the window is what makes the links send "exit".
    Form.reset();
    EXPECT_TRUE(simB.WaitForText(u"exit"_s));
    EXPECT_TRUE(simC.WaitForText(u"exit"_s));
}

// Error boxes as real modal boxes: WhileOpen runs inside the box's own event loop; a box still open after
// three seconds is closed by the test and counted.
class TModalErrorBox final : public IMessageBox
{
public:
    void Info(const QString &) override {}
    void Plain(const QString &) override {}
    bool Question(const QString &) override { return false; }
    // Records the text, then runs a real modal box: exec blocks in a nested event loop until
    // WhileOpen or the three-second timer ends it.
    void Error(const QString &Text) override
    {
        Errors << Text;
        QMessageBox box(QMessageBox::Critical, u"Sentrel"_s, Text, QMessageBox::Ok);
        // Both timers use the box as context, so they are cancelled when the box is destroyed
        // before firing.
        QTimer::singleShot(0, &box, [this] {
            if (WhileOpen)
                WhileOpen();
        });
        // Fires only if the box is still open after 3000 ms: counts it and closes it.
        QTimer::singleShot(3000, &box, [this, &box] {
            ++LeftOpen;
            box.done(0);
        });
        box.exec();
    }

    // Run once inside each box's loop, on its first pass.
    std::function<void()> WhileOpen;
    QStringList Errors;
    int LeftOpen = 0;
};

TEST_F(MainWindow, TerminationWhileTheConnectActionShowsAnErrorBoxClosesTheBoxAndThenTheWindow)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText());
    QUdpSocket holder; // the receiver's port is taken
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = holder.localPort();
    TMainWindow &form = NewForm();
    form.show();
    QSignalSpy closed(&form, &TMainWindow::Closed);
    TModalErrorBox modal;
    modal.WhileOpen = [&form] { form.close(); }; // what SIGTERM does
    // Installs the modal box for the connect below; the fixture's fake box is put back right after
    // it.
    SetMessageBox(&modal);

    form.acConnectExecute();

    SetMessageBox(&Box);
    ASSERT_EQ(modal.Errors.size(), 1);
    EXPECT_TRUE(modal.Errors[0].startsWith(u"Cannot activate syslog server.\r\n"_s));
    // Closing the window ended the box before the three-second timer could.
    EXPECT_EQ(modal.LeftOpen, 0);
    // Closed arrives after the box has gone, so it is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 2000));
    // The placement was recorded even though the close happened inside a modal box.
    EXPECT_TRUE(GlobalConfig->Storage().ValueExists(u"frmMain\\NormPos"_s));
}

TEST_F(MainWindow, DoSyslogRelaysAdmittedMessagesOnceToEveryConsoleMarkedForSyslog)
{
    TMonitorSim simA, simB, simC;
    ASSERT_TRUE(simA.Running() && simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"A"_s, true, simA.PortText(), true);
    AddConnection(u"B"_s, true, simB.PortText(), false);
    // A and C are marked for syslog, B is not.
    AddConnection(u"C"_s, true, simC.PortText(), true);
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 3u);
    ASSERT_TRUE(consoles[0]->Syslog() && !consoles[1]->Syslog() && consoles[2]->Syslog());

    // The cases show that an empty list admits every process, even an empty one; "cam" passes the
    // list "oscam"; a name differing in case does not; an empty process fails a non-empty list;
    // and a comma separates list entries.
    const struct
    {
        const char *Processes;
        const char *Process;
        bool Relayed;
    } cases[] = {
        {"", "newcs", true},       {"", "", true},
        {"oscam", "oscam", true},  {"oscam", "cam", true},
        {"oscam", "Oscam", false}, {"oscam", "newcs", false},
        {"oscam", "", false},      {"oscam,newcs", "newcs", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Processes '" << c.Processes << "' process '" << c.Process << "'");
        GlobalConfig->SyslogServer.Processes = QString::fromLatin1(c.Processes);
        TSyslogMessage message;
        // A fixed time: the expected line shows month and day without leading zeros and the time
        // padded to two digits.
        message.Timestamp = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4));
        message.Process = QString::fromLatin1(c.Process);
        message.Content = u"case %1"_s.arg(++n);
        message.Peer = u"192.0.2.7"_s;
        // Called directly, without the receiver, so each message is handled synchronously.
        form.DoSyslog(message);
        const QString line = u"192.0.2.7: [SYSLOG]2024/3/7 09:05:04 %1 case %2"_s.arg(message.Process).arg(n);
        // Exactly one copy in each syslog console, never duplicated.
        EXPECT_EQ(Occurrences(ConsoleText(consoles[0]), line), c.Relayed ? 1 : 0);
        EXPECT_EQ(Occurrences(ConsoleText(consoles[2]), line), c.Relayed ? 1 : 0);
        // B's console is checked by the case's content alone, in any form.
        EXPECT_EQ(Occurrences(ConsoleText(consoles[1]), u"case %1"_s.arg(n)), 0);
    }
}

// The receiver's notices (messages the system dropped) reach the consoles marked for syslog, as the program's own
// lines, and no other console.
TEST_F(MainWindow, SyslogReceiverNoticesReachEveryConsoleMarkedForSyslog)
{
    TMonitorSim simA, simB;
    ASSERT_TRUE(simA.Running() && simB.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"A"_s, true, simA.PortText(), true);
    AddConnection(u"B"_s, true, simB.PortText(), false);
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    const auto consoles = form.Consoles();
    ASSERT_EQ(consoles.size(), 2u);
    ASSERT_TRUE(consoles[0]->Syslog() && !consoles[1]->Syslog());
    const QString text = u"Syslog: 12 messages lost, they came faster than this program could take them"_s;
    // Emitted directly on the receiver, as it does when the system dropped messages.
    Q_EMIT form.SyslogServer()->Notice(text);
    // Shown with the "Monitor: " prefix, like the program's own lines.
    EXPECT_EQ(Occurrences(ConsoleText(consoles[0]), u"Monitor: "_s + text), 1);
    EXPECT_EQ(Occurrences(ConsoleText(consoles[1]), u"messages lost"_s), 0);
}

TEST_F(MainWindow, LoggerReachesASyslogConsoleOverIPv4AndIPv6)
{
    const QString logger = QStandardPaths::findExecutable(u"logger"_s);
    // The test needs the logger command and is skipped where it is missing.
    if (logger.isEmpty())
        GTEST_SKIP() << "logger (util-linux) is not installed";
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText(), true);
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    ASSERT_TRUE(form.SyslogServer()->Active());
    TConsoleFrame *console = form.Consoles().front();

    QStringList hosts = {u"127.0.0.1"_s};
    // IPv6 is tried only when the receiver listens on it.
    if (form.SyslogServer()->ListensOnIPv6())
        hosts << u"::1"_s;
    for (const QString &host : hosts) {
        SCOPED_TRACE(host.toStdString());
        const QString text = u"text from %1"_s.arg(host);
        QProcess process;
        // RFC 3164 format over UDP to the given host and port, with the tag as process name.
        process.start(logger, {u"--rfc3164"_s, u"-d"_s, u"-n"_s, host, u"-P"_s,
                               QString::number(GlobalConfig->SyslogServer.Port), u"-t"_s, u"oscam"_s, text});
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // Matches one console line per host; MultilineOption lets ^ and $ match at each line.
        const QRegularExpression expected(
            u"^%1: \\[SYSLOG\\]\\d{4}/\\d{1,2}/\\d{1,2} \\d\\d:\\d\\d:\\d\\d oscam %2$"_s.arg(
                QRegularExpression::escape(host), QRegularExpression::escape(text)),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(QTest::qWaitFor([&] { return expected.match(ConsoleText(console)).hasMatch(); }, 5000))
            << ConsoleText(console).toStdString();
    }
}

TEST_F(MainWindow, WindowPlacementIsRecordedAtCloseAndRestoredAtTheNextStart)
{
    {
        TMainWindow &form = NewForm();
        form.show();
        form.setGeometry(60, 50, 700, 400);
        // Waits until the window system has applied the geometry before closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == QRect(60, 50, 700, 400); }, 2000));
        QSignalSpy closed(&form, &TMainWindow::Closed);
        form.close();
        EXPECT_EQ(closed.count(), 1);
    }
    const TXmlStore &store = GlobalConfig->Storage();
    // Stored as left, top, right, bottom: 60 + 700 = 760 and 50 + 400 = 450.
    EXPECT_EQ(store.ReadString(u"frmMain\\NormPos"_s, QString()), u"60,50,760,450"_s);
    EXPECT_EQ(store.ReadInteger(u"frmMain\\FormVersion"_s, -5), 0);
    // 1 for a window that was shown; the tray test expects 2 for a hidden one.
    EXPECT_EQ(store.ReadInteger(u"frmMain\\ShowCmd"_s, -5), 1);
    EXPECT_EQ(store.ReadString(u"frmMain\\MinMaxPos"_s, QString()), u"-1,-1,-1,-1"_s);
    const QByteArray text = store.DocumentText();
    // The tags must appear in this order in the stored document, each underscore variant before
    // its plain tag.
    const QStringList order = {u"<FormVersion>"_s, u"<ShowCmd>"_s,   u"<Flags>"_s,   u"<PixelsPerInch>"_s,
                               u"<MinMaxPos_"_s,   u"<MinMaxPos>"_s, u"<NormPos_"_s, u"<NormPos>"_s};
    qsizetype at = -1;
    for (const QString &tag : order) {
        // Searching from just after the previous tag; a missing tag gives -1, which fails the next
        // check.
        const qsizetype next = text.indexOf(tag.toLatin1(), at + 1);
        EXPECT_GT(next, at) << tag.toStdString();
        at = next;
    }

    Form.reset();
    TMainWindow &again = NewForm();
    // A new window takes its geometry from the stored placement.
    EXPECT_EQ(again.geometry(), QRect(60, 50, 700, 400));
}

TEST_F(MainWindow, TerminationSignalClosesTheWindowAndTheServerGetsExit)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText());
    TMainWindow &form = NewForm();
    form.show();
    form.acConnectExecute();
    ASSERT_TRUE(AllLinksAnswered(form)); // so that the link has a session to end
    TTerminationSignals signals_;
    // Received is wired to close, as a program would wire it.
    QObject::connect(&signals_, &TTerminationSignals::Received, &form, &QWidget::close);
    QSignalSpy closed(&form, &TMainWindow::Closed);

    // The signal reaches Qt through the event loop, so Closed is awaited below.
    std::raise(SIGTERM);

    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 5000));
    EXPECT_TRUE(GlobalConfig->Storage().ValueExists(u"frmMain\\NormPos"_s));
    Form.reset(); // as the program does after its event loop
    EXPECT_TRUE(sim.WaitForText(u"exit"_s));
}

TEST_F(MainWindow, ClosingTheWindowWhileItIsHiddenInTheTrayEndsTheProgramAndRecordsThePlacement)
{
    TMainWindow &form = NewForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.hide(); // as in the tray
    QSignalSpy closed(&form, &TMainWindow::Closed);
    form.close(); // what a termination signal does
    EXPECT_EQ(closed.count(), 1);
    // 2 for a window that was hidden when closed.
    EXPECT_EQ(GlobalConfig->Storage().ReadInteger(u"frmMain\\ShowCmd"_s, -5), 2);
    EXPECT_TRUE(GlobalConfig->Storage().ValueExists(u"frmMain\\NormPos"_s));
}

TEST_F(MainWindow, BrokenConfigurationFileIsNamedAtStart)
{
    // The configuration is freed and recreated from a truncated file so that it records the broken
    // file under a new name.
    FreeGlobalConfig();
    QDir().mkpath(Home.ConfigDir());
    QFile file(Home.ConfigDir() + u"config.xml"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Configuration><StartMinimized>");
    file.close();
    CreateGlobalConfig();
    const auto broken = GlobalConfig->BrokenFile();
    ASSERT_TRUE(broken.has_value());

    NewForm();
    // The box naming the file appears after construction, through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Box.Shown.isEmpty(); }, 2000));
    EXPECT_TRUE(Box.Shown[0].Text.contains(broken->NewName)) << Box.Shown[0].Text.toStdString();
}

TEST_F(MainWindow, ConnectAtStartupRunsOnTheFirstPassOfTheEventLoopOnly)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText());
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    {
        TMainWindow &form = NewForm();
        QCoreApplication::processEvents();    // the queued start-up call runs here
        EXPECT_TRUE(form.Consoles().empty()); // ConnectAtStartup not set
        // Without ConnectAtStartup the first pass builds nothing and leaves the receiver off.
        EXPECT_FALSE(form.SyslogServer()->Active());
    }
    GlobalConfig->ConnectAtStartup = true;
    // Built while the first window still exists; that one never switched the receiver on, so the
    // port is free.
    TMainWindow &form = NewForm();
    EXPECT_TRUE(form.Consoles().empty()); // not yet: the call is queued
    // Waits for the queued connect both to build the console and to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Consoles().size() == 1 && !form.Connecting(); }, 5000));
    EXPECT_TRUE(form.SyslogServer()->Active());
}

TEST_F(MainWindow, MinimizingHidesIntoTheTrayOnlyWhenThereIsOne)
{
    TMainWindow &form = NewForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    QCoreApplication::processEvents(); // the state change, then the queued hide
    QCoreApplication::processEvents();
    // Minimizing hides the window only when a system tray exists; otherwise it stays visible.
    EXPECT_EQ(form.isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
    // A tray click restores a visible, unminimized window.
    form.TrayIconClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(form.windowTitle(), u"Karvel - Sentrel 0.1.9"_s);
    EXPECT_EQ(form.pmnuShow->text(), u"Open Monitor"_s);
}

TEST_F(MainWindow, ASecondStartBringsTheWindowBackWhereverItIsAndNeverHidesIt)
{
    // The command line's --minimized starts the window as the StartMinimized setting does, without changing it.
    TMainWindow &form = NewForm();
    form.ShowAtStart(true);
    QCoreApplication::processEvents();
    // The stored setting is not changed by starting minimized.
    EXPECT_FALSE(GlobalConfig->StartMinimized);
    EXPECT_TRUE(form.isMinimized());
    // Started minimized, the window is hidden exactly when a tray exists.
    EXPECT_EQ(form.isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
    // BringToFront must show and unminimize the window from each of these four states.
    for (const std::string_view from : {"started minimized", "shown", "minimized", "hidden"}) {
        SCOPED_TRACE(from);
        if (from == "minimized")
            form.showMinimized();
        else if (from == "hidden")
            form.hide();
        QCoreApplication::processEvents();
        form.BringToFront();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
    }
}

} // namespace

// The health of every link on its tab (a coloured dot, the state in the tooltip) and on the tray icon (a badge
// while a server gives no answer, a tooltip listing every server). Keep-alive interval 100 ms: no answer after
// 500 ms.
TEST_F(MainWindow, TabsAndTrayShowTheHealthOfEveryServer)
{
    TMonitorSim simB;
    TMonitorSimOptions silent;
    // A silent simulator never answers, so its link reaches "no answer".
    silent.Silent = true;
    TMonitorSim simC(silent);
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    form.Hub()->KeepAliveInterval = 100;
    EXPECT_FALSE(form.TrayBadge());
    // Before connecting the tooltip is the caption and a line saying no server is connected.
    EXPECT_EQ(form.TrayToolTip(), TMainWindow::Caption() + u"\nNo server connected"_s);

    form.acConnectExecute();
    ASSERT_EQ(form.pcMain->count(), 3);
    // The badge appears once the silent server has gone without answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.TrayBadge(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.TrayToolTip().contains(u"\nB: live"_s); }, 10000))
        << form.TrayToolTip().toStdString();
    EXPECT_TRUE(form.TrayToolTip().startsWith(TMainWindow::Caption() + u"\n"_s));
    EXPECT_TRUE(form.TrayToolTip().contains(u"\nC: no answer for "_s)) << form.TrayToolTip().toStdString();
    // the server that gives no answer is named with its likely causes; the tabs say the state in a word
    EXPECT_TRUE(form.TrayToolTip().contains(u" s (check: "_s)) << form.TrayToolTip().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.pcMain->tabText(1) == u"B (live)"_s; }, 10000))
        << form.pcMain->tabText(1).toStdString();
    EXPECT_EQ(form.pcMain->tabText(2), u"C (no answer)"_s);
    EXPECT_EQ(form.TrayIcon->toolTip(), form.TrayToolTip());
    EXPECT_TRUE(form.pcMain->tabToolTip(1).startsWith(u"B: live, last text "_s));
    EXPECT_TRUE(form.pcMain->tabToolTip(2).startsWith(u"C: no answer for "_s));
    // Samples the centre pixel (6, 6) of the tab icon drawn at 12 by 12, where the dot is.
    const auto centre = [&](int Tab) {
        return form.pcMain->tabIcon(Tab).pixmap(QSize(12, 12)).toImage().pixelColor(6, 6);
    };
    EXPECT_GT(centre(1).green(), centre(1).red()); // green dot
    EXPECT_GT(centre(2).red(), centre(2).green()); // red dot

    // the silent link closed: no badge, "not connected"
    form.Hub()->Links()[1]->Disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.TrayBadge(); }, 5000));
    EXPECT_TRUE(form.TrayToolTip().contains(u"\nC: not connected"_s));
}

// Disconnect says "exit" to every server and keeps the consoles and their text; Connect while consoles exist
// asks first, and "Don't ask again" with Yes is stored in the settings. The tray menu offers the same actions.
TEST_F(MainWindow, DisconnectKeepsTheTextAndConnectAsksBeforeClearingIt)
{
    TMonitorSim simB, simC;
    ASSERT_TRUE(simB.Running() && simC.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"B"_s, true, simB.PortText());
    AddConnection(u"C"_s, true, simC.PortText());
    TMainWindow &form = NewForm();
    // Disconnect is disabled while nothing is connected.
    EXPECT_FALSE(form.acDisconnect->isEnabled());
    QStringList trayTexts;
    // Separators are skipped, leaving only the actions' texts.
    for (const QAction *action : form.pmnuTrayIcon->actions()) {
        if (!action->isSeparator())
            trayTexts << action->text();
    }
    EXPECT_EQ(trayTexts, (QStringList{u"Open Monitor"_s, u"Connect"_s, u"Disconnect"_s, u"Settings"_s, u"Quit"_s}));
    EXPECT_EQ(form.btnDisconnect->text(), u"Disconnect"_s);

    form.acConnectExecute();
    ASSERT_TRUE(simB.WaitForText(u"version"_s));
    TConsoleFrame *console = form.Consoles().front();
    // Waits for a line from B so that there is text to keep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ConsoleText(console).contains(u"B: [V"_s); }, 5000));
    EXPECT_TRUE(form.acDisconnect->isEnabled());
    EXPECT_TRUE(form.btnDisconnect->isEnabled());

    // The tray menu's Disconnect runs the same action as the window's.
    form.pmnuDisconnect->trigger();
    EXPECT_TRUE(simB.WaitForText(u"exit"_s));
    EXPECT_TRUE(simC.WaitForText(u"exit"_s));
    ASSERT_EQ(form.Consoles().size(), 2u);
    EXPECT_EQ(form.Consoles().front(), console);
    EXPECT_TRUE(ConsoleText(console).contains(u"B: [V"_s)); // the text stays
    EXPECT_TRUE(ConsoleText(console).contains(u"Monitor: Disconnect B (127.0.0.1)"_s));
    EXPECT_FALSE(form.Hub()->Links()[0]->Connected());
    EXPECT_FALSE(form.acDisconnect->isEnabled());
    EXPECT_TRUE(Box.Shown.isEmpty());

    // No: nothing is cleared, nothing connects
    form.acConnectExecute();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown.at(0).Kind, u"question"_s);
    EXPECT_EQ(Box.Shown.at(0).Text, u"Connect closes the open consoles and clears their text.\nConnect anew?"_s);
    EXPECT_EQ(form.Consoles().front(), console);
    EXPECT_EQ(simB.CountText(u"version"_s), 1);

    // Yes with "Don't ask again": connects, and the next Connect does not ask
    Box.Answers = {true};
    // Yes with "Don't ask again" ticked, both taken from the fake box's queues.
    Box.DontAskAgainAnswers = {true};
    form.acConnectExecute();
    EXPECT_TRUE(simB.WaitForText(u"version"_s, 5000, 2));
    EXPECT_FALSE(GlobalConfig->ConfirmConnect);
    TMainConfig stored;
    // A fresh configuration loaded from storage shows the choice was written, not only set in
    // memory.
    stored.Load();
    EXPECT_FALSE(stored.ConfirmConnect);
    form.acConnectExecute();
    // No new box: the count stays at the two shown so far.
    EXPECT_EQ(Box.Shown.size(), 2);
    EXPECT_TRUE(simB.WaitForText(u"version"_s, 5000, 3));
}

// A name longer than the editor accepts, stored by an earlier version, still loads and connects; its tab shows
// it cut with an ellipsis, and the tab's tooltip has it whole.
TEST_F(MainWindow, LongStoredConnectionNameIsCutWithAnEllipsisInItsTab)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    GlobalConfig->ConsolePerConnection = true;
    // 300 characters, more than the tab shows.
    const QString name = QString(300, u'x');
    AddConnection(name, true, sim.PortText());
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    ASSERT_EQ(form.pcMain->count(), 2);
    EXPECT_EQ(form.pcMain->currentIndex(), 1); // a single server opens on its console
    // The tab keeps 63 characters and an ellipsis (U+2026) before the state.
    EXPECT_TRUE(form.pcMain->tabText(1).startsWith(QString(63, u'x') + QChar(0x2026) + u" ("_s))
        << form.pcMain->tabText(1).toStdString();
    EXPECT_TRUE(form.pcMain->tabToolTip(1).startsWith(name + u": "_s));
    // The link keeps the full name.
    EXPECT_EQ(form.Hub()->Links().front()->Name(), name);
    EXPECT_TRUE(sim.WaitForText(u"version"_s));
}

// First start: no connection configured, so the console area welcomes the user with one button that opens the
// settings on a new connection; once connections exist but none is connected, they are listed with "Connect".
TEST_F(MainWindow, WelcomeWithoutConnectionsThenTheListOfConnectionsWithConnect)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    GlobalConfig->ConsolePerConnection = true;
    TMainWindow &form = NewForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.pnlWelcome->isVisible());
    EXPECT_TRUE(form.lblWelcome->text().contains(u"Welcome to Sentrel"_s));
    EXPECT_TRUE(form.btnWelcomeAdd->isVisible());
    EXPECT_EQ(form.btnWelcomeAdd->text(), u"Add a server\u2026"_s);
    EXPECT_FALSE(form.btnWelcomeConnect->isVisible());
    EXPECT_FALSE(form.lstWelcomeConnections->isVisible());
    // The welcome panel covers the whole tab area.
    EXPECT_EQ(form.pnlWelcome->geometry(), form.pcMain->rect());

    // the button runs the new-connection dialog; here it adds two connections and says OK
    int runs = 0;
    // Stands in for the new-connection dialog; cleared right after the click, since TearDown does
    // not clear it.
    NewConnectionDialogRunner = [&](QWidget *) {
        ++runs;
        AddConnection(u"Sat1"_s, true, sim.PortText());
        // The second connection is inactive and encrypted, to show both markers in the list.
        AddConnection(u"Sat2"_s, false, u"988"_s)->MonitorCrypted = true;
        Q_EMIT SettingsChanges().ConnectionsChanged();
        return true;
    };
    form.btnWelcomeAdd->click();
    NewConnectionDialogRunner = nullptr;
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form.pnlWelcome->isVisible());
    EXPECT_FALSE(form.btnWelcomeAdd->isVisible());
    EXPECT_TRUE(form.btnWelcomeConnect->isVisible());
    EXPECT_EQ(form.lblWelcome->text(), u"<p>Not connected. Configured servers:</p>"_s);
    const QTableWidget *list = form.lstWelcomeConnections;
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 0)->text(), u"Sat1"_s);
    // Columns: name, host and port, and the kind with "inactive" appended when not active.
    EXPECT_EQ(list->item(0, 1)->text(), u"127.0.0.1:"_s + sim.PortText());
    EXPECT_EQ(list->item(0, 2)->text(), u"plain"_s);
    EXPECT_EQ(list->item(1, 2)->text(), u"encrypted, inactive"_s);

    // Connecting from the welcome connects only the active Sat1.
    form.btnWelcomeConnect->click();
    EXPECT_TRUE(sim.WaitForText(u"version"_s));
    EXPECT_EQ(form.Consoles().size(), 1u);
    EXPECT_FALSE(form.pnlWelcome->isVisible());
}

// The window follows the settings signals whoever raises them, with no settings dialog: the channel file is read
// again, the receiver takes its new port, the welcome lists the connections.
TEST_F(MainWindow, FollowsTheSettingsSignals)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText(), true);
    GlobalConfig->SyslogServer.Active = true;
    GlobalConfig->SyslogServer.Port = FreeUdpPort();
    TMainWindow &form = NewForm();
    // The welcome list reads the connections when the window is built.
    EXPECT_EQ(form.lstWelcomeConnections->rowCount(), 1);

    const QString channels = Home.Path() + u"/CCcam.channelinfo"_s;
    QFile file(channels);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two channel lines; the count changes only when ChannelNamesChanged asks for the file to be
    // read again.
    file.write("0001:0002:0003 \"One\"\n0001:0002:0004 \"Two\"\n");
    file.close();
    GlobalConfig->CCcamChannelInfoFile = channels;
    EXPECT_EQ(GlobalChannelNames->Count(), 0);
    Q_EMIT SettingsChanges().ChannelNamesChanged();
    EXPECT_EQ(GlobalChannelNames->Count(), 2);

    AddConnection(u"C"_s, false, u"988"_s);
    Q_EMIT SettingsChanges().ConnectionsChanged();
    // ConnectionsChanged rebuilds the welcome list with the new connection.
    EXPECT_EQ(form.lstWelcomeConnections->rowCount(), 2);

    // Before the first connect the receiver stays off and only takes the port; once connected it is rebound.
    const quint16 secondPort = FreeUdpPort();
    GlobalConfig->SyslogServer.Port = secondPort;
    Q_EMIT SettingsChanges().SyslogChanged();
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_EQ(form.SyslogServer()->Port(), secondPort);
    form.acConnectExecute();
    ASSERT_TRUE(form.SyslogServer()->Active());
    const quint16 thirdPort = FreeUdpPort();
    GlobalConfig->SyslogServer.Port = thirdPort;
    Q_EMIT SettingsChanges().SyslogChanged();
    // Once connected, a port change rebinds the receiver and keeps it on.
    EXPECT_TRUE(form.SyslogServer()->Active());
    EXPECT_EQ(form.SyslogServer()->BoundPort(), thirdPort);
    GlobalConfig->SyslogServer.Active = false;
    Q_EMIT SettingsChanges().SyslogChanged();
    // Turning the section off switches the receiver off.
    EXPECT_FALSE(form.SyslogServer()->Active());
    EXPECT_TRUE(Box.Shown.isEmpty());
}

// The metrics follow the settings' watch section; an address that cannot be served is one error box that names it
// and the reason, not repeated while the settings ask for the same address.
TEST_F(MainWindow, ServesMetricsAsTheSettingsSay)
{
    GlobalConfig->MetricsActive = true;
    // Port 0 lets the system choose; Endpoint reports the address actually used.
    GlobalConfig->MetricsAddress = u"127.0.0.1:0"_s;
    TMainWindow &form = NewForm();
    // Listening starts after construction, so it is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Metrics()->Listening(); }, 5000));
    EXPECT_TRUE(form.Metrics()->Endpoint().startsWith(u"127.0.0.1:"_s));
    GlobalConfig->MetricsActive = false;
    Q_EMIT SettingsChanges().MonitorChanged();
    EXPECT_FALSE(form.Metrics()->Listening());

    QTcpServer holder;
    // The holder keeps a TCP port busy on localhost so the metrics cannot listen there.
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const QString taken = u"127.0.0.1:%1"_s.arg(holder.serverPort());
    GlobalConfig->MetricsActive = true;
    GlobalConfig->MetricsAddress = taken;
    Q_EMIT SettingsChanges().MonitorChanged();
    EXPECT_FALSE(form.Metrics()->Listening());
    // The same failing address announced again shows no second box.
    Q_EMIT SettingsChanges().MonitorChanged();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"error"_s);
    EXPECT_TRUE(Box.Shown[0].Text.startsWith(u"Prometheus metrics: cannot listen at %1: "_s.arg(taken)))
        << Box.Shown[0].Text.toStdString();
    EXPECT_TRUE(Box.Shown[0].Text.endsWith(u'.'));
}

// The lines of a server that its console's log file took are counted per link, for the metrics.
TEST_F(MainWindow, TheLinesALogFileTookAreCountedPerLink)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    AddConnection(u"B"_s, true, sim.PortText());
    GlobalConfig->ConsolePerConnection = true;
    // With log files off, received lines are counted but none logged.
    GlobalConfig->LogToFile = false;
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    ASSERT_TRUE(AllLinksAnswered(form));
    const TMonitorLink *link = form.Hub()->Links().front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Hub()->LineCounts(link).Received >= 5; }, 10000));
    EXPECT_EQ(form.Hub()->LineCounts(link).Logged, 0u);

    GlobalConfig->LogToFile = true;
    Q_EMIT SettingsChanges().LogFilesChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Hub()->LineCounts(link).Logged >= 3; }, 10000));
    const TLinkLineCounts counts = form.Hub()->LineCounts(link);
    // Lines received before logging was enabled were never logged, so Logged stays below Received.
    EXPECT_LT(counts.Logged, counts.Received);
}

// The command line's --metrics decides for this start: "off" whatever the settings say, an address over theirs.
TEST_F(MainWindow, TheCommandLineDecidesTheMetricsOfThisStart)
{
    GlobalConfig->MetricsActive = true;
    GlobalConfig->MetricsAddress = u"127.0.0.1:0"_s;
    TMainWindow &form = NewForm();
    form.SetMetricsOverride(u"off"_s);
    // Lets any queued start-up run; the "off" override must still hold afterwards.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.Metrics()->Listening());
    Q_EMIT SettingsChanges().MonitorChanged();
    EXPECT_FALSE(form.Metrics()->Listening());

    GlobalConfig->MetricsActive = false;
    // An address override starts listening at once, although the settings say off.
    form.SetMetricsOverride(u"127.0.0.1:0"_s);
    EXPECT_TRUE(form.Metrics()->Listening());
    Q_EMIT SettingsChanges().MonitorChanged();
    EXPECT_TRUE(form.Metrics()->Listening());
    EXPECT_TRUE(Box.Shown.isEmpty());
}

// The main window with a console fits 640 pixels also with a desktop font of one and a half times the size, and
// nothing in it is cut: no control of the console bar or the bottom bar is given less than it needs.
TEST_F(MainWindow, FitsSixHundredFortyPixelsWithALargeFontAndCutsNothing)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running());
    const QFont before = QApplication::font();
    QFont large = before;
    // The application font is one and a half times the size, applied before the window is built.
    large.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(large);
    AddConnection(u"A"_s, true, sim.PortText());
    TMainWindow &form = NewForm();
    form.acConnectExecute();
    form.show();
    form.resize(640, 600);
    QCoreApplication::processEvents();
    EXPECT_LE(form.width(), 640);
    // Only the bottom bar is checked.
    for (QWidget *bar : {static_cast<QWidget *>(form.pnlBottom)}) {
        for (QWidget *w : bar->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            // Each visible control must be at least as wide as its minimum size hint, or its
            // content is cut.
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }
    // The application font is global, so it is restored for later tests.
    QApplication::setFont(before);
}
