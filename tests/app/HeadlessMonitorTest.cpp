// The monitor without a window against the simulator: its own consoles write the log files and keep no lines,
// alerts are marked in the console of their link and listed, syslog goes to the consoles marked for it, and each
// link change and alert is one line of output.
#include "app/HeadlessMonitor.h"

#include "app/MonitorCore.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ConsoleFeed.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "status/Alert.h"
#include "status/AlertList.h"
#include "status/ServerModel.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Upper bound, in milliseconds, for each wait.
constexpr int Wait = 15000;

class HeadlessMonitor : public ::testing::Test
{
protected:
    // Each test loads its own settings inside a temporary home and makes them the global ones.
    // File logging with an empty path is used, and LogText reads the files from the config folder.
    // Connecting at startup is turned off, so only Start connects.
    void SetUp() override
    {
        Config.Load();
        GlobalConfig = &Config;
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFilePath.clear();
        GlobalConfig->ConnectAtStartup = false;
    }
    void TearDown() override
    {
        // The monitor goes first, while GlobalConfig still points at this fixture's settings.
        Monitor.reset();
        GlobalConfig = nullptr;
    }

    void AddConnection(const QString &Name, quint16 Port, bool Syslog = false, bool Active = true)
    {
        TConnection *c = GlobalConfig->Connections.Add();
        c->Active = Active;
        c->Name = Name;
        c->Host = u"127.0.0.1"_s;
        c->MonitorPort = QString::number(Port);
        c->MonitorUser = u"mon"_s;
        // MonitorPass holds the EncryptPassword form, not the plain text.
        c->MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
        c->Syslog = Syslog;
    }
    THeadlessMonitor &NewMonitor()
    {
        // Each output line is recorded with its priority at the same index, so the position of a
        // line in Output also finds its priority.
        Monitor = std::make_unique<THeadlessMonitor>([this](int Priority, const QString &Line) {
            Output << Line;
            Priorities << Priority;
        });
        Monitor->Core()->Hub()->ConnectWait = 20;
        return *Monitor;
    }
    QString LogText(const QString &Name) const
    {
        // Events waiting in the queue are handled first, so that writes they carry reach the file
        // before it is read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile f(Home.ConfigDir() + Name);
        // A missing file reads as empty text, so the content checks simply fail.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool OutputHas(const QString &Line) const { return Output.contains(Line); }

    TTempHome Home;
    TMainConfig Config;
    std::unique_ptr<THeadlessMonitor> Monitor;
    QStringList Output;
    QList<int> Priorities;
};

} // namespace

TEST_F(HeadlessMonitor, LinesGoToTheLogFilesAndLinkChangesAndAlertsToTheOutput)
{
    TMonitorSimOptions options;
    options.Rate = 50;
    // Each active connection has its own simulator. The inactive 'Off' connection gets no link,
    // which is why two links and two consoles are expected.
    TMonitorSim simA(options), simB(options);
    ASSERT_TRUE(simA.Running() && simB.Running());
    GlobalConfig->ConsolePerConnection = true;
    AddConnection(u"A"_s, simA.Port());
    AddConnection(u"B"_s, simB.Port(), true);
    AddConnection(u"Off"_s, 9, false, false);
    THeadlessMonitor &monitor = NewMonitor();
    QString error;
    ASSERT_TRUE(monitor.Start(error)) << error.toStdString();
    TMonitorCore *core = monitor.Core();
    const std::vector<TMonitorLink *> links = core->Hub()->Links();
    ASSERT_EQ(links.size(), 2u);
    ASSERT_EQ(core->Consoles().size(), 2u);

    // links[1] is B, following the order in which connections were added. The wait ends once B has
    // logged at least 20 lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->Hub()->LineCounts(links[1]).Logged >= 20; }, Wait));
    for (const QString &name : {u"A"_s, u"B"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(OutputHas(
            u"sentrel: %1: connecting to 127.0.0.1:%2"_s.arg(name).arg((name == u"A"_s ? simA : simB).Port())));
        EXPECT_TRUE(
            OutputHas(u"sentrel: %1: answering at 127.0.0.1:%2"_s.arg(name).arg((name == u"A"_s ? simA : simB).Port())))
            << Output.join(u'\n').toStdString();
        EXPECT_TRUE(LogText(name + u".log"_s).contains(u"[LOG"_s));
    }
    // Headless consoles write to their files but keep no lines in their models.
    for (TConsoleFeed *console : core->Consoles())
        EXPECT_EQ(console->Model()->Store().Count(), 0);

    // an alert: a marker in the file of its link's console, a row of the list, one line of output
    TAlert alert;
    alert.Server = u"B"_s;
    alert.Kind = TAlertKind::Reader;
    alert.Subject = u"cardrdr"_s;
    alert.Text = u"reader cardrdr lost its card"_s;
    const int listed = core->Alerts()->rowCount(); // the simulated servers may have raised some of their own
    // Passing links[1] makes the alert belong to B, so its marker goes to B.log only.
    Q_EMIT core->Servers()->AlertRaised(links[1], alert);
    alert.Resolution = true;
    alert.Text = u"reader cardrdr has its card again"_s;
    Q_EMIT core->Servers()->AlertRaised(links[1], alert);
    EXPECT_TRUE(LogText(u"B.log"_s).contains(u"alert: reader cardrdr lost its card"_s));
    EXPECT_TRUE(LogText(u"B.log"_s).contains(u"resolved: reader cardrdr has its card again"_s));
    EXPECT_FALSE(LogText(u"A.log"_s).contains(u"cardrdr lost"_s));
    EXPECT_EQ(core->Alerts()->rowCount(), listed + 2);
    const qsizetype at = Output.indexOf(u"sentrel: B: alert: reader cardrdr lost its card"_s);
    ASSERT_GE(at, 0) << Output.join(u'\n').toStdString();
    // The alert line has warning priority, and its resolution is the very next line.
    EXPECT_EQ(Priorities.at(at), THeadlessMonitor::Warning);
    EXPECT_EQ(Output.at(at + 1), u"sentrel: B: resolved: reader cardrdr has its card again"_s);

    // syslog reaches the consoles marked for it only
    TSyslogMessage message;
    message.Process = u"oscam"_s;
    message.Content = u"relayed line"_s;
    message.Peer = u"192.0.2.7"_s;
    // Only B was added with Syslog set, so the relayed line reaches B.log and not A.log.
    core->DoSyslog(message);
    EXPECT_TRUE(LogText(u"B.log"_s).contains(u"relayed line"_s));
    EXPECT_FALSE(LogText(u"A.log"_s).contains(u"relayed line"_s));

    // Stopping prints each link's disconnection, and each simulator receives the exit text.
    monitor.Stop();
    EXPECT_TRUE(OutputHas(u"sentrel: A: disconnected"_s));
    EXPECT_TRUE(simA.WaitForText(u"exit"_s));
    EXPECT_TRUE(simB.WaitForText(u"exit"_s));
}

TEST_F(HeadlessMonitor, TheConsolesFollowTheSettingsAndNothingActiveIsRefused)
{
    THeadlessMonitor &monitor = NewMonitor();
    QString error;
    // With no connections configured, Start fails and puts its reason in error.
    EXPECT_FALSE(monitor.Start(error));
    EXPECT_FALSE(error.isEmpty());

    // links that never answer still get their consoles: one each, or one shared
    for (const bool perConnection : {true, false}) {
        SCOPED_TRACE(perConnection);
        // The same monitor is started twice with the connections rebuilt each time, so each Start
        // uses the settings as they are at that moment.
        GlobalConfig->Connections.Clear();
        GlobalConfig->ConsolePerConnection = perConnection;
        AddConnection(u"A"_s, 9);
        AddConnection(u"B"_s, 9);
        ASSERT_TRUE(monitor.Start(error)) << error.toStdString();
        const std::vector<TConsoleFeed *> consoles = monitor.Core()->Consoles();
        // Per-connection mode gives one console per link. Shared mode gives one console, marked
        // Shared, that holds both links.
        ASSERT_EQ(consoles.size(), perConnection ? 2u : 1u);
        EXPECT_EQ(consoles.front()->Shared(), !perConnection);
        EXPECT_EQ(consoles.back()->Links().size(), perConnection ? 1u : 2u);
        monitor.Stop();
        // Stop removes every console, so the next round starts from none.
        EXPECT_TRUE(monitor.Core()->Consoles().empty());
    }
}
