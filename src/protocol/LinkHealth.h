#pragma once

#include <QString>

// What a monitor link knows about its server. UDP has no connection and a server drops what it cannot accept
// without a reply (wrong password, unknown address, an account below monlevel 4, a server that restarted and
// forgot the login), so silence is the only sign of trouble the link can have.
enum class TLinkState
{
    Connecting, // no text received yet, for less than NoAnswerAfter
    Live,       // texts arrive
    NoAnswer,   // nothing received (not even a keep-alive acknowledgement) for NoAnswerAfter
    Quiet,      // keep-alives answered, but no log line for QuietAfter: normal on an idle server
};

// "connecting", "live", "no answer", "quiet".
QString LinkStateText(TLinkState State);

// Times of the health state, in milliseconds. Production code keeps the defaults; tests scale them down.
struct TLinkTiming
{
    int KeepAlive = 1000;     // keep-alive interval of a healthy link
    int MaxKeepAlive = 8000;  // longest keep-alive interval while no answer comes
    int NoAnswerAfter = 5000; // silence that makes a link "no answer"
    int QuietAfter = 60000;   // time without a log line that makes an answering link "quiet"
};

// The health state of one monitor link as a small state machine over a monotonic millisecond clock that the
// caller passes in (so tests drive it with a fake clock). The owner reports the start of a link, every received
// text (keep-alive acknowledgements included) and every keep-alive tick, and calls Update regularly; the
// state changes only inside these calls, each of which returns true when it changed the state.
//
// Keep-alive pacing: while the link is healthy the interval stays KeepAlive. At every tick while the state is
// NoAnswer it doubles, up to MaxKeepAlive; the first text received brings it back to KeepAlive.
class TLinkHealth final
{
public:
    explicit TLinkHealth(const TLinkTiming &Timing = TLinkTiming()) : FTiming(Timing) {}

    const TLinkTiming &Timing() const { return FTiming; }
    void SetTiming(const TLinkTiming &Value) { FTiming = Value; }

    // A link was opened at Now: Connecting, keep-alive interval back to KeepAlive.
    bool Start(qint64 Now);
    // A text arrived at Now; LogLine is false for keep-alive acknowledgements and true for anything else.
    bool Answer(qint64 Now, bool LogLine);
    // Applies the time-based changes (Connecting/Live/Quiet -> NoAnswer, Live -> Quiet).
    bool Update(qint64 Now);
    // A keep-alive went out at Now (after Update). Returns the interval to the next keep-alive.
    int KeepAliveSent(qint64 Now);

    TLinkState State() const { return FState; }
    // The state before the last change.
    TLinkState PreviousState() const { return FPrevious; }
    bool Started() const { return FStarted; }
    // Milliseconds since the last text (or since the start while none came).
    qint64 SilentFor(qint64 Now) const;
    // Milliseconds since the last log line, -1 while none came.
    qint64 SinceLogLine(qint64 Now) const;
    // Length of the silence that the last change to Live ended (milliseconds).
    qint64 LastSilence() const { return FLastSilence; }
    // Interval to the next keep-alive, and the clock time it is due (-1 before the first keep-alive).
    int KeepAliveInterval() const { return FInterval; }
    qint64 NextAttempt() const { return FNextAttempt; }

private:
    bool SetState(TLinkState Value);

    TLinkTiming FTiming;
    TLinkState FState = TLinkState::Connecting;
    TLinkState FPrevious = TLinkState::Connecting;
    bool FStarted = false;
    qint64 FStart = 0;
    qint64 FLastAnswer = -1;
    qint64 FLastLogLine = -1;
    qint64 FLiveSince = 0;
    qint64 FLastSilence = 0;
    int FInterval = 1000;
    qint64 FNextAttempt = -1;
};

// The likely causes of "no answer" for a link type, as one text for a hint or a marker line:
// plain links: "the server's nocrypt list must hold this machine's address, user and password, monlevel 4 for
// the account, the monitor port"; encrypted links: the same without the nocrypt list.
QString NoAnswerCauses(bool Crypted);

// One line describing the health for a tooltip or a label, e.g. "live, last text 2 s ago", "no answer for 12 s
// (check ...); next attempt in 4 s", "connecting". Now is the clock time of the health's clock.
QString LinkHealthSummary(const TLinkHealth &Health, qint64 Now, bool Crypted);

// The text of the marker line for the change the health made last, without the "*** <name>: " prefix and the
// time, e.g. "no answer from 192.168.1.5:988 for 5 s (check ...)" or "answering again after 42 s".
QString LinkChangeText(const TLinkHealth &Health, const QString &Host, const QString &Port, bool Crypted);
