#pragma once

#include "app/SyslogMessage.h"
#include "common/Exception.h"
#include "protocol/DatagramSocket.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

// Raised when the syslog receiver cannot be switched on; the message says why.
class ESyslogServer final : public Exception
{
public:
    using Exception::Exception;
};

// The syslog receiver: UDP sockets on Port of every local IPv4 address and, when the system has IPv6, of every
// local IPv6 address, or one socket on the bind address when one is set. Datagrams of a sender outside the allowed
// senders (when any are set) are dropped and counted. Every other non-empty datagram (at most SyslogMaxDatagram bytes
// read) is parsed after RFC 3164 and emitted through MessageReceived on the thread that owns the receiver (the main
// thread); slots catch their own errors (one that escapes is dropped here). The sockets read in the rounds they share
// with the thread's other datagram sockets, the monitor links' among them (TDatagramSocket::TurnBudget ms per turn of
// the event loop, each socket at most ReceiveSlice ms), so a flood of messages leaves the window, the timers and the
// monitor links their turns (see TDatagramSocket). Off when created.
class TSyslogReceiver final : public QObject
{
    Q_OBJECT

public:
    explicit TSyslogReceiver(QObject *Parent = nullptr);
    // Switches off.
    ~TSyslogReceiver() override;

    // Local UDP port; a change takes effect at the next switch-on. 0 lets the system choose (BoundPort tells).
    quint16 Port() const { return FPort; }
    void SetPort(quint16 Value) { FPort = Value; }
    // The local address to listen on; a null address (the default) listens on every local address. A change takes
    // effect at the next switch-on.
    const QHostAddress &BindAddress() const { return FBindAddress; }
    void SetBindAddress(const QHostAddress &Value) { FBindAddress = Value; }
    // The senders whose datagrams are taken (an IPv4 address also matches its IPv6-mapped form); nothing (the
    // default): every sender; an empty list: none. Takes effect at once.
    const std::optional<QList<QHostAddress>> &AllowedSenders() const { return FAllowedSenders; }
    void SetAllowedSenders(const std::optional<QList<QHostAddress>> &Value) { FAllowedSenders = Value; }
    // Datagrams dropped because their sender was not allowed, since the receiver was switched on.
    quint64 RefusedDatagrams() const { return FRefused; }

    bool Active() const { return !FSockets.empty(); }
    // On: binds the sockets, or throws ESyslogServer with every socket closed again. Off: closes them. Setting
    // the current state again does nothing.
    void SetActive(bool Value);

    // The port the sockets listen on while active, else 0.
    quint16 BoundPort() const;
    // Messages the system dropped because they came faster than they were read, over every socket (while active).
    quint32 DroppedDatagrams() const;
    // True when an IPv6 socket is open.
    bool ListensOnIPv6() const;
    // Longest time in milliseconds one socket reads in one turn of the event loop. The syslog port takes anybody's
    // datagrams: alone, its sockets read for no longer than the sockets of the thread read together.
    int ReceiveSlice() const { return FReceiveSlice; }
    void SetReceiveSlice(int Value);

    // Least milliseconds between two notices of dropped messages.
    static constexpr int DropNoticeInterval = 1000;

    // The text of a failed bind: the system's message, and for a refused permission the hint that ports below
    // 1024 need privileges and that another port can be set in the settings.
    static QString BindErrorText(QAbstractSocket::SocketError Error, const QString &SystemText, quint16 Port);

Q_SIGNALS:
    // Each message parsed from a non-empty datagram.
    void MessageReceived(const TSyslogMessage &Message);
    // Says once per switch-on, at the first datagram of a sender that is not allowed, that such datagrams are
    // dropped ("Syslog: a message from <address> was dropped, the sender is not an allowed sender; further ones are
    // dropped without a notice"). Says how many messages the system dropped since the last notice ("Syslog: N messages
    // lost, they came faster than this program could take them"), at most once a second (the first a second after a
    // drop became known), and what is left untold when the receiver is switched off (not during its destruction).
    void Notice(const QString &Text);

private:
    void DatagramReceived(const TDatagram &Datagram);
    // Binds a socket of every local IPv4 address and, when the system has IPv6, one of every IPv6 address.
    void BindEveryAddress(std::vector<std::unique_ptr<TDatagramSocket>> &Sockets);
    bool SenderAllowed(const QHostAddress &Sender) const;
    void ReportDropped();

    quint16 FPort = 514;
    QHostAddress FBindAddress;
    std::optional<QList<QHostAddress>> FAllowedSenders;
    quint64 FRefused = 0;
    bool FListensOnIPv6 = false;
    int FReceiveSlice = DefaultTurnBudget;
    // Dropped messages told through OnNotice (of the sockets' counts since switched on), and the notice's timer.
    quint32 FDroppedReported = 0;
    QTimer *FDropNotice = nullptr;
    // Children of the receiver; a socket switched off is closed at once and freed at the next turn of the
    // event loop, since the handler may switch the receiver off from inside the socket's own signal.
    std::vector<TDatagramSocket *> FSockets;
};

// The addresses of a list separated by blanks, commas or semicolons; a word that is not an IPv4 or IPv6 address is
// left out, the first such word given in BadWord (when asked for; else it is left empty).
QList<QHostAddress> ParseSyslogAddresses(const QString &List, QString *BadWord = nullptr);
// The allowed senders of the settings' list: nothing (every sender) when the list is blank, else the addresses
// that parse (none when no word does).
std::optional<QList<QHostAddress>> SyslogAllowedSenders(const QString &List);
// The settings page's check of the bind address (empty: every address) and the allowed senders: the text shown for
// the first one that does not parse ("The bind address "x" is not an IP address." / "The allowed sender "x" is not
// an IP address."), else nothing.
std::optional<QString> SyslogAddressProblem(const QString &BindAddress, const QString &AllowedSenders);

// The text of the error box of a receiver that cannot be switched on: "Cannot activate syslog server.\r\n"
// followed by ErrorMessage (the message of ESyslogServer).
QString SyslogErrorText(const QString &ErrorMessage);
