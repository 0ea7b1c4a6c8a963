#include "protocol/DatagramSocket.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fills Storage with Address and Port; the length used, or 0 for an address of neither family.
socklen_t ToSockAddr(const QHostAddress &Address, quint16 Port, sockaddr_storage &Storage)
{
    std::memset(&Storage, 0, sizeof Storage);
    if (Address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *In = reinterpret_cast<sockaddr_in *>(&Storage);
        In->sin_family = AF_INET;
        In->sin_port = htons(Port);
        In->sin_addr.s_addr = htonl(Address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (Address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *In6 = reinterpret_cast<sockaddr_in6 *>(&Storage);
        In6->sin6_family = AF_INET6;
        In6->sin6_port = htons(Port);
        const Q_IPV6ADDR Bytes = Address.toIPv6Address();
        std::memcpy(In6->sin6_addr.s6_addr, Bytes.c, sizeof Bytes.c);
        bool Ok = false;
        const quint32 Scope = Address.scopeId().toUInt(&Ok);
        if (Ok)
            In6->sin6_scope_id = Scope;
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// The reading round of one thread, shared by all its TDatagramSockets (see TDatagramSocket::SetTurnBudget).
struct TReadRound
{
    enum TState
    {
        Idle,   // the next socket that reads starts a round
        Open,   // sockets read; the end is posted once a socket has to wait for it
        Closed, // ended: the sockets wait until the timers that are due have had their turn
    };
    int Budget = DefaultTurnBudget; // 0: no shared round
    TState State = Idle;
    bool EndPosted = false;
    QElapsedTimer Clock; // since the start
    // Sockets with datagrams still waiting and their notifiers off until the round is over.
    std::vector<QPointer<TDatagramSocket>> Waiting;
    // The open sockets of the thread.
    std::vector<const TDatagramSocket *> Sockets;

    // How many sockets of the thread other than Socket have datagrams waiting.
    int OthersWaiting(const TDatagramSocket *Socket) const
    {
        std::vector<pollfd> Fds;
        for (const TDatagramSocket *Other : Sockets) {
            if (Other != Socket && Other->WatchedDescriptor() >= 0)
                Fds.push_back(pollfd{Other->WatchedDescriptor(), POLLIN, 0});
        }
        if (Fds.empty() || ::poll(Fds.data(), Fds.size(), 0) <= 0)
            return 0;
        return int(std::count_if(Fds.begin(), Fds.end(), [](const pollfd &p) { return (p.revents & POLLIN) != 0; }));
    }
};

thread_local TReadRound Round;

// The fastest stream a server sends, in datagrams per millisecond, and the receive buffer a datagram takes at
// most (the system counts a datagram's bytes with its bookkeeping, some hundreds of bytes to a page or so).
constexpr qint64 FastestStream = 100;
constexpr qint64 BufferPerDatagram = 2048;

// The receive buffer of the socket Fd in bytes, as the system counts it against what waits.
qint64 ReceiveBufferBytes(int Fd)
{
    int Size = 0;
    socklen_t Length = sizeof Size;
    return ::getsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Size, &Length) == 0 ? Size : 0;
}

// Milliseconds between two looks at the other sockets while a socket reads alone.
constexpr qint64 LookInterval = 2;

// Adds one to an eventfd's count (it becomes readable).
void Signal(int EventFd)
{
    const quint64 One = 1;
    while (::write(EventFd, &One, sizeof One) < 0 && errno == EINTR) {
    }
}

// Sets an eventfd's count back to 0.
void Drain(int EventFd)
{
    quint64 Count = 0;
    while (::read(EventFd, &Count, sizeof Count) < 0 && errno == EINTR) {
    }
}

// The thread's scheduling attributes as the kernel takes them (struct sched_attr, its first version).
struct TSchedAttr
{
    quint32 Size;
    quint32 Policy;
    quint64 Flags;
    qint32 Nice;
    quint32 Priority;
    quint64 Runtime;
    quint64 Deadline;
    quint64 Period;
};

// Asks the scheduler to give the calling thread short turns: a thread that needs the processor for a fraction of a
// millisecond at a time may then take it from a busy thread as soon as it wakes, instead of waiting for that
// thread's turn to end (a few ms, while the receive buffer fills). Kernels from 6.12 honour it for normal
// threads; older ones ignore it. The thread's policy and niceness stay as they are; a failure changes nothing.
void AskForShortTurns()
{
    TSchedAttr Attr{};
    if (::syscall(SYS_sched_getattr, 0, &Attr, sizeof Attr, 0) != 0)
        return;
    constexpr quint32 Normal = 0; // SCHED_OTHER
    constexpr quint32 Batch = 3;  // SCHED_BATCH
    if (Attr.Policy != Normal && Attr.Policy != Batch)
        return;
    Attr.Size = sizeof Attr;
    Attr.Flags = 0;
    Attr.Runtime = 300 * 1000; // ns
    ::syscall(SYS_sched_setattr, 0, &Attr, 0);
}

} // namespace

// Takes datagrams off a socket, up to a batch of them with one system call.
class TDatagramSocket::TReceiver
{
public:
    // Reads what waits, up to Slots datagrams of at most MaxDatagram bytes each; the number read (0: none waiting,
    // or a failed read, whose pending socket error the read clears). Dropped follows the system's count of
    // datagrams dropped for a full receive buffer.
    int Receive(int Fd, int Slots, qsizetype MaxDatagram, quint32 &Dropped)
    {
        if (std::ssize(FSlots) != Slots || FMaxDatagram != MaxDatagram) {
            FSlots.assign(std::size_t(Slots), TSlot());
            FHeaders.assign(std::size_t(Slots), mmsghdr());
            FMaxDatagram = MaxDatagram;
            // (pages a datagram never reaches are never touched)
            FBuffer.resize(Slots * MaxDatagram);
        }
        for (int i = 0; i < Slots; ++i) {
            TSlot &Slot = FSlots[std::size_t(i)];
            Slot.Vector = iovec{FBuffer.data() + i * MaxDatagram, std::size_t(MaxDatagram)};
            msghdr &Message = FHeaders[std::size_t(i)].msg_hdr;
            Message = msghdr();
            Message.msg_name = &Slot.From;
            Message.msg_namelen = sizeof Slot.From;
            Message.msg_iov = &Slot.Vector;
            Message.msg_iovlen = 1;
            Message.msg_control = Slot.Control;
            Message.msg_controllen = sizeof Slot.Control;
        }
        int Count;
        do {
            // MSG_TRUNC: the length of the whole datagram, even when only part of it fits
            Count = ::recvmmsg(Fd, FHeaders.data(), unsigned(Slots), MSG_DONTWAIT | MSG_TRUNC, nullptr);
        } while (Count < 0 && errno == EINTR);
        for (int i = 0; i < Count; ++i) {
            msghdr &Message = FHeaders[std::size_t(i)].msg_hdr;
            for (cmsghdr *Header = CMSG_FIRSTHDR(&Message); Header; Header = CMSG_NXTHDR(&Message, Header)) {
                if (Header->cmsg_level == SOL_SOCKET && Header->cmsg_type == SO_RXQ_OVFL &&
                    Header->cmsg_len >= CMSG_LEN(sizeof(quint32))) {
                    quint32 Value = 0;
                    std::memcpy(&Value, CMSG_DATA(Header), sizeof Value);
                    Dropped = std::max(Dropped, Value);
                }
            }
        }
        return std::max(Count, 0);
    }

    // Datagram Index of the last Receive.
    void Take(int Index, TDatagram &Out)
    {
        const mmsghdr &Header = FHeaders[std::size_t(Index)];
        const TSlot &Slot = FSlots[std::size_t(Index)];
        Out = TDatagram();
        Out.Truncated = (Header.msg_hdr.msg_flags & MSG_TRUNC) != 0 || qsizetype(Header.msg_len) > FMaxDatagram;
        Out.Data =
            QByteArray(FBuffer.constData() + Index * FMaxDatagram, std::min<qsizetype>(Header.msg_len, FMaxDatagram));
        const socklen_t Length = Header.msg_hdr.msg_namelen;
        if (Length == 0)
            return;
        // a link's datagrams come from one sender: its address is made once
        if (Length != FLastLength || std::memcmp(&Slot.From, &FLastFrom, Length) != 0) {
            std::memcpy(&FLastFrom, &Slot.From, Length);
            FLastLength = Length;
            FLastSender = QHostAddress(reinterpret_cast<const sockaddr *>(&Slot.From));
            FLastPort = 0;
            if (Slot.From.ss_family == AF_INET)
                FLastPort = ntohs(reinterpret_cast<const sockaddr_in *>(&Slot.From)->sin_port);
            else if (Slot.From.ss_family == AF_INET6)
                FLastPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&Slot.From)->sin6_port);
        }
        Out.Sender = FLastSender;
        Out.SenderPort = FLastPort;
    }

private:
    struct TSlot
    {
        sockaddr_storage From;
        iovec Vector;
        alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(quint32))];
    };
    std::vector<mmsghdr> FHeaders;
    std::vector<TSlot> FSlots;
    QByteArray FBuffer;
    qsizetype FMaxDatagram = 0;
    sockaddr_storage FLastFrom{};
    socklen_t FLastLength = 0;
    QHostAddress FLastSender;
    quint16 FLastPort = 0;
};

// What the reading thread took off the socket and the owner's thread has not taken yet.
struct TDatagramSocket::TQueue
{
    std::mutex Lock;
    std::deque<TDatagram> Items;
    qsizetype Bytes = 0;
    qsizetype MaxBytes = 0;
    std::atomic<quint32> KernelDropped{0};
    std::atomic<quint32> QueueDropped{0};
    std::atomic<qsizetype> MaxDatagram{65536};
    std::atomic<int> WakeInterval{0}; // ms; see TDatagramSocket::SetWakeInterval
    int WakeFd = -1;                  // readable while datagrams wait for the owner's thread
    int StopFd = -1;                  // readable once the reading thread is to end
};

// The reading thread: waits for datagrams and takes them off the socket as they come, a batch at a time, into the
// queue (datagrams past its bound are dropped and counted), until told to stop.
void TDatagramSocket::ReadingThread(int Fd, TQueue *Queue)
{
    using TClock = std::chrono::steady_clock;
    AskForShortTurns();
    pthread_setname_np(pthread_self(), "datagram reader");
    TReceiver Receiver;
    std::vector<TDatagram> Batch;
    pollfd Fds[2] = {{Fd, POLLIN, 0}, {Queue->StopFd, POLLIN, 0}};
    // The owner's thread is woken at most once per WakeInterval while datagrams stream: Owed tells that datagrams
    // wait for a wake-up that is due at LastWake + WakeInterval.
    TClock::time_point LastWake;
    bool Owed = false;
    const auto Wake = [&](TClock::time_point Now) {
        Signal(Queue->WakeFd);
        LastWake = Now;
        Owed = false;
    };
    for (;;) {
        int Timeout = -1;
        // While a wake-up is owed, a receive buffer with room for all that the fastest stream sends meanwhile is
        // left to fill until it is due, and read in one go then; a smaller one is read as datagrams come.
        bool Sleep = false;
        if (Owed) {
            const int Interval = Queue->WakeInterval.load();
            const auto Left = LastWake + std::chrono::milliseconds(Interval) - TClock::now();
            Timeout = int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(Left).count()));
            Sleep = ReceiveBufferBytes(Fd) >= qint64(Interval) * FastestStream * BufferPerDatagram;
        }
        Fds[0].fd = Sleep ? -1 : Fd; // (poll passes over a negative descriptor)
        Fds[0].revents = 0;
        Fds[1].revents = 0;
        const int Ready = ::poll(Fds, 2, Timeout);
        if (Ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (Fds[1].revents != 0)
            return;
        // the wake-up that was due, unless the owner's thread took the datagrams in a turn of its own
        const auto WakeIfWaiting = [&] {
            bool Waiting = false;
            {
                const std::lock_guard<std::mutex> Guard(Queue->Lock);
                Waiting = !Queue->Items.empty();
            }
            if (Waiting)
                Wake(TClock::now());
            else
                Owed = false;
        };
        if (Ready == 0 && !Sleep) {
            WakeIfWaiting();
            continue;
        }
        quint32 Dropped = Queue->KernelDropped.load();
        const qsizetype MaxDatagram = Queue->MaxDatagram.load();
        Batch.clear();
        for (;;) {
            const int Count = Receiver.Receive(Fd, ReadingSlots, MaxDatagram, Dropped);
            for (int i = 0; i < Count; ++i)
                Receiver.Take(i, Batch.emplace_back());
            if (Count < ReadingSlots || std::ssize(Batch) >= MaxBatch)
                break;
        }
        Queue->KernelDropped.store(Dropped);
        if (Batch.empty()) {
            // nothing came while the thread slept, or an error, cleared by the read that reported it
            if (Sleep)
                WakeIfWaiting();
            continue;
        }
        bool WasEmpty = false;
        qsizetype Queued = 0;
        {
            const std::lock_guard<std::mutex> Guard(Queue->Lock);
            WasEmpty = Queue->Items.empty();
            for (TDatagram &Item : Batch) {
                // a datagram costs about its bytes and 100 more in the queue
                const qsizetype Cost = Item.Data.size() + 100;
                if (Queue->Bytes + Cost > Queue->MaxBytes) {
                    Queue->QueueDropped.fetch_add(1);
                    continue;
                }
                Queue->Bytes += Cost;
                Queue->Items.push_back(std::move(Item));
            }
            Queued = qsizetype(Queue->Items.size());
        }
        // the owner's thread reads until it finds the queue empty (or signals itself when it stops earlier), so
        // only the first datagrams after that need to wake it: at once after a quiet spell, or once a batch waits;
        // else at the end of the interval since the last wake-up, together with those that come until then
        if (WasEmpty || Owed) {
            const TClock::time_point Now = TClock::now();
            if (Now - LastWake >= std::chrono::milliseconds(Queue->WakeInterval.load()) || Queued >= MaxBatch)
                Wake(Now);
            else
                Owed = true;
        }
        // A datagram that came alone costs one wait: the thread waits for the next one straight away. Several at
        // once tell of a stream, which comes a few datagrams at a time: wait a moment, far shorter than the
        // smallest receive buffer lasts, and take the next ones together instead of waking for each. (Those of an
        // interval slept through came together already.)
        if (!Sleep && std::ssize(Batch) > 1 && std::ssize(Batch) < MaxBatch / 4)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TDatagramSocket::TDatagramSocket(QObject *Parent) : QObject(Parent) {}

TDatagramSocket::~TDatagramSocket()
{
    Close();
}

void TDatagramSocket::SetError(int Errno)
{
    // The texts Qt's own sockets give for the failures a user can act on.
    switch (Errno) {
    case EADDRINUSE:
        FError = QAbstractSocket::AddressInUseError;
        FErrorString = QStringLiteral("The bound address is already in use");
        break;
    case EACCES:
    case EPERM:
        FError = QAbstractSocket::SocketAccessError;
        FErrorString = QStringLiteral("The address is protected");
        break;
    case EADDRNOTAVAIL:
        FError = QAbstractSocket::SocketAddressNotAvailableError;
        FErrorString = QStringLiteral("The address is not available");
        break;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        FError = QAbstractSocket::UnsupportedSocketOperationError;
        FErrorString = QStringLiteral("Protocol type not supported");
        break;
    default:
        FError = QAbstractSocket::UnknownSocketError;
        FErrorString = qt_error_string(Errno);
        break;
    }
}

bool TDatagramSocket::Bind(const QHostAddress &Address, quint16 Port)
{
    Close();
    sockaddr_storage Storage;
    const socklen_t Length = ToSockAddr(Address, Port, Storage);
    if (Length == 0) {
        SetError(EAFNOSUPPORT);
        return false;
    }
    const int Fd = ::socket(Storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
        SetError(errno);
        return false;
    }
    if (Storage.ss_family == AF_INET6) {
        const int On = 1;
        ::setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On);
    }
    if (::bind(Fd, reinterpret_cast<const sockaddr *>(&Storage), Length) != 0) {
        SetError(errno);
        ::close(Fd);
        return false;
    }
    // the system tells with each datagram how many it dropped for a full receive buffer (DroppedDatagrams)
    const int On = 1;
    ::setsockopt(Fd, SOL_SOCKET, SO_RXQ_OVFL, &On, sizeof On);
    FDropped = 0;
    FDescriptor = Fd;
    FError = QAbstractSocket::UnknownSocketError;
    FErrorString.clear();
    int Watched = Fd;
    if (FReadOnThread) {
        FQueue = std::make_unique<TQueue>();
        FQueue->MaxBytes = FMaxQueuedBytes;
        FQueue->WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        FQueue->StopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (FQueue->WakeFd < 0 || FQueue->StopFd < 0) {
            SetError(errno);
            Close();
            return false;
        }
        FQueue->MaxDatagram = FMaxDatagram;
        FQueue->WakeInterval = FWakeInterval;
        try {
            FReader = std::thread(ReadingThread, Fd, FQueue.get());
            Watched = FQueue->WakeFd;
        } catch (const std::system_error &) {
            // no thread to be had (the system's limit): read here
            ::close(FQueue->WakeFd);
            ::close(FQueue->StopFd);
            FQueue.reset();
        }
    }
    FNotifier = new QSocketNotifier(Watched, QSocketNotifier::Read, this);
    Round.Sockets.push_back(this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TDatagramSocket::ReadTurn);
    return true;
}

void TDatagramSocket::Close()
{
    if (FNotifier) {
        FNotifier->setEnabled(false);
        // a handler may close the socket from inside the notifier's own signal
        FNotifier->deleteLater();
        FNotifier = nullptr;
    }
    if (FQueue) {
        if (FReader.joinable()) {
            Signal(FQueue->StopFd);
            FReader.join();
        }
        for (const int EventFd : {FQueue->WakeFd, FQueue->StopFd}) {
            if (EventFd >= 0)
                ::close(EventFd);
        }
        FQueue.reset();
        FTaken.clear();
    }
    if (FDescriptor >= 0) {
        std::erase(Round.Sockets, this);
        ::close(FDescriptor);
        FDescriptor = -1;
    }
}

void TDatagramSocket::SetMaxDatagram(qsizetype Value)
{
    FMaxDatagram = Value;
    if (FQueue)
        FQueue->MaxDatagram = Value;
}

void TDatagramSocket::SetWakeInterval(int Milliseconds)
{
    FWakeInterval = std::max(0, Milliseconds);
    if (FQueue)
        FQueue->WakeInterval = FWakeInterval;
}

void TDatagramSocket::SetMaxQueuedBytes(qsizetype Value)
{
    FMaxQueuedBytes = Value;
    if (FQueue) {
        const std::lock_guard<std::mutex> Guard(FQueue->Lock);
        FQueue->MaxBytes = Value;
    }
}

int TDatagramSocket::WatchedDescriptor() const
{
    return FQueue ? FQueue->WakeFd : FDescriptor;
}

quint32 TDatagramSocket::DroppedDatagrams() const
{
    return FQueue ? FQueue->KernelDropped.load() + FQueue->QueueDropped.load() : FDropped;
}

bool TDatagramSocket::TakeQueued(TDatagram &Out)
{
    if (FTaken.empty()) {
        const std::lock_guard<std::mutex> Guard(FQueue->Lock);
        FTaken.swap(FQueue->Items);
        FQueue->Bytes = 0;
    }
    if (FTaken.empty())
        return false;
    Out = std::move(FTaken.front());
    FTaken.pop_front();
    return true;
}

quint16 TDatagramSocket::LocalPort() const
{
    if (FDescriptor < 0)
        return 0;
    sockaddr_storage Storage;
    socklen_t Length = sizeof Storage;
    if (::getsockname(FDescriptor, reinterpret_cast<sockaddr *>(&Storage), &Length) != 0)
        return 0;
    if (Storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&Storage)->sin_port);
    if (Storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&Storage)->sin6_port);
    return 0;
}

qint64 TDatagramSocket::WriteDatagram(const QByteArray &Data, const QHostAddress &To, quint16 Port)
{
    if (FDescriptor < 0)
        return -1;
    sockaddr_storage Storage;
    const socklen_t Length = ToSockAddr(To, Port, Storage);
    if (Length == 0)
        return -1;
    ssize_t Sent;
    do {
        Sent = ::sendto(FDescriptor, Data.constData(), std::size_t(Data.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&Storage), Length);
    } while (Sent < 0 && errno == EINTR);
    return Sent;
}

int TDatagramSocket::RequestReceiveBuffer(int Bytes)
{
    if (FDescriptor < 0)
        return 0;
    if (::setsockopt(FDescriptor, SOL_SOCKET, SO_RCVBUFFORCE, &Bytes, sizeof Bytes) != 0)
        ::setsockopt(FDescriptor, SOL_SOCKET, SO_RCVBUF, &Bytes, sizeof Bytes);
    return ReceiveBufferSize();
}

int TDatagramSocket::ReceiveBufferSize() const
{
    if (FDescriptor < 0)
        return 0;
    int Size = 0;
    socklen_t Length = sizeof Size;
    if (::getsockopt(FDescriptor, SOL_SOCKET, SO_RCVBUF, &Size, &Length) != 0)
        return 0;
    return Size;
}

int TDatagramSocket::TurnBudget()
{
    return Round.Budget;
}

void TDatagramSocket::SetTurnBudget(int Milliseconds)
{
    Round.Budget = std::max(0, Milliseconds);
}

void TDatagramSocket::StartRound()
{
    Round.State = TReadRound::Open;
    Round.Clock.start();
}

// A posted event. At each turn the event loop delivers the posted events first, then the socket notifiers, then
// the timers: the waiting sockets are switched on again by another posted event, at the next turn, so that the
// timers that are due run before the next round starts.
void TDatagramSocket::EndRound()
{
    Round.State = TReadRound::Closed;
    Round.EndPosted = false;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [] {
            Round.State = TReadRound::Idle;
            for (const QPointer<TDatagramSocket> &Socket : std::exchange(Round.Waiting, {})) {
                if (Socket && Socket->FWaiting) {
                    Socket->FWaiting = false;
                    if (Socket->FNotifier)
                        Socket->FNotifier->setEnabled(true);
                }
            }
        },
        Qt::QueuedConnection);
}

void TDatagramSocket::WaitForRound()
{
    if (FNotifier)
        FNotifier->setEnabled(false);
    // a handler that ran the event loop may have ended the round this socket read in
    if (Round.State == TReadRound::Idle)
        StartRound();
    // Posted only now: reads that take every datagram cost no event.
    if (Round.State == TReadRound::Open && !Round.EndPosted) {
        Round.EndPosted = true;
        QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(), &TDatagramSocket::EndRound,
                                  Qt::QueuedConnection);
    }
    if (!FWaiting) {
        FWaiting = true;
        Round.Waiting.emplace_back(this);
    }
}

void TDatagramSocket::ReadTurn()
{
    if (FDescriptor < 0 || !FNotifier)
        return;
    QSocketNotifier *const Notifier = FNotifier;
    if (FInTurn) {
        // a handler runs the event loop: no second turn inside this one; the notifier is off until it ends
        Notifier->setEnabled(false);
        FOffInTurn = true;
        return;
    }
    // The notifier stays on while the turn reads (switching it off and on costs the event loop a wake-up each).
    const QPointer<TDatagramSocket> Self(this);
    FInTurn = true;
    FOffInTurn = false;
    const auto TurnOver = qScopeGuard([&Self] {
        if (Self)
            Self->FInTurn = false;
    });
    // (the rounds end in posted events, which need the thread's event loop)
    const bool Shared = Round.Budget > 0 && QAbstractEventDispatcher::instance();
    if (Shared) {
        if (Round.State == TReadRound::Closed) {
            WaitForRound();
            return;
        }
        // a round that no socket had to wait for is over once its time is spent
        if (Round.State == TReadRound::Idle || (!Round.EndPosted && Round.Clock.elapsed() >= Round.Budget))
            StartRound();
    }
    qint64 Share = FReceiveSlice;
    bool Alone = true;
    // A socket alone (no other socket of the thread has datagrams waiting) reads for its slice. Otherwise the
    // busy sockets share the round's budget, each for its part of it. A socket looks at the others after a few ms
    // of reading and again every few ms while it is alone, so a short read costs no look.
    const auto LookAtTheOthers = [&] {
        const int Others = Shared ? Round.OthersWaiting(this) : 0;
        Alone = Others == 0;
        if (!Alone)
            Share = std::min<qint64>(FReceiveSlice, std::max(1, Round.Budget / (Others + 1)));
    };
    qint64 NextLook = LookInterval;
    QElapsedTimer Clock;
    Clock.start();
    if (FQueue)
        Drain(FQueue->WakeFd); // what waits now is taken below; what comes later signals again
    else if (!FReceiver)
        FReceiver = std::make_unique<TReceiver>();
    // the turn ends with datagrams still waiting: with a reading thread, the notifier is to fire again for them
    const auto StillWaiting = [this] {
        if (FQueue)
            Signal(FQueue->WakeFd);
    };
    for (;;) {
        TDatagram Datagram;
        if (FQueue) {
            if (!TakeQueued(Datagram))
                break;
        } else {
            // one at a time: the turn may end after any of them, and what it leaves stays in the socket
            if (FReceiver->Receive(FDescriptor, 1, FMaxDatagram, FDropped) == 0)
                break; // nothing waiting, or an error that this read has cleared
            FReceiver->Take(0, Datagram);
        }
        if (OnDatagram) {
            try {
                OnDatagram(Datagram);
            } catch (...) {
            }
            if (!Self || FNotifier != Notifier)
                return; // destroyed or closed by the handler
        }
        if (Alone && Shared && Clock.elapsed() >= NextLook) {
            LookAtTheOthers();
            NextLook = Clock.elapsed() + LookInterval;
        }
        if (Clock.elapsed() >= Share || (!Alone && Round.Clock.elapsed() >= Round.Budget)) {
            StillWaiting();
            if (!Shared)
                break; // the rest waits for the next turn: the notifier fires again while the socket is readable
            // the rest waits for the end of the round, which switches the notifier on again
            WaitForRound();
            return;
        }
    }
    if (FOffInTurn)
        Notifier->setEnabled(true);
}
