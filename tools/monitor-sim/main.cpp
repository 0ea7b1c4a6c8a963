// monitor-sim: a monitor server simulator on 127.0.0.1 for tests, benchmarks and trying the program.
//
//   monitor-sim --listen 127.0.0.1:PORT --account USER:PASSWORD:MONLEVEL [--account ...]
//               [--rate LINES_PER_SECOND] [--count N] [--lines FILE] [--record FILE]
//               [--ecm-rate N] [--not-found-percent P] [--threads N] [--expiring-days D]
//               [--drop-every N] [--silent] [--wrong-password] [--inject-plain]
//               [--pause-after S --resume-after S]
//
// Plain links log in with "login USER PASSWORD" ("[AS...]1|USER logged in"); encrypted packets are recognised by
// the user CRC and answered encrypted with that account's password. "keepalive" is answered only for monlevel 4;
// "log on" streams "[LOGnnn]" lines (generated, or replayed from --lines) at --rate lines per second (0: as fast
// as possible), --count lines per "log on" (0: endless); "log off" stops them. Failures get no answer.
//
// The rest is answered as OSCam 2.26.05 does at monlevel 4, one datagram per line ("[IB", "[I-", "[IE"):
// "status" lists the server's threads: the server 's', local reader 'r' cardrdr (card inserted), proxies 'p'
// loopcccam (cccam_ext, logs in as client1) and loopnewcamd (newcamd, as client2), clients 'c' client2 and
// client1 (plus --threads more), and one 'm' row per logged-in monitor session. Counters grow with the time
// since a thread's login: --ecm-rate ECMs per minute per client (the reader as many, each proxy half),
// --not-found-percent of them not found, one in 500 a timeout, response times 80-400 ms.
// "details" (the server's settings), "details TID" (the reader's card with an active, an expired and an
// entitlement ending in --expiring-days days; another thread's status line; "Invalid TID"), "version",
// "getuser", "commands", "reread", "setserver NAME=VALUE" (answered, nothing set), "debug N" (the level in the
// details, and a "(monitor) all debug_level=N" log line to every session whose log is on; "debug" alone does
// nothing) and "setuser USER PARAM VALUE": "disabled 1" takes the client rows of USER away and the proxy logging
// in as USER loses its login (protocol cccam, idle counted from 1970), "disabled 0" brings both back (the client under
// a new thread id). Simulator only: "sim card LABEL STATE" sets a local reader's card state (0..4), unanswered like any
// command the server does not know. Faults: --silent never answers, --wrong-password encrypts replies under another
// password (they never decode),
// --inject-plain follows every encrypted datagram with an unencrypted "[LOGnnn]... INJECTED ..." line from the
// same address and port (what a spoofed or confused sender would put on an encrypted link).
// The first line on standard output is "listening on 127.0.0.1:PORT". SIGTERM or SIGINT ends it.
//
// A server restart: "pause" on standard input (or --pause-after seconds) stops the server: every session and its
// log stream is forgotten and datagrams are recorded but get no answer; "resume" (or --resume-after seconds
// after the pause) starts it again with no sessions, so plain links must log in again. Each prints "paused" or
// "resumed" on standard output; "card LABEL STATE" sets a card state like "sim card" and prints "card set".
#include "common/Ansi.h"
#include "protocol/PacketCodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char Byte = 1;
    [[maybe_unused]] const auto Written = write(SignalPipe[1], &Byte, 1);
}

struct TAccount
{
    QString User;
    QString Pass;
    int Level = 0;
    QByteArray UserCrc;
};

struct TOptions
{
    QList<TAccount> Accounts;
    double Rate = 5;
    qint64 Count = 0;
    QStringList Lines;
    int DropEvery = 0;
    bool Silent = false;
    bool WrongPassword = false;
    bool InjectPlain = false;
    double PauseAfter = -1;
    double ResumeAfter = -1;
    double EcmRate = 30;        // ECMs per minute each client asks for
    double NotFoundPercent = 2; // of them not found
    int ExtraThreads = 0;       // client rows beyond client1 and client2
    int ExpiringDays = 10;      // the card's third entitlement ends in this many days
};

// One monitor client, known by its address and port.
struct TSession
{
    QHostAddress Address;
    quint16 Port = 0;
    int Account = -1; // index into the accounts, -1 before a login
    bool Crypted = false;
    int Seq = 0;
    bool LogOn = false;
    qint64 Sent = 0; // log lines sent since "log on"
    QElapsedTimer Since;
    std::unique_ptr<QTimer> Stream;
    QDateTime LoginTime;
    qint64 LastCommand = 0; // seconds since 1970
};

// One thread of the simulated server, as its status line shows it. Counters are not stored: they follow from
// the login time and the ECM rate (see TMonitorSim::Row).
struct TSimThread
{
    quint32 Tid = 0;
    char Type = 'c';
    QString Label;
    int AU = 0;
    bool Crypted = false;
    QString Address;
    int Port = 0;
    QString Protocol;     // as shown now
    QString BaseProtocol; // as shown while logged in ("cccam_ext" shows as "cccam" after a lost login)
    QString Account;      // the account a client or a proxy logs in with ("" none)
    qint64 Login = 0;     // seconds since 1970
    double EcmPerMinute = 0;
    int ServiceShift = 0;     // where in the channel list this thread starts
    bool NeverActive = false; // no exchange since its login: idle counts from 1970
    int CardState = 2;        // local readers: 0 unknown, 1 needs init, 2 inserted, 3 failure, 4 no card
    QString SessionKey;       // monitor rows: the session they stand for
};

struct TService
{
    quint16 Caid;
    quint32 Provid;
    quint16 Srvid;
    const char *Name;
};

// What the clients watch, in turn.
const TService Services[] = {
    {0x0963, 0x000000, 0x2E0F, "Channel One HD"}, {0x0963, 0x000000, 0x2BC2, "News 24"},
    {0x098C, 0x000000, 0x0D1C, "Nature Docs"},    {0x1702, 0x000000, 0x0D2E, "Kids TV"},
    {0x0500, 0x023800, 0x03F0, "Sports 2"},
};

const char *const ServerVersion = "2.26.05-11960";
// The shape of a target triple, with the simulator as its vendor.
const char *const ServerSystem = "x86_64-monitorsim-linux-gnu";

// The parameters "setuser" knows, in the server's order.
const char *const SetUserTokens[] = {"au",       "sleep",      "uniq",    "monlevel",  "group",
                                     "services", "betatunnel", "ident",   "caid",      "chid",
                                     "class",    "hostname",   "expdate", "keepalive", "disabled"};

const char *const Commands[] = {"login",   "exit",      "log",      "status",    "shutdown",
                                "reload",  "details",   "version",  "debug",     "getuser",
                                "setuser", "setserver", "commands", "keepalive", "reread"};

// A 32-bit mix for values that look random but repeat from run to run.
quint32 Mix(quint32 X)
{
    X ^= X >> 16;
    X *= 0x7FEB352Du;
    X ^= X >> 15;
    X *= 0x846CA68Bu;
    X ^= X >> 16;
    return X;
}

// Generated log lines: %1 is a varying number, the rest as a busy server writes them.
const char *const LogTemplates[] = {
    " 2C850DB c      (ecm) client1 (0963&000000/0000/2E0F/93:%1): found (112 ms) by cardrdr",
    "375EB401 c      (ecm) client2 (1702&000000/1FFF/0D2E/8C:%1): not found (401 ms) by loopnewcamd",
    " 78E894D p   (reader) loopcccam [cccam] card 0963:000000 ecm=%1",
    "3C796B36 p  (newcamd) loopnewcamd ecm request 0x1702(0x000000) sid 0x0d2e pid %1",
    " 2C850DB c   (client) client1 (0500&023800/0000/03F0/88:%1): found (97 ms) by loopcccam",
    "75EC7694 r   (reader) cardrdr [videoguard2] ecm 0963&000000/2E0F served (%1)",
};

QString Escape(const QString &Text)
{
    QString Result;
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U == u'\\')
            Result += QStringLiteral("\\\\");
        else if (U == u'\t')
            Result += QStringLiteral("\\t");
        else if (U == u'\n')
            Result += QStringLiteral("\\n");
        else if (U == u'\r')
            Result += QStringLiteral("\\r");
        else if (U < 0x20 || U == 0x7F)
            Result += QStringLiteral("\\x%1").arg(static_cast<int>(U), 2, 16, QLatin1Char('0'));
        else
            Result += C;
    }
    return Result;
}

class TMonitorSim final : public QObject
{
public:
    TMonitorSim(TOptions Options, QFile *Record) : FOptions(std::move(Options)), FRecord(Record)
    {
        connect(&FSocket, &QUdpSocket::readyRead, this, &TMonitorSim::ReadPending);
        FStart = QDateTime::currentDateTime();
        BuildThreads();
    }

    bool Listen(quint16 Port)
    {
        if (!FSocket.bind(QHostAddress(QHostAddress::LocalHost), Port))
            return false;
        const int Size = 4 * 1024 * 1024;
        const auto Fd = static_cast<int>(FSocket.socketDescriptor());
        if (setsockopt(Fd, SOL_SOCKET, SO_SNDBUFFORCE, &Size, sizeof Size) != 0)
            setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &Size, sizeof Size);
        return true;
    }
    quint16 LocalPort() const { return FSocket.localPort(); }

    // The server stops (sessions and streams forgotten, no answers) or starts again.
    void Pause()
    {
        FPaused = true;
        FSessions.clear();
        std::erase_if(FThreads, [](const TSimThread &T) { return T.Type == 'm'; });
        std::printf("paused\n");
        std::fflush(stdout);
    }
    void Resume()
    {
        FPaused = false;
        std::printf("resumed\n");
        std::fflush(stdout);
    }

    // Sets the card state (0..4) of the local reader Label; false when there is none.
    bool SetCard(const QString &Label, int State)
    {
        for (TSimThread &T : FThreads) {
            if (T.Type == 'r' && T.Label == Label) {
                T.CardState = State;
                return true;
            }
        }
        return false;
    }

private:
    static qint64 Now() { return QDateTime::currentSecsSinceEpoch(); }

    // The server's threads at its start, in the server's order: itself, local readers, proxies, clients (the
    // monitor sessions follow as they log in).
    void BuildThreads()
    {
        const qint64 Start = FStart.toSecsSinceEpoch();
        const double Rate = FOptions.EcmRate;
        auto Add = [&](quint32 Tid, char Type, const char *Label, int AU, bool Crypted, const char *Address, int Port,
                       const char *Protocol, const char *Account, double EcmPerMinute) {
            TSimThread T;
            T.Tid = Tid;
            T.Type = Type;
            T.Label = QString::fromLatin1(Label);
            T.AU = AU;
            T.Crypted = Crypted;
            T.Address = QString::fromLatin1(Address);
            T.Port = Port;
            T.Protocol = T.BaseProtocol = QString::fromLatin1(Protocol);
            T.Account = QString::fromLatin1(Account);
            T.Login = Start;
            T.EcmPerMinute = EcmPerMinute;
            T.ServiceShift = static_cast<int>(FThreads.size());
            FThreads.push_back(T);
        };
        Add(0, 's', "root", 0, false, "127.0.0.1", 0, "server", "", 0);
        Add(0x75EC7694, 'r', "cardrdr", 1, false, "0.0.0.0", 0, "mouse", "", Rate);
        Add(0x078E894D, 'p', "loopcccam", -1, true, "127.0.0.1", 19882, "cccam_ext", "client1", Rate / 2);
        Add(0x3C796B36, 'p', "loopnewcamd", -1, true, "127.0.0.1", 19881, "newcamd", "client2", Rate / 2);
        Add(0x375EB401, 'c', "client2", 0, true, "127.0.0.1", 41888, "newcamd", "client2", Rate);
        Add(0x02C850DB, 'c', "client1", 0, true, "127.0.0.1", 51758, "cccam_ext", "client1", Rate);
        for (int I = 1; I <= FOptions.ExtraThreads; ++I) {
            const QByteArray User = QStringLiteral("user%1").arg(I, 4, 10, QLatin1Char('0')).toLatin1();
            Add(NewTid(), 'c', User.constData(), 0, true, "127.0.0.1", 20000 + (I * 7) % 40000,
                I % 2 ? "newcamd" : "cccam_ext", User.constData(), Rate);
        }
    }

    // A thread id no thread has (the server's are random as well).
    quint32 NewTid()
    {
        for (;;) {
            const quint32 Tid = Mix(++FTidSeed * 0x9E3779B9u);
            if (Tid != 0 &&
                std::none_of(FThreads.cbegin(), FThreads.cend(), [Tid](const TSimThread &T) { return T.Tid == Tid; }))
                return Tid;
        }
    }

    static QString Key(const QHostAddress &Address, quint16 Port)
    {
        return Address.toString() + QLatin1Char(':') + QString::number(Port);
    }

    void ReadPending()
    {
        while (FSocket.hasPendingDatagrams()) {
            const QNetworkDatagram Datagram = FSocket.receiveDatagram();
            if (Datagram.isValid())
                Handle(Datagram);
        }
    }

    void Record(const char *Mode, const QString &User, const QString &Text)
    {
        if (!FRecord)
            return;
        FRecord->write(QByteArray(Mode) + '\t' + User.toUtf8() + '\t' + Escape(Text).toUtf8() + '\n');
        FRecord->flush();
    }

    void Handle(const QNetworkDatagram &Datagram)
    {
        const QString Text = AnsiToText(Datagram.data());
        const QString SessionKey = Key(Datagram.senderAddress(), static_cast<quint16>(Datagram.senderPort()));
        TSession *Session = FSessions.value(SessionKey).get();

        QString Command = Text;
        if (Text.startsWith(QLatin1Char('&'))) {
            const QByteArray Packet = TextToAnsi(Text);
            int Found = -1;
            for (int I = 0; I < FOptions.Accounts.size(); ++I) {
                if (Packet.mid(1, 4) == FOptions.Accounts.at(I).UserCrc) {
                    Found = I;
                    break;
                }
            }
            if (Found < 0) {
                Record("X", QStringLiteral("-"), QStringLiteral("user crc failed"));
                return;
            }
            const TAccount &Account = FOptions.Accounts.at(Found);
            TPacketCodec Codec;
            Codec.SetUser(Account.User);
            Codec.SetPass(Account.Pass);
            try {
                Command = AnsiToText(Codec.Decrypt(Text));
            } catch (const EPacketCodec &E) {
                Record("X", Account.User, E.Message());
                return;
            }
            Record("E", Account.User, Command);
            if (FPaused)
                return;
            Session = Open(SessionKey, Datagram);
            Session->Account = Found;
            Session->Crypted = true;
            AddMonitorRow(SessionKey, *Session);
        } else {
            Record("P",
                   Session && Session->Account >= 0 ? FOptions.Accounts.at(Session->Account).User : QStringLiteral("-"),
                   Text);
            if (FPaused)
                return;
            if (!Session)
                Session = Open(SessionKey, Datagram);
            Session->Crypted = false;
        }
        Execute(SessionKey, *Session, Command.trimmed());
    }

    TSession *Open(const QString &SessionKey, const QNetworkDatagram &Datagram)
    {
        auto &Slot = FSessions[SessionKey];
        if (!Slot) {
            Slot = std::make_unique<TSession>();
            Slot->Address = Datagram.senderAddress();
            Slot->Port = static_cast<quint16>(Datagram.senderPort());
            Slot->LoginTime = QDateTime::currentDateTime();
        }
        return Slot.get();
    }

    void Execute(const QString &SessionKey, TSession &Session, const QString &Command)
    {
        const QString Verb = Command.section(QLatin1Char(' '), 0, 0);
        const QString Rest = Command.section(QLatin1Char(' '), 1);
        if (Verb == QLatin1String("login")) {
            const QString User = Rest.section(QLatin1Char(' '), 0, 0);
            const QString Pass = Rest.section(QLatin1Char(' '), 1);
            for (int I = 0; I < FOptions.Accounts.size(); ++I) {
                const TAccount &Account = FOptions.Accounts.at(I);
                if (Account.User == User && Account.Pass == Pass && Account.Level > 0) {
                    Session.Account = I;
                    Session.LoginTime = QDateTime::currentDateTime();
                    Session.LastCommand = Now();
                    std::erase_if(FThreads, [&](const TSimThread &T) { return T.SessionKey == SessionKey; });
                    AddMonitorRow(SessionKey, Session);
                    Reply(Session, QStringLiteral("A"), {QStringLiteral("1|%1 logged in").arg(User)});
                    return;
                }
            }
            Session.Account = -1; // wrong user or password: silence
            return;
        }
        if (Session.Account < 0)
            return; // nothing before a login
        Session.LastCommand = Now();
        const TAccount &Account = FOptions.Accounts.at(Session.Account);
        const bool Admin = Account.Level > 3;
        if (Verb == QLatin1String("keepalive")) {
            if (Admin)
                Reply(Session, QStringLiteral("K"), {QStringLiteral("keepalive_ack")});
        } else if (Command == QLatin1String("log on")) {
            if (!Session.LogOn)
                StartStream(Session);
        } else if (Command == QLatin1String("log off")) {
            Session.LogOn = false;
            Session.Stream.reset();
        } else if (Verb == QLatin1String("status")) {
            QStringList Lines;
            int Numbers[128] = {};
            for (const TSimThread &T : FThreads)
                Lines << Row(T, T.Type == 's' ? 0 : ++Numbers[T.Type & 0x7F]);
            Reply(Session, QStringLiteral("I"), Lines);
        } else if (Verb == QLatin1String("version")) {
            Reply(Session, QStringLiteral("V"),
                  {QStringLiteral("version=%1, system=%2")
                       .arg(QLatin1String(ServerVersion), QLatin1String(ServerSystem))});
        } else if (Verb == QLatin1String("details")) {
            Details(Session, Rest.trimmed());
        } else if (Verb == QLatin1String("getuser") && Admin) {
            QStringList Lines;
            for (const QString &User : Users())
                Lines << User;
            Lines << QStringLiteral(" %1 User registered").arg(Lines.size());
            Reply(Session, QStringLiteral("U"), Lines);
        } else if (Verb == QLatin1String("setuser") && Admin) {
            SetUser(Session, Rest.trimmed());
        } else if (Verb == QLatin1String("commands") && Admin) {
            QStringList Lines;
            for (const char *Name : Commands)
                Lines << QStringLiteral("commands: ") + QLatin1String(Name);
            Reply(Session, QStringLiteral("S"), Lines);
        } else if (Verb == QLatin1String("sim")) {
            // Simulator only: "sim card <label> <state 0-4>". No answer, like any command the server does not know.
            bool Ok = false;
            const int State = Rest.section(QLatin1Char(' '), 2, 2).toInt(&Ok);
            if (Rest.section(QLatin1Char(' '), 0, 0) == QLatin1String("card") && Ok && State >= 0 && State <= 4)
                SetCard(Rest.section(QLatin1Char(' '), 1, 1), State);
        } else if (Verb == QLatin1String("debug") && Admin) {
            // the server reads the argument as atoi does; without one it does nothing
            if (Command.contains(QLatin1Char(' '))) {
                FDebugLevel = LeadingNumber(Rest.trimmed());
                // a log line like any other: to every session whose log is on, the sender's only if its log is on
                const QString Line =
                    QStringLiteral("%1 m  (monitor) all debug_level=%2").arg(MonitorId(Session)).arg(FDebugLevel);
                for (const auto &Other : std::as_const(FSessions)) {
                    if (Other && Other->Account >= 0 && Other->LogOn)
                        SendLog(*Other, Line);
                }
            }
        } else if (Verb == QLatin1String("reread")) {
            Reply(Session, QStringLiteral("S"), {QStringLiteral("reread")});
        } else if (Verb == QLatin1String("setserver") && Admin) {
            SetServer(Session, Rest);
        } else if (Verb == QLatin1String("exit")) {
            std::erase_if(FThreads, [&](const TSimThread &T) { return T.SessionKey == SessionKey; });
            FSessions.remove(SessionKey);
        }
    }

    // The number at the start of Text as atoi reads it (0 when there is none).
    static int LeadingNumber(const QString &Text)
    {
        qsizetype End = 0;
        if (End < Text.size() && (Text.at(End) == QLatin1Char('-') || Text.at(End) == QLatin1Char('+')))
            ++End;
        while (End < Text.size() && Text.at(End).isDigit())
            ++End;
        return Text.left(End).toInt();
    }

    // "setserver NAME=VALUE" as the server answers it; no setting changes here.
    void SetServer(TSession &Session, const QString &Arguments)
    {
        static const char *const Names[] = {
            "clienttimeout", "fallbacktimeout", "clientmaxidle",   "cachedelay",          "bindwait",
            "netprio",       "sleep",           "unlockparental",  "serialreadertimeout", "maxlogsize",
            "showecmdw",     "waitforcards",    "preferlocalcards"};
        const QStringList Parts = Arguments.split(QLatin1Char('='), Qt::SkipEmptyParts);
        QString Text;
        if (Parts.size() != 2) {
            Text = QStringLiteral("setserver failed - wrong number of parameters (%1)").arg(Parts.size());
        } else {
            const QString Name = Parts.at(0).trimmed().toLower();
            const bool Known = std::any_of(std::begin(Names), std::end(Names),
                                           [&](const char *N) { return Name == QLatin1String(N); });
            Text = Known ? QStringLiteral("setserver done - param %1 set to %2").arg(Name, Parts.at(1).trimmed())
                         : QStringLiteral("setserver failed - parameter %1 not exist").arg(Name);
        }
        Reply(Session, QStringLiteral("S"), {Text});
    }

    QString MonitorId(const TSession &Session) const
    {
        return QStringLiteral("%1").arg(MonitorTid(Session), 8, 16, QLatin1Char(' ')).toUpper();
    }
    static quint32 MonitorTid(const TSession &Session) { return 0x70D90000u + Session.Port; }

    void AddMonitorRow(const QString &SessionKey, const TSession &Session)
    {
        if (std::any_of(FThreads.cbegin(), FThreads.cend(),
                        [&](const TSimThread &T) { return T.SessionKey == SessionKey; }))
            return;
        TSimThread T;
        T.Tid = MonitorTid(Session);
        T.Type = 'm';
        T.Label = FOptions.Accounts.at(Session.Account).User;
        T.Crypted = Session.Crypted;
        T.Address = Session.Address.toString();
        T.Port = Session.Port;
        T.Protocol = T.BaseProtocol = QStringLiteral("monitor");
        T.Login = Session.LoginTime.toSecsSinceEpoch();
        T.SessionKey = SessionKey;
        FThreads.push_back(T);
    }

    // Account names as "getuser" lists them: the monitor accounts, then the clients'.
    QStringList Users() const
    {
        QStringList Result;
        for (const TAccount &Account : FOptions.Accounts)
            Result << Account.User;
        for (const TSimThread &T : FThreads) {
            if (!T.Account.isEmpty() && !Result.contains(T.Account))
                Result << T.Account;
        }
        for (auto It = FDisabledRows.cbegin(); It != FDisabledRows.cend(); ++It) {
            if (!Result.contains(It.key()))
                Result << It.key();
        }
        return Result;
    }

    // The number the server gives a thread: its place among the threads of its type (the server's own is 0).
    int NumberOf(const TSimThread &T) const
    {
        if (T.Type == 's')
            return 0;
        int Number = 0;
        for (const TSimThread &Other : FThreads) {
            Number += Other.Type == T.Type ? 1 : 0;
            if (&Other == &T)
                break;
        }
        return Number;
    }

    // A thread's status line (without the "[I....]" prefix), as the server writes it now.
    QString Row(const TSimThread &T, int Number) const
    {
        const qint64 Time = Now();
        const qint64 Online = Time - T.Login;
        qint64 Idle = 0, Found = 0, NotFound = 0, Cache = 0, Timeouts = 0, EmmOk = 0, EmmNotOk = 0, Last = 0;
        QString Service =
            T.Type == 'c' || T.Type == 'p' ? QStringLiteral("FFFE@FFFFFE:FFFE") : QStringLiteral("0000@000000:0000");
        QString Channel;
        if (T.Type == 'm') {
            const auto Session = FSessions.value(T.SessionKey);
            Idle = Session ? Time - Session->LastCommand : 0;
        } else if (T.NeverActive) {
            Idle = Time; // the server counts from 1970 when nothing happened since the login
        } else if (T.EcmPerMinute > 0) {
            // ECMs come at the rate since the login; not found, timeouts and cache hits are shares of them.
            const qint64 Total = static_cast<qint64>(static_cast<double>(Online) * T.EcmPerMinute / 60.0);
            Idle = Online - static_cast<qint64>(static_cast<double>(Total) * 60.0 / T.EcmPerMinute);
            Timeouts = Total / 500;
            NotFound = static_cast<qint64>(static_cast<double>(Total) * FOptions.NotFoundPercent / 100.0);
            Found = std::max<qint64>(0, Total - NotFound - Timeouts);
            Cache = T.Type == 'c' ? Found / 6 : 0;
            if (Total > 0) {
                // Local readers serve the 0963 channels only.
                const int Count = T.Type == 'r' ? 2 : static_cast<int>(std::size(Services));
                const TService &S = Services[(Total / 50 + T.ServiceShift) % Count];
                Service = QStringLiteral("%1@%2:%3")
                              .arg(S.Caid, 4, 16, QLatin1Char('0'))
                              .arg(S.Provid, 6, 16, QLatin1Char('0'))
                              .arg(S.Srvid, 4, 16, QLatin1Char('0'))
                              .toUpper();
                if (T.Type == 'c')
                    Channel = QString::fromLatin1(S.Name);
                Last = 80 + Mix(T.Tid ^ static_cast<quint32>(Total)) % 321;
            }
        } else if (T.Type != 's') {
            Idle = Online;
        }
        if (T.Type == 'r') {
            EmmOk = Online / 45;
            EmmNotOk = Online / 900;
            Last = 10 + T.CardState;
        }
        const QDateTime Login = QDateTime::fromSecsSinceEpoch(T.Login);
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|")
                   .arg(QStringLiteral("%1").arg(T.Tid, 8, 16, QLatin1Char(' ')).toUpper(),
                        QString(QLatin1Char(T.Type)), QString::number(Number), T.Label, QString::number(T.AU),
                        QString::number(T.Crypted ? 1 : 0), T.Address, QString::number(T.Port), T.Protocol) +
               QStringLiteral(" %1|%2|%3|%4|%5|%6|0|")
                   .arg(Login.toString(QStringLiteral("dd.MM.yy")), Login.toString(QStringLiteral("hh:mm:ss")),
                        QString::number(Online), Service, Channel, QString::number(Idle)) +
               QStringLiteral("%1|%2|%3|0|%4|%5|%6|%7")
                   .arg(QString::number(Found), QString::number(NotFound), QString::number(Cache),
                        QString::number(Timeouts), QString::number(EmmOk), QString::number(EmmNotOk),
                        QString::number(Last));
    }

    void Details(TSession &Session, const QString &Argument)
    {
        // The id reads as the server's sscanf("%X") does: leading hex digits; none means 0, which finds nothing.
        quint32 Tid = 0;
        const TSimThread *Thread = nullptr;
        if (Argument.isEmpty()) {
            Thread = &FThreads.front();
        } else {
            qsizetype Digits = 0;
            while (Digits < Argument.size() && Digits < 8 && std::isxdigit(Argument.at(Digits).toLatin1()))
                ++Digits;
            bool Read = false;
            Tid = Argument.left(Digits).toUInt(&Read, 16);
            for (const TSimThread &T : FThreads) {
                if (Read && T.Tid == Tid) {
                    Thread = &T;
                    break;
                }
            }
        }
        auto Line = [](quint32 Id, const QString &Text) {
            return QStringLiteral("%1|").arg(Id, 8, 16, QLatin1Char(' ')).toUpper() + Text;
        };
        QStringList Lines;
        if (!Thread) {
            Lines << Line(Tid, QStringLiteral("Invalid TID"));
        } else if (Thread->Type == 's') {
            const QString LogFile = QDir::tempPath() + QStringLiteral("/monitor-sim/oscam.log");
            for (const QString &Item :
                 {QStringLiteral("Version=") + QLatin1String(ServerVersion),
                  QStringLiteral("System=") + QLatin1String(ServerSystem),
                  QStringLiteral("DebugLevel=%1").arg(FDebugLevel), QStringLiteral("MaxClients=UNLIMITED"),
                  QStringLiteral("ClientMaxIdle=120 sec"), QStringLiteral("MaxLogsize=10 Kb"),
                  QStringLiteral("ClientTimeout=5000 ms"), QStringLiteral("CacheDelay=0 ms"),
                  QStringLiteral("WaitforCards=1"), QStringLiteral("LogFile=") + LogFile,
                  // the server sends the last line again here
                  QStringLiteral("LogFile=") + LogFile, QStringLiteral("Sleep=0"),
                  QStringLiteral("Monitorport=%1").arg(LocalPort()), QStringLiteral("Nice=99"),
                  QStringLiteral("Restartmode=no")})
                Lines << Line(0, Item);
        } else if (Thread->Type == 'r') {
            for (const QString &Text : ReaderDetails(*Thread))
                Lines << Line(Thread->Tid, Text);
        } else {
            // The status line with its own "[\x01--CCC]" prefix and line end inside the details line.
            Lines << Line(Thread->Tid,
                          QStringLiteral("[\x01--CCC]") + Row(*Thread, NumberOf(*Thread)) + QLatin1Char('\n'));
        }
        Reply(Session, QStringLiteral("D"), Lines);
    }

    // A local reader's card and its entitlements: one active, one expired, one ending in --expiring-days.
    QStringList ReaderDetails(const TSimThread &Reader) const
    {
        if (Reader.CardState != 2)
            return {QStringLiteral("Cardsystem: - Reader: %1 ValidTo: n/a HexSerial: 00 00 00 00 00 00 00 00  ATR: ")
                        .arg(Reader.Label),
                    QStringLiteral("No entitlements for the reader.")};
        const qint64 Day = 86400;
        const qint64 Today = Now() / Day * Day; // midnight UTC, as the server judges "active"
        struct TItem
        {
            const char *Type;
            quint64 Id;
            qint64 StartDays;
            qint64 EndDays;
            const char *Name;
        };
        const TItem Items[] = {
            {"tier", 0x0000000000000101ull, -200, 365, "Basic Package"},
            {"tier", 0x0000000000000102ull, -400, -30, "Sports Package"},
            {"tier", 0x0000000000000103ull, -335, FOptions.ExpiringDays, "Movies Package"},
        };
        // "%Y-%m-%d %H:%M %z" in local time
        auto Stamp = [](qint64 Seconds) {
            const QDateTime Time = QDateTime::fromSecsSinceEpoch(Seconds);
            const int Offset = Time.offsetFromUtc();
            const int Minutes = std::abs(Offset) / 60;
            return Time.toString(QStringLiteral("yyyy-MM-dd hh:mm ")) + QLatin1Char(Offset < 0 ? '-' : '+') +
                   QStringLiteral("%1%2")
                       .arg(Minutes / 60, 2, 10, QLatin1Char('0'))
                       .arg(Minutes % 60, 2, 10, QLatin1Char('0'));
        };
        qint64 ValidTo = 0;
        QStringList Result;
        for (const TItem &Item : Items) {
            const qint64 End = Today + Item.EndDays * Day;
            ValidTo = std::max(ValidTo, End);
            Result << QStringLiteral("%1 Type: %2 CAID: 0963 Provid: 000000 ID: %3 Class: 00000000 StartDate: %4 "
                                     "ExpireDate: %5 Name: %6")
                          .arg(End > Today ? QStringLiteral("active ") : QStringLiteral("expired"),
                               QLatin1String(Item.Type),
                               QStringLiteral("%1").arg(Item.Id, 16, 16, QLatin1Char('0')).toUpper(),
                               Stamp(Today + Item.StartDays * Day), Stamp(End), QLatin1String(Item.Name));
        }
        // The serial and ATR are hex bytes each followed by a blank, as the server writes them.
        Result.prepend(
            QStringLiteral("Cardsystem: videoguard2 Reader: %1 ValidTo: %2 HexSerial: 00 00 00 00 1A 2B 3C 4D  "
                           "ATR: 3F FF 95 00 FF 91 81 71 FF 47 00 44 4E 41 53 50 31 34 32 20 52 65 76 47 43 34 63 ")
                .arg(Reader.Label, QDateTime::fromSecsSinceEpoch(ValidTo).toString(QStringLiteral("yyyy-MM-dd"))));
        return Result;
    }

    // "setuser <user> <parameter> <value>" with the server's answers; only "disabled" changes anything here.
    void SetUser(TSession &Session, const QString &Args)
    {
        const QString Head = QStringLiteral("setuser: ") + Args;
        const QStringList Parts = Args.split(QRegularExpression(QStringLiteral("[ =]")), Qt::SkipEmptyParts);
        QStringList Lines{Head + QStringLiteral(" check")};
        if (Parts.size() != 3) {
            Lines << Head + QStringLiteral(" failed - wrong number of parameters (%1)").arg(Parts.size())
                  << Head + QStringLiteral(" end");
        } else if (!Users().contains(Parts.at(0))) {
            Lines << Head + QStringLiteral(" failed - user %1 not found").arg(Parts.at(0))
                  << Head + QStringLiteral(" end");
        } else if (std::none_of(std::begin(SetUserTokens), std::end(SetUserTokens),
                                [&](const char *Token) { return Parts.at(1) == QLatin1String(Token); })) {
            Lines << QStringLiteral("setuser: parameter %1 not exist. possible values:").arg(Parts.at(1));
            for (const char *Token : SetUserTokens)
                Lines << QLatin1String(Token);
            Lines << Head + QStringLiteral(" end");
        } else {
            if (Parts.at(1) == QLatin1String("disabled"))
                SetDisabled(Parts.at(0), Parts.at(2).toInt() != 0);
            Lines << Head + QStringLiteral(" done - param %1 set to %2").arg(Parts.at(1), Parts.at(2));
        }
        Reply(Session, QStringLiteral("S"), Lines);
    }

    // A disabled account's clients go away and the proxy that logs in with it loses its login (it keeps trying:
    // a new login time, no exchange since); enabled again, both come back, the client under a new thread id.
    void SetDisabled(const QString &Account, bool Disabled)
    {
        if (Disabled == FDisabledRows.contains(Account))
            return;
        const qint64 Time = Now();
        for (TSimThread &T : FThreads) {
            if (T.Type != 'p' || T.Account != Account)
                continue;
            T.Login = Time;
            T.NeverActive = Disabled;
            T.Protocol =
                Disabled && T.BaseProtocol == QLatin1String("cccam_ext") ? QStringLiteral("cccam") : T.BaseProtocol;
        }
        if (Disabled) {
            auto &Removed = FDisabledRows[Account];
            for (const TSimThread &T : FThreads) {
                if (T.Type == 'c' && T.Account == Account)
                    Removed.push_back(T);
            }
            std::erase_if(FThreads, [&](const TSimThread &T) { return T.Type == 'c' && T.Account == Account; });
            return;
        }
        for (TSimThread T : FDisabledRows.take(Account)) {
            T.Tid = NewTid();
            T.Port = 30000 + static_cast<int>(Mix(T.Tid) % 30000);
            T.Login = Time;
            FThreads.push_back(T);
        }
    }

    // A reply of one or more lines: "[" kind mark seq line "]" text "\n".
    void Reply(TSession &Session, const QString &Kind, const QStringList &Lines)
    {
        const int Seq = Session.Seq++ % 10;
        for (int I = 0; I < Lines.size(); ++I) {
            QChar Mark = QLatin1Char('-');
            if (Lines.size() == 1)
                Mark = QLatin1Char('S');
            else if (I == 0)
                Mark = QLatin1Char('B');
            else if (I == Lines.size() - 1)
                Mark = QLatin1Char('E');
            // The server writes the line counter with "%03d" and keeps its first three characters.
            const QString Counter = QStringLiteral("%1").arg(I, 3, 10, QLatin1Char('0')).left(3);
            SendText(Session, QStringLiteral("[%1%2%3%4]%5\n").arg(Kind, Mark).arg(Seq).arg(Counter, Lines.at(I)));
        }
    }

    void SendLog(TSession &Session, const QString &Body)
    {
        const QString Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        SendText(Session,
                 QStringLiteral("[LOG%1]%2 %3\n").arg(FLogNumber++ % 1000, 3, 10, QLatin1Char('0')).arg(Stamp, Body));
    }

    QString NextLogLine(qint64 Index) const
    {
        if (!FOptions.Lines.isEmpty())
            return FOptions.Lines.at(Index % FOptions.Lines.size());
        const int N = static_cast<int>(std::size(LogTemplates));
        const QString Number =
            QStringLiteral("%1").arg(static_cast<uint>(0x5D8A3B29u + Index * 7919u), 8, 16, QLatin1Char('0')).toUpper();
        return QString::fromLatin1(LogTemplates[Index % N]).arg(Number);
    }

    void StartStream(TSession &Session)
    {
        Session.LogOn = true;
        Session.Sent = 0;
        Session.Since.start();
        Session.Stream = std::make_unique<QTimer>();
        Session.Stream->setInterval(
            FOptions.Rate > 0 ? std::max(1, std::min(50, static_cast<int>(1000 / FOptions.Rate))) : 0);
        TSession *Target = &Session;
        connect(Session.Stream.get(), &QTimer::timeout, this, [this, Target] { Pump(*Target); });
        Session.Stream->start();
        Pump(Session);
    }

    // Sends the lines that are due: by the rate, or a chunk per turn of the event loop when unpaced.
    void Pump(TSession &Session)
    {
        qint64 Due = FOptions.Rate > 0 ? static_cast<qint64>(Session.Since.elapsed() * FOptions.Rate / 1000.0) + 1
                                       : Session.Sent + 256;
        if (FOptions.Count > 0)
            Due = std::min(Due, FOptions.Count);
        while (Session.Sent < Due) {
            const QString Line = NextLogLine(Session.Sent++);
            if (Line.startsWith(QLatin1Char('[')))
                SendText(Session, Line + QLatin1Char('\n'));
            else
                SendLog(Session, Line);
        }
        if (FOptions.Count > 0 && Session.Sent >= FOptions.Count)
            Session.Stream.reset(); // done; the log stays on
    }

    void SendText(TSession &Session, const QString &Text)
    {
        if (FOptions.Silent)
            return;
        ++FOut;
        if (FOptions.DropEvery > 0 && FOut % FOptions.DropEvery == 0)
            return;
        const bool Crypted = Session.Crypted && Session.Account >= 0;
        QByteArray Bytes;
        if (Crypted) {
            const TAccount &Account = FOptions.Accounts.at(Session.Account);
            TPacketCodec Codec;
            Codec.SetUser(Account.User);
            Codec.SetPass(FOptions.WrongPassword ? Account.Pass + QStringLiteral("-wrong") : Account.Pass);
            Bytes = Codec.Encrypt(Text);
        } else {
            Bytes = TextToAnsi(Text);
        }
        Write(Session, Bytes);
        if (Crypted && FOptions.InjectPlain) {
            const QString Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
            Write(Session, TextToAnsi(QStringLiteral("[LOG000]%1 00000000 s INJECTED plain datagram\n").arg(Stamp)));
        }
    }

    void Write(const TSession &Session, const QByteArray &Bytes)
    {
        // A full send buffer makes the unpaced stream wait instead of losing lines here.
        for (int Try = 0; Try < 1000; ++Try) {
            if (FSocket.writeDatagram(Bytes, Session.Address, Session.Port) >= 0)
                break;
            if (FSocket.error() != QAbstractSocket::TemporaryError)
                break;
            usleep(100);
        }
    }

    TOptions FOptions;
    QFile *FRecord;
    QUdpSocket FSocket;
    QHash<QString, std::shared_ptr<TSession>> FSessions;
    QDateTime FStart;
    std::vector<TSimThread> FThreads;
    QMap<QString, std::vector<TSimThread>> FDisabledRows; // by account: the client rows it had
    quint32 FTidSeed = 0;
    int FDebugLevel = 0;
    qint64 FLogNumber = 0;
    qint64 FOut = 0;
    bool FPaused = false;
};

[[noreturn]] void Fail(const QString &Message)
{
    std::fprintf(stderr, "monitor-sim: %s\n", qPrintable(Message));
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("monitor-sim"));

    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Monitor server simulator on 127.0.0.1.\n\n"
        "It answers like a real server at monlevel 4: status (the server, local reader cardrdr, proxies loopcccam and\n"
        "loopnewcamd logging in as client1 and client2, those clients, one row per monitor session), details,\n"
        "version, getuser, setuser (\"setuser client1 disabled 1\" takes loopcccam's login and client1 away),\n"
        "commands, debug, keepalive, log on/off, exit.\n\n"
        "Simulator only: the monitor command \"sim card LABEL STATE\" (or \"card LABEL STATE\" on standard input,\n"
        "answered \"card set\") sets a local reader's card state: 0 unknown, 1 needs init, 2 inserted, 3 failure,\n"
        "4 no card. \"pause\" and \"resume\" on standard input stop and restart the server."));
    Parser.addHelpOption();
    const QCommandLineOption Listen(QStringLiteral("listen"), QStringLiteral("Address 127.0.0.1:PORT (0: free port)."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption Account(QStringLiteral("account"), QStringLiteral("USER:PASSWORD:MONLEVEL, repeatable."),
                                     QStringLiteral("ACCOUNT"));
    const QCommandLineOption Rate(QStringLiteral("rate"),
                                  QStringLiteral("Log lines per second after \"log on\" (0: as fast as possible)."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption Count(QStringLiteral("count"), QStringLiteral("Log lines per \"log on\" (0: endless)."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption Lines(QStringLiteral("lines"), QStringLiteral("File of log lines to replay."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption RecordFile(QStringLiteral("record"),
                                        QStringLiteral("Write every received datagram, decoded, to FILE."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption DropEvery(QStringLiteral("drop-every"),
                                       QStringLiteral("Drop every Nth datagram the simulator sends."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption Silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption WrongPassword(QStringLiteral("wrong-password"),
                                           QStringLiteral("Encrypt replies with a wrong password."));
    const QCommandLineOption InjectPlain(
        QStringLiteral("inject-plain"),
        QStringLiteral("Follow every encrypted datagram with an unencrypted log line from the same port."));
    const QCommandLineOption PauseAfter(QStringLiteral("pause-after"),
                                        QStringLiteral("Stop the server (forget every session) after S seconds."),
                                        QStringLiteral("S"));
    const QCommandLineOption ResumeAfter(QStringLiteral("resume-after"),
                                         QStringLiteral("Start it again S seconds after the pause."),
                                         QStringLiteral("S"));
    const QCommandLineOption EcmRate(QStringLiteral("ecm-rate"),
                                     QStringLiteral("ECMs per minute each client asks for (status counters)."),
                                     QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption NotFoundPercent(QStringLiteral("not-found-percent"),
                                             QStringLiteral("Share of them not found, in percent."),
                                             QStringLiteral("P"), QStringLiteral("2"));
    const QCommandLineOption ExtraThreads(QStringLiteral("threads"),
                                          QStringLiteral("N more client threads in the status reply."),
                                          QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption ExpiringDays(
        QStringLiteral("expiring-days"),
        QStringLiteral("The card of local reader cardrdr has an entitlement ending in D days."), QStringLiteral("D"),
        QStringLiteral("10"));
    Parser.addOptions({Listen, Account, Rate, Count, Lines, RecordFile, DropEvery, Silent, WrongPassword, InjectPlain,
                       PauseAfter, ResumeAfter, EcmRate, NotFoundPercent, ExtraThreads, ExpiringDays});
    Parser.process(App);

    TOptions Options;
    const QString ListenText = Parser.value(Listen);
    if (!ListenText.startsWith(QLatin1String("127.0.0.1:")))
        Fail(QStringLiteral("--listen must be 127.0.0.1:PORT"));
    bool Ok = false;
    const int Port = ListenText.mid(10).toInt(&Ok);
    if (!Ok || Port < 0 || Port > 65535)
        Fail(QStringLiteral("bad port in --listen"));
    for (const QString &Text : Parser.values(Account)) {
        const qsizetype First = Text.indexOf(QLatin1Char(':'));
        const qsizetype Last = Text.lastIndexOf(QLatin1Char(':'));
        bool LevelOk = false;
        TAccount Item;
        Item.User = Text.left(First);
        Item.Pass = Text.mid(First + 1, Last - First - 1);
        Item.Level = Text.mid(Last + 1).toInt(&LevelOk);
        if (First <= 0 || Last == First || !LevelOk)
            Fail(QStringLiteral("--account must be USER:PASSWORD:MONLEVEL"));
        TPacketCodec Codec;
        Codec.SetUser(Item.User);
        Item.UserCrc = Codec.UserCrc();
        Options.Accounts.append(Item);
    }
    Options.Rate = Parser.value(Rate).toDouble(&Ok);
    if (!Ok || Options.Rate < 0)
        Fail(QStringLiteral("bad --rate"));
    Options.Count = Parser.value(Count).toLongLong(&Ok);
    if (!Ok || Options.Count < 0)
        Fail(QStringLiteral("bad --count"));
    Options.DropEvery = Parser.value(DropEvery).toInt(&Ok);
    if (!Ok || Options.DropEvery < 0)
        Fail(QStringLiteral("bad --drop-every"));
    Options.Silent = Parser.isSet(Silent);
    Options.WrongPassword = Parser.isSet(WrongPassword);
    Options.InjectPlain = Parser.isSet(InjectPlain);
    if (Parser.isSet(PauseAfter)) {
        Options.PauseAfter = Parser.value(PauseAfter).toDouble(&Ok);
        if (!Ok || Options.PauseAfter < 0)
            Fail(QStringLiteral("bad --pause-after"));
    }
    if (Parser.isSet(ResumeAfter)) {
        Options.ResumeAfter = Parser.value(ResumeAfter).toDouble(&Ok);
        if (!Ok || Options.ResumeAfter < 0 || Options.PauseAfter < 0)
            Fail(QStringLiteral("bad --resume-after (it needs --pause-after)"));
    }
    Options.EcmRate = Parser.value(EcmRate).toDouble(&Ok);
    if (!Ok || Options.EcmRate < 0)
        Fail(QStringLiteral("bad --ecm-rate"));
    Options.NotFoundPercent = Parser.value(NotFoundPercent).toDouble(&Ok);
    if (!Ok || Options.NotFoundPercent < 0 || Options.NotFoundPercent > 100)
        Fail(QStringLiteral("bad --not-found-percent"));
    Options.ExtraThreads = Parser.value(ExtraThreads).toInt(&Ok);
    if (!Ok || Options.ExtraThreads < 0)
        Fail(QStringLiteral("bad --threads"));
    Options.ExpiringDays = Parser.value(ExpiringDays).toInt(&Ok);
    if (!Ok)
        Fail(QStringLiteral("bad --expiring-days"));
    if (Parser.isSet(Lines)) {
        QFile File(Parser.value(Lines));
        if (!File.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot read ") + File.fileName());
        for (const QByteArray &Line : File.readAll().split('\n')) {
            const QString Text = AnsiToText(Line).trimmed();
            if (!Text.isEmpty())
                Options.Lines << Text;
        }
    }

    std::unique_ptr<QFile> Record;
    if (Parser.isSet(RecordFile)) {
        Record = std::make_unique<QFile>(Parser.value(RecordFile));
        if (!Record->open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail(QStringLiteral("cannot write ") + Record->fileName());
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        Fail(QStringLiteral("socketpair failed"));
    QSocketNotifier SignalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &App, &QCoreApplication::quit);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    TMonitorSim Sim(Options, Record.get());
    if (!Sim.Listen(static_cast<quint16>(Port)))
        Fail(QStringLiteral("cannot bind 127.0.0.1:%1").arg(Port));
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(Sim.LocalPort()));
    std::fflush(stdout);

    if (Options.PauseAfter >= 0) {
        const auto Ms = [](double Seconds) { return static_cast<int>(Seconds * 1000); };
        QTimer::singleShot(Ms(Options.PauseAfter), &Sim, [&Sim] { Sim.Pause(); });
        if (Options.ResumeAfter >= 0)
            QTimer::singleShot(Ms(Options.PauseAfter + Options.ResumeAfter), &Sim, [&Sim] { Sim.Resume(); });
    }
    // Control lines on standard input: "pause", "resume", "card LABEL STATE".
    QSocketNotifier Input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray Pending;
    QObject::connect(&Input, &QSocketNotifier::activated, &Sim, [&Input, &Pending, &Sim] {
        char Buffer[256];
        const auto Read = read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (Read <= 0) {
            Input.setEnabled(false); // end of input: no more control
            return;
        }
        Pending.append(Buffer, Read);
        qsizetype End;
        while ((End = Pending.indexOf('\n')) >= 0) {
            const QByteArray Line = Pending.left(End).trimmed();
            Pending.remove(0, End + 1);
            if (Line == "pause")
                Sim.Pause();
            else if (Line == "resume")
                Sim.Resume();
            else if (Line.startsWith("card ")) {
                const QList<QByteArray> Words = Line.split(' ');
                bool Ok = false;
                const int State = Words.value(2).toInt(&Ok);
                const bool Done = Words.size() == 3 && Ok && State >= 0 && State <= 4 &&
                                  Sim.SetCard(QString::fromLatin1(Words.at(1)), State);
                std::printf(Done ? "card set\n" : "card not set\n");
                std::fflush(stdout);
            }
        }
    });
    return App.exec();
}
