#include "protocol/DatagramSocket.h"

#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

constexpr int Wait = 5000;

struct TReceivingSocket
{
    TReceivingSocket(const QHostAddress &Address = QHostAddress(QHostAddress::LocalHost))
    {
        Socket.OnDatagram = [this](const TDatagram &Datagram) { Datagrams.append(Datagram); };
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
    TReceivingSocket R;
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

TEST(DatagramSocket, AHandlerThatThrowsOrClosesTheSocketEndsNothingElse)
{
    TReceivingSocket R;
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
