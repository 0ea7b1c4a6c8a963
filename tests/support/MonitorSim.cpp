/*
 * Starts the monitor simulator as a child process on a free loopback port and learns the port from
 * the "listening on" line it prints. It stops the process when destroyed. The simulator appends
 * each message it receives to a record file as a line of three tab-separated fields. Received
 * reads that whole file again on every call, so counts and waits see whatever has been written so
 * far. Control commands go to the process's stdin, and their one-line replies come back on stdout.
 * None of the queries work until the constructor has stored a nonzero FPort.
 */
#include "support/MonitorSim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// Undoes the escaping of the record's text field: \t, \n and \r, \x followed by two hex digits,
// and any other escaped character standing for itself. For example, "a\x41" becomes "aA". A lone
// trailing backslash is kept, and a \x near the end with fewer than two characters after it yields
// a plain "x".
QString Unescape(const QString &Text)
{
    QString Result;
    Result.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text.at(I);
        if (C != QLatin1Char('\\') || I + 1 >= Text.size()) {
            Result.append(C);
            continue;
        }
        const QChar Next = Text.at(++I);
        if (Next == QLatin1Char('t')) {
            Result.append(QLatin1Char('\t'));
        } else if (Next == QLatin1Char('n')) {
            Result.append(QLatin1Char('\n'));
        } else if (Next == QLatin1Char('r')) {
            Result.append(QLatin1Char('\r'));
        } else if (Next == QLatin1Char('x') && I + 2 < Text.size()) {
            Result.append(QChar(Text.mid(I + 1, 2).toUShort(nullptr, 16)));
            I += 2;
        } else {
            Result.append(Next);
        }
    }
    return Result;
}

} // namespace

TMonitorSim::TMonitorSim(const TOptions &Options)
{
    // Port 0 lets the system pick a free port. Negative or zero options are not passed on at all.
    QStringList Args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--record"),
                     RecordPath()};
    for (const QString &Account : Options.Accounts)
        Args << QStringLiteral("--account") << Account;
    if (Options.Rate >= 0)
        Args << QStringLiteral("--rate") << QString::number(Options.Rate);
    if (Options.Count >= 0)
        Args << QStringLiteral("--count") << QString::number(Options.Count);
    if (!Options.LinesFile.isEmpty())
        Args << QStringLiteral("--lines") << Options.LinesFile;
    if (Options.DropEvery > 0)
        Args << QStringLiteral("--drop-every") << QString::number(Options.DropEvery);
    if (Options.Silent)
        Args << QStringLiteral("--silent");
    if (Options.WrongPassword)
        Args << QStringLiteral("--wrong-password");
    if (Options.InjectPlain)
        Args << QStringLiteral("--inject-plain");
    if (Options.EcmRate >= 0)
        Args << QStringLiteral("--ecm-rate") << QString::number(Options.EcmRate);
    if (Options.NotFoundPercent >= 0)
        Args << QStringLiteral("--not-found-percent") << QString::number(Options.NotFoundPercent);
    if (Options.Threads > 0)
        Args << QStringLiteral("--threads") << QString::number(Options.Threads);
    if (Options.ExpiringDays >= 0)
        Args << QStringLiteral("--expiring-days") << QString::number(Options.ExpiringDays);
    Args << Options.ExtraArgs;

    // Keeping stderr apart means the stdout line reader sees only the port line and control
    // replies. Stderr is read only for the failure message.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QStringLiteral(SENTREL_MONITOR_SIM), Args);
    if (!FProcess.waitForStarted(10000)) {
        FError = QStringLiteral("monitor-sim did not start: ") + FProcess.errorString();
        return;
    }
    const QRegularExpression Listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer Deadline(10000);
    // Lines before the port line are skipped. If no data arrives before the deadline, or the
    // process exits, the loop ends with FPort still 0, so Running stays false.
    while (!Deadline.hasExpired()) {
        if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(static_cast<int>(Deadline.remainingTime())))
            break;
        while (FProcess.canReadLine()) {
            const QString Line = QString::fromUtf8(FProcess.readLine()).trimmed();
            const auto Match = Listening.match(Line);
            if (Match.hasMatch()) {
                FPort = Match.captured(1).toUShort();
                return;
            }
        }
    }
    FError = QStringLiteral("monitor-sim did not report its port: ") +
             QString::fromUtf8(FProcess.readAllStandardError()).trimmed();
}

TMonitorSim::~TMonitorSim()
{
    // Asks politely first, and kills only if the process has not ended within 5 s.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TMonitorSim::Running() const
{
    return FPort != 0 && FProcess.state() == QProcess::Running;
}

QString TMonitorSim::RecordPath() const
{
    return FDir.filePath(QStringLiteral("record.txt"));
}

QList<TMonitorSim::TReceived> TMonitorSim::Received() const
{
    QList<TReceived> Result;
    QFile File(RecordPath());
    if (!File.open(QIODevice::ReadOnly))
        return Result;
    QList<QByteArray> Lines = File.readAll().split('\n');
    // Splitting an empty file still gives one empty element, so this removal is safe. Lines that
    // do not have exactly three fields are dropped.
    Lines.removeLast(); // the part after the last line end: empty, or a line still being written
    for (const QByteArray &Line : Lines) {
        const QStringList Fields = QString::fromUtf8(Line).split(QLatin1Char('\t'));
        if (Fields.size() == 3)
            Result.append({Fields.at(0), Fields.at(1), Unescape(Fields.at(2))});
    }
    return Result;
}

QStringList TMonitorSim::ReceivedTexts() const
{
    QStringList Result;
    for (const TReceived &Item : Received())
        Result.append(Item.Text);
    return Result;
}

// Counts only records whose whole unescaped text equals Text.
int TMonitorSim::CountText(const QString &Text) const
{
    return static_cast<int>(ReceivedTexts().count(Text));
}

bool TMonitorSim::WaitForText(const QString &Text, int TimeoutMs, int MinCount) const
{
    // Polls while processing events and re-reads the file on each check. For example, MinCount 2
    // waits until Text has been recorded twice.
    return QTest::qWaitFor([&] { return CountText(Text) >= MinCount; }, TimeoutMs);
}

bool TMonitorSim::Pause()
{
    return Control("pause\n", "paused");
}

bool TMonitorSim::Resume()
{
    return Control("resume\n", "resumed");
}

bool TMonitorSim::SetCard(const QString &Label, int State)
{
    return Control(QStringLiteral("card %1 %2\n").arg(Label).arg(State).toUtf8(), "card set", "card not set");
}

// Returns true on the confirmation line. It returns false on the refusal line, when the simulator
// is not running, or after 10 s without either reply. Any other lines are consumed and lost. With
// an empty Refusal, only the deadline can end a refused command.
bool TMonitorSim::Control(const QByteArray &Command, const QByteArray &Confirmation, const QByteArray &Refusal)
{
    if (!Running())
        return false;
    FProcess.write(Command);
    FProcess.waitForBytesWritten(10000);
    QDeadlineTimer Deadline(10000);
    while (!Deadline.hasExpired()) {
        while (FProcess.canReadLine()) {
            const QByteArray Line = FProcess.readLine().trimmed();
            if (Line == Confirmation)
                return true;
            if (!Refusal.isEmpty() && Line == Refusal)
                return false;
        }
        // Waits at least 1 ms, so the wait never gets a zero or negative timeout.
        FProcess.waitForReadyRead(static_cast<int>(std::max<qint64>(1, Deadline.remainingTime())));
    }
    return false;
}
