#include "app/SyslogReceiver.h"

#include "common/MessageBox.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#include <memory>

TSyslogReceiver::TSyslogReceiver(QObject *Parent) : QObject(Parent) {}

TSyslogReceiver::~TSyslogReceiver()
{
    SetActive(false);
}

QString TSyslogReceiver::BindErrorText(QAbstractSocket::SocketError Error, const QString &SystemText, quint16 Port)
{
    QString text = SystemText;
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
        for (QUdpSocket *socket : FSockets) {
            socket->disconnect(this);
            socket->close();
            socket->deleteLater();
        }
        FSockets.clear();
        return;
    }

    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    auto ipv4 = std::make_unique<QUdpSocket>(this);
    if (!ipv4->bind(QHostAddress::AnyIPv4, FPort))
        throw ESyslogServer(BindErrorText(ipv4->error(), ipv4->errorString(), FPort));
    const quint16 bound = ipv4->localPort();
    sockets.push_back(std::move(ipv4));
    // QHostAddress::AnyIPv6 binds with IPV6_V6ONLY, so both sockets can share the port.
    auto ipv6 = std::make_unique<QUdpSocket>(this);
    if (ipv6->bind(QHostAddress::AnyIPv6, bound)) {
        sockets.push_back(std::move(ipv6));
    } else if (ipv6->error() != QAbstractSocket::UnsupportedSocketOperationError) {
        // the system has IPv6, but the port cannot be had there
        throw ESyslogServer(BindErrorText(ipv6->error(), ipv6->errorString(), FPort));
    }

    for (auto &socket : sockets) {
        QUdpSocket *s = socket.release();
        connect(s, &QUdpSocket::readyRead, this, [this, s] { ReadPending(s); });
        FSockets.push_back(s);
    }
}

quint16 TSyslogReceiver::BoundPort() const
{
    return FSockets.empty() ? 0 : FSockets.front()->localPort();
}

bool TSyslogReceiver::ListensOnIPv6() const
{
    return FSockets.size() > 1;
}

void TSyslogReceiver::ReadPending(QUdpSocket *Socket)
{
    // The handler may switch the receiver off (and free this socket) while it runs.
    QPointer<QUdpSocket> guard(Socket);
    while (guard && guard->state() == QAbstractSocket::BoundState && guard->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = guard->receiveDatagram(SyslogMaxDatagram);
        if (!datagram.isValid() || datagram.data().isEmpty())
            continue;
        if (!OnSyslog)
            continue;
        try {
            const TSyslogMessage message =
                ParseSyslogMessage(datagram.data(), datagram.senderAddress(), QDateTime::currentDateTime());
            OnSyslog(this, message);
        } catch (...) {
            // errors raised while a message is handled are dropped, as for every received line
        }
    }
}

void ShowSyslogError(const QString &ErrorMessage)
{
    MessageBox().Error(QStringLiteral("Cannot activate syslog server.\r\n") + ErrorMessage);
}
