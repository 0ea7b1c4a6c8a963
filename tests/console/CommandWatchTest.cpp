// Which received line answers which command, as a real server (OSCam 2.26.05) answers them, and the wait for the
// reply of a command over a link to the simulator.
#include "console/CommandWatch.h"

#include "protocol/MonitorLink.h"
#include "support/MonitorSim.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Lines as a real server sends them (trimmed, as the link hands them on).
const QString StatusLine =
    u"[IB1000]       0|s|0|root|0|0|127.0.0.1|0|server| 16.12.26|06:29:15|12|0000@000000:0000||0|0|0|0|0|0|0|0|0|0"_s;
const QString DetailsLevelLine = u"[D-5002]       0|DebugLevel=3"_s;
const QString DetailsOtherLine = u"[D-5001]       0|System=x86_64-linux-gnu"_s;
const QString VersionLine = u"[VS4000]version=2.26.05-11960, system=x86_64-linux-gnu"_s;
const QString UserLine = u"[UE3004] 4 User registered"_s;
const QString CommandsLine = u"[SB4000]commands: login"_s;
const QString RereadLine = u"[SS7000]reread"_s;
const QString LoginLine = u"[AS0000]1|mon logged in"_s;
const QString DebugLogLine = u"[LOG029]2026/12/15 11:33:52 70D97F05 m  (monitor) all debug_level=8"_s;
const QString PlainLogLine = u"[LOG012]2026/12/15 11:33:34 00000000 s      (net) -> CAID: 0963 PROVID: 000000"_s;
// a log line that mentions a reply kind in its text
const QString MentionLogLine = u"[LOG040]2026/12/15 11:33:40 1AA82297 c    (ecm) client1 [IRDETO] found (120 ms)"_s;
// a reply of a kind this program never asks for (a newer server's command)
const QString NewKindLine = u"[XS1000]something new"_s;

TEST(AnswersCommand, RepliesOfTheKindOfTheVerb)
{
    const struct
    {
        QString Command;
        QString Line;
        bool Answers;
    } cases[] = {
        {u"status"_s, StatusLine, true},
        {u"status"_s, DetailsLevelLine, false},
        {u"status"_s, MentionLogLine, false},
        {u"details 0"_s, DetailsOtherLine, true},
        {u"details 0"_s, StatusLine, false},
        {u"version"_s, VersionLine, true},
        {u"version"_s, StatusLine, false},
        {u"getuser"_s, UserLine, true},
        {u"commands"_s, CommandsLine, true},
        {u"reread"_s, RereadLine, true},
        {u"setuser client1 disabled 1"_s, u"[SB1000]setuser: client1 disabled 1 check"_s, true},
        {u"setserver sleep=0"_s, u"[SS1000]setserver done - param sleep set to 0"_s, true},
        {u"login mon secret"_s, LoginLine, true},
        // "debug": its log line while the log is on, the level in the server's details the console asks for after it
        {u"debug 8"_s, DebugLogLine, true},
        {u"debug 8"_s, DetailsLevelLine, true},
        {u"debug 8"_s, DetailsOtherLine, false},
        {u"debug 8"_s, PlainLogLine, false},
        {u"debug 8"_s, StatusLine, false},
        // without an argument the server does nothing, and the console asks nothing after it
        {u"debug"_s, DetailsLevelLine, false},
        // a verb the server does not know: no reply of what the program asks on its own counts
        {u"foo"_s, StatusLine, false},
        {u"foo"_s, DetailsLevelLine, false},
        {u"foo"_s, VersionLine, false},
        {u"foo"_s, LoginLine, false},
        {u"foo"_s, PlainLogLine, false},
        {u"foo"_s, DebugLogLine, false},
        {u"foo"_s, NewKindLine, true},
        {u"foo"_s, u"[XB1000]something new"_s, true},
        {u"foo"_s, u"[S-4001]commands: exit"_s, false}, // a reply under way
        // the server compares verbs case-sensitively
        {u"Status"_s, StatusLine, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Command + u" / "_s + c.Line).toStdString());
        EXPECT_EQ(AnswersCommand(c.Command, c.Line), c.Answers);
    }
}

TEST(CommandAnswersNothing, CommandsTheServerAnswersWithNothingByDesign)
{
    for (const QString &command : {u"log on"_s, u"log off"_s, u"log onwohist"_s, u"exit"_s, u"keepalive"_s,
                                   u"shutdown"_s, u"restart"_s, u"reload"_s})
        EXPECT_TRUE(CommandAnswersNothing(command)) << command.toStdString();
    for (const QString &command : {u"status"_s, u"debug 8"_s, u"details 0"_s, u"foo"_s, u"Log on"_s, u"logon"_s})
        EXPECT_FALSE(CommandAnswersNothing(command)) << command.toStdString();
}

TEST(CommandWatch, NoReplyText)
{
    EXPECT_EQ(TCommandWatch::NoReplyText(u"Sim"_s, u"foo bar"_s, 3000), u"no reply from Sim to 'foo bar' within 3 s"_s);
    EXPECT_EQ(TCommandWatch::NoReplyText(u"Sim"_s, u"foo"_s, 200), u"no reply from Sim to 'foo' within 0.2 s"_s);
}

class CommandWatchLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
        Link.SetName(u"Sim"_s);
        Link.SetHost(u"127.0.0.1"_s);
        Link.SetPort(Sim.PortText());
        Link.SetUser(u"mon"_s);
        Link.SetPass(u"secret"_s);
        Link.SetKeepAliveInterval(60000); // no keep-alive and no "log on" in between
        Link.Connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Link.Answering(); }, 10000));
    }

    // Sends Command and watches it; a command whose reply must come waits long (no test depends on its speed).
    void Send(const QString &Command, int Wait)
    {
        Watch.ReplyWait = Wait;
        Link.Send(Command);
        Watch.Watch(&Link, Command);
    }

    TMonitorSim Sim;
    TMonitorLink Link;
    TCommandWatch Watch;
};

// An unknown command is reported once; known ones, also "debug" while the log is off (answered by the details
// the console asks for after it), are not; commands answered with nothing by design are not watched.
TEST_F(CommandWatchLink, OnlyACommandWithoutReplyIsReportedOnce)
{
    QSignalSpy noReply(&Watch, &TCommandWatch::NoReply);
    Send(u"version"_s, 60000);
    Send(u"debug 300"_s, 60000);
    Link.Send(u"details 0"_s);
    Send(u"log off"_s, 60000);
    Send(u"keepalive"_s, 60000);
    EXPECT_EQ(Watch.Waiting(), 2);
    Send(u"foo"_s, 50);
    Send(u"debug"_s, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Watch.Waiting() == 0; }, 60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(noReply.count(), 2);
    EXPECT_EQ(noReply.at(0).at(0).value<TMonitorLink *>(), &Link);
    EXPECT_EQ(noReply.at(0).at(1).toString(), u"foo"_s);
    EXPECT_EQ(noReply.at(1).at(1).toString(), u"debug"_s);
}

// The reply of a command whose reply is known ("commands", "[S") is not taken for the reply of an unknown one sent
// with it.
TEST_F(CommandWatchLink, TheReplyOfAKnownCommandAnswersNoUnknownOne)
{
    QSignalSpy noReply(&Watch, &TCommandWatch::NoReply);
    Send(u"commands"_s, 60000);
    Send(u"foo"_s, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Watch.Waiting() == 0; }, 60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(noReply.count(), 1);
    EXPECT_EQ(noReply.at(0).at(1).toString(), u"foo"_s);
}

// A link that is gone ends its waits without a report.
TEST_F(CommandWatchLink, ALinkThatGoesEndsItsWaits)
{
    QSignalSpy noReply(&Watch, &TCommandWatch::NoReply);
    auto link = std::make_unique<TMonitorLink>();
    link->SetHost(u"127.0.0.1"_s);
    link->SetPort(Sim.PortText());
    link->SetUser(u"mon"_s);
    link->SetPass(u"secret"_s);
    link->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, 10000));
    Watch.ReplyWait = 50;
    Watch.Watch(link.get(), u"foo"_s);
    Watch.Watch(&Link, u"foo"_s);
    ASSERT_EQ(Watch.Waiting(), 2);
    link.reset();
    EXPECT_EQ(Watch.Waiting(), 1);
    ASSERT_TRUE(noReply.wait(10000));
    ASSERT_EQ(noReply.count(), 1);
    EXPECT_EQ(noReply.at(0).at(0).value<TMonitorLink *>(), &Link);
}

} // namespace
