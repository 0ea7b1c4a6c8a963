/*
 * Tests TReverseLookup, which turns IPv4 address text into host names without blocking.
 * ReverseLookup returns the address at once and starts one resolver call per unknown address. The
 * call's TDone callback completes the lookup, emits Resolved(address, name) and caches the name
 * for later calls. An answer older than the constructor's second argument is looked up again while
 * the old name is still returned. Pending counts the unanswered lookups, and at most MaxPending
 * run at once. TFakeResolver keeps each call so that a test can answer it by hand. The last test
 * uses the system resolver.
 */
#include "app/ReverseLookup.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records every lookup and lets the test answer it.
struct TFakeResolver
{
    // One lookup the fake received. Calling Done answers it the way a real resolver would.
    struct TCall
    {
        QString Address;
        TReverseLookup::TDone Done;
    };
    // Calls are kept in the order the lookup started them, so tests answer them by index.
    QList<TCall> Calls;

    // The returned function points at this fake. Each test declares the fake before the lookup, so
    // the fake outlives it. The QObject context argument is ignored.
    TReverseLookup::TResolver Resolver()
    {
        // Only records the call; nothing is answered until a test calls Done.
        return [this](const QString &Address, QObject *, TReverseLookup::TDone Done) {
            Calls.push_back({Address, std::move(Done)});
        };
    }
};

} // namespace

// Empty text, blanks, IPv6, names and a three-part address all come back unchanged, with no
// resolver call.
TEST(ReverseLookup, OnlyIPv4AddressesAreLookedUp)
{
    TFakeResolver fake;
    TReverseLookup lookup(nullptr, 60000, fake.Resolver());
    for (const QString &text : {u""_s, u"  "_s, u"::1"_s, u"2001:db8::1"_s, u"host.lan"_s, u"10.0.0"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(lookup.ReverseLookup(text), text);
    }
    EXPECT_TRUE(fake.Calls.isEmpty());
}

TEST(ReverseLookup, AddressUntilTheNameIsKnownThenTheNameFromTheCache)
{
    TFakeResolver fake;
    TReverseLookup lookup(nullptr, 60000, fake.Resolver());
    QSignalSpy resolved(&lookup, &TReverseLookup::Resolved);

    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"10.0.0.5"_s);
    // A second request while the first is pending starts no second call.
    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"10.0.0.5"_s);
    ASSERT_EQ(fake.Calls.size(), 1);
    EXPECT_EQ(fake.Calls.at(0).Address, u"10.0.0.5"_s);
    EXPECT_EQ(lookup.Pending(), 1);

    // Answering through the saved callback clears Pending and emits Resolved once with (address,
    // name).
    fake.Calls.at(0).Done(u"server.lan"_s);
    EXPECT_EQ(lookup.Pending(), 0);
    ASSERT_EQ(resolved.size(), 1);
    EXPECT_EQ(resolved.at(0).at(0).toString(), u"10.0.0.5"_s);
    EXPECT_EQ(resolved.at(0).at(1).toString(), u"server.lan"_s);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"server.lan"_s);
    EXPECT_EQ(fake.Calls.size(), 1);

    // Another address has its own entry.
    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.6"_s), u"10.0.0.6"_s);
    ASSERT_EQ(fake.Calls.size(), 2);
    // An empty answer is reported as the address itself and is cached as well, so asking again
    // starts no new call.
    fake.Calls.at(1).Done(QString());
    EXPECT_EQ(resolved.last().at(1).toString(), u"10.0.0.6"_s);
    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.6"_s), u"10.0.0.6"_s);
    EXPECT_EQ(fake.Calls.size(), 2);
}

TEST(ReverseLookup, ExpiredAnswerIsRefreshedWhileTheOldNameIsShown)
{
    TFakeResolver fake;
    // An answer that expires after 30 lets the wait below see a refresh start within a few
    // seconds.
    TReverseLookup lookup(nullptr, 30, fake.Resolver());
    lookup.ReverseLookup(u"10.0.0.5"_s);
    ASSERT_EQ(fake.Calls.size(), 1);
    fake.Calls.at(0).Done(u"old.lan"_s);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Every request made while waiting must still give the old name, both before the
            // refresh starts and after it has started.
            EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"old.lan"_s);
            return fake.Calls.size() == 2;
        },
        5000));
    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"old.lan"_s);
    // While the refresh is pending, further requests start no third call.
    EXPECT_EQ(fake.Calls.size(), 2);
    fake.Calls.at(1).Done(u"new.lan"_s);
    EXPECT_EQ(lookup.ReverseLookup(u"10.0.0.5"_s), u"new.lan"_s);
}

TEST(ReverseLookup, LimitsLookupsRunningAtOnce)
{
    TFakeResolver fake;
    TReverseLookup lookup(nullptr, 60000, fake.Resolver());
    // MaxPending plus 4 addresses are asked for. Only MaxPending resolver calls start, and the
    // extra addresses come back as plain text.
    for (int i = 1; i <= TReverseLookup::MaxPending + 4; ++i)
        EXPECT_EQ(lookup.ReverseLookup(u"10.0.1.%1"_s.arg(i)), u"10.0.1.%1"_s.arg(i));
    ASSERT_EQ(fake.Calls.size(), TReverseLookup::MaxPending);
    fake.Calls.at(0).Done(u"a.lan"_s);
    // Once an answer frees a slot, asking again for an address that was turned away at the limit
    // starts its lookup.
    lookup.ReverseLookup(u"10.0.1.%1"_s.arg(TReverseLookup::MaxPending + 1));
    ASSERT_EQ(fake.Calls.size(), TReverseLookup::MaxPending + 1);
    EXPECT_EQ(fake.Calls.last().Address, u"10.0.1.%1"_s.arg(TReverseLookup::MaxPending + 1));
}

TEST(ReverseLookup, SystemResolverAnswersLoopbackWithoutBlocking)
{
    // Default construction uses the system resolver. The first call must return the address at
    // once instead of waiting for it.
    TReverseLookup lookup;
    QSignalSpy resolved(&lookup, &TReverseLookup::Resolved);
    EXPECT_EQ(lookup.ReverseLookup(u"127.0.0.1"_s), u"127.0.0.1"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !resolved.isEmpty(); }, 10000));
    EXPECT_EQ(resolved.at(0).at(0).toString(), u"127.0.0.1"_s);
    // Whatever name the system gave is what the cache now returns.
    EXPECT_EQ(lookup.ReverseLookup(u"127.0.0.1"_s), resolved.at(0).at(1).toString());
    EXPECT_EQ(lookup.Pending(), 0);
}
