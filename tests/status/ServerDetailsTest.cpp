/*
 * Checks ParseDetailsReply and ParseVersionReply against recorded server replies read with
 * ReplyLines and against hand-written lines. A details reply is a list of lines tagged in
 * brackets, such as "[DB" on the first line and "[DE" on the last. Each test parses one list into
 * a TThreadDetails and checks its Kind, Tid, named fields, kept Lines, entitlements or error text.
 * The version parser fills two out-strings and reports through its return value whether the line
 * matched.
 */
#include "status/ServerDetails.h"

#include "ReplyData.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TKind = TThreadDetails::TKind;

TEST(ServerDetails, ReadsTheServerThread)
{
    // Section "A" of the recording also holds status and version lines, so only the details lines
    // are kept, and the first 15 of them make up the server thread's reply.
    const QStringList lines = ReplyLines(u"status-replies.txt"_s, u"A"_s).filter(u"[D"_s).mid(0, 15);
    // The cut must start at the reply's opening line and end at its closing one, or the counts
    // below would be measured on a partial reply.
    ASSERT_TRUE(lines.first().startsWith(u"[DB"_s));
    ASSERT_TRUE(lines.last().startsWith(u"[DE"_s));
    const TThreadDetails d = ParseDetailsReply(lines);
    EXPECT_EQ(d.Kind, TKind::Server);
    EXPECT_EQ(d.Tid, u"0"_s);
    EXPECT_EQ(d.Fields.size(), 15);
    // Field() looks a value up by its key, and the value keeps its inner dots and dash whole.
    EXPECT_EQ(d.Field(u"Version"_s), u"2.26.05-11960"_s);
    EXPECT_EQ(d.Field(u"System"_s), u"x86_64-linux-gnu"_s);
    EXPECT_EQ(d.Field(u"DebugLevel"_s), u"0"_s);
    // Values keep their units and inner blanks, as "120 sec" shows.
    EXPECT_EQ(d.Field(u"ClientMaxIdle"_s), u"120 sec"_s);
    // The raw texts stay in Lines next to the parsed fields, and the last one is expected word for
    // word.
    EXPECT_EQ(d.Lines.last(), u"Restartmode=no"_s);
}

TEST(ServerDetails, ReadsAReaderWithItsEntitlements)
{
    const TThreadDetails d = ParseDetailsReply(ReplyLines(u"reader-details.txt"_s));
    EXPECT_EQ(d.Kind, TKind::Reader);
    EXPECT_EQ(d.Tid, u"1A2B3C4D"_s);
    EXPECT_EQ(d.Field(u"Cardsystem"_s), u"Conax"_s);
    EXPECT_EQ(d.Field(u"Reader"_s), u"sky"_s);
    EXPECT_EQ(d.Field(u"ValidTo"_s), u"2027-06-30"_s);
    // Values that hold blanks come back whole, so the reader's fields are not split on blanks
    // alone.
    EXPECT_EQ(d.Field(u"HexSerial"_s), u"00 00 01 23 45 67 89 AB"_s);
    EXPECT_EQ(d.Field(u"ATR"_s), u"3B 24 00 30 42 30 30"_s);
    EXPECT_FALSE(d.NoEntitlements);
    ASSERT_EQ(d.Entitlements.size(), 3);
    // The second of three entitlements. Its Expire text is also read into ExpireDate without the
    // time and offset, so "2026-12-20 00:00 +0100" gives 20 December 2026.
    const TEntitlement &sports = d.Entitlements.at(1);
    EXPECT_TRUE(sports.Active);
    EXPECT_EQ(sports.Type, u"Tier"_s);
    EXPECT_EQ(sports.Caid, u"0B00"_s);
    EXPECT_EQ(sports.Provid, u"000000"_s);
    EXPECT_EQ(sports.Id, u"0000000000000200"_s);
    EXPECT_EQ(sports.Class, u"00000001"_s);
    EXPECT_EQ(sports.Start, u"2026-01-01 00:00 +0100"_s);
    EXPECT_EQ(sports.Expire, u"2026-12-20 00:00 +0100"_s);
    EXPECT_EQ(sports.ExpireDate, QDate(2026, 12, 20));
    EXPECT_EQ(sports.Name, u"Sports"_s);
    EXPECT_TRUE(d.Entitlements.at(0).Active);
    // Entries can be inactive, as the third one is, and an inactive entry still keeps its name.
    EXPECT_FALSE(d.Entitlements.at(2).Active);
    EXPECT_EQ(d.Entitlements.at(2).Name, u"Movies"_s);

    // A reader without entitlements. The key-value pairs share one line, "n/a" stays as text, an
    // ATR with nothing after it reads as a null QString, and the closing line's text sets
    // NoEntitlements.
    const TThreadDetails none = ParseDetailsReply(
        {u"[DB1000]1A2B3C4D|Cardsystem: - Reader: sky ValidTo: n/a HexSerial: 00 00 00 00 00 00 00 00 ATR: "_s,
         u"[DE1001]1A2B3C4D|No entitlements for the reader."_s});
    EXPECT_EQ(none.Kind, TKind::Reader);
    EXPECT_EQ(none.Field(u"ValidTo"_s), u"n/a"_s);
    EXPECT_EQ(none.Field(u"ATR"_s), QString());
    EXPECT_TRUE(none.NoEntitlements);
    EXPECT_TRUE(none.Entitlements.isEmpty());
}

TEST(ServerDetails, ReadsAClientsStatusLineWithoutControlCharacters)
{
    QString line = ReplyLines(u"status-replies.txt"_s, u"D"_s).filter(u"[DS1000]"_s).value(0);
    ASSERT_FALSE(line.isEmpty());
    // A control character goes before the "[--CCC]" text and a newline after the line. The kept
    // line must still start with "[--CCC]" and end with "|0", so both must be dropped.
    line.insert(line.indexOf(u"[--CCC]"_s), QChar(0x01));
    line.append(u'\n');
    const TThreadDetails d = ParseDetailsReply({line});
    EXPECT_EQ(d.Kind, TKind::Thread);
    EXPECT_EQ(d.Tid, u"375EB401"_s);
    ASSERT_EQ(d.Lines.size(), 1);
    EXPECT_TRUE(d.Lines.first().startsWith(u"[--CCC]375EB401|c|1|client2|"_s));
    EXPECT_TRUE(d.Lines.first().endsWith(u"|0"_s));
    // A single status line is also read column by column into named fields such as Label, Port and
    // Protocol.
    EXPECT_EQ(d.Field(u"Label"_s), u"client2"_s);
    EXPECT_EQ(d.Field(u"Port"_s), u"41888"_s);
    EXPECT_EQ(d.Field(u"Protocol"_s), u"newcamd"_s);
}

TEST(ServerDetails, ErrorsAndOtherTexts)
{
    // Each case pairs one line with the Kind and Error it must give, and Error stays null for text
    // that is not a known error.
    const struct
    {
        QString Line;
        TKind Kind;
        QString Error;
    } cases[] = {
        {ReplyLines(u"status-replies.txt"_s, u"D"_s).filter(u"[DS2000]"_s).value(0), TKind::Error, u"Invalid TID"_s},
        {u"[DS0000]1A2B3C4D|Reader do not exist or it is not started."_s, TKind::Error,
         u"Reader do not exist or it is not started."_s},
        {u"[DS0000]1A2B3C4D|something else"_s, TKind::Other, QString()},
    };
    for (const auto &c : cases) {
        const TThreadDetails d = ParseDetailsReply({c.Line});
        // Streaming the line makes a failing case name itself.
        EXPECT_EQ(d.Kind, c.Kind) << c.Line.toStdString();
        EXPECT_EQ(d.Error, c.Error);
    }
    // An empty list of lines gives Kind Empty.
    EXPECT_EQ(ParseDetailsReply({}).Kind, TKind::Empty);
}

TEST(ServerDetails, ReadsTheVersion)
{
    QString version, system;
    ASSERT_TRUE(
        ParseVersionReply(ReplyLines(u"status-replies.txt"_s, u"A"_s).filter(u"[VS"_s).value(0), version, system));
    EXPECT_EQ(version, u"2.26.05-11960"_s);
    EXPECT_EQ(system, u"x86_64-linux-gnu"_s);
    // A "[VS" line without the expected text returns false and leaves the out-strings as they
    // were, which the next check shows for version.
    EXPECT_FALSE(ParseVersionReply(u"[VS0000]hello"_s, version, system));
    EXPECT_EQ(version, u"2.26.05-11960"_s);
}

} // namespace
