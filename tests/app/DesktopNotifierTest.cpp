/*
 * Tests the desktop notifier in two layers. NotifyMessage turns a TDesktopNotification into the
 * Notify call of the freedesktop notification service. TDesktopNotifier has its sending and
 * fallback replaced by recording lambdas. The fixture decides for each call whether the bus is
 * reachable and which id the service answers with. The tests can then follow how ids are
 * remembered per server and when the tray balloon takes over.
 */
#include "app/DesktopNotifier.h"

#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

TEST(DesktopNotifierTest, TheNotifyCallCarriesTheArgumentsTheServiceExpects)
{
    TDesktopNotification n;
    n.ReplacesId = 7;
    n.Summary = u"Sentrel: A"_s;
    n.Body = u"alert: reader r has no card"_s;
    const QDBusMessage message = NotifyMessage(n);
    EXPECT_EQ(message.service(), u"org.freedesktop.Notifications"_s);
    EXPECT_EQ(message.path(), u"/org/freedesktop/Notifications"_s);
    EXPECT_EQ(message.interface(), u"org.freedesktop.Notifications"_s);
    EXPECT_EQ(message.member(), u"Notify"_s);
    const QList<QVariant> args = message.arguments();
    // Notify takes eight arguments, and each must carry its exact type, because Qt derives the
    // D-Bus signature from the types of the variants.
    ASSERT_EQ(args.size(), 8);
    // the types of the signature "susssasa{sv}i"
    const QMetaType types[] = {QMetaType::fromType<QString>(),     QMetaType::fromType<quint32>(),
                               QMetaType::fromType<QString>(),     QMetaType::fromType<QString>(),
                               QMetaType::fromType<QString>(),     QMetaType::fromType<QStringList>(),
                               QMetaType::fromType<QVariantMap>(), QMetaType::fromType<qint32>()};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(args[i].metaType(), types[i]) << i;
    // Only the app name, replaced id, summary, body and timeout are checked. A timeout of -1
    // leaves the expiry to the notification server.
    EXPECT_EQ(args[0].toString(), u"Sentrel"_s);
    EXPECT_EQ(args[1].toUInt(), 7u);
    EXPECT_EQ(args[3].toString(), u"Sentrel: A"_s);
    EXPECT_EQ(args[4].toString(), u"alert: reader r has no card"_s);
    EXPECT_EQ(args[7].toInt(), -1);
}

class DesktopNotifierFake : public ::testing::Test
{
protected:
    DesktopNotifierFake()
    {
        // The send lambda returns false when nothing could be sent. Otherwise it calls Done with
        // the answered id, or with nullopt for an error reply. Every attempt is recorded in Sent,
        // whether or not it went out.
        Notifier.SetSend([this](const TDesktopNotification &Notification, TDesktopNotifier::TDone Done) {
            Sent.push_back(Notification);
            if (!BusThere)
                return false;
            Done(Answer);
            return true;
        });
        // Summary and body are joined with '|' so that one string shows both.
        Notifier.SetFallback(
            [this](const QString &Summary, const QString &Body) { Balloons << Summary + u'|' + Body; });
    }

    TDesktopNotifier Notifier;
    bool BusThere = true;
    // The id the fake service answers with; nullopt acts as an error reply.
    std::optional<quint32> Answer;
    std::vector<TDesktopNotification> Sent;
    QStringList Balloons;
};

// Without a session bus, or when the service does not answer, the tray icon's balloon shows the notification.
TEST_F(DesktopNotifierFake, TheTrayBalloonStandsInWhereTheServiceIsAbsent)
{
    BusThere = false;
    Notifier.Notify(u"A"_s, u"Sentrel: A"_s, u"alert: x"_s);
    EXPECT_EQ(Balloons, QStringList{u"Sentrel: A|alert: x"_s});

    BusThere = true;
    Answer = std::nullopt; // e.g. org.freedesktop.DBus.Error.ServiceUnknown
    Notifier.Notify(u"A"_s, u"Sentrel: A"_s, u"alert: y"_s);
    // Both kinds of failure lead to the balloon.
    EXPECT_EQ(Balloons.size(), 2);
    EXPECT_EQ(Balloons.last(), u"Sentrel: A|alert: y"_s);
}

// A server's notification takes the place of its previous one; another server's stands beside it.
TEST_F(DesktopNotifierFake, EachServersNotificationReplacesItsPreviousOne)
{
    Answer = 41;
    Notifier.Notify(u"A"_s, u"Sentrel: A"_s, u"alert: x"_s);
    Answer = 42;
    Notifier.Notify(u"B"_s, u"Sentrel: B"_s, u"alert: y"_s);
    Answer = 43;
    Notifier.Notify(u"A"_s, u"Sentrel: A"_s, u"alert: z"_s);
    ASSERT_EQ(Sent.size(), 3u);
    // Only a later notification from the same server carries the remembered id. A's second one
    // replaces 41, while B's first starts from 0.
    EXPECT_EQ(Sent[0].ReplacesId, 0u);
    EXPECT_EQ(Sent[1].ReplacesId, 0u);
    EXPECT_EQ(Sent[2].ReplacesId, 41u);
    // The app name is set by the notifier, not taken from the summary.
    EXPECT_EQ(Sent[2].AppName, u"Sentrel"_s);
    EXPECT_TRUE(Balloons.isEmpty());
}

} // namespace
