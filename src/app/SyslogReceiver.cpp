/*
 * Runs the syslog receiver's sockets. SetActive binds either one socket on the bind address or,
 * through BindEveryAddress, an IPv4 socket and an IPv6 socket on one port. Only once every bind
 * has succeeded are the sockets handed to FSockets with their datagram handler. Each datagram goes
 * through DatagramReceived, which arms the drop-notice timer, filters senders, parses the datagram
 * and emits MessageReceived. ReportDropped runs from that timer and at switch-off, and tells how
 * far the sockets' drop counts have grown past FDroppedReported. The free functions read the
 * settings' address lists for the filter and for the settings page's check.
 */
#include "app/SyslogReceiver.h"

#include "protocol/DatagramSocket.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <memory>

TSyslogReceiver::TSyslogReceiver(QObject *Parent) : QObject(Parent)
{
    // The timer is started only while it is not running, so drop notices come at most once per
    // DropNoticeInterval.
    FDropNotice = new QTimer(this);
    FDropNotice->setSingleShot(true);
    FDropNotice->setTimerType(Qt::PreciseTimer); // never sooner than the interval
    FDropNotice->setInterval(DropNoticeInterval);
    connect(FDropNotice, &QTimer::timeout, this, &TSyslogReceiver::ReportDropped);
}

TSyslogReceiver::~TSyslogReceiver()
{
    // With signals blocked, the final ReportDropped inside SetActive(false) emits no Notice during
    // destruction.
    blockSignals(true); // its receiver may be going as well
    SetActive(false);
}

QString TSyslogReceiver::BindErrorText(QAbstractSocket::SocketError Error, const QString &SystemText, quint16 Port)
{
    QString text = SystemText;
    // Example: a bind to port 514 refused with SocketAccessError gets the hint appended, while the
    // same refusal on port 5514 keeps only the system text.
    if (Error == QAbstractSocket::SocketAccessError && Port < 1024)
        text += QStringLiteral("\r\nPorts below 1024 need administrator privileges on this system. Set another "
                               "port (such as 5514) in the settings and send the syslog there.");
    return text;
}

void TSyslogReceiver::SetActive(bool Value)
{
    if (Value == Active())
        return;
    if (!Value) {
        // The timer is stopped and the pending drops are reported now, while the sockets whose
        // counts DroppedDatagrams sums still exist.
        FDropNotice->stop();
        ReportDropped();
        for (TDatagramSocket *socket : FSockets) {
            // The handler is cleared before the close because this may run inside the socket's own
            // datagram callback; deleteLater frees the socket only after that callback has
            // returned.
            socket->OnDatagram = nullptr;
            socket->Close();
            socket->deleteLater();
        }
        FSockets.clear();
        return;
    }

    // The sockets stay in unique_ptr until every bind succeeds, so a throw frees those already
    // bound and leaves FSockets empty, which keeps the receiver off.
    std::vector<std::unique_ptr<TDatagramSocket>> sockets;
    FListensOnIPv6 = false;
    if (!FBindAddress.isNull()) {
        auto socket = std::make_unique<TDatagramSocket>(this);
        if (!socket->Bind(FBindAddress, FPort))
            throw ESyslogServer(BindErrorText(socket->Error(), socket->ErrorString(), FPort));
        FListensOnIPv6 = FBindAddress.protocol() == QAbstractSocket::IPv6Protocol;
        sockets.push_back(std::move(socket));
    } else {
        BindEveryAddress(sockets);
    }

    // Both counters restart at each switch-on; FDroppedReported is then compared with the sum over
    // the new sockets.
    FDroppedReported = 0;
    FRefused = 0;
    for (auto &socket : sockets) {
        // Ownership moves into FSockets here; each socket is also a child of this receiver through
        // its constructor's parent.
        TDatagramSocket *s = socket.release();
        s->SetMaxDatagram(SyslogMaxDatagram);
        s->SetReceiveSlice(FReceiveSlice);
        s->OnDatagram = [this](const TDatagram &Datagram) { DatagramReceived(Datagram); };
        FSockets.push_back(s);
    }
}

quint16 TSyslogReceiver::BoundPort() const
{
    // Every socket shares one port, because the IPv6 socket binds the port the IPv4 socket got, so
    // the first socket is enough; with FPort 0 this is the port the system chose.
    return FSockets.empty() ? 0 : FSockets.front()->LocalPort();
}

quint32 TSyslogReceiver::DroppedDatagrams() const
{
    quint32 dropped = 0;
    for (const TDatagramSocket *socket : FSockets)
        dropped += socket->DroppedDatagrams();
    return dropped;
}

bool TSyslogReceiver::ListensOnIPv6() const
{
    // FListensOnIPv6 keeps its value after a switch-off, so it counts only while sockets exist.
    return !FSockets.empty() && FListensOnIPv6;
}

void TSyslogReceiver::BindEveryAddress(std::vector<std::unique_ptr<TDatagramSocket>> &Sockets)
{
    auto ipv4 = std::make_unique<TDatagramSocket>(this);
    if (!ipv4->Bind(QHostAddress(QHostAddress::AnyIPv4), FPort))
        throw ESyslogServer(BindErrorText(ipv4->Error(), ipv4->ErrorString(), FPort));
    // With FPort 0 the system picks the port, and reading it back lets the IPv6 socket bind the
    // same one.
    const quint16 bound = ipv4->LocalPort();
    Sockets.push_back(std::move(ipv4));
    // The IPv6 socket takes IPv6 only, so both sockets can share the port.
    auto ipv6 = std::make_unique<TDatagramSocket>(this);
    // UnsupportedSocketOperationError leaves the receiver on IPv4 alone; any other failure throws,
    // and the caller's vector then frees the IPv4 socket.
    if (ipv6->Bind(QHostAddress(QHostAddress::AnyIPv6), bound)) {
        Sockets.push_back(std::move(ipv6));
        FListensOnIPv6 = true;
    } else if (ipv6->Error() != QAbstractSocket::UnsupportedSocketOperationError) {
        // the system has IPv6, but the port cannot be had there
        throw ESyslogServer(BindErrorText(ipv6->Error(), ipv6->ErrorString(), FPort));
    }
}

bool TSyslogReceiver::SenderAllowed(const QHostAddress &Sender) const
{
    // No list admits every sender; an empty list matches nothing, so every sender is refused.
    if (!FAllowedSenders)
        return true;
    return std::any_of(FAllowedSenders->cbegin(), FAllowedSenders->cend(), [&](const QHostAddress &Allowed) {
        return Allowed.isEqual(Sender, QHostAddress::TolerantConversion);
    });
}

void TSyslogReceiver::SetReceiveSlice(int Value)
{
    // The value is kept for the next switch-on and is applied to the sockets already open at once.
    FReceiveSlice = Value;
    for (TDatagramSocket *socket : FSockets)
        socket->SetReceiveSlice(Value);
}

// Every datagram reaches this; the socket has taken it off, whatever it holds. The handler may switch the
// receiver off (the socket then reads no further).
void TSyslogReceiver::DatagramReceived(const TDatagram &Datagram)
{
    // the system's count of dropped messages comes with the datagrams read after the drops
    if (!FDropNotice->isActive() && DroppedDatagrams() > FDroppedReported)
        FDropNotice->start();
    if (!SenderAllowed(Datagram.Sender)) {
        // Every refused datagram is counted, but only the first one since switch-on emits a
        // notice; an exception from a slot is swallowed so the socket goes on reading.
        if (FRefused++ == 0) {
            try {
                Q_EMIT Notice(QStringLiteral("Syslog: a message from %1 was dropped, the sender is not an allowed "
                                             "sender; further ones are dropped without a notice")
                                  .arg(SyslogPeerText(Datagram.Sender)));
            } catch (...) {
            }
        }
        return;
    }
    // Empty datagrams from allowed senders produce no message.
    if (Datagram.Data.isEmpty())
        return;
    try {
        // The time of receipt becomes the timestamp when the datagram carries none.
        const TSyslogMessage message = ParseSyslogMessage(Datagram.Data, Datagram.Sender, QDateTime::currentDateTime());
        Q_EMIT MessageReceived(message);
    } catch (...) {
        // errors raised while a message is handled are dropped, as for every received line
    }
}

void TSyslogReceiver::ReportDropped()
{
    const quint32 dropped = DroppedDatagrams();
    if (dropped <= FDroppedReported)
        return;
    // Example: with a count of 10 and 4 already reported, the notice says 6 messages were lost and
    // 10 is stored; with no new drops nothing is said.
    const quint32 lost = dropped - FDroppedReported;
    FDroppedReported = dropped;
    try {
        Q_EMIT Notice(
            QStringLiteral("Syslog: %1 messages lost, they came faster than this program could take them").arg(lost));
    } catch (...) {
    }
}

QList<QHostAddress> ParseSyslogAddresses(const QString &List, QString *BadWord)
{
    QList<QHostAddress> addresses;
    QString word;
    // The appended blank ends the last word, so a list without a trailing separator still yields
    // its last address.
    const QString separated = List + u' ';
    for (const QChar c : separated) {
        if (c != u' ' && c != u',' && c != u';' && c != u'\t') {
            word += c;
            continue;
        }
        if (word.isEmpty())
            continue;
        QHostAddress address;
        // BadWord is written only while it is still empty, so it keeps the first bad word,
        // provided the caller passes it empty.
        if (address.setAddress(word))
            addresses.append(address);
        else if (BadWord && BadWord->isEmpty())
            *BadWord = word;
        word.clear();
    }
    return addresses;
}

std::optional<QList<QHostAddress>> SyslogAllowedSenders(const QString &List)
{
    // A blank list means no filter, while a list of only bad words yields an empty list that
    // refuses every sender.
    if (List.trimmed().isEmpty())
        return std::nullopt;
    return ParseSyslogAddresses(List);
}

std::optional<QString> SyslogAddressProblem(const QString &BindAddress, const QString &AllowedSenders)
{
    const QString bind = BindAddress.trimmed();
    // A blank bind address stands for every address; any other text must parse as an IP address.
    if (!bind.isEmpty() && QHostAddress(bind).isNull())
        return QStringLiteral("The bind address \"%1\" is not an IP address.").arg(bind);
    QString bad;
    ParseSyslogAddresses(AllowedSenders, &bad);
    if (!bad.isEmpty())
        return QStringLiteral("The allowed sender \"%1\" is not an IP address.").arg(bad);
    return std::nullopt;
}

QString SyslogErrorText(const QString &ErrorMessage)
{
    return QStringLiteral("Cannot activate syslog server.\r\n") + ErrorMessage;
}
