// The health state of a monitor link, driven by a fake clock.
#include "protocol/LinkHealth.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a link the way the monitor client does: the first keep-alive 1750 ms after the start (750 ms connect wait
// plus one interval), Update every 250 ms and before every keep-alive; an answer that shortens the interval
// restarts the keep-alive timer. Answered(t) says whether the server
// answers a keep-alive sent at t (the acknowledgement arrives 5 ms later). Returns the keep-alive times.
template <typename TAnswered> std::vector<qint64> RunLink(TLinkHealth &Health, qint64 Until, TAnswered Answered)
{
    std::vector<qint64> Sent;
    Health.Start(0);
    qint64 NextTick = 1750;
    int Interval = Health.KeepAliveInterval();
    qint64 PendingAck = -1;
    for (qint64 Now = 0; Now < Until; Now += 5) {
        if (PendingAck >= 0 && Now >= PendingAck) {
            Health.Answer(Now, false);
            PendingAck = -1;
            if (Health.KeepAliveInterval() != Interval) {
                // the keep-alive timer restarts with the short interval
                Interval = Health.KeepAliveInterval();
                NextTick = Now + Interval;
            }
        }
        if (Now % 250 == 0)
            Health.Update(Now);
        if (Now >= NextTick) {
            Health.Update(Now);
            Sent.push_back(Now);
            Interval = Health.KeepAliveSent(Now);
            NextTick = Now + Interval;
            if (Answered(Now))
                PendingAck = Now + 5;
        }
    }
    return Sent;
}

} // namespace

TEST(LinkHealth, ConnectingTurnsToNoAnswerAfterFiveSilentSecondsAndAnAnswerEndsIt)
{
    TLinkHealth Health;
    EXPECT_FALSE(Health.Started());
    EXPECT_FALSE(Health.Update(10000)); // nothing before a start
    Health.Start(1000);
    EXPECT_EQ(Health.State(), TLinkState::Connecting);
    EXPECT_FALSE(Health.Update(5999));
    EXPECT_EQ(Health.State(), TLinkState::Connecting);
    EXPECT_TRUE(Health.Update(6000));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    EXPECT_EQ(Health.PreviousState(), TLinkState::Connecting);
    EXPECT_FALSE(Health.Update(7000)); // one change, reported once
    EXPECT_EQ(LinkChangeText(Health, QStringLiteral("192.168.1.5"), QStringLiteral("988"), false),
              QStringLiteral("no answer from 192.168.1.5:988 for 5 s (check: the server's nocrypt list must hold "
                             "this machine's address, user and password, monlevel 4 for the account, the monitor "
                             "port)"));
    EXPECT_EQ(LinkChangeText(Health, QStringLiteral("sat"), QStringLiteral("988"), true),
              QStringLiteral("no answer from sat:988 for 5 s (check: user and password, monlevel 4 for the account, "
                             "the monitor port)"));

    EXPECT_TRUE(Health.Answer(43000, false));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_EQ(Health.LastSilence(), 42000);
    EXPECT_EQ(LinkChangeText(Health, QStringLiteral("sat"), QStringLiteral("988"), false),
              QStringLiteral("answering again after 42 s"));
}

TEST(LinkHealth, EachChangeHasItsOwnMarkerText)
{
    const TLinkTiming Timing; // defaults: 5 s without an answer, 60 s without a log line
    TLinkHealth Health(Timing);
    const QString Host = QStringLiteral("10.0.0.1");
    const QString Port = QStringLiteral("988");
    Health.Start(0);

    // The first acknowledgement: the server answers.
    EXPECT_TRUE(Health.Answer(1800, false));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_EQ(LinkChangeText(Health, Host, Port, false), QStringLiteral("answering at 10.0.0.1:988"));

    // Keep-alives answered, no log line for a minute: quiet, and still quiet while acknowledgements arrive.
    for (qint64 Now = 2000; Now < 61800; Now += 1000) {
        EXPECT_FALSE(Health.Answer(Now, false));
        EXPECT_FALSE(Health.Update(Now)) << Now;
    }
    EXPECT_TRUE(Health.Update(61800));
    EXPECT_EQ(Health.State(), TLinkState::Quiet);
    EXPECT_EQ(LinkChangeText(Health, Host, Port, false),
              QStringLiteral("quiet: keep-alives answered, no log line for 60 s"));
    EXPECT_FALSE(Health.Answer(62000, false));
    EXPECT_EQ(Health.State(), TLinkState::Quiet);

    // A log line: live again.
    EXPECT_TRUE(Health.Answer(62500, true));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_EQ(LinkChangeText(Health, Host, Port, false), QStringLiteral("log lines again"));

    // Silence from live and from quiet alike ends in "no answer".
    EXPECT_FALSE(Health.Update(62500 + 4999));
    EXPECT_TRUE(Health.Update(62500 + 5000));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    EXPECT_FALSE(Health.Update(62500 + 60000)); // long silent: still no answer, never quiet
    EXPECT_TRUE(Health.Answer(130000, false));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    for (qint64 Now = 131000; Now < 190000; Now += 1000) {
        Health.Answer(Now, false);
        EXPECT_FALSE(Health.Update(Now)) << Now;
    }
    EXPECT_TRUE(Health.Update(190000));
    EXPECT_EQ(Health.State(), TLinkState::Quiet);
    EXPECT_FALSE(Health.Update(193999));
    EXPECT_TRUE(Health.Update(194000));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    EXPECT_EQ(Health.PreviousState(), TLinkState::Quiet);
}

TEST(LinkHealth, HealthyLinkKeepsTheOneSecondKeepAlive)
{
    TLinkHealth Health;
    const std::vector<qint64> Sent = RunLink(Health, 60000, [](qint64) { return true; });
    ASSERT_GE(Sent.size(), 58u);
    for (std::size_t I = 1; I < Sent.size(); ++I)
        EXPECT_EQ(Sent[I] - Sent[I - 1], 1000) << I;
    EXPECT_NE(Health.State(), TLinkState::NoAnswer);
}

TEST(LinkHealth, SilentServerGetsAtMostFifteenKeepAlivesAMinuteAndIntervalsDoubleToEight)
{
    TLinkHealth Health;
    const std::vector<qint64> Sent = RunLink(Health, 60000, [](qint64) { return false; });
    EXPECT_LE(Sent.size(), 15u);
    EXPECT_GE(Sent.size(), 10u);
    std::vector<qint64> Gaps;
    for (std::size_t I = 1; I < Sent.size(); ++I)
        Gaps.push_back(Sent[I] - Sent[I - 1]);
    // 1 s while connecting, then 2, 4 and 8 s once no answer came for 5 s
    const std::vector<qint64> Expected = {1000, 1000, 1000, 1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000};
    EXPECT_EQ(Gaps, Expected);
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
}

TEST(LinkHealth, ServerComingBackIsAnsweredWithinTenSecondsAndTheIntervalReturnsToOneSecond)
{
    // The server stops answering at 10 s and comes back at a range of times; the next keep-alive after its
    // return is never more than 8 s away, and the pace is back to 1 s right after the answer.
    for (qint64 Back = 30000; Back < 70000; Back += 1300) {
        SCOPED_TRACE(Back);
        TLinkHealth Health;
        const auto Answered = [Back](qint64 T) { return T < 10000 || T >= Back; };
        const std::vector<qint64> Sent = RunLink(Health, Back + 20000, Answered);
        qint64 FirstAfter = -1;
        std::size_t Index = 0;
        for (; Index < Sent.size(); ++Index) {
            if (Sent[Index] >= Back) {
                FirstAfter = Sent[Index];
                break;
            }
        }
        ASSERT_GE(FirstAfter, 0);
        EXPECT_LE(FirstAfter - Back, 8000);
        ASSERT_LT(Index + 2, Sent.size());
        EXPECT_EQ(Sent[Index + 1] - Sent[Index], 1005); // 1 s after the acknowledgement
        EXPECT_EQ(Sent[Index + 2] - Sent[Index + 1], 1000);
        EXPECT_EQ(Health.State(), TLinkState::Live);
        EXPECT_EQ(Health.PreviousState(), TLinkState::NoAnswer);
    }
}

TEST(LinkHealth, SummaryNamesStateAgeCausesAndNextAttempt)
{
    TLinkHealth Health;
    Health.Start(0);
    EXPECT_EQ(LinkHealthSummary(Health, 1000, false), QStringLiteral("connecting, no answer yet"));
    Health.Update(5000);
    Health.KeepAliveSent(5000); // next in 2 s
    EXPECT_EQ(LinkHealthSummary(Health, 12000, true).left(18), QStringLiteral("no answer for 12 s"));
    EXPECT_EQ(LinkHealthSummary(Health, 5000, true),
              QStringLiteral("no answer for 5 s (check: user and password, monlevel 4 for the account, the monitor "
                             "port); next attempt in 2 s"));
    EXPECT_TRUE(LinkHealthSummary(Health, 5000, false).contains(QStringLiteral("nocrypt")));
    Health.Answer(20000, true);
    EXPECT_EQ(LinkHealthSummary(Health, 22500, false), QStringLiteral("live, last text 2 s ago"));
    for (qint64 Now = 21000; Now <= 80000; Now += 1000) {
        Health.Answer(Now, false);
        Health.Update(Now);
    }
    EXPECT_EQ(Health.State(), TLinkState::Quiet);
    EXPECT_EQ(LinkHealthSummary(Health, 81000, false),
              QStringLiteral("quiet, keep-alives answered, last log line 61 s ago"));
    for (TLinkState State : {TLinkState::Connecting, TLinkState::Live, TLinkState::NoAnswer, TLinkState::Quiet})
        EXPECT_FALSE(LinkStateText(State).isEmpty());
    EXPECT_EQ(LinkStateText(TLinkState::NoAnswer), QStringLiteral("no answer"));
}

// The marker and the summary of "no answer" name what the link knows of the cause, and the usual list of things to
// check only while it knows nothing more.
TEST(LinkHealth, NoAnswerNamesTheCauseTheLinkKnows)
{
    const struct
    {
        const char *Name;
        void (*Before)(TLinkHealth &Health); // what the link learnt before the silence of 5 s
        const char *Reason;
    } Cases[] = {
        {"nothing known", [](TLinkHealth &) {},
         "check: user and password, monlevel 4 for the account, the monitor port"},
        {"host name not found",
         [](TLinkHealth &Health) {
             EXPECT_FALSE(Health.HostNotFound(QStringLiteral("host name sat.invalid not found: Host not found")));
         },
         "host name sat.invalid not found: Host not found"},
        {"replies that do not decrypt",
         [](TLinkHealth &Health) {
             EXPECT_FALSE(Health.Undecodable(100, QStringLiteral("ESentrelCrypt: message crc failed")));
         },
         "replies cannot be decrypted: ESentrelCrypt: message crc failed; check user and password"},
        {"answers without acknowledgements", [](TLinkHealth &Health) { EXPECT_TRUE(Health.Answer(0, true)); },
         "the server answers but acknowledges no keep-alive: the account needs monlevel 4"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TLinkHealth Health;
        Health.Start(0);
        Case.Before(Health);
        ASSERT_TRUE(Health.Update(6000));
        ASSERT_EQ(Health.State(), TLinkState::NoAnswer);
        Health.KeepAliveSent(6000); // next in 2 s
        const QString Reason = QString::fromLatin1(Case.Reason);
        EXPECT_EQ(LinkChangeText(Health, QStringLiteral("sat.invalid"), QStringLiteral("988"), true),
                  QStringLiteral("no answer from sat.invalid:988 for 5 s (%1)").arg(Reason));
        EXPECT_EQ(LinkHealthSummary(Health, 6000, true),
                  QStringLiteral("no answer for 6 s (%1); next attempt in 2 s").arg(Reason));
    }
}

// A server that takes the login but acknowledges no keep-alive (an account below monlevel 4) is "no answer" once,
// with its cause; the replies to the knocks that follow change nothing, the knocks back off, and only an
// acknowledgement makes the link live again.
TEST(LinkHealth, ServerThatAnswersButNeverAcknowledgesSettlesInNoAnswer)
{
    TLinkHealth Health;
    Health.Start(0);
    EXPECT_TRUE(Health.Answer(5, true)); // the login reply
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_FALSE(Health.Update(5004));
    EXPECT_TRUE(Health.Update(5005));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    EXPECT_EQ(Health.Cause(), TLinkCause::Unacknowledged);
    qint64 Now = 5005;
    std::vector<int> Intervals;
    for (int Knock = 0; Knock < 8; ++Knock) {
        Intervals.push_back(Health.KeepAliveSent(Now));
        EXPECT_FALSE(Health.Answer(Now + 3, true)) << Knock; // the knock's login is answered
        Now += Intervals.back();
        EXPECT_FALSE(Health.Update(Now)) << Knock;
    }
    EXPECT_EQ(Intervals, (std::vector<int>{2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000}));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    // a log line the server sends of its own is news: live while its lines come, no answer again once they stop
    EXPECT_TRUE(Health.Answer(Now, true, true));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    const qint64 LastLine = Now;
    EXPECT_FALSE(Health.Update(LastLine + 4999));
    EXPECT_TRUE(Health.Update(LastLine + 5000));
    EXPECT_EQ(Health.Cause(), TLinkCause::Unacknowledged);
    Now = LastLine + 5000;
    EXPECT_FALSE(Health.Answer(Now + 3, true)); // the knock's login reply still is no news
    EXPECT_TRUE(Health.Answer(Now + 3, false)); // an acknowledgement at last
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_EQ(Health.Cause(), TLinkCause::None);
    EXPECT_EQ(LinkChangeText(Health, QStringLiteral("sat"), QStringLiteral("988"), false),
              QStringLiteral("answering again after 5 s"));
}

// Replies that cannot be decrypted are no answer: the link goes "no answer" like a silent one, says the error once
// (a new error is a new cause), backs off, and the first reply that decodes makes it live.
TEST(LinkHealth, UndecodableRepliesAreNoAnswer)
{
    const QString Error = QStringLiteral("ESentrelCrypt: message crc failed");
    TLinkHealth Health;
    Health.Start(0);
    for (qint64 Now = 1000; Now < 5000; Now += 1000) {
        EXPECT_FALSE(Health.Undecodable(Now, Error));
        EXPECT_FALSE(Health.Update(Now));
        EXPECT_EQ(Health.State(), TLinkState::Connecting);
    }
    EXPECT_TRUE(Health.Update(5000));
    EXPECT_EQ(Health.State(), TLinkState::NoAnswer);
    EXPECT_EQ(Health.Cause(), TLinkCause::Undecodable);
    EXPECT_EQ(Health.KeepAliveSent(5000), 2000);
    EXPECT_FALSE(Health.Undecodable(5005, Error));
    EXPECT_EQ(Health.KeepAliveSent(7000), 4000);
    EXPECT_TRUE(Health.Undecodable(7005, QStringLiteral("ESentrelCrypt: user crc failed")));
    EXPECT_TRUE(LinkChangeText(Health, QStringLiteral("sat"), QStringLiteral("988"), true)
                    .contains(QStringLiteral("ESentrelCrypt: user crc failed")));
    EXPECT_TRUE(Health.Answer(9000, false));
    EXPECT_EQ(Health.State(), TLinkState::Live);
    EXPECT_EQ(Health.Cause(), TLinkCause::None);
}

// A host name that is not found is the cause while it lasts; news of it during "no answer" is a change to tell.
TEST(LinkHealth, HostNameNotFoundIsTheCauseWhileItLasts)
{
    TLinkHealth Health;
    Health.Start(0);
    ASSERT_TRUE(Health.Update(5000));
    EXPECT_EQ(Health.Cause(), TLinkCause::None);
    EXPECT_TRUE(Health.HostNotFound(QStringLiteral("host name sat.invalid not found: Host not found")));
    EXPECT_EQ(Health.Cause(), TLinkCause::HostNotFound);
    EXPECT_FALSE(Health.HostNotFound(QStringLiteral("host name sat.invalid not found: Host not found")));
    EXPECT_TRUE(Health.HostNotFound(QString())); // found again
    EXPECT_EQ(Health.Cause(), TLinkCause::None);
}
