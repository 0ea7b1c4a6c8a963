/*
 * Tests ParseLogLine, which splits a server log line or a relayed syslog line into spans over the
 * original text, together with the type-letter and severity helpers. A table of line shapes fixes
 * both the accepted and the rejected forms. A recorded session is then parsed a second time by a
 * simple split on blanks, and each result must match the parser's spans part by part. The helpers
 * LogLineTypeOf, LogLineTypeWord and LogSeverity are checked against small tables of their own.
 */
#include "console/LogLine.h"

#include "support/TestData.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What a line is taken apart into; an absent part is an empty text.
struct TParts
{
    // Each part as text, so that spans from different lines can be compared by value.
    QString Counter, Date, Time, Process, ThreadId, TypeLetter, Module, Message;
    TLogLineType Type = TLogLineType::None;
    bool Syslog = false;
    bool Skipped = false;
    // The date's digits read as one number, in the same order as the date.
    int DateValue = 0;
};

// Spans are positions in the line, so Text has to be the very string that was parsed, or the parts
// read out are wrong.
TParts PartsOf(const QString &Text, const TLogLine &Line)
{
    const auto of = [&Text](TLogSpan Span) { return Span.Of(Text).toString(); };
    return TParts{of(Line.Counter),  of(Line.Date),       of(Line.Time),   of(Line.Process),
                  of(Line.ThreadId), of(Line.TypeLetter), of(Line.Module), of(Line.Message),
                  Line.Type,         Line.Syslog,         Line.Skipped,    Line.DateValue};
}

// Compares one field at a time, so a failure names the part that differs.
void ExpectParts(const TParts &Got, const TParts &Want)
{
    EXPECT_EQ(Got.Counter, Want.Counter);
    EXPECT_EQ(Got.Date, Want.Date);
    EXPECT_EQ(Got.Time, Want.Time);
    EXPECT_EQ(Got.Process, Want.Process);
    EXPECT_EQ(Got.ThreadId, Want.ThreadId);
    EXPECT_EQ(Got.TypeLetter, Want.TypeLetter);
    EXPECT_EQ(Got.Module, Want.Module);
    EXPECT_EQ(Got.Message, Want.Message);
    EXPECT_EQ(Got.Type, Want.Type);
    EXPECT_EQ(Got.Syslog, Want.Syslog);
    EXPECT_EQ(Got.Skipped, Want.Skipped);
    EXPECT_EQ(Got.DateValue, Want.DateValue);
}

using enum TLogLineType;

// When Parsed is false, Want is never read.
struct TParseCase
{
    const char *Name;
    QString Line;
    bool Parsed;
    TParts Want;
};

// Covers padded and missing modules, parentheses inside messages, blank type letters, padded
// thread ids, a line with only a date and time, syslog forms, and the shapes that must be
// rejected.
const TParseCase ParseCases[] = {
    {"server line with a right-aligned module",
     u"[LOG001]2026/12/15 11:33:34 00000000 s     (main) System name    = Linux"_s,
     true,
     {u"001"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"00000000"_s,
      u"s"_s,
      u"main"_s,
      u"System name    = Linux"_s,
      Server,
      false,
      false,
      20261215}},
    {"no module, parentheses later in the message",
     u"[LOG000]2026/12/15 11:33:34 00000000 s >> OSCam << cardserver log switched, version 2.26.05-11960@ "
     u"(x86_64-linux-gnu)"_s,
     true,
     {u"000"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"00000000"_s,
      u"s"_s,
      {},
      u">> OSCam << cardserver log switched, version 2.26.05-11960@ (x86_64-linux-gnu)"_s,
      Server,
      false,
      false,
      20261215}},
    {"module filling its ten places",
     u"[LOG022]2026/12/15 11:33:34 00000000 s (emmcache) loading emmcache disabled since no reader is using it!"_s,
     true,
     {u"022"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"00000000"_s,
      u"s"_s,
      u"emmcache"_s,
      u"loading emmcache disabled since no reader is using it!"_s,
      Server,
      false,
      false,
      20261215}},
    {"proxy, parentheses in the message",
     u"[LOG017]2026/12/15 11:33:34 70D632FE p  (constcw) Local reader: constrdr (file: /tmp/conf/constant.cw)"_s,
     true,
     {u"017"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"70D632FE"_s,
      u"p"_s,
      u"constcw"_s,
      u"Local reader: constrdr (file: /tmp/conf/constant.cw)"_s,
      Proxy,
      false,
      false,
      20261215}},
    {"client",
     u"[LOG026]2026/12/15 11:33:34 1AA82297 c   (client) encrypted cccam-client 127.0.0.1 granted (client1, au=off)"_s,
     true,
     {u"026"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"1AA82297"_s,
      u"c"_s,
      u"client"_s,
      u"encrypted cccam-client 127.0.0.1 granted (client1, au=off)"_s,
      Client,
      false,
      false,
      20261215}},
    {"monitor",
     u"[LOG029]2026/12/15 11:33:52 70D97F05 m  (monitor) all debug_level=8"_s,
     true,
     {u"029"_s,
      u"2026/12/15"_s,
      u"11:33:52"_s,
      {},
      u"70D97F05"_s,
      u"m"_s,
      u"monitor"_s,
      u"all debug_level=8"_s,
      Monitor,
      false,
      false,
      20261215}},
    {"reader, http and an unknown letter",
     u"[LOG999]2027/01/02 00:00:59 0A0B0C0D h    (webif) http request"_s,
     true,
     {u"999"_s,
      u"2027/01/02"_s,
      u"00:00:59"_s,
      {},
      u"0A0B0C0D"_s,
      u"h"_s,
      u"webif"_s,
      u"http request"_s,
      Http,
      false,
      false,
      20270102}},
    {"an unknown type letter",
     u"[LOG100]2026/12/15 11:33:34 0A0B0C0D x   (reader) text"_s,
     true,
     {u"100"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"0A0B0C0D"_s,
      u"x"_s,
      u"reader"_s,
      u"text"_s,
      Other,
      false,
      false,
      20261215}},
    {"a thread the server gives no type (a blank)",
     u"[LOG005]2026/12/15 11:33:34 00000000       (main) starting"_s,
     true,
     {u"005"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"00000000"_s,
      {},
      u"main"_s,
      u"starting"_s,
      None,
      false,
      false,
      20261215}},
    {"the server's skipped duplicates",
     u"[LOG031]2026/12/15 11:34:02 70D97F05 m        (-) -- Skipped 3 duplicated log lines --"_s,
     true,
     {u"031"_s,
      u"2026/12/15"_s,
      u"11:34:02"_s,
      {},
      u"70D97F05"_s,
      u"m"_s,
      {},
      u"-- Skipped 3 duplicated log lines --"_s,
      Monitor,
      false,
      true,
      20261215}},
    {"hex dump after its module",
     u"[LOG050]2026/12/15 11:35:00 70D632FE r   (reader)   80 70 00 12"_s,
     true,
     {u"050"_s,
      u"2026/12/15"_s,
      u"11:35:00"_s,
      {},
      u"70D632FE"_s,
      u"r"_s,
      u"reader"_s,
      u"80 70 00 12"_s,
      Reader,
      false,
      false,
      20261215}},
    {"channel name appended",
     u"[LOG033]2026/12/15 11:34:10 1AA82297 c      (ecm) client1 (0963@000000/0000/2BC5/A5:0F5E3A): found (1 ms) by "
     u"constrdr - Channel A"_s,
     true,
     {u"033"_s,
      u"2026/12/15"_s,
      u"11:34:10"_s,
      {},
      u"1AA82297"_s,
      u"c"_s,
      u"ecm"_s,
      u"client1 (0963@000000/0000/2BC5/A5:0F5E3A): found (1 ms) by constrdr - Channel A"_s,
      Client,
      false,
      false,
      20261215}},
    {"thread id padded with blanks",
     u"[LOG002]2026/12/15 11:33:34  78E894D p   (reader) loopcccam [cccam] card 0963:000000"_s,
     true,
     {u"002"_s,
      u"2026/12/15"_s,
      u"11:33:34"_s,
      {},
      u"78E894D"_s,
      u"p"_s,
      u"reader"_s,
      u"loopcccam [cccam] card 0963:000000"_s,
      Proxy,
      false,
      false,
      20261215}},
    {"a date and time but no thread",
     u"[LOG000]2026/12/15 11:33:34 some text"_s,
     true,
     {u"000"_s, u"2026/12/15"_s, u"11:33:34"_s, {}, {}, {}, {}, u"some text"_s, None, false, false, 20261215}},
    {"syslog line of OSCam",
     u"[SYSLOG]2026/12/15 11:33:52 oscam 70D97F05 m  (monitor) all debug_level=8"_s,
     true,
     {{},
      u"2026/12/15"_s,
      u"11:33:52"_s,
      u"oscam"_s,
      u"70D97F05"_s,
      u"m"_s,
      u"monitor"_s,
      u"all debug_level=8"_s,
      Monitor,
      true,
      false,
      20261215}},
    {"syslog line of another program, date without padding",
     u"[SYSLOG]2026/1/7 09:05:06 oscam hello"_s,
     true,
     {{}, u"2026/1/7"_s, u"09:05:06"_s, u"oscam"_s, {}, {}, {}, u"oscam hello"_s, None, true, false, 20260107}},
    {"syslog line without a process",
     u"[SYSLOG]2027/10/11 23:59:58  bare"_s,
     true,
     {{}, u"2027/10/11"_s, u"23:59:58"_s, {}, {}, {}, {}, u"bare"_s, None, true, false, 20271011}},
    {"a reply", u"[VS6000]version=2.26.05-11960, system=x86_64-linux-gnu"_s, false, {}},
    {"a notice", u"Try to connect A (127.0.0.1)"_s, false, {}},
    {"a marker", u"*** A: 2026/12/15 11:33:34 no answer"_s, false, {}},
    {"counter alone", u"[LOG000]"_s, false, {}},
    {"date without time", u"[LOG000]2026/12/15"_s, false, {}},
    {"counter not a number", u"[LOGxyz]2026/12/15 11:33:34 00000000 s text"_s, false, {}},
    {"two-digit year", u"[LOG000]26/12/15 11:33:34 00000000 s text"_s, false, {}},
    {"syslog without date", u"[SYSLOG]b"_s, false, {}},
    {"empty", QString(), false, {}},
};

// ASSERT stops a case whose result is wrong before its parts are compared, since a rejected line
// has no spans to read.
TEST(LogLineTest, LineShapes)
{
    for (const TParseCase &c : ParseCases) {
        SCOPED_TRACE(c.Name);
        TLogLine line;
        ASSERT_EQ(ParseLogLine(c.Line, line), c.Parsed);
        if (c.Parsed)
            ExpectParts(PartsOf(c.Line, line), c.Want);
    }
}

// The parts split out another way: by blanks, the module the word in parentheses after the type letter.
TParts SplitByBlanks(const QString &ServerText)
{
    // Thread id in the first eight characters, the type letter at index 9 (a blank becomes empty),
    // and the rest after index 10. A first word longer than two characters that is wrapped in
    // parentheses becomes the module, and the rest of the text is the message.
    TParts p;
    p.ThreadId = ServerText.left(8);
    p.TypeLetter = ServerText.mid(9, 1).trimmed();
    QString rest = ServerText.mid(10).trimmed();
    const QString word = rest.section(u' ', 0, 0);
    if (word.size() > 2 && word.startsWith(u'(') && word.endsWith(u')')) {
        p.Module = word.mid(1, word.size() - 2);
        rest = rest.mid(word.size()).trimmed();
    }
    p.Message = rest;
    return p;
}

// Every log line of a recorded session with a real server, and every datagram its syslog sent as the relay hands
// it to the console.
TEST(LogLineTest, RecordedServerLines)
{
    // Each record holding "RECV '[LOG" carries one log line, and mid(at + 6) skips the "RECV '"
    // before it.
    int logLines = 0;
    for (const QByteArray &record : ReadTestData(u"oscam-plain-session.txt"_s).split('\n')) {
        const qsizetype at = record.indexOf("RECV '[LOG");
        if (at < 0)
            continue;
        const QString text = QString::fromLatin1(record.mid(at + 6)).chopped(3); // the quotes and "\n"
        SCOPED_TRACE(text.toStdString());
        TLogLine line;
        ASSERT_TRUE(ParseLogLine(text, line));
        // Fixed offsets: "[LOG" takes 4 characters, the counter 3, then "]". The date's 10
        // characters start at 8, the time's 8 at 19, and the thread part at 28.
        TParts want = SplitByBlanks(text.mid(28));
        want.Counter = text.mid(4, 3);
        want.Date = text.mid(8, 10);
        want.Time = text.mid(19, 8);
        want.Type = LogLineTypeOf(want.TypeLetter.at(0));
        // remove changes Date itself, so the date text is set again on the next line.
        want.DateValue = want.Date.remove(u'/').toInt();
        want.Date = text.mid(8, 10);
        ExpectParts(PartsOf(text, line), want);
        ++logLines;
    }
    // Fixed counts make a record that the search skips, or a change in the data, fail here and not
    // pass silently.
    EXPECT_EQ(logLines, 31);

    int syslogLines = 0;
    for (const QByteArray &record : ReadTestData(u"oscam-syslog.txt"_s).split('\n')) {
        // The content starts right after the 14-character process tag.
        const qsizetype at = record.indexOf("oscam[16588]: ");
        if (at < 0)
            continue;
        const QString content = QString::fromLatin1(record.mid(at + 14)).chopped(2); // the quote and ")"
        // Rebuilds the line as the relay hands it to the console: the syslog marker, a date, the
        // eight characters 12 before the tag as the time, the process name, and the content.
        const QString text =
            u"[SYSLOG]2026/12/15 "_s + QString::fromLatin1(record.mid(at - 12, 8)) + u" oscam "_s + content;
        SCOPED_TRACE(text.toStdString());
        TLogLine line;
        ASSERT_TRUE(ParseLogLine(text, line));
        TParts want = SplitByBlanks(content);
        want.Date = u"2026/12/15"_s;
        want.Time = text.mid(19, 8);
        want.Process = u"oscam"_s;
        want.Type = LogLineTypeOf(want.TypeLetter.at(0));
        want.Syslog = true;
        want.DateValue = 20261215;
        ExpectParts(PartsOf(text, line), want);
        ++syslogLines;
    }
    EXPECT_EQ(syslogLines, 8);
}

TEST(LogLineTest, TypeWords)
{
    // The lower-case letters map to words; an unknown letter gives an empty word, and so does 'S',
    // which shows the match depends on case.
    const std::pair<char16_t, const char16_t *> cases[] = {{u's', u"server"}, {u'r', u"reader"},  {u'p', u"proxy"},
                                                           {u'c', u"client"}, {u'm', u"monitor"}, {u'h', u"http"},
                                                           {u'x', u""},       {u'S', u""}};
    for (const auto &[letter, word] : cases) {
        SCOPED_TRACE(QString(QChar(letter)).toStdString());
        EXPECT_EQ(LogLineTypeWord(LogLineTypeOf(QChar(letter))), QStringView(word));
    }
    // None has no word either.
    EXPECT_TRUE(LogLineTypeWord(TLogLineType::None).isEmpty());
}

TEST(LogLineTest, SeverityByWords)
{
    using enum TLogSeverity;
    // Words count only when whole ("terror", "errorless", "debug_error" and "notfound" stay
    // Normal), case does not matter, plural forms count, and an error word beats a warning word in
    // either order.
    const std::pair<QString, TLogSeverity> cases[] = {
        {u"client1 (0963@000000/0000/2BC5/A5:0F5E3A): found (1 ms) by constrdr"_s, Normal},
        {u"client1 (0963@000000/0000/2BC5/A5:0F5E3A): not found (1000 ms) by constrdr"_s, Warning},
        {u"Not Found"_s, Warning},
        {u"client1: rejected group (0 ms)"_s, Warning},
        {u"ECM timeout"_s, Warning},
        {u"3 timeouts"_s, Warning},
        {u"connection error: refused"_s, Error},
        {u"read FAILED"_s, Error},
        {u"errors: 3"_s, Error},
        {u"timeout, then invalid cw"_s, Error},
        {u"invalid cw, then timeout"_s, Error},
        {u"terror"_s, Normal},
        {u"errorless"_s, Normal},
        {u"debug_error"_s, Normal},
        {u"notfound"_s, Normal},
        {u"not foundation"_s, Normal},
        {u"error"_s, Error},
        {u"erro"_s, Normal},
        {QString(), Normal},
    };
    for (const auto &[message, severity] : cases) {
        SCOPED_TRACE(message.toStdString());
        // An empty message is Normal.
        EXPECT_EQ(LogSeverity(message), severity);
    }
}

} // namespace
