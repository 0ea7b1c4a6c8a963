// Prometheus metrics: one scrape of 10 servers whose status replies hold 2,000 threads each (a server row, local
// readers and proxies, the rest clients), which must be answered within 50 ms: the text rendered alone
// (BM_MetricsRender), and GET /metrics over loopback from request to the whole answer read (BM_MetricsScrape, wall
// time, the server and the client in this one event loop). The argument is the number of readers and proxies per
// server, the rows that get series of their own.
#include "BenchMain.h"
#include "app/MetricsServer.h"
#include "console/LinkHub.h"
#include "status/MetricsExporter.h"
#include "status/ServerModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int Servers = 10;
constexpr int Rows = 2000;

QString RowLine(int I, int Readers, int Poll)
{
    const QString mark = I == 0 ? QStringLiteral("B") : I == Rows - 1 ? QStringLiteral("E") : QStringLiteral("-");
    const QChar kind = I == 0 ? u's' : I <= Readers / 2 ? u'r' : I <= Readers ? u'p' : u'c';
    const int last = kind == u'r' ? 12 : 100 + I % 400;
    return QStringLiteral("[I%1%2]%3|%4|%2|user%2|0|1|10.0.%5.%6|4100%2|cccam| 16.12.26|10:11:12|86400|0963@000000:"
                          "2BC2|Ch %2|%7|0|%8|%9|%10|0|%11|0|0|%12")
        .arg(mark)
        .arg(I)
        .arg(0x10000000 + I, 8, 16, QLatin1Char(' '))
        .arg(kind)
        .arg(I / 250)
        .arg(I % 250)
        .arg(Poll % 30)
        .arg(Poll * 3 + I)
        .arg(Poll + I / 4)
        .arg(Poll)
        .arg(Poll / 10)
        .arg(last);
}

// A hub of Servers links (never connected) whose model took two status replies of each.
struct TFilledModel
{
    explicit TFilledModel(int Readers)
    {
        model.SetClock([this] { return now; });
        for (int s = 0; s < Servers; ++s) {
            TConnection connection;
            connection.Name = QStringLiteral("server %1").arg(s);
            TMonitorLink *link = hub.AddLink(connection);
            for (int poll = 0; poll < 2; ++poll)
                for (int i = 0; i < Rows; ++i)
                    model.TakeLine(link, RowLine(i, Readers, poll));
        }
        now += 5000;
    }

    qint64 now = 1'800'000'000'000;
    TLinkHub hub;
    TServerModel model{&hub};
};

void BM_MetricsRender(benchmark::State &State)
{
    TFilledModel filled(int(State.range(0)));
    const TMetricsExporter exporter(&filled.hub, &filled.model);
    qsizetype bytes = 0;
    for (auto _ : State) {
        const QByteArray text = exporter.Render();
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    State.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MetricsRender)->ArgNames({"readers"})->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MetricsScrape(benchmark::State &State)
{
    TFilledModel filled(int(State.range(0)));
    TMetricsServer server(&filled.hub, &filled.model);
    QString error;
    if (!server.Listen(QStringLiteral("127.0.0.1:0"), error)) {
        State.SkipWithError(error.toStdString().c_str());
        return;
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QNetworkRequest request(QUrl(QStringLiteral("http://%1/metrics").arg(server.Endpoint())));
    qsizetype bytes = 0;
    for (auto _ : State) {
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            State.SkipWithError(reply->errorString().toStdString().c_str());
            return;
        }
        bytes = body.size();
    }
    State.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MetricsScrape)
    ->ArgNames({"readers"})
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
