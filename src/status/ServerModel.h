#pragma once

#include "protocol/MonitorLink.h"
#include "status/Alert.h"
#include "status/ServerState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

class QTimer;
class TLinkHub;

// The settings the server model follows (the program copies them from its configuration).
struct TServerModelSettings
{
    int PollInterval = 5000;        // ms between "status" polls of an answering link
    int VisiblePollInterval = 1000; // ms while a status page of the link is visible
    int ExpiryWarningDays = 14;     // entitlements expiring within this many days are marked and alerted
    int NotFoundThreshold = 20;     // percent of ECMs not found over 5 minutes that raises an alert
    int NotFoundMinimum = 20;       // ECMs in those 5 minutes below which the share raises nothing
    bool ClientAlerts = false;      // a vanished client row raises an alert
};

// What the program knows of every server of a hub, without widgets. It is the hub's status receiver: status,
// details and version replies of the links come to it, never to a console. For each answering link it polls
// "status" every PollInterval ms (VisiblePollInterval while a status page shows the link; a link that gets no
// answer is left to its own knocks), and asks "details 0" (the server thread) once per session and after the
// link answers again; it asks the details of every local reader once per session and every hour. From the
// replies it keeps a TServerState per link, and it raises alerts and their resolutions (AlertRaised).
//
// A session is the time a link answers: it starts when the link starts answering and ends when it stops. Counts
// are the differences of the client rows' counters between two replies of a session, by thread id; a row new
// since the last reply is a baseline unless it logged in after that reply (online seconds shorter than the time
// between the replies). The not-found share is not found of all ECMs (found, cache, not found and timeouts).
// Alerts: each is raised once until resolved (OpenAlerts); a state already bad on the first reply of a session
// raises its alert, rows vanish (ProxyGone, ClientGone) only between two replies of one session.
//
// Time comes from Clock (ms since the epoch; tests give a fake one); polls from the model's timer, which tests
// may drive through Poll. Main thread only.
class TServerModel final : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<qint64()>;

    // Follows Hub's links (those added later too) and becomes its status receiver.
    explicit TServerModel(TLinkHub *Hub, QObject *Parent = nullptr);
    ~TServerModel() override;

    void SetSettings(const TServerModelSettings &Value);
    const TServerModelSettings &Settings() const { return FSettings; }
    void SetClock(TClock Value);

    // A status page of Link is shown (polls every VisiblePollInterval, one at once) or hidden.
    void SetPageVisible(TMonitorLink *Link, bool Visible);
    // Sends "details <Tid>" to Link; the answer comes as DetailsChanged.
    void RequestDetails(TMonitorLink *Link, const QString &Tid);

    // The state of Link (null for a link the model does not follow).
    const TServerState *State(const TMonitorLink *Link) const;
    // The alerts of Link that are raised and not resolved.
    std::vector<TAlert> OpenAlerts(const TMonitorLink *Link) const;
    // The newest alert or resolution of Link (Time 0: none).
    TAlert NewestAlert(const TMonitorLink *Link) const;

    // One status, details or version reply line of Link (the hub's StatusLine; tests call it directly).
    void TakeLine(TMonitorLink *Link, const QString &Text);
    // Sends whatever is due to every followed link now (the timer calls it).
    void Poll();

Q_SIGNALS:
    // The state of Link changed after a complete status reply (not emitted for a reply that changes nothing), or
    // after its version or its server details came.
    void ServerChanged(TMonitorLink *Link);
    // A details reply of Link for thread Tid is complete.
    void DetailsChanged(TMonitorLink *Link, const QString &Tid);
    // An alert or a resolution of Link.
    void AlertRaised(TMonitorLink *Link, const TAlert &Alert);

private:
    struct TServer;

    TServer *ServerOf(const TMonitorLink *Link) const;
    void Follow(TMonitorLink *Link);
    void LinkHealthChanged(TMonitorLink *Link);
    // Sends "status" to Server's link when it is due at Now (AtOnce: unless one is outstanding).
    void PollServer(TServer &Server, qint64 Now, bool AtOnce);
    void AskReaderDetails(TServer &Server, qint64 Now);
    void StatusReply(TServer &Server, QStringList Lines);
    void DetailsReply(TServer &Server, const QString &Tid, const QStringList &Lines);
    void RowAlerts(TServer &Server, const TThreadRow &Row, qint64 Now);
    void PresenceAlerts(TServer &Server, qint64 Now);
    void NotFoundAlert(TServer &Server, qint64 Now);
    void EntitlementAlerts(TServer &Server, const QString &Tid, const TThreadDetails &Details, qint64 Now);
    // Emits the alerts Raise and Resolve queued for Link.
    void SendAlerts(TMonitorLink *Link);
    // Raise: the alert of Kind and Subject unless it is open; Resolve: its resolution when it is open. Both queue
    // the alert for SendAlerts.
    void Raise(TServer &Server, TAlertKind Kind, const QString &Subject, const QString &Text, qint64 Now);
    void Resolve(TServer &Server, TAlertKind Kind, const QString &Subject, const QString &Text, qint64 Now);

    TLinkHub *FHub = nullptr;
    TServerModelSettings FSettings;
    TClock FClock;
    QTimer *FTimer = nullptr;
    std::unordered_map<const TMonitorLink *, std::unique_ptr<TServer>> FServers;
};
