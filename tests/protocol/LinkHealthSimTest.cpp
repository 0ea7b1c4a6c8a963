// Health, recovery and keep-alive back-off of the monitor client against the simulator on loopback. The
// keep-alive interval is shortened to 100 ms, which scales every health time by 1/10: no answer after 500 ms,
// quiet after 6 s, the longest keep-alive interval 800 ms.
#include "common/Ansi.h"
#include "protocol/MonitorLink.h"
#include "support/MonitorSim.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int Interval = 100;
constexpr int Wait = 15000;

struct TLinkRun
{
    std::unique_ptr<TMonitorLink> Client;
    QStringList Texts;
    QStringList Changes; // "<state>: <marker text>" for every HealthChanged while open

    TLinkRun(const TMonitorSim &Sim, bool Crypted)
    {
        Client = std::make_unique<TMonitorLink>();
        Client->SetName(QStringLiteral("sim"));
        Client->SetHost(QStringLiteral("127.0.0.1"));
        Client->SetPort(Sim.PortText());
        Client->SetUser(QStringLiteral("mon"));
        Client->SetPass(QStringLiteral("secret"));
        Client->SetCrypted(Crypted);
        Client->SetKeepAliveInterval(Interval);
        QObject::connect(Client.get(), &TMonitorLink::DataReceived,
                         [this](const QString &Text) { Texts.append(Text); });
        QObject::connect(Client.get(), &TMonitorLink::HealthChanged, [this] {
            if (Client->Health().Started())
                Changes.append(LinkStateText(Client->Health().State()) + QStringLiteral(": ") +
                               Client->HealthChangeText());
        });
    }

    TLinkState State() const { return Client->Health().State(); }
    bool WaitFor(TLinkState Value, int Timeout = Wait) const
    {
        return QTest::qWaitFor([&] { return State() == Value; }, Timeout);
    }
    int LogLines() const { return int(Texts.filter(QStringLiteral("[LOG")).size()); }
};

} // namespace

class LinkHealthSim : public ::testing::TestWithParam<bool>
{};

// A server that restarts: live, no answer while it is down (the keep-alives back off, plain links repeat their
// login), and live again within 10 intervals of its return, with the log stream switched on again.
TEST_P(LinkHealthSim, RestartedServerIsPickedUpAgainWithoutUserAction)
{
    const bool Crypted = GetParam();
    TMonitorSim::TOptions Options;
    Options.Rate = 20;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, Crypted);
    Run.Client->Connect();
    EXPECT_TRUE(Run.Changes.isEmpty() || Run.Changes.first().startsWith(QStringLiteral("connecting")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.LogLines() >= 3; }, Wait));
    EXPECT_EQ(Run.State(), TLinkState::Live);

    ASSERT_TRUE(Sim.Pause());
    ASSERT_TRUE(Run.WaitFor(TLinkState::NoAnswer));
    // Down long enough for the interval to reach its longest (2, 4, 8 intervals).
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.Client->Health().KeepAliveInterval() == 8 * Interval; }, Wait));
    QTest::qWait(3 * Interval);
    const int LinesBefore = Run.LogLines();
    const int LoginsBefore = Sim.CountText(QStringLiteral("login mon secret"));

    ASSERT_TRUE(Sim.Resume());
    QElapsedTimer Back;
    Back.start();
    ASSERT_TRUE(Run.WaitFor(TLinkState::Live));
    // 8 intervals at most until the next keep-alive, plus room for a loaded machine
    EXPECT_LE(Back.elapsed(), 10 * Interval + 1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.LogLines() >= LinesBefore + 3; }, Wait)); // "log on" again
    EXPECT_EQ(Run.Client->Health().KeepAliveInterval(), Interval);
    if (Crypted)
        EXPECT_EQ(Sim.CountText(QStringLiteral("login mon secret")), 0);
    else
        EXPECT_GT(Sim.CountText(QStringLiteral("login mon secret")), LoginsBefore);

    ASSERT_GE(Run.Changes.size(), 3);
    EXPECT_EQ(Run.Changes.at(Run.Changes.size() - 3), QStringLiteral("live: answering at 127.0.0.1:") + Sim.PortText());
    EXPECT_TRUE(
        Run.Changes.at(Run.Changes.size() - 2)
            .startsWith(QStringLiteral("no answer: no answer from 127.0.0.1:%1 for 1 s (check: ").arg(Sim.PortText())))
        << Run.Changes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Run.Changes.at(Run.Changes.size() - 2).contains(QStringLiteral("nocrypt")), !Crypted);
    EXPECT_TRUE(Run.Changes.last().startsWith(QStringLiteral("live: answering again after ")))
        << Run.Changes.last().toStdString();
}

// Keep-alives answered but no log line for 60 intervals: quiet; a log line: live again.
TEST_P(LinkHealthSim, IdleServerTurnsQuietAndALogLineMakesItLive)
{
    const bool Crypted = GetParam();
    TMonitorSim::TOptions Options;
    Options.Rate = 50;
    Options.Count = 2; // two lines after "log on", then an idle server
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, Crypted);
    Run.Client->Connect();
    ASSERT_TRUE(Run.WaitFor(TLinkState::Quiet, 60 * Interval + Wait));
    EXPECT_EQ(Run.Changes.last(), QStringLiteral("quiet: quiet: keep-alives answered, no log line for 6 s"));
    EXPECT_EQ(Run.LogLines(), 2);

    Run.Client->Send(QStringLiteral("debug 1")); // answered with a log line
    ASSERT_TRUE(Run.WaitFor(TLinkState::Live));
    EXPECT_EQ(Run.Changes.last(), QStringLiteral("live: log lines again"));
    EXPECT_EQ(Run.Changes.filter(QStringLiteral("no answer")).size(), 0);
}

// While the server is down, each knock is one datagram: the login on a plain link (a restarted server needs it and
// answers it at any monlevel), the keep-alive on an encrypted one; no "log on", no keep-alive after a login.
TEST_P(LinkHealthSim, EachKnockWhileUnansweredIsOneDatagram)
{
    const bool Crypted = GetParam();
    TMonitorSim Sim;
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, Crypted);
    Run.Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.LogLines() >= 1; }, Wait));
    TPacketCodec Codec;
    Codec.SetUser(QStringLiteral("mon"));
    Codec.SetPass(QStringLiteral("secret"));
    QStringList Knocks; // what went out while the link was not answering
    QObject::connect(Run.Client->Client(), &TMonitorTransport::DataSent, [&](const QString &Text) {
        if (Run.State() == TLinkState::NoAnswer)
            Knocks.append(Crypted ? AnsiToText(Codec.Decrypt(Text)) : Text);
    });
    ASSERT_TRUE(Sim.Pause());
    ASSERT_TRUE(Run.WaitFor(TLinkState::NoAnswer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Knocks.size() >= 4; }, Wait));
    const QString Knock = Crypted ? QStringLiteral("keepalive") : QStringLiteral("login mon secret");
    EXPECT_EQ(Knocks.count(Knock), Knocks.size()) << Knocks.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, LinkHealthSim, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                             return Info.param ? std::string("Encrypted") : std::string("Plain");
                         });

// A server that never answers (wrong password, unknown address, monlevel below 4 all look like this): no answer
// after 5 intervals, and at most 15 ticks (each one datagram) in 60 intervals instead of 60.
TEST(LinkHealthSilent, SilentServerGetsNoAnswerAndFewKeepAlives)
{
    TMonitorSim::TOptions Options;
    Options.Silent = true;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, false);
    QElapsedTimer Clock;
    Clock.start();
    Run.Client->Connect();
    EXPECT_EQ(Run.State(), TLinkState::Connecting);
    ASSERT_TRUE(Run.WaitFor(TLinkState::NoAnswer));
    EXPECT_GE(Clock.elapsed(), 5 * Interval - 50);
    ASSERT_EQ(Run.Changes.size(), 2);
    EXPECT_EQ(Run.Changes.first(), QStringLiteral("connecting: connecting to 127.0.0.1:") + Sim.PortText());
    EXPECT_TRUE(Run.Changes.last().contains(QStringLiteral("nocrypt list")));
    EXPECT_TRUE(Run.Client->HealthSummary().startsWith(QStringLiteral("no answer for ")));
    EXPECT_TRUE(Run.Client->HealthSummary().contains(QStringLiteral("next attempt in")));

    QTest::qWait(int(60 * Interval - Clock.elapsed()));
    // one datagram per tick: the keep-alive while connecting, then the login as the knock of a plain link
    const int Logins = Sim.CountText(QStringLiteral("login mon secret"));
    const int Ticks = Sim.CountText(QStringLiteral("keepalive")) + Logins - 1; // the first login left at Connect
    EXPECT_LE(Ticks, 15);
    EXPECT_GE(Ticks, 8);
    EXPECT_GE(Logins, 3); // the login is repeated while no answer
    EXPECT_EQ(Run.State(), TLinkState::NoAnswer);

    Run.Client->Disconnect();
    EXPECT_FALSE(Run.Client->Health().Started());
    EXPECT_EQ(Run.Client->HealthSummary(), QStringLiteral("not connected"));
}

// A server that takes the login but never acknowledges a keep-alive (an account below monlevel 4, as a real server
// does it): "no answer" once, with that cause, and it stays so while the knocks back off; no "answering again".
TEST(LinkHealthUnacknowledged, ServerThatNeverAcknowledgesKeepAlivesSettlesInOneState)
{
    TMonitorSim::TOptions Options;
    Options.Accounts = {QStringLiteral("mon:secret:3")};
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, false);
    Run.Client->Connect();
    ASSERT_TRUE(Run.WaitFor(TLinkState::NoAnswer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.Client->Health().KeepAliveInterval() == 8 * Interval; }, Wait));
    // two more knocks at the longest interval, both answered with a login reply
    const int Logins = Sim.CountText(QStringLiteral("login mon secret"));
    ASSERT_TRUE(Sim.WaitForText(QStringLiteral("login mon secret"), Wait, Logins + 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.Texts.filter(QStringLiteral("logged in")).size() >= 3; }, Wait));
    EXPECT_EQ(Run.State(), TLinkState::NoAnswer);
    const QStringList Expected = {
        QStringLiteral("connecting: connecting to 127.0.0.1:") + Sim.PortText(),
        QStringLiteral("live: answering at 127.0.0.1:") + Sim.PortText(),
        QStringLiteral("no answer: no answer from 127.0.0.1:%1 for 1 s (the server answers but acknowledges no "
                       "keep-alive: the account needs monlevel 4)")
            .arg(Sim.PortText())};
    EXPECT_EQ(Run.Changes, Expected) << Run.Changes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Run.Client->Health().KeepAliveInterval(), 8 * Interval);
}

// Replies under a wrong key never decode: "no answer" with the decrypt error as its cause, the error shown once and
// not at every reply, and the knocks back off as for a silent server.
TEST(LinkHealthUndecodable, EncryptedRepliesThatNeverDecodeAreNoAnswerAndSayWhyOnce)
{
    TMonitorSim::TOptions Options;
    Options.WrongPassword = true;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, true);
    Run.Client->Connect();
    ASSERT_TRUE(Run.WaitFor(TLinkState::NoAnswer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.Client->Health().KeepAliveInterval() == 8 * Interval; }, Wait));
    const int KeepAlives = Sim.CountText(QStringLiteral("keepalive"));
    ASSERT_TRUE(Sim.WaitForText(QStringLiteral("keepalive"), Wait, KeepAlives + 2));
    EXPECT_GE(KeepAlives, 6); // each answered by a packet that does not decode
    EXPECT_EQ(Run.Texts, QStringList{QStringLiteral("ESentrelCrypt: message crc failed")});
    ASSERT_EQ(Run.Changes.size(), 2) << Run.Changes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Run.Changes.last(),
              QStringLiteral("no answer: no answer from 127.0.0.1:%1 for 1 s (replies cannot be decrypted: "
                             "ESentrelCrypt: message crc failed; check user and password)")
                  .arg(Sim.PortText()));
    EXPECT_EQ(Run.State(), TLinkState::NoAnswer);
}

// Unencrypted datagrams on an encrypted link (the simulator sends one after each of its packets) are neither shown
// nor an answer.
TEST(LinkHealthInjected, UnencryptedLinesOnAnEncryptedLinkAreNotShown)
{
    TMonitorSim::TOptions Options;
    Options.InjectPlain = true;
    Options.Rate = 20;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TLinkRun Run(Sim, true);
    QStringList Notices;
    QObject::connect(Run.Client.get(), &TMonitorLink::Notice, [&](const QString &Text) { Notices.append(Text); });
    Run.Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run.LogLines() >= 5; }, Wait));
    EXPECT_EQ(Run.Texts.filter(QStringLiteral("INJECTED")).size(), 0);
    EXPECT_GE(Run.Client->UnencryptedDropped(), 5u);
    EXPECT_EQ(Notices.size(), 1);
}
