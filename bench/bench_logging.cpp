// Log file writer: lines of a busy server written to a log file that rotates past 5 MB with 10 history files,
// 1,000 lines per turn of the event loop, written the way the console writes them now (file kept open, the
// lines of a turn written together at its end, the size counted in memory) beside the line-by-line writer
// (open, append, close and measure the file for every line), in the same run.
#include "BenchMain.h"
#include "logging/RotatingLogFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int LinesPerTurn = 1000;

void BM_LogLines(benchmark::State &State)
{
    const bool writeBehind = State.range(0) != 0;
    QTemporaryDir dir;
    TRotatingLogFile log;
    log.SetWriteBehind(writeBehind);
    log.SetLogFileName(dir.filePath(QStringLiteral("Server.log")));
    log.SetMaxSize(5 * 1024 * 1024);
    log.SetMaxHistory(10);
    QStringList lines;
    for (int i = 0; i < LinesPerTurn; ++i)
        lines << QStringLiteral("2024/05/01 12:00:00 7F3A2B10 c   (ecm) user%1 (0D05@000004/0000/%2) found (%3 ms) by "
                                "reader%4 - Channel %2")
                     .arg(i % 17)
                     .arg(i % 2000, 4, 16, QLatin1Char('0'))
                     .arg(100 + i % 300)
                     .arg(i % 5);
    for (auto _ : State) {
        for (const QString &line : lines)
            log.WriteToLogFile(line, 0, 0, false, QStringLiteral("All"), QString());
        // the end of the turn
        QCoreApplication::sendPostedEvents();
    }
    State.SetItemsProcessed(State.iterations() * LinesPerTurn);
}
BENCHMARK(BM_LogLines)->ArgNames({"write_behind"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
