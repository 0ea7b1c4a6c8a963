/*
 * Tracks whether a link answers, from the replies reported to it and the times passed in as Now
 * (milliseconds), and puts its state into words. Start resets everything and enters Connecting.
 * Answer records each reply, Update moves the state on with the clock to NoAnswer or Quiet, and
 * KeepAliveSent sets the next attempt, backing off while nothing answers. SetState keeps the
 * previous distinct state, which LinkChangeText uses to word a return to Live. Cause picks one
 * reason for a silence, and the text functions show it in place of the general checklist.
 */
#include "protocol/LinkHealth.h"

#include <algorithm>

namespace {

qint64 Seconds(qint64 Milliseconds)
{
    // Truncates toward zero: 1999 ms gives 1 and a negative span gives 0.
    return std::max<qint64>(0, Milliseconds) / 1000;
}

// Rounded, for thresholds such as 5000 ms.
qint64 RoundSeconds(qint64 Milliseconds)
{
    // Adds half a second before dividing, so 4500 ms gives 5 and 4499 gives 4.
    return (std::max<qint64>(0, Milliseconds) + 500) / 1000;
}

} // namespace

QString LinkStateText(TLinkState State)
{
    switch (State) {
    case TLinkState::Connecting:
        return QStringLiteral("connecting");
    case TLinkState::Live:
        return QStringLiteral("live");
    case TLinkState::NoAnswer:
        return QStringLiteral("no answer");
    case TLinkState::Quiet:
        return QStringLiteral("quiet");
    }
    // Reached only for a value outside the named cases.
    return QString();
}

bool TLinkHealth::SetState(TLinkState Value)
{
    // Returns whether the state changed, so callers report only real changes.
    if (Value == FState)
        return false;
    FPrevious = FState;
    FState = Value;
    return true;
}

bool TLinkHealth::Start(qint64 Now)
{
    FStarted = true;
    FStart = Now;
    // -1 means nothing heard since Start, so SilentFor counts from FStart.
    FLastAnswer = -1;
    FLastLogLine = -1;
    FLiveSince = Now;
    FLastSilence = 0;
    FInterval = FTiming.KeepAlive;
    FNextAttempt = -1;
    FAcknowledged = false;
    FReplied = false;
    FUnacknowledged = false;
    FUndecodable.clear();
    return SetState(TLinkState::Connecting);
}

TLinkCause TLinkHealth::Cause() const
{
    // The order sets precedence: an unknown host outranks undecodable replies, which outrank
    // missing acknowledgements.
    if (!FHostNotFound.isEmpty())
        return TLinkCause::HostNotFound;
    if (!FUndecodable.isEmpty())
        return TLinkCause::Undecodable;
    // FUnacknowledged is fixed on entering NoAnswer; the second test catches log lines without
    // acknowledgements before that.
    if (FUnacknowledged || (FReplied && !FAcknowledged))
        return TLinkCause::Unacknowledged;
    return TLinkCause::None;
}

QString TLinkHealth::CauseText() const
{
    switch (Cause()) {
    case TLinkCause::None:
        return QString();
    case TLinkCause::HostNotFound:
        return FHostNotFound;
    case TLinkCause::Undecodable:
        return QStringLiteral("replies cannot be decrypted: %1; check user and password").arg(FUndecodable);
    case TLinkCause::Unacknowledged:
        return QStringLiteral("the server answers but acknowledges no keep-alive: the account needs monlevel 4");
    }
    return QString();
}

bool TLinkHealth::CauseChanged(TLinkCause Before, const QString &BeforeText) const
{
    // Only NoAnswer shows a cause in its text, so in other states a changed cause is not reported.
    return FState == TLinkState::NoAnswer && (Cause() != Before || CauseText() != BeforeText);
}

bool TLinkHealth::Undecodable(qint64 Now, const QString &Error)
{
    Q_UNUSED(Now)
    const TLinkCause Before = Cause();
    const QString BeforeText = CauseText();
    FUndecodable = Error;
    return CauseChanged(Before, BeforeText);
}

bool TLinkHealth::HostNotFound(const QString &Reason)
{
    const TLinkCause Before = Cause();
    const QString BeforeText = CauseText();
    FHostNotFound = Reason;
    return CauseChanged(Before, BeforeText);
}

bool TLinkHealth::Answer(qint64 Now, bool LogLine, bool Unprompted)
{
    if (LogLine) {
        FReplied = true;
        // a server that drops keep-alives answers the knocks: no news of the link, and no end of the back-off; a
        // log line it sends of its own is news
        if (FUnacknowledged && !Unprompted)
            return false;
    } else {
        FAcknowledged = true;
        FUnacknowledged = false;
    }
    // An accepted reply proves that replies decode, so the undecodable cause goes.
    FUndecodable.clear();
    // Taken before FLastAnswer moves, so LastSilence is the gap that just ended: silent from 10000
    // to 25000 gives 15000, worded as "answering again after 15 s".
    const qint64 Silence = SilentFor(Now);
    FLastAnswer = Now;
    if (LogLine)
        FLastLogLine = Now;
    // Any accepted answer ends the back-off.
    FInterval = FTiming.KeepAlive;
    switch (FState) {
    case TLinkState::Connecting:
    case TLinkState::NoAnswer:
        FLastSilence = Silence;
        FLiveSince = Now;
        return SetState(TLinkState::Live);
    case TLinkState::Quiet:
        // A keep-alive acknowledgement does not end Quiet; only a log line does.
        if (!LogLine)
            return false;
        FLiveSince = Now;
        return SetState(TLinkState::Live);
    case TLinkState::Live:
        return false;
    }
    return false;
}

bool TLinkHealth::Update(qint64 Now)
{
    if (!FStarted)
        return false;
    // NoAnswer takes precedence over Quiet, and FUnacknowledged is decided at this moment.
    if (FState != TLinkState::NoAnswer && SilentFor(Now) >= FTiming.NoAnswerAfter) {
        FUnacknowledged = FReplied && !FAcknowledged;
        return SetState(TLinkState::NoAnswer);
    }
    // Counts from the later of the last log line and becoming Live, so a link that just turned
    // Live gets the full QuietAfter.
    if (FState == TLinkState::Live && Now - std::max(FLastLogLine, FLiveSince) >= FTiming.QuietAfter)
        return SetState(TLinkState::Quiet);
    return false;
}

int TLinkHealth::KeepAliveSent(qint64 Now)
{
    // Doubles per keep-alive while NoAnswer, capped at the larger of MaxKeepAlive and KeepAlive:
    // with 5000 and 60000 it goes 10000, 20000, 40000, 60000.
    if (FState == TLinkState::NoAnswer)
        FInterval = std::min(FInterval * 2, std::max(FTiming.MaxKeepAlive, FTiming.KeepAlive));
    else
        FInterval = FTiming.KeepAlive;
    FNextAttempt = Now + FInterval;
    return FInterval;
}

qint64 TLinkHealth::SilentFor(qint64 Now) const
{
    return Now - (FLastAnswer >= 0 ? FLastAnswer : FStart);
}

qint64 TLinkHealth::SinceLogLine(qint64 Now) const
{
    // -1 when no log line came since Start.
    return FLastLogLine >= 0 ? Now - FLastLogLine : -1;
}

QString NoAnswerCauses(bool Crypted)
{
    if (Crypted)
        return QStringLiteral("user and password, monlevel 4 for the account, the monitor port");
    return QStringLiteral("the server's nocrypt list must hold this machine's address, user and password, "
                          "monlevel 4 for the account, the monitor port");
}

QString NoAnswerReason(const TLinkHealth &Health, bool Crypted)
{
    // A known cause replaces the general checklist.
    if (Health.Cause() != TLinkCause::None)
        return Health.CauseText();
    return QStringLiteral("check: %1").arg(NoAnswerCauses(Crypted));
}

QString LinkHealthSummary(const TLinkHealth &Health, qint64 Now, bool Crypted)
{
    switch (Health.State()) {
    case TLinkState::Connecting:
        return QStringLiteral("connecting, no answer yet");
    case TLinkState::Live:
        return QStringLiteral("live, last text %1 s ago").arg(Seconds(Health.SilentFor(Now)));
    case TLinkState::Quiet: {
        const qint64 Since = Health.SinceLogLine(Now);
        if (Since < 0)
            return QStringLiteral("quiet, keep-alives answered, no log line yet");
        return QStringLiteral("quiet, keep-alives answered, last log line %1 s ago").arg(Seconds(Since));
    }
    case TLinkState::NoAnswer: {
        QString Text = QStringLiteral("no answer for %1 s (%2)")
                           .arg(Seconds(Health.SilentFor(Now)))
                           .arg(NoAnswerReason(Health, Crypted));
        // NextAttempt stays -1 until a keep-alive is sent after Start.
        if (Health.NextAttempt() >= 0)
            Text += QStringLiteral("; next attempt in %1 s").arg(RoundSeconds(Health.NextAttempt() - Now));
        return Text;
    }
    }
    return QString();
}

QString LinkChangeText(const TLinkHealth &Health, const QString &Host, const QString &Port, bool Crypted)
{
    switch (Health.State()) {
    case TLinkState::Connecting:
        return QStringLiteral("connecting to %1:%2").arg(Host, Port);
    case TLinkState::NoAnswer:
        // Shows the threshold, not the measured silence, as this text marks the moment of change.
        return QStringLiteral("no answer from %1:%2 for %3 s (%4)")
            .arg(Host, Port)
            .arg(RoundSeconds(Health.Timing().NoAnswerAfter))
            .arg(NoAnswerReason(Health, Crypted));
    case TLinkState::Live:
        // The previous state tells a return from silence or from quiet apart from a first answer.
        if (Health.PreviousState() == TLinkState::NoAnswer)
            return QStringLiteral("answering again after %1 s").arg(RoundSeconds(Health.LastSilence()));
        if (Health.PreviousState() == TLinkState::Quiet)
            return QStringLiteral("log lines again");
        return QStringLiteral("answering at %1:%2").arg(Host, Port);
    case TLinkState::Quiet:
        return QStringLiteral("quiet: keep-alives answered, no log line for %1 s")
            .arg(RoundSeconds(Health.Timing().QuietAfter));
    }
    return QString();
}
