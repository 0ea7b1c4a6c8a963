/*
 * Carries one monitor client's texts to and from one server over UDP, all on the owning thread.
 * The constructor checks the port and takes an address text as the server's address at once. Start
 * makes the datagram socket, starts a name lookup and binds. Send queues a text and schedules one
 * SendQueued per turn of the event loop, which writes the batch to the address last found and
 * starts the next lookup. DatagramReceived keeps only the server's datagrams, and Stop flushes the
 * queue and frees the object, deferred while FEventDepth shows a signal of its own is being
 * emitted.
 */
#include "protocol/MonitorTransport.h"

#include "common/Ansi.h"
#include "protocol/DatagramSocket.h"

#include <QHostInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Decimal after trimming: " 988 " gives 988, "abc" fails the number check, "0" or "70000" fail the
// range check.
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

// ---------------------------------------------------------------------------------------------------------------

TMonitorTransport::TMonitorTransport(const QString &Host, const QString &Port, QObject *Parent)
    : QObject(Parent), FHost(Host), FPort(PortFromText(Port))
{
    setObjectName(QStringLiteral("Client"));
    QHostAddress Address;
    // An address text needs no lookup; only an IPv4 one makes the address known at once.
    if (Address.setAddress(FHost)) {
        FLiteralHost = true;
        FServerAddress = Address;
        FHaveAddress = Address.protocol() == QAbstractSocket::IPv4Protocol;
        FAddressKnown = FHaveAddress;
    }
}

TMonitorTransport::~TMonitorTransport()
{
    if (FUDPClient)
        FUDPClient->Close();
}

void TMonitorTransport::Start()
{
    // Runs once: a second call, or a call after Stop, does nothing.
    if (FUDPClient || FStopped)
        return;
    FUDPClient = std::make_unique<TDatagramSocket>();
    FUDPClient->SetReadOnThread(true);
    FUDPClient->SetMaxQueuedBytes(FMaxQueuedBytes);
    FUDPClient->SetWakeInterval(StreamWakeInterval);
    // The lookup starts before the bind, so it runs even when Bind fails and Connected() stays
    // false.
    LookupHost();
    if (!FUDPClient->Bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return;
    FUDPClient->RequestReceiveBuffer(FWantedReceiveBuffer);
    FUDPClient->SetReceiveSlice(FReceiveSlice);
    FUDPClient->OnDatagram = [this](const TDatagram &Datagram) { DatagramReceived(Datagram); };
    // Send schedules nothing before the socket exists, so texts queued before Start are scheduled
    // here.
    if (!FBuffer.isEmpty())
        ScheduleSend();
}

void TMonitorTransport::Stop()
{
    if (FStopped)
        return;
    FStopped = true;
    QStringList Rest;
    // Swapping empties the queue, so what Stop writes is exactly what was waiting.
    Rest.swap(FBuffer);
    // a name whose latest lookup failed still has the address it had: the server there gets its "exit"
    if (Connected() && FAddressKnown) {
        for (const QString &Text : std::as_const(Rest)) {
            // A failing write ends the flush; the remaining texts are lost.
            if (FUDPClient->WriteDatagram(TextToAnsi(Text), FServerAddress, FPort) < 0)
                break;
        }
    }
    if (FUDPClient) {
        // Cleared before Close so that no datagram reaches an object about to be freed.
        FUDPClient->OnDatagram = nullptr;
        FUDPClient->Close();
    }
    // A positive depth means Stop came from a slot of one of this object's own signals, whose
    // emitting method still runs on this object; deletion waits for the event loop.
    if (FEventDepth > 0)
        deleteLater();
    else
        delete this;
}

void TMonitorTransport::Send(const QString &Value)
{
    if (FStopped)
        return;
    FBuffer.append(Value);
    ScheduleSend();
}

bool TMonitorTransport::Connected() const
{
    return FUDPClient && FUDPClient->IsOpen();
}

int TMonitorTransport::ReceiveBufferSize() const
{
    return Connected() ? FUDPClient->ReceiveBufferSize() : 0;
}

bool TMonitorTransport::ReceiveBufferShort() const
{
    // the size reported counts the system's bookkeeping as well: half of it was granted
    return Connected() && FUDPClient->ReceiveBufferSize() / 2 < FWantedReceiveBuffer;
}

int TMonitorTransport::QueueLength() const
{
    return static_cast<int>(FBuffer.size());
}

quint32 TMonitorTransport::DroppedDatagrams() const
{
    return FUDPClient ? FUDPClient->DroppedDatagrams() : 0;
}

quint16 TMonitorTransport::LocalPort() const
{
    return Connected() ? FUDPClient->LocalPort() : 0;
}

void TMonitorTransport::ScheduleSend()
{
    // Collapses several Sends into one queued call: three Sends in one turn give one SendQueued
    // writing three datagrams.
    if (FSendScheduled || !FUDPClient)
        return;
    FSendScheduled = true;
    QMetaObject::invokeMethod(this, &TMonitorTransport::SendQueued, Qt::QueuedConnection);
}

void TMonitorTransport::SendQueued()
{
    FSendScheduled = false;
    // Before the first lookup answer the queue stays intact; HostLookedUp schedules it again.
    if (!FHaveAddress && FLookupPending && !FStopped)
        return; // the texts wait for the first answer of the lookup
    QStringList Batch;
    Batch.swap(FBuffer);
    const bool HaveAddress = FHaveAddress;
    // HaveAddress was taken before this lookup starts; without an address the batch is dropped
    // below.
    LookupHost(); // the next batch goes to the address found now
    if (FStopped || Batch.isEmpty() || !Connected() || !HaveAddress)
        return;
    const QPointer<TMonitorTransport> Self(this);
    for (const QString &Text : std::as_const(Batch)) {
        if (FUDPClient->WriteDatagram(TextToAnsi(Text), FServerAddress, FPort) < 0)
            return; // the rest of the queue is dropped
        // Raising the depth around each emit makes a Stop inside a slot defer deletion instead of
        // freeing the object mid-loop.
        ++FEventDepth;
        try {
            Q_EMIT DataSent(Text);
        } catch (...) {
        }
        // Without Self the object is gone, so no member is touched, not even the depth.
        if (!Self)
            return;
        --FEventDepth;
        if (FStopped)
            return;
    }
}

void TMonitorTransport::SetReceiveSlice(int Value)
{
    FReceiveSlice = Value;
    if (FUDPClient)
        FUDPClient->SetReceiveSlice(Value);
}

// Every datagram reaches this: the socket takes each one off, whatever its sender or size.
void TMonitorTransport::DatagramReceived(const TDatagram &Datagram)
{
    if (FStopped)
        return;
    // TolerantConversion lets an IPv4-mapped IPv6 sender match the IPv4 server address.
    if (Datagram.SenderPort != FPort || !Datagram.Sender.isEqual(FServerAddress, QHostAddress::TolerantConversion))
        return;
    FLastResult = AnsiToText(Datagram.Data);
    if (FLastResult.isEmpty())
        return;
    const QPointer<TMonitorTransport> Self(this);
    ++FEventDepth;
    try {
        Q_EMIT DataReceived(FLastResult);
    } catch (...) {
    }
    if (Self)
        --FEventDepth;
}

// Starts a background lookup of the host name unless one is running (an address text needs none).
void TMonitorTransport::LookupHost()
{
    if (FLiteralHost || FLookupPending || FStopped)
        return;
    FLookupPending = true;
    // With this as context, the answer is not delivered once the object is destroyed.
    QHostInfo::lookupHost(FHost, this, [this](const QHostInfo &Info) { HostLookedUp(Info); });
}

void TMonitorTransport::HostLookedUp(const QHostInfo &Info)
{
    FLookupPending = false;
    // Each answer resets it, so a failed answer stops sends until a later one succeeds, while
    // FServerAddress and FAddressKnown keep the last address for Stop.
    FHaveAddress = false;
    for (const QHostAddress &Candidate : Info.addresses()) {
        // The socket is bound to an IPv4 address, so only an IPv4 candidate is taken.
        if (Candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            FServerAddress = Candidate;
            FHaveAddress = true;
            FAddressKnown = true;
            break;
        }
    }
    if (!FBuffer.isEmpty())
        ScheduleSend();
    if (FStopped)
        return;
    QString Reason;
    if (!FHaveAddress) {
        // A name that resolves only to IPv6 gives "host name <x> not found: no IPv4 address".
        QString Why = Info.error() == QHostInfo::NoError ? QStringLiteral("no IPv4 address") : Info.errorString();
        if (Why.isEmpty())
            Why = QStringLiteral("no address");
        Reason = QStringLiteral("host name %1 not found: %2").arg(FHost, Why);
    }
    const QPointer<TMonitorTransport> Self(this);
    ++FEventDepth;
    try {
        Q_EMIT HostLookupAnswered(Reason);
    } catch (...) {
    }
    if (Self)
        --FEventDepth;
}
