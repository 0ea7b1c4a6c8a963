/*
 * Exercises a UDP syslog receiver, its text and address helpers, and the bridge that turns
 * termination signals into Qt signals. TReceiverFixture owns a receiver set to port 0 and records
 * every MessageReceived emission. OnMessage swaps that recording slot for a test's own handler,
 * and Send posts one datagram from a fresh QUdpSocket to the port the receiver actually bound.
 * Delivery runs through the Qt event loop, so every check after a send waits with QTest::qWaitFor.
 * Raw POSIX sockets, in a thread or in Burst, push datagrams faster than the handler takes them,
 * to check that the loop keeps turning and that drops are counted and reported through Notice.
 */
#include "app/SyslogReceiver.h"

#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Fixture shared by most receiver tests: one receiver, the messages it emitted in arrival order,
// and the connection that records them.
struct TReceiverFixture
{
    TSyslogReceiver Receiver;
    QList<TSyslogMessage> Messages;

    TReceiverFixture()
    {
        // Port 0 lets the system choose a free port when the receiver is switched on, so parallel
        // runs never collide; BoundPort then reports the chosen one.
        Receiver.SetPort(0);
        // The connection is kept in Recorder so that OnMessage can take it down; the lambda
        // appends to this fixture's Messages.
        Recorder = QObject::connect(&Receiver, &TSyslogReceiver::MessageReceived,
                                    [this](const TSyslogMessage &Message) { Messages << Message; });
    }

    // Replaces the recording slot with Handler.
    void OnMessage(const std::function<void(const TSyslogMessage &Message)> &Handler)
    {
        // Disconnecting first keeps the recording slot from running beside Handler, so a handler
        // that still wants Messages filled must append to it itself, as the dropped-messages test
        // does.
        QObject::disconnect(Recorder);
        Recorder = QObject::connect(&Receiver, &TSyslogReceiver::MessageReceived, Handler);
    }

    // Declared after the constructor but still default-constructed before its body runs, then
    // assigned there.
    QMetaObject::Connection Recorder;

    // A fatal ASSERT in this void helper returns only from Send, not from the test, so a failed
    // write shows up as a failure here and then as a timeout in the caller's wait.
    void Send(const QHostAddress &To, const QByteArray &Datagram)
    {
        QUdpSocket sender;
        // Writes to BoundPort, which is 0 while the receiver is off, so callers switch the
        // receiver on before sending.
        ASSERT_EQ(sender.writeDatagram(Datagram, To, Receiver.BoundPort()), Datagram.size());
    }
};

} // namespace

TEST(SyslogReceiver, IsOffUntilSwitchedOnAndRelaysDatagramsOverIPv4AndIPv6)
{
    TReceiverFixture f;
    // Constructed receivers are off and have no bound port until SetActive(true).
    EXPECT_FALSE(f.Receiver.Active());
    EXPECT_EQ(f.Receiver.BoundPort(), 0);
    f.Receiver.SetActive(true);
    ASSERT_TRUE(f.Receiver.Active());
    ASSERT_NE(f.Receiver.BoundPort(), 0);

    // The empty datagram must produce no message: the wait below asks for one message and finds
    // the second datagram at index 0.
    f.Send(QHostAddress::LocalHost, QByteArray()); // ignored
    // A datagram with priority prefix, timestamp, host and a tag with a bracketed number; the
    // expectations show the number dropped from Process and the text after the colon kept as
    // Content.
    f.Send(QHostAddress::LocalHost, "<13>Dec  5 11:33:45 box oscam[12]: hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Messages.size() >= 1; }, 5000));
    EXPECT_EQ(f.Messages[0].Peer, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.Messages[0].Process, QStringLiteral("oscam"));
    EXPECT_EQ(f.Messages[0].Content, QStringLiteral("hello"));

    // The IPv6 leg runs only when the receiver also listens on IPv6, so hosts without IPv6 still
    // pass.
    if (f.Receiver.ListensOnIPv6()) {
        // A datagram with no header at all still yields a message whose Content is the text after
        // "name: ".
        f.Send(QHostAddress::LocalHostIPv6, "oscam: over six");
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.Messages.size() >= 2; }, 5000));
        EXPECT_EQ(f.Messages[1].Peer, QStringLiteral("::1"));
        EXPECT_EQ(f.Messages[1].Content, QStringLiteral("over six"));
    }
    // Checking the exact count confirms that the empty datagram added nothing.
    EXPECT_EQ(f.Messages.size(), f.Receiver.ListensOnIPv6() ? 2 : 1);

    // Switching off also resets BoundPort to 0.
    f.Receiver.SetActive(false);
    EXPECT_FALSE(f.Receiver.Active());
    EXPECT_EQ(f.Receiver.BoundPort(), 0);
}

TEST(SyslogReceiver, HandlerErrorsAreDroppedAndTheHandlerMaySwitchItOff)
{
    TReceiverFixture f;
    int calls = 0;
    // The handler counts its calls, throws on "throw" and switches the receiver off from inside
    // its own delivery on "off".
    f.OnMessage([&](const TSyslogMessage &Message) {
        ++calls;
        if (Message.Content == QStringLiteral("throw"))
            throw std::runtime_error("handler failed");
        if (Message.Content == QStringLiteral("off"))
            f.Receiver.SetActive(false);
    });
    f.Receiver.SetActive(true);
    f.Send(QHostAddress::LocalHost, "oscam: throw");
    // The second send below reaching the handler shows the receiver kept running after the
    // handler's exception.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    f.Send(QHostAddress::LocalHost, "oscam: off");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 5000));
    // Switching off from within the handler, in the middle of a delivery, must leave the receiver
    // cleanly off.
    EXPECT_FALSE(f.Receiver.Active());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // frees the closed socket
}

TEST(SyslogReceiver, AFloodFasterThanItsHandlerLeavesTheEventLoopTurning)
{
    TReceiverFixture f;
    f.Receiver.SetActive(true);
    ASSERT_TRUE(f.Receiver.Active());
    int received = 0;
    int ticks = 0;
    int ticksAtFirst = -1;
    bool starved = false;
    // Atomic because the flood thread reads it while the handler on the main thread writes it.
    std::atomic<bool> stop{false};
    // each message costs the handler more than the sender needs to send one
    f.OnMessage([&](const TSyslogMessage &) {
        QElapsedTimer work;
        work.start();
        // Busy-waits 50000 ns (50 µs) per message, longer than one sendto in the flood thread, so
        // the socket never runs dry.
        while (work.nsecsElapsed() < 50000) {
        }
        // The tick count at the first message is the baseline; later ticks prove timers fired
        // while messages kept arriving.
        if (ticksAtFirst < 0)
            ticksAtFirst = ticks;
        // 20000 messages at 50 µs each is at least one second of handler time, about 200 periods
        // of the 5 ms timer; with no tick in all that time the loop is judged starved and the
        // flood is stopped.
        if (++received > 20000 && ticks == ticksAtFirst) {
            starved = true; // no timer has fired in all that time: the event loop never got a turn
            stop = true;
            f.Receiver.SetActive(false);
        }
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Each 5 ms timeout only counts; ticks can rise only when the event loop gets a turn between
    // datagrams.
    timer.start(5);
    // The port is copied before the thread starts, and the thread uses a raw socket, so it touches
    // no Qt object.
    const quint16 port = f.Receiver.BoundPort();
    std::thread flood([&stop, port] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char message[] = "<13>Dec  5 11:33:45 box oscam[12]: flood";
        // sizeof message - 1 leaves out the terminating NUL.
        while (!stop)
            ::sendto(fd, message, sizeof message - 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        ::close(fd);
    });
    // Passes once three timer ticks have followed the first message, or returns early when the
    // handler has declared starvation; gives up after 10 s.
    const bool turned =
        QTest::qWaitFor([&] { return (ticksAtFirst >= 0 && ticks >= ticksAtFirst + 3) || starved; }, 10000);
    // The thread is stopped and joined before any ASSERT, since a fatal failure returning from the
    // test with a joinable std::thread alive would call std::terminate.
    stop = true;
    flood.join();
    f.Receiver.SetActive(false);
    ASSERT_TRUE(turned);
    EXPECT_FALSE(starved);
    // More than 100 handled messages shows the flood actually reached the handler.
    EXPECT_GT(received, 100);
}

TEST(SyslogReceiver, PortInUseFailsWithEverySocketClosed)
{
    QUdpSocket holder;
    // The holder takes a system-chosen IPv4 port, which the receiver is then told to use.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    TSyslogReceiver receiver;
    receiver.SetPort(holder.localPort());
    // Activation fails with ESyslogServer while the port is held, and the receiver stays off.
    EXPECT_THROW(receiver.SetActive(true), ESyslogServer);
    EXPECT_FALSE(receiver.Active());
    holder.close();
    // Succeeds only if the failed attempt left no socket of the receiver's own bound to that port.
    receiver.SetActive(true); // the port is free again
    EXPECT_TRUE(receiver.Active());
    // With a fixed non-zero port, the bound port equals the configured one.
    EXPECT_EQ(receiver.BoundPort(), receiver.Port());
}

TEST(SyslogReceiver, BindErrorTextAddsThePrivilegeHintOnlyForRefusedLowPorts)
{
    // Cases around the 1024 boundary: access errors on 514 and 1023 get the hint, 1024 does not,
    // and an address-in-use error on 514 does not either.
    const struct
    {
        QAbstractSocket::SocketError Error;
        quint16 Port;
        bool Hint;
    } cases[] = {
        {QAbstractSocket::SocketAccessError, 514, true},
        {QAbstractSocket::SocketAccessError, 1023, true},
        {QAbstractSocket::SocketAccessError, 1024, false},
        {QAbstractSocket::AddressInUseError, 514, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Error << " port " << c.Port);
        const QString text =
            TSyslogReceiver::BindErrorText(c.Error, QStringLiteral("The address is protected"), c.Port);
        EXPECT_TRUE(text.startsWith(QStringLiteral("The address is protected")));
        EXPECT_EQ(text.contains(QStringLiteral("below 1024")), c.Hint);
        // The hint carries both "below 1024" and "5514"; neither appears when the hint is not
        // given.
        EXPECT_EQ(text.contains(QStringLiteral("5514")), c.Hint);
    }
}

TEST(SyslogReceiver, SyslogErrorTextPutsTheFixedTextBeforeTheMessage)
{
    // The fixed first line and the passed text are joined by CRLF.
    EXPECT_EQ(SyslogErrorText(QStringLiteral("The bound address is already in use")),
              QStringLiteral("Cannot activate syslog server.\r\nThe bound address is already in use"));
}

TEST(TerminationSignals, TermAndIntArriveAsQtSignals)
{
    TTerminationSignals signals_;
    // The object exists before raising, and the spy records Received with the signal number as its
    // first argument.
    QSignalSpy spy(&signals_, &TTerminationSignals::Received);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    // Delivery reaches Qt later through the event loop, hence the wait; the two arguments show the
    // order of raising is kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 5000));
    EXPECT_EQ(spy[0][0].toInt(), SIGTERM);
    EXPECT_EQ(spy[1][0].toInt(), SIGINT);
}

namespace {

// Sends Count messages to 127.0.0.1:Port at once, with no turn of the event loop in between: the receive buffer
// overflows and the system drops the rest.
void Burst(quint16 Port, int Count, const char *Text = "<13>Dec  5 11:33:45 box oscam[12]: burst")
{
    // A plain datagram socket, used so that the burst is sent without any turn of the Qt event
    // loop.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A fatal failure here returns from Burst only; the caller's later wait then fails.
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < Count; ++i)
        ::sendto(fd, Text, std::strlen(Text), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    ::close(fd);
}

} // namespace

// Messages the system dropped for a full receive buffer are told through Notice, at most once a second, each
// drop once: what was received and what was told lost make what was sent; switching off tells the rest at once.
TEST(SyslogReceiver, DroppedMessagesAreToldAtMostOnceASecondAndAtSwitchOff)
{
    TReceiverFixture f;
    f.Receiver.SetActive(true);
    ASSERT_TRUE(f.Receiver.Active());
    const quint16 port = f.Receiver.BoundPort();
    // Counts the "last" messages received, which tells each burst when its trailing message got
    // through.
    int lasts = 0;
    f.OnMessage([&](const TSyslogMessage &Message) {
        // OnMessage removed the recording slot, so this handler records the messages itself.
        f.Messages << Message;
        lasts += Message.Content == QLatin1String("last") ? 1 : 0;
    });
    QElapsedTimer clock;
    clock.start();
    QStringList notices;
    QList<qint64> noticeTimes;
    // Each notice is kept with its time in nanoseconds on clock, to measure the gap between
    // notices.
    QObject::connect(&f.Receiver, &TSyslogReceiver::Notice, [&](const QString &Text) {
        notices << Text;
        noticeTimes << clock.nsecsElapsed();
    });
    // Anchored so that any notice of another wording fails the match; the capture is the number of
    // lost messages.
    static const QRegularExpression said(
        QStringLiteral("^Syslog: (\\d+) messages lost, they came faster than this program could take them$"));
    // Sums the lost counts over all notices received so far.
    const auto told = [&] {
        int lost = 0;
        for (const QString &notice : notices) {
            const QRegularExpressionMatch match = said.match(notice);
            EXPECT_TRUE(match.hasMatch()) << notice.toStdString();
            lost += match.captured(1).toInt();
        }
        return lost;
    };
    int sent = 0;
    // a burst, then one more message that comes after the drops and brings their count (sent again until one
    // finds room in the buffer; each is received or counted as dropped like the others)
    const auto burst = [&] {
        Burst(port, 3000);
        sent += 3000;
        const int before = lasts;
        // Up to 100 tries, each one "last" datagram and a 100 ms wait; every try counts as sent,
        // because a try that is itself dropped is reported in a later notice like the rest.
        for (int i = 0; i < 100 && lasts == before; ++i) {
            Burst(port, 1, "<13>Dec  5 11:33:45 box oscam[12]: last");
            ++sent;
            // The wait's result is ignored; the loop condition and the ASSERT after it decide.
            static_cast<void>(QTest::qWaitFor([&] { return lasts > before; }, 100));
        }
        ASSERT_GT(lasts, before);
    };
    burst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_GT(told(), 0);
    // Every datagram is either received or told lost, and each exactly once: for example 3001
    // sent, 1201 received and 1800 told.
    EXPECT_EQ(told() + f.Messages.size(), sent);

    // drops right after a notice are told a second later, in one notice
    burst();
    // The notice for this burst is held back by the interval, so the test waits until the
    // accounting catches up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told() + f.Messages.size() >= sent; }, 5000));
    EXPECT_EQ(told() + f.Messages.size(), sent);
    ASSERT_EQ(notices.size(), 2);
    // DropNoticeInterval is compared after scaling by 1000000 against nanosecond times, so it is a
    // number of milliseconds.
    EXPECT_GE(noticeTimes[1] - noticeTimes[0], qint64(TSyslogReceiver::DropNoticeInterval) * 1000000);

    // switched off before the next notice is due: the rest is told at once
    burst();
    // Less than an interval has passed since the second notice, so the drops of this burst are not
    // yet told.
    EXPECT_EQ(notices.size(), 2);
    f.Receiver.SetActive(false);
    // No wait: switching off emits the pending notice at once, from within SetActive(false).
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(told() + f.Messages.size(), sent);
}

// Datagrams of senders outside the allowed list are dropped and counted, told by one notice.
TEST(SyslogReceiver, OnlyAllowedSendersAreTaken)
{
    const QHostAddress one(QStringLiteral("127.0.0.1"));
    const QHostAddress two(QStringLiteral("127.0.0.2"));
    struct TCase
    {
        const char *Title;
        // std::nullopt means no restriction; a list admits only its addresses.
        std::optional<QList<QHostAddress>> Allowed;
        QStringList Taken;   // the peers of the messages taken, in order
        QString RefusedPeer; // the sender the notice names
    };
    const TCase cases[] = {
        {"every sender",
         std::nullopt,
         {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")},
         QString()},
        {"only 127.0.0.2", QList<QHostAddress>{two}, {QStringLiteral("127.0.0.2")}, QStringLiteral("127.0.0.1")},
        {"IPv6 and 127.0.0.1",
         QList<QHostAddress>{QHostAddress(QStringLiteral("::1")), one},
         {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")},
         QStringLiteral("127.0.0.2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        TReceiverFixture f;
        QSignalSpy notices(&f.Receiver, &TSyslogReceiver::Notice);
        f.Receiver.SetAllowedSenders(c.Allowed);
        f.Receiver.SetActive(true);
        QUdpSocket fromOne;
        QUdpSocket fromTwo;
        // The two senders are bound to different loopback addresses so the receiver sees two
        // distinct peers.
        ASSERT_TRUE(fromOne.bind(one, 0));
        ASSERT_TRUE(fromTwo.bind(two, 0));
        fromOne.writeDatagram("oscam: a", one, f.Receiver.BoundPort());
        fromOne.writeDatagram("oscam: b", one, f.Receiver.BoundPort());
        fromTwo.writeDatagram("oscam: c", one, f.Receiver.BoundPort());
        const quint64 refused = 3 - c.Taken.size();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.Messages.size() == c.Taken.size() && f.Receiver.RefusedDatagrams() == refused; }, 5000));
        QStringList peers;
        for (const TSyslogMessage &m : std::as_const(f.Messages))
            peers << m.Peer;
        EXPECT_EQ(peers, c.Taken);
        ASSERT_EQ(notices.size(), refused > 0 ? 1 : 0);
        if (refused > 0) {
            EXPECT_TRUE(notices.at(0).at(0).toString().startsWith(
                QStringLiteral("Syslog: a message from %1 was dropped, the sender is not an allowed sender")
                    .arg(c.RefusedPeer)));
        }
    }
}

// With a bind address the receiver holds the port of that address only.
TEST(SyslogReceiver, ABindAddressTakesThePortOfThatAddressOnly)
{
    TReceiverFixture f;
    // Bound to one IPv4 address, the receiver opens no IPv6 socket.
    f.Receiver.SetBindAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    f.Receiver.SetActive(true);
    ASSERT_TRUE(f.Receiver.Active());
    EXPECT_FALSE(f.Receiver.ListensOnIPv6());
    f.Send(QHostAddress::LocalHost, "oscam: here");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Messages.size() == 1; }, 5000));
    // the port of another address is free
    QUdpSocket other;
    EXPECT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), f.Receiver.BoundPort()));
}

TEST(SyslogReceiver, AddressListsAndTheirCheck)
{
    struct TCase
    {
        QString Bind;
        QString Allowed;
        QStringList Parsed;
        std::optional<QString> Problem;
    };
    // The cases show that the bind address is trimmed, that allowed senders may be separated by
    // commas, semicolons or spaces, that "::" is a valid bind address, and that words which do not
    // parse are skipped while the problem text names the first invalid sender.
    const TCase cases[] = {
        {QString(), QString(), {}, std::nullopt},
        {QStringLiteral(" 127.0.0.1 "),
         QStringLiteral("10.0.0.1, 10.0.0.2;::1  192.168.1.9"),
         {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("::1"), QStringLiteral("192.168.1.9")},
         std::nullopt},
        {QStringLiteral("::"), QStringLiteral("10.0.0.1"), {QStringLiteral("10.0.0.1")}, std::nullopt},
        {QStringLiteral("localhost"),
         QString(),
         {},
         QStringLiteral("The bind address \"localhost\" is not an IP address.")},
        {QString(),
         QStringLiteral("10.0.0.1 10.0.0.256 x"),
         {QStringLiteral("10.0.0.1")},
         QStringLiteral("The allowed sender \"10.0.0.256\" is not an IP address.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Allowed.toStdString());
        QStringList parsed;
        for (const QHostAddress &a : ParseSyslogAddresses(c.Allowed))
            parsed << a.toString();
        EXPECT_EQ(parsed, c.Parsed);
        // No problem is std::nullopt; otherwise a sentence naming the offending text.
        EXPECT_EQ(SyslogAddressProblem(c.Bind, c.Allowed), c.Problem);
    }
    // Blank text gives no list at all, meaning every sender is admitted.
    EXPECT_FALSE(SyslogAllowedSenders(QStringLiteral("  ")).has_value());
    // a list of which no word parses admits nobody
    EXPECT_EQ(SyslogAllowedSenders(QStringLiteral("nobody")), QList<QHostAddress>());
}
