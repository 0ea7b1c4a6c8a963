/*
 * Tests ParseStatusLine together with the helpers it uses and StatusRowTexts. ParseStatusLine cuts
 * a status line after its first "]" into 24 bar-separated fields and turns the type letter, the
 * crypted flag and the online and idle seconds into text. StatusRowTexts lays a parsed row out as
 * 17 table columns. Fields flattens a TStatus into its 24 texts in line order, so whole rows
 * compare as one list, and Empty pads the expected lists of short lines. Lines come from a
 * recorded session, from hand-written edge cases and from a reference that cuts each field with
 * ExtractToken.
 */
#include "status/StatusParser.h"

#include "common/Utils.h"
#include "support/TestData.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// The status lines a real server sent in the recorded session, as the console receives them (trimmed).
QStringList RecordedStatusLines()
{
    QStringList lines;
    const QString session = QString::fromUtf8(ReadTestData(u"oscam-plain-session.txt"_s));
    // A log line is a timestamp, RECV and the quoted text. Only texts starting with "[I" are
    // captured, up to the quote that ends the line.
    static const QRegularExpression recv(u"^\\s*[0-9.]+ RECV '(\\[I.*)'$"_s);
    for (const QString &line : session.split(u'\n')) {
        const auto m = recv.match(line);
        // The log writes the newline as the two characters backslash and n, which are removed
        // before trimming.
        if (m.hasMatch())
            lines << m.captured(1).remove(u"\\n"_s).trimmed();
    }
    return lines;
}

QStringList Fields(const TStatus &s)
{
    // The order follows the line: index 1 is Type_, 5 is Crypted, 11 is Online and 14 is Idle, the
    // four fields the parser translates.
    return {s.TID,      s.Type_,     s.Id,        s.Label_,    s.AU,         s.Crypted, s.Address, s.Port,
            s.Protocol, s.LoginDate, s.LoginTime, s.Online,    s.CAID_SRVID, s.Channel, s.Idle,    s.con,
            s.cwfound,  s.cwnot,     s.cwcache,   s.cwignored, s.cwtout,     s.emmok,   s.emmnok,  s.lrt};
}

QStringList Empty(int count)
{
    // Null QStrings compare equal to empty ones, so these match the fields a short line leaves
    // unset.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString();
    return list;
}

// The fields cut one at a time with ExtractToken, each cut copying what is left of the line: what the parser
// must give for any line.
QStringList FieldsByExtractToken(const QString &Line)
{
    QString rest = Line;
    // Only the first "]" ends the prefix. With none, the whole line is fields, as the "no closing
    // bracket" case expects.
    const qsizetype bracket = rest.indexOf(u']');
    if (bracket >= 0)
        rest.remove(0, bracket + 1);
    QStringList fields;
    // There are always 24 cuts, so the fields past the end of a short line come out as
    // ExtractToken leaves them on an exhausted rest.
    for (int i = 0; i < 24; ++i) {
        QString field;
        ExtractToken(rest, field, u"|"_s);
        fields << field;
    }
    return fields;
}

TEST(StatusParserTest, FieldsAreCutLikeExtractToken)
{
    QStringList lines = RecordedStatusLines();
    ASSERT_FALSE(lines.isEmpty());
    // Edge cases are added to the recording: empty text, a lone bracket, no bracket, blanks around
    // fields, trailing blanks, control and nul characters, more than 24 bars, a "]" inside a
    // field, and tabs.
    lines << u""_s << u"]"_s << u"no bracket|a|b"_s << u"[I-0]  lead |  c |id | | x|"_s << u"[I-0]a|b|   "_s
          << u"[I-0]\u0001a|\u0001b\u0002|\u0000c\u001f |d"_s << u"[I-0]a||||||||||||||||||||||||||||||z"_s
          << u"[I-0]a|b]c|d"_s << u"[I-0] \t|\t |"_s << u"[I-0]1|r|2|lbl|0|1|h|1|p|d|t|99| |  |  12 |x"_s;
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QStringList reference = FieldsByExtractToken(line);
        QStringList parsed = Fields(ParseStatusLine(line));
        // Type_, Crypted, Online and Idle are translated afterwards; the others are the cut fields
        for (const int i : {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23})
            EXPECT_EQ(parsed.at(i), reference.at(i)) << i;
        // Type_ and Crypted are checked as the translation of the reference field, while Online
        // and Idle are covered by their own test below.
        EXPECT_EQ(ParseStatusLine(line).Type_, StatusTypeName(reference.at(1)));
        EXPECT_EQ(ParseStatusLine(line).Crypted, CryptedToText(reference.at(5)));
    }
}

} // namespace

// Each case gives a line and the 24 fields it must parse to, after translation.
TEST(ParseStatusLine, Lines)
{
    const struct
    {
        const char *Title;
        QString Line;
        QStringList Fields;
    } cases[] = {
        {"full example line",
         u"[IB0000]1A2B3C4D|c|1|user1|0|1|10.0.0.5|41000|cccam|01.02.12|10:11:12|3661|0963:2BC2|Channel A|59|OK|120|3|"
         "5|0|1|7|2|250"_s,
         {u"1A2B3C4D"_s,  u"client"_s,    u"1"_s,        u"user1"_s,    u"0"_s,        u"yes"_s,
          u"10.0.0.5"_s,  u"41000"_s,     u"cccam"_s,    u"01.02.12"_s, u"10:11:12"_s, u"01:01:01"_s,
          u"0963:2BC2"_s, u"Channel A"_s, u"00:00:59"_s, u"OK"_s,       u"120"_s,      u"3"_s,
          u"5"_s,         u"0"_s,         u"1"_s,        u"7"_s,        u"2"_s,        u"250"_s}},
        {"real proxy line with a blank-padded thread id",
         u"[I-4003] 78E894D|p|3|loopcccam|-1|1|127.0.0.1|19882|cccam_ext| 15.12.26|11:33:34|15|FFFE@FFFFFE:FFFE||2|0|"
         "0|0|0|0|0|0|0|0"_s,
         {u" 78E894D"_s,
          u"proxy"_s,
          u"3"_s,
          u"loopcccam"_s,
          u"-1"_s,
          u"yes"_s,
          u"127.0.0.1"_s,
          u"19882"_s,
          u"cccam_ext"_s,
          u"15.12.26"_s,
          u"11:33:34"_s,
          u"00:00:15"_s,
          u"FFFE@FFFFFE:FFFE"_s,
          u""_s,
          u"00:00:02"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s,
          u"0"_s}},
        {"fewer than 24 fields", u"[IB0000]a|c|1"_s, QStringList{u"a"_s, u"client"_s, u"1"_s} + Empty(21)},
        {"no bar", u"[IB0000]   hello world \t"_s, QStringList{u"hello world"_s} + Empty(23)},
        {"no closing bracket", u"abc|r| 0"_s, QStringList{u"abc"_s, u"reader"_s, u"0"_s} + Empty(21)},
        {"blanks before the first field", u"[I-0001]   1A2B3C4D |m"_s,
         QStringList{u"   1A2B3C4D "_s, u"monitor"_s} + Empty(22)},
        {"only the first bracket counts", u"[IE0002]x]y|h"_s, QStringList{u"x]y"_s, u"host"_s} + Empty(22)},
        {"blanks before a closing bar stay", u"[I-0003]t|x1 |7 "_s, QStringList{u"t"_s, u"x"_s, u"7"_s} + Empty(21)},
        {"empty line", u""_s, Empty(24)},
        {"text after a 24th bar is ignored",
         u"[I-0004]1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26"_s,
         {u"1"_s,  u"2"_s,  u"3"_s,  u"4"_s,        u"5"_s,  u""_s,   u"7"_s,        u"8"_s,
          u"9"_s,  u"10"_s, u"11"_s, u"00:00:12"_s, u"13"_s, u"14"_s, u"00:00:15"_s, u"16"_s,
          u"17"_s, u"18"_s, u"19"_s, u"20"_s,       u"21"_s, u"22"_s, u"23"_s,       u"24"_s}},
    };
    // In the 24-bar case, type "2" stays as it is, crypted "6" gives empty text, online "12"
    // becomes "00:00:12", and "25" and "26" are dropped. In the proxy case the thread id keeps its
    // leading blank, while the login date loses its own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        // Guards the table itself, so a miscounted expectation fails here and not as an unclear
        // list mismatch.
        ASSERT_EQ(c.Fields.size(), 24);
        EXPECT_EQ(Fields(ParseStatusLine(c.Line)), c.Fields);
    }
}

TEST(ParseStatusLine, RecordedServerReplies)
{
    const QStringList lines = RecordedStatusLines();
    // The recording holds 12 status lines: the server row first, a proxy at index 3 and a monitor
    // at index 5.
    ASSERT_EQ(lines.size(), 12);
    const TStatus server = ParseStatusLine(lines.at(0));
    // The server's thread id is padded with blanks to eight characters and is kept padded.
    EXPECT_EQ(server.TID, u"       0"_s);
    EXPECT_EQ(server.Type_, u"server"_s);
    EXPECT_EQ(server.Label_, u"root"_s);
    EXPECT_EQ(server.Crypted, u"no"_s);

    const TStatus proxy = ParseStatusLine(lines.at(3));
    EXPECT_EQ(proxy.TID, u" 78E894D"_s);
    EXPECT_EQ(proxy.CAID_SRVID, u"FFFE@FFFFFE:FFFE"_s);

    const TStatus monitor = ParseStatusLine(lines.at(5));
    EXPECT_EQ(Fields(monitor), (QStringList{u"70D97F05"_s,
                                            u"monitor"_s,
                                            u"1"_s,
                                            u"mon"_s,
                                            u"0"_s,
                                            u"no"_s,
                                            u"127.0.0.1"_s,
                                            u"35681"_s,
                                            u"monitor"_s,
                                            u"15.12.26"_s,
                                            u"11:33:45"_s,
                                            u"00:00:04"_s,
                                            u"0000@000000:0000"_s,
                                            u""_s,
                                            u"00:00:00"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s,
                                            u"0"_s}));
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        const TStatus s = ParseStatusLine(line);
        // Every recorded thread id is eight characters wide, and every line reaches the last
        // field, lrt.
        EXPECT_EQ(s.TID.size(), 8);
        EXPECT_FALSE(s.lrt.isEmpty());
    }
}

// A login date of any bytes must not shift the fields after it, so login time, online and the last
// field keep their places.
TEST(ParseStatusLine, GarbageLoginDateStillGivesARow)
{
    const struct
    {
        const char *Title;
        QString Date;
        QString LoginDate;
    } cases[] = {
        {"high bytes and controls", u"\u00ff\u0001\u007f x"_s, u"\u00ff\u0001\u007f x"_s},
        {"nothing", u""_s, u""_s},
        {"only controls", u" \u0002\u0003 "_s, u""_s},
        {"nul inside",
         u"1\u0000"
         "2"_s,
         u"1\u0000"
         "2"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        const TStatus s = ParseStatusLine(u"[I-4004]1AA82297|c|1|client1|0|1|127.0.0.1|42704|cccam_ext|"_s + c.Date +
                                          u"|11:33:34|15|FFFE@FFFFFE:FFFE||2|0|0|0|0|0|0|0|0|9"_s);
        // Only the date made of blanks and controls comes back empty. The others keep their bytes,
        // nul included.
        EXPECT_EQ(s.LoginDate, c.LoginDate);
        EXPECT_EQ(s.LoginTime, u"11:33:34"_s);
        EXPECT_EQ(s.Online, u"00:00:15"_s);
        EXPECT_EQ(s.lrt, u"9"_s);
    }
}

// Online (field 11) and Idle (field 14) get the same text. Text that reads as a whole number in
// int range becomes a duration, and any other text is kept as sent, trailing blank included.
TEST(ParseStatusLine, OnlineAndIdleAreDurationsOnlyForWholeNumbers)
{
    const struct
    {
        QString Sent;
        QString Shown;
    } cases[] = {
        {u"0"_s, u"00:00:00"_s},
        {u"-5"_s, u"00:00:00"_s},
        {u"59"_s, u"00:00:59"_s},
        {u"60"_s, u"00:01:00"_s},
        {u"3600"_s, u"01:00:00"_s},
        {u"3661"_s, u"01:01:01"_s},
        {u"86400"_s, u"1d 00:00:00"_s},
        {u"90061"_s, u"1d 01:01:01"_s},
        {u"abc"_s, u"abc"_s},
        {u"12 "_s, u"12 "_s},
        {u"2147483647"_s, u"24855d 03:14:07"_s},
        {u"2147483648"_s, u"2147483648"_s},
        {u"-2147483648"_s, u"00:00:00"_s},
        {u"-2147483649"_s, u"-2147483649"_s},
        {u""_s, u""_s},
        {u"-"_s, u"-"_s},
        {u"1.5"_s, u"1.5"_s},
        {u"99999999999999999999"_s, u"99999999999999999999"_s},
    };
    // -2147483648 still fits an int and, being negative, shows as 00:00:00. One lower does not fit
    // and stays as text, and so does 2147483648.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Sent.toStdString());
        const TStatus s = ParseStatusLine(u"[I-0000]1|c|1|u|0|0|a|1|p|d|t|"_s + c.Sent + u"|x|y|"_s + c.Sent + u"|z"_s);
        EXPECT_EQ(s.Online, c.Shown);
        EXPECT_EQ(s.Idle, c.Shown);
        // con follows Idle, so it must still read "z" after a conversion.
        EXPECT_EQ(s.con, u"z"_s);
    }
}

// Worked numbers: 90061 is one day (86400) plus 3661, that is 1 h 1 min 1 s, giving "1d 01:01:01".
// INT_MAX is 24855 days and 11647 seconds, which gives 03:14:07. Below one day no day prefix is
// written, and negatives clamp to zero.
TEST(SecondsToDuration, KnownAnswers)
{
    const struct
    {
        int Seconds;
        QString Text;
    } cases[] = {
        {0, u"00:00:00"_s},          {-5, u"00:00:00"_s},
        {INT_MIN, u"00:00:00"_s},    {1, u"00:00:01"_s},
        {59, u"00:00:59"_s},         {60, u"00:01:00"_s},
        {3599, u"00:59:59"_s},       {3600, u"01:00:00"_s},
        {3661, u"01:01:01"_s},       {86399, u"23:59:59"_s},
        {86400, u"1d 00:00:00"_s},   {90061, u"1d 01:01:01"_s},
        {864000, u"10d 00:00:00"_s}, {INT_MAX, u"24855d 03:14:07"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Seconds);
        EXPECT_EQ(SecondsToDuration(c.Seconds), c.Text);
    }
}

// Only the first character is looked up: "x1" gives "x", and "reader" gives "reader" through its
// "r". Known lowercase letters become words, any other letter stays as it is, uppercase included,
// and empty stays empty.
TEST(StatusTypeName, LettersAndWords)
{
    const struct
    {
        QString Letter;
        QString Name;
    } cases[] = {
        {u"c"_s, u"client"_s}, {u"h"_s, u"host"_s},        {u"l"_s, u"logger"_s}, {u"m"_s, u"monitor"_s},
        {u"p"_s, u"proxy"_s},  {u"r"_s, u"reader"_s},      {u"s"_s, u"server"_s}, {u"x"_s, u"x"_s},
        {u"a"_s, u"a"_s},      {u"reader"_s, u"reader"_s}, {u"x1"_s, u"x"_s},     {u"C"_s, u"C"_s},
        {u""_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Letter.toStdString());
        EXPECT_EQ(StatusTypeName(c.Letter), c.Name);
    }
}

// Only the first character counts: "1" is yes, "0" is no, and anything else, a leading blank
// included, is empty.
TEST(CryptedToText, FirstCharacterOnly)
{
    const struct
    {
        QString Letter;
        QString Text;
    } cases[] = {
        {u"1"_s, u"yes"_s},  {u"0"_s, u"no"_s},  {u"2"_s, u""_s}, {u""_s, u""_s},
        {u"10"_s, u"yes"_s}, {u"01"_s, u"no"_s}, {u"y"_s, u""_s}, {u" 1"_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Letter.toStdString());
        EXPECT_EQ(CryptedToText(c.Letter), c.Text);
    }
    // The same rule holds inside a parsed line, both for a field "7" and for an empty field.
    EXPECT_EQ(ParseStatusLine(u"[I]t|c|1|u|0|7"_s).Crypted, u""_s);
    EXPECT_EQ(ParseStatusLine(u"[I]t|c|1|u|0||x"_s).Crypted, u""_s);
}

// The 24 fields become 17 columns. con, the cache, ignored and timeout counters and lrt are left
// out, and the found and not-found pair and the EMM ok and not-ok pair are each joined into one
// column.
TEST(StatusRowTexts, ColumnsInTableOrder)
{
    const QStringList titles = StatusColumnTitles();
    EXPECT_EQ(titles, (QStringList{u"Thread ID"_s, u"Type"_s, u"Id"_s, u"Label"_s, u"AU"_s, u"Crypted"_s, u"Address"_s,
                                   u"Port"_s, u"Protocol"_s, u"Login Date"_s, u"Login Time"_s, u"Online"_s, u"Idle"_s,
                                   u"ECM"_s, u"EMM"_s, u"CAID:SRVID"_s, u"Channel"_s}));
    const TStatus s = ParseStatusLine(u"[IB0000]1A2B3C4D|c|1|user1|0|1|10.0.0.5|41000|cccam|01.02.12|10:11:12|3661|"
                                      "0963:2BC2|Channel A|59|OK|120|3|5|0|1|7|2|250"_s);
    // cwfound 120 and cwnot 3 give "120 (3)", and emmok 7 and emmnok 2 give "7 (2)". Idle moves
    // ahead of them, while CAID:SRVID and Channel move behind.
    EXPECT_EQ(StatusRowTexts(s),
              (QStringList{u"1A2B3C4D"_s, u"client"_s, u"1"_s, u"user1"_s, u"0"_s, u"yes"_s, u"10.0.0.5"_s, u"41000"_s,
                           u"cccam"_s, u"01.02.12"_s, u"10:11:12"_s, u"01:01:01"_s, u"00:00:59"_s, u"120 (3)"_s,
                           u"7 (2)"_s, u"0963:2BC2"_s, u"Channel A"_s}));
    // Texts holding "%" markers are not substituted again.
    const TStatus odd = ParseStatusLine(u"[I]t|c|1|u|0|1|a|1|p|d|t|1|x|y|2|z|%2|%1|0|0|0|%1|"_s);
    // Found "%2" and not found "%1" must come out as sent, and an empty emmnok leaves empty
    // brackets.
    EXPECT_EQ(StatusRowTexts(odd).at(13), u"%2 (%1)"_s);
    EXPECT_EQ(StatusRowTexts(odd).at(14), u"%1 ()"_s);
    // A default TStatus still gives all 17 columns.
    EXPECT_EQ(StatusRowTexts(TStatus{}).size(), 17);
}
