// The monitor client against the monitor server simulator on loopback.
#include "protocol/MonitorLink.h"
#include "support/MonitorSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Timeout for each wait on the simulator, in milliseconds as QTest::qWaitFor takes it; only the
// 5000-line burst waits longer, 30000.
constexpr int Wait = 10000;

// Each client talks to the simulator over loopback as user "mon", with password "secret" unless a
// test passes another; the first test's expected "login mon secret" is built from these two
// values.
std::unique_ptr<TMonitorLink> MakeClient(const TMonitorSim &Sim, bool Crypted, QStringList &Texts,
                                         const QString &Pass = QStringLiteral("secret"))
{
    auto Client = std::make_unique<TMonitorLink>();
    Client->SetName(QStringLiteral("sim"));
    Client->SetHost(QStringLiteral("127.0.0.1"));
    Client->SetPort(Sim.PortText());
    Client->SetUser(QStringLiteral("mon"));
    Client->SetPass(Pass);
    Client->SetCrypted(Crypted);
    Client->SetKeepAliveInterval(100);
    // The lambda has no context object and holds Texts by reference, so the list must outlive the
    // client; each test declares Texts before the client, so the client is destroyed first.
    QObject::connect(Client.get(), &TMonitorLink::DataReceived, [&Texts](const QString &Text) { Texts.append(Text); });
    return Client;
}

int CountLogLines(const QStringList &Texts)
{
    int Count = 0;
    for (const QString &Text : Texts)
        Count += Text.startsWith(QLatin1String("[LOG")) ? 1 : 0;
    return Count;
}

} // namespace

// The parameter selects the mode: false runs the link plain, true runs it encrypted.
class SentrelSim : public ::testing::TestWithParam<bool>
{};

TEST_P(SentrelSim, LogsInSwitchesTheLogOnAndSaysExit)
{
    const bool Crypted = GetParam();
    TMonitorSim::TOptions Options;
    Options.Rate = 200;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, Crypted, Texts);
    Client->Connect();
    // Five log lines show that the link got an acknowledgement and sent "log on", as the count of
    // "log on" below requires.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountLogLines(Texts) >= 5; }, Wait));
    // Keep-alive acknowledgements stay inside the link and never reach DataReceived.
    EXPECT_FALSE(Texts.join(QLatin1Char('\n')).contains(QLatin1String("keepalive_ack")));
    // Only the plain link logs in, so only there is the first text the login reply.
    EXPECT_EQ(Texts.first().startsWith(QLatin1String("[AS")), !Crypted); // "[AS0000]1|mon logged in"

    Client->Send(QStringLiteral("details  78E894D"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Texts.filter(QStringLiteral("[DS")).isEmpty(); }, Wait));
    EXPECT_TRUE(Texts.filter(QStringLiteral("[DS")).first().contains(QLatin1String("loopcccam")));
    // Destroying the client must send "exit", which the simulator is then waited on for.
    Client.reset();
    ASSERT_TRUE(Sim.WaitForText(QStringLiteral("exit")));

    const QList<TMonitorSim::TReceived> Received = Sim.Received();
    QStringList Commands;
    for (const auto &Item : Received) {
        // The simulator tags each command with how it came: "E" for encrypted, "P" for plain.
        EXPECT_EQ(Item.Mode, Crypted ? QStringLiteral("E") : QStringLiteral("P"));
        Commands.append(Item.Text);
    }
    // The encrypted link opens with a keep-alive and sends no login; the plain one logs in first.
    EXPECT_EQ(Commands.first(), Crypted ? QStringLiteral("keepalive") : QStringLiteral("login mon secret"));
    EXPECT_EQ(Commands.count(QStringLiteral("login mon secret")), Crypted ? 0 : 1);
    // Keep-alives repeat, but "log on" must be sent exactly once.
    EXPECT_EQ(Commands.count(QStringLiteral("log on")), 1); // log lines follow every acknowledgement
    EXPECT_TRUE(Commands.contains(QStringLiteral("details  78E894D")));
    EXPECT_EQ(Commands.last(), QStringLiteral("exit"));
    EXPECT_EQ(Received.last().User, QStringLiteral("mon"));
}

TEST_P(SentrelSim, StatusReplyEndsWithAnIELine)
{
    TMonitorSim Sim;
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, GetParam(), Texts);
    Client->Connect();
    Client->Send(QStringLiteral("status"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Texts.filter(QStringLiteral("[IE")).isEmpty(); }, Wait));
    // Matches the status lines that start with "[IB", "[IE" or "[I-".
    const QStringList Status = Texts.filter(QRegularExpression(QStringLiteral("^\\[I[BE-]")));
    ASSERT_GE(Status.size(), 2);
    EXPECT_TRUE(Status.first().startsWith(QLatin1String("[IB")));
    for (const QString &Line : Status)
        EXPECT_EQ(Line.mid(8).split(QLatin1Char('|')).size(), 24) << Line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, SentrelSim, ::testing::Values(false, true));

TEST(SentrelSimFaults, WrongPasswordAnswersBecomeCodecTexts)
{
    TMonitorSim::TOptions Options;
    Options.WrongPassword = true;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, true, Texts);
    Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Texts.isEmpty(); }, Wait));
    // A reply that fails to decrypt is not dropped; its error text is handed on through
    // DataReceived.
    EXPECT_EQ(Texts.first(), QStringLiteral("ESentrelCrypt: message crc failed"));
}

TEST(SentrelSimFaults, SilentServerGetsKeepAlivesButNeverLogOn)
{
    TMonitorSim::TOptions Options;
    Options.Silent = true;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, false, Texts);
    Client->Connect();
    // A server that never replies still gets keep-alives, but never "log on", which waits for an
    // acknowledgement.
    ASSERT_TRUE(Sim.WaitForText(QStringLiteral("keepalive"), Wait, 3));
    EXPECT_TRUE(Client->Connected());
    EXPECT_TRUE(Texts.isEmpty());
    EXPECT_EQ(Sim.CountText(QStringLiteral("log on")), 0);
}

TEST(SentrelSimFaults, PacketsOfAnUnknownUserAreRecordedAsRejected)
{
    TMonitorSim Sim;
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, true, Texts);
    Client->SetUser(QStringLiteral("stranger"));
    Client->Connect();
    // The simulator records packets from a user it does not know with mode "X" and this error, and
    // the client gets no text.
    ASSERT_TRUE(Sim.WaitForText(QStringLiteral("user crc failed")));
    EXPECT_EQ(Sim.Received().first().Mode, QStringLiteral("X"));
    EXPECT_TRUE(Texts.isEmpty());
}

TEST(SentrelSimLoad, BurstOf5000LinesArrivesCompleteAndInOrder)
{
    constexpr int Lines = 5000;
    TMonitorSim::TOptions Options;
    Options.Rate = 0; // as fast as it can
    Options.Count = Lines;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, false, Texts);
    Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountLogLines(Texts) >= Lines; }, 30000)) << CountLogLines(Texts);
    const QStringList Log = Texts.filter(QRegularExpression(QStringLiteral("^\\[LOG")));
    ASSERT_EQ(Log.size(), Lines);
    for (int I = 0; I < Lines; ++I) {
        const QString Expected = QStringLiteral("[LOG%1]").arg(I % 1000, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(Log.at(I).startsWith(Expected)) << I << ": " << Log.at(I).toStdString();
    }
}

TEST(SentrelSimLoad, AStreamFasterThanItsHandlerLeavesTheEventLoopTurning)
{
    TMonitorSim::TOptions Options;
    Options.Rate = 0; // endless, as fast as it can
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, false, Texts);
    int Lines = 0;
    int Ticks = 0;
    int TicksAtFirstLine = -1;
    bool Starved = false;
    // each line costs the handler more than the simulator needs to send one
    QObject::disconnect(Client.get(), &TMonitorLink::DataReceived, nullptr, nullptr);
    QObject::connect(Client.get(), &TMonitorLink::DataReceived, [&](const QString &Text) {
        if (!Text.startsWith(QLatin1String("[LOG")))
            return;
        QElapsedTimer Work;
        Work.start();
        // Busy-waits 50 µs for each log line, which is longer than the simulator needs to send
        // one.
        while (Work.nsecsElapsed() < 50000) {
        }
        if (TicksAtFirstLine < 0)
            TicksAtFirstLine = Ticks;
        // 20000 lines at 50 µs each is at least one second of handler work; if the 5 ms timer has
        // not ticked once in that time, the event loop never ran.
        if (++Lines > 20000 && Ticks == TicksAtFirstLine) {
            Starved = true; // no timer has fired in all that time: the event loop never got a turn
            // Disconnecting ends the endless stream, so the wait below can finish on Starved.
            Client->Disconnect();
        }
    });
    QTimer Timer;
    QObject::connect(&Timer, &QTimer::timeout, [&] { ++Ticks; });
    Timer.start(5);
    Client->Connect();
    Client->Send(QStringLiteral("log on"));
    // (20 ticks, 100 ms: more than two of the link's wake intervals, StreamWakeInterval, after the first line)
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (TicksAtFirstLine >= 0 && Ticks >= TicksAtFirstLine + 20) || Starved; }, Wait));
    EXPECT_FALSE(Starved);
    EXPECT_GT(Lines, 100);
    // Stops the endless stream before the test ends.
    Client->Disconnect();
}

TEST(SentrelSimLines, ReplaysTheLinesOfAFileInALoop)
{
    QTemporaryDir Dir;
    QFile File(Dir.filePath(QStringLiteral("lines.txt")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // Three file lines: one ending in the byte 0xE9, an empty line, and one already tagged
    // "[LOG999]".
    File.write("ecm 0963&000000/0000/2E0F caf\xE9\n\n[LOG999]as it stands\n");
    File.close();
    TMonitorSim::TOptions Options;
    Options.Rate = 0;
    Options.Count = 3;
    Options.LinesFile = File.fileName();
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, true, Texts);
    Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountLogLines(Texts) >= 3; }, Wait));
    const QStringList Log = Texts.filter(QRegularExpression(QStringLiteral("^\\[LOG")));
    EXPECT_TRUE(Log.at(0).startsWith(QLatin1String("[LOG000]")));
    // The untagged line gets the next number and a space before its text. The byte 0xE9 arrives as
    // "é", so it is read as Latin-1.
    EXPECT_TRUE(Log.at(0).endsWith(QStringLiteral(" ecm 0963&000000/0000/2E0F caf\u00E9"))) << Log.at(0).toStdString();
    // The empty line yields no log line, and a line that already has a tag passes unchanged.
    EXPECT_EQ(Log.at(1), QStringLiteral("[LOG999]as it stands"));
    // Back at the start of the file, numbering goes on from 001, so the pre-tagged line took no
    // number.
    EXPECT_TRUE(Log.at(2).startsWith(QLatin1String("[LOG001]")));
}

// A stream faster than the program takes it: the system drops what does not fit the receive buffer, and the link
// says how many lines were lost at its next keep-alive tick.
TEST(SentrelSimFaults, LinesTheSystemDroppedAreReported)
{
    TMonitorSim::TOptions Options;
    Options.Rate = 0;
    Options.Count = 3000;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    QStringList Texts;
    auto Client = MakeClient(Sim, false, Texts);
    // A 4096-byte receive buffer is small enough for the system to drop part of a 3000-line burst.
    Client->SetWantedReceiveBuffer(4096);
    Client->SetMaxQueuedBytes(16 * 1024); // the reading thread's queue fills during the pause as well
    QStringList Notices;
    QObject::connect(Client.get(), &TMonitorLink::Notice, [&](const QString &Text) { Notices.append(Text); });
    Client->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountLogLines(Texts) >= 1; }, Wait));
    // the program is busy elsewhere while the stream comes
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Notices.isEmpty(); }, Wait)) << CountLogLines(Texts);
    static const QRegularExpression Said(
        QStringLiteral("^sim: (\\d+) lines lost, they came faster than this program could take them$"));
    const auto Match = Said.match(Notices.first());
    ASSERT_TRUE(Match.hasMatch()) << Notices.first().toStdString();
    EXPECT_GT(Match.captured(1).toInt(), 0);
    // nothing lost is left untold and nothing told twice: what was lost and what arrived make the stream, with at
    // most the server's answers besides (the keep-alives go on while the stream comes, and an answer that meets a
    // full buffer is dropped and counted like a line)
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int Lost = 0;
            for (const QString &Notice : Notices)
                Lost += Said.match(Notice).captured(1).toInt();
            return Lost + CountLogLines(Texts) >= 3000;
        },
        Wait));
    int Lost = 0;
    for (const QString &Notice : Notices)
        Lost += Said.match(Notice).captured(1).toInt();
    int Answered = 0;
    // Each keep-alive and login draws a reply that can itself be dropped and counted, so their
    // number bounds how far the total may exceed 3000.
    for (const QString &Text : Sim.ReceivedTexts())
        Answered += Text == QLatin1String("keepalive") || Text.startsWith(QLatin1String("login ")) ? 1 : 0;
    EXPECT_GE(Lost + CountLogLines(Texts), 3000);
    EXPECT_LE(Lost + CountLogLines(Texts), 3000 + Answered);
}
