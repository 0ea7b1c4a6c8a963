/*
 * Sends and receives monitor texts over UDP, in two layers. TClient queues texts and sends them as
 * datagrams to one host and port, once that host's IPv4 address is known. It passes on only
 * datagrams from that address and port. TSentrel builds a link on a TClient: Connect creates the
 * client, waits while handling events, then starts the keep-alive and health timers and logs in or
 * sets the crypt keys. Received texts go through ClientRecvData into the TLinkHealth and out
 * through OnRecvData. FEventDepth and the QPointer guards let a callback stop or destroy either
 * object in the middle of a loop.
 */
#include "protocol/MonitorClient.h"

#include "common/Ansi.h"
#include "protocol/DatagramSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Removes every leading and trailing character whose code is 32 or less.
QString TrimControls(const QString &Text)
{
    // Example: " \tabc\r\n" gives Begin 2 and End 5, so "abc"; a text made only of control
    // characters gives an empty string.
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && Text.at(Begin).unicode() <= 32)
        ++Begin;
    while (End > Begin && Text.at(End - 1).unicode() <= 32)
        --End;
    return Text.mid(Begin, End - Begin);
}

// Turns the port text into a number, throwing EConvertError for anything that is not a decimal
// integer or lies outside 1..65535; surrounding white space is allowed, so " 988 " gives 988,
// while "0" and "70000" throw.
quint16 PortFromText(const QString &Text)
{
    bool Ok = false;
    const int Value = Text.trimmed().toInt(&Ok, 10);
    if (!Ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    if (Value < 1 || Value > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid port number").arg(Text));
    return static_cast<quint16>(Value);
}

} // namespace

// Waits at least Milliseconds while keeping the event loop running, so queued sends, lookup
// answers and datagrams are handled during the wait; each pass runs a local event loop until a
// timer quits it, and passes repeat until the elapsed time exceeds Milliseconds.
void WaitWithMessages(qint64 Milliseconds)
{
    QElapsedTimer Clock;
    Clock.start();
    do {
        const qint64 Left = Milliseconds - Clock.elapsed();
        // Only a negative wait gets here: events are processed once, and the loop then ends
        // because the elapsed time already exceeds it.
        if (Left < 0) {
            QCoreApplication::processEvents();
        } else {
            QEventLoop Loop;
            // One millisecond past the time left lets the while test end the wait after a single
            // pass; the precise timer keeps the coarse timer's slack from waking the loop early,
            // e.g. 200 ms waits for a 201 ms timer.
            QTimer::singleShot(std::chrono::milliseconds(Left + 1), Qt::PreciseTimer, &Loop, &QEventLoop::quit);
            Loop.exec();
        }
    } while (Clock.elapsed() <= Milliseconds);
}

// ---------------------------------------------------------------------------------------------------------------

TClient::TClient(const QString &Host, const QString &Port, QObject *Parent)
    : QObject(Parent), FHost(Host), FPort(PortFromText(Port))
{
    setObjectName(QStringLiteral("Client"));
    // An address text needs no lookup; only an IPv4 address counts as usable, matching the IPv4
    // socket that Start binds.
    QHostAddress Address;
    if (Address.setAddress(FHost)) {
        FLiteralHost = true;
        FServerAddress = Address;
        FHaveAddress = Address.protocol() == QAbstractSocket::IPv4Protocol;
        FAddressKnown = FHaveAddress;
    }
}

TClient::~TClient()
{
    if (FUDPClient)
        FUDPClient->Close();
}

void TClient::Start()
{
    // Start runs once: a second call, or one after Stop, does nothing.
    if (FUDPClient || FStopped)
        return;
    FUDPClient = std::make_unique<TDatagramSocket>();
    FUDPClient->SetReadOnThread(true);
    FUDPClient->SetMaxQueuedBytes(FMaxQueuedBytes);
    LookupHost();
    // On a failed bind Start returns with a socket that is not open: Connected stays false, and
    // SendQueued discards each batch it takes.
    if (!FUDPClient->Bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return;
    FUDPClient->RequestReceiveBuffer(FWantedReceiveBuffer);
    FUDPClient->SetReceiveSlice(FReceiveSlice);
    FUDPClient->OnDatagram = [this](const TDatagram &Datagram) { DatagramReceived(Datagram); };
    // Texts from Send before Start only waited in FBuffer (ScheduleSend needs the socket), so they
    // are sent now.
    if (!FBuffer.isEmpty())
        ScheduleSend();
}

void TClient::Stop()
{
    if (FStopped)
        return;
    FStopped = true;
    // Leftover texts are written right here instead of through SendQueued, because the object is
    // deleted below and its queued call would not run.
    QStringList Rest;
    Rest.swap(FBuffer);
    // a name whose latest lookup failed still has the address it had: the server there gets its "exit"
    if (Connected() && FAddressKnown) {
        for (const QString &Text : std::as_const(Rest)) {
            if (FUDPClient->WriteDatagram(TextToAnsi(Text), FServerAddress, FPort) < 0)
                break;
        }
    }
    if (FUDPClient) {
        FUDPClient->OnDatagram = nullptr;
        FUDPClient->Close();
    }
    // Inside an OnSendData or OnRecvData callback (FEventDepth > 0) the caller's frame still uses
    // this object, so deletion waits for the event loop; otherwise it happens at once, and no
    // caller may touch the client after Stop.
    if (FEventDepth > 0)
        deleteLater();
    else
        delete this;
}

void TClient::Send(const QString &Value)
{
    // Texts sent after Stop are dropped.
    if (FStopped)
        return;
    FBuffer.append(Value);
    ScheduleSend();
}

bool TClient::Connected() const
{
    return FUDPClient && FUDPClient->IsOpen();
}

int TClient::ReceiveBufferSize() const
{
    return Connected() ? FUDPClient->ReceiveBufferSize() : 0;
}

bool TClient::ReceiveBufferShort() const
{
    // the size reported counts the system's bookkeeping as well: half of it was granted
    return Connected() && FUDPClient->ReceiveBufferSize() / 2 < FWantedReceiveBuffer;
}

int TClient::QueueLength() const
{
    return static_cast<int>(FBuffer.size());
}

quint32 TClient::DroppedDatagrams() const
{
    return FUDPClient ? FUDPClient->DroppedDatagrams() : 0;
}

quint16 TClient::LocalPort() const
{
    return Connected() ? FUDPClient->LocalPort() : 0;
}

void TClient::ScheduleSend()
{
    // At most one SendQueued call is pending, and texts added meanwhile join its batch; without a
    // socket (before Start) texts just wait in FBuffer.
    if (FSendScheduled || !FUDPClient)
        return;
    FSendScheduled = true;
    QMetaObject::invokeMethod(this, &TClient::SendQueued, Qt::QueuedConnection);
}

void TClient::SendQueued()
{
    // Cleared first so that a Send made from OnSendData schedules another call.
    FSendScheduled = false;
    if (!FHaveAddress && FLookupPending && !FStopped)
        return; // the texts wait for the first answer of the lookup
    QStringList Batch;
    Batch.swap(FBuffer);
    // The batch goes to the address known now; LookupHost refreshes the address for later batches,
    // and a batch taken while no address is known is discarded.
    const bool HaveAddress = FHaveAddress;
    LookupHost(); // the next batch goes to the address found now
    if (FStopped || Batch.isEmpty() || !Connected() || !HaveAddress)
        return;
    // OnSendData may stop or destroy the client: Self tells whether it still exists, so no member
    // is touched after destruction, and FStopped ends the loop after a Stop made in the callback;
    // exceptions from the callback are swallowed.
    const QPointer<TClient> Self(this);
    for (const QString &Text : std::as_const(Batch)) {
        if (FUDPClient->WriteDatagram(TextToAnsi(Text), FServerAddress, FPort) < 0)
            return; // the rest of the queue is dropped
        if (OnSendData) {
            ++FEventDepth;
            try {
                OnSendData(this, Text);
            } catch (...) {
            }
            if (!Self)
                return;
            --FEventDepth;
            if (FStopped)
                return;
        }
    }
}

void TClient::SetReceiveSlice(int Value)
{
    // Stored as well, so that a socket created later by Start gets the value.
    FReceiveSlice = Value;
    if (FUDPClient)
        FUDPClient->SetReceiveSlice(Value);
}

// Every datagram reaches this: the socket takes each one off, whatever its sender or size.
void TClient::DatagramReceived(const TDatagram &Datagram)
{
    if (FStopped)
        return;
    // Only datagrams from the server's address and port are taken; TolerantConversion lets an
    // IPv4-mapped IPv6 sender match the IPv4 server address.
    if (Datagram.SenderPort != FPort || !Datagram.Sender.isEqual(FServerAddress, QHostAddress::TolerantConversion))
        return;
    // FLastResult is set even when no callback is set; empty texts are not passed on.
    FLastResult = AnsiToText(Datagram.Data);
    if (!OnRecvData || FLastResult.isEmpty())
        return;
    const QPointer<TClient> Self(this);
    ++FEventDepth;
    try {
        OnRecvData(this, FLastResult);
    } catch (...) {
    }
    if (Self)
        --FEventDepth;
}

// Starts a background lookup of the host name unless one is running (an address text needs none).
void TClient::LookupHost()
{
    // A running lookup is not restarted, and after Stop no lookup starts.
    if (FLiteralHost || FLookupPending || FStopped)
        return;
    FLookupPending = true;
    QHostInfo::lookupHost(FHost, this, [this](const QHostInfo &Info) { HostLookedUp(Info); });
}

void TClient::HostLookedUp(const QHostInfo &Info)
{
    FLookupPending = false;
    // The first IPv4 address of the answer is taken; a failed lookup clears only FHaveAddress,
    // leaving FServerAddress and FAddressKnown, so Stop can still reach the address found earlier.
    FHaveAddress = false;
    for (const QHostAddress &Candidate : Info.addresses()) {
        if (Candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            FServerAddress = Candidate;
            FHaveAddress = true;
            FAddressKnown = true;
            break;
        }
    }
    // Texts that waited for the lookup go out now.
    if (!FBuffer.isEmpty())
        ScheduleSend();
}

// ---------------------------------------------------------------------------------------------------------------

TSentrel::TSentrel(QObject *Parent) : QObject(Parent)
{
    FClock.start();
}

TSentrel::~TSentrel()
{
    blockSignals(true); // the owners are going away as well
    Disconnect();
}

void TSentrel::Connect()
{
    // A second Connect first tears down the previous link.
    if (FClient || FKeepAlive)
        Disconnect();
    // Timing scales with the keep-alive interval: at 1000 ms it gives the defaults (8000, 5000,
    // 60000); at 200 ms a link turns NoAnswer after 1000 ms.
    TLinkTiming Timing;
    Timing.KeepAlive = FKeepAliveInterval;
    Timing.MaxKeepAlive = 8 * FKeepAliveInterval;
    Timing.NoAnswerAfter = 5 * FKeepAliveInterval;
    Timing.QuietAfter = 60 * FKeepAliveInterval;
    FHealth.SetTiming(Timing);
    FHealth.Start(HealthClock());
    FDroppedReported = 0;
    Q_EMIT HealthChanged();
    // The client has no parent; it is reached through FClient and ends through its own Stop, which
    // Disconnect calls.
    auto *Client = new TClient(FHost, FPort);
    FClient = Client;
    Client->OnConnected = OnConnected;
    Client->OnRecvData = [this](QObject *Sender, const QString &Value) { ClientRecvData(Sender, Value); };
    Client->OnSendData = OnSendData;
    Client->SetWantedReceiveBuffer(FWantedReceiveBuffer);
    Client->SetMaxQueuedBytes(FMaxQueuedBytes);
    Client->Start();

    const QPointer<TSentrel> Self(this);
    // Connect blocks for FConnectWait while handling events, so the lookup and first datagrams can
    // be processed; a handler may destroy this link or reconnect it meanwhile, hence the check.
    WaitWithMessages(FConnectWait);
    if (!Self || FClient != Client)
        return; // destroyed or disconnected while waiting

    FKeepAlive = new QTimer(this);
    FKeepAlive->setInterval(FKeepAliveInterval);
    connect(FKeepAlive, &QTimer::timeout, this, &TSentrel::KeepAliveTimer);
    FKeepAlive->start();
    FHealthTimer = new QTimer(this);
    // Health is checked four times per keep-alive interval and at least every millisecond, e.g.
    // every 250 ms at 1000.
    FHealthTimer->setInterval(std::max(1, FKeepAliveInterval / 4));
    connect(FHealthTimer, &QTimer::timeout, this, &TSentrel::HealthTimer);
    FHealthTimer->start();

    // Encrypted links send no login: the user and password go into FSentrelCrypt, which Send uses
    // for each later text.
    if (FCrypted) {
        FSentrelCrypt.SetUser(FUser);
        FSentrelCrypt.SetPass(FPass);
    } else {
        Send(QStringLiteral("login %1 %2").arg(FUser, FPass));
    }
}

void TSentrel::Disconnect()
{
    // Sent while FClient still exists; Stop below writes whatever is still queued.
    Send(QStringLiteral("exit"));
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
        TClient *Client = FClient;
        FClient = nullptr;
        // Taken before Stop, which deletes the client or schedules its deletion: a connected
        // client that never had an address cannot send its queue, so the notice reports the lost
        // "exit".
        const bool Unsent = Client->Connected() && !Client->AddressKnown() && Client->QueueLength() > 0;
        Client->Stop();
        if (Unsent && OnNotice) {
            try {
                OnNotice(this,
                         QStringLiteral("\"exit\" not sent to %1: no address of %2 was ever found").arg(FName, FHost));
            } catch (...) {
                // also called on destruction: nothing may escape
            }
        }
    }
    // The health is replaced by an unstarted one with the same timing, so Started turns false and
    // HealthSummary reads "not connected".
    if (FHealth.Started()) {
        FHealth = TLinkHealth(FHealth.Timing());
        Q_EMIT HealthChanged();
    }
}

void TSentrel::Send(const QString &Value)
{
    // Empty texts, and any text while no socket is open, are dropped rather than queued.
    if (Value.isEmpty() || !Connected())
        return;
    if (FCrypted)
        FClient->Send(AnsiToText(FSentrelCrypt.Encrypt(Value)));
    else
        FClient->Send(Value);
}

bool TSentrel::Connected() const
{
    return FClient && FClient->Connected();
}

void TSentrel::KeepAliveTimer()
{
    const QPointer<TSentrel> Self(this);
    // The health is brought up to date first, so the NoAnswer test and KeepAliveSent see the
    // current state; a HealthChanged handler may disconnect or destroy the link, hence the checks.
    HealthTimer();
    if (!Self || !FKeepAlive)
        return;
    const bool NoAnswer = FHealth.State() == TLinkState::NoAnswer;
    // A restarted server has forgotten the login and drops every keep-alive until it sees the login again.
    if (NoAnswer && !FCrypted)
        Send(QStringLiteral("login %1 %2").arg(FUser, FPass));
    Send(QStringLiteral("keepalive"));
    // Log output is requested only while the latest text received holds "keepalive_ack".
    if (FLastResult.contains(QLatin1String("keepalive_ack")))
        Send(QStringLiteral("log on"));
    ReportDropped();
    if (!Self || !FKeepAlive)
        return;
    // The next interval doubles while NoAnswer, e.g. 1000, 2000, 4000, 8000, then stays at 8000.
    const int Next = FHealth.KeepAliveSent(HealthClock());
    if (FKeepAlive->interval() != Next)
        FKeepAlive->setInterval(Next);
}

void TSentrel::ReportDropped()
{
    const quint32 Dropped = FClient ? FClient->DroppedDatagrams() : 0;
    // Reports only the increase since the last report: a counter of 7 after 3 were reported gives
    // "4 lines lost"; Connect resets FDroppedReported with each new client.
    if (Dropped <= FDroppedReported)
        return;
    const quint32 Lost = Dropped - FDroppedReported;
    FDroppedReported = Dropped;
    if (OnNotice)
        OnNotice(this, QStringLiteral("%1: %2 lines lost, they came faster than this program could take them")
                           .arg(FName)
                           .arg(Lost));
}

void TSentrel::HealthTimer()
{
    if (FHealth.Update(HealthClock()))
        Q_EMIT HealthChanged();
}

void TSentrel::NoteAnswer(bool LogLine)
{
    // Answers before Start or after Disconnect are ignored.
    if (!FHealth.Started())
        return;
    const bool Changed = FHealth.Answer(HealthClock(), LogLine);
    if (FKeepAlive && FKeepAlive->interval() != FHealth.KeepAliveInterval())
        FKeepAlive->start(FHealth.KeepAliveInterval()); // back to the normal pace from now
    if (Changed)
        Q_EMIT HealthChanged();
}

QString TSentrel::HealthSummary() const
{
    if (!FHealth.Started())
        return QStringLiteral("not connected");
    return LinkHealthSummary(FHealth, HealthClock(), FCrypted);
}

QString TSentrel::HealthChangeText() const
{
    return LinkChangeText(FHealth, FHost, FPort, FCrypted);
}

void TSentrel::ClientRecvData(QObject *, const QString &Value)
{
    FLastResult = Value;
    // Without a callback the text is not decrypted but still counts as an answer, as a log line
    // unless it holds "keepalive_ack".
    if (!OnRecvData || FLastResult.isEmpty()) {
        if (!FLastResult.isEmpty())
            NoteAnswer(!FLastResult.contains(QLatin1String("keepalive_ack")));
        return;
    }
    // A text starting with '&' is an encrypted packet; on a decryption error the error message
    // takes the text's place and goes on as the reply.
    if (FLastResult.at(0) == QLatin1Char('&')) {
        try {
            FLastResult = AnsiToText(FSentrelCrypt.Decrypt(FLastResult));
        } catch (const ESentrelCrypt &E) {
            FLastResult = QStringLiteral("ESentrelCrypt: %1").arg(E.Message());
        } catch (const std::exception &E) {
            FLastResult = QStringLiteral("Exception: %1").arg(QString::fromUtf8(E.what()));
        }
    }
    const bool Acknowledgement = FLastResult.contains(QLatin1String("keepalive_ack"));
    const QPointer<TSentrel> Self(this);
    NoteAnswer(!Acknowledgement);
    // Acknowledgements only update the health; every other text is trimmed and passed to
    // OnRecvData.
    if (!Self || Acknowledgement)
        return;
    OnRecvData(this, TrimControls(FLastResult));
}
