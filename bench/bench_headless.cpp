// The program without a window as a service runs it: ten links streaming from ten simulators into the log files.
// BM_ProgramHourOfLines starts the built program (--headless, or with a window on the offscreen platform, for the
// comparison) with a settings file of ten connections, each simulator sending its share of an hour of a busy
// installation (10 links x 5 lines/s x 3600 s = 180,000 lines) at full speed (rate 0: a burst that fills the
// links' queues) or paced at "rate" lines/s per link (as fast as a busy fleet, but within what the program keeps
// up with), and reports:
//   rss_MB         the program's resident memory once every line has reached the log files (goal <= 50 MB headless)
//   lines          the lines the log files took (UDP may drop some at full speed)
//   lines_per_s    the end-to-end rate: lines into the log files per second of wall time, first to last line
#include "BenchMain.h"
#include "BenchSim.h"
#include "common/ConfigFolder.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int Links = 10;
constexpr int LinesPerLink = 5 * 3600;

// Newlines in every log file of Folder.
qint64 LoggedLines(const QString &Folder)
{
    qint64 lines = 0;
    for (const QFileInfo &info : QDir(Folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd())
            lines += file.read(1 << 20).count('\n');
    }
    return lines;
}

// Resident memory of Pid in bytes (VmRSS), 0 when unknown.
double ResidentBytes(qint64 Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

void BM_ProgramHourOfLines(benchmark::State &State)
{
    const bool headless = State.range(0) != 0;
    const int rate = int(State.range(1));
    for (auto _ : State) {
        State.PauseTiming();
        QTemporaryDir home;
        QTemporaryDir runtime;
        const QString folder = home.path() + QStringLiteral("/cfg/");
        std::vector<std::unique_ptr<TBenchSim>> sims;
        {
            // the settings file of ten connections, written the way the program writes it
            SetConfigFolder(folder);
            TMainConfig config;
            config.Load();
            config.LogToFile = true;
            config.LogToFilePath.clear();
            config.LogToFileMaxSize = 1024 * 1024; // no rotation within the run
            config.ConsolePerConnection = true;
            config.ConnectAtStartup = true;
            config.ConfirmConnect = false;
            config.CheckForUpdate = false;
            for (int i = 0; i < Links; ++i) {
                sims.push_back(std::make_unique<TBenchSim>(rate, LinesPerLink));
                TConnection *c = config.Connections.Add();
                c->Active = true;
                c->Name = QStringLiteral("sim%1").arg(i);
                c->Host = QStringLiteral("127.0.0.1");
                c->MonitorPort = sims.back()->Port();
                c->MonitorUser = QStringLiteral("mon");
                c->MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
            }
            config.Save(TMainConfig::TSaveReport::StdErr);
            SetConfigFolder(QString());
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--config-dir"), folder};
        if (headless)
            arguments << QStringLiteral("--headless") << QStringLiteral("--metrics") << QStringLiteral("off");
        State.ResumeTiming();

        program.start(QStringLiteral(SENTREL_PROGRAM), arguments);
        program.waitForStarted(10000);
        // until the files stop growing for 3 s (or 10 minutes passed)
        QElapsedTimer clock;
        clock.start();
        qint64 lines = 0;
        qint64 firstMs = -1;
        qint64 lastMs = 0;
        while (clock.elapsed() < 600000 && program.state() == QProcess::Running) {
            RunEventLoopFor(200);
            const qint64 now = LoggedLines(folder);
            if (now != lines) {
                if (firstMs < 0)
                    firstMs = clock.elapsed();
                lines = now;
                lastMs = clock.elapsed();
            } else if (lines > 0 && clock.elapsed() - lastMs > 3000) {
                break;
            }
        }
        State.counters["rss_MB"] = ResidentBytes(program.processId()) / 1e6;
        State.counters["lines"] = double(lines);
        State.counters["lines_per_s"] = lastMs > firstMs ? double(lines) * 1000.0 / double(lastMs - firstMs) : 0.0;
        program.terminate();
        program.waitForFinished(30000);
    }
}
BENCHMARK(BM_ProgramHourOfLines)
    ->ArgNames({"headless", "rate"})
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
