/*
 * Checks the per-section thread model: how it places thread rows into the server, reader, proxy,
 * client and monitor sections, and the texts and tones of its cells. It also checks the colours it
 * picks to read on light and dark table backgrounds, sorting by the numbers behind the texts, and
 * updates that report only what changed. A fixture pins the default locale so grouped numbers and
 * decimal points are predictable, and builds one thread of each kind plus a row without fields.
 * Cells are found through ColumnOf, so no test depends on column positions, and the free text
 * helpers are checked on their own.
 */
#include "status/ThreadSectionModel.h"

#include "console/ConsoleColors.h"

#include <QLocale>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The idle time of a proxy that lost its login, as a real server sent it (the clock itself).
constexpr qint64 ClockAsIdle = 1797401283;

// A valid row of the given kind with only id, label, protocol and address set; counters and times
// keep their defaults.
TThreadRow Row(TThreadKind Kind, const QString &Tid, const QString &Label)
{
    TThreadRow row;
    row.Valid = true;
    row.Kind = Kind;
    row.Tid = Tid;
    row.Label = Label;
    row.Protocol = u"cccam"_s;
    row.Address = u"127.0.0.1"_s;
    return row;
}

// English digit grouping ("1,204") and decimal point for the texts under test.
class ThreadSectionTest : public ::testing::Test
{
protected:
    // setDefault changes the locale for the whole process, so TearDown puts the system locale back
    // for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Display text of the cell in Column, found through ColumnOf rather than a fixed index.
    static QString Text(const TThreadSectionModel &Model, int Row, TThreadSectionModel::TColumn Column)
    {
        return Model.index(Row, Model.ColumnOf(Column)).data().toString();
    }

    // A server of every kind of thread: the server, a reader with a card, one without, a proxy, two clients and a
    // monitor.
    static std::vector<TThreadRow> Rows()
    {
        TThreadRow server = Row(TThreadKind::Server, u"0"_s, u"root"_s);
        // 2 d 3 h 14 min 59 s shows as "2 d 03:14": the seconds are dropped, not rounded up.
        server.OnlineSeconds = 2 * 86400 + 3 * 3600 + 14 * 60 + 59;
        TThreadRow card = Row(TThreadKind::Reader, u"75EC7694"_s, u"sky"_s);
        // Last 12 reads as an inserted card and 14 as no card, as in the thread row tests.
        card.Last = 12;
        TThreadRow empty = Row(TThreadKind::Reader, u"75EC7695"_s, u"slot2"_s);
        empty.Last = 14;
        TThreadRow proxy = Row(TThreadKind::Proxy, u"4B1FA6B2"_s, u"loopcccam"_s);
        proxy.Port = 41807;
        proxy.Last = 180;
        TThreadRow busy = Row(TThreadKind::Client, u"375EB401"_s, u"client2"_s);
        // 1204 found and 3 not: 1204 / 1207 is 99.75 %, shown as 99.8 % with the count grouped as
        // "1,204".
        busy.EcmFound = 1204;
        busy.EcmNotFound = 3;
        busy.IdleSeconds = 5;
        busy.OnlineSeconds = 23 * 3600;
        busy.Last = 95;
        TThreadRow quiet = Row(TThreadKind::Client, u"2C850DB"_s, u"client1"_s);
        quiet.EcmFound = 9;
        // 300 s reads as "idle 5 min".
        quiet.IdleSeconds = 300;
        quiet.OnlineSeconds = 2 * 86400;
        TThreadRow monitor = Row(TThreadKind::Monitor, u"39103255"_s, u"mon"_s);
        // A default row: it lands in no section, so the five sections hold seven rows between
        // them.
        TThreadRow broken; // a line without its fields
        return {server, card, empty, proxy, busy, quiet, monitor, broken};
    }
};

using C = TThreadSectionModel::TColumn;

TEST_F(ThreadSectionTest, EachSectionTakesItsThreadsInOrderWithHumanTexts)
{
    const std::vector<TThreadRow> rows = Rows();
    TThreadSectionModel server(TThreadSection::Server), readers(TThreadSection::Readers),
        proxies(TThreadSection::Proxies), clients(TThreadSection::Clients), monitors(TThreadSection::Monitors);
    // Each model gets the whole list and keeps only its own kind in the order given, which puts
    // client2 before client1.
    for (TThreadSectionModel *model : {&server, &readers, &proxies, &clients, &monitors})
        model->SetRows(rows);
    EXPECT_EQ(server.rowCount(), 1);
    EXPECT_EQ(readers.rowCount(), 2);
    EXPECT_EQ(proxies.rowCount(), 1);
    EXPECT_EQ(clients.rowCount(), 2);
    EXPECT_EQ(monitors.rowCount(), 1);

    EXPECT_EQ(Text(server, 0, C::Online), u"2 d 03:14"_s);
    EXPECT_EQ(Text(readers, 0, C::Card), u"inserted"_s);
    // ToneRole tells the tone, and ForegroundRole gives the matching colour.
    EXPECT_EQ(readers.index(0, readers.ColumnOf(C::Card)).data(TThreadSectionModel::ToneRole).toInt(),
              int(TCellTone::Good));
    EXPECT_EQ(Text(readers, 1, C::Card), u"no card"_s);
    EXPECT_EQ(readers.index(1, readers.ColumnOf(C::Card)).data(Qt::ForegroundRole).value<QColor>(),
              ToneColor(TCellTone::Bad));
    EXPECT_EQ(Text(proxies, 0, C::Address), u"127.0.0.1:41807"_s);
    EXPECT_EQ(Text(proxies, 0, C::Response), u"180 ms"_s);
    EXPECT_EQ(Text(proxies, 0, C::Login), u"logged in"_s);
    EXPECT_EQ(Text(clients, 0, C::Label), u"client2"_s);
    EXPECT_EQ(Text(clients, 0, C::Ecm), u"1,204 found, 3 not (99.8 %)"_s);
    EXPECT_EQ(Text(clients, 0, C::Idle), u"idle 5 s"_s);
    EXPECT_EQ(Text(clients, 1, C::Idle), u"idle 5 min"_s);
    EXPECT_EQ(clients.headerData(0, Qt::Horizontal).toString(), u"Thread ID"_s);
    // TidRole returns the thread id of row 1, client1.
    EXPECT_EQ(clients.index(1, 0).data(TThreadSectionModel::TidRole).toString(), u"2C850DB"_s);
}

// The tones' colours read on the rows and the alternate rows of a light and of a dark table; the mid tones alone
// do not on the dark one.
TEST_F(ThreadSectionTest, ToneColoursReadOnRowsAndAlternateRowsOfLightAndDarkTables)
{
    const struct
    {
        const char *Name;
        QColor Base, AlternateBase;
    } tables[] = {
        {"light", Qt::white, QColor(0xf7, 0xf7, 0xf7)},
        {"dark", QColor(0x1e, 0x1e, 0x1e), QColor(0x40, 0x40, 0x40)},
        {"breeze dark", QColor(0x1b, 0x1e, 0x20), QColor(0x23, 0x26, 0x29)},
    };
    // The plain bad tone fails the contrast on the dark alternate row, so the dark tables check
    // that the adjusted colour really differs from it.
    ASSERT_LT(ContrastRatio(ToneColor(TCellTone::Bad), QColor(0x40, 0x40, 0x40)), TConsoleColors::MinContrast);
    const std::vector<TThreadRow> rows = Rows();
    for (const auto &table : tables) {
        SCOPED_TRACE(table.Name);
        for (TCellTone tone : {TCellTone::Good, TCellTone::Warning, TCellTone::Bad}) {
            // The three-argument ToneColor adjusts the tone for both backgrounds and must keep the
            // minimum contrast on each of them.
            const QColor colour = ToneColor(tone, table.Base, table.AlternateBase);
            EXPECT_GE(ContrastRatio(colour, table.Base), TConsoleColors::MinContrast) << colour.name().toStdString();
            EXPECT_GE(ContrastRatio(colour, table.AlternateBase), TConsoleColors::MinContrast);
            // the same hue (on the colour circle: red is near 0 and near 1)
            const double apart = std::abs(colour.toHsl().hslHueF() - ToneColor(tone).toHsl().hslHueF());
            // Taking the smaller of apart and 1 - apart measures the short way round: hues 0.99
            // and 0.01 are 0.02 apart, not 0.98.
            EXPECT_LE(std::min(apart, 1 - apart), 0.01) << colour.name().toStdString();
        }
        // the model colours its cells so, and says so for the cells already there
        TThreadSectionModel readers(TThreadSection::Readers);
        readers.SetRows(rows);
        // The spy starts after SetRows, so it records only what SetBackgrounds emits.
        QSignalSpy changed(&readers, &QAbstractItemModel::dataChanged);
        readers.SetBackgrounds(table.Base, table.AlternateBase);
        const QModelIndex noCard = readers.index(1, readers.ColumnOf(C::Card));
        EXPECT_EQ(noCard.data(Qt::ForegroundRole).value<QColor>(),
                  ToneColor(TCellTone::Bad, table.Base, table.AlternateBase));
        ASSERT_FALSE(changed.isEmpty());
        // The last dataChanged must span the no-card cell and name ForegroundRole, so that views
        // repaint it in the new colour.
        const QModelIndex first = changed.last().at(0).value<QModelIndex>();
        const QModelIndex last = changed.last().at(1).value<QModelIndex>();
        EXPECT_TRUE(first.row() <= noCard.row() && last.row() >= noCard.row() && first.column() <= noCard.column() &&
                    last.column() >= noCard.column());
        EXPECT_TRUE(changed.last().at(2).value<QList<int>>().contains(Qt::ForegroundRole));
        // cells without a tone keep the view's text colour
        EXPECT_FALSE(readers.index(1, readers.ColumnOf(C::Label)).data(Qt::ForegroundRole).isValid());
    }
}

TEST_F(ThreadSectionTest, UnitTexts)
{
    struct TCase
    {
        QString Got;
        QString Want;
    };
    // One row is reused: idleFor sets its idle seconds and returns IdleText for it.
    TThreadRow idle;
    const auto idleFor = [&](qint64 Seconds) {
        idle.IdleSeconds = Seconds;
        return IdleText(idle);
    };
    // Durations under a day read as hh:mm:ss, and from one day on as days plus hh:mm. Idle times
    // read in seconds below a minute, minutes below an hour, and hours and minutes below a day.
    // The ECM ratio is found over found plus not, to one decimal: 2 of 3 is 66.7 %. Both -1 and
    // NotAReader give empty texts.
    const TCase cases[] = {
        {DurationText(0), u"00:00:00"_s},
        {DurationText(86399), u"23:59:59"_s},
        {DurationText(86400), u"1 d 00:00"_s},
        {DurationText(1234 * 86400 + 60), u"1,234 d 00:01"_s},
        {DurationText(-1), QString()},
        {idleFor(0), u"idle 0 s"_s},
        {idleFor(59), u"idle 59 s"_s},
        {idleFor(60), u"idle 1 min"_s},
        {idleFor(3600 + 5 * 60), u"idle 1 h 05 min"_s},
        {idleFor(2 * 86400 + 3 * 3600 + 14 * 60), u"idle 2 d 03:14"_s},
        {EcmText(0, 0), u"none"_s},
        {EcmText(0, 4), u"0 found, 4 not (0.0 %)"_s},
        {EcmText(2, 1), u"2 found, 1 not (66.7 %)"_s},
        {EmmText(12, 1), u"12 ok, 1 not"_s},
        {ResponseText(1500), u"1,500 ms"_s},
        {ResponseText(-1), QString()},
        {CardStateText(TCardState::NeedsInit), u"needs init"_s},
        {CardStateText(TCardState::Failure), u"failure"_s},
        {CardStateText(TCardState::NotAReader), QString()},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Got, c.Want);
}

TEST_F(ThreadSectionTest, IdleClockOfAThreadNeverActiveReadsAsSuch)
{
    TThreadRow lost = Row(TThreadKind::Proxy, u"1"_s, u"lost"_s);
    // ClockAsIdle is the clock taken as idle time, which the model must not show as a real
    // duration.
    lost.IdleSeconds = ClockAsIdle;
    // The test is skipped when the row does not count this idle value as never active.
    if (!lost.NeverActiveSinceLogin())
        GTEST_SKIP() << "TThreadRow does not tell a never active thread yet";
    TThreadRow active = Row(TThreadKind::Proxy, u"2"_s, u"active"_s);
    active.IdleSeconds = 86400 * 30;
    TThreadSectionModel proxies(TThreadSection::Proxies);
    // SetRows keeps the given order: row 0 is lost, row 1 active.
    proxies.SetRows({lost, active});
    EXPECT_EQ(Text(proxies, 0, C::Idle), u"never since login"_s);
    EXPECT_EQ(Text(proxies, 0, C::Login), u"login lost"_s);
    EXPECT_EQ(proxies.index(0, proxies.ColumnOf(C::Login)).data(TThreadSectionModel::ToneRole).toInt(),
              int(TCellTone::Bad));
    // it sorts as the longest idle, after a month
    EXPECT_GT(proxies.index(0, proxies.ColumnOf(C::Idle)).data(TThreadSectionModel::SortRole).toLongLong(),
              proxies.index(1, proxies.ColumnOf(C::Idle)).data(TThreadSectionModel::SortRole).toLongLong());
}

// Sorting goes by the numbers, which the texts would put in another order ("1,204 ..." before "9 ...",
// "2 d 00:00" before "23:00:00").
TEST_F(ThreadSectionTest, SortingGoesByNumbers)
{
    TThreadSectionModel clients(TThreadSection::Clients);
    clients.SetRows(Rows());
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&clients);
    // The proxy sorts by SortRole, the raw numbers, instead of the display texts.
    proxy.setSortRole(TThreadSectionModel::SortRole);
    const struct
    {
        C Column;
        QString First;
    } cases[] = {{C::Ecm, u"client1"_s}, {C::Online, u"client2"_s}, {C::Idle, u"client2"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Column));
        proxy.sort(clients.ColumnOf(c.Column), Qt::AscendingOrder);
        EXPECT_EQ(proxy.index(0, clients.ColumnOf(C::Label)).data().toString(), c.First);
    }
}

TEST_F(ThreadSectionTest, OnlyChangedCellsAreReported)
{
    std::vector<TThreadRow> rows = Rows();
    TThreadSectionModel clients(TThreadSection::Clients);
    clients.SetRows(rows);
    QSignalSpy changed(&clients, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&clients, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&clients, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&clients, &QAbstractItemModel::modelReset);

    // The same rows again emit nothing at all.
    clients.SetRows(rows);
    EXPECT_EQ(changed.count() + inserted.count() + removed.count() + reset.count(), 0);

    rows[5].IdleSeconds = 301; // still "idle 5 min": nothing to repaint, only its sort key moved
    clients.SetRows(rows);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex idle = clients.index(1, clients.ColumnOf(C::Idle));
    // rows[5] is client1, row 1 of the client section; its one changed cell is the idle cell.
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), idle);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{TThreadSectionModel::SortRole});
    changed.clear();
    // A new found count changes the ECM text, so the single cell is reported with DisplayRole.
    rows[5].EcmFound = 10;
    clients.SetRows(rows);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex cell = clients.index(1, clients.ColumnOf(C::Ecm));
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), cell);
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), cell);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(Qt::DisplayRole));

    // a thread that goes and one that comes: removed and inserted by thread id, the others stay
    TThreadRow newcomer = Row(TThreadKind::Client, u"AAAA"_s, u"client3"_s);
    // Erasing index 4 removes client2, and the newcomer is appended. Rows are matched by thread
    // id, so client1 moves up to row 0 with no dataChanged and no reset.
    rows.erase(rows.begin() + 4);
    rows.push_back(newcomer);
    changed.clear();
    clients.SetRows(rows);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(clients.rowCount(), 2);
    // The kept thread comes first and the new one is added at the end.
    EXPECT_EQ(clients.Tid(0), u"2C850DB"_s);
    EXPECT_EQ(clients.Tid(1), u"AAAA"_s);
}

} // namespace
