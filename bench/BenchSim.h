#pragma once

#include "protocol/MonitorLink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

// One monitor-sim run for a benchmark: account mon:secret:4, log lines at Rate per second (0: unpaced), Count lines
// per "log on", replayed from LinesFile when given. Unlike the tests' runner it records nothing, so that the
// simulator's own file writes stay out of the measurement. Port() is empty when it did not start.
class TBenchSim
{
public:
    TBenchSim(int Rate, int Count, const QString &LinesFile = QString())
    {
        QStringList args{QStringLiteral("--listen"),     QStringLiteral("127.0.0.1:0"), QStringLiteral("--account"),
                         QStringLiteral("mon:secret:4"), QStringLiteral("--rate"),      QString::number(Rate),
                         QStringLiteral("--count"),      QString::number(Count)};
        if (!LinesFile.isEmpty())
            args << QStringLiteral("--lines") << LinesFile;
        FProcess.start(QStringLiteral(SENTREL_MONITOR_SIM), args);
        if (FProcess.waitForReadyRead(10000))
            FPort = QString::fromUtf8(FProcess.readLine()).trimmed().section(QLatin1Char(':'), -1);
    }
    ~TBenchSim()
    {
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }
    TBenchSim(const TBenchSim &) = delete;
    TBenchSim &operator=(const TBenchSim &) = delete;

    QString Port() const { return FPort; }

private:
    QProcess FProcess;
    QString FPort;
};

// A monitor link to the simulator at Port as account mon:secret, not connected yet, with keep-alives every 50 ms
// so that its first "log on" comes at once.
inline std::unique_ptr<TMonitorLink> BenchLink(const QString &Port, bool Crypted = false)
{
    auto Link = std::make_unique<TMonitorLink>();
    Link->SetHost(QStringLiteral("127.0.0.1"));
    Link->SetPort(Port);
    Link->SetUser(QStringLiteral("mon"));
    Link->SetPass(QStringLiteral("secret"));
    Link->SetCrypted(Crypted);
    Link->SetKeepAliveInterval(50);
    return Link;
}

// Runs the event loop for at least Milliseconds on a monotonic clock (events are processed at least once). For the
// measuring loops of the benchmarks only.
inline void RunEventLoopFor(qint64 Milliseconds)
{
    QElapsedTimer Clock;
    Clock.start();
    do {
        QEventLoop Loop;
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, Milliseconds - Clock.elapsed()) + 1),
                           Qt::PreciseTimer, &Loop, &QEventLoop::quit);
        Loop.exec();
    } while (Clock.elapsed() <= Milliseconds);
}
