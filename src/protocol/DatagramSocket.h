#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

// Milliseconds that the datagram sockets of a thread read together in one turn of the event loop when more than
// one of them reads, unless set.
inline constexpr int DefaultTurnBudget = 50;

// One datagram as read from a TDatagramSocket.
struct TDatagram
{
    QByteArray Data;     // at most the socket's MaxDatagram bytes
    QHostAddress Sender; // an IPv4 sender of an IPv6 socket comes as an IPv4-mapped IPv6 address
    quint16 SenderPort = 0;
    bool Truncated = false; // the datagram was longer than MaxDatagram; the rest was dropped
};

// A non-blocking UDP socket read through its descriptor, for the monitor links and the syslog receiver, on the
// thread that owns it (the main thread); the datagrams are handed on there.
//
// Reading is driven by the socket's own level-triggered read notifier: when the socket is readable, datagrams are
// taken off the socket and handed to OnDatagram one by one (at least one per turn) until none is waiting. A
// handler that runs the event loop starts no second turn inside its own: the notifier is switched off until the
// turn ends. A socket with a reading thread
// (SetReadOnThread) works the same way over the thread's queue: the thread takes the datagrams off the socket as
// they come, and the notifier watches the queue.
// The sockets of a thread read in rounds, one per turn of the event loop. A socket alone (no other socket of the
// thread has datagrams waiting; it looks after a few ms of reading, and again every few ms) reads for its
// ReceiveSlice. Otherwise the busy sockets share the round's time, TurnBudget ms of reading however many of them
// there are: each reads for at most the budget divided by the number of busy sockets, so a socket that the loop
// serves first leaves time to the others. A socket that stops with datagrams waiting keeps its notifier off until
// the round is over: the round then ends at the next turn (a posted event), and the waiting sockets are switched
// on again at the turn after that, once the timers that were due, the other events and the painting have had
// their turn. So neither a stream faster than its handler, nor several at once, nor a slow handler can freeze
// the program or leave a socket unwatched.
// Every datagram is taken off the socket, whatever its size, content or sender; a failed read ends the turn (a
// pending socket error is cleared by the read that reports it). Handlers may close or destroy the socket;
// errors they throw are caught and dropped.
class TDatagramSocket final : public QObject
{
    Q_OBJECT

public:
    explicit TDatagramSocket(QObject *Parent = nullptr);
    // Closes the socket.
    ~TDatagramSocket() override;

    // Opens a socket of the address's family and binds it to Address and Port (0: the system chooses). An IPv6
    // socket accepts IPv6 only, so an IPv4 socket can share its port. False when it fails, with Error() and
    // ErrorString() telling why and nothing open.
    bool Bind(const QHostAddress &Address, quint16 Port);
    // Closes the socket; nothing more is read or raised. Harmless when nothing is open.
    void Close();
    bool IsOpen() const { return FDescriptor >= 0; }
    // The descriptor while open, else -1.
    int Descriptor() const { return FDescriptor; }
    // The local port while open, else 0.
    quint16 LocalPort() const;

    QAbstractSocket::SocketError Error() const { return FError; }
    QString ErrorString() const { return FErrorString; }

    // Sends one datagram without waiting; the bytes sent, or -1 (full send buffer, datagram too large, no route).
    qint64 WriteDatagram(const QByteArray &Data, const QHostAddress &To, quint16 Port);

    // Asks for a receive buffer of Bytes: the privileged request first, which lifts the system's cap, else the
    // plain one, which the system caps at net.core.rmem_max. Returns ReceiveBufferSize().
    int RequestReceiveBuffer(int Bytes);
    // The receive buffer size the system reports (Linux reports twice the granted request, for its bookkeeping),
    // 0 when closed.
    int ReceiveBufferSize() const;

    // Longest time in milliseconds that this socket reads in one turn of the event loop.
    int ReceiveSlice() const { return FReceiveSlice; }
    void SetReceiveSlice(int Value) { FReceiveSlice = Value; }
    // Milliseconds that the sockets of the calling thread read together in one round (one turn of the event
    // loop) when more than one reads; 0: no rounds, each socket reads for its ReceiveSlice per turn and its
    // notifier is on again at once.
    static int TurnBudget();
    static void SetTurnBudget(int Milliseconds);
    // Bytes read of one datagram at most (65536 unless set: every UDP datagram whole).
    qsizetype MaxDatagram() const { return FMaxDatagram; }
    void SetMaxDatagram(qsizetype Value);

    // Datagrams the system dropped since Bind because the receive buffer was full (the program did not keep up),
    // as far as known: the count comes with the datagrams read after the drops. With a reading thread, also those
    // the queue had no room for.
    quint32 DroppedDatagrams() const;

    // Read on a thread of the socket's own (set before Bind): a thread takes every datagram off the socket as it
    // comes into a queue of at most MaxQueuedBytes (a datagram counts its bytes and 100 more; datagrams past it
    // are dropped and counted), and the owner's thread hands them to OnDatagram in turns as above. So a pause of
    // the owner's thread (painting, a slow handler) loses nothing however small the receive buffer the system
    // grants. The thread asks the scheduler for short turns, so that it gets the processor soon after datagrams
    // arrive even while the program's other threads keep it busy. When the system cannot start a thread, the
    // socket is read on the owner's thread.
    void SetReadOnThread(bool Value) { FReadOnThread = Value; }
    bool ReadOnThread() const { return FReadOnThread; }
    // 8 MB: some 30,000 lines of a monitor link, longer than any pause of the owner's thread at the fastest rate a
    // server sends.
    static constexpr qsizetype DefaultMaxQueuedBytes = qsizetype(8) * 1024 * 1024;
    void SetMaxQueuedBytes(qsizetype Value);
    // With a reading thread: the longest time in milliseconds that datagrams wait in the queue before the owner's
    // thread is woken for them while they stream. The first datagram after a quiet spell (no wake-up for that
    // long) wakes it at once, as do MaxBatch datagrams waiting; those that come within the interval after a
    // wake-up wait for its end, and are handed on together. When the receive buffer holds all that the fastest
    // stream sends in the interval (100 datagrams a millisecond, 2 KB each), the reading thread itself sleeps
    // until the wake-up is due and then takes what came in one go. 0 (the default): every datagram wakes the
    // owner's thread at once.
    void SetWakeInterval(int Milliseconds);
    int WakeInterval() const { return FWakeInterval; }
    // The descriptor whose readability starts a turn: the socket's, or with a reading thread the queue's.
    int WatchedDescriptor() const;

    // Each datagram read, in arrival order.
    std::function<void(const TDatagram &Datagram)> OnDatagram;

private:
    struct TQueue;
    class TReceiver;

    void ReadTurn();
    // The thread's reading round (see the class comment).
    static void StartRound();
    static void EndRound();
    // Switches this socket's notifier off until the round is over.
    void WaitForRound();
    void SetError(int Errno);
    // The next datagram of the reading thread's queue; false when none waits.
    bool TakeQueued(TDatagram &Out);
    // The reading thread (see SetReadOnThread): takes datagrams off the socket Fd as they come, a batch at a time,
    // into the queue (those past its bound are dropped and counted), until told to stop.
    static void ReadingThread(int Fd, TQueue *Queue);
    // Datagrams the reading thread takes with one system call, and at most before it passes them on.
    static constexpr int ReadingSlots = 32;
    static constexpr int MaxBatch = 256;

    int FDescriptor = -1;
    bool FReadOnThread = false;
    qsizetype FMaxQueuedBytes = DefaultMaxQueuedBytes;
    int FWakeInterval = 0;
    std::unique_ptr<TQueue> FQueue;
    std::thread FReader;
    // Taken from the queue in one go, handed on one by one.
    std::deque<TDatagram> FTaken;
    QSocketNotifier *FNotifier = nullptr;
    int FReceiveSlice = 100;
    qsizetype FMaxDatagram = 65536;
    quint32 FDropped = 0;
    // Waiting with the notifier off for the end of the reading round.
    bool FWaiting = false;
    // A turn reads (handlers run); the notifier was switched off inside it by a handler that ran the event loop.
    bool FInTurn = false;
    bool FOffInTurn = false;
    // Reads the socket on the owner's thread (without a reading thread).
    std::unique_ptr<TReceiver> FReceiver;
    QAbstractSocket::SocketError FError = QAbstractSocket::UnknownSocketError;
    QString FErrorString;
};
