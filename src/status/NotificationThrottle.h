#pragma once

#include "status/Alert.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QTimer;

// Keeps desktop notifications few: at most one per server every Interval ms. An alert (or resolution) of a server
// that was told of less than Interval ms ago waits; alerts that wait together are told as one notification once
// the interval is over, with the newest alert's text and "and N more alerts". Time comes from Clock (ms since the
// epoch; tests give a fake one and call Tick); the throttle's own timer calls Tick when a waiting batch is due.
// Main thread only.
class TNotificationThrottle final : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<qint64()>;
    static constexpr int DefaultInterval = 30000;

    explicit TNotificationThrottle(QObject *Parent = nullptr, int Interval = DefaultInterval);

    void SetClock(TClock Value);
    int Interval() const { return FInterval; }

    // Tells Alert at once (Notify) or keeps it for its server's next notification.
    void Add(const TAlert &Alert);
    // Tells the waiting batches whose interval is over.
    void Tick();
    // Alerts waiting for Server's next notification.
    int Waiting(const QString &Server) const;
    // Forgets every waiting alert (notifications were turned off).
    void Clear();

    // "alert: <text>" or "resolved: <text>" for one alert, with " (and N more alerts)" for a batch.
    static QString BodyText(const TAlert &Newest, int More);

Q_SIGNALS:
    // A notification to show: Summary is "Sentrel: <server>", Body as BodyText.
    void Notify(const QString &Server, const QString &Summary, const QString &Body);

private:
    struct TServer
    {
        qint64 LastShown = 0;
        bool Shown = false;
        int Waiting = 0;
        TAlert Newest;
    };

    void Show(const QString &Server, TServer &Entry, const TAlert &Newest, int More, qint64 Now);
    void Schedule();

    int FInterval;
    TClock FClock;
    QTimer *FTimer = nullptr;
    std::map<QString, TServer> FServers;
};
