// Console line intake: DoLog per line with 20 highlight rules, a filter, a channel list of 20,000 entries, file
// logging and a full view (line limit 10,000), done per event-loop turn and done literally (patterns compiled per
// line, channel list scanned per line, view updated per line); the channel rewrite of crafted long lines; and end
// to end, the highest rate at which monitor-sim's log lines are all shown and logged by one console.
#include "BenchSim.h"
#include "common/Colors.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/ui/ConsoleFrame.h"
#include "logging/RotatingLogFile.h"
#include "protocol/MonitorClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int ChannelCount = 20000;
constexpr int MaxLine = 10000;
constexpr int DistinctKeys = 2000;

// The channel id of log line I: caid 0D05, 2,000 distinct channels, half of them in the list.
QString ChannelId(int I, QChar Separator)
{
    const int k = I % DistinctKeys;
    return QStringLiteral("0D05%1%2/0000/%3")
        .arg(Separator)
        .arg(k % 2 ? 0x000004 : 0x000077, 6, 16, QLatin1Char('0'))
        .arg(k, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString LogText(int I)
{
    return QStringLiteral("2024/05/01 12:00:00 7F3A2B10 c   (ecm) user%1 (%2) found (%3 ms) by reader%4 - seq %5")
        .arg(I % 17)
        .arg(ChannelId(I, u'@'))
        .arg(100 + I % 300)
        .arg(I % 5)
        .arg(I, 8, 10, QLatin1Char('0'));
}

// HOME at a temporary folder, a configuration, the channel list and one shown console.
class TConsoleSetup
{
public:
    TConsoleSetup(bool Literal, bool LastRuleMatches)
    {
        qputenv("HOME", FHome.path().toLocal8Bit());
        FConfig = std::make_unique<TMainConfig>();
        FConfig->Load();
        GlobalConfig = FConfig.get();
        GlobalConfig->ConsoleMaxLine = MaxLine;
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFileMaxSize = 5120;
        GlobalConfig->LogToFileMaxHistory = 5;
        for (int r = 0; r < 20; ++r) {
            TRegularExpression *rule = GlobalConfig->RegularExpressions.Add();
            rule->Name = QStringLiteral("rule %1").arg(r);
            rule->RegularExpression = r == 19 && LastRuleMatches ? QStringLiteral("found \\(\\d+ ms\\)")
                                                                 : QStringLiteral("reader%1 failed|ERROR %1").arg(r);
            rule->Font.Color = clRed;
        }
        QFile list(FHome.filePath(QStringLiteral("CCcam.channelinfo")));
        if (list.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < ChannelCount; ++i)
                list.write(QStringLiteral("0D05:%1:%2 \"Channel %3\" # provider %4\n")
                               .arg(0x000004, 6, 16, QLatin1Char('0'))
                               .arg(i, 4, 16, QLatin1Char('0'))
                               .arg(i)
                               .arg(i % 50)
                               .toUpper()
                               .toLatin1());
            list.close();
        }
        FChannels.LoadFromFile(list.fileName());
        FChannels.SetLiteral(Literal);
        GlobalChannelInfo = &FChannels;
        Frame = std::make_unique<TfrmMonitor>();
        Frame->SetLiteral(Literal);
        Frame->LogWriter()->SetLogFileName(QStringLiteral("bench.log"));
        Frame->edtFilter->setText(QStringLiteral("ecm|emm"));
        Frame->resize(1000, 700);
        Frame->show();
        // a full view: the line limit is reached from the first measured line on
        const bool logToFile = GlobalConfig->LogToFile;
        GlobalConfig->LogToFile = false;
        Frame->SetLiteral(false);
        FChannels.SetLiteral(false);
        for (int i = 0; i < MaxLine; ++i)
            Frame->DoLog(nullptr, QStringLiteral("Server"), LogText(i));
        Frame->FlushConsole();
        QCoreApplication::processEvents();
        Frame->SetLiteral(Literal);
        FChannels.SetLiteral(Literal);
        GlobalConfig->LogToFile = logToFile;
    }
    ~TConsoleSetup()
    {
        Frame.reset();
        MonitorSessions.clear();
        GlobalChannelInfo = nullptr;
        GlobalConfig = nullptr;
    }
    QString LogFilePath(const QString &Name = QStringLiteral("bench")) const
    {
        return FHome.path() + QStringLiteral("/.Karvel/Sentrel/") + Name + QStringLiteral(".log");
    }

    std::unique_ptr<TfrmMonitor> Frame;

private:
    QTemporaryDir FHome;
    std::unique_ptr<TMainConfig> FConfig;
    TCCcamChannelInfo FChannels;
};

// Lines arrive 100 per turn of the event loop (one burst of datagrams); the window repaints between turns.
void BM_DoLog(benchmark::State &State)
{
    const bool literal = State.range(0) != 0;
    const bool lastRuleMatches = State.range(1) != 0;
    TConsoleSetup setup(literal, lastRuleMatches);
    int i = MaxLine;
    for (auto _ : State) {
        setup.Frame->DoLog(nullptr, QStringLiteral("Server"), LogText(i++));
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    State.SetItemsProcessed(State.iterations());
    State.counters["lines_per_s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["view_lines"] = setup.Frame->Memo->RowCount();
}
BENCHMARK(BM_DoLog)
    ->ArgNames({"literal", "rule20_matches"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// The channel rewrite of one crafted line: "0xa(" repeated to Bytes without a "sid 0x..", the worst case of the
// third channel-number shape (the pattern backtracks over the rest of the line from every start), once through
// the pattern (literal) and once through the linear scan.
void BM_ChannelShape3CraftedLine(benchmark::State &State)
{
    const bool literal = State.range(0) != 0;
    QString crafted;
    while (crafted.size() < State.range(1))
        crafted += QStringLiteral("0xa(");
    TCCcamChannelInfo channels;
    channels.Add(QStringLiteral("0D05:000004:0064 \"Channel A\""));
    channels.SetLiteral(literal);
    for (auto _ : State) {
        QString line = crafted;
        channels.ChannelInfo(line);
        benchmark::DoNotOptimize(line);
    }
    State.SetBytesProcessed(State.iterations() * State.range(1));
}
BENCHMARK(BM_ChannelShape3CraftedLine)
    ->ArgNames({"literal", "bytes"})
    ->Args({0, 8192})
    ->Args({1, 8192})
    ->Args({0, 65536})
    ->Args({1, 65536})
    ->Unit(benchmark::kMillisecond);

// Sends Count lines at Rate to a console with the configuration above; true when every line was logged and the
// view holds the newest MaxLine of them in order.
bool RunAtRate(bool Literal, int Rate, int Count, const QString &LinesFile, double &Seconds)
{
    TBenchSim sim(Rate, Count, LinesFile);
    if (sim.Port().isEmpty())
        return false;
    TConsoleSetup setup(Literal, true);
    TConnection c;
    c.Name = QStringLiteral("Server");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = sim.Port();
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    setup.Frame->ConnectWait = 10;
    setup.Frame->AddConnection(c);
    // the stream starts at the first keep-alive tick; wait for the last line, or until it cannot come any more
    const QString last = QStringLiteral("seq %1 live").arg(Count - 1, 8, 10, QLatin1Char('0'));
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = 3000 + qint64(Count) * 1000 / Rate * 2 + 5000;
    const auto lastShown = [&] {
        setup.Frame->FlushConsole();
        const TConsoleView *view = setup.Frame->Memo;
        return view->RowCount() > 0 && view->RowText(view->RowCount() - 1).contains(last);
    };
    const QString first = QStringLiteral("seq 00000000 live");
    qint64 firstAt = -1;
    while (!lastShown() && timer.elapsed() < limit) {
        if (firstAt < 0 && setup.Frame->Memo->toPlainText().contains(first))
            firstAt = timer.elapsed();
        WaitWithMessages(5);
    }
    const qint64 lastAt = timer.elapsed();
    WaitWithMessages(50);
    Seconds = double(timer.elapsed()) / 1000.0;
    // the log file and its history files (the file rotates past 5 MB)
    int logged = 0;
    for (int k = 0; k <= GlobalConfig->LogToFileMaxHistory + 1; ++k) {
        QFile log(setup.LogFilePath(k ? c.Name + QString::number(k) : c.Name));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        while (!log.atEnd())
            logged += log.readLine().contains(" live") ? 1 : 0;
    }
    // the view: the newest lines, in order, none missing
    int expected = Count - 1;
    int checked = 0;
    const TConsoleView *view = setup.Frame->Memo;
    for (qsizetype row = view->RowCount() - 1; row >= 0 && checked < qMin(Count, 2000); --row, ++checked) {
        const QString text = view->RowText(row);
        if (!text.contains(QStringLiteral("seq %1 live").arg(expected--, 8, 10, QLatin1Char('0')))) {
            std::fprintf(stderr, "rate %d: view line %d is \"%s\"\n", Rate, checked, qPrintable(text));
            return false;
        }
    }
    if (logged != Count)
        std::fprintf(stderr, "rate %d: %d of %d lines logged in %.1f s; last line \"%s\"\n", Rate, logged, Count,
                     Seconds, qPrintable(view->RowCount() ? view->RowText(view->RowCount() - 1) : QString()));
    // keeping pace: the stream is shown within its own duration (plus 10 % and 200 ms), not caught up later from
    // the socket's receive buffer
    const double shownIn = double(lastAt - qMax<qint64>(firstAt, 0)) / 1000.0;
    const double streamSeconds = double(Count) / Rate;
    if (firstAt < 0 || shownIn > streamSeconds * 1.1 + 0.2) {
        std::fprintf(stderr, "rate %d: %d lines shown in %.2f s (stream %.2f s)\n", Rate, Count, shownIn,
                     streamSeconds);
        return false;
    }
    return logged == Count && checked == qMin(Count, 2000);
}

void BM_EndToEnd(benchmark::State &State)
{
    const bool literal = State.range(0) != 0;
    QTemporaryDir dir;
    const QString linesFile = dir.filePath(QStringLiteral("lines.txt"));
    const int count = literal ? 9000 : 90000;
    {
        QFile f(linesFile);
        if (!f.open(QIODevice::WriteOnly)) {
            State.SkipWithError("cannot write the lines file");
            return;
        }
        for (int i = 0; i < count; ++i)
            f.write(LogText(i).toLatin1() + " live\n");
    }
    const QList<int> rates = literal ? QList<int>{100, 200, 300, 400, 500, 700, 1000, 1500, 2000, 3000}
                                     : QList<int>{5000, 10000, 15000, 20000, 25000, 30000, 40000, 50000, 60000};
    int best = 0;
    for (auto _ : State) {
        for (const int rate : rates) {
            const int lines = qMin(count, rate * 3); // three seconds of stream
            double seconds = 0;
            if (!RunAtRate(literal, rate, lines, linesFile, seconds))
                break;
            best = rate;
        }
    }
    State.counters["max_rate_without_loss"] = best;
}
BENCHMARK(BM_EndToEnd)->ArgNames({"literal"})->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
