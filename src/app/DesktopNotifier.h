#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// One desktop notification as org.freedesktop.Notifications takes it.
struct TDesktopNotification
{
    QString AppName = QStringLiteral("Sentrel");
    quint32 ReplacesId = 0; // the notification it takes the place of (0: a new one)
    QString Icon = QStringLiteral("sentrel");
    QString Summary;
    QString Body;
    qint32 Timeout = -1; // ms; -1: the notification server decides
};

// The Notify call of org.freedesktop.Notifications for Notification (no bus is needed to build it).
QDBusMessage NotifyMessage(const TDesktopNotification &Notification);

// Shows notifications on the desktop: through the session bus's org.freedesktop.Notifications, each server's
// notification taking the place of its previous one, or, where there is no session bus or the call fails, through
// Fallback (the main window installs the tray icon's balloon). Nothing blocks: the call is asynchronous and a
// failure reaches Fallback when its answer comes. Main thread only.
class TDesktopNotifier final : public QObject
{
    Q_OBJECT

public:
    // The answer to a Notify call: the notification's id, or nothing when the call failed.
    using TDone = std::function<void(std::optional<quint32> Id)>;
    // Sends Notification and calls Done with the answer, or returns false at once (no session bus).
    using TSend = std::function<bool(const TDesktopNotification &Notification, TDone Done)>;
    using TFallback = std::function<void(const QString &Summary, const QString &Body)>;

    explicit TDesktopNotifier(QObject *Parent = nullptr);

    // The way to the notification service (tests give a fake one).
    void SetSend(TSend Value) { FSend = std::move(Value); }
    void SetFallback(TFallback Value) { FFallback = std::move(Value); }

    // Shows Body under Summary for Server.
    void Notify(const QString &Server, const QString &Summary, const QString &Body);

private:
    bool SendOverBus(const TDesktopNotification &Notification, TDone Done);
    void Fallback(const QString &Summary, const QString &Body);

    TSend FSend;
    TFallback FFallback;
    std::map<QString, quint32> FIds; // the last notification of each server
};
