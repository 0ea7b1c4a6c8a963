/*
 * Checks how ParseThreadRow reads one status line into a thread row: every field of rows taken
 * from a recorded reply file, the counters and last field of hand-written lines, and lines that
 * are too short or hold fields that are not numbers. The last field means different things by
 * kind: a client's response time in milliseconds, a reader's card state. Recorded rows also go
 * through TServerState::ProxyLogin, whose answer must agree with NeverActiveSinceLogin.
 */
#include "status/ThreadRow.h"

#include "ReplyData.h"
#include "status/ServerState.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The row of Label in a section of the recorded replies.
TThreadRow RecordedRow(const QString &Section, const QString &Label)
{
    // Only lines starting with "[I" count as thread rows, and the first one with the label wins. A
    // label that is not found returns a default row, which the tid checks below then fail on.
    for (const QString &line : ReplyLines(u"status-replies.txt"_s, Section)) {
        const TThreadRow row = ParseThreadRow(line);
        if (line.startsWith(u"[I"_s) && row.Label == Label)
            return row;
    }
    return {};
}

TEST(ThreadRow, ReadsEveryFieldOfRecordedRows)
{
    struct TCase
    {
        QString Section, Label, Tid;
        TThreadKind Kind;
        int Number, AU;
        bool Crypted;
        QString Address;
        int Port;
        QString Protocol, LoginTime;
        qint64 Online, Idle;
        bool NeverActive;
    };
    // Section B holds the same proxy after it lost its login. Its idle value is the clock, which
    // must read both as never active and as a lost login, while the other rows count as up.
    const TCase cases[] = {
        {u"A"_s, u"root"_s, u"0"_s, TThreadKind::Server, 0, 0, false, u"127.0.0.1"_s, 0, u"server"_s, u"06:29:15"_s, 12,
         0, false},
        {u"A"_s, u"client1"_s, u"2C850DB"_s, TThreadKind::Client, 2, 0, true, u"127.0.0.1"_s, 51758, u"cccam_ext"_s,
         u"06:29:16"_s, 11, 11, false},
        {u"A"_s, u"loopcccam"_s, u"4B1FA6B2"_s, TThreadKind::Proxy, 2, -1, true, u"127.0.0.1"_s, 41807, u"cccam_ext"_s,
         u"06:29:16"_s, 11, 11, false},
        // the proxy that lost its login: idle is the clock
        {u"B"_s, u"loopcccam"_s, u"4B1FA6B2"_s, TThreadKind::Proxy, 2, -1, true, u"127.0.0.1"_s, 41807, u"cccam"_s,
         u"06:29:42"_s, 10, 1797402592, true},
        {u"B"_s, u"mon"_s, u"39103255"_s, TThreadKind::Monitor, 1, 0, false, u"127.0.0.1"_s, 46325, u"monitor"_s,
         u"06:29:27"_s, 25, 19, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE((c.Section + u' ' + c.Label).toStdString());
        const TThreadRow row = RecordedRow(c.Section, c.Label);
        EXPECT_TRUE(row.Valid);
        EXPECT_EQ(row.Tid, c.Tid);
        EXPECT_EQ(row.Kind, c.Kind);
        EXPECT_EQ(row.Number, c.Number);
        EXPECT_EQ(row.AU, c.AU);
        EXPECT_EQ(row.Crypted, c.Crypted);
        EXPECT_EQ(row.Address, c.Address);
        EXPECT_EQ(row.Port, c.Port);
        EXPECT_EQ(row.Protocol, c.Protocol);
        // All recorded rows logged in on the same date.
        EXPECT_EQ(row.LoginDate, u"16.12.26"_s);
        EXPECT_EQ(row.LoginTime, c.LoginTime);
        EXPECT_EQ(row.OnlineSeconds, c.Online);
        EXPECT_EQ(row.IdleSeconds, c.Idle);
        EXPECT_EQ(row.NeverActiveSinceLogin(), c.NeverActive);
        EXPECT_EQ(TServerState::ProxyLogin(row), c.NeverActive ? TProxyLogin::Lost : TProxyLogin::Up);
    }
}

TEST(ThreadRow, ReadsCountersChannelAndTheLastField)
{
    // Of the fields after the channel, 2 is the connection, 101 to 5 are the ECM counters, 9 and 1
    // the EMM counters, and the last, 312, is the response time. A client has no card state.
    const TThreadRow client = ParseThreadRow(u"[I-1004]375EB401|c|1|client2|0|1|10.0.0.9|41888|newcamd| 16.12.26|"
                                             u"06:29:16|3600|0963@000000:2BC2|Sky Sport|4|2|101|7|53|3|5|9|1|312"_s);
    ASSERT_TRUE(client.Valid);
    EXPECT_EQ(client.KindLetter, u'c');
    EXPECT_EQ(client.CaidSrvid, u"0963@000000:2BC2"_s);
    EXPECT_EQ(client.Channel, u"Sky Sport"_s);
    EXPECT_EQ(client.Connection, 2);
    EXPECT_EQ(client.EcmFound, 101);
    EXPECT_EQ(client.EcmNotFound, 7);
    EXPECT_EQ(client.EcmCache, 53);
    EXPECT_EQ(client.EcmIgnored, 3);
    EXPECT_EQ(client.EcmTimeouts, 5);
    EXPECT_EQ(client.EmmOk, 9);
    EXPECT_EQ(client.EmmNotOk, 1);
    EXPECT_EQ(client.ResponseMs(), 312);
    EXPECT_EQ(client.CardState(), TCardState::NotAReader);

    const struct
    {
        QString Last;
        TCardState State;
    } readers[] = {{u"10"_s, TCardState::Unknown},  {u"11"_s, TCardState::NeedsInit}, {u"12"_s, TCardState::Inserted},
                   {u"13"_s, TCardState::Failure},  {u"14"_s, TCardState::NoCard},    {u"15"_s, TCardState::NotAReader},
                   {u"x"_s, TCardState::NotAReader}};
    // A reader's last field is its card state: 10 to 14 map to the states listed, while 15 and a
    // non-number fall back to NotAReader. Its response time reads -1 in each case.
    for (const auto &r : readers) {
        const TThreadRow reader = ParseThreadRow(
            u"[I-1001]1A2B3C4D|r|1|sky|1|0|/dev/ttyUSB0|0|mouse| 16.12.26|06:29:15|60|0B00@000000:0000||3|0|0|0|0|0|0|4|0|"_s +
            r.Last);
        EXPECT_EQ(reader.CardState(), r.State) << r.Last.toStdString();
        EXPECT_EQ(reader.ResponseMs(), -1);
    }
}

TEST(ThreadRow, ALineWithoutItsFieldsIsNotValid)
{
    // The line stops after the address. The row is not valid, yet the fields present are still
    // read and the rest keep their defaults.
    const TThreadRow cut = ParseThreadRow(u"[I-1001]75EC7694|p|1|constrdr|-1|0|0.0.0.0"_s);
    EXPECT_FALSE(cut.Valid);
    EXPECT_EQ(cut.Tid, u"75EC7694"_s);
    EXPECT_EQ(cut.Label, u"constrdr"_s);
    EXPECT_EQ(cut.OnlineSeconds, 0);
    EXPECT_FALSE(ParseThreadRow(u""_s).Valid);
    // a number that does not read gives its default
    const TThreadRow odd = ParseThreadRow(u"[I-1]1|c|x|a|0|0|h|p|q| 1|2|12a|c||z|0|0|0|0|0|0|0|0|0"_s);
    EXPECT_TRUE(odd.Valid);
    EXPECT_EQ(odd.Number, 0);
    EXPECT_EQ(odd.OnlineSeconds, 0);
    EXPECT_EQ(odd.IdleSeconds, 0);
}

} // namespace
