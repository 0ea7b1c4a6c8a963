#include "status/ServerModel.h"

#include "ReplyData.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/LinkHub.h"
#include "support/MonitorSim.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 10000;
constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;

// Wednesday 2026-12-16 12:00:00 UTC, on a minute's start.
const qint64 Start = QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// A model on a hub with one link that is never connected: replies are fed with TakeLine.
class ServerModel : public ::testing::Test
{
protected:
    ServerModel()
    {
        Link = Hub.AddLink(Connection(u"A"_s));
        Model.SetClock([this] { return Now; });
        QObject::connect(&Model, &TServerModel::AlertRaised, [this](TMonitorLink *, const TAlert &Alert) {
            Alerts << (Alert.Resolution ? u"resolved: "_s : u"alert: "_s) + Alert.Text;
        });
    }

    void Feed(const QStringList &Lines)
    {
        for (const QString &line : Lines)
            Model.TakeLine(Link, line);
    }
    const TServerState &State() const { return *Model.State(Link); }

    TLinkHub Hub;
    TServerModel Model{&Hub};
    TMonitorLink *Link = nullptr;
    qint64 Now = Start;
    QStringList Alerts;
};

TEST_F(ServerModel, FollowsRecordedRepliesOfARealServer)
{
    EXPECT_EQ(Hub.StatusReceiver(), &Model);
    QSignalSpy details(&Model, &TServerModel::DetailsChanged);
    Feed(ReplyLines(u"status-replies.txt"_s, u"A"_s));
    EXPECT_TRUE(State().HasStatus);
    EXPECT_EQ(State().Rows.size(), 7u);
    EXPECT_EQ(State().UptimeSeconds, 12);
    EXPECT_EQ(State().Version, u"2.26.05-11960"_s);
    EXPECT_EQ(State().System, u"x86_64-linux-gnu"_s);
    EXPECT_EQ(State().DebugLevel, 3);
    EXPECT_EQ(details.count(), 3);
    EXPECT_EQ(State().Details.at(u"0"_s).Field(u"MaxClients"_s), u"UNLIMITED"_s);
    EXPECT_EQ(State().ProxiesUp, 3);
    EXPECT_EQ(State().ProxiesTotal, 3);
    EXPECT_EQ(State().ClientsConnected, 2);
    EXPECT_EQ(State().ClientsActive, 2);
    EXPECT_TRUE(Alerts.isEmpty());

    // the proxy loses its login and client1 is disabled, then both are back
    Now += 15 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"B"_s));
    EXPECT_EQ(State().ProxiesUp, 2);
    EXPECT_EQ(State().ClientsConnected, 1);
    EXPECT_EQ(Alerts, QStringList{u"alert: proxy loopcccam lost its login"_s}); // client alerts are off
    ASSERT_EQ(Model.OpenAlerts(Link).size(), 1u);
    EXPECT_EQ(Model.OpenAlerts(Link).front().Kind, TAlertKind::ProxyLogin);
    EXPECT_EQ(Model.OpenAlerts(Link).front().Server, u"A"_s);
    // the refused proxy reconnects every few seconds and looks logged in for a moment: no resolution for that
    Now += 20 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"C"_s));
    EXPECT_EQ(State().ProxiesUp, 3);
    Now += 5 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"B"_s));
    EXPECT_EQ(Alerts.size(), 1);
    // logged in for ten seconds: back
    Now += 5 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"C"_s));
    Now += 9 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"C"_s));
    EXPECT_EQ(Alerts.size(), 1);
    Now += 1 * Second;
    Feed(ReplyLines(u"status-replies.txt"_s, u"C"_s));
    EXPECT_EQ(Alerts.last(), u"resolved: proxy loopcccam logged in again"_s);
    EXPECT_TRUE(Model.OpenAlerts(Link).empty());
    EXPECT_TRUE(Model.NewestAlert(Link).Resolution);
    EXPECT_EQ(Model.NewestAlert(Link).Time, Now);
}

TEST_F(ServerModel, ARowThatVanishesAndComesBack)
{
    TServerModelSettings settings;
    settings.ClientAlerts = true;
    Model.SetSettings(settings);
    const TRow proxy{u"10"_s, 'p', u"upstream"_s}, client{u"20"_s, 'c', u"alice"_s};
    Feed(Reply({proxy, client}));
    Now += 5 * Second;
    Feed(Reply({{u"21"_s, 'c', u"alice"_s}})); // a client that logs in again has a new thread id
    Now += 5 * Second;
    Feed(Reply({{u"0"_s, 's', u"root"_s}}));
    Now += 5 * Second;
    Feed(Reply({proxy, client}));
    EXPECT_EQ(Alerts, (QStringList{u"alert: proxy upstream is gone"_s, u"alert: client alice is gone"_s,
                                   u"resolved: proxy upstream is back"_s, u"resolved: client alice is back"_s}));
}

TEST_F(ServerModel, CountsDifferencesNeverNegativeIntoRatesAndMinutes)
{
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 500, 1, 10, 2, 0, 0, 100}}));
    EXPECT_EQ(State().EcmFoundPerMinute, 0); // the first reply is a baseline
    EXPECT_EQ(State().AverageResponseMs, -1);
    Now += 20 * Second;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 520, 1, 25, 3, 4, 1, 200}, {u"2"_s, 'c', u"b"_s, 5000, 1, 40, 40, 0, 0, 50}}));
    EXPECT_EQ(State().EcmFoundPerMinute, 15);
    EXPECT_EQ(State().EcmNotFoundPerMinute, 1);
    EXPECT_EQ(State().CachePerMinute, 4);
    EXPECT_EQ(State().TimeoutsPerMinute, 1);
    EXPECT_EQ(State().AverageResponseMs, 200); // "b" logged in long before: a baseline
    // "a" restarted its counters; "c" logged in since the last reply and counts whole
    Now += 20 * Second;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 540, 1, 3, 0, 0, 0, 300},
                {u"2"_s, 'c', u"b"_s, 5020, 1, 40, 40, 0, 0, 50},
                {u"3"_s, 'c', u"c"_s, 10, 1, 7, 0, 0, 0, 100}}));
    EXPECT_EQ(State().EcmFoundPerMinute, 25);
    EXPECT_EQ(State().EcmNotFoundPerMinute, 1);
    EXPECT_EQ(State().AverageResponseMs, 200); // (300 + 100) / 2
    ASSERT_EQ(State().History.size(), 1u);
    EXPECT_EQ(State().History.back().MinuteStart, Start);
    EXPECT_EQ(State().History.back().Found, 25);
    EXPECT_EQ(State().History.back().ResponseCount, 3);

    // two minutes later: the minute in between had no reply
    Now = Start + 2 * Minute + 10 * Second;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 670, 1, 5, 0, 0, 0, 400},
                {u"2"_s, 'c', u"b"_s, 5150, 1, 40, 40, 0, 0, 50},
                {u"3"_s, 'c', u"c"_s, 140, 1, 7, 0, 0, 0, 100}}));
    EXPECT_EQ(State().EcmFoundPerMinute, 2);
    EXPECT_EQ(State().EcmNotFoundPerMinute, 0);
    EXPECT_EQ(State().AverageResponseMs, 400);
    ASSERT_EQ(State().History.size(), 3u);
    EXPECT_EQ(State().History[1].MinuteStart, Start + Minute);
    EXPECT_EQ(State().History[1].Found, 0);
    EXPECT_EQ(State().History[2].Found, 2);

    // an hour later the history holds the last 60 minutes
    Now += 70 * Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 4870, 1, 6, 0, 0, 0, 400}}));
    EXPECT_EQ(State().History.size(), 60u);
    EXPECT_EQ(State().History.back().Found, 1);
    EXPECT_EQ(State().History.front().Found, 0);
    // the totals keep every difference since the start, past the hour and past the restarts of counters
    EXPECT_EQ(State().Totals.Found, 28);
    EXPECT_EQ(State().Totals.NotFound, 1);
    EXPECT_EQ(State().Totals.Cache, 4);
    EXPECT_EQ(State().Totals.Timeouts, 1);
}

TEST_F(ServerModel, NotFoundShareOverFiveMinutes)
{
    TServerModelSettings settings;
    settings.NotFoundThreshold = 20;
    settings.NotFoundMinimum = 50;
    Model.SetSettings(settings);
    Feed(Reply({{u"1"_s, 'c', u"a"_s}}));
    Now += Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 160, 1, 10, 10}})); // half not found, but too few ECMs
    EXPECT_TRUE(Alerts.isEmpty());
    Now += Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 220, 1, 60, 40}}));
    EXPECT_EQ(Alerts, QStringList{u"alert: ECM not found 40 % over 5 min (40 of 100)"_s});
    Now += Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 280, 1, 200, 40}})); // 40 of 240: 17 %
    EXPECT_EQ(Alerts.last(), u"resolved: ECM not found 17 % over 5 min (40 of 240)"_s);
    Now += Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 340, 1, 200, 90}}));
    EXPECT_EQ(Alerts.size(), 3); // 90 of 290: 31 %
    // the first minutes leave the window
    Now += 5 * Minute;
    Feed(Reply({{u"1"_s, 'c', u"a"_s, 640, 1, 400, 90}}));
    EXPECT_EQ(Alerts.last(), u"resolved: ECM not found 0 % over 5 min (0 of 200)"_s);
}

TEST_F(ServerModel, ReaderCardAndEntitlements)
{
    QSignalSpy details(&Model, &TServerModel::DetailsChanged);
    TRow reader{u"1A2B3C4D"_s, 'r', u"sky"_s};
    reader.Last = 14; // no card
    Feed(Reply({reader}));
    reader.Last = 12;
    Now += 5 * Second;
    Feed(Reply({reader}));
    Feed(ReplyLines(u"reader-details.txt"_s));
    ASSERT_EQ(details.count(), 1);
    EXPECT_EQ(details.at(0).at(1).toString(), u"1A2B3C4D"_s);
    EXPECT_EQ(State().Details.at(u"1A2B3C4D"_s).Entitlements.size(), 3);
    EXPECT_EQ(State().ReadersOk, 1);
    EXPECT_EQ(Alerts, (QStringList{u"alert: reader sky: card removed"_s, u"resolved: reader sky: card inserted"_s,
                                   u"alert: reader sky: entitlement 0B00:000000 Sports expires on 2026-12-20"_s}));
    // the same reply again raises nothing; the entitlement renewed resolves it
    Feed(ReplyLines(u"reader-details.txt"_s));
    EXPECT_EQ(Alerts.size(), 3);
    Feed(ReplyLines(u"reader-details.txt"_s).replaceInStrings(u"2026-12-20"_s, u"2027-12-20"_s));
    EXPECT_EQ(Alerts.last(), u"resolved: reader sky: entitlement 0B00:000000 Sports no longer expires soon"_s);
    EXPECT_TRUE(Model.OpenAlerts(Link).empty());
}

TEST_F(ServerModel, AnIdenticalReplyChangesNothing)
{
    QSignalSpy changed(&Model, &TServerModel::ServerChanged);
    const QStringList reply = Reply({{u"0"_s, 's', u"root"_s}, {u"1"_s, 'c', u"a"_s, 100, 1, 5}});
    Feed(reply);
    EXPECT_EQ(changed.count(), 1);
    Now += Second;
    Feed(reply);
    EXPECT_EQ(changed.count(), 1);
    Feed(Reply({{u"0"_s, 's', u"root"_s}, {u"1"_s, 'c', u"a"_s, 101, 1, 5}}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(State().Rows.at(1).OnlineSeconds, 101);
    Feed({u"[VS0000]version=2.26.06, system=x86_64-linux-gnu"_s});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(State().Version, u"2.26.06"_s);
}

// A model following a link to the simulator: what it sends as time passes on its clock.
class ServerModelPolling : public ::testing::Test
{
protected:
    ServerModelPolling()
    {
        Hub.ConnectWait = 20;
        Hub.KeepAliveInterval = 60000; // no keep-alive traffic in between
        Model.SetClock([this] { return Now; });
        QObject::connect(&Hub, &TLinkHub::StatusLine, [this](TMonitorLink *, const QString &Text) {
            FReplies += Text.startsWith(u"[IE"_s) || Text.startsWith(u"[IS"_s) ? 1 : 0;
        });
    }

    // Waits until Count status replies were taken.
    bool WaitForReplies(int Count)
    {
        return QTest::qWaitFor([&] { return FReplies >= Count; }, Wait);
    }

    // How many "status" the simulator got after everything sent until now (a marker follows them).
    int StatusCount(TMonitorSim &Sim, TMonitorLink *Link)
    {
        const QString marker = u"marker %1"_s.arg(++FMarkers);
        Link->Send(marker);
        EXPECT_TRUE(Sim.WaitForText(marker, Wait));
        return Sim.CountText(u"status"_s);
    }

    TLinkHub Hub;
    TServerModel Model{&Hub};
    qint64 Now = Start;

private:
    int FMarkers = 0;
    int FReplies = 0;
};

TEST_F(ServerModelPolling, PollsAnAnsweringLinkAtItsInterval)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    QSignalSpy changed(&Model, &TServerModel::ServerChanged);
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s, sim.PortText()));
    Hub.ConnectLink(link);
    // once answering: the server's details and a status at once
    ASSERT_TRUE(sim.WaitForText(u"status"_s, Wait));
    EXPECT_TRUE(sim.WaitForText(u"details 0"_s, Wait));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Model.State(link)->HasStatus && !Model.State(link)->Version.isEmpty(); }, Wait));
    EXPECT_EQ(Model.State(link)->Version, u"2.26.05-11960"_s);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(StatusCount(sim, link), 1);

    Now += 4999;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 1);
    Now += 1;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 2);
    // a visible page: one at once, then every second
    ASSERT_TRUE(WaitForReplies(2));
    Model.SetPageVisible(link, true);
    EXPECT_EQ(StatusCount(sim, link), 3);
    ASSERT_TRUE(WaitForReplies(3));
    Now += 999;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 3);
    Now += 1;
    Model.Poll();
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 4);
    ASSERT_TRUE(WaitForReplies(4));
    // no second status while one is outstanding, unless three intervals passed
    ASSERT_TRUE(sim.Pause());
    Now += 1000;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 5);
    Now += 1000;
    Model.Poll();
    Now += 1999;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 5);
    Now += 1;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 6);
    // hidden again: every five seconds
    Model.SetPageVisible(link, false);
    Now += 4999;
    Model.Poll();
    EXPECT_EQ(StatusCount(sim, link), 6);
}

TEST_F(ServerModelPolling, AsksEachLocalReaderOncePerSessionAndEveryHour)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s, sim.PortText()));
    Hub.ConnectLink(link);
    ASSERT_TRUE(WaitForReplies(1));
    const QStringList reply = Reply({{u"0"_s, 's', u"root"_s}, {u"1A2B3C4D"_s, 'r', u"sky"_s, 100, 1, 0, 0, 0, 0, 12}});
    const auto feed = [&] {
        for (const QString &line : reply)
            Model.TakeLine(link, line);
        StatusCount(sim, link);
        return sim.CountText(u"details 1A2B3C4D"_s);
    };
    EXPECT_EQ(feed(), 1);
    Now += 59 * Minute;
    EXPECT_EQ(feed(), 1);
    Now += Minute;
    EXPECT_EQ(feed(), 2);
}

TEST_F(ServerModelPolling, NoAnswerIsAnAlertAndTheAnswerAgainANewSession)
{
    Hub.KeepAliveInterval = 100; // no answer after 500 ms
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    // the link's health only: the simulator's reader may also report an entitlement that expires soon
    QStringList alerts;
    QObject::connect(&Model, &TServerModel::AlertRaised, [&](TMonitorLink *, const TAlert &Alert) {
        if (Alert.Kind == TAlertKind::NoAnswer)
            alerts << (Alert.Resolution ? u"resolved: "_s : u"alert: "_s) + Alert.Text;
    });
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s, sim.PortText()));
    Hub.ConnectLink(link);
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_TRUE(sim.WaitForText(u"version"_s, Wait));
    ASSERT_TRUE(sim.Pause());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, Wait));
    EXPECT_EQ(alerts, QStringList{u"alert: no answer"_s});
    const std::vector<TAlert> open = Model.OpenAlerts(link);
    EXPECT_TRUE(std::any_of(open.begin(), open.end(), [](const TAlert &A) { return A.Kind == TAlertKind::NoAnswer; }));
    ASSERT_TRUE(sim.Resume());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == 2; }, Wait));
    EXPECT_EQ(alerts.last(), u"resolved: answering again"_s);
    // the server may have been replaced: its version and details again, and a status at once
    EXPECT_TRUE(sim.WaitForText(u"version"_s, Wait, 2));
    EXPECT_TRUE(sim.WaitForText(u"details 0"_s, Wait, 2));
    EXPECT_TRUE(WaitForReplies(2));
}

TEST_F(ServerModelPolling, ASilentServerIsNotPolled)
{
    TMonitorSim::TOptions options;
    options.Silent = true;
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s, sim.PortText()));
    Hub.ConnectLink(link);
    ASSERT_TRUE(sim.WaitForText(u"version"_s, Wait));
    for (int i = 0; i < 5; ++i) {
        Now += 5000;
        Model.Poll();
    }
    EXPECT_EQ(StatusCount(sim, link), 0);
    EXPECT_EQ(sim.CountText(u"details 0"_s), 0);
}

} // namespace
