#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Command-line options of one simulator run.
struct TMonitorSimOptions
{
    QStringList Accounts = {QStringLiteral("mon:secret:4")}; // USER:PASSWORD:MONLEVEL each
    int Rate = -1;              // --rate: log lines per second after "log on" (0: as fast as possible; -1: default)
    int Count = -1;             // --count: lines per "log on" (0: endless; -1: default, endless)
    QString LinesFile;          // --lines: file of log lines to replay instead of generated ones
    int DropEvery = 0;          // --drop-every N: drop every Nth datagram the simulator sends (0: none)
    bool Silent = false;        // --silent: never answer
    bool WrongPassword = false; // --wrong-password: encrypt replies with another password
    bool InjectPlain = false;   // --inject-plain: follow every encrypted reply with an unencrypted log line
    int EcmRate = -1;           // --ecm-rate: ECMs per minute per client in the status counters (-1: default, 30)
    int NotFoundPercent = -1;   // --not-found-percent: share of them not found (-1: default, 2)
    int Threads = 0;            // --threads: client rows beyond client1 and client2
    int ExpiringDays = -1;      // --expiring-days: cardrdr's entitlement that ends soon ends in D days (-1: 10)
    QStringList ExtraArgs;      // anything else, passed as is
};

// Runs the monitor server simulator (tools/monitor-sim, path in SENTREL_MONITOR_SIM) on 127.0.0.1 with a free
// port for one test, and reads back what it received. Stops it (SIGTERM, then kill) in its destructor.
//
//     TMonitorSim Sim;                                   // account mon:secret:4, default log rate
//     ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
//     Client.SetPort(Sim.PortText());
//     ...
//     EXPECT_TRUE(Sim.WaitForText(QStringLiteral("exit")));
//
// The simulator writes one line per datagram it received to its record file, in arrival order (UTF-8):
//     <mode> TAB <user> TAB <text> LF
// mode: "P" plain text, "E" an encrypted packet decoded with an account's password, "X" an encrypted packet no
// account could decode (text is then the codec's message, "user crc failed" or "message crc failed");
// user: the account the datagram belongs to ("-" when none, e.g. for the "login" line itself on plain links);
// text: the decoded command with "\" "\t" "\n" "\r" written as \\ \t \n \r and other control characters as \xHH.
class TMonitorSim final
{
public:
    using TOptions = TMonitorSimOptions;

    // One received datagram, as recorded.
    struct TReceived
    {
        QString Mode;
        QString User;
        QString Text;
    };

    // Starts the simulator and waits (up to 10 s) for its "listening on 127.0.0.1:PORT" line.
    TMonitorSim() : TMonitorSim(TOptions()) {}
    explicit TMonitorSim(const TOptions &Options);
    ~TMonitorSim();
    TMonitorSim(const TMonitorSim &) = delete;
    TMonitorSim &operator=(const TMonitorSim &) = delete;

    // True when it started and still runs; Error() says why not.
    bool Running() const;
    QString Error() const { return FError; }

    quint16 Port() const { return FPort; }
    // The port as decimal text, as TMonitorLink::SetPort wants it.
    QString PortText() const { return QString::number(FPort); }

    // Everything received so far, in arrival order.
    QList<TReceived> Received() const;
    // Only the texts of Received().
    QStringList ReceivedTexts() const;
    // How often Text was received so far (whole text, case-sensitive).
    int CountText(const QString &Text) const;
    // Waits with the event loop running until Text has been received at least MinCount times.
    bool WaitForText(const QString &Text, int TimeoutMs = 5000, int MinCount = 1) const;

    // Path of the record file.
    QString RecordPath() const;

    // A server restart in two steps: Pause stops answering and forgets every session (datagrams are still
    // recorded), Resume starts answering again with no sessions. Each waits (up to 10 s) until the simulator
    // confirmed it; false when it did not.
    bool Pause();
    bool Resume();

    // Sets the card state (0 unknown, 1 needs init, 2 inserted, 3 failure, 4 no card) of the local reader Label
    // ("cardrdr"); waits (up to 10 s) for the simulator's confirmation, false without it or for another label.
    bool SetCard(const QString &Label, int State);

private:
    bool Control(const QByteArray &Command, const QByteArray &Confirmation, const QByteArray &Refusal = {});

    QTemporaryDir FDir;
    QProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};
