/*
 * Shows desktop notifications through the freedesktop Notifications service on the session bus.
 * Notify looks up the server's last notification id so that the new one takes its place, then
 * hands the notification to FSend, which is SendOverBus unless replaced. The id returned is stored
 * for that server. When there is no bus, no FSend, or the call fails, the text goes to the
 * installed fallback instead.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

QDBusMessage NotifyMessage(const TDesktopNotification &Notification)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The argument order and types follow the Notify method: app name, replaces id (uint32), icon,
    // summary, body, actions and hints (both empty here), and timeout (int32).
    message << Notification.AppName << Notification.ReplacesId << Notification.Icon << Notification.Summary
            << Notification.Body << QStringList() << QVariantMap() << Notification.Timeout;
    return message;
}

TDesktopNotifier::TDesktopNotifier(QObject *Parent) : QObject(Parent)
{
    // This default is replaced by SetSend.
    FSend = [this](const TDesktopNotification &Notification, TDone Done) {
        return SendOverBus(Notification, std::move(Done));
    };
}

void TDesktopNotifier::Notify(const QString &Server, const QString &Summary, const QString &Body)
{
    TDesktopNotification notification;
    const auto it = FIds.find(Server);
    // An id of 0 asks for a new notification, as for a server's first one.
    notification.ReplacesId = it == FIds.end() ? 0 : it->second;
    notification.Summary = Summary;
    notification.Body = Body;
    // The reply can come after the notifier is gone; the guard makes it do nothing then.
    QPointer<TDesktopNotifier> self(this);
    // An empty FSend counts as not sent and falls back at once.
    const bool sent = FSend && FSend(notification, [self, Server, Summary, Body](std::optional<quint32> Id) {
                          if (!self)
                              return;
                          if (Id)
                              self->FIds[Server] = *Id;
                          else
                              self->Fallback(Summary, Body);
                      });
    if (!sent)
        Fallback(Summary, Body);
}

bool TDesktopNotifier::SendOverBus(const TDesktopNotification &Notification, TDone Done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(NotifyMessage(Notification)), this);
    // The watcher is a child of this, and Done is captured by value so it outlives Notify's call.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [Done](QDBusPendingCallWatcher *Call) {
        const QDBusPendingReply<quint32> reply = *Call;
        Call->deleteLater();
        // An error reply becomes an empty id, which Notify's callback turns into a Fallback call.
        Done(reply.isError() ? std::nullopt : std::optional<quint32>(reply.value()));
    });
    return true;
}

void TDesktopNotifier::Fallback(const QString &Summary, const QString &Body)
{
    // Without an installed fallback, the notification is dropped.
    if (FFallback)
        FFallback(Summary, Body);
}
