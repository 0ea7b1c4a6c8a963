/*
 * Tests how syslog UDP datagrams become TSyslogMessage fields. An RFC 3164 line gives an optional
 * priority of up to three digits no greater than 191, a timestamp whose year comes from the time
 * of receipt, an optional host, a process name of up to 32 letters and digits with an optional pid
 * in brackets, and content from the first 1024 bytes. Content is read as UTF-8 when it is valid
 * UTF-8 and as windows-1252 otherwise. RFC 5424 headers give the same fields plus a message id and
 * structured data, and a malformed one is read as RFC 3164. Also covered are the console text from
 * SyslogConsoleLine, SyslogPeerText, the SyslogProcessAdmitted filter, IsIPAddress, and datagrams
 * from the system logger tool.
 */
#include "app/SyslogMessage.h"

#include "support/TestData.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A local time of receipt. It stands in when a datagram has no timestamp, and its year completes
// RFC 3164 timestamps.
const QDateTime Received(QDate(2026, 12, 15), QTime(12, 0, 0));
// Every parsed message's Peer must be this address as text.
const QHostAddress Sender(u"10.0.0.5"_s);

// One expected parse. A Priority of -1 means that no valid priority was found.
struct TParseCase
{
    const char *Title;
    QByteArray Datagram;
    int Priority;
    QString Timestamp; // "yyyy-MM-dd hh:mm:ss", empty for the time of receipt
    QString Host;
    QString Process;
    QString Pid;
    QString Content;
};

} // namespace

TEST(ParseSyslogMessage, Cases)
{
    // Far beyond the 1024-byte limit, to show the cut.
    const QByteArray longTail(2000, 'x');
    // Where a timestamp is not valid the whole remainder is read as process and content. For
    // example, "<1>Feb 30 10:00:00 h p: c" gives priority 1, process "Feb" and content "30
    // 10:00:00 h p: c". A bad priority leaves the whole datagram as content. A process name takes
    // at most 32 letters and digits, and one separator after it is dropped. A 2-byte character
    // that would cross byte 1024 is dropped whole.
    const TParseCase cases[] = {
        {"real server line", "Dec 15 11:33:34 vm oscam[16588]: 00000000 s >> OSCam << cardserver log switched", -1,
         u"2026-12-15 11:33:34"_s, u"vm"_s, u"oscam"_s, u"16588"_s,
         u"00000000 s >> OSCam << cardserver log switched"_s},
        {"priority and blank-padded day", "<13>Dec  5 01:02:03 host1 oscam: hello", 13, u"2026-12-05 01:02:03"_s,
         u"host1"_s, u"oscam"_s, u""_s, u"hello"_s},
        {"priority and two-digit day", "<13>Dec 05 01:02:03 host1 oscam: hello", 13, u"2026-12-05 01:02:03"_s,
         u"host1"_s, u"oscam"_s, u""_s, u"hello"_s},
        {"priority then process", "<30>oscam[12]: started", 30, u""_s, u""_s, u"oscam"_s, u"12"_s, u"started"_s},
        {"neither priority nor timestamp", "oscam: text", -1, u""_s, u""_s, u"oscam"_s, u""_s, u"text"_s},
        {"word with colon is no host", "Dec 15 11:33:34 oscam[5]: x", -1, u"2026-12-15 11:33:34"_s, u""_s, u"oscam"_s,
         u"5"_s, u"x"_s},
        {"tag with colon is no host", "Jan  1 00:00:00 oscam: x", -1, u"2026-01-01 00:00:00"_s, u""_s, u"oscam"_s,
         u""_s, u"x"_s},
        {"last word is no host", "Dec 15 11:33:34 lonely", -1, u"2026-12-15 11:33:34"_s, u""_s, u"lonely"_s, u""_s,
         u""_s},
        {"empty priority", "<>oscam: a", -1, u""_s, u""_s, u""_s, u""_s, u"<>oscam: a"_s},
        {"priority above 191", "<192>oscam: a", -1, u""_s, u""_s, u""_s, u""_s, u"<192>oscam: a"_s},
        {"priority of four digits", "<0013>oscam: a", -1, u""_s, u""_s, u""_s, u""_s, u"<0013>oscam: a"_s},
        {"unclosed priority", "<13 oscam: a", -1, u""_s, u""_s, u""_s, u""_s, u"<13 oscam: a"_s},
        {"priority zero", "<0>x y", 0, u""_s, u""_s, u"x"_s, u""_s, u"y"_s},
        {"day 30 of February", "<1>Feb 30 10:00:00 h p: c", 1, u""_s, u""_s, u"Feb"_s, u""_s, u"30 10:00:00 h p: c"_s},
        {"hour 24", "Dec 15 24:00:00 h p: c", -1, u""_s, u""_s, u"Dec"_s, u""_s, u"15 24:00:00 h p: c"_s},
        {"lower-case month", "dec 15 11:33:34 h p: c", -1, u""_s, u""_s, u"dec"_s, u""_s, u"15 11:33:34 h p: c"_s},
        {"one-digit hour", "Dec  5 1:02:03 h p: c", -1, u""_s, u""_s, u"Dec"_s, u""_s, u" 5 1:02:03 h p: c"_s},
        {"timestamp without a following blank", "Dec 15 11:33:34", -1, u""_s, u""_s, u"Dec"_s, u""_s, u"15 11:33:34"_s},
        {"day zero", "Dec 00 11:33:34 h p: c", -1, u""_s, u""_s, u"Dec"_s, u""_s, u"00 11:33:34 h p: c"_s},
        {"32 letters and digits", "<5>abcdefghijklmnopqrstuvwxyz012345: x", 5, u""_s, u""_s,
         u"abcdefghijklmnopqrstuvwxyz012345"_s, u""_s, u"x"_s},
        {"33 letters and digits", "abcdefghijklmnopqrstuvwxyz0123456: x", -1, u""_s, u""_s,
         u"abcdefghijklmnopqrstuvwxyz012345"_s, u""_s, u"6: x"_s},
        {"process name stops at a hyphen", "oscam-emu[3]: x", -1, u""_s, u""_s, u"oscam"_s, u""_s, u"-emu[3]: x"_s},
        {"colon and blank", "p: x", -1, u""_s, u""_s, u"p"_s, u""_s, u"x"_s},
        {"colon only", "p:x", -1, u""_s, u""_s, u"p"_s, u""_s, u"x"_s},
        {"blank only", "p x", -1, u""_s, u""_s, u"p"_s, u""_s, u"x"_s},
        {"one separator is dropped", "p:  x", -1, u""_s, u""_s, u"p"_s, u""_s, u" x"_s},
        {"one blank is dropped", "p  x", -1, u""_s, u""_s, u"p"_s, u""_s, u" x"_s},
        {"pid without separator", "p[1]x", -1, u""_s, u""_s, u"p"_s, u"1"_s, u"x"_s},
        {"unclosed pid", "p[12 x", -1, u""_s, u""_s, u"p"_s, u""_s, u"[12 x"_s},
        {"no process name", ": x", -1, u""_s, u""_s, u""_s, u""_s, u"x"_s},
        {"not utf-8: windows-1252", "oscam: caf\xc3\xa9 \x80\xff\x7f", -1, u""_s, u""_s, u"oscam"_s, u""_s,
         u"caf\u00C3\u00A9 \u20AC\u00FF\x7f"_s},
        {"utf-8",
         "oscam: Gr\xC3\xBC\xC3\x9F"
         "e \xD0\x9F",
         -1, u""_s, u""_s, u"oscam"_s, u""_s,
         u"Gr\u00FC\u00DF"
         "e \u041F"_s},
        {"utf-8 not cut at the 1024th byte", "oscam: " + QByteArray(1016, 'x') + "\xC3\xBC", -1, u""_s, u""_s,
         u"oscam"_s, u""_s, QString(1016, u'x')},
        {"line end dropped", "oscam: text\r\n", -1, u""_s, u""_s, u"oscam"_s, u""_s, u"text"_s},
        {"empty datagram", "", -1, u""_s, u""_s, u""_s, u""_s, u""_s},
        {"only the first 1024 bytes", "oscam: " + longTail, -1, u""_s, u""_s, u"oscam"_s, u""_s,
         QString(1024 - 7, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        const TSyslogMessage m = ParseSyslogMessage(c.Datagram, Sender, Received);
        EXPECT_EQ(m.Priority, c.Priority);
        EXPECT_EQ(m.HasTimestamp, !c.Timestamp.isEmpty());
        // Without a timestamp the time of receipt is used unchanged.
        if (c.Timestamp.isEmpty())
            EXPECT_EQ(m.Timestamp, Received);
        else
            EXPECT_EQ(m.Timestamp.toString(u"yyyy-MM-dd hh:mm:ss"_s), c.Timestamp);
        EXPECT_EQ(m.Host, c.Host);
        EXPECT_EQ(m.Process, c.Process);
        EXPECT_EQ(m.Pid, c.Pid);
        EXPECT_EQ(m.Content, c.Content);
        EXPECT_EQ(m.Peer, u"10.0.0.5"_s);
    }
}

// RFC 5424 messages give the same fields as RFC 3164 ones; a header that is not well formed is read after RFC 3164.
TEST(ParseSyslogMessage, Rfc5424)
{
    // The expected instant in UTC. For example, 11:33:34.123456+01:00 becomes 10:33:34.123, and
    // 03:33:34.123-07:00 gives the same instant. Microseconds are cut to milliseconds.
    const QDateTime utc1015(QDate(2026, 12, 15), QTime(10, 33, 34, 123), Qt::UTC);
    struct TCase
    {
        const char *Title;
        QByteArray Datagram;
        int Priority;
        QDateTime Timestamp; // invalid: the time of receipt
        QString Host;
        QString Process;
        QString Pid;
        QString MsgId;
        QString StructuredData;
        QString Content;
    };
    // "-" fields come out empty, a byte-order mark and a final newline are removed, and structured
    // data is kept verbatim, escaped "]" and quote included. The header falls back to RFC 3164 on
    // a bad month, a missing time zone, an unclosed element or version 0. For example, "<13>1
    // garbage" gives process "1" and content "garbage".
    const TCase cases[] = {
        {"logger",
         "<13>1 2026-12-15T11:33:34.123456+01:00 vm user - - [timeQuality tzKnown=\"1\" isSynced=\"0\"] "
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         13, utc1015, u"vm"_s, u"user"_s, u""_s, u""_s, u"[timeQuality tzKnown=\"1\" isSynced=\"0\"]"_s,
         u"Gr\u00FC\u00DF"
         "e"_s},
        {"byte-order mark before the message",
         "<34>1 2026-12-15T10:33:34.123Z mymachine.example.com su - ID47 - "
         "\xEF\xBB\xBF'su root' failed\n",
         34, utc1015, u"mymachine.example.com"_s, u"su"_s, u""_s, u"ID47"_s, u""_s, u"'su root' failed"_s},
        {"every field nil, no message", "<165>1 - - - - - -", 165, {}, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s},
        {"two elements, escaped bracket and quote",
         "<165>1 2026-12-15T03:33:34.123-07:00 h app 8710 m1 [a@1 x=\"p\\]q\\\"\"][b@2 y=\"]\"] hello", 165, utc1015,
         u"h"_s, u"app"_s, u"8710"_s, u"m1"_s, u"[a@1 x=\"p\\]q\\\"\"][b@2 y=\"]\"]"_s, u"hello"_s},
        {"windows-1252 message",
         "<13>1 - h app - - - caf\xE9",
         13,
         {},
         u"h"_s,
         u"app"_s,
         u""_s,
         u""_s,
         u""_s,
         u"caf\u00E9"_s},
        // not RFC 5424: read after RFC 3164
        {"version without header", "<13>1 garbage", 13, {}, u""_s, u"1"_s, u""_s, u""_s, u""_s, u"garbage"_s},
        {"month 13",
         "<13>1 2026-13-01T00:00:00Z h a - - - x",
         13,
         {},
         u""_s,
         u"1"_s,
         u""_s,
         u""_s,
         u""_s,
         u"2026-13-01T00:00:00Z h a - - - x"_s},
        {"no time zone",
         "<13>1 2026-12-01T00:00:00 h a - - - x",
         13,
         {},
         u""_s,
         u"1"_s,
         u""_s,
         u""_s,
         u""_s,
         u"2026-12-01T00:00:00 h a - - - x"_s},
        {"unclosed element",
         "<13>1 - h a - - [x y=\"]\" z",
         13,
         {},
         u""_s,
         u"1"_s,
         u""_s,
         u""_s,
         u""_s,
         u"- h a - - [x y=\"]\" z"_s},
        {"version 0", "<13>0 - h a - - - x", 13, {}, u""_s, u"0"_s, u""_s, u""_s, u""_s, u"- h a - - - x"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        const TSyslogMessage m = ParseSyslogMessage(c.Datagram, Sender, Received);
        EXPECT_EQ(m.Priority, c.Priority);
        EXPECT_EQ(m.HasTimestamp, c.Timestamp.isValid());
        EXPECT_EQ(m.Timestamp, c.Timestamp.isValid() ? c.Timestamp : Received);
        if (c.Timestamp.isValid()) {
            // Compared as instants above, but the value is given in local time.
            EXPECT_EQ(m.Timestamp.timeSpec(), Qt::LocalTime);
        }
        EXPECT_EQ(m.Host, c.Host);
        EXPECT_EQ(m.Process, c.Process);
        EXPECT_EQ(m.Pid, c.Pid);
        EXPECT_EQ(m.MsgId, c.MsgId);
        EXPECT_EQ(m.StructuredData, c.StructuredData);
        EXPECT_EQ(m.Content, c.Content);
    }
}

// A February 29 timestamp is accepted only when the year of receipt is a leap year. With
// Received's year, which is not one, no timestamp is taken.
TEST(ParseSyslogMessage, LeapDayDependsOnTheYearOfReceipt)
{
    const QByteArray datagram = "Feb 29 08:00:00 h oscam: x";
    const TSyslogMessage leap = ParseSyslogMessage(datagram, Sender, QDateTime(QDate(2028, 3, 1), QTime(0, 0)));
    EXPECT_TRUE(leap.HasTimestamp);
    EXPECT_EQ(leap.Timestamp, QDateTime(QDate(2028, 2, 29), QTime(8, 0)));
    EXPECT_EQ(leap.Process, u"oscam"_s);
    EXPECT_FALSE(ParseSyslogMessage(datagram, Sender, Received).HasTimestamp);
}

TEST(ParseSyslogMessage, RecordedServerDatagrams)
{
    // Each recorded line has the form (('sender', port), b'payload'). The expression captures the
    // sender and the payload.
    const QString file = QString::fromUtf8(ReadTestData(u"oscam-syslog.txt"_s));
    static const QRegularExpression entry(u"^\\(\\('([^']+)', \\d+\\), b'(.*)'\\)$"_s);
    int seen = 0;
    for (const QString &line : file.split(u'\n')) {
        const auto m = entry.match(line);
        if (!m.hasMatch())
            continue;
        ++seen;
        SCOPED_TRACE(line.toStdString());
        const QString payload = m.captured(2);
        // toLatin1 turns each character back into the single byte it stood for.
        const TSyslogMessage msg = ParseSyslogMessage(payload.toLatin1(), QHostAddress(m.captured(1)), Received);
        EXPECT_EQ(msg.Priority, -1);
        EXPECT_TRUE(msg.HasTimestamp);
        EXPECT_EQ(msg.Timestamp.date(), QDate(2026, 12, 15));
        EXPECT_EQ(msg.Host, u"vm"_s);
        EXPECT_EQ(msg.Process, u"oscam"_s);
        EXPECT_EQ(msg.Pid, u"16588"_s);
        // The content is everything after the first "]: ".
        EXPECT_EQ(msg.Content, payload.mid(payload.indexOf(u"]: "_s) + 3));
        EXPECT_EQ(msg.Peer, u"127.0.0.1"_s);
    }
    // Exactly 8 lines must match, so a changed file or pattern cannot pass by matching nothing.
    EXPECT_EQ(seen, 8);
    const TSyslogMessage first = ParseSyslogMessage(
        "Dec 15 11:33:52 vm oscam[16588]: 70D97F05 m  (monitor) all debug_level=8", QHostAddress::LocalHost, Received);
    // The console text is "[SYSLOG]", then the date as year/month/day without leading zeros and
    // the time with two digits per part, then the process and the content.
    EXPECT_EQ(SyslogConsoleLine(first), u"[SYSLOG]2026/12/15 11:33:52 oscam 70D97F05 m  (monitor) all debug_level=8"_s);
}

TEST(SyslogConsoleLine, DateWithoutLeadingZerosTimeWithTwoDigits)
{
    TSyslogMessage m = ParseSyslogMessage("<13>Jan  7 09:05:06 h oscam: hello", Sender, Received);
    EXPECT_EQ(SyslogConsoleLine(m), u"[SYSLOG]2026/1/7 09:05:06 oscam hello"_s);
    m = ParseSyslogMessage("<13>: bare", Sender, QDateTime(QDate(2027, 10, 11), QTime(23, 59, 58)));
    // With no process there are two blanks before the content, and the time of receipt is used.
    EXPECT_EQ(SyslogConsoleLine(m), u"[SYSLOG]2027/10/11 23:59:58  bare"_s);
}

namespace {

// Sets the local time zone for one test and restores the previous one afterwards.
class TLocalZone final
{
public:
    // FHad records whether TZ was set at all, so an unset TZ is restored as unset and not as
    // empty.
    explicit TLocalZone(const QByteArray &Zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", Zone);
        // tzset makes the C library read the new TZ, since it reads it only then.
        tzset();
    }
    ~TLocalZone()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Not copyable, so the restoring destructor runs once.
    TLocalZone(const TLocalZone &) = delete;
    TLocalZone &operator=(const TLocalZone &) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST(SyslogConsoleLine, TimesAroundTheChangesOfTheClockKeepTheirText)
{
    // Central European rules; given as a rule so that the test needs no time zone database.
    const TLocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const QDateTime received(QDate(2026, 6, 1), QTime(12, 0));
    const struct
    {
        QByteArray Stamp;
        QString Time;
    } cases[] = {
        {"Mar 29 01:59:59", u"2026/3/29 01:59:59"_s},
        {"Mar 29 02:00:00", u"2026/3/29 02:00:00"_s}, // skipped: the clocks go from 02:00 to 03:00
        {"Mar 29 02:30:15", u"2026/3/29 02:30:15"_s},
        {"Mar 29 02:59:59", u"2026/3/29 02:59:59"_s},
        {"Mar 29 03:00:00", u"2026/3/29 03:00:00"_s},
        {"Oct 25 02:30:15", u"2026/10/25 02:30:15"_s}, // the hour that comes twice
        {"Oct 25 03:00:00", u"2026/10/25 03:00:00"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Stamp.toStdString());
        // Times that the local clock skips or shows twice must keep their written text in the
        // console line.
        const TSyslogMessage m = ParseSyslogMessage("<13>" + c.Stamp + " vm oscam[7]: text", Sender, received);
        EXPECT_TRUE(m.HasTimestamp);
        EXPECT_TRUE(m.Timestamp.isValid());
        EXPECT_EQ(m.Host, u"vm"_s);
        EXPECT_EQ(SyslogConsoleLine(m), u"[SYSLOG]"_s + c.Time + u" oscam text"_s);
    }
    // The skipped time is the instant a clock not yet moved ahead meant: 02:30:15 CET is 01:30:15 UTC.
    const TSyslogMessage skipped = ParseSyslogMessage("Mar 29 02:30:15 vm oscam: x", Sender, received);
    // The skipped wall time is read with the winter offset of +1, so 02:30:15 becomes 01:30:15
    // UTC.
    EXPECT_EQ(skipped.Timestamp.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 30, 15), Qt::UTC));
}

// An IPv4-mapped IPv6 address is shown as plain IPv4, and a scope id is dropped.
TEST(SyslogPeerText, AddressForms)
{
    const struct
    {
        QString Address;
        QString Text;
    } cases[] = {
        {u"10.0.0.5"_s, u"10.0.0.5"_s},       {u"::ffff:10.1.2.3"_s, u"10.1.2.3"_s}, {u"::1"_s, u"::1"_s},
        {u"2001:db8::7"_s, u"2001:db8::7"_s}, {u"fe80::1%1"_s, u"fe80::1"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Address.toStdString());
        EXPECT_EQ(SyslogPeerText(QHostAddress(c.Address)), c.Text);
    }
}

// An empty or blank list admits every process. Otherwise the list is split at commas and trimmed,
// and a process is admitted when it is a case-sensitive substring of an entry. For example, "cam"
// is admitted by "oscam", while "oscam2" and an empty process are not.
TEST(SyslogProcessAdmitted, SubstringRules)
{
    const struct
    {
        QString Processes;
        QString Process;
        bool Admitted;
    } cases[] = {
        {u""_s, u"oscam"_s, true},          {u" \t "_s, u""_s, true},         {u""_s, u""_s, true},
        {u"oscam"_s, u"oscam"_s, true},     {u"oscam"_s, u"cam"_s, true},     {u"oscam"_s, u"OSCAM"_s, false},
        {u"oscam"_s, u"sshd"_s, false},     {u"oscam"_s, u""_s, false},       {u"oscam"_s, u"oscam2"_s, false},
        {u"oscam,sshd"_s, u"sshd"_s, true}, {u" oscam "_s, u"oscam"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Processes + u"/"_s + c.Process).toStdString());
        EXPECT_EQ(SyslogProcessAdmitted(c.Processes, c.Process), c.Admitted);
    }
}

TEST(IsIPAddress, DigitsAndExactlyThreeDots)
{
    const struct
    {
        QString Text;
        bool Result;
    } cases[] = {
        {u"127.0.0.1"_s, true},  {u"999.1.1.1"_s, true}, {u"..."_s, true},           {u"1.2.3"_s, false},
        {u"1.2.3.4.5"_s, false}, {u""_s, false},         {u"::1"_s, false},          {u"a.b.c.d"_s, false},
        {u"1.2.3.4 "_s, false},  {u"host.lan"_s, false}, {u"\uff11.2.3.4"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(IsIPAddress(c.Text), c.Result);
    }
}

// A real sender: util-linux logger writing RFC 3164 and RFC 5424 datagrams to a socket of this test.
TEST(ParseSyslogMessage, LoggerFromUtilLinux)
{
    const QString logger = QStandardPaths::findExecutable(u"logger"_s);
    // Skipped rather than failed where the tool is missing.
    if (logger.isEmpty())
        GTEST_SKIP() << "logger is not installed";
    for (const auto &[loopback, format] :
         {std::pair{u"127.0.0.1"_s, u"--rfc3164"_s}, std::pair{u"::1"_s, u"--rfc3164"_s},
          std::pair{u"127.0.0.1"_s, u"--rfc5424"_s}}) {
        SCOPED_TRACE((loopback + u' ' + format).toStdString());
        QUdpSocket socket;
        // Binding may fail only for the IPv6 loopback, which a host may not have.
        if (!socket.bind(QHostAddress(loopback), 0)) {
            EXPECT_NE(loopback, u"127.0.0.1"_s) << "cannot bind the IPv4 loopback";
            continue;
        }
        QProcess process;
        // -n and -P send to this socket's address and port, and -t sets the process tag.
        process.start(logger,
                      {format, u"-n"_s, loopback, u"-P"_s, QString::number(socket.localPort()), u"-t"_s, u"oscam"_s,
                       u"text from logger Gr\u00FC\u00DF"
                       "e"_s});
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, 5000));
        // Sized to the largest datagram the parser accepts, then shrunk to the bytes actually
        // read.
        QByteArray datagram(SyslogMaxDatagram, Qt::Uninitialized);
        QHostAddress from;
        datagram.resize(socket.readDatagram(datagram.data(), datagram.size(), &from));
        const QDateTime now = QDateTime::currentDateTime();
        const TSyslogMessage m = ParseSyslogMessage(datagram, from, now);
        EXPECT_GE(m.Priority, 0);
        EXPECT_TRUE(m.HasTimestamp);
        // The tool stamps its own clock, so the parsed time must lie within 60 s of the time of
        // receipt.
        EXPECT_LE(qAbs(m.Timestamp.secsTo(now)), 60);
        EXPECT_FALSE(m.Host.isEmpty());
        EXPECT_EQ(m.Process, u"oscam"_s);
        EXPECT_EQ(m.Content, u"text from logger Gr\u00FC\u00DF"
                             "e"_s);
        EXPECT_EQ(m.Encoding, TTextEncoding::Utf8);
        EXPECT_EQ(m.Peer, loopback);
        // The month and day take one or two digits with no leading zero, and the year has four.
        static const QRegularExpression line(u"^\\[SYSLOG\\]\\d{4}/[1-9]\\d?/[1-9]\\d? \\d\\d:\\d\\d:\\d\\d oscam "
                                             "text from logger Gr\u00FC\u00DF"
                                             "e$"_s);
        EXPECT_TRUE(line.match(SyslogConsoleLine(m)).hasMatch()) << SyslogConsoleLine(m).toStdString();
    }
}
