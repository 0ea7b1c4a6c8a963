#include "protocol/DatagramSocket.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
            if (Other != Socket && Other->Descriptor() >= 0)
                Fds.push_back(pollfd{Other->Descriptor(), POLLIN, 0});
        }
        if (Fds.empty() || ::poll(Fds.data(), Fds.size(), 0) <= 0)
            return 0;
        return int(std::count_if(Fds.begin(), Fds.end(), [](const pollfd &p) { return (p.revents & POLLIN) != 0; }));
    }
};

thread_local TReadRound Round;

// Milliseconds between two looks at the other sockets while a socket reads alone.
constexpr qint64 LookInterval = 2;

} // namespace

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
    FNotifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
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
    if (FDescriptor >= 0) {
        std::erase(Round.Sockets, this);
        ::close(FDescriptor);
        FDescriptor = -1;
    }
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
    // Off while this turn reads: a handler that runs the event loop cannot start a second turn inside this one.
    QSocketNotifier *const Notifier = FNotifier;
    Notifier->setEnabled(false);
    const QPointer<TDatagramSocket> Self(this);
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
    if (FBuffer.size() != FMaxDatagram)
        FBuffer.resize(FMaxDatagram);
    for (;;) {
        sockaddr_storage From;
        iovec Vector{FBuffer.data(), std::size_t(FBuffer.size())};
        msghdr Message{};
        Message.msg_name = &From;
        Message.msg_namelen = sizeof From;
        Message.msg_iov = &Vector;
        Message.msg_iovlen = 1;
        alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(quint32))];
        Message.msg_control = Control;
        Message.msg_controllen = sizeof Control;
        // MSG_TRUNC: the length of the whole datagram, even when only part of it fits
        const ssize_t Length = ::recvmsg(FDescriptor, &Message, MSG_DONTWAIT | MSG_TRUNC);
        if (Length < 0) {
            if (errno == EINTR)
                continue;
            break; // nothing waiting, or an error that this read has cleared
        }
        for (cmsghdr *Header = CMSG_FIRSTHDR(&Message); Header; Header = CMSG_NXTHDR(&Message, Header)) {
            if (Header->cmsg_level == SOL_SOCKET && Header->cmsg_type == SO_RXQ_OVFL &&
                Header->cmsg_len >= CMSG_LEN(sizeof(quint32))) {
                quint32 Dropped = 0;
                std::memcpy(&Dropped, CMSG_DATA(Header), sizeof Dropped);
                FDropped = std::max(FDropped, Dropped);
            }
        }
        TDatagram Datagram;
        Datagram.Truncated = (Message.msg_flags & MSG_TRUNC) != 0 || Length > FBuffer.size();
        Datagram.Data = FBuffer.left(std::min<qsizetype>(Length, FBuffer.size()));
        if (Message.msg_namelen > 0) {
            Datagram.Sender = QHostAddress(reinterpret_cast<const sockaddr *>(&From));
            if (From.ss_family == AF_INET)
                Datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in *>(&From)->sin_port);
            else if (From.ss_family == AF_INET6)
                Datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&From)->sin6_port);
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
            if (!Shared)
                break; // the rest waits for the next turn: the notifier fires again while the socket is readable
            // the rest waits for the end of the round, which switches the notifier on again
            WaitForRound();
            return;
        }
    }
    Notifier->setEnabled(true);
}
