// Responsiveness of the whole program under load, and its cost at rest.
// - BM_FloodStall: one console connected to monitor-sim streaming as fast as it can while a syslog flood of
//   about 200,000 datagrams/s (loopback, from another thread) reaches the syslog receiver, whose messages go to
//   the same console as in the program. Measured on the main thread: the longest gap between the ticks of a
//   10 ms timer (the event loop's longest stall) and the longest gap between two keep-alive ticks of the link
//   (due every second), beside the same run without the syslog flood. The program's design (turn_budget_ms 50:
//   the busy sockets share one reading round of 50 ms per turn, the next round after the timers; a socket alone
//   reads for its slice, 100 ms for the monitor link, 50 for the syslog receiver) beside the previous one
//   (turn_budget_ms 0: each socket read for its own slice per turn, 100 ms, or 30 ms).
// - BM_SyslogFloodStall: the syslog flood alone (no link), into the same console; the longest stall, for the
//   program's design (its syslog sockets read at most 50 ms per turn) and the previous one (100 ms, no rounds).
// - BM_StreamCpu: one shown console connected to monitor-sim streaming at 20, 200 or 2,000 lines/s, and as fast as
//   it can (rate 0, "full rate"): the process's CPU time (every thread, CLOCK_PROCESS_CPUTIME_ID) over a window (5 s
//   by default, SENTREL_STREAM_SECONDS to change it) as a share of one core and per line taken in; at a paced rate
//   also the CPU per line as a ratio to the CPU per line at full rate (when the full rate ran before in the same
//   run, as it does first by default; a filter for one rate alone, as for a profile, measures only that rate), which
//   tells the fixed cost of a line arriving alone (waking up, painting) from the work on the line itself. The console
//   starts empty (held 0), or full (held 10,000: its line limit, as a console that has run for a while); it follows
//   the stream, or the user has scrolled away to the top (away 1: the bar at its foot counts the new lines).
// - BM_Idle: ten links to ten monitor-sims that send nothing after the login; the process's CPU time over a
//   window (5 s by default, SENTREL_IDLE_SECONDS to change it, 30 s for the stated goal) as a share of one core.
#include "BenchMain.h"
#include "BenchSim.h"
#include "app/SyslogMessage.h"
#include "app/SyslogReceiver.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"
#include "logging/RotatingLogFile.h"
#include "protocol/DatagramSocket.h"
#include "protocol/MonitorLink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// HOME at a temporary folder, a configuration with file logging, and one shown console.
class TSetup
{
public:
    TSetup()
    {
        qputenv("HOME", FHome.path().toLocal8Bit());
        FConfig = std::make_unique<TMainConfig>();
        FConfig->Load();
        GlobalConfig = FConfig.get();
        GlobalConfig->LogToFile = true;
        GlobalConfig->ConsoleMaxLine = 10000;
        GlobalChannelNames = &FChannels;
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->resize(900, 600);
        Frame->show();
        Hub.ConnectWait = 10;
    }
    ~TSetup()
    {
        Frame.reset();
        Hub.Clear();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }
    bool Connect(const QString &Name, const QString &Port)
    {
        TConnection c;
        c.Active = true;
        c.Name = Name;
        c.Host = QStringLiteral("127.0.0.1");
        c.MonitorPort = Port;
        c.MonitorUser = QStringLiteral("mon");
        c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
        Hub.ConnectLink(Hub.AddLink(c));
        return !Hub.Links().empty();
    }

    TLinkHub Hub;
    std::unique_ptr<TConsoleFrame> Frame;

private:
    QTemporaryDir FHome;
    std::unique_ptr<TMainConfig> FConfig;
    TChannelNames FChannels;
};

// Sends syslog datagrams to 127.0.0.1:Port at about Rate per second until Stop is set.
void Flood(quint16 Port, int Rate, const std::atomic<bool> &Stop, std::atomic<long> &Sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray message = "<134>Dec 15 22:33:27 box oscam[1234]: c (ecm) user1 (0D05@000004/0000/0064) found "
                               "(120 ms) by reader1";
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    while (!Stop.load()) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long due = long(seconds * Rate);
        if (sent >= due) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        for (; sent < due; ++sent)
            ::sendto(fd, message.constData(), size_t(message.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    Sent = sent;
    ::close(fd);
}

// Longest gap between the timeouts of a timer, in milliseconds.
struct TGapMeter
{
    QElapsedTimer Clock;
    qint64 Last = -1;
    qint64 Longest = 0;
    long Ticks = 0;
    void Tick()
    {
        const qint64 now = Clock.elapsed();
        if (Last >= 0)
            Longest = std::max(Longest, now - Last);
        Last = now;
        ++Ticks;
    }
};

// The reading budget of the main thread's datagram sockets for one benchmark, the program's again at its end.
class TTurnBudget
{
public:
    explicit TTurnBudget(int Milliseconds) { TDatagramSocket::SetTurnBudget(Milliseconds); }
    ~TTurnBudget() { TDatagramSocket::SetTurnBudget(DefaultTurnBudget); }
    TTurnBudget(const TTurnBudget &) = delete;
    TTurnBudget &operator=(const TTurnBudget &) = delete;
};

// Runs the event loop for Seconds with Ticker going, while another thread floods the syslog port FloodPort with
// 200,000 datagrams/s (0: no flood); the datagrams sent.
long RunFlooded(QTimer &Ticker, quint16 FloodPort, int Seconds)
{
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flooder;
    if (FloodPort != 0)
        flooder = std::thread(Flood, FloodPort, 200000, std::cref(stop), std::ref(sent));
    Ticker.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < Seconds * 1000)
        RunEventLoopFor(20);
    stop = true;
    if (flooder.joinable())
        flooder.join();
    Ticker.stop();
    return sent.load();
}

// Switches Receiver on at a free port, its messages counted in Taken and logged to Setup's console as in the
// program; Slice > 0 sets its sockets' slice.
void StartSyslog(TSyslogReceiver &Receiver, TSetup &Setup, int Slice, long &Taken)
{
    Receiver.SetPort(0);
    QObject::connect(&Receiver, &TSyslogReceiver::MessageReceived, [&Setup, &Taken](const TSyslogMessage &Message) {
        ++Taken;
        Setup.Frame->DoLog(Message.Peer, SyslogConsoleLine(Message));
    });
    if (Slice > 0)
        Receiver.SetReceiveSlice(Slice);
    Receiver.SetActive(true);
}

void BM_FloodStall(benchmark::State &State)
{
    const bool syslogFlood = State.range(0) != 0;
    const int budget = int(State.range(1));
    const int slice = int(State.range(2));
    const int seconds = 5;
    const TTurnBudget turnBudget(budget);
    for (auto _ : State) {
        TBenchSim sim(0, 0); // endless, as fast as it can
        if (sim.Port().isEmpty()) {
            State.SkipWithError("monitor-sim did not start");
            return;
        }
        TSetup setup;
        TSyslogReceiver receiver;
        long syslogTaken = 0;
        StartSyslog(receiver, setup, slice, syslogTaken);
        if (!setup.Connect(QStringLiteral("Server"), sim.Port())) {
            State.SkipWithError("no link");
            return;
        }
        if (slice > 0)
            setup.Hub.Links()[0]->Client()->SetReceiveSlice(slice);
        TGapMeter loop, keepAlive;
        loop.Clock.start();
        keepAlive.Clock.start();
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { loop.Tick(); });
        for (QTimer *timer : setup.Hub.Links()[0]->findChildren<QTimer *>()) {
            if (timer->interval() == setup.Hub.Links()[0]->KeepAliveInterval())
                QObject::connect(timer, &QTimer::timeout, [&] { keepAlive.Tick(); });
        }
        const long sent = RunFlooded(ticker, syslogFlood ? receiver.BoundPort() : 0, seconds);
        State.counters["longest_stall_ms"] = double(loop.Longest);
        State.counters["ticks_of_10ms"] = double(loop.Ticks);
        State.counters["longest_keepalive_gap_ms"] = double(keepAlive.Longest);
        State.counters["keepalives"] = double(keepAlive.Ticks);
        State.counters["syslog_sent_per_s"] = double(sent) / seconds;
        State.counters["syslog_taken_per_s"] = double(syslogTaken) / seconds;
        // what the system dropped for full receive buffers instead of the window stalling
        State.counters["dropped_monitor"] = double(setup.Hub.Links()[0]->Client()->DroppedDatagrams());
        State.counters["dropped_syslog"] = double(receiver.DroppedDatagrams());
        // what reached the log files (the file rotates past its size limit)
        qint64 logged = 0;
        for (const QFileInfo &file : QDir(TRotatingLogFile::ConfigFolder()).entryInfoList({QStringLiteral("*.log")}))
            logged += file.size();
        State.counters["logged_MB"] = double(logged) / 1e6;
    }
}
// turn_budget_ms: the reading time the busy sockets share per turn of the event loop (50 is the program's; 0:
// none, the previous design); slice_ms: the longest time each socket is read per turn (0: the program's, 100 ms
// for the monitor link and 50 for the syslog receiver)
BENCHMARK(BM_FloodStall)
    ->ArgNames({"syslog_flood", "turn_budget_ms", "slice_ms"})
    ->Args({0, 0, 100})
    ->Args({0, DefaultTurnBudget, 0})
    ->Args({1, 0, 100})
    ->Args({1, 0, 30})
    ->Args({1, DefaultTurnBudget, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_SyslogFloodStall(benchmark::State &State)
{
    const int budget = int(State.range(0));
    const int slice = int(State.range(1));
    const int seconds = 5;
    const TTurnBudget turnBudget(budget);
    for (auto _ : State) {
        TSetup setup;
        TSyslogReceiver receiver;
        long syslogTaken = 0;
        StartSyslog(receiver, setup, slice, syslogTaken);
        TGapMeter loop;
        loop.Clock.start();
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { loop.Tick(); });
        const long sent = RunFlooded(ticker, receiver.BoundPort(), seconds);
        State.counters["longest_stall_ms"] = double(loop.Longest);
        State.counters["ticks_of_10ms"] = double(loop.Ticks);
        State.counters["syslog_sent_per_s"] = double(sent) / seconds;
        State.counters["syslog_taken_per_s"] = double(syslogTaken) / seconds;
        State.counters["dropped_syslog"] = double(receiver.DroppedDatagrams());
    }
}
// turn_budget_ms and slice_ms as for BM_FloodStall (slice 0: the program's 50 ms for the syslog receiver)
BENCHMARK(BM_SyslogFloodStall)
    ->ArgNames({"turn_budget_ms", "slice_ms"})
    ->Args({0, 100})
    ->Args({DefaultTurnBudget, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// CPU seconds of the process so far, every thread.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One shown console streaming from monitor-sim at Rate lines per second (0: as fast as it can) for Seconds, after a
// second of settling; false when the stream did not come.
struct TStreamCost
{
    double CpuSeconds = 0;
    double WallSeconds = 0;
    double Lines = 0;
    double UsPerLine() const { return Lines > 0 ? CpuSeconds * 1e6 / Lines : 0; }
};
bool MeasureStream(int Rate, int Held, bool Away, int Seconds, TStreamCost &Cost)
{
    TBenchSim sim(Rate, 0); // endless
    if (sim.Port().isEmpty())
        return false;
    TSetup setup;
    for (int i = 0; i < Held; ++i)
        setup.Frame->DoLog(QStringLiteral("Server"),
                           QStringLiteral("[LOG000]2026/12/15 21:50:03 3C796B36 c (ecm) earlier line %1").arg(i));
    setup.Frame->FlushConsole();
    if (!setup.Connect(QStringLiteral("Server"), sim.Port()))
        return false;
    // a second of the stream first
    const TLineStore &store = setup.Frame->Memo->Store();
    const std::uint64_t held = store.EndSeq();
    QElapsedTimer settle;
    settle.start();
    while (store.EndSeq() < held + 5) {
        if (settle.elapsed() > 10000)
            return false;
        RunEventLoopFor(20);
    }
    if (Away)
        setup.Frame->Memo->ScrollToRow(0);
    RunEventLoopFor(1000);
    const std::uint64_t first = store.EndSeq();
    const double before = ProcessCpuSeconds();
    QElapsedTimer run;
    run.start();
    RunEventLoopFor(Seconds * 1000); // (one timer of its own: the measuring wakes the thread once)
    Cost.CpuSeconds = ProcessCpuSeconds() - before;
    Cost.WallSeconds = double(run.elapsed()) / 1000.0;
    Cost.Lines = double(store.EndSeq() - first);
    return true;
}

// CPU per line at full rate, once measured in this run.
double FullRateUsPerLine = 0;

void BM_StreamCpu(benchmark::State &State)
{
    const int rate = int(State.range(0));
    const int held = int(State.range(1));
    const bool away = State.range(2) != 0;
    const int seconds = qEnvironmentVariableIsSet("SENTREL_STREAM_SECONDS")
                            ? qEnvironmentVariableIntValue("SENTREL_STREAM_SECONDS")
                            : 5;
    for (auto _ : State) {
        TStreamCost cost;
        if (!MeasureStream(rate, held, away, seconds, cost)) {
            State.SkipWithError("monitor-sim did not stream");
            return;
        }
        State.counters["cpu_percent"] = 100.0 * cost.CpuSeconds / cost.WallSeconds;
        State.counters["cpu_us_per_line"] = cost.UsPerLine();
        State.counters["lines_per_s"] = cost.Lines / cost.WallSeconds;
        if (rate == 0 && held == 0 && !away) {
            FullRateUsPerLine = cost.UsPerLine();
        } else if (FullRateUsPerLine > 0) {
            State.counters["ratio_to_full_rate"] = cost.UsPerLine() / FullRateUsPerLine;
        }
    }
}
// rate: lines per second (0: as fast as monitor-sim sends and the console takes them); held: lines in the console
// before the stream starts; away: scrolled away from the end
BENCHMARK(BM_StreamCpu)
    ->ArgNames({"rate", "held", "away"})
    ->Args({0, 0, 0})
    ->Args({20, 0, 0})
    ->Args({200, 0, 0})
    ->Args({2000, 0, 0})
    ->Args({20, 10000, 0})
    ->Args({200, 10000, 0})
    ->Args({200, 10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_Idle(benchmark::State &State)
{
    const int seconds =
        qEnvironmentVariableIsSet("SENTREL_IDLE_SECONDS") ? qEnvironmentVariableIntValue("SENTREL_IDLE_SECONDS") : 5;
    for (auto _ : State) {
        std::vector<std::unique_ptr<TBenchSim>> sims;
        TSetup setup;
        for (int i = 0; i < 10; ++i) {
            sims.push_back(std::make_unique<TBenchSim>(1, 1)); // one line at "log on", then nothing
            if (sims.back()->Port().isEmpty() || !setup.Connect(QStringLiteral("S%1").arg(i), sims.back()->Port())) {
                State.SkipWithError("monitor-sim did not start");
                return;
            }
        }
        // let the logins and the first lines pass
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2000)
            RunEventLoopFor(50);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < seconds * 1000)
            RunEventLoopFor(100);
        getrusage(RUSAGE_SELF, &after);
        const auto cpu = [](const rusage &r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        State.counters["cpu_percent_of_one_core"] =
            100.0 * (cpu(after) - cpu(before)) / (double(run.elapsed()) / 1000.0);
        State.counters["window_s"] = seconds;
        State.counters["links"] = double(setup.Hub.Links().size());
    }
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QApplication>(argc, argv, true);
}
