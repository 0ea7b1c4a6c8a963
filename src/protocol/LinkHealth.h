#pragma once

#include <QString>

// What a monitor link knows about its server. UDP has no connection and a server drops what it cannot accept
// without a reply (wrong password, unknown address, an account below monlevel 4, a server that restarted and
// forgot the login), so silence is the only sign of trouble the link can have.
enum class TLinkState
{
    Connecting, // no text received yet, for less than NoAnswerAfter
    Live,       // texts arrive
    NoAnswer,   // no answer (a keep-alive acknowledgement or a decodable reply) for NoAnswerAfter
    Quiet,      // keep-alives answered, but no log line for QuietAfter: normal on an idle server
};

// What the link knows of why it has no answer, beyond the usual list of things to check (NoAnswerCauses).
enum class TLinkCause
{
    None,           // nothing more than silence
    HostNotFound,   // the server's host name was not found; nothing can be sent
    Undecodable,    // replies come but cannot be decrypted (wrong key)
    Unacknowledged, // the server answered, but never acknowledged a keep-alive (an account below monlevel 4)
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
// caller passes in (so tests drive it with a fake clock). The owner reports the start of a link, every answer (a
// keep-alive acknowledgement or a decodable reply), every reply that could not be decrypted, the result of the
// host name look-up and every keep-alive tick, and calls Update regularly; the state and its cause change only
// inside these calls, each of which returns true when it changed the state, or the cause while NoAnswer.
//
// What counts as an answer: a keep-alive acknowledgement, or a reply that decodes. A reply that cannot be
// decrypted is none. A server that answered but has acknowledged no keep-alive since Start is, once silent for
// NoAnswerAfter, NoAnswer with the cause Unacknowledged (the account is below monlevel 4: the server takes the
// login, answers commands, but drops keep-alives); from then on only an acknowledgement or a log line the server
// sends of its own ends it (Live while its lines come), so the replies to the link's knocks do not flip the state
// back and forth.
//
// Keep-alive pacing: while the link is healthy the interval stays KeepAlive. At every tick while the state is
// NoAnswer it doubles, up to MaxKeepAlive; the answer that ends NoAnswer brings it back to KeepAlive.
class TLinkHealth final
{
public:
    explicit TLinkHealth(const TLinkTiming &Timing = TLinkTiming()) : FTiming(Timing) {}

    const TLinkTiming &Timing() const { return FTiming; }
    void SetTiming(const TLinkTiming &Value) { FTiming = Value; }

    // A link was opened at Now: Connecting, keep-alive interval back to KeepAlive.
    bool Start(qint64 Now);
    // An answer arrived at Now; LogLine is false for keep-alive acknowledgements and true for any other decodable
    // reply; Unprompted is true for a log line the server sent of its own ("[LOG...") rather than a reply to
    // something the link sent.
    bool Answer(qint64 Now, bool LogLine, bool Unprompted = false);
    // A reply arrived at Now that could not be decrypted; Error is the text shown for it ("ESentrelCrypt: ...").
    // No answer; the error is the cause of NoAnswer until an answer comes.
    bool Undecodable(qint64 Now, const QString &Error);
    // The server's host name was not found: Reason is the whole text ("host name <x> not found: <resolver's
    // reason>"), empty once it is found again.
    bool HostNotFound(const QString &Reason);
    // Applies the time-based changes (Connecting/Live/Quiet -> NoAnswer, Live -> Quiet).
    bool Update(qint64 Now);
    // A keep-alive went out at Now (after Update). Returns the interval to the next keep-alive.
    int KeepAliveSent(qint64 Now);

    // What is known of the cause of NoAnswer (also outside NoAnswer: what would be said), and its text, empty for
    // None.
    TLinkCause Cause() const;
    QString CauseText() const;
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
    // Returns true when the cause told while NoAnswer differs from Before.
    bool CauseChanged(TLinkCause Before, const QString &BeforeText) const;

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
    bool FAcknowledged = false;   // a keep-alive acknowledgement came since Start
    bool FReplied = false;        // a decodable reply came since Start
    bool FUnacknowledged = false; // NoAnswer for lack of acknowledgements from a server that answers
    QString FUndecodable;         // the error of the last reply that could not be decrypted, since the last answer
    QString FHostNotFound;
};

// The likely causes of "no answer" for a link type, as one text for a hint or a marker line:
// plain links: "the server's nocrypt list must hold this machine's address, user and password, monlevel 4 for
// the account, the monitor port"; encrypted links: the same without the nocrypt list.
QString NoAnswerCauses(bool Crypted);

// Why the health is NoAnswer, as said in parentheses: the cause when one is known ("host name sat not found: Host
// not found", "replies cannot be decrypted: ESentrelCrypt: message crc failed; check user and password", "the
// server answers but acknowledges no keep-alive: the account needs monlevel 4"), else "check: " and NoAnswerCauses.
QString NoAnswerReason(const TLinkHealth &Health, bool Crypted);

// One line describing the health for a tooltip or a label, e.g. "live, last text 2 s ago", "no answer for 12 s
// (check ...); next attempt in 4 s", "connecting". Now is the clock time of the health's clock.
QString LinkHealthSummary(const TLinkHealth &Health, qint64 Now, bool Crypted);

// The text of the marker line for the change the health made last, without the "*** <name>: " prefix and the
// time, e.g. "no answer from 192.168.1.5:988 for 5 s (check ...)" or "answering again after 42 s".
QString LinkChangeText(const TLinkHealth &Health, const QString &Host, const QString &Port, bool Crypted);
