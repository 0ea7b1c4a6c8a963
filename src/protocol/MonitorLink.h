#pragma once

#include "common/Ansi.h"
#include "common/Exception.h"
#include "protocol/LinkHealth.h"
#include "protocol/MonitorTransport.h"
#include "protocol/PacketCodec.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

// The client end of one server's UDP monitor interface. Set Name, Host, Port, User, Pass and Crypted, connect
// the signals, then Connect: it logs in ("login <user> <pass>" on plain links; encrypted links are recognised by
// the user CRC of every packet), sends "keepalive" every KeepAliveInterval ms and "log on" at a tick when the last
// received text was a keep-alive acknowledgement. Received texts are decoded when they begin with "&"; the bytes
// of a line, plain or decoded, are read as UTF-8 when they are valid UTF-8, else as Windows-1252 (ReceivedToText,
// common/Ansi.h); acknowledgements are swallowed; the rest is trimmed and emitted through DataReceived. An
// encrypted link drops every datagram that is not encrypted (counted, UnencryptedDropped, and told once through
// Notice). A reply that cannot be decrypted is shown as the text "ESentrelCrypt: <message>" once, not again while
// the same error repeats without a reply that decodes. Disconnect (also on destruction) sends "exit" when the
// server answered since Connect (a session to end), and nothing else.
//
// Health: every answer (a keep-alive acknowledgement or a decodable reply) feeds a TLinkHealth, and so do replies
// that cannot be decrypted and a host name that is not found (the causes it names); it is checked four times per
// keep-alive interval; HealthChanged is emitted at every change of its state or cause (not during destruction).
// While the server is not answering, each tick is a knock of one datagram: the login on a plain link (a
// restarted server has forgotten it, and answers it at any monlevel; the keep-alive as well when the server
// answers but acknowledges no keep-alive), the keep-alive on an encrypted link. Knocks
// after 5 intervals of silence back off: the keep-alive interval doubles up to eight times its normal value, and
// the answer that ends the silence brings it back. A healthy link keeps the timing above unchanged. The health
// times scale with KeepAliveInterval: no answer after 5 intervals, quiet after 60, the longest interval 8.
//
// Signals are emitted directly on the main thread; slots catch their own errors (one that escapes is dropped
// here). Nothing is emitted during destruction. Main thread only. Create a new object for every new link.
class TMonitorLink final : public QObject
{
    Q_OBJECT

public:
    explicit TMonitorLink(QObject *Parent = nullptr);
    ~TMonitorLink() override;

    // Opens the link and sends the login; returns at once (the texts leave at the next turn of the event loop,
    // once the host's address is known). Throws EConvertError for a port text that is not a number, with nothing
    // open.
    void Connect();
    // Queues "exit" when a reply the link could read came since Connect (a server that rejected the login has no
    // session to end), stops the keep-alive timer and the transport (which still sends the "exit"). Harmless when
    // nothing is open. Connected() is false afterwards.
    void Disconnect();
    // Queues one command (encrypted on encrypted links). Nothing happens for an empty text or while not Connected.
    void Send(const QString &Value);
    // True while the transport exists and its socket is open; says nothing about the server.
    bool Connected() const;

    QString Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    QString Host() const { return FHost; }
    void SetHost(const QString &Value) { FHost = Value; }
    // Monitor port as decimal text; "988" unless set.
    QString Port() const { return FPort; }
    void SetPort(const QString &Value) { FPort = Value; }
    QString User() const { return FUser; }
    void SetUser(const QString &Value) { FUser = Value; }
    // Clear-text password.
    QString Pass() const { return FPass; }
    void SetPass(const QString &Value) { FPass = Value; }
    bool Crypted() const { return FCrypted; }
    void SetCrypted(bool Value) { FCrypted = Value; }

    // Intervals in milliseconds; production code keeps the defaults. Take effect at the next Connect.
    int KeepAliveInterval() const { return FKeepAliveInterval; }
    void SetKeepAliveInterval(int Value) { FKeepAliveInterval = Value; }
    // Receive buffer the transport asks for, in bytes (see TMonitorTransport::WantedReceiveBuffer); takes effect at the
    // next Connect.
    int WantedReceiveBuffer() const { return FWantedReceiveBuffer; }
    void SetWantedReceiveBuffer(int Value) { FWantedReceiveBuffer = Value; }
    // The transport's queue bound (see TMonitorTransport::SetMaxQueuedBytes); takes effect at the next Connect.
    void SetMaxQueuedBytes(qsizetype Value) { FMaxQueuedBytes = Value; }

    // The transport while a link is open (for diagnostics and tests), else null.
    TMonitorTransport *Client() const { return FClient; }

    // Health of the link; Started() is false before Connect and after Disconnect.
    const TLinkHealth &Health() const { return FHealth; }
    // True while the server answers (Live or Quiet): what may be asked of it beyond the link's own knocks.
    bool Answering() const;
    // Unencrypted datagrams an encrypted link dropped since Connect.
    quint32 UnencryptedDropped() const { return FUnencryptedDropped; }
    // Datagrams of the server that never became lines, since this object was made (over all its Connects; it only
    // grows): those the system or the socket's reading queue dropped because they came faster than they were read
    // (TMonitorTransport::DroppedDatagrams), the unencrypted ones an encrypted link refused, and the replies that
    // could not be decrypted.
    quint64 LostDatagrams() const;
    // Milliseconds on the health's clock (monotonic, from the construction of this object).
    qint64 HealthClock() const { return FClock.elapsed(); }
    // One line for a tooltip or label: "not connected" while no link is open, else LinkHealthSummary.
    QString HealthSummary() const;
    // The marker text of the last change (LinkChangeText with this link's host, port and type).
    QString HealthChangeText() const;

Q_SIGNALS:
    // The health state changed (Health().State(), Health().PreviousState()), or the link was closed.
    void HealthChanged();
    // Every received text except keep-alive acknowledgements, decoded and trimmed; Encoding tells how its bytes
    // were written.
    void DataReceived(const QString &Text, TTextEncoding Encoding);
    // A note about the link for its console: emitted at a keep-alive tick when the system dropped datagrams of the
    // server since the last tick because they came faster than they were read ("<name>: N lines lost, they came faster
    // than this program could take them"), and at the first unencrypted datagram an encrypted link drops ("<name>:
    // unencrypted datagrams from the server's address dropped: an encrypted link takes only encrypted replies").
    void Notice(const QString &Text);

private:
    void KeepAliveTimer();
    void ClientRecvData(const QString &Value);
    void HealthTimer();
    // Says, through Notice, how many datagrams the system dropped since the last report.
    void ReportDropped();
    // Reports a received text to the health; a change of state is announced and brings the keep-alive
    // interval back to normal.
    void NoteAnswer(bool LogLine, bool Unprompted);
    // A reply that could not be decrypted: Error is its text; it is passed on the first time only.
    void NoteUndecodable(const QString &Error);
    // The transport's host name look-up answered: Reason is empty when the name was found.
    void HostLookedUp(const QString &Reason);
    // The datagrams of a tick while the server is not answering.
    void Knock();
    void EmitText(const QString &Text, TTextEncoding Encoding);

    QPointer<TMonitorTransport> FClient;
    TPacketCodec FSentrelCrypt;
    QString FName;
    QString FHost;
    QString FPort = QStringLiteral("988");
    QString FUser;
    QString FPass;
    bool FCrypted = false;
    QString FLastResult;
    QTimer *FKeepAlive = nullptr;
    QTimer *FHealthTimer = nullptr;
    TLinkHealth FHealth;
    // Datagrams dropped by the system that Notice has told of (the socket's count since Connect).
    quint32 FDroppedReported = 0;
    QElapsedTimer FClock;
    // A reply the link could read came since Connect: the server took the login, so Disconnect says "exit".
    bool FHadSession = false;
    quint32 FUnencryptedDropped = 0;
    // Datagrams lost (see LostDatagrams) but for those the open transport counts.
    quint64 FLost = 0;
    // The decrypt error last passed on; cleared by a reply that decodes.
    QString FLastDecryptError;
    int FKeepAliveInterval = DefaultKeepAliveInterval;
    int FWantedReceiveBuffer = DefaultReceiveBuffer;
    qsizetype FMaxQueuedBytes = TDatagramSocket::DefaultMaxQueuedBytes;
};
