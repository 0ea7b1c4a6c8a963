/*
 * Tests of TNotificationThrottle, which turns added alerts into Notify signals on a fake clock. A
 * server, or a rule under RuleTexts, is told at most once in thirty seconds. Alerts that arrive
 * inside the interval wait and are counted into the next notice, which is either the next alert
 * after the interval or a Tick once the interval is over. A batch told by Tick starts a new
 * interval, and Clear drops whatever is waiting.
 */
#include "status/NotificationThrottle.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class NotificationThrottleTest : public ::testing::Test
{
protected:
    NotificationThrottleTest()
    {
        // The throttle reads the fixture's Now in milliseconds, so tests step time by changing
        // Now.
        Throttle.SetClock([this] { return Now; });
        // Collects every Notify in Shown in the order it was emitted.
        QObject::connect(&Throttle, &TNotificationThrottle::Notify, &Throttle,
                         [this](const QString &Server, const QString &Summary, const QString &Body) {
                             Shown.push_back({Server, Summary, Body});
                         });
    }

    // Stamps the alert with the current fake time, because the interval is measured from alert
    // times and the clock.
    void Add(const QString &Server, const QString &Text, bool Resolution = false)
    {
        TAlert alert;
        alert.Time = Now;
        alert.Server = Server;
        alert.Text = Text;
        alert.Resolution = Resolution;
        Throttle.Add(alert);
    }

    struct TShown
    {
        QString Server, Summary, Body;
    };
    qint64 Now = 1'000'000;
    TNotificationThrottle Throttle;
    std::vector<TShown> Shown;
};

TEST_F(NotificationThrottleTest, OnePerServerInThirtySecondsTheRestCoalescedIntoTheNext)
{
    Add(u"A"_s, u"reader r1 has no card"_s);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Summary, u"Sentrel: A"_s);
    EXPECT_EQ(Shown[0].Body, u"alert: reader r1 has no card"_s);

    // The interval is kept for each server, so B is told at once although A was just told.
    Add(u"B"_s, u"proxy p lost its login"_s); // another server is not held back
    EXPECT_EQ(Shown.size(), 2u);

    for (int i = 0; i < 3; ++i) {
        Now += 5000;
        Add(u"A"_s, u"alert %1"_s.arg(i));
    }
    EXPECT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Throttle.Waiting(u"A"_s), 3);

    // The interval is counted from A's first notice at the start time.
    Now = 1'000'000 + 29'999; // just before the interval is over
    Throttle.Tick();
    EXPECT_EQ(Shown.size(), 2u);
    Now += 1; // at it: the next alert is told with the three that waited
    Add(u"A"_s, u"proxy q lost its login"_s, false);
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[2].Body, u"alert: proxy q lost its login (and 3 more alerts)"_s);
    EXPECT_EQ(Throttle.Waiting(u"A"_s), 0);
}

TEST_F(NotificationThrottleTest, AWaitingBatchIsToldWhenTheIntervalIsOver)
{
    // The first alert is told at once; the second and third wait until the interval ends.
    Add(u"A"_s, u"first"_s);
    Now += 10'000;
    Add(u"A"_s, u"second"_s);
    Now += 10'000;
    Add(u"A"_s, u"third"_s, true);
    Now += 9'999;
    Throttle.Tick();
    EXPECT_EQ(Shown.size(), 1u);
    Now += 1;
    Throttle.Tick();
    ASSERT_EQ(Shown.size(), 2u);
    // The newest waiting alert is told, here a resolution, so the body starts with "resolved:";
    // the one before it is counted.
    EXPECT_EQ(Shown[1].Body, u"resolved: third (and 1 more alert)"_s);
    // the batch started a new interval
    Now += 1000;
    // Held until thirty seconds after the batch, which was told 1000 ms before this alert.
    Add(u"A"_s, u"fourth"_s);
    EXPECT_EQ(Shown.size(), 2u);
    Now += 29'000;
    Throttle.Tick();
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[2].Body, u"alert: fourth"_s);
}

TEST_F(NotificationThrottleTest, ClearForgetsTheWaitingAlerts)
{
    Add(u"A"_s, u"first"_s);
    Add(u"A"_s, u"second"_s);
    // Only "second" was waiting after the first alert was told, and Clear drops it, so the Tick
    // tells nothing.
    Throttle.Clear();
    Now += 30'000;
    Throttle.Tick();
    EXPECT_EQ(Shown.size(), 1u);
}

TEST_F(NotificationThrottleTest, RuleMatchesAreToldOncePerRuleInThirtySecondsWithTheRestCounted)
{
    // With RuleTexts the summary names the rule, the body is the line itself, and the count says
    // only "more".
    Throttle.SetTexts(TNotificationThrottle::RuleTexts);
    Add(u"Errors"_s, u"A: error 1"_s);
    Add(u"Logins"_s, u"B: login 1"_s); // each rule for itself
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[0].Server, u"Errors"_s);
    EXPECT_EQ(Shown[0].Summary, u"Sentrel: rule Errors"_s);
    EXPECT_EQ(Shown[0].Body, u"A: error 1"_s);
    EXPECT_EQ(Shown[1].Summary, u"Sentrel: rule Logins"_s);
    for (int i = 2; i <= 4; ++i) {
        Now += 1000;
        Add(u"Errors"_s, u"A: error %1"_s.arg(i));
    }
    EXPECT_EQ(Shown.size(), 2u);
    // Thirty seconds after the first Errors notice, so the three waiting lines are told as one.
    Now = 1'000'000 + 30'000;
    Throttle.Tick(); // the newest line, with the two before it counted
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[2].Body, u"A: error 4 (and 2 more)"_s);
    Now += 1000;
    Add(u"Errors"_s, u"A: error 5"_s);
    Now += 29'000;
    Throttle.Tick();
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Shown[3].Body, u"A: error 5"_s);
}

} // namespace
