/*
 * Keeps a TServer entry per server name in FServers, created on that server's first Add. Add shows
 * an alert at once when the server's interval is over; otherwise it counts the alert as waiting
 * and keeps it as Newest. Schedule arms one single-shot timer for the earliest due batch, and Tick
 * shows every batch that is due. Show resets the entry and emits Notify with texts from FTexts.
 */
#include "status/NotificationThrottle.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <limits>

TNotificationThrottle::TNotificationThrottle(QObject *Parent, int Interval)
    : QObject(Parent), FInterval(Interval), FClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TNotificationThrottle::Tick);
}

void TNotificationThrottle::SetClock(TClock Value)
{
    FClock = std::move(Value);
}

QString TNotificationThrottle::BodyText(const TAlert &Newest, int More)
{
    QString text = (Newest.Resolution ? QStringLiteral("resolved: ") : QStringLiteral("alert: ")) + Newest.Text;
    // More counts the alerts besides Newest: 1 gives the singular, 2 gives " (and 2 more alerts)",
    // and 0 or less adds nothing.
    if (More == 1)
        text += QStringLiteral(" (and 1 more alert)");
    else if (More > 1)
        text += QStringLiteral(" (and %1 more alerts)").arg(More);
    return text;
}

std::pair<QString, QString> TNotificationThrottle::AlertTexts(const TAlert &Newest, int More)
{
    return {QStringLiteral("Sentrel: ") + Newest.Server, BodyText(Newest, More)};
}

std::pair<QString, QString> TNotificationThrottle::RuleTexts(const TAlert &Newest, int More)
{
    QString body = Newest.Text;
    if (More > 0)
        body += QStringLiteral(" (and %1 more)").arg(More);
    return {QStringLiteral("Sentrel: rule ") + Newest.Server, body};
}

void TNotificationThrottle::Add(const TAlert &Alert)
{
    const qint64 now = FClock();
    TServer &entry = FServers[Alert.Server];
    // The first alert of a server always shows. With Interval 30000 and a notification shown at
    // 10000, an alert at 25000 waits, and an alert at 40000 shows.
    if (!entry.Shown || now - entry.LastShown >= FInterval) {
        // a batch still waiting is told with this alert (its timer has not run yet)
        Show(Alert.Server, entry, Alert, entry.Waiting, now);
        return;
    }
    ++entry.Waiting;
    entry.Newest = Alert;
    Schedule();
}

void TNotificationThrottle::Tick()
{
    const qint64 now = FClock();
    for (auto &[server, entry] : FServers) {
        if (entry.Waiting > 0 && now - entry.LastShown >= FInterval)
            Show(server, entry, entry.Newest, entry.Waiting - 1, now);
    }
    Schedule();
}

int TNotificationThrottle::Waiting(const QString &Server) const
{
    const auto it = FServers.find(Server);
    return it == FServers.end() ? 0 : it->second.Waiting;
}

void TNotificationThrottle::Clear()
{
    for (auto &[server, entry] : FServers)
        entry.Waiting = 0;
    FTimer->stop();
}

void TNotificationThrottle::Show(const QString &Server, TServer &Entry, const TAlert &Newest, int More, qint64 Now)
{
    Entry.Shown = true;
    Entry.LastShown = Now;
    Entry.Waiting = 0;
    const auto [summary, body] = FTexts(Newest, More);
    Q_EMIT Notify(Server, summary, body);
}

void TNotificationThrottle::Schedule()
{
    qint64 due = std::numeric_limits<qint64>::max();
    for (const auto &[server, entry] : FServers) {
        if (entry.Waiting > 0)
            due = std::min(due, entry.LastShown + FInterval);
    }
    if (due == std::numeric_limits<qint64>::max()) {
        FTimer->stop();
        return;
    }
    // The delay is clamped to 0..FInterval, so a due time already past fires at once and the value
    // fits the int cast.
    FTimer->start(static_cast<int>(std::clamp<qint64>(due - FClock(), 0, FInterval)));
}
