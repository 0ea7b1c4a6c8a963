/*
 * Drives a monitor link and its transport over real UDP sockets on the loopback address against a
 * scripted fake server. It checks the login, keep-alive and log-on order, encrypted packets,
 * trimming and decoding of received text, the exit sent on disconnect, and how refused or lost
 * datagrams are counted. TFakeServer records each datagram as raw bytes and as decoded text, and
 * replies to whoever sent last, so a client must send before it can be answered. TRecordingClient
 * wraps a TMonitorLink with fixed credentials and collects each delivered text with its encoding.
 * The Client tests call TMonitorTransport directly for queued sending, host lookup, buffer sizing
 * and stopping.
 */
#include "protocol/MonitorLink.h"

#include "common/Ansi.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The helpers and most tests share this bound, so a datagram that never comes fails the test
// instead of hanging it; the streaming test alone waits up to 10000 ms.
constexpr int Wait = 5000; // upper bound of every condition wait, in ms

// A monitor server on 127.0.0.1 that records every datagram and answers from a script.
class TFakeServer final
{
public:
    // Binding to port 0 lets the system pick a free port, so servers in separate tests never
    // clash; PortText hands that number to the client.
    TFakeServer()
    {
        FSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        // One readyRead can stand for several datagrams, so the loop drains them all; the reply
        // address is overwritten by each sender, so Reply always goes to the latest one.
        QObject::connect(&FSocket, &QUdpSocket::readyRead, [this] {
            while (FSocket.hasPendingDatagrams()) {
                const QNetworkDatagram D = FSocket.receiveDatagram();
                FPeer = D.senderAddress();
                FPeerPort = static_cast<quint16>(D.senderPort());
                Bytes.append(D.data());
                // Decoding from the wire code page lets tests compare against plain strings;
                // encrypted packets stay unreadable here, so those tests inspect Bytes instead.
                const QString Text = AnsiToText(D.data());
                Received.append(Text);
                // The match is exact, so an encrypted keep-alive is never acknowledged
                // automatically and the encrypted tests must reply by hand.
                if (Text == QLatin1String("keepalive") && AckKeepAlive)
                    Reply(AckText);
            }
        });
    }
    QString PortText() const { return QString::number(FSocket.localPort()); }
    // The text is encoded to the wire code page before sending, so the client decodes it back to
    // the same characters.
    void Reply(const QString &Text) { ReplyBytes(TextToAnsi(Text)); }
    // FPeer and FPeerPort are learned only in the readyRead handler, so a reply needs a datagram
    // from the client first.
    void ReplyBytes(const QByteArray &Bytes) { FSocket.writeDatagram(Bytes, FPeer, FPeerPort); }
    quint16 PeerPort() const { return FPeerPort; }
    // Polls the event loop until Text has arrived at least Count times; Count 2 waits for a second
    // keep-alive, for example. Returns false once Wait ms pass.
    bool WaitFor(const QString &Text, int Count = 1) const
    {
        return QTest::qWaitFor([&] { return Received.count(Text) >= Count; }, Wait);
    }

    // Received and Bytes grow in step, one entry per datagram in arrival order.
    QStringList Received;
    QList<QByteArray> Bytes;
    // While true, each plain keep-alive is answered at once with AckText.
    bool AckKeepAlive = false;
    // Tests replace this to check that the acknowledgement is found inside longer text.
    QString AckText = QStringLiteral("[KS1000]keepalive_ack\n");

private:
    QUdpSocket FSocket;
    QHostAddress FPeer;
    quint16 FPeerPort = 0;
};

// A monitor client with short intervals that records what it passes on.
struct TRecordingClient
{
    // KeepAlive is in ms; 100 makes keep-alives fast enough for the log-on tests, while tests that
    // want a quiet link pass 60000.
    explicit TRecordingClient(const QString &Port, bool Crypted = false, int KeepAlive = 100)
    {
        Client.SetHost(QStringLiteral("127.0.0.1"));
        Client.SetPort(Port);
        Client.SetUser(QStringLiteral("mon"));
        Client.SetPass(QStringLiteral("secret"));
        Client.SetCrypted(Crypted);
        Client.SetKeepAliveInterval(KeepAlive);
        // Texts and Encodings stay the same length, so index i of each describes the same
        // delivered line.
        QObject::connect(&Client, &TMonitorLink::DataReceived, [this](const QString &Text, TTextEncoding Encoding) {
            Texts.append(Text);
            Encodings.push_back(Encoding);
        });
    }
    // The count is cumulative over the client's life, so later waits pass the total so far plus
    // the new texts.
    bool WaitForCount(int Count) const
    {
        return QTest::qWaitFor([&] { return Texts.size() >= Count; }, Wait);
    }

    TMonitorLink Client;
    QStringList Texts;
    std::vector<TTextEncoding> Encodings;
};

// Reads a captured packet back with a codec set up like the client's; the raw bytes go through
// AnsiToText because Decrypt takes text, and the result is decoded again to compare with strings.
QString Decode(const QByteArray &Packet, const QString &User = QStringLiteral("mon"),
               const QString &Pass = QStringLiteral("secret"))
{
    TPacketCodec Codec;
    Codec.SetUser(User);
    Codec.SetPass(Pass);
    return AnsiToText(Codec.Decrypt(AnsiToText(Packet)));
}

// Builds a packet as the server would; a Pass other than the client's gives a packet that fails
// the client's message check.
QByteArray Encode(const QString &Text, const QString &Pass = QStringLiteral("secret"))
{
    TPacketCodec Codec;
    Codec.SetUser(QStringLiteral("mon"));
    Codec.SetPass(Pass);
    return Codec.Encrypt(Text);
}

// The largest receive buffer the system grants without privileges (net.core.rmem_max), in bytes.
int SystemReceiveBufferCap()
{
    QFile File(QStringLiteral("/proc/sys/net/core/rmem_max"));
    // An unreadable file or non-numeric content gives 0, which lowers the buffer test's bound to
    // zero.
    return File.open(QIODevice::ReadOnly) ? File.readAll().trimmed().toInt() : 0;
}

} // namespace

// A fresh link uses port 988 and a 1000 ms keep-alive, and is not connected until Connect.
TEST(Sentrel, DefaultsBeforeConnect)
{
    TMonitorLink Client;
    EXPECT_EQ(Client.Port(), QStringLiteral("988"));
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Client.KeepAliveInterval(), 1000);
}

TEST(Sentrel, PortTextThatIsNotANumberFailsConnect)
{
    // Each text is either not a number or outside 1 to 65535, so Connect must throw before opening
    // anything and leave no transport behind.
    const char *Ports[] = {"abc", "", "98x", "70000", "0", "-5"};
    for (const char *Port : Ports) {
        SCOPED_TRACE(Port);
        TMonitorLink Client;
        Client.SetHost(QStringLiteral("127.0.0.1"));
        Client.SetPort(QString::fromLatin1(Port));
        EXPECT_THROW(Client.Connect(), EConvertError);
        EXPECT_FALSE(Client.Connected());
        EXPECT_EQ(Client.Client(), nullptr);
    }
}

// Checks the order on a plain link: login first, then a keep-alive each tick, and log on only
// after an acknowledgement, right behind that tick's keep-alive.
TEST(Sentrel, PlainLinkLogsInKeepsAliveAndSwitchesLogOnAfterAnAcknowledgement)
{
    TFakeServer Server;
    TRecordingClient R(Server.PortText());
    R.Client.Connect();
    ASSERT_TRUE(R.Client.Connected());
    // Two keep-alives without a log on show the link waits for an acknowledgement, not for time.
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("keepalive"), 2));
    EXPECT_EQ(Server.Received.first(), QStringLiteral("login mon secret"));
    EXPECT_FALSE(Server.Received.contains(QStringLiteral("log on"))); // no acknowledgement yet

    Server.AckKeepAlive = true;
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("log on")));
    // Login always comes first, so log on never sits at index 0 and LogOn - 1 is a valid index.
    const qsizetype LogOn = Server.Received.indexOf(QStringLiteral("log on"));
    EXPECT_EQ(Server.Received.at(LogOn - 1), QStringLiteral("keepalive")); // the same tick, after the keep-alive
    EXPECT_TRUE(R.Texts.isEmpty());                                        // acknowledgements are not passed on

    // While other texts arrive after each acknowledgement, only keep-alives go out.
    Server.AckKeepAlive = false;
    // Baseline before the reply; waiting for two more keep-alives covers at least one full tick
    // after the line arrived.
    const int KeepAlives = static_cast<int>(Server.Received.count(QStringLiteral("keepalive")));
    Server.Reply(QStringLiteral("[LOG000]a line\n"));
    ASSERT_TRUE(R.WaitForCount(1));
    // Counted after the line reached the client, so a log on it triggered would appear before the
    // next two keep-alives.
    const int LogOns = static_cast<int>(Server.Received.count(QStringLiteral("log on")));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("keepalive"), KeepAlives + 2));
    // Equal counts show that a text other than an acknowledgement does not trigger another log on.
    EXPECT_EQ(Server.Received.count(QStringLiteral("log on")), LogOns);
}

TEST(Sentrel, AcknowledgementInsideALongerTextIsSwallowedButSwitchesLogOn)
{
    TFakeServer Server;
    Server.AckKeepAlive = true;
    // The marker sits between other words with no prefix or line end, so the link must find it as
    // a substring.
    Server.AckText = QStringLiteral("xx keepalive_ack yy");
    TRecordingClient R(Server.PortText());
    R.Client.Connect();
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("log on")));
    // The version reply being the only text passed on proves the acknowledgement itself was
    // swallowed.
    Server.Reply(QStringLiteral("[VS0000]version=1\n"));
    ASSERT_TRUE(R.WaitForCount(1));
    EXPECT_EQ(R.Texts, QStringList{QStringLiteral("[VS0000]version=1")});
}

TEST(Sentrel, EncryptedLinkSendsNoLoginAndStartsWithAnEncryptedKeepAlive)
{
    TFakeServer Server;
    TRecordingClient R(Server.PortText(), true);
    R.Client.Connect();
    // Two packets are the first keep-alive plus at least one more; with no plain login, every one
    // must be a packet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.Bytes.size() >= 2; }, Wait));
    for (const QByteArray &Packet : Server.Bytes)
        EXPECT_EQ(Packet.size(), 21);
    EXPECT_EQ(Decode(Server.Bytes.at(0)), QStringLiteral("keepalive"));

    // An encrypted acknowledgement is swallowed and switches the log on, encrypted as well.
    Server.ReplyBytes(Encode(QStringLiteral("[KS1000]keepalive_ack\n")));
    // Server.Received holds unreadable text on this link, so each packet is decrypted to look for
    // the log on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QByteArray &Packet : Server.Bytes) {
                if (Decode(Packet) == QLatin1String("log on"))
                    return true;
            }
            return false;
        },
        Wait));
    EXPECT_TRUE(R.Texts.isEmpty());
}

TEST(Sentrel, ReceivedTextsAreDecodedAndTrimmed)
{
    const struct
    {
        const char *Name;
        bool Crypted;
        QByteArray Datagram;
        QString Expected;
        // Only the UTF-8 cases name their encoding; every other case expects Windows-1252.
        TTextEncoding Encoding = TTextEncoding::Windows1252;
    } Cases[] = {
        {"blanks and line ends", false, QByteArray(" \r\n \t\n"), QString()},
        {"trimmed both ends", false, QByteArray("\x01 [LOG001]x y \n\n"), QStringLiteral("[LOG001]x y")},
        {"windows-1252", false, QByteArray("caf\xE9 \x80"), QStringLiteral("caf\u00E9 \u20AC")},
        {"utf-8", false, QByteArray("M\xC3\xBCller \xE2\x82\xAC"), QStringLiteral("M\u00FCller \u20AC"),
         TTextEncoding::Utf8},
        {"utf-8 packet", true, Encode(AnsiToText(QByteArray("M\xC3\xBCller"))), QStringLiteral("M\u00FCller"),
         TTextEncoding::Utf8},
        {"windows-1252 packet", true, Encode(QStringLiteral("M\u00FCller")), QStringLiteral("M\u00FCller")},
        {"& on a plain link", false, QByteArray("&abc"), QStringLiteral("ESentrelCrypt: user crc failed")},
        {"packet on a plain link", false, Encode(QStringLiteral("hello")),
         QStringLiteral("ESentrelCrypt: user crc failed")},
        {"packet", true, Encode(QStringLiteral(" hello\n")), QStringLiteral("hello")},
        {"packet under another password", true, Encode(QStringLiteral("hello"), QStringLiteral("other")),
         QStringLiteral("ESentrelCrypt: message crc failed")},
    };
    // Each case gets a fresh server and client, so nothing left from one case reaches the next.
    // The error cases show that decrypt failures are passed on as text, and that a plain link
    // still decrypts a datagram beginning with '&'.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakeServer Server;
        // A 60000 ms keep-alive keeps extra datagrams out of the exchange during the case.
        TRecordingClient R(Server.PortText(), Case.Crypted, 60000);
        R.Client.Connect();
        R.Client.Send(QStringLiteral("version")); // lets the server learn the client's port
        // A reply sent before the server has heard from the client would have no address to go to.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.Bytes.isEmpty(); }, Wait));
        Server.ReplyBytes(Case.Datagram);
        ASSERT_TRUE(R.WaitForCount(1));
        EXPECT_EQ(R.Texts.first(), Case.Expected);
        EXPECT_EQ(R.Encodings.front(), Case.Encoding);
    }
}

// Covers sends dropped before Connect and after Disconnect, the exit sent only once the server has
// answered, and destruction acting as a Disconnect.
TEST(Sentrel, SendOnlyWhileConnectedAndExitLeavesAfterDisconnect)
{
    TFakeServer Server;
    auto R = std::make_unique<TRecordingClient>(Server.PortText(), false, 60000);
    // Not connected yet, so this text never leaves, as the final list shows.
    R->Client.Send(QStringLiteral("before"));
    R->Client.Connect();
    // An empty text is not sent either.
    R->Client.Send(QString());
    R->Client.Send(QStringLiteral("version"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("version")));
    Server.Reply(QStringLiteral("[VS0000]version=1\n")); // the server took the login
    ASSERT_TRUE(R->WaitForCount(1));
    // The server has answered on this link, so Disconnect sends exit.
    R->Client.Disconnect();
    EXPECT_FALSE(R->Client.Connected());
    // Dropped, because the link is disconnected.
    R->Client.Send(QStringLiteral("after"));
    R->Client.Disconnect(); // harmless twice
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("exit")));

    // Connect again on a new link that gets an answer, then destroy: destruction disconnects and the "exit" still
    // leaves.
    R->Client.Connect();
    // Count 2 includes the login of the first connect.
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("login mon secret"), 2));
    Server.Reply(QStringLiteral("[LOG000]a line\n"));
    ASSERT_TRUE(R->WaitForCount(2));
    // Destroying the client must disconnect it and send exit by itself.
    R.reset();
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("exit"), 2));
    // The full list shows the dropped texts never left and each answered session ended with
    // exactly one exit.
    EXPECT_EQ(Server.Received,
              (QStringList{QStringLiteral("login mon secret"), QStringLiteral("version"), QStringLiteral("exit"),
                           QStringLiteral("login mon secret"), QStringLiteral("exit")}));
}

// A server that never answered (a wrong password, an address it does not accept, a stopped server) has no session:
// it hears no "exit" from a Disconnect or a destruction, whatever was sent before.
TEST(Sentrel, NoExitWithoutAnAnswer)
{
    // The server never replies, so neither the Disconnect nor the destruction may send exit.
    TFakeServer Server;
    auto R = std::make_unique<TRecordingClient>(Server.PortText(), false, 60000);
    R->Client.Connect();
    R->Client.Send(QStringLiteral("version"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("version")));
    R->Client.Disconnect();
    R->Client.Connect();
    R->Client.Send(QStringLiteral("status"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("status")));
    R.reset();
    // a datagram sent after the ends would arrive before this one
    QUdpSocket probe;
    probe.writeDatagram(QByteArray("probe"), QHostAddress(QHostAddress::LocalHost), Server.PortText().toUShort());
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("probe")));
    // The server received only the two logins, the two commands and the probe.
    EXPECT_EQ(Server.Received,
              (QStringList{QStringLiteral("login mon secret"), QStringLiteral("version"),
                           QStringLiteral("login mon secret"), QStringLiteral("status"), QStringLiteral("probe")}));
}

// The client must take datagrams only from the server's address and port; a stranger sending to
// the client's own port is ignored.
TEST(Sentrel, DatagramFromAnotherPortNeverArrives)
{
    TFakeServer Server;
    TRecordingClient R(Server.PortText(), false, 60000);
    R.Client.Connect();
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("login mon secret")));
    QUdpSocket Stranger;
    // PeerPort is the client's port learned from its login, so the stranger writes straight to the
    // client.
    Stranger.writeDatagram(QByteArray("from a stranger"), QHostAddress(QHostAddress::LocalHost), Server.PeerPort());
    Server.Reply(QStringLiteral("from the server"));
    ASSERT_TRUE(R.WaitForCount(1));
    // a stranger's datagram that got through would come before this one
    Server.Reply(QStringLiteral("again"));
    ASSERT_TRUE(R.WaitForCount(2));
    EXPECT_EQ(R.Texts, (QStringList{QStringLiteral("from the server"), QStringLiteral("again")}));
}

TEST(Client, QueuedTextsLeaveInOrderEachAsOneDatagramFollowedByDataSent)
{
    TFakeServer Server;
    // Created on the heap because Stop leads to the transport's deletion, as the QPointer test
    // shows.
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    QStringList Sent;
    QStringList ReceivedAtSend;
    QObject::connect(Client, &TMonitorTransport::DataSent, [&](const QString &Text) { Sent.append(Text); });
    Client->Start();
    ASSERT_TRUE(Client->Connected());
    // the whole 16 MB, or as much as the system lets a user without privileges have
    EXPECT_GE(Client->ReceiveBufferSize(), std::min(DefaultReceiveBuffer, SystemReceiveBufferCap()));
    const QStringList Texts{QStringLiteral("one"), QStringLiteral("two two"), QStringLiteral("three")};
    for (const QString &Text : Texts)
        Client->Send(Text);
    EXPECT_TRUE(Sent.isEmpty()); // they leave at the next turn of the event loop
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("three")));
    // Arrival order equals send order, one datagram per text.
    EXPECT_EQ(Server.Received, Texts);
    // DataSent fires once per datagram after it leaves, in the same order.
    EXPECT_EQ(Sent, Texts);
    Client->Stop();
}

TEST(Client, HostNameIsLookedUpInTheBackgroundAndEarlyTextsWaitForIt)
{
    TFakeServer Server;
    // A name rather than an address forces a lookup.
    auto *Client = new TMonitorTransport(QStringLiteral("localhost"), Server.PortText());
    QStringList Texts;
    QObject::connect(Client, &TMonitorTransport::DataReceived, [&](const QString &Text) { Texts.append(Text); });
    Client->Start();
    ASSERT_TRUE(Client->Connected());
    // the event loop's thread never waits for a name lookup
    EXPECT_FALSE(Client->HostResolved());
    // Both are sent before the lookup ends, so they wait in the queue and leave once the address
    // is known.
    Client->Send(QStringLiteral("one"));
    Client->Send(QStringLiteral("two"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("two")));
    EXPECT_TRUE(Client->HostResolved());
    EXPECT_EQ(Server.Received, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    Server.Reply(QStringLiteral("answer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Texts.isEmpty(); }, Wait));
    EXPECT_EQ(Texts, QStringList{QStringLiteral("answer")});
    Client->Send(QStringLiteral("three"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("three")));
    Client->Stop();
}

TEST(Client, AddressTextNeedsNoLookup)
{
    const struct
    {
        const char *Host;
        bool Resolved;
    } Cases[] = {{"127.0.0.1", true}, {"::1", false}, {"localhost", false}};
    // Only the IPv4 address text counts as resolved at construction; the IPv6 literal and the name
    // both report false.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Host);
        TMonitorTransport Client(QString::fromLatin1(Case.Host), QStringLiteral("988"));
        EXPECT_EQ(Client.HostResolved(), Case.Resolved);
    }
}

TEST(Client, AFailingSendDropsTheWholeQueue)
{
    TFakeServer Server;
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    QStringList Sent;
    QObject::connect(Client, &TMonitorTransport::DataSent, [&](const QString &Text) { Sent.append(Text); });
    Client->Start();
    Client->Send(QString(70000, QLatin1Char('x'))); // larger than any datagram: the send fails
    Client->Send(QStringLiteral("b"));
    Client->Send(QStringLiteral("c"));
    // The queue empties because the failed send drops b and c with it, not only the long text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Client->QueueLength() == 0; }, Wait));
    Client->Send(QStringLiteral("d"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("d")));
    // Only d reached the server and only d raised DataSent.
    EXPECT_EQ(Server.Received, QStringList{QStringLiteral("d")});
    EXPECT_EQ(Sent, QStringList{QStringLiteral("d")});
    Client->Stop();
}

TEST(Client, DatagramsArrivingTogetherAreDeliveredInOrderAndEmptyOnesRaiseNothing)
{
    TFakeServer Server;
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    QStringList Texts;
    QObject::connect(Client, &TMonitorTransport::DataReceived, [&](const QString &Text) { Texts.append(Text); });
    Client->Start();
    Client->Send(QStringLiteral("hello"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("hello")));
    Server.Reply(QStringLiteral("first"));
    Server.Reply(QStringLiteral("second"));
    // Empty datagrams raise no DataReceived, so exactly three texts arrive in send order.
    Server.ReplyBytes(QByteArray());
    Server.Reply(QStringLiteral("third"));
    Server.ReplyBytes(QByteArray());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texts.size() >= 3; }, Wait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Client->LastResult().isEmpty(); }, Wait));
    EXPECT_EQ(Texts, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    Client->Stop();
}

TEST(Client, HandlerErrorsAreDroppedAndReadingGoesOn)
{
    TFakeServer Server;
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    QStringList Texts;
    // The handler throws on bad; the transport must swallow it and still deliver good.
    QObject::connect(Client, &TMonitorTransport::DataReceived, [&](const QString &Text) {
        Texts.append(Text);
        if (Text == QLatin1String("bad"))
            throw Exception(QStringLiteral("handler failed"));
    });
    Client->Start();
    Client->Send(QStringLiteral("hello"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("hello")));
    Server.Reply(QStringLiteral("bad"));
    Server.Reply(QStringLiteral("good"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texts.size() >= 2; }, Wait));
    EXPECT_EQ(Texts, (QStringList{QStringLiteral("bad"), QStringLiteral("good")}));
    Client->Stop();
}

TEST(Client, StopRightAfterSendStillSendsTheText)
{
    TFakeServer Server;
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    int Sent = 0;
    QObject::connect(Client, &TMonitorTransport::DataSent, [&](const QString &) { ++Sent; });
    Client->Start();
    // Stop comes before the event loop turns, yet the queued exit still leaves.
    Client->Send(QStringLiteral("exit"));
    Client->Stop();
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("exit")));
    EXPECT_EQ(Sent, 0); // no events after a stop
}

TEST(Client, StopFromInsideItsOwnEventIsSafe)
{
    TFakeServer Server;
    // A QPointer becomes null when the transport is deleted, which is how the test sees Stop
    // finish.
    QPointer<TMonitorTransport> Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), Server.PortText());
    int Calls = 0;
    // Stopping inside the handler for one must keep two from being delivered, so Calls stays 1.
    QObject::connect(Client, &TMonitorTransport::DataReceived, [&](const QString &) {
        ++Calls;
        // Queued before Stop, so bye still leaves, as exit does in the previous test.
        Client->Send(QStringLiteral("bye"));
        Client->Stop();
    });
    Client->Start();
    Client->Send(QStringLiteral("hello"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("hello")));
    Server.Reply(QStringLiteral("one"));
    Server.Reply(QStringLiteral("two"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("bye")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Client.isNull(); }, Wait));
    EXPECT_EQ(Calls, 1);
}

TEST(Client, ReadingGoesOnAfterAHandlerThatTakesLongerThanTheSlice)
{
    // A server streaming faster than the client reads, and one datagram whose handler outlasts the whole receive
    // slice (a huge line, a slow disk): that turn ends with datagrams waiting while more keep coming, and the
    // client must go on reading them.
    QUdpSocket Server;
    ASSERT_TRUE(Server.bind(QHostAddress(QHostAddress::LocalHost), 0));
    auto *Client = new TMonitorTransport(QStringLiteral("127.0.0.1"), QString::number(Server.localPort()));
    int Received = 0;
    // Stays -1 until the slow handler has run, then counts each datagram delivered after it.
    int AfterSlow = -1;
    QObject::connect(Client, &TMonitorTransport::DataReceived, [&](const QString &) {
        ++Received;
        if (AfterSlow >= 0)
            ++AfterSlow;
        // The 50th handler sleeps 50 ms past the receive slice, so that turn overruns the slice
        // with datagrams still waiting.
        if (Received == 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Client->ReceiveSlice() + 50));
            AfterSlow = 0;
        }
    });
    Client->Start();
    ASSERT_TRUE(Client->Connected());
    QTimer Stream;
    // Each tick writes 200 datagrams to the client's local port; a zero interval fires whenever
    // the event loop is free, keeping the stream ahead of the reader.
    QObject::connect(&Stream, &QTimer::timeout, [&] {
        for (int I = 0; I < 200; ++I)
            Server.writeDatagram(QByteArray("[LOG000]a line"), QHostAddress(QHostAddress::LocalHost),
                                 Client->LocalPort());
    });
    Stream.start(0);
    // 5000 deliveries after the slow one, within 10 s, show that reading did not stall after the
    // overrun.
    EXPECT_TRUE(QTest::qWaitFor([&] { return AfterSlow >= 5000; }, 10000)) << AfterSlow << " after the slow one";
    Stream.stop();
    Client->Stop();
}

TEST(Client, AReceiveBufferSmallerThanWantedIsTold)
{
    TMonitorTransport Client(QStringLiteral("127.0.0.1"), QStringLiteral("988"));
    EXPECT_EQ(Client.WantedReceiveBuffer(), DefaultReceiveBuffer);
    Client.SetWantedReceiveBuffer(std::numeric_limits<int>::max()); // more than any system grants
    EXPECT_FALSE(Client.ReceiveBufferShort());                      // nothing open yet
    Client.Start();
    ASSERT_TRUE(Client.Connected());
    // After Start the socket got less than the maximum int asked for, so the shortfall is
    // reported.
    EXPECT_TRUE(Client.ReceiveBufferShort());
}

TEST(Client, StopSendsToTheLastKnownAddressWhenTheLatestLookupFailed)
{
    TFakeServer Server;
    // The .invalid name never resolves, so the test feeds lookup results through HostLookedUp by
    // hand.
    auto *Client = new TMonitorTransport(QStringLiteral("sentrel-test.invalid"), Server.PortText());
    Client->Start();
    QHostInfo Found;
    Found.setAddresses({QHostAddress(QHostAddress::LocalHost)});
    // A successful result gives the transport the loopback address and lets one leave.
    Client->HostLookedUp(Found);
    Client->Send(QStringLiteral("one"));
    ASSERT_TRUE(Server.WaitFor(QStringLiteral("one")));
    QHostInfo Failed;
    Failed.setError(QHostInfo::HostNotFound);
    // A later failed lookup clears HostResolved but keeps the earlier address.
    Client->HostLookedUp(Failed);
    EXPECT_FALSE(Client->HostResolved());
    EXPECT_TRUE(Client->AddressKnown());
    // The exit queued right before Stop still goes to that address.
    Client->Send(QStringLiteral("exit"));
    Client->Stop();
    EXPECT_TRUE(Server.WaitFor(QStringLiteral("exit")));
}

// A host name that never resolved never gave a session: there is no "exit" to send and nothing to report.
TEST(Sentrel, ALinkWhoseAddressWasNeverFoundEndsWithoutAWord)
{
    // No lookup ever succeeds, so Connect, Send and Disconnect must raise no Notice.
    TFakeServer Server;
    TMonitorLink Client;
    Client.SetName(QStringLiteral("Box"));
    Client.SetHost(QStringLiteral("sentrel-test.invalid"));
    Client.SetPort(Server.PortText());
    Client.SetKeepAliveInterval(60000);
    QStringList Notices;
    QObject::connect(&Client, &TMonitorLink::Notice, [&](const QString &Text) { Notices.append(Text); });
    Client.Connect();
    Client.Send(QStringLiteral("version"));
    Client.Disconnect();
    EXPECT_TRUE(Notices.isEmpty());
}

// An encrypted link takes only encrypted replies: an unencrypted datagram from the server's address and port is
// dropped (not shown, no answer), counted, and told once.
TEST(Sentrel, UnencryptedDatagramsOnAnEncryptedLinkAreDroppedCountedAndToldOnce)
{
    TFakeServer Server;
    TRecordingClient R(Server.PortText(), true, 60000);
    R.Client.SetName(QStringLiteral("Box"));
    QStringList Notices;
    QObject::connect(&R.Client, &TMonitorLink::Notice, [&](const QString &Text) { Notices.append(Text); });
    R.Client.Connect();
    R.Client.Send(QStringLiteral("version")); // lets the server learn the client's port
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.Bytes.isEmpty(); }, Wait));
    // Plain replies from the server's own address and port; the encrypted link must neither pass
    // them on nor let them make the link live.
    Server.Reply(QStringLiteral("[LOG000]2026/12/15 11:33:34 00000000 s INJECTED one\n"));
    Server.Reply(QStringLiteral("[VS0000]v\n"));
    // Both plain replies are counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return R.Client.UnencryptedDropped() == 2; }, Wait));
    EXPECT_EQ(R.Client.Health().State(), TLinkState::Connecting);
    EXPECT_TRUE(R.Texts.isEmpty());
    // Two drops give a single notice, which begins with the link's Name.
    ASSERT_EQ(Notices.size(), 1);
    EXPECT_EQ(Notices.first(), QStringLiteral("Box: unencrypted datagrams from the server's address dropped: an "
                                              "encrypted link takes only encrypted replies"));

    // An encrypted reply is passed on, and only it moves the link from Connecting to Live.
    Server.ReplyBytes(Encode(QStringLiteral("[VS0000]v\n")));
    ASSERT_TRUE(R.WaitForCount(1));
    EXPECT_EQ(R.Texts, QStringList{QStringLiteral("[VS0000]v")});
    EXPECT_EQ(R.Client.Health().State(), TLinkState::Live);
    // The notice is not repeated.
    EXPECT_EQ(Notices.size(), 1);
}

// What never became a line is counted as lost, over every connect of the link: unencrypted datagrams an
// encrypted link refuses, replies that cannot be decrypted, and datagrams the socket's reading queue had no room
// for while the event loop did not turn.
TEST(Sentrel, LostDatagramsAreCountedAcrossReconnects)
{
    TFakeServer Server;
    TRecordingClient R(Server.PortText(), true, 60000);
    // Caps the reading queue at 15000 bytes, so the later flood overflows it.
    R.Client.SetMaxQueuedBytes(50 * 300); // room for some 50 datagrams of 200 bytes
    R.Client.Connect();
    R.Client.Send(QStringLiteral("version")); // lets the server learn the client's port
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.Bytes.isEmpty(); }, Wait));
    // A plain reply the encrypted link refuses, one under a wrong password, then a good one; the
    // first two count as lost.
    Server.Reply(QStringLiteral("[VS0000]plain\n"));
    Server.ReplyBytes(Encode(QStringLiteral("[VS0000]other key\n"), QStringLiteral("wrong")));
    Server.ReplyBytes(Encode(QStringLiteral("[VS0000]v\n")));
    ASSERT_TRUE(R.WaitForCount(2)); // the decrypt error is shown once, then the reply
    EXPECT_EQ(R.Texts.last(), QStringLiteral("[VS0000]v"));
    EXPECT_EQ(R.Client.LostDatagrams(), 2u);

    R.Client.Disconnect();
    // Disconnect keeps the total.
    EXPECT_EQ(R.Client.LostDatagrams(), 2u);
    R.Client.Connect();
    R.Client.Send(QStringLiteral("version"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.Bytes.size() >= 2; }, Wait));
    // UnencryptedDropped starts over on each connect, while LostDatagrams keeps its total.
    EXPECT_EQ(R.Client.UnencryptedDropped(), 0u);
    EXPECT_EQ(R.Client.LostDatagrams(), 2u);

    // a flood while the event loop does not turn: what the queue has no room for is lost
    const QByteArray Packet = Encode(QStringLiteral("[LOG000]2026/12/15 11:33:34 00000000 s flood").leftJustified(180));
    const int Count = 400;
    // All 400 are written without turning the event loop, so the client's reading queue runs out
    // of room.
    for (int i = 0; i < Count; ++i)
        Server.ReplyBytes(Packet);
    const qsizetype Before = R.Texts.size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return R.Texts.size() - Before + qsizetype(R.Client.LostDatagrams()) - 2 >= Count; }, Wait));
    EXPECT_GT(R.Client.LostDatagrams(), 2u);
    // Exactly Count: no datagram is both delivered and counted as lost, and none is missed by
    // both.
    EXPECT_EQ(R.Texts.size() - Before + qsizetype(R.Client.LostDatagrams()) - 2, Count);
    const quint64 Lost = R.Client.LostDatagrams();
    R.Client.Disconnect();
    EXPECT_EQ(R.Client.LostDatagrams(), Lost);
}

// A host name that is not found: the link says so, with the resolver's reason, instead of the list of things to
// check on a server that was never reached.
TEST(Sentrel, AHostNameThatIsNotFoundIsTheCauseOfNoAnswer)
{
    // The .invalid host is never reached, whatever the port, so the link ends in NoAnswer.
    TRecordingClient R(QStringLiteral("988"));
    R.Client.SetHost(QStringLiteral("sentrel-test.invalid"));
    R.Client.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return R.Client.Health().State() == TLinkState::NoAnswer; }, Wait));
    // The resolver's own reason follows this prefix, so only the fixed start is matched.
    const QString Cause = QStringLiteral("(host name sentrel-test.invalid not found: ");
    EXPECT_TRUE(R.Client.HealthChangeText().startsWith(QStringLiteral("no answer from sentrel-test.invalid:988 for ")));
    EXPECT_TRUE(R.Client.HealthChangeText().contains(Cause)) << R.Client.HealthChangeText().toStdString();
    // No advice about nocrypt appears, since the server was never reached.
    EXPECT_FALSE(R.Client.HealthChangeText().contains(QStringLiteral("nocrypt")));
    EXPECT_TRUE(R.Client.HealthSummary().contains(Cause)) << R.Client.HealthSummary().toStdString();
    R.Client.Disconnect();
}
