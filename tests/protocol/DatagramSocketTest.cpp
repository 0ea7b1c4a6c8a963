#include "protocol/DatagramSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

constexpr int Wait = 5000;

struct TReceivingSocket
{
    explicit TReceivingSocket(bool OnThread = false,
                              const QHostAddress &Address = QHostAddress(QHostAddress::LocalHost))
    {
        Socket.OnDatagram = [this](const TDatagram &Datagram) { Datagrams.append(Datagram); };
        Socket.SetReadOnThread(OnThread);
        Bound = Socket.Bind(Address, 0);
    }
    bool WaitForCount(int Count) const
    {
        return QTest::qWaitFor([&] { return Datagrams.size() >= Count; }, Wait);
    }
    TDatagramSocket Socket;
    QList<TDatagram> Datagrams;
    bool Bound = false;
};

} // namespace

TEST(DatagramSocket, TakesEveryDatagramOffTheSocketAndCutsTheTooLargeOnes)
{
    // read on the owner's thread, and on a reading thread of the socket's own
    for (const bool OnThread : {false, true}) {
        SCOPED_TRACE(OnThread ? "on a reading thread" : "on the owner's thread");
        TReceivingSocket R(OnThread);
        ASSERT_TRUE(R.Bound) << R.Socket.ErrorString().toStdString();
        R.Socket.SetMaxDatagram(8);
        QUdpSocket Peer;
        ASSERT_TRUE(Peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QHostAddress To(QHostAddress::LocalHost);
        Peer.writeDatagram(QByteArray("0123456789abcdef"), To, R.Socket.LocalPort());
        Peer.writeDatagram(QByteArray(), To, R.Socket.LocalPort());
        Peer.writeDatagram(QByteArray("short"), To, R.Socket.LocalPort());
        ASSERT_TRUE(R.WaitForCount(3));
        EXPECT_EQ(R.Datagrams[0].Data, QByteArray("01234567"));
        EXPECT_TRUE(R.Datagrams[0].Truncated);
        EXPECT_EQ(R.Datagrams[1].Data, QByteArray());
        EXPECT_FALSE(R.Datagrams[1].Truncated);
        EXPECT_EQ(R.Datagrams[2].Data, QByteArray("short"));
        EXPECT_EQ(R.Datagrams[2].Sender, QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(R.Datagrams[2].SenderPort, Peer.localPort());

        // and it sends: the peer gets an answer from the socket's own port
        ASSERT_EQ(R.Socket.WriteDatagram(QByteArray("answer"), To, Peer.localPort()), 6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Peer.hasPendingDatagrams(); }, Wait));
        QHostAddress From;
        quint16 FromPort = 0;
        QByteArray Answer(16, '\0');
        Answer.resize(Peer.readDatagram(Answer.data(), Answer.size(), &From, &FromPort));
        EXPECT_EQ(Answer, QByteArray("answer"));
        EXPECT_EQ(FromPort, R.Socket.LocalPort());
    }
}

TEST(DatagramSocket, AHandlerThatThrowsOrClosesTheSocketEndsNothingElse)
{
    // read on the owner's thread, and on a reading thread of the socket's own
    for (const bool OnThread : {false, true}) {
        SCOPED_TRACE(OnThread ? "on a reading thread" : "on the owner's thread");
        TReceivingSocket R(OnThread);
        ASSERT_TRUE(R.Bound);
        int Calls = 0;
        R.Socket.OnDatagram = [&](const TDatagram &Datagram) {
            ++Calls;
            if (Datagram.Data == "throw")
                throw std::runtime_error("handler failed");
            if (Datagram.Data == "close")
                R.Socket.Close();
        };
        QUdpSocket Peer;
        const QHostAddress To(QHostAddress::LocalHost);
        const quint16 Port = R.Socket.LocalPort();
        Peer.writeDatagram(QByteArray("throw"), To, Port);
        Peer.writeDatagram(QByteArray("after"), To, Port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Calls == 2; }, Wait));
        Peer.writeDatagram(QByteArray("close"), To, Port);
        Peer.writeDatagram(QByteArray("never"), To, Port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Calls == 3; }, Wait));
        EXPECT_FALSE(R.Socket.IsOpen());
        EXPECT_EQ(R.Socket.LocalPort(), 0);
        QTest::qWait(50); // a closed socket raises nothing more
        EXPECT_EQ(Calls, 3);
    }
}

TEST(DatagramSocket, BindFailuresSayWhy)
{
    TDatagramSocket Holder;
    ASSERT_TRUE(Holder.Bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    TDatagramSocket Second;
    EXPECT_FALSE(Second.Bind(QHostAddress(QHostAddress::AnyIPv4), Holder.LocalPort()));
    EXPECT_FALSE(Second.IsOpen());
    EXPECT_EQ(Second.Error(), QAbstractSocket::AddressInUseError);
    EXPECT_EQ(Second.ErrorString(), QStringLiteral("The bound address is already in use"));

    // an IPv6 socket takes IPv6 only, so it can share the port of an IPv4 socket
    TDatagramSocket Six;
    if (Six.Bind(QHostAddress(QHostAddress::AnyIPv6), Holder.LocalPort()))
        EXPECT_EQ(Six.LocalPort(), Holder.LocalPort());
    else
        EXPECT_EQ(Six.Error(), QAbstractSocket::UnsupportedSocketOperationError) << Six.ErrorString().toStdString();
}

// Datagrams that arrive faster than the program reads them are dropped by the system once the receive buffer is
// full; the socket learns how many and tells: every datagram sent is either read or counted as dropped.
TEST(DatagramSocket, CountsTheDatagramsTheSystemDroppedForAFullReceiveBuffer)
{
    TReceivingSocket R;
    ASSERT_TRUE(R.Bound) << R.Socket.ErrorString().toStdString();
    R.Socket.RequestReceiveBuffer(4096);
    QUdpSocket Peer;
    ASSERT_TRUE(Peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QHostAddress To(QHostAddress::LocalHost);
    // no turn of the event loop while they arrive: nothing is read
    int Sent = 0;
    for (int i = 0; i < 300; ++i)
        Sent += Peer.writeDatagram(QByteArray(200, 'x'), To, R.Socket.LocalPort()) == 200 ? 1 : 0;
    ASSERT_TRUE(R.WaitForCount(1));
    QTest::qWait(50);
    const qsizetype Read = R.Datagrams.size();
    EXPECT_LT(Read, Sent);
    // the count comes with the next datagram read
    Peer.writeDatagram(QByteArray("last"), To, R.Socket.LocalPort());
    ASSERT_TRUE(R.WaitForCount(int(Read) + 1));
    EXPECT_EQ(R.Datagrams.last().Data, QByteArray("last"));
    EXPECT_EQ(qsizetype(R.Socket.DroppedDatagrams()) + Read, Sent);
}

// A reading thread takes the datagrams off the socket while the owner's thread does not turn (a long painting, a
// slow handler), so a receive buffer far too small for the pause loses nothing; its queue has a bound, past which
// datagrams are dropped and counted.
TEST(DatagramSocket, AReadingThreadLosesNothingWhileTheOwnersThreadPauses)
{
    const int Count = 2000;
    const auto SendPaced = [](quint16 Port) {
        QUdpSocket Peer;
        const QHostAddress To(QHostAddress::LocalHost);
        int Sent = 0;
        for (int i = 0; i < Count; ++i) {
            Sent += Peer.writeDatagram(QByteArray::number(i).leftJustified(200, ' '), To, Port) == 200 ? 1 : 0;
            if (i % 10 == 9)
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // no turn of the event loop meanwhile
        }
        return Sent;
    };
    for (const bool OnThread : {false, true}) {
        SCOPED_TRACE(OnThread ? "on a reading thread" : "on the owner's thread");
        TReceivingSocket R(OnThread);
        ASSERT_TRUE(R.Bound);
        R.Socket.RequestReceiveBuffer(256 * 1024); // some hundreds of datagrams
        ASSERT_EQ(SendPaced(R.Socket.LocalPort()), Count);
        if (!OnThread) {
            // the case the thread is for: without it, the pause overflows the buffer
            ASSERT_TRUE(R.WaitForCount(1));
            QTest::qWait(100);
            EXPECT_LT(R.Datagrams.size(), Count);
            continue;
        }
        ASSERT_TRUE(R.WaitForCount(Count));
        for (int i = 0; i < Count; ++i)
            ASSERT_EQ(R.Datagrams[i].Data.trimmed(), QByteArray::number(i));
        EXPECT_EQ(R.Socket.DroppedDatagrams(), 0u);
    }

    // a queue with room for about 100 datagrams: the rest are dropped and counted, none read twice
    TReceivingSocket R(true);
    R.Socket.SetMaxQueuedBytes(100 * 300);
    ASSERT_TRUE(R.Bound);
    R.Socket.RequestReceiveBuffer(256 * 1024);
    ASSERT_EQ(SendPaced(R.Socket.LocalPort()), Count);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return R.Datagrams.size() + qsizetype(R.Socket.DroppedDatagrams()) >= Count; }, Wait));
    EXPECT_LE(R.Datagrams.size(), 110);
    EXPECT_EQ(R.Datagrams.size() + qsizetype(R.Socket.DroppedDatagrams()), Count);
}

namespace {

// The voluntary context switches of the socket's reading thread so far (each time it waited for something), or -1
// when there is no such thread.
long ReaderWaits()
{
    for (const QFileInfo &Task :
         QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile Comm(Task.filePath() + QStringLiteral("/comm"));
        if (!Comm.open(QIODevice::ReadOnly) || Comm.readAll().trimmed() != "datagram reader")
            continue;
        QFile Status(Task.filePath() + QStringLiteral("/status"));
        if (!Status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &Line : Status.readAll().split('\n')) {
            if (Line.startsWith("voluntary_ctxt_switches:"))
                return Line.mid(Line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return -1;
}

// Sends R a first datagram and waits for it to be handed on; then the waits of R's reading thread so far.
long WaitsAfterAFirstDatagram(TReceivingSocket &R)
{
    QUdpSocket Peer;
    Peer.writeDatagram(QByteArray("first"), QHostAddress(QHostAddress::LocalHost), R.Socket.LocalPort());
    return R.WaitForCount(1) ? ReaderWaits() : -1;
}

} // namespace

// A datagram that comes alone costs the reading thread one wait for it: the thread goes straight back to waiting
// for the next one, with nothing in between.
TEST(DatagramSocket, AReadingThreadWaitsOnceForEachDatagramThatComesAlone)
{
    TReceivingSocket R(true);
    ASSERT_TRUE(R.Bound);
    const long Before = WaitsAfterAFirstDatagram(R);
    ASSERT_GE(Before, 0);
    QUdpSocket Peer;
    const QHostAddress To(QHostAddress::LocalHost);
    const int Count = 40;
    for (int i = 0; i < Count; ++i) {
        Peer.writeDatagram(QByteArray::number(i), To, R.Socket.LocalPort());
        ASSERT_TRUE(R.WaitForCount(i + 2));
    }
    EXPECT_LE(ReaderWaits() - Before, Count + Count / 4);
}

// With a wake interval, a stream wakes the owner's thread once per interval, not once per datagram: the first
// datagram after a quiet spell is handed on at once, those that follow within the interval together at its end,
// and a full batch at once.
TEST(DatagramSocket, AReadingThreadWakesTheOwnerOncePerIntervalWhileDatagramsStream)
{
    constexpr int Interval = 1500;
    TReceivingSocket R(true);
    ASSERT_TRUE(R.Bound);
    R.Socket.SetWakeInterval(Interval);
    R.Socket.RequestReceiveBuffer(1024 * 1024);
    QElapsedTimer Clock;
    Clock.start();
    QList<qint64> HandedOn;
    R.Socket.OnDatagram = [&](const TDatagram &Datagram) {
        R.Datagrams.append(Datagram);
        HandedOn.append(Clock.elapsed());
    };
    QUdpSocket Peer;
    const QHostAddress To(QHostAddress::LocalHost);
    const auto Send = [&](const QByteArray &Data) { Peer.writeDatagram(Data, To, R.Socket.LocalPort()); };

    Send("first");
    ASSERT_TRUE(R.WaitForCount(1));
    EXPECT_LT(HandedOn[0], Interval / 2);

    for (const QByteArray &Data : {QByteArray("a"), QByteArray("b"), QByteArray("c")}) {
        Send(Data);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    QTest::qWait(300);
    EXPECT_EQ(R.Datagrams.size(), 1) << "handed on before the interval was over";
    ASSERT_TRUE(R.WaitForCount(4));
    EXPECT_GE(HandedOn[1] - HandedOn[0], Interval - 100);
    EXPECT_LE(HandedOn[3] - HandedOn[1], 50) << "not handed on together";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(R.Datagrams[i].Data, QByteArray(1, char('a' + i - 1)));

    // right after a wake-up: a batch of datagrams does not wait for the interval
    const qint64 Sent = Clock.elapsed();
    for (int i = 0; i < 300; ++i) {
        Send(QByteArray::number(i));
        if (i % 32 == 31)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // (within what any receive buffer holds)
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return R.Datagrams.size() >= 4 + 256; }, Interval - 300));
    EXPECT_LT(HandedOn[4 + 255] - Sent, Interval - 300);
    ASSERT_TRUE(R.WaitForCount(4 + 300)) << R.Datagrams.size() << " dropped " << R.Socket.DroppedDatagrams();
    EXPECT_EQ(R.Socket.DroppedDatagrams(), 0u);
}

// With a receive buffer that holds all that the fastest stream sends in a wake interval, the reading thread sleeps
// through the interval instead of waking for each datagram, and loses nothing.
TEST(DatagramSocket, AReadingThreadWithRoomInTheReceiveBufferSleepsThroughTheInterval)
{
    constexpr int Interval = 50;
    TReceivingSocket R(true);
    ASSERT_TRUE(R.Bound);
    R.Socket.SetWakeInterval(Interval);
    // 100 datagrams a millisecond of up to 2 KB each
    if (R.Socket.RequestReceiveBuffer(Interval * 100 * 2048) < Interval * 100 * 2048)
        GTEST_SKIP() << "the system grants no receive buffer that large to this user (net.core.rmem_max)";
    const long Before = WaitsAfterAFirstDatagram(R);
    ASSERT_GE(Before, 0);
    const QHostAddress To(QHostAddress::LocalHost);
    // 100 datagrams 5 ms apart: half a second, ten intervals
    const int Count = 100;
    std::thread Sender([&] {
        QUdpSocket From;
        for (int i = 0; i < Count; ++i) {
            From.writeDatagram(QByteArray::number(i), To, R.Socket.LocalPort());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool All = R.WaitForCount(1 + Count);
    Sender.join();
    ASSERT_TRUE(All);
    // (about three waits per interval; woken for each datagram, it waits at least Count times)
    EXPECT_LE(ReaderWaits() - Before, Count / 2) << "woke for each datagram";
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(R.Datagrams[1 + i].Data, QByteArray::number(i));
    EXPECT_EQ(R.Socket.DroppedDatagrams(), 0u);
}

// A handler that runs the event loop gets no datagram inside its own call; the datagrams that came meanwhile follow
// in order once it returns.
TEST(DatagramSocket, AHandlerThatRunsTheEventLoopGetsTheNextDatagramsAfterItReturns)
{
    for (const bool OnThread : {false, true}) {
        SCOPED_TRACE(OnThread ? "on a reading thread" : "on the owner's thread");
        TReceivingSocket R(OnThread);
        ASSERT_TRUE(R.Bound);
        QUdpSocket Peer;
        const QHostAddress To(QHostAddress::LocalHost);
        const quint16 Port = R.Socket.LocalPort();
        int Depth = 0, Deepest = 0;
        QByteArrayList Order;
        R.Socket.OnDatagram = [&](const TDatagram &Datagram) {
            ++Depth;
            Deepest = std::max(Deepest, Depth);
            Order.append(Datagram.Data);
            if (Datagram.Data == "0") {
                // more come while the handler turns the event loop
                for (const char *Later : {"1", "2", "3"})
                    Peer.writeDatagram(QByteArray(Later), To, Port);
                QElapsedTimer Clock;
                Clock.start();
                while (Clock.elapsed() < 100)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            --Depth;
        };
        Peer.writeDatagram(QByteArray("0"), To, Port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Order.size() >= 4; }, Wait));
        EXPECT_EQ(Deepest, 1);
        EXPECT_EQ(Order, QByteArrayList({"0", "1", "2", "3"}));
        // and the socket goes on reading
        Peer.writeDatagram(QByteArray("4"), To, Port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Order.size() >= 5; }, Wait));
    }
}

// The reading thread keeps the niceness of the thread that opened the socket (a program started with nice reads
// at that niceness too) while it asks for short turns.
TEST(DatagramSocket, AReadingThreadKeepsTheNicenessOfTheThreadThatOpenedTheSocket)
{
    int ReaderNice = -100;
    std::unique_ptr<QThread> Opener(QThread::create([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(::gettid()), 7), 0);
        TDatagramSocket Socket;
        Socket.SetReadOnThread(true);
        ASSERT_TRUE(Socket.Bind(QHostAddress(QHostAddress::LocalHost), 0));
        // the thread takes its name once its scheduling is set
        QElapsedTimer Clock;
        Clock.start();
        while (ReaderNice == -100 && Clock.elapsed() < Wait) {
            for (const QFileInfo &Task :
                 QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile Comm(Task.filePath() + QStringLiteral("/comm"));
                if (Comm.open(QIODevice::ReadOnly) && Comm.readAll().trimmed() == "datagram reader") {
                    errno = 0;
                    ReaderNice = ::getpriority(PRIO_PROCESS, id_t(Task.fileName().toInt()));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    Opener->start();
    ASSERT_TRUE(Opener->wait(2 * Wait));
    EXPECT_EQ(ReaderNice, 7);
}

namespace {

// Sends datagrams to each of Ports on 127.0.0.1 in turn, as fast as it can, from another thread, until stopped or
// for at most MaxSeconds.
class TFlood
{
public:
    explicit TFlood(const QList<quint16> &Ports, int MaxSeconds = 20)
        : FThread([this, Ports, MaxSeconds] { Run(Ports, MaxSeconds); })
    {}
    ~TFlood()
    {
        FStop = true;
        FThread.join();
    }
    bool Running() const { return !FOver; }

private:
    void Run(const QList<quint16> &Ports, int MaxSeconds)
    {
        const int Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const QByteArray Data(100, 'x');
        const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(MaxSeconds);
        for (long Sent = 0; Fd >= 0 && !FStop && std::chrono::steady_clock::now() < End; ++Sent) {
            sockaddr_in To{};
            To.sin_family = AF_INET;
            To.sin_port = htons(Ports[Sent % Ports.size()]);
            To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::sendto(Fd, Data.constData(), std::size_t(Data.size()), 0, reinterpret_cast<const sockaddr *>(&To),
                     sizeof To);
            if (Sent % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (Fd >= 0)
            ::close(Fd);
        FOver = true;
    }

    std::atomic<bool> FStop{false};
    std::atomic<bool> FOver{false};
    std::thread FThread;
};

// A handler slower than the flood: the socket is never drained.
void SlowHandler(int &Count)
{
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.nsecsElapsed() < 200000) {
    }
    ++Count;
}

// Runs the thread's event loop as the program does (exec) until Done(ticks so far) holds, checked at each tick of
// a 10 ms timer, or until GiveUp holds; the number of ticks.
int RunLoopUntil(const std::function<bool(int Ticks)> &Done, const std::function<bool()> &GiveUp)
{
    QEventLoop Loop;
    int Ticks = 0;
    QTimer Ticker;
    Ticker.setInterval(10);
    QObject::connect(&Ticker, &QTimer::timeout, [&] {
        ++Ticks;
        if (Done(Ticks))
            Loop.quit();
    });
    // the flood's end drains the sockets, and then the timers run whatever the reading does
    QTimer Watch;
    Watch.setInterval(100);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (GiveUp())
            Loop.quit();
    });
    Ticker.start();
    Watch.start();
    Loop.exec();
    return Ticks;
}

} // namespace

// Several sockets flooded at once share one reading round per turn of the event loop: the timers keep their
// turns while the flood lasts, with at most about one round's reading between two ticks (each datagram takes the
// handler 0.2 ms, so a round reads at most TurnBudget / 0.2 ms of them), and every socket gets datagrams, not only
// the one the loop serves first.
TEST(DatagramSocket, SocketsFloodedTogetherShareOneRoundPerTurnAndLeaveTheTimersTheirs)
{
    TReceivingSocket A, B;
    ASSERT_TRUE(A.Bound && B.Bound);
    int ReadA = 0, ReadB = 0;
    A.Socket.OnDatagram = [&](const TDatagram &) { SlowHandler(ReadA); };
    B.Socket.OnDatagram = [&](const TDatagram &) { SlowHandler(ReadB); };
    TFlood Flood({A.Socket.LocalPort(), B.Socket.LocalPort()});
    bool DoneInFlood = false;
    int ReadAtTick = 0, MostBetweenTicks = 0;
    const int Ticks = RunLoopUntil(
        [&](int Ticks) {
            MostBetweenTicks = std::max(MostBetweenTicks, ReadA + ReadB - ReadAtTick);
            ReadAtTick = ReadA + ReadB;
            DoneInFlood = Flood.Running();
            return Ticks >= 20 && ReadA >= 100 && ReadB >= 100;
        },
        [&] { return !Flood.Running(); });
    EXPECT_TRUE(DoneInFlood) << "ticks " << Ticks << ", read " << ReadA << " and " << ReadB;
    // one round's worth, and as much again for a handler or a tick that came late
    EXPECT_LE(MostBetweenTicks, 2 * (TDatagramSocket::TurnBudget() * 5 + 2));
}

// A socket closed or destroyed while it waits for the end of the round leaves the others reading.
TEST(DatagramSocket, ASocketClosedOrDestroyedWhileWaitingLeavesTheOthersReading)
{
    auto A = std::make_unique<TReceivingSocket>();
    TReceivingSocket B, C;
    ASSERT_TRUE(A->Bound && B.Bound && C.Bound);
    int ReadA = 0, ReadB = 0, ReadC = 0;
    A->Socket.OnDatagram = [&](const TDatagram &) { SlowHandler(ReadA); };
    B.Socket.OnDatagram = [&](const TDatagram &) { SlowHandler(ReadB); };
    C.Socket.OnDatagram = [&](const TDatagram &) { SlowHandler(ReadC); };
    TFlood Flood({A->Socket.LocalPort(), B.Socket.LocalPort(), C.Socket.LocalPort()});
    const auto FloodOver = [&] { return !Flood.Running(); };
    RunLoopUntil([&](int) { return ReadA >= 20 && ReadB >= 20 && ReadC >= 20; }, FloodOver);
    ASSERT_TRUE(Flood.Running()) << "read " << ReadA << ", " << ReadB << " and " << ReadC;

    A.reset();
    C.Socket.Close();
    const int ReadBefore = ReadB;
    const int ReadCBefore = ReadC;
    bool DoneInFlood = false;
    const int Ticks = RunLoopUntil(
        [&](int Ticks) {
            DoneInFlood = Flood.Running();
            return Ticks >= 20 && ReadB >= ReadBefore + 100;
        },
        FloodOver);
    EXPECT_TRUE(DoneInFlood) << "ticks " << Ticks << ", read " << ReadB - ReadBefore << " after";
    EXPECT_EQ(ReadC, ReadCBefore);
}
