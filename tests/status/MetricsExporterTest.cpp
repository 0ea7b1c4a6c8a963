/*
 * Tests of TMetricsExporter, which renders the links of a TLinkHub and the server states that a
 * TServerModel builds from their status replies as Prometheus text. The fixture never connects its
 * links: it feeds made-up or recorded reply lines straight into the model on a fake clock, then
 * renders a fresh exporter. The tests compare the exact sample lines, check the HELP and TYPE
 * layout, label escaping, server counters that only grow across polls, a live link to the
 * simulator, and a run of promtool over the text.
 */
#include "status/MetricsExporter.h"

#include "ReplyData.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/LinkHub.h"
#include "status/ServerModel.h"
#include "support/MonitorSim.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds to wait for a process or for a condition in QTest::qWaitFor.
constexpr int Wait = 10000;
// One second in milliseconds, the unit of the fake clock.
constexpr qint64 Second = 1000;
// A fixed start for the fake clock in UTC milliseconds, so results do not depend on the local time
// zone.
const qint64 Start = QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// Empty parts are dropped, such as the one after the final newline.
QStringList Lines(const QByteArray &Text)
{
    return QString::fromUtf8(Text).split(u'\n', Qt::SkipEmptyParts);
}

// The sample lines of a rendered text (no HELP or TYPE).
QStringList Samples(const QByteArray &Text)
{
    QStringList samples;
    for (const QString &line : Lines(Text))
        if (!line.startsWith(u'#'))
            samples << line;
    return samples;
}

// The value of the sample whose name and labels are Series ("sentrel_ecm_total{server=\"A\",type=\"found\"}"); -1
// when there is none.
double Value(const QByteArray &Text, const QString &Series)
{
    // The trailing space makes only the whole name and label set match, not a longer line that
    // merely starts with it.
    for (const QString &line : Samples(Text))
        if (line.startsWith(Series + u' '))
            return line.mid(Series.size() + 1).toDouble();
    // Tests compare against -1 to check that a series is absent.
    return -1;
}

// Links of a hub that are never connected, with a server model on a fake clock: replies are fed with TakeLine.
class MetricsExporter : public ::testing::Test
{
protected:
    // The model reads the fixture's Now, so a test moves time by adding to Now before it feeds a
    // reply.
    MetricsExporter()
    {
        Model.SetClock([this] { return Now; });
    }

    // Each line goes to TakeLine in order, as if it had arrived on the link.
    void Feed(TMonitorLink *Link, const QStringList &Lines)
    {
        for (const QString &line : Lines)
            Model.TakeLine(Link, line);
    }
    // A new exporter on each call renders the hub and the model as they are at that moment.
    QByteArray Render() const { return TMetricsExporter(&Hub, &Model).Render(); }

    // Hub must come before Model, which is built from &Hub, because members are initialised in
    // declaration order.
    TLinkHub Hub;
    TServerModel Model{&Hub};
    qint64 Now = Start;
};

} // namespace

// Two polls ten seconds apart in which only alice's counters change. The link is never connected,
// so it is down and disconnected with no lines received. Reader totals are the raw counts of each
// reader row, while bob's idle time leaves one active client out of two.
TEST_F(MetricsExporter, WritesEachSeriesOfASmallServer)
{
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s));
    // Gives the three logged lines that sentrel_lines_logged_total reports.
    Hub.AddLogged(link, 3);
    // a local reader with a card, one without, a proxy, an active and an idle client
    const TRow card{u"11"_s, 'r', u"card"_s, 100, 1, 5, 1, 0, 0, 12};
    const TRow spare{u"12"_s, 'r', u"spare"_s, 100, 1, 0, 0, 0, 0, 14};
    const TRow proxy{u"13"_s, 'p', u"up"_s, 100, 1, 7, 2, 3, 1};
    const TRow bob{u"21"_s, 'c', u"bob"_s, 900, 300};
    TRow alice{u"20"_s, 'c', u"alice"_s, 100, 1, 10, 2, 1, 0, 80, 4, 0};
    // The first reply is only a baseline: server-wide totals count growth after it. Alice's second
    // reply therefore gives found 16 − 10 = 6, not_found 3 − 2 = 1, cache 1, timeout 1, and EMM ok
    // 2 and not_ok 1.
    Feed(link, Reply({{u"0"_s, 's', u"root"_s}, card, spare, proxy, alice, bob}));
    Now += 10 * Second;
    alice = {u"20"_s, 'c', u"alice"_s, 110, 1, 16, 3, 2, 1, 80, 6, 1};
    Feed(link, Reply({{u"0"_s, 's', u"root"_s}, card, spare, proxy, alice, bob}));

    const QString a = u"server=\"A\""_s;
    // The comparison is with an exact list, so the order of families and series matters as well.
    const QStringList expected = {
        u"sentrel_build_info{version=\"%1\"} 1"_s.arg(QStringLiteral(SENTREL_VERSION)),
        u"sentrel_link_up{%1} 0"_s.arg(a),
        u"sentrel_link_state{%1,state=\"disconnected\"} 1"_s.arg(a),
        u"sentrel_link_state{%1,state=\"connecting\"} 0"_s.arg(a),
        u"sentrel_link_state{%1,state=\"live\"} 0"_s.arg(a),
        u"sentrel_link_state{%1,state=\"quiet\"} 0"_s.arg(a),
        u"sentrel_link_state{%1,state=\"no_answer\"} 0"_s.arg(a),
        u"sentrel_lines_received_total{%1} 0"_s.arg(a),
        u"sentrel_lines_lost_total{%1} 0"_s.arg(a),
        u"sentrel_lines_logged_total{%1} 3"_s.arg(a),
        u"sentrel_alerts_firing{%1} 1"_s.arg(a), // reader spare: card removed
        u"sentrel_ecm_total{%1,type=\"found\"} 6"_s.arg(a),
        u"sentrel_ecm_total{%1,type=\"not_found\"} 1"_s.arg(a),
        u"sentrel_ecm_total{%1,type=\"timeout\"} 1"_s.arg(a),
        u"sentrel_ecm_total{%1,type=\"cache\"} 1"_s.arg(a),
        u"sentrel_emm_total{%1,type=\"ok\"} 2"_s.arg(a),
        u"sentrel_emm_total{%1,type=\"not_ok\"} 1"_s.arg(a),
        u"sentrel_clients_connected{%1} 2"_s.arg(a),
        u"sentrel_clients_active{%1} 1"_s.arg(a),
        u"sentrel_readers{%1} 2"_s.arg(a),
        u"sentrel_readers_up{%1} 1"_s.arg(a),
        u"sentrel_proxies{%1} 1"_s.arg(a),
        u"sentrel_proxies_up{%1} 1"_s.arg(a),
        u"sentrel_reader_up{%1,reader=\"card\",type=\"local\"} 1"_s.arg(a),
        u"sentrel_reader_up{%1,reader=\"spare\",type=\"local\"} 0"_s.arg(a),
        u"sentrel_reader_up{%1,reader=\"up\",type=\"proxy\"} 1"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"card\",type=\"found\"} 5"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"card\",type=\"not_found\"} 1"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"card\",type=\"timeout\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"card\",type=\"cache\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"spare\",type=\"found\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"spare\",type=\"not_found\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"spare\",type=\"timeout\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"spare\",type=\"cache\"} 0"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"up\",type=\"found\"} 7"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"up\",type=\"not_found\"} 2"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"up\",type=\"timeout\"} 1"_s.arg(a),
        u"sentrel_reader_ecm_total{%1,reader=\"up\",type=\"cache\"} 3"_s.arg(a),
    };
    // Only the sample lines are compared; the HELP and TYPE lines are checked by the next test.
    EXPECT_EQ(Samples(Render()), expected);
}

// Each family: one HELP and one TYPE line right before its samples, counters named _total, nothing twice.
TEST_F(MetricsExporter, EachFamilyHasOneHelpAndTypeBeforeItsSamples)
{
    // Two links, of which only A gets replies, so B shows what a server without any status
    // renders.
    TMonitorLink *a = Hub.AddLink(Connection(u"A"_s));
    Hub.AddLink(Connection(u"B"_s));
    Feed(a, ReplyLines(u"status-replies.txt"_s, u"A"_s));
    const QStringList lines = Lines(Render());
    // A metric name, labels in braces, one space and a value with no spaces; a sample without
    // labels would fail the match.
    static const QRegularExpression sample(u"^([a-z_]+)\\{[^}]*\\} \\S+$"_s);
    std::set<QString> families;
    std::set<QString> series;
    QString family, type;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        SCOPED_TRACE(line.toStdString());
        // A HELP line starts a family: its name must not have been seen before, and the very next
        // line must be its TYPE.
        if (line.startsWith(u"# HELP "_s)) {
            family = line.section(u' ', 2, 2);
            ASSERT_TRUE(families.insert(family).second);
            ASSERT_LT(i + 1, lines.size());
            type = lines[i + 1].section(u' ', 3, 3);
            ASSERT_EQ(lines[i + 1], u"# TYPE %1 %2"_s.arg(family, type));
            // A family is a counter exactly when its name ends in _total.
            EXPECT_EQ(type == u"counter"_s, family.endsWith(u"_total"_s));
            // Skips the TYPE line that was just checked.
            ++i;
            continue;
        }
        const QRegularExpressionMatch m = sample.match(line);
        ASSERT_TRUE(m.hasMatch());
        // Each sample must belong to the family announced last, so no family's samples are split
        // by another family.
        EXPECT_EQ(m.captured(1), family);
        // No name and label set may appear twice in the whole text.
        EXPECT_TRUE(series.insert(line.section(u' ', 0, 0)).second);
    }
    // server B has no status yet: its link series and zero counts, none of a status reply
    EXPECT_EQ(Value(Render(), u"sentrel_ecm_total{server=\"B\",type=\"found\"}"_s), 0);
    EXPECT_EQ(Value(Render(), u"sentrel_clients_connected{server=\"B\"}"_s), -1);
    EXPECT_EQ(Value(Render(), u"sentrel_clients_connected{server=\"A\"}"_s), 2);
}

TEST(MetricsExporterText, EscapesLabelValues)
{
    // Backslash, double quote and newline become backslash escapes; every other character, tab and
    // braces included, is kept, and non-ASCII text comes out as UTF-8.
    const struct
    {
        QString Value;
        QByteArray Escaped;
    } cases[] = {
        {u"plain name"_s, "plain name"},
        {u"a\\b"_s, "a\\\\b"},
        {u"say \"hi\""_s, "say \\\"hi\\\""},
        {u"two\nlines"_s, "two\\nlines"},
        {u"M\u00fcller\t{x}"_s, "M\xc3\xbcller\t{x}"},
        {u"\\\"\n"_s, "\\\\\\\"\\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        EXPECT_EQ(EscapeLabelValue(c.Value), c.Escaped);
    }
}

TEST_F(MetricsExporter, EscapesNamesAndKeepsOneSeriesPerName)
{
    // A server name with a quote, a backslash and a newline, all of which need escaping in a
    // label.
    TMonitorLink *odd = Hub.AddLink(Connection(u"box \"1\"\\\n"_s));
    Hub.AddLink(Connection(u"box \"1\"\\\n"_s)); // a second link of the name is left out
    Feed(odd, Reply({{u"13"_s, 'p', u"say \"x\""_s}, {u"14"_s, 'p', u"say \"x\""_s}}));
    const QByteArray text = Render();
    // A count of exactly one checks both the escaping and that the duplicate link adds no second
    // series.
    EXPECT_EQ(text.count("sentrel_link_up{server=\"box \\\"1\\\"\\\\\\n\"} 0\n"), 1);
    // Two proxies with the same label still give a single reader_up series.
    EXPECT_EQ(
        text.count("sentrel_reader_up{server=\"box \\\"1\\\"\\\\\\n\",reader=\"say \\\"x\\\"\",type=\"proxy\"} 1\n"),
        1);
}

// Counters only grow: the server-wide totals add the differences of every reply, through a client whose counters
// start again, a client that goes and one that logs in between two replies, and past the hour's history.
TEST_F(MetricsExporter, ServerCountersOnlyGrowAcrossPolls)
{
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s));
    // One vector of rows per poll; after the label come Online, Idle, Found and NotFound.
    const std::vector<std::vector<TRow>> polls = {
        {{u"1"_s, 'c', u"a"_s, 500, 1, 10, 2}, {u"2"_s, 'c', u"b"_s, 500, 1, 40, 1}},
        {{u"1"_s, 'c', u"a"_s, 510, 1, 14, 3}, {u"2"_s, 'c', u"b"_s, 510, 1, 45, 1}},
        {{u"1"_s, 'c', u"a"_s, 520, 1, 2, 0}}, // a restarted, b gone
        {{u"1"_s, 'c', u"a"_s, 530, 1, 5, 1}, {u"3"_s, 'c', u"c"_s, 5, 1, 4, 4}},
        {{u"1"_s, 'c', u"a"_s, 4000, 1, 9, 1}, {u"3"_s, 'c', u"c"_s, 3475, 1, 4, 4}},
    };
    // Seconds before each poll; the last step of 6450 s puts the final poll more than an hour
    // after the others, with Online grown to match.
    const qint64 steps[] = {0, 10, 10, 10, 3600 + 2850};
    const QString found = u"sentrel_ecm_total{server=\"A\",type=\"found\"}"_s;
    const QString notFound = u"sentrel_ecm_total{server=\"A\",type=\"not_found\"}"_s;
    // Starting at -1 lets the first comparison pass for any value.
    double lastFound = -1, lastNotFound = -1;
    for (std::size_t i = 0; i < polls.size(); ++i) {
        SCOPED_TRACE(i);
        Now += steps[i] * Second;
        Feed(link, Reply(polls[i]));
        const QByteArray text = Render();
        EXPECT_GE(Value(text, found), lastFound);
        EXPECT_GE(Value(text, notFound), lastNotFound);
        lastFound = Value(text, found);
        lastNotFound = Value(text, notFound);
    }
    // 4 + 5, then a from 0: 2, then 3 and c whole: 4, then 4
    EXPECT_EQ(lastFound, 9 + 2 + 3 + 4 + 4);
    // not_found adds 3 − 2 = 1 and 0 for b at the second poll, 0 when a restarts, a's 1 and c's
    // whole 4 at the fourth poll, and nothing at the fifth.
    EXPECT_EQ(lastNotFound, 1 + 0 + 1 + 4);
}

// Recorded replies of a real server: the proxy that lost its login is down and its alert fires.
TEST_F(MetricsExporter, FollowsRecordedRepliesOfARealServer)
{
    // Section A of the recorded replies has every proxy up; section B, fed later, has one of them
    // without its login.
    TMonitorLink *link = Hub.AddLink(Connection(u"A"_s));
    Feed(link, ReplyLines(u"status-replies.txt"_s, u"A"_s));
    const QString loopcccam = u"sentrel_reader_up{server=\"A\",reader=\"loopcccam\",type=\"proxy\"}"_s;
    EXPECT_EQ(Value(Render(), loopcccam), 1);
    EXPECT_EQ(Value(Render(), u"sentrel_proxies{server=\"A\"}"_s), 3);
    // Fifteen seconds on the fake clock between the two recorded polls.
    Now += 15 * Second;
    Feed(link, ReplyLines(u"status-replies.txt"_s, u"B"_s));
    const QByteArray text = Render();
    EXPECT_EQ(Value(text, loopcccam), 0);
    EXPECT_EQ(Value(text, u"sentrel_proxies_up{server=\"A\"}"_s), 2);
    EXPECT_EQ(Value(text, u"sentrel_alerts_firing{server=\"A\"}"_s), 1);
    EXPECT_EQ(Value(text, u"sentrel_clients_connected{server=\"A\"}"_s), 1);
}

// A link to the simulator: up, live, its lines counted, the age of its last answer, and the status it is polled for.
TEST_F(MetricsExporter, FollowsALiveLink)
{
    // Fails at once with the simulator's error text when it could not be started.
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    Hub.ConnectWait = 20;
    // The real clock is used because the answers really arrive and the answer age is measured
    // against the wall clock.
    Model.SetClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    TMonitorLink *link = Hub.AddLink(Connection(u"sim"_s, sim.PortText()));
    const QString connected = u"sentrel_clients_connected{server=\"sim\"}"_s;
    EXPECT_EQ(Value(Render(), u"sentrel_link_state{server=\"sim\",state=\"disconnected\"}"_s), 1);
    // No answer yet, so the age series is absent.
    EXPECT_EQ(Value(Render(), u"sentrel_last_answer_age_seconds{server=\"sim\"}"_s), -1);
    Hub.ConnectLink(link);
    // Waits until the status reply with both clients has been taken in, which only happens after
    // the link is up and polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Value(Render(), connected) >= 2; }, Wait));
    const QByteArray text = Render();
    EXPECT_EQ(Value(text, u"sentrel_link_up{server=\"sim\"}"_s), 1);
    // Depending on timing the link is live or quiet, and exactly one of the two states is set.
    EXPECT_EQ(Value(text, u"sentrel_link_state{server=\"sim\",state=\"live\"}"_s) +
                  Value(text, u"sentrel_link_state{server=\"sim\",state=\"quiet\"}"_s),
              1);
    EXPECT_GE(Value(text, u"sentrel_lines_received_total{server=\"sim\"}"_s), 3); // version, status rows
    const double age = Value(text, u"sentrel_last_answer_age_seconds{server=\"sim\"}"_s);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 5);
    EXPECT_EQ(Value(text, u"sentrel_readers{server=\"sim\"}"_s), 1);
}

// promtool, which Prometheus comes with (scripts/deps.sh installs it), finds nothing to complain about in the
// text of a few servers with recorded replies, alerts and escaped names.
TEST_F(MetricsExporter, PromtoolFindsNothingToComplainAbout)
{
    // The path is fixed when the build is configured, and an empty path means promtool was not
    // found.
    const QString promtool = QStringLiteral(SENTREL_PROMTOOL);
    if (promtool.isEmpty())
        FAIL() << "promtool was not found when the build was configured: scripts/deps.sh installs it (Debian "
                  "package prometheus)";
    TMonitorLink *a = Hub.AddLink(Connection(u"A"_s));
    Hub.AddLink(Connection(u"quoted \"B\"\\"_s));
    Feed(a, ReplyLines(u"status-replies.txt"_s, u"A"_s));
    Now += 15 * Second;
    Feed(a, ReplyLines(u"status-replies.txt"_s, u"B"_s));
    QProcess check;
    // "check metrics" reads the text to check from standard input.
    check.start(promtool, {u"check"_s, u"metrics"_s});
    ASSERT_TRUE(check.waitForStarted(Wait)) << check.errorString().toStdString();
    check.write(Render());
    // Closing the write channel ends promtool's input so that it can finish.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(Wait));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
    // The test needs both exit code 0 and empty output, so any remark promtool prints fails it.
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
}
