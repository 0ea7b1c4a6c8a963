// monitor-sim: a monitor server simulator on 127.0.0.1 for tests, benchmarks and trying the program.
//
//   monitor-sim --listen 127.0.0.1:PORT --account USER:PASSWORD:MONLEVEL [--account ...]
//               [--rate LINES_PER_SECOND] [--count N] [--lines FILE] [--record FILE]
//               [--drop-every N] [--silent] [--wrong-password] [--inject-plain]
//               [--pause-after S --resume-after S]
//
// Plain links log in with "login USER PASSWORD" ("[AS...]1|USER logged in"); encrypted packets are recognised by
// the user CRC and answered encrypted with that account's password. "keepalive" is answered only for monlevel 4;
// "log on" streams "[LOGnnn]" lines (generated, or replayed from --lines) at --rate lines per second (0: as fast
// as possible), --count lines per "log on" (0: endless); "log off" stops them. "status", "version",
// "details TID", "debug N" and "exit" are answered in the real server's format. Failures get no answer.
// Faults: --silent never answers, --wrong-password encrypts replies under another password (they never decode),
// --inject-plain follows every encrypted datagram with an unencrypted "[LOGnnn]... INJECTED ..." line from the
// same address and port (what a spoofed or confused sender would put on an encrypted link).
// The first line on standard output is "listening on 127.0.0.1:PORT". SIGTERM or SIGINT ends it.
//
// A server restart: "pause" on standard input (or --pause-after seconds) stops the server: every session and its
// log stream is forgotten and datagrams are recorded but get no answer; "resume" (or --resume-after seconds
// after the pause) starts it again with no sessions, so plain links must log in again. Each prints "paused" or
// "resumed" on standard output.
#include "common/Ansi.h"
#include "protocol/PacketCodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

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
};

struct TThread
{
    const char *Id;
    const char *Type;
    const char *Num;
    const char *Name;
    const char *Au;
    const char *Crypted;
    const char *Ip;
    const char *Port;
    const char *Protocol;
    const char *Service;
};

const TThread Threads[] = {
    {"       0", "s", "0", "root", "0", "0", "127.0.0.1", "0", "server", "0000@000000:0000"},
    {"70D632FE", "p", "1", "constrdr", "-1", "0", "0.0.0.0", "0", "constcw", "0000@000000:0000"},
    {"5F99FC2D", "p", "2", "loopproxy", "-1", "0", "0.0.0.0", "19881", "newcamd", "0963@000000:2E0F"},
    {" 78E894D", "p", "3", "loopcccam", "-1", "1", "127.0.0.1", "19882", "cccam_ext", "FFFE@FFFFFE:FFFE"},
    {"1AA82297", "c", "1", "client1", "0", "1", "127.0.0.1", "42704", "cccam_ext", "0963@000000:2E0F"},
};

// Generated log lines: %1 is a varying number, the rest as a busy server writes them.
const char *const LogTemplates[] = {
    "1AA82297 c      (ecm) client1 (0963&000000/0000/2E0F/93:%1): found (12 ms) by loopcccam",
    "1AA82297 c      (ecm) client1 (1702&000000/1FFF/0D1C/8C:%1): not found (401 ms) by loopproxy",
    " 78E894D p   (reader) loopcccam [cccam] card 0963:000000 ecm=%1",
    "5F99FC2D p  (newcamd) loopproxy ecm request 0x1702(0x000000) sid 0x0d1c pid %1",
    "1AA82297 c   (client) client1 (0500&023800/0000/03F0/88:%1): found (7 ms) by constrdr",
    "70D632FE p  (constcw) constrdr cw for 0963&000000/0000/2E0F served (%1)",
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
        std::printf("paused\n");
        std::fflush(stdout);
    }
    void Resume()
    {
        FPaused = false;
        std::printf("resumed\n");
        std::fflush(stdout);
    }

private:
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
                    Reply(Session, QStringLiteral("A"), {QStringLiteral("1|%1 logged in").arg(User)});
                    return;
                }
            }
            Session.Account = -1; // wrong user or password: silence
            return;
        }
        if (Session.Account < 0)
            return; // nothing before a login
        const TAccount &Account = FOptions.Accounts.at(Session.Account);
        if (Verb == QLatin1String("keepalive")) {
            if (Account.Level == 4)
                Reply(Session, QStringLiteral("K"), {QStringLiteral("keepalive_ack")});
        } else if (Command == QLatin1String("log on")) {
            if (!Session.LogOn)
                StartStream(Session);
        } else if (Command == QLatin1String("log off")) {
            Session.LogOn = false;
            Session.Stream.reset();
        } else if (Verb == QLatin1String("status")) {
            QStringList Lines;
            for (const TThread &T : Threads)
                Lines << StatusLine(T);
            Lines << MonitorLine(Session);
            Reply(Session, QStringLiteral("I"), Lines);
        } else if (Verb == QLatin1String("version")) {
            Reply(Session, QStringLiteral("V"), {QStringLiteral("version=2.26.05-sim, system=x86_64-linux-gnu")});
        } else if (Verb == QLatin1String("details")) {
            Details(Session, Rest.trimmed());
        } else if (Verb == QLatin1String("debug")) {
            bool Ok = false;
            const int Level = Rest.trimmed().toInt(&Ok);
            if (Ok) {
                FDebugLevel = Level;
                SendLog(Session,
                        QStringLiteral("%1 m  (monitor) all debug_level=%2").arg(MonitorId(Session)).arg(Level));
            }
        } else if (Verb == QLatin1String("exit")) {
            FSessions.remove(SessionKey);
        }
    }

    QString MonitorId(const TSession &Session) const
    {
        return QStringLiteral("%1").arg(0x70D90000u + Session.Port, 8, 16, QLatin1Char(' ')).toUpper();
    }

    QString Online(const QDateTime &Since) const { return QString::number(Since.secsTo(QDateTime::currentDateTime())); }

    QString StatusLine(const TThread &T) const
    {
        const QString Since = QLatin1Char(' ') + FStart.toString(QStringLiteral("dd.MM.yy"));
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|")
                   .arg(QLatin1String(T.Id), QLatin1String(T.Type), QLatin1String(T.Num), QLatin1String(T.Name),
                        QLatin1String(T.Au), QLatin1String(T.Crypted), QLatin1String(T.Ip), QLatin1String(T.Port),
                        QLatin1String(T.Protocol)) +
               QStringLiteral("%1|%2|%3|%4||%5|0|0|0|0|0|0|0|0|0")
                   .arg(Since, FStart.toString(QStringLiteral("hh:mm:ss")), Online(FStart), QLatin1String(T.Service),
                        Online(FStart));
    }

    QString MonitorLine(const TSession &Session) const
    {
        const QString User = FOptions.Accounts.at(Session.Account).User;
        return QStringLiteral("%1|m|1|%2|0|%3|127.0.0.1|%4|monitor|")
                   .arg(MonitorId(Session), User, Session.Crypted ? QStringLiteral("1") : QStringLiteral("0"),
                        QString::number(Session.Port)) +
               QStringLiteral(" %1|%2|%3|0000@000000:0000||0|0|0|0|0|0|0|0|0|0")
                   .arg(Session.LoginTime.toString(QStringLiteral("dd.MM.yy")),
                        Session.LoginTime.toString(QStringLiteral("hh:mm:ss")), Online(Session.LoginTime));
    }

    void Details(TSession &Session, const QString &Id)
    {
        if (Id == QLatin1String("0")) {
            const QString Pad = QStringLiteral("       0|");
            QStringList Lines;
            for (const QString &Item :
                 {QStringLiteral("Version=2.26.05-sim"), QStringLiteral("System=x86_64-linux-gnu"),
                  QStringLiteral("DebugLevel=%1").arg(FDebugLevel), QStringLiteral("MaxClients=UNLIMITED"),
                  QStringLiteral("ClientMaxIdle=120 sec"), QStringLiteral("MaxLogsize=10 Kb"),
                  QStringLiteral("ClientTimeout=5000 ms"), QStringLiteral("CacheDelay=0 ms"), QStringLiteral("Sleep=0"),
                  QStringLiteral("Monitorport=%1").arg(LocalPort()), QStringLiteral("Nice=0"),
                  QStringLiteral("Restartmode=no")})
                Lines << Pad + Item;
            Reply(Session, QStringLiteral("D"), Lines);
            return;
        }
        QString Line;
        for (const TThread &T : Threads) {
            if (QString::fromLatin1(T.Id).trimmed() == Id)
                Line = StatusLine(T);
        }
        if (Line.isEmpty() && MonitorId(Session).trimmed() == Id)
            Line = MonitorLine(Session);
        if (Line.isEmpty())
            return; // unknown thread: silence
        const QString Tid = Line.left(8);
        Reply(Session, QStringLiteral("D"), {Tid + QStringLiteral("|[\x01--CCC]") + Line + QLatin1Char('\n')});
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
            SendText(Session, QStringLiteral("[%1%2%3%4]%5\n")
                                  .arg(Kind, Mark)
                                  .arg(Seq)
                                  .arg(I, 3, 10, QLatin1Char('0'))
                                  .arg(Lines.at(I)));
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
    Parser.setApplicationDescription(QStringLiteral("Monitor server simulator on 127.0.0.1."));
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
    Parser.addOptions({Listen, Account, Rate, Count, Lines, RecordFile, DropEvery, Silent, WrongPassword, InjectPlain,
                       PauseAfter, ResumeAfter});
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
    // Control lines on standard input: "pause", "resume".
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
        }
    });
    return App.exec();
}
