// Monitor protocol: packet codec cost, and log lines per second one monitor client takes from monitor-sim on
// loopback, with the client's CPU time per 1,000 lines.
#include "BenchMain.h"
#include "BenchSim.h"
#include "common/Ansi.h"
#include "protocol/MonitorLink.h"
#include "protocol/PacketCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

TPacketCodec MakeCodec()
{
    TPacketCodec Codec;
    Codec.SetUser(QStringLiteral("mon"));
    Codec.SetPass(QStringLiteral("secret"));
    return Codec;
}

void BM_Encrypt(benchmark::State &State)
{
    const TPacketCodec Codec = MakeCodec();
    // The text to encrypt is State.range(0) copies of 'x': 9, 100 or 255 characters, as registered
    // below.
    const QString Text(static_cast<qsizetype>(State.range(0)), QLatin1Char('x'));
    for (auto _ : State)
        benchmark::DoNotOptimize(Codec.Encrypt(Text));
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_Encrypt)->Arg(9)->Arg(100)->Arg(255);

void BM_Decrypt(benchmark::State &State)
{
    const TPacketCodec Codec = MakeCodec();
    // The packet is built once before the loop, from text of the same length encrypted and then
    // turned into a string by AnsiToText, so that the loop times Decrypt alone.
    const QString Packet = AnsiToText(Codec.Encrypt(QString(static_cast<qsizetype>(State.range(0)), QLatin1Char('x'))));
    for (auto _ : State)
        benchmark::DoNotOptimize(Codec.Decrypt(Packet));
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_Decrypt)->Arg(9)->Arg(100)->Arg(255);

// The CPU time of the whole process, all threads included; for example, tv_sec 2 and tv_nsec
// 500000000 give 2.5 seconds.
double ProcessCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

void BM_LoopbackLines(benchmark::State &State)
{
    const int Lines = static_cast<int>(State.range(0));
    const bool Crypted = State.range(1) != 0;
    // Rate 0 makes monitor-sim send its Lines lines as fast as it can; an empty port means it did
    // not start.
    TBenchSim Sim(0, Lines);
    if (Sim.Port().isEmpty()) {
        State.SkipWithError("monitor-sim did not start");
        return;
    }
    double Delivered = 0, WallSeconds = 0, CpuSeconds = 0;
    for (auto _ : State) {
        int Count = 0;
        double CpuStart = 0, CpuEnd = 0;
        std::chrono::steady_clock::time_point WallStart, WallEnd;
        auto Client = BenchLink(Sim.Port(), Crypted);
        // Only packets that start with "[LOG" count as lines; the first such packet starts both
        // clocks, so login time is left out of the measurement.
        QObject::connect(Client.get(), &TMonitorLink::DataReceived, [&](const QString &Text) {
            if (!Text.startsWith(QLatin1String("[LOG")))
                return;
            if (Count == 0) {
                CpuStart = ProcessCpuSeconds();
                WallStart = std::chrono::steady_clock::now();
            }
            if (++Count == Lines) {
                CpuEnd = ProcessCpuSeconds();
                WallEnd = std::chrono::steady_clock::now();
            }
        });
        Client->Connect();
        QElapsedTimer Limit;
        Limit.start();
        // The event loop is pumped in 2 ms steps for up to 30 s; if not every line has arrived by
        // then, the benchmark is skipped.
        while (Count < Lines && Limit.elapsed() < 30000)
            RunEventLoopFor(2);
        if (Count < Lines) {
            State.SkipWithError("lines were lost");
            return;
        }
        // A window from the first line to the last spans Count - 1 gaps, so only those lines are
        // counted as delivered.
        Delivered += Count - 1;
        WallSeconds += std::chrono::duration<double>(WallEnd - WallStart).count();
        CpuSeconds += CpuEnd - CpuStart;
        State.SetIterationTime(std::chrono::duration<double>(WallEnd - WallStart).count());
    }
    State.counters["lines_per_s"] = Delivered / WallSeconds;
    // For example, 0.4 CPU seconds over 19,999 lines gives 400 ms / 19,999 × 1000, about 20 ms per
    // 1,000 lines.
    State.counters["client_cpu_ms_per_1000_lines"] = CpuSeconds * 1000.0 / Delivered * 1000.0;
}
BENCHMARK(BM_LoopbackLines)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->ArgNames({"lines", "crypted"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
