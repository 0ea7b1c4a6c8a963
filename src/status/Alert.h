#pragma once

#include <QString>

// What an alert is about.
enum class TAlertKind
{
    // the link's server gives no answer (Health().State() is NoAnswer), resolved when it answers again; consoles
    // mark this with a line of their own already (TMonitorLink::HealthChangeText), so they need no alert marker
    NoAnswer,
    Reader,        // a local reader's card left "inserted"
    ProxyLogin,    // a proxy lost its login
    ProxyGone,     // a proxy's row vanished from the status reply
    ClientGone,    // a client's row vanished (off unless client alerts are on)
    NotFoundShare, // the share of ECMs not found over 5 minutes is above the threshold
    Entitlement    // an entitlement of a local reader expires within the warning days
};

// One alert or its resolution, as the server model raises it.
struct TAlert
{
    qint64 Time = 0; // ms since the epoch
    QString Server;  // the connection's name
    TAlertKind Kind = TAlertKind::NoAnswer;
    // What the alert is about within its kind (a reader's or proxy's label, an entitlement's id); an alert is
    // resolved by the resolution of the same server, kind and subject.
    QString Subject;
    // "<what>": "proxy loopcccam lost its login"; for a resolution the text of the change back
    // ("proxy loopcccam logged in again").
    QString Text;
    bool Resolution = false;
};

// "*** <server>: <time> alert: <what>" or "*** <server>: <time> resolved: <what>", the time as
// "yyyy/MM/dd hh:mm:ss" local.
QString AlertMarkerText(const TAlert &Alert);
