#pragma once

#include "common/Exception.h"
#include "protocol/DatagramSocket.h"
#include "protocol/LinkHealth.h"
#include "protocol/PacketCodec.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QHostInfo;
class QTimer;
struct TDatagram;

// EConvertError (common/Colors.h) is raised when a port text is not a decimal number from 1 to 65535.

// Default intervals of the monitor client, in milliseconds.
inline constexpr int DefaultConnectWait = 750;
inline constexpr int DefaultKeepAliveInterval = 1000;
// Longest time one turn of the event loop reads datagrams of one transport, in milliseconds (within the turn's
// reading time that all datagram sockets of the thread share, TDatagramSocket::TurnBudget).
inline constexpr int DefaultReceiveSlice = 100;
// Longest time in milliseconds that datagrams streaming in wait before the thread that owns a transport is woken
// for them (TDatagramSocket::SetWakeInterval): a console paints a stream of lines once per 40 ms, so waking more
// often for it buys nothing; the first datagram after a quiet spell is handed on at once.
inline constexpr int StreamWakeInterval = 40;
// Receive buffer a transport asks for, in bytes: room for bursts while the program is busy.
inline constexpr int DefaultReceiveBuffer = 16 * 1024 * 1024;

// Carries the datagrams of one monitor client to and from one server's UDP monitor port, on the thread that
// owns it (the main thread), driven by the event loop.
// - Send queues a text; the queue leaves at the next turn of the event loop, oldest first, each text as one
//   datagram (Windows-1252 bytes), each followed by DataSent. A failing send drops the rest of the queue.
// - A host name is looked up in the background, never on the event loop's thread: texts queued before its first
//   answer wait for it; each batch goes to the address last found, and starts a fresh lookup for the next one.
//   While the name does not resolve, the queue is dropped at every turn.
// - Waiting datagrams are read as soon as the owner's thread is woken for them (at once after a quiet spell, at
//   most every StreamWakeInterval ms while they stream), in arrival order, for at most ReceiveSlice ms
//   per turn of the event loop and within the turn's reading time shared with the thread's other datagram
//   sockets (the rest follow at a later turn, however long one handler took; see TDatagramSocket); datagrams from
//   another address or port than the server's are read and discarded, empty ones raise nothing. The socket asks for a
//   16 MB receive buffer, so that bursts lose no lines, and a thread of the socket's own takes the datagrams off it
//   as they come (TDatagramSocket's reading thread, into a bounded queue), so that the program's own pauses (a
//   painting, a log file turned over) do not fill it however small a buffer the system grants.
// - Signals are emitted on the main thread, connected directly; an error thrown by a slot is caught and dropped
//   (slots are expected to catch their own). A slot may Stop the transport.
// Lifecycle: create (port text checked), connect the signals, Start (opens the socket), Stop (sends what is still
// queued, closes the socket and frees the object; the owner must forget its pointer).
class TMonitorTransport final : public QObject
{
    Q_OBJECT

public:
    // Throws EConvertError when Port is not a decimal number from 1 to 65535. Host is a name or an address.
    TMonitorTransport(const QString &Host, const QString &Port, QObject *Parent = nullptr);
    ~TMonitorTransport() override;

    // Opens the IPv4 socket on any local address and a system-chosen port. Connected() tells whether it worked.
    void Start();
    // Sends the texts still queued, closes the socket and frees the object (at once, or at the next turn of the
    // event loop when called from inside one of its own events). Raises no further events.
    void Stop();

    // Queues one text. Main thread only, like every member: the queue and the socket are not shared with other
    // threads, and Stop frees the object.
    void Send(const QString &Value);
    // True while the socket is open.
    bool Connected() const;
    // Text of the most recent datagram from the server (empty for an empty datagram).
    QString LastResult() const { return FLastResult; }
    // Receive buffer size the system reports, in bytes (0 before Start); Linux reports twice the size granted.
    int ReceiveBufferSize() const;
    // Receive buffer to ask for at Start, in bytes; production code keeps DefaultReceiveBuffer. Without the
    // privilege to lift the system's cap, the system grants at most net.core.rmem_max.
    int WantedReceiveBuffer() const { return FWantedReceiveBuffer; }
    void SetWantedReceiveBuffer(int Value) { FWantedReceiveBuffer = Value; }
    // The bound of the queue between the socket's reading thread and the event loop (see TDatagramSocket), set
    // before Start; production code keeps TDatagramSocket::DefaultMaxQueuedBytes.
    void SetMaxQueuedBytes(qsizetype Value) { FMaxQueuedBytes = Value; }
    // True while the socket is open with a smaller receive buffer granted than WantedReceiveBuffer.
    bool ReceiveBufferShort() const;
    // Number of texts waiting to be sent.
    int QueueLength() const;
    // Longest time in milliseconds that one turn of the event loop spends reading datagrams before the other
    // events get their turn.
    int ReceiveSlice() const { return FReceiveSlice; }
    void SetReceiveSlice(int Value);
    // Local port of the socket (0 before Start).
    quint16 LocalPort() const;
    // Datagrams of the server the system dropped because they came faster than they were read (since Start).
    quint32 DroppedDatagrams() const;
    // True once the server's IPv4 address is known: at once for an address text, after the first answer of the
    // background lookup for a host name.
    bool HostResolved() const { return FHaveAddress; }
    // True when the server's IPv4 address was ever known, even if the latest lookup failed since. Stop sends what
    // is still queued to the address last known; without one it cannot.
    bool AddressKnown() const { return FAddressKnown; }
    // Takes the answer of a lookup of the host name (called by the background lookup; public so that tests can
    // give answers of their own). The first IPv4 address becomes the server's; an answer without one leaves the
    // last known address for Stop.
    void HostLookedUp(const QHostInfo &Info);

Q_SIGNALS:
    // Each non-empty text received from the server.
    void DataReceived(const QString &Text);
    // Each text after it went out.
    void DataSent(const QString &Text);
    // Each answer of the host name look-up: Reason is empty when an IPv4 address was found, else "host name <x> not
    // found: <the resolver's reason>". Never for an address text.
    void HostLookupAnswered(const QString &Reason);

private:
    void ScheduleSend();
    void SendQueued();
    void DatagramReceived(const TDatagram &Datagram);
    void LookupHost();

    std::unique_ptr<TDatagramSocket> FUDPClient;
    QString FHost;
    quint16 FPort = 0;
    QHostAddress FServerAddress;
    bool FLiteralHost = false;
    bool FHaveAddress = false;
    bool FAddressKnown = false;
    bool FLookupPending = false;
    QStringList FBuffer;
    bool FSendScheduled = false;
    QString FLastResult;
    int FEventDepth = 0;
    int FReceiveSlice = DefaultReceiveSlice;
    int FWantedReceiveBuffer = DefaultReceiveBuffer;
    qsizetype FMaxQueuedBytes = TDatagramSocket::DefaultMaxQueuedBytes;
    bool FStopped = false;
};
