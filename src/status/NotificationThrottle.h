#pragma once

#include "status/Alert.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

class QTimer;

// Keeps desktop notifications few: at most one per server every Interval ms. An alert (or resolution) of a server
// that was told of less than Interval ms ago waits; alerts that wait together are told as one notification once
// the interval is over, with the newest alert's text and "and N more alerts". Time comes from Clock (ms since the
// epoch; tests give a fake one and call Tick); the throttle's own timer calls Tick when a waiting batch is due.
// The same throttle keeps the highlight rules' notifications few, one per rule: their alerts carry the rule's name
// as Server and the line as Text, and SetTexts(RuleTexts) words them. Main thread only.
class TNotificationThrottle final : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<qint64()>;
    // The summary and body of a notification of Newest with More alerts that waited for it.
    using TTexts = std::function<std::pair<QString, QString>(const TAlert &Newest, int More)>;
    static constexpr int DefaultInterval = 30000;

    explicit TNotificationThrottle(QObject *Parent = nullptr, int Interval = DefaultInterval);

    void SetClock(TClock Value);
    // How notifications are worded: AlertTexts unless set.
    void SetTexts(TTexts Value) { FTexts = std::move(Value); }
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
    // A server's alerts: "Sentrel: <server>" over BodyText.
    static std::pair<QString, QString> AlertTexts(const TAlert &Newest, int More);
    // A highlight rule's matches (Server the rule's name, Text the line "<origin>: <text>"): "Sentrel: rule <name>"
    // over the line, with " (and N more)" for a batch.
    static std::pair<QString, QString> RuleTexts(const TAlert &Newest, int More);

Q_SIGNALS:
    // A notification to show, worded by the texts (for alerts: Summary "Sentrel: <server>", Body as BodyText).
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
    TTexts FTexts = AlertTexts;
    QTimer *FTimer = nullptr;
    std::map<QString, TServer> FServers;
};
