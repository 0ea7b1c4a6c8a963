/*
 * Runs one monitor link over a TMonitorTransport, keeps its TLinkHealth current and passes
 * received texts on through signals. Connect resets the per-link state, creates the transport and
 * both timers, and logs in or sets the crypt keys. The keep-alive timer sends a keep-alive, or a
 * knock while NoAnswer, and the health timer applies the time-based changes. Each datagram reaches
 * ClientRecvData: on an encrypted link plain text is dropped, packets are decrypted or reported
 * undecodable, and the answer goes into the health. DataReceived carries every text but an
 * acknowledgement. Notice reports lost lines, and HealthChanged follows each change the health
 * reports.
 */
#include "protocol/MonitorLink.h"

#include "common/Ansi.h"

#include <QTimer>

#include <algorithm>

namespace {

// Removes every leading and trailing character whose code is 32 or less.
QString TrimControls(const QString &Text)
{
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && Text.at(Begin).unicode() <= 32)
        ++Begin;
    while (End > Begin && Text.at(End - 1).unicode() <= 32)
        --End;
    return Text.mid(Begin, End - Begin);
}

} // namespace

TMonitorLink::TMonitorLink(QObject *Parent) : QObject(Parent)
{
    FClock.start();
}

TMonitorLink::~TMonitorLink()
{
    blockSignals(true); // the owners are going away as well
    Disconnect();
}

void TMonitorLink::Connect()
{
    // A second Connect first tears down the previous link.
    if (FClient || FKeepAlive)
        Disconnect();
    // Same scaling as the defaults: at 1000 ms a link turns NoAnswer after 5000 ms and Quiet after
    // 60000 ms.
    TLinkTiming Timing;
    Timing.KeepAlive = FKeepAliveInterval;
    Timing.MaxKeepAlive = 8 * FKeepAliveInterval;
    Timing.NoAnswerAfter = 5 * FKeepAliveInterval;
    Timing.QuietAfter = 60 * FKeepAliveInterval;
    FHealth.SetTiming(Timing);
    FHealth.Start(HealthClock());
    FDroppedReported = 0;
    // Per-link state starts over: a Disconnect before any reply sends no "exit", and the cleared
    // FLastResult keeps "log on" back until a new acknowledgement.
    FHadSession = false;
    FUnencryptedDropped = 0;
    FLastDecryptError.clear();
    FLastResult.clear();
    Q_EMIT HealthChanged();
    auto *Client = new TMonitorTransport(FHost, FPort);
    FClient = Client;
    connect(Client, &TMonitorTransport::DataReceived, this, &TMonitorLink::ClientRecvData);
    // The transport's lookup result arrives through HostLookupAnswered; nothing waits for it here,
    // so the timers start at once.
    connect(Client, &TMonitorTransport::HostLookupAnswered, this, &TMonitorLink::HostLookedUp);
    Client->SetWantedReceiveBuffer(FWantedReceiveBuffer);
    Client->SetMaxQueuedBytes(FMaxQueuedBytes);
    Client->Start();

    FKeepAlive = new QTimer(this);
    FKeepAlive->setInterval(FKeepAliveInterval);
    connect(FKeepAlive, &QTimer::timeout, this, &TMonitorLink::KeepAliveTimer);
    FKeepAlive->start();
    FHealthTimer = new QTimer(this);
    FHealthTimer->setInterval(std::max(1, FKeepAliveInterval / 4));
    connect(FHealthTimer, &QTimer::timeout, this, &TMonitorLink::HealthTimer);
    FHealthTimer->start();

    if (FCrypted) {
        FSentrelCrypt.SetUser(FUser);
        FSentrelCrypt.SetPass(FPass);
    } else {
        Send(QStringLiteral("login %1 %2").arg(FUser, FPass));
    }
}

void TMonitorLink::Disconnect()
{
    // only a server that took the login hears "exit": a server that rejected it has no session to end (and
    // some servers stumble over an exit without one)
    if (FHadSession)
        Send(QStringLiteral("exit"));
    FHadSession = false;
    if (FKeepAlive) {
        FKeepAlive->stop();
        FKeepAlive->deleteLater();
        FKeepAlive = nullptr;
    }
    if (FHealthTimer) {
        FHealthTimer->stop();
        FHealthTimer->deleteLater();
        FHealthTimer = nullptr;
    }
    if (FClient) {
        TMonitorTransport *Client = FClient;
        FClient = nullptr;
        // Drops of the old transport are added to FLost before it goes, so LostDatagrams keeps
        // counting across reconnects.
        FLost += Client->DroppedDatagrams();
        Client->Stop();
    }
    if (FHealth.Started()) {
        FHealth = TLinkHealth(FHealth.Timing());
        Q_EMIT HealthChanged();
    }
}

void TMonitorLink::Send(const QString &Value)
{
    if (Value.isEmpty() || !Connected())
        return;
    if (FCrypted)
        FClient->Send(AnsiToText(FSentrelCrypt.Encrypt(Value)));
    else
        FClient->Send(Value);
}

bool TMonitorLink::Connected() const
{
    return FClient && FClient->Connected();
}

void TMonitorLink::KeepAliveTimer()
{
    const QPointer<TMonitorLink> Self(this);
    HealthTimer();
    if (!Self || !FKeepAlive)
        return;
    // While NoAnswer a knock replaces the keep-alive, so a restarted plain server sees the login
    // first.
    if (FHealth.State() == TLinkState::NoAnswer) {
        Knock();
    } else {
        Send(QStringLiteral("keepalive"));
        if (FLastResult.contains(QLatin1String("keepalive_ack")))
            Send(QStringLiteral("log on"));
    }
    ReportDropped();
    if (!Self || !FKeepAlive)
        return;
    const int Next = FHealth.KeepAliveSent(HealthClock());
    if (FKeepAlive->interval() != Next)
        FKeepAlive->setInterval(Next);
}

void TMonitorLink::Knock()
{
    // One datagram that a server which is back answers. A restarted server has forgotten the login and rejects
    // (and logs) every other command until it sees the login again; an encrypted packet needs no login.
    if (FCrypted) {
        Send(QStringLiteral("keepalive"));
        return;
    }
    Send(QStringLiteral("login %1 %2").arg(FUser, FPass));
    // a server that takes the login but has acknowledged no keep-alive is asked for the acknowledgement as well
    if (FHealth.Cause() == TLinkCause::Unacknowledged)
        Send(QStringLiteral("keepalive"));
}

void TMonitorLink::ReportDropped()
{
    const quint32 Dropped = FClient ? FClient->DroppedDatagrams() : 0;
    if (Dropped <= FDroppedReported)
        return;
    const quint32 Lost = Dropped - FDroppedReported;
    FDroppedReported = Dropped;
    // Exceptions from directly connected slots are swallowed so that the keep-alive tick finishes.
    try {
        Q_EMIT Notice(QStringLiteral("%1: %2 lines lost, they came faster than this program could take them")
                          .arg(FName)
                          .arg(Lost));
    } catch (...) {
    }
}

void TMonitorLink::HealthTimer()
{
    if (FHealth.Update(HealthClock()))
        Q_EMIT HealthChanged();
}

void TMonitorLink::NoteAnswer(bool LogLine, bool Unprompted)
{
    if (!FHealth.Started())
        return;
    // Unprompted lets a log line the server sent of its own end an Unacknowledged NoAnswer, which
    // replies to knocks do not.
    const bool Changed = FHealth.Answer(HealthClock(), LogLine, Unprompted);
    if (FKeepAlive && FKeepAlive->interval() != FHealth.KeepAliveInterval())
        FKeepAlive->start(FHealth.KeepAliveInterval()); // back to the normal pace from now
    if (Changed)
        Q_EMIT HealthChanged();
}

void TMonitorLink::NoteUndecodable(const QString &Error)
{
    if (!FHealth.Started())
        return;
    // The health gets every undecodable packet, but an error is shown once until it changes or an
    // answer clears FLastDecryptError: three packets failing alike give one line.
    const bool Repeated = Error == FLastDecryptError;
    FLastDecryptError = Error;
    const QPointer<TMonitorLink> Self(this);
    if (FHealth.Undecodable(HealthClock(), Error))
        Q_EMIT HealthChanged();
    if (Self && !Repeated)
        EmitText(Error, TTextEncoding::Windows1252);
}

void TMonitorLink::HostLookedUp(const QString &Reason)
{
    // An empty Reason means the host was found again and clears the HostNotFound cause.
    if (FHealth.Started() && FHealth.HostNotFound(Reason))
        Q_EMIT HealthChanged();
}

quint64 TMonitorLink::LostDatagrams() const
{
    // Drops of closed transports plus those of the current one.
    return FLost + (FClient ? FClient->DroppedDatagrams() : 0);
}

bool TMonitorLink::Answering() const
{
    // Only Live and Quiet count as answering; Connecting and NoAnswer do not.
    return FHealth.Started() && (FHealth.State() == TLinkState::Live || FHealth.State() == TLinkState::Quiet);
}

QString TMonitorLink::HealthSummary() const
{
    if (!FHealth.Started())
        return QStringLiteral("not connected");
    return LinkHealthSummary(FHealth, HealthClock(), FCrypted);
}

QString TMonitorLink::HealthChangeText() const
{
    return LinkChangeText(FHealth, FHost, FPort, FCrypted);
}

void TMonitorLink::ClientRecvData(const QString &Value)
{
    if (Value.isEmpty())
        return;
    const bool Packet = Value.at(0) == QLatin1Char('&');
    if (FCrypted && !Packet) {
        // not from the server this link talks to, whatever its address says: neither shown nor an answer
        ++FLost;
        // Only the first such datagram raises the notice; the count keeps growing until Connect
        // resets it.
        if (FUnencryptedDropped++ == 0) {
            try {
                Q_EMIT Notice(QStringLiteral("%1: unencrypted datagrams from the server's address dropped: an "
                                             "encrypted link takes only encrypted replies")
                                  .arg(FName));
            } catch (...) {
            }
        }
        return;
    }
    // Windows1252 unless ReceivedToText sets another encoding.
    TTextEncoding encoding = TTextEncoding::Windows1252;
    if (Packet) {
        QString Error;
        try {
            FLastResult = ReceivedToText(FSentrelCrypt.Decrypt(Value), &encoding);
        } catch (const EPacketCodec &E) {
            Error = QStringLiteral("ESentrelCrypt: %1").arg(E.Message());
        } catch (const std::exception &E) {
            Error = QStringLiteral("Exception: %1").arg(QString::fromUtf8(E.what()));
        }
        // An undecodable packet counts as lost, not as an answer, and does not mark a session.
        if (!Error.isEmpty()) {
            ++FLost;
            FLastResult = Error;
            NoteUndecodable(Error);
            return;
        }
    } else if (std::any_of(Value.cbegin(), Value.cend(), [](QChar c) { return c.unicode() >= 0x80; })) {
        // the transport's text holds a character per byte received
        FLastResult = ReceivedToText(TextToAnsi(Value), &encoding);
    } else {
        FLastResult = Value;
    }
    // Any text that decoded marks a session, so Disconnect will send "exit"; clearing the last
    // error lets the next decryption failure be shown again.
    FHadSession = true;
    FLastDecryptError.clear();
    const bool Acknowledgement = FLastResult.contains(QLatin1String("keepalive_ack"));
    const QPointer<TMonitorLink> Self(this);
    // A text whose trimmed form starts with "[LOG" counts as unprompted, e.g. " [LOG] user
    // connected".
    NoteAnswer(!Acknowledgement, TrimControls(FLastResult).startsWith(QLatin1String("[LOG")));
    if (!Self || Acknowledgement)
        return;
    EmitText(FLastResult, encoding);
}

void TMonitorLink::EmitText(const QString &Text, TTextEncoding Encoding)
{
    try {
        // Texts are trimmed of control characters at both ends; exceptions from connected slots
        // are swallowed.
        Q_EMIT DataReceived(TrimControls(Text), Encoding);
    } catch (...) {
    }
}
