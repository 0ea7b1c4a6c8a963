// What the rules matched: the text the rule list shows for a rule's count and last match, and the signal of a
// rule that notifies (the counting itself as lines come in: ConsoleModelTest).
#include "console/RuleHits.h"

#include "config/MainConfig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(RuleHits, TextSaysHowOftenAndWhenLast)
{
    const QDate today(2025, 3, 4);
    const qint64 afternoon = QDateTime(today, QTime(14, 2, 11)).toMSecsSinceEpoch();
    const struct
    {
        qint64 Count;
        qint64 Last;
        QString Text;
    } cases[] = {
        {0, 0, u"no hits"_s},
        {1, afternoon, u"1 hit, last 14:02:11"_s},
        {12, afternoon, u"12 hits, last 14:02:11"_s},
        {1234567, afternoon, u"1,234,567 hits, last 14:02:11"_s},
        {2, QDateTime(today.addDays(-1), QTime(23, 59, 59)).toMSecsSinceEpoch(), u"2 hits, last 2025/03/03 23:59:59"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(TRuleHits::Text({c.Count, c.Last}, today), c.Text);
    }
}

TEST(RuleHits, EachRuleCountsForItselfAndOnlyANotifyingRuleIsTold)
{
    TRuleHits hits;
    qint64 now = 1'000'000;
    hits.SetClock([&now] { return now; });
    QSignalSpy matched(&hits, &TRuleHits::Matched);
    THighlightRule quiet;
    quiet.Name = u"quiet"_s;
    THighlightRule loud;
    loud.Name = u"loud"_s;
    loud.Notify = true;
    hits.Record(quiet, u"A"_s, u"A: one"_s);
    now += 1000;
    hits.Record(loud, u"B"_s, u"B: two"_s);
    hits.Record(quiet, u"A"_s, u"A: three"_s);
    EXPECT_EQ(hits.Hits(quiet.Id()).Count, 2);
    EXPECT_EQ(hits.Hits(loud.Id()).Count, 1);
    EXPECT_EQ(hits.Hits(loud.Id()).Last, now);
    ASSERT_EQ(matched.size(), 1);
    EXPECT_EQ(matched[0], (QVariantList{u"loud"_s, u"B"_s, u"B: two"_s}));

    // a copy of a rule (an editor working on one) is the same rule; a new rule starts at none
    const THighlightRule copy = quiet;
    EXPECT_EQ(hits.Hits(copy.Id()).Count, 2);
    EXPECT_EQ(hits.Hits(THighlightRule().Id()).Count, 0);
    hits.Reset(quiet.Id());
    EXPECT_EQ(hits.Hits(quiet.Id()).Count, 0);
    EXPECT_EQ(hits.Hits(loud.Id()).Count, 1);
}

} // namespace
