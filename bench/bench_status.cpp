// Status table: one poll's reply of 2,000 threads taken into a shown status page, the way the window takes it
// every second per server (every row's online and idle times move on between polls), followed by the repaint of
// the page. The page as built now (a model changed in place, buttons drawn by the delegate, column widths from
// the cells that changed) beside the previous design (a QTableWidget with an item per cell, a QPushButton in a
// cell widget per row and resizeColumnsToContents), in the same run.
#include "BenchMain.h"
#include "console/LinkHub.h"
#include "status/AlertList.h"
#include "status/OverviewModel.h"
#include "status/ServerModel.h"
#include "status/StatusParser.h"
#include "status/ui/OverviewPage.h"
#include "status/ui/StatusWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int Rows = 2000;

// Reply line of thread I at poll Poll: the online and idle seconds grow with the poll.
QString ReplyLine(int I, int Poll)
{
    const QString mark = I == 0 ? QStringLiteral("B") : I == Rows - 1 ? QStringLiteral("E") : QStringLiteral("-");
    return QStringLiteral("[I%1%2]%3|c|%2|user%2|0|1|10.0.%4.%5|4100%2|cccam|01.02.12|10:11:12|%6|0963:2BC2|Ch "
                          "%2|%7|OK|%2|0|0|0|0|%2|0|0")
        .arg(mark)
        .arg(I)
        .arg(0x10000000 + I, 8, 16, QLatin1Char('0'))
        .arg(I / 250)
        .arg(I % 250)
        .arg(3600 + Poll + I)
        .arg((Poll + I) % 120);
}

QStringList Reply(int Poll)
{
    QStringList lines;
    lines.reserve(Rows);
    for (int i = 0; i < Rows; ++i)
        lines << ReplyLine(i, Poll);
    return lines;
}

// The previous design of the page, kept for comparison: a QTableWidget rebuilt cell by cell.
class TPreviousStatusPage
{
public:
    explicit TPreviousStatusPage(QTabWidget *Tabs)
    {
        FGrid = new QTableWidget(0, 17, Tabs);
        FGrid->setHorizontalHeaderLabels(StatusColumnTitles());
        FGrid->verticalHeader()->setVisible(false);
        FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
        FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FGrid->setShowGrid(false);
        FGrid->setWordWrap(false);
        Tabs->addTab(FGrid, QStringLiteral("previous"));
    }

    void ProcessStatus(const QStringList &Status)
    {
        const int rows = int(Status.size());
        FGrid->setUpdatesEnabled(false);
        const int buttonHeight = std::max(17, FGrid->fontMetrics().height() + 4);
        FGrid->verticalHeader()->setDefaultSectionSize(buttonHeight + 2);
        FGrid->setRowCount(rows);
        for (int row = 0; row < rows; ++row) {
            const TStatus status = ParseStatusLine(Status.at(row));
            const QStringList texts = StatusRowTexts(status);
            for (int col = 0; col < 17; ++col) {
                QTableWidgetItem *item = FGrid->item(row, col);
                if (!item) {
                    item = new QTableWidgetItem();
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    FGrid->setItem(row, col, item);
                }
                item->setText(texts.at(col));
            }
            auto *button = FGrid->cellWidget(row, 0) ? FGrid->cellWidget(row, 0)->findChild<QPushButton *>() : nullptr;
            if (!button) {
                auto *cell = new QWidget(FGrid);
                auto *layout = new QHBoxLayout(cell);
                layout->setContentsMargins(2, 1, 2, 1);
                layout->setSpacing(0);
                button = new QPushButton(cell);
                button->setFocusPolicy(Qt::NoFocus);
                layout->addWidget(button, 0, Qt::AlignHCenter | Qt::AlignTop);
                FGrid->setCellWidget(row, 0, cell);
            }
            button->setText(QString(status.TID).replace(u'&', QStringLiteral("&&")));
            const QFontMetrics metrics(button->font());
            button->setFixedSize(std::max(65, metrics.horizontalAdvance(button->text()) + 12),
                                 std::max(17, metrics.height() + 4));
        }
        FGrid->setUpdatesEnabled(true);
        FGrid->resizeColumnsToContents();
        for (int col = 0; col < FGrid->columnCount(); ++col)
            FGrid->setColumnWidth(col, FGrid->columnWidth(col) + 8);
    }

private:
    QTableWidget *FGrid = nullptr;
};

// A server state of one reply: its rows and its lines.
TServerState StateOf(const QStringList &Lines)
{
    TServerState state;
    state.HasStatus = true;
    state.RawReply = Lines;
    for (const QString &line : Lines)
        state.Rows.push_back(ParseThreadRow(line));
    return state;
}

// One poll of 2,000 rows into a shown page that already shows the previous poll, then the repaint.
void BM_StatusPoll(benchmark::State &State)
{
    const bool previous = State.range(0) != 0;
    QTabWidget tabs;
    tabs.resize(900, 400);
    std::unique_ptr<TPreviousStatusPage> old;
    TStatusPage *page = nullptr;
    if (previous)
        old = std::make_unique<TPreviousStatusPage>(&tabs);
    else
        page = new TStatusPage(&tabs);
    tabs.show();
    const auto poll = [&](const QStringList &Lines) {
        if (previous) {
            old->ProcessStatus(Lines);
        } else {
            page->ShowState(StateOf(Lines));
        }
        QApplication::processEvents();
    };
    // the replies are made outside the measurement; the first poll fills the table
    std::vector<QStringList> replies;
    for (int i = 0; i < 8; ++i)
        replies.push_back(Reply(i + 1));
    poll(Reply(0));
    std::size_t next = 0;
    for (auto _ : State) {
        poll(replies[next]);
        next = (next + 1) % replies.size();
    }
    State.counters["rows"] = Rows;
}
BENCHMARK(BM_StatusPoll)->ArgNames({"previous"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The first reply into an empty page (the window just opened).
void BM_StatusFirstReply(benchmark::State &State)
{
    const bool previous = State.range(0) != 0;
    const QStringList lines = Reply(1);
    for (auto _ : State) {
        QTabWidget tabs;
        tabs.resize(900, 400);
        tabs.show();
        if (previous) {
            TPreviousStatusPage old(&tabs);
            old.ProcessStatus(lines);
            QApplication::processEvents();
        } else {
            auto *page = new TStatusPage(&tabs);
            page->ShowState(StateOf(lines));
            QApplication::processEvents();
        }
    }
}
BENCHMARK(BM_StatusFirstReply)->ArgNames({"previous"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Server model: 10 servers of 2,000 threads each answer one status poll per second, in which about 5 % of the rows
// changed (their counters and idle times moved on); one iteration is one simulated second of all ten replies
// taken by the model (changed=1), or the same replies with nothing changed (changed=0). The replies are made
// outside the measurement, each line a string of its own as a datagram gives it.
constexpr int ModelServers = 10;

QString ModelLine(int I, int Changes)
{
    const QString mark = I == 0 ? QStringLiteral("B") : I == Rows - 1 ? QStringLiteral("E") : QStringLiteral("-");
    const QChar kind = I == 0 ? u's' : I <= 4 ? u'r' : I <= 20 ? u'p' : u'c';
    const int last = kind == u'r' ? 12 : 100 + I % 400;
    return QStringLiteral("[I%1%2]%3|%4|%2|user%2|0|1|10.0.%5.%6|4100%2|cccam| 16.12.26|10:11:12|86400|0963@000000:"
                          "2BC2|Ch %2|%7|0|%8|%9|%10|0|%11|0|0|%12")
        .arg(mark)
        .arg(I)
        .arg(0x10000000 + I, 8, 16, QLatin1Char(' '))
        .arg(kind)
        .arg(I / 250)
        .arg(I % 250)
        .arg(Changes % 30)
        .arg(Changes * 3)
        .arg(Changes / 4)
        .arg(Changes)
        .arg(Changes / 10)
        .arg(last);
}

void BM_ServerModelSecond(benchmark::State &State)
{
    const bool changing = State.range(0) != 0;
    TLinkHub hub;
    TServerModel model(&hub);
    qint64 now = 1'800'000'000'000;
    model.SetClock([&now] { return now; });
    std::vector<TMonitorLink *> links;
    for (int i = 0; i < ModelServers; ++i) {
        TConnection connection;
        connection.Name = QStringLiteral("server %1").arg(i);
        links.push_back(hub.AddLink(connection));
    }
    // how often each row changed so far, the same on every server
    std::vector<int> changes(Rows, 0);
    std::vector<QString> lines(Rows);
    for (int i = 0; i < Rows; ++i)
        lines[std::size_t(i)] = ModelLine(i, 0);
    const auto feed = [&] {
        for (TMonitorLink *link : links)
            for (const QString &line : lines)
                model.TakeLine(link, QString(line.constData(), line.size()));
    };
    feed();
    int second = 0;
    for (auto _ : State) {
        State.PauseTiming();
        ++second;
        now += 1000;
        if (changing)
            for (int i = second % 20; i < Rows; i += 20) {
                ++changes[std::size_t(i)];
                lines[std::size_t(i)] = ModelLine(i, changes[std::size_t(i)]);
            }
        std::vector<QStringList> replies(links.size());
        for (QStringList &reply : replies)
            for (const QString &line : lines)
                reply.append(QString(line.constData(), line.size()));
        State.ResumeTiming();
        for (std::size_t s = 0; s < links.size(); ++s)
            for (const QString &line : replies[s])
                model.TakeLine(links[s], line);
        State.PauseTiming();
        replies.clear();
        State.ResumeTiming();
    }
    State.counters["servers"] = ModelServers;
    State.counters["rows"] = Rows;
}
BENCHMARK(BM_ServerModelSecond)->ArgNames({"changed"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks<QApplication>(argc, argv, true);
}

// Overview: the rows of 10 servers brought up to date after a reply of each (the texts of every row changed, the
// last hour's sparkline moved on), with the painting of the changed cells of the page on screen; one iteration is
// one update of all ten, model and painting.
void BM_OverviewUpdate(benchmark::State &State)
{
    TLinkHub hub;
    TServerModel servers(&hub);
    std::vector<TMonitorLink *> links;
    for (int i = 0; i < ModelServers; ++i) {
        TConnection connection;
        connection.Name = QStringLiteral("server %1").arg(i);
        links.push_back(hub.AddLink(connection));
    }
    // two states per server that differ in every text, shown in turn
    std::array<std::vector<TServerState>, 2> states;
    for (int turn = 0; turn < 2; ++turn)
        for (int i = 0; i < ModelServers; ++i) {
            TServerState state;
            state.HasStatus = true;
            state.Version = QStringLiteral("2.26.05-11960");
            state.UptimeSeconds = 86400 + turn * 61 + i;
            state.ReadersOk = 3 + turn;
            state.ReadersTotal = 5;
            state.ProxiesUp = 10 + turn;
            state.ProxiesTotal = 12;
            state.ClientsActive = 1500 + turn;
            state.ClientsConnected = 1975;
            state.EcmFoundPerMinute = 2400 + turn * 7 + i;
            state.EcmNotFoundPerMinute = 30 + turn;
            state.AverageResponseMs = 180 + turn * 3;
            for (int m = 0; m < 60; ++m)
                state.History.push_back(
                    TMinuteSample{m * 60000LL + turn * 60000LL, 2300 + (m * 37 + turn) % 200, (m * 13 + turn) % 40});
            states[std::size_t(turn)].push_back(std::move(state));
        }
    int turn = 0;
    TAlertList alerts;
    TOverviewPage page(&hub, &servers, &alerts);
    TOverviewModel *model = page.Model();
    model->SetSources(
        [&](const TMonitorLink *Link) {
            const auto at = std::find(links.begin(), links.end(), Link) - links.begin();
            return &states[std::size_t(turn)][std::size_t(at)];
        },
        [](const TMonitorLink *) { return TAlert(); });
    page.resize(1400, 500);
    page.show();
    QApplication::processEvents();
    for (auto _ : State) {
        turn = 1 - turn;
        for (TMonitorLink *link : links)
            model->Refresh(link);
        QApplication::processEvents();
    }
    State.counters["servers"] = ModelServers;
}
BENCHMARK(BM_OverviewUpdate)->Unit(benchmark::kMillisecond)->MinTime(1.0);
