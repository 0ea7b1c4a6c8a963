/*
 * Tests TLinkHub against local TMonitorSim servers: adding links, connecting without blocking,
 * errors thrown to the caller, routing each received line to LogLine or StatusLine, tracking the
 * server's debug level, and disconnecting. ConnectLink only starts a connection, and Connected or
 * Failed come later from the Qt event loop. Every test therefore waits through QSignalSpy::wait or
 * QTest::qWaitFor, which run that loop. Whether a status receiver is set changes where status,
 * details and version replies go and whether the hub asks for the level by itself.
 */
#include "console/LinkHub.h"

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "support/MonitorSim.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds given to every wait; a server that never answers fails the assertion instead of
// hanging the run.
constexpr int Wait = 10000;

// Builds an active connection to the simulator's port on the local host, with the password stored
// encrypted so the hub has to decrypt it when the link connects.
TConnection SimConnection(const TMonitorSim &Sim, const QString &Name)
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

// Each test gets a fresh hub; spies and links all refer to this one member.
class LinkHub : public ::testing::Test
{
protected:
    LinkHub()
    {
        // A short ConnectWait keeps each connect quick, and ALinkClosedBeforeItsWaitIsOverFails
        // closes its link inside that wait.
        Hub.ConnectWait = 20;
        Hub.KeepAliveInterval = 60000; // no keep-alive traffic in between
    }

    // Owns the links that AddLink returns; the tests keep raw pointers to them.
    TLinkHub Hub;
};

TEST_F(LinkHub, ConnectReturnsAtOnceThenVersionAndConnected)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    QSignalSpy added(&Hub, &TLinkHub::LinkAdded);
    QSignalSpy connecting(&Hub, &TLinkHub::Connecting);
    QSignalSpy connected(&Hub, &TLinkHub::Connected);
    QSignalSpy failed(&Hub, &TLinkHub::Failed);
    // The second argument travels unchanged to LinkAdded's second parameter, as the check on 3
    // below shows.
    TMonitorLink *link = Hub.AddLink(SimConnection(sim, u"A"_s), 3);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).value<TMonitorLink *>(), link);
    EXPECT_EQ(added.at(0).at(1).toInt(), 3);
    EXPECT_EQ(link->Pass(), QString()); // decrypted only when it connects

    // Decrypting and the Connecting signal happen inside this call, while Connected only comes
    // once the event loop runs.
    Hub.ConnectLink(link);
    EXPECT_EQ(link->Pass(), u"secret"_s);
    ASSERT_EQ(connecting.count(), 1);
    EXPECT_EQ(connecting.at(0).at(0).value<TMonitorLink *>(), link);
    EXPECT_TRUE(Hub.ConnectPending());
    EXPECT_EQ(connected.count(), 0); // nothing waits inside ConnectLink

    // wait runs the event loop, and that is what lets the hub finish the connect and send its
    // login and version.
    ASSERT_TRUE(connected.wait(Wait));
    EXPECT_EQ(connected.at(0).at(0).value<TMonitorLink *>(), link);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(Hub.ConnectPending());
    EXPECT_TRUE(sim.WaitForText(u"version"_s));
    // The login text has to reach the simulator before the version request.
    EXPECT_LT(sim.ReceivedTexts().indexOf(u"login mon secret"_s), sim.ReceivedTexts().indexOf(u"version"_s));
}

// A Disconnect right after ConnectLink ends in Failed rather than Connected, and no version
// request reaches the server.
TEST_F(LinkHub, ALinkClosedBeforeItsWaitIsOverFails)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    QSignalSpy connected(&Hub, &TLinkHub::Connected);
    QSignalSpy failed(&Hub, &TLinkHub::Failed);
    TMonitorLink *link = Hub.AddLink(SimConnection(sim, u"A"_s));
    Hub.ConnectLink(link);
    link->Disconnect();
    ASSERT_TRUE(failed.wait(Wait));
    EXPECT_EQ(failed.at(0).at(0).value<TMonitorLink *>(), link);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(sim.CountText(u"version"_s), 0);
}

// ConnectLink lets a bad setting escape as an exception, and the link it was given stays in Links.
TEST_F(LinkHub, ErrorsReachTheCallerWithTheLinkStillRegistered)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TConnection badPort = SimConnection(sim, u"Port"_s);
    // A port that is not a number passes AddLink and throws only once the link connects, after
    // Connecting was emitted.
    badPort.MonitorPort = u"port"_s;
    TConnection badPass = SimConnection(sim, u"Pass"_s);
    // A stored password that cannot be decrypted throws before Connecting, so that count stays at
    // one.
    badPass.MonitorPass = u"AAAA"_s;
    QSignalSpy connecting(&Hub, &TLinkHub::Connecting);
    EXPECT_THROW(Hub.ConnectLink(Hub.AddLink(badPort)), EConvertError);
    EXPECT_EQ(connecting.count(), 1); // the port is read when the link connects
    EXPECT_ANY_THROW(Hub.ConnectLink(Hub.AddLink(badPass)));
    EXPECT_EQ(connecting.count(), 1); // the password is checked before
    // Both failed links are still registered, in the order they were added.
    ASSERT_EQ(Hub.Links().size(), 2u);
    EXPECT_FALSE(Hub.Links()[1]->Connected());
}

TEST_F(LinkHub, LinesGoToTheirSignalWithTheirLink)
{
    TMonitorSim simA, simB;
    ASSERT_TRUE(simA.Running() && simB.Running());
    TMonitorLink *a = Hub.AddLink(SimConnection(simA, u"A"_s));
    TMonitorLink *b = Hub.AddLink(SimConnection(simB, u"B"_s));
    QSignalSpy connected(&Hub, &TLinkHub::Connected);
    Hub.ConnectLink(a);
    Hub.ConnectLink(b);
    // Both links must be connected before the line handlers are attached, so the handlers see
    // replies only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 2; }, Wait));

    QList<std::pair<TMonitorLink *, QString>> logLines, statusLines;
    QObject::connect(&Hub, &TLinkHub::LogLine, [&](TMonitorLink *Link, const QString &Text) {
        logLines.append({Link, Text});
    });
    QObject::connect(&Hub, &TLinkHub::StatusLine, [&](TMonitorLink *Link, const QString &Text) {
        statusLines.append({Link, Text});
    });
    // Counts one link's lines that contain "[I", the marker of a status reply.
    const auto statusOf = [](const QList<std::pair<TMonitorLink *, QString>> &Lines, TMonitorLink *Link) {
        int count = 0;
        for (const auto &line : Lines)
            count += line.first == Link && line.second.contains(u"[I"_s) ? 1 : 0;
        return count;
    };

    // without a status receiver a status reply is a line like any other
    b->Send(u"status"_s);
    // (the whole reply, to its last line, before the receiver is set)
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The "[IE" line is what this wait treats as the end of b's reply, so the count below
            // sees the whole reply.
            for (const auto &line : logLines)
                if (line.first == b && line.second.startsWith(u"[IE"_s))
                    return true;
            return false;
        },
        Wait));
    // With no receiver, the status reply arrived as several ordinary log lines and StatusLine
    // stayed silent.
    EXPECT_GT(statusOf(logLines, b), 1);
    EXPECT_TRUE(statusLines.isEmpty());

    QObject receiver;
    // From here on, status replies go to StatusLine and not to the console.
    Hub.SetStatusReceiver(&receiver);
    // Cleared so the checks below only see lines that came after the receiver was set.
    logLines.clear();
    a->Send(u"status"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(statusLines, a) > 0; }, Wait));
    // Only a was asked, so none of b's lines show up as a status reply.
    EXPECT_EQ(statusOf(statusLines, b), 0);
    EXPECT_EQ(statusOf(logLines, a), 0);

    // details replies go to the receiver only, the version to the receiver and the console
    const auto startingWith = [](const QList<std::pair<TMonitorLink *, QString>> &Lines, const QString &Start) {
        int count = 0;
        for (const auto &line : Lines)
            count += line.second.startsWith(Start) ? 1 : 0;
        return count;
    };
    a->Send(u"details 0"_s);
    a->Send(u"version"_s);
    // The version line's arrival in the log is the wait condition; by then the details reply must
    // be in StatusLine only, and the version must be there exactly once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startingWith(logLines, u"[V"_s) > 0; }, Wait));
    EXPECT_EQ(startingWith(statusLines, u"[V"_s), 1);
    EXPECT_GT(startingWith(statusLines, u"[D"_s), 0);
    EXPECT_EQ(startingWith(logLines, u"[D"_s), 0);

    // Ordinary log lines still reach LogLine while a status receiver is set.
    a->Send(u"log on"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &line : logLines)
                if (line.first == a && line.second.startsWith(u"[LOG"_s))
                    return true;
            return false;
        },
        Wait));
}

// The status receiver is set for the whole run: a log line that only mentions "[I" or "[D" in its text is still
// the console's.
TEST_F(LinkHub, LogLinesThatMentionAReplyKindStayInTheConsole)
{
    // The simulator is given a file holding one client line whose text contains a bracketed word
    // starting with "I".
    QTemporaryDir dir;
    QFile file(dir.filePath(u"lines.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("c (ecm) client1 (0500@023800/0000/0001) [IRDETO] found (120 ms)\n");
    file.close();
    TMonitorSimOptions options;
    options.LinesFile = file.fileName();
    options.Rate = 0;
    options.Count = 1;
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TMonitorLink *link = Hub.AddLink(SimConnection(sim, u"A"_s));
    QObject receiver;
    Hub.SetStatusReceiver(&receiver);
    QStringList logLines, statusLines;
    QObject::connect(&Hub, &TLinkHub::LogLine, [&](TMonitorLink *, const QString &Text) { logLines << Text; });
    QObject::connect(&Hub, &TLinkHub::StatusLine, [&](TMonitorLink *, const QString &Text) { statusLines << Text; });
    QSignalSpy connected(&Hub, &TLinkHub::Connected);
    Hub.ConnectLink(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 1; }, Wait));
    // The wait accepts the line on either signal, so a wrong routing fails the check below instead
    // of timing out.
    link->Send(u"log on"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logLines.filter(u"[LOG"_s).size() + statusLines.filter(u"[LOG"_s).size() >= 1; }, Wait))
        << logLines.join(u'\n').toStdString() << "\nstatus: " << statusLines.join(u'\n').toStdString();
    EXPECT_TRUE(statusLines.filter(u"[LOG"_s).isEmpty());
}

// The table fixes which lines carry a level: a DebugLevel entry in a "[D-" details line, or an
// "all debug_level=" log line of a monitor or http thread. Another thread's details, the same
// words inside a client line's message, a status line and a cut-off line all give -1.
TEST(ReadDebugLevel, DetailsOfTheServerThreadAndTheLogLineOfALevelSet)
{
    const struct
    {
        QString Line;
        int Level;
    } cases[] = {
        {u"[D-2002]       0|DebugLevel=0"_s, 0},
        {u"[D-5002]       0|DebugLevel=3"_s, 3},
        {u"[D-8002]       0|DebugLevel=65535"_s, 65535},
        {u"[D-5001]       0|System=x86_64-linux-gnu"_s, -1},
        // the details of another thread
        {u"[DS2000]12345678|DebugLevel=4"_s, -1},
        {u"[LOG029]2026/12/15 11:33:52 70D97F05 m  (monitor) all debug_level=8"_s, 8},
        {u"[LOG030]2026/12/15 11:33:54 70D97F05 m  (monitor) all debug_level=300"_s, 300},
        {u"[LOG031]2026/12/15 11:33:54 2A91F0C2 h    (webif) all debug_level=12"_s, 12},
        // a client's line that only says so in its text
        {u"[LOG032]2026/12/15 11:33:55 1AA82297 c   (client) user x (monitor) all debug_level=9"_s, -1},
        {u"[LOG033]2026/12/15 11:33:55 70D97F05 m   (client) plain monitor-client 127.0.0.1 granted (mon, lvl=4)"_s,
         -1},
        {u"[IB1000]       0|s|0|root|0|0|127.0.0.1|0|server| 16.12.26|06:29:15|12|0000@000000:0000||0|0|0|0|0|0|0|0|0|0"_s,
         -1},
        {u"[LOG0"_s, -1},
    };
    // SCOPED_TRACE names the line of the failing case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        EXPECT_EQ(ReadDebugLevel(c.Line), c.Level);
    }
}

// The server's level from the details the status receiver is sent (values above 255 too), and from the log line
// a level set brings while the log is on.
TEST_F(LinkHub, KnowsTheServersDebugLevelFromItsDetailsAndItsLog)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    QObject receiver;
    Hub.SetStatusReceiver(&receiver);
    QSignalSpy read(&Hub, &TLinkHub::DebugLevelRead);
    TMonitorLink *link = Hub.AddLink(SimConnection(sim, u"A"_s));
    Hub.ConnectLink(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->Answering(); }, Wait));
    // With a receiver set, the level stays unknown until it is asked for; the next test shows the
    // hub asking by itself when there is no receiver.
    EXPECT_EQ(Hub.DebugLevel(link), -1);

    // The request goes out as "details 0", and its reply sets the level and emits DebugLevelRead
    // once for this link.
    Hub.RequestDebugLevel(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 0; }, Wait));
    EXPECT_EQ(read.count(), 1);
    EXPECT_EQ(read.at(0).at(0).value<TMonitorLink *>(), link);

    // the log is off: only the details tell
    link->Send(u"debug 300"_s);
    // With the log off, the level set above only becomes known after asking again.
    Hub.RequestDebugLevel(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 300; }, Wait));

    link->Send(u"log on"_s);
    // With the log on, the log line that the level set brings updates the level without a request.
    link->Send(u"debug 4100"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 4100; }, Wait));
    // Both details requests came from RequestDebugLevel; the log path sends none.
    EXPECT_EQ(sim.CountText(u"details 0"_s), 2);
}

// Without a status receiver the hub asks for the server's details at connect and keeps its reply out of the
// console; a server that stops answering has an unknown level again.
TEST_F(LinkHub, WithoutAStatusReceiverAsksForTheLevelAtConnectAndForgetsItWhenTheServerGoesSilent)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    // A short keep-alive makes the paused server's silence noticed well within Wait.
    Hub.KeepAliveInterval = 100;
    QStringList logLines;
    QObject::connect(&Hub, &TLinkHub::LogLine, [&](TMonitorLink *, const QString &Text) { logLines << Text; });
    const auto starting = [&](const QString &Start) {
        return std::count_if(logLines.cbegin(), logLines.cend(), [&](const QString &l) { return l.startsWith(Start); });
    };
    TMonitorLink *link = Hub.AddLink(SimConnection(sim, u"A"_s));
    Hub.ConnectLink(link);
    // No request is made here: without a receiver the hub asks for the details itself once the
    // link connects.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == 0; }, Wait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return starting(u"[V"_s) == 1; }, Wait));
    // The reply to the hub's own request stays out of the console, while the version reply reaches
    // it.
    EXPECT_EQ(starting(u"[D"_s), 0);
    // a details reply nobody here asked for is the console's as before
    link->Send(u"details 0"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starting(u"[DE"_s) == 1; }, Wait));

    QSignalSpy read(&Hub, &TLinkHub::DebugLevelRead);
    // Once the server stops answering, the level goes back to -1 and DebugLevelRead fires once for
    // that change.
    ASSERT_TRUE(sim.Pause());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Hub.DebugLevel(link) == -1; }, Wait));
    EXPECT_EQ(read.count(), 1);
}

TEST_F(LinkHub, DisconnectAllTellsEachConnectedLinkAndSendsExit)
{
    TMonitorSim simA, simB;
    ASSERT_TRUE(simA.Running() && simB.Running());
    TMonitorLink *a = Hub.AddLink(SimConnection(simA, u"A"_s));
    TMonitorLink *b = Hub.AddLink(SimConnection(simB, u"B"_s));
    // A link that never connects gets no Disconnecting and no exit, but it still counts in Links.
    Hub.AddLink(SimConnection(simB, u"never connected"_s));
    Hub.ConnectLink(a);
    Hub.ConnectLink(b);
    ASSERT_TRUE(Hub.AnyConnected());
    // "exit" ends a session: the servers have answered the login
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return a->Health().State() == TLinkState::Live && b->Health().State() == TLinkState::Live; }, 10000));
    // The spy is attached only after the servers are live, so it counts nothing but
    // DisconnectAll's own signals.
    QSignalSpy disconnecting(&Hub, &TLinkHub::Disconnecting);

    // DisconnectAll works at once: the signals come in the order the links were added, and
    // AnyConnected is false right after.
    Hub.DisconnectAll();

    ASSERT_EQ(disconnecting.count(), 2);
    EXPECT_EQ(disconnecting.at(0).at(0).value<TMonitorLink *>(), a);
    EXPECT_EQ(disconnecting.at(1).at(0).value<TMonitorLink *>(), b);
    EXPECT_FALSE(Hub.AnyConnected());
    EXPECT_EQ(Hub.Links().size(), 3u);
    EXPECT_TRUE(simA.WaitForText(u"exit"_s));
    EXPECT_TRUE(simB.WaitForText(u"exit"_s));

    // Clear removes every link, connected or not.
    Hub.Clear();
    EXPECT_TRUE(Hub.Links().empty());
}

} // namespace
