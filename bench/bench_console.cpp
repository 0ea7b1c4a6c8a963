// Console line intake: DoLog per line with 20 highlight rules, a filter, a channel list of 20,000 entries, file
// logging and a full view (line limit 10,000 or 1,000,000), in four designs measured side by side:
//   0 the console as built (its own view over a line store, brought up to date once per event-loop turn),
//   1 the same console literally (patterns compiled per use, channel list scanned per line, view flushed per line),
//   2 the previous design: the same intake into a text document (QPlainTextEdit), laid out once per turn,
//   3 the literal design: the text document updated, trimmed and scrolled line by line, patterns compiled per line;
// the channel rewrite of crafted long lines; end to end, the highest rate at which monitor-sim's log lines are
// all shown and logged by one console, as a ratio to the rate the monitor link alone delivers in the same run; and
// reading a full view of 10,000 or 1,000,000 lines: the longest the window is held by a keystroke in the find bar
// (and F3 to a far match) or by a change of the filter, until the count or the display is complete.
#include "BenchMain.h"
#include "BenchSim.h"
#include "LiteralConsole.h"
#include "common/Colors.h"
#include "common/Regex.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/LogLine.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"
#include "logging/RotatingLogFile.h"
#include "protocol/MonitorLink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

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

// Heap memory in use by this process in bytes (allocated blocks, whether or not the pages are resident).
qint64 HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The previous design of the console's intake, kept for comparison: the same steps as DoLog (channel names, log
// file, lock, filter, rules) into a text document, laid out, trimmed and scrolled once per event-loop turn, or
// (Literal) line by line with every pattern compiled for its use.
class TDocumentConsole final : public QObject
{
public:
    TDocumentConsole(bool Literal, QWidget *Parent) : FLiteral(Literal), FLog(nullptr)
    {
        Memo = new QPlainTextEdit(Parent);
        Memo->setReadOnly(true);
        Memo->setUndoRedoEnabled(false);
        Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        Memo->setFont(GlobalConfig->ConsoleFont.ToQFont());
        FLog.SetMaxSize(qint64(GlobalConfig->LogToFileMaxSize) * 1024);
        FLog.SetMaxHistory(GlobalConfig->LogToFileMaxHistory);
    }
    void SetLogFileName(const QString &Name) { FLog.SetLogFileName(Name); }

    void DoLog(const QString &AFrom, const QString &AText)
    {
        QString text = AText;
        if (GlobalChannelNames) {
            try {
                GlobalChannelNames->ChannelInfo(text);
            } catch (const EConvertError &) {
            }
        }
        if (GlobalConfig->LogToFile)
            FLog.WriteToLogFile(text, 0, 0, false, QStringLiteral("All"), QString());
        bool filterMatches = false;
        if (!Filter.isEmpty() && !text.isEmpty()) {
            try {
                filterMatches = FLiteral ? RegExMatches(text, Filter) : GlobalRegexCache().Get(Filter)->Matches(text);
            } catch (const ERegex &) {
            }
        }
        QString line;
        if (filterMatches)
            line = AFrom + QStringLiteral("(filtered): ") + text;
        else if (!Filter.isEmpty())
            return;
        else
            line = AFrom + QStringLiteral(": ") + text;
        TFont font = GlobalConfig->ConsoleFont;
        const QByteArray subject = line.toUtf8();
        const THighlightRules &rules = GlobalConfig->RegularExpressions;
        for (int i = 0; i < rules.Count(); ++i) {
            const QString &pattern = rules.Items(i)->RegularExpression;
            const bool matched =
                FLiteral ? TRegex(pattern).MatchesUtf8(subject) : GlobalRegexCache().Get(pattern)->MatchesUtf8(subject);
            if (matched) {
                font = rules.Items(i)->Font;
                if (rules.Items(i)->Hide)
                    return;
                break;
            }
        }
        if (!FTurnOpen) {
            FTurnOpen = true;
            Memo->setUpdatesEnabled(false);
            FCursor = QTextCursor(Memo->document());
            FCursor.beginEditBlock();
            if (!FLiteral)
                QMetaObject::invokeMethod(this, &TDocumentConsole::Flush, Qt::QueuedConnection);
        }
        QTextCharFormat format;
        format.setFont(font.ToQFont());
        format.setForeground(ColorToQColor(font.Color));
        FCursor.movePosition(QTextCursor::End);
        if (!Memo->document()->isEmpty())
            FCursor.insertBlock();
        FCursor.insertText(line, format);
        if (FLiteral)
            Flush();
    }
    void Flush()
    {
        if (!FTurnOpen)
            return;
        QTextDocument *doc = Memo->document();
        const int excess = GlobalConfig->ConsoleMaxLine > 0 ? doc->blockCount() - GlobalConfig->ConsoleMaxLine : 0;
        if (excess > 0) {
            FCursor.setPosition(0);
            FCursor.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
            FCursor.removeSelectedText();
        }
        FCursor.endEditBlock();
        FCursor = QTextCursor();
        FTurnOpen = false;
        QTextCursor end(doc);
        end.setPosition(doc->characterCount() - 1);
        Memo->setTextCursor(end);
        Memo->ensureCursorVisible();
        Memo->setUpdatesEnabled(true);
    }

    QPlainTextEdit *Memo;
    QString Filter;

private:
    bool FLiteral;
    TRotatingLogFile FLog;
    bool FTurnOpen = false;
    QTextCursor FCursor;
};

// The designs measured side by side.
enum TDesign
{
    dsView = 0,
    dsViewLiteral = 1,
    dsDocument = 2,
    dsDocumentLiteral = 3
};

// HOME at a temporary folder, a configuration, the channel list and one shown console of the given design, its view
// full (the line limit reached from the first measured line on).
class TConsoleSetup
{
public:
    TConsoleSetup(int Design, bool LastRuleMatches, int Limit = MaxLine, int LogHistory = 5) : FDesign(Design)
    {
        const bool Literal = Design == dsViewLiteral || Design == dsDocumentLiteral;
        qputenv("HOME", FHome.path().toLocal8Bit());
        FConfig = std::make_unique<TMainConfig>();
        FConfig->Load();
        GlobalConfig = FConfig.get();
        GlobalConfig->ConsoleMaxLine = Limit;
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFileMaxSize = 5120;
        GlobalConfig->LogToFileMaxHistory = LogHistory;
        for (int r = 0; r < 20; ++r) {
            THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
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
        GlobalChannelNames = &FChannels;
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->Model()->SetLogName(QStringLiteral("bench"));
        Frame->edtFilter->setText(QStringLiteral("ecm|emm"));
        Frame->resize(1000, 700);
        if (Design >= dsDocument) {
            // the previous design's view in place of the console's own
            FDocument = std::make_unique<TDocumentConsole>(Literal, Frame.get());
            FDocument->SetLogFileName(QStringLiteral("bench.log"));
            FDocument->Filter = QStringLiteral("ecm|emm");
            Frame->Memo->hide();
            Frame->layout()->addWidget(FDocument->Memo);
        }
        Frame->show();
        // a full view: the line limit is reached from the first measured line on
        const qint64 before = HeapBytes();
        if (Design >= dsDocument) {
            const bool logToFile = GlobalConfig->LogToFile;
            GlobalConfig->LogToFile = false;
            for (int i = 0; i < Limit; ++i)
                FDocument->DoLog(QStringLiteral("Server"), LogText(i));
            FDocument->Flush();
            GlobalConfig->LogToFile = logToFile;
        } else {
            // the lines as DoLog keeps them, without the cost of taking each one in
            for (int i = 0; i < Limit; ++i)
                Frame->Model()->AppendLine(QStringLiteral("Server"), LogText(i).toUtf8(), GlobalConfig->ConsoleFont,
                                           ConsoleLine::FormatKnown | ConsoleLine::Filtered, true);
            Frame->FlushConsole();
        }
        QCoreApplication::processEvents();
        HeldBytes = HeapBytes() - before;
        if (Design == dsViewLiteral)
            FLiteral = std::make_unique<TLiteralConsole>(Frame.get());
        FChannels.SetLiteral(Literal);
    }
    void DoLog(const QString &Text)
    {
        if (FDocument)
            FDocument->DoLog(QStringLiteral("Server"), Text);
        else if (FLiteral)
            FLiteral->DoLog(QStringLiteral("Server"), Text);
        else
            Frame->DoLog(QStringLiteral("Server"), Text);
    }
    int ViewLines() const
    {
        return FDocument ? FDocument->Memo->document()->blockCount() : int(Frame->Memo->RowCount());
    }
    ~TConsoleSetup()
    {
        Frame.reset();
        Hub.Clear();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }
    QString LogFilePath(const QString &Name = QStringLiteral("bench")) const
    {
        return FHome.path() + QStringLiteral("/.Karvel/Sentrel/") + Name + QStringLiteral(".log");
    }

    TLinkHub Hub;
    std::unique_ptr<TConsoleFrame> Frame;
    // Heap memory taken by filling the view.
    qint64 HeldBytes = 0;

private:
    int FDesign;
    std::unique_ptr<TDocumentConsole> FDocument;
    std::unique_ptr<TLiteralConsole> FLiteral;
    QTemporaryDir FHome;
    std::unique_ptr<TMainConfig> FConfig;
    TChannelNames FChannels;
};

// Texts of log lines made before the measurement, so that making them is not measured.
const QStringList &LogTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (int i = 0; i < 2 * DistinctKeys; ++i)
            list << LogText(i);
        return list;
    }();
    return texts;
}

// Feeds the benchmark's lines to the console, 100 per turn of the event loop (one burst of datagrams), so that
// the window repaints between turns; the lines start past the First already held.
void FeedLines(benchmark::State &State, TConsoleSetup &Setup, int First)
{
    const QStringList &texts = LogTexts();
    int i = First;
    for (auto _ : State) {
        Setup.DoLog(texts.at(i++ % texts.size()));
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    State.SetItemsProcessed(State.iterations());
}

void BM_DoLog(benchmark::State &State)
{
    const int design = int(State.range(0));
    const bool lastRuleMatches = State.range(1) != 0;
    const int limit = int(State.range(2));
    TConsoleSetup setup(design, lastRuleMatches, limit);
    FeedLines(State, setup, limit);
    State.counters["lines_per_s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["view_lines"] = setup.ViewLines();
    State.counters["held_MB"] = double(setup.HeldBytes) / 1e6;
    if (design <= dsViewLiteral)
        State.counters["store_MB"] = double(setup.Frame->Memo->Store().MemoryBytes()) / 1e6;
}
BENCHMARK(BM_DoLog)
    ->ArgNames({"design", "rule20_matches", "limit"})
    ->Args({dsView, 0, MaxLine})
    ->Args({dsViewLiteral, 0, MaxLine})
    ->Args({dsDocument, 0, MaxLine})
    ->Args({dsDocumentLiteral, 0, MaxLine})
    ->Args({dsView, 1, MaxLine})
    ->Args({dsViewLiteral, 1, MaxLine})
    ->Args({dsDocument, 1, MaxLine})
    ->Args({dsDocumentLiteral, 1, MaxLine})
    // the cost per line does not grow with the lines held
    ->Args({dsView, 1, 1000000})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// DoLog without the file and the channel names: what the console's own intake and view cost per line, at
// 10,000 and 1,000,000 lines held, beside the text document.
void BM_ViewIntake(benchmark::State &State)
{
    const int design = int(State.range(0));
    const int limit = int(State.range(1));
    TConsoleSetup setup(design, true, limit);
    GlobalConfig->LogToFile = false;
    GlobalChannelNames = nullptr;
    FeedLines(State, setup, limit);
    State.counters["view_lines"] = setup.ViewLines();
    State.counters["held_MB"] = double(setup.HeldBytes) / 1e6;
}
BENCHMARK(BM_ViewIntake)
    ->ArgNames({"design", "limit"})
    ->Args({dsView, 10000})
    ->Args({dsView, 1000000})
    ->Args({dsDocument, 10000})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// Reading a full view: the longest the main thread is kept from its event loop by one keystroke in the find bar
// (the keystroke itself and each turn after it until the count of matches is final), and by one change of the
// filter (until every kept line is displayed again or not), at 10,000 and 1,000,000 lines held.
// Blocks are measured in wall time and in the main thread's CPU time (on a shared machine the wall time of a
// block also holds the time other programs had the core).
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct TBlockMeter
{
    double LongestMs = 0;
    double LongestCpuMs = 0;
    double TotalMs = 0;
    int Turns = 0;
    QElapsedTimer Clock;
    double CpuStart = 0;
    void Start()
    {
        Clock.start();
        CpuStart = ThreadCpuMs();
    }
    void Stop()
    {
        const double ms = double(Clock.nsecsElapsed()) / 1e6;
        LongestMs = std::max(LongestMs, ms);
        LongestCpuMs = std::max(LongestCpuMs, ThreadCpuMs() - CpuStart);
    }
    // Calls Act (a keystroke, a change) and turns the event loop until Busy() is false, the call and each turn
    // measured as one block; returns how long the call took.
    // The longest block, in wall and in CPU time, as the benchmark's counters.
    void Report(benchmark::State &State) const
    {
        State.counters["longest_block_ms"] = LongestMs;
        State.counters["longest_block_cpu_ms"] = LongestCpuMs;
    }
    template <typename A, typename F> double Run(A Act, F Busy)
    {
        QElapsedTimer whole;
        whole.start();
        Start();
        Act();
        Stop();
        const double callMs = double(Clock.nsecsElapsed()) / 1e6;
        while (Busy()) {
            Start();
            QCoreApplication::processEvents();
            Stop();
            ++Turns;
        }
        TotalMs += double(whole.nsecsElapsed()) / 1e6;
        return callMs;
    }
};

bool Counting(const TConsoleView *View)
{
    return !View->MatchesCounted();
}

void BM_FindKeystroke(benchmark::State &State)
{
    const int limit = int(State.range(0));
    TConsoleSetup setup(dsView, true, limit);
    TConsoleView *view = setup.Frame->Memo;
    view->OpenFind();
    const QString typed = QStringLiteral("reader3 - seq");
    TBlockMeter meter;
    double firstTurnMs = 0;
    int keystrokes = 0;
    for (auto _ : State) {
        view->edtFind->clear();
        for (int i = 1; i <= typed.size(); ++i) {
            const double ms = meter.Run([&] { view->edtFind->setText(typed.left(i)); }, // one keystroke
                                        [&] { return Counting(view); });
            firstTurnMs = std::max(firstTurnMs, ms);
            ++keystrokes;
        }
    }
    meter.Report(State);
    State.counters["keystroke_call_ms"] = firstTurnMs;
    State.counters["until_counted_ms"] = meter.TotalMs / keystrokes;
    State.counters["matches"] = double(view->MatchCount());
    // F3 from the end of the view to the one match, in the sixth line held: around the end and past every other
    // line, once right after the keystroke (nothing counted yet) and once with every match counted
    TBlockMeter step;
    view->edtFind->setText(QStringLiteral("seq 00000005"));
    step.Run([&] { view->FindNext(); }, [&] { return view->Searching(); });
    const double uncountedMs = step.LongestMs;
    step.Run([] {}, [&] { return Counting(view); });
    view->FindNext();
    view->JumpToEnd();
    step.LongestMs = 0;
    step.Run([&] { view->FindNext(); }, [&] { return view->Searching(); });
    State.counters["f3_uncounted_block_ms"] = uncountedMs;
    State.counters["f3_counted_block_ms"] = step.LongestMs;
    State.counters["f3_found_row"] = double(view->CurrentMatchPlace().first);
}
BENCHMARK(BM_FindKeystroke)
    ->ArgNames({"limit"})
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A server's line as the monitor link delivers it ("[LOGnnn]" and the log text).
QString ServerLineText(int I)
{
    return QStringLiteral("[LOG%1]").arg(I % 1000, 3, 10, QLatin1Char('0')) + LogText(I);
}

// Taking a server's line apart as the view does for each row it paints: its parts and how its message reads.
void BM_ParseLogLine(benchmark::State &State)
{
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << ServerLineText(i);
    TLogLine line;
    qsizetype i = 0;
    for (auto _ : State) {
        const QString &text = lines.at(i++ % lines.size());
        benchmark::DoNotOptimize(ParseLogLine(text, line));
        benchmark::DoNotOptimize(LogSeverity(line.Message.Of(text)));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ParseLogLine)->Unit(benchmark::kNanosecond);

// One painting of a full view of server lines, in columns (0) and as displayed (1): what the columns cost a
// painting.
void BM_PaintView(benchmark::State &State)
{
    TConsoleSetup setup(dsView, false, 10000);
    GlobalConfig->LogToFile = false;
    GlobalChannelNames = nullptr;
    setup.Frame->edtFilter->clear();
    for (int i = 0; i < 2000; ++i)
        setup.DoLog(ServerLineText(i));
    TConsoleView *view = setup.Frame->Memo;
    view->SetRaw(State.range(0) != 0);
    view->Flush();
    QCoreApplication::processEvents();
    for (auto _ : State)
        view->viewport()->repaint();
    State.counters["rows"] = view->VisibleRows();
}
BENCHMARK(BM_PaintView)->ArgNames({"raw"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

bool Redisplaying(const TConsoleView *View)
{
    return View->Redisplaying();
}

void BM_FilterChange(benchmark::State &State)
{
    const int limit = int(State.range(0));
    TConsoleSetup setup(dsView, true, limit);
    TConsoleView *view = setup.Frame->Memo;
    // cleared (every line shown plain, its highlight decided again), a filter matching about half the lines, then
    // the benchmark's own filter again (every line in the filtered form again)
    const QStringList filters{QString(), QStringLiteral("user1"), QStringLiteral("ecm|emm")};
    TBlockMeter meter;
    double callMs = 0;
    int changes = 0;
    for (auto _ : State) {
        for (const QString &filter : filters) {
            const double ms =
                meter.Run([&] { setup.Frame->edtFilter->setText(filter); }, [&] { return Redisplaying(view); });
            callMs = std::max(callMs, ms);
            ++changes;
        }
    }
    meter.Report(State);
    State.counters["change_call_ms"] = callMs;
    State.counters["until_displayed_ms"] = meter.TotalMs / changes;
    State.counters["rows"] = double(view->RowCount());
}
BENCHMARK(BM_FilterChange)->ArgNames({"limit"})->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Locks, takes Count lines of Line(i) while locked, and measures the click that unlocks until every held line is
// displayed: the longest block of the window, the click, the time until displayed and the rows.
template <typename F> void MeasureUnlock(benchmark::State &State, TConsoleSetup &Setup, int Count, F &&Line)
{
    TConsoleView *view = Setup.Frame->Memo;
    TBlockMeter meter;
    double clickMs = 0;
    for (auto _ : State) {
        Setup.Frame->btnLock->click();
        for (int i = 0; i < Count; ++i)
            Setup.DoLog(Line(i));
        Setup.Frame->FlushConsole();
        clickMs = meter.Run([&] { Setup.Frame->btnLock->click(); }, [&] { return Redisplaying(view); });
    }
    meter.Report(State);
    State.counters["click_ms"] = clickMs;
    State.counters["until_displayed_ms"] = meter.TotalMs;
    State.counters["rows"] = double(view->RowCount());
}

// Unlock after Held lines arrived while the console was locked (1,000,000 lines held in all): the longest block
// of the window from the click until every held line is displayed.
void BM_Unlock(benchmark::State &State)
{
    TConsoleSetup setup(dsView, true, 1000000);
    MeasureUnlock(State, setup, int(State.range(0)), [](int i) { return LogText(i); });
}
BENCHMARK(BM_Unlock)->ArgNames({"held"})->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

// Unlock with a highlight rule that costs much on the lines held: "(a+)+$" on 1,000 lines of "[LOG000]" and 40
// "a" and "!" (the match limit), or "(?:\w|\s)+failed" on 100 lines of 6,000 characters (its cost grows with the
// square of the length); long:2 is the long lines with a cheap rule ("failed"), what the view alone costs. The
// longest block of the window from the click until every held line is displayed.
void BM_UnlockSlowRule(benchmark::State &State)
{
    const bool longLines = State.range(0) != 0;
    const bool cheap = State.range(0) == 2;
    TConsoleSetup setup(dsView, true, 1000000);
    setup.Frame->edtFilter->setText(QString());
    THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
    rule->Name = QStringLiteral("slow");
    rule->RegularExpression = cheap       ? QStringLiteral("failed")
                              : longLines ? QStringLiteral("(?:\\w|\\s)+failed")
                                          : QStringLiteral("(a+)+$");
    rule->Font.Color = clRed;
    QString line = QStringLiteral("[LOG000]");
    if (longLines) {
        while (line.size() < 6000)
            line += QStringLiteral("word ");
    } else {
        line += QString(40, QLatin1Char('a')) + QStringLiteral("!");
    }
    MeasureUnlock(State, setup, longLines ? 100 : 1000, [&](int) { return line; });
}
BENCHMARK(BM_UnlockSlowRule)->ArgNames({"long"})->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The channel rewrite of one crafted line: "0xa(" repeated to Bytes without a "sid 0x..", the worst case of the
// third channel-number shape (the pattern backtracks over the rest of the line from every start), once through
// the pattern (literal) and once through the linear scan.
void BM_ChannelShape3CraftedLine(benchmark::State &State)
{
    const bool literal = State.range(0) != 0;
    QString crafted;
    while (crafted.size() < State.range(1))
        crafted += QStringLiteral("0xa(");
    TChannelNames channels;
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

// The receive buffer the system granted the last monitor link of RunAtRate, as it reports it (twice the request).
int GrantedReceiveBuffer = 0;

// Sends Count lines at Rate to a console with the configuration above; true when every line was logged and the
// view holds the newest MaxLine of them in order.
bool RunAtRate(bool Literal, int Rate, int Count, const QString &LinesFile, double &Seconds, int BufferBytes)
{
    TBenchSim sim(Rate, Count, LinesFile);
    if (sim.Port().isEmpty())
        return false;
    // history files enough for every line of the run (5 MB each), so that each one can be found in the log
    TConsoleSetup setup(Literal ? dsViewLiteral : dsView, true, MaxLine, 99);
    TConnection c;
    c.Name = QStringLiteral("Server");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = sim.Port();
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    setup.Hub.ConnectWait = 10;
    setup.Hub.ReceiveBufferWanted = BufferBytes;
    TMonitorLink *link = setup.Hub.AddLink(c);
    if (Literal) {
        // the server's lines go the plain way
        QObject::disconnect(&setup.Hub, &TLinkHub::LogLine, setup.Frame.get(), nullptr);
        QObject::connect(&setup.Hub, &TLinkHub::LogLine,
                         [&setup](TMonitorLink *, const QString &Value) { setup.DoLog(Value); });
    }
    setup.Hub.ConnectLink(link);
    if (link->Client())
        GrantedReceiveBuffer = link->Client()->ReceiveBufferSize();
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
    qint64 firstAt = -1;
    while (!lastShown() && timer.elapsed() < limit) {
        if (firstAt < 0 && setup.Frame->Memo->RowCount() > 0 &&
            setup.Frame->Memo->RowText(setup.Frame->Memo->RowCount() - 1).contains(QStringLiteral(" live")))
            firstAt = timer.elapsed();
        RunEventLoopFor(5);
    }
    const qint64 lastAt = timer.elapsed();
    RunEventLoopFor(50);
    Seconds = double(timer.elapsed()) / 1000.0;
    // the log file the console writes and its history files (the file rotates past 5 MB)
    const QString logBase = QFileInfo(setup.Frame->Model()->LogFileName()).completeBaseName();
    int logged = 0;
    for (int k = 0; k <= GlobalConfig->LogToFileMaxHistory + 1; ++k) {
        QFile log(setup.LogFilePath(k ? logBase + QString::number(k) : logBase));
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

// Lines per second the monitor link alone delivers from monitor-sim (plain, unpaced), as BM_LoopbackLines of
// bench_protocol measures it; 0 when lines were lost.
double TransportRate(int Lines = 20000)
{
    TBenchSim sim(0, Lines);
    if (sim.Port().isEmpty())
        return 0;
    int count = 0;
    std::chrono::steady_clock::time_point start, end;
    auto client = BenchLink(sim.Port());
    QObject::connect(client.get(), &TMonitorLink::DataReceived, [&](const QString &Text) {
        if (!Text.startsWith(QLatin1String("[LOG")))
            return;
        if (count == 0)
            start = std::chrono::steady_clock::now();
        if (++count == Lines)
            end = std::chrono::steady_clock::now();
    });
    client->Connect();
    QElapsedTimer limit;
    limit.start();
    while (count < Lines && limit.elapsed() < 30000)
        RunEventLoopFor(2);
    if (count < Lines)
        return 0;
    return double(Lines - 1) / std::chrono::duration<double>(end - start).count();
}

void BM_EndToEnd(benchmark::State &State)
{
    const bool literal = State.range(0) != 0;
    const int bufferBytes = int(State.range(1)) * 1024;
    QTemporaryDir dir;
    const QString linesFile = dir.filePath(QStringLiteral("lines.txt"));
    const int count = literal ? 9000 : 600000;
    {
        QFile f(linesFile);
        if (!f.open(QIODevice::WriteOnly)) {
            State.SkipWithError("cannot write the lines file");
            return;
        }
        for (int i = 0; i < count; ++i)
            f.write(LogText(i).toLatin1() + " live\n");
    }
    const QList<int> rates =
        literal ? QList<int>{100, 200, 300, 400, 500, 700, 1000, 1500, 2000, 3000}
                : QList<int>{10000,  20000,  30000,  40000,  50000,  60000,  70000,  80000,  90000,  100000,
                             110000, 120000, 130000, 140000, 150000, 160000, 180000, 200000, 220000, 240000};
    // SENTREL_E2E_RATES=80000,100000 measures only these rates (for profiling one of them)
    QList<int> chosen;
    for (const QString &r : qEnvironmentVariable("SENTREL_E2E_RATES").split(u',', Qt::SkipEmptyParts))
        chosen << r.toInt();
    int best = 0;
    for (auto _ : State) {
        for (const int rate : chosen.isEmpty() ? rates : chosen) {
            const int lines = qMin(count, rate * 3); // three seconds of stream
            double seconds = 0;
            if (!RunAtRate(literal, rate, lines, linesFile, seconds, bufferBytes))
                break;
            best = rate;
        }
    }
    // the link's best of three longer runs: one short run varies by a third from run to run on a shared machine,
    // and the best is the strictest measure to hold the console to
    double transport = 0;
    for (int run = 0; run < 3; ++run)
        transport = std::max(transport, TransportRate(60000));
    State.counters["max_rate_without_loss"] = best;
    State.counters["transport_lines_per_s"] = transport;
    State.counters["ratio_to_transport"] = transport > 0 ? best / transport : 0;
    // as granted: a user without the privilege to lift net.core.rmem_max gets at most that cap
    State.counters["receive_buffer_MB"] = double(GrantedReceiveBuffer) / 2 / 1024 / 1024;
}
// The program's receive buffer (16 MB, granted in full to a privileged user) and 208 KB, what a user without the
// privilege gets on a system with Debian's default net.core.rmem_max.
BENCHMARK(BM_EndToEnd)
    ->ArgNames({"literal", "buffer_KB"})
    ->Args({0, DefaultReceiveBuffer / 1024})
    ->Args({0, 208})
    ->Args({1, DefaultReceiveBuffer / 1024})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QApplication>(argc, argv, true);
}
