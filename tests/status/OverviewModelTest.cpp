/*
 * Tests of TOverviewModel, which shows one row for each link of a TLinkHub, with cells taken from
 * the state and alert sources given to SetSources. The fixture keeps states and alerts in maps
 * keyed by link; a test edits a map, then emits ServerChanged or calls Refresh so the model reads
 * it again. The tests check cell texts, the history, sort and tooltip roles, that only cells whose
 * text changed emit dataChanged, that rows follow links being added and cleared, and the ECM text.
 */
#include "status/OverviewModel.h"

#include "console/LinkHub.h"
#include "status/ServerModel.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

TConnection Connection(const QString &Name)
{
    TConnection c;
    c.Active = true;
    c.Name = Name;
    c.Host = u"127.0.0.1"_s;
    c.MonitorPort = u"1"_s;
    c.MonitorUser = u"mon"_s;
    return c;
}

class OverviewModelTest : public ::testing::Test
{
protected:
    OverviewModelTest()
    {
        A = Hub.AddLink(Connection(u"A"_s));
        B = Hub.AddLink(Connection(u"B"_s));
        // A link with no entry gives nullptr as its state, which shows as nothing known, and a
        // default TAlert as its alert.
        Model.SetSources(
            [this](const TMonitorLink *Link) {
                const auto it = States.find(Link);
                // The returned pointer stays valid while the entry exists, because std::map does
                // not move its elements.
                return it == States.end() ? nullptr : &it->second;
            },
            [this](const TMonitorLink *Link) {
                const auto it = Alerts.find(Link);
                return it == Alerts.end() ? TAlert() : it->second;
            });
    }

    QString Text(int Row, int Column) const { return Model.index(Row, Column).data().toString(); }

    static TServerState Busy()
    {
        TServerState s;
        s.HasStatus = true;
        s.Version = u"2.26.05-11960"_s;
        // 2 days, 3 h 14 min 59 s, shown as "2 d 03:14", so the seconds are dropped rather than
        // rounded up.
        s.UptimeSeconds = 2 * 86400 + 3 * 3600 + 14 * 60 + 59;
        s.ReadersOk = 1;
        s.ReadersTotal = 2;
        s.ProxiesUp = 3;
        s.ProxiesTotal = 4;
        s.ClientsActive = 5;
        s.ClientsConnected = 6;
        // 238 + 2 = 240 per minute, and 238 / 240 = 99.2 % found; 123.6 ms shows as 124 ms.
        s.EcmFoundPerMinute = 238;
        s.EcmNotFoundPerMinute = 2;
        s.AverageResponseMs = 123.6;
        // The minute starting at 120'000 ends at 180'000, the status time, so it counts as
        // finished and is drawn.
        s.History.push_back(TMinuteSample{60'000, 200, 5});
        s.History.push_back(TMinuteSample{120'000, 238, 2});
        s.StatusAt = 180'000;
        return s;
    }

    TLinkHub Hub;
    TServerModel Servers{&Hub};
    TOverviewModel Model{&Hub, &Servers};
    TMonitorLink *A = nullptr;
    TMonitorLink *B = nullptr;
    std::map<const TMonitorLink *, TServerState> States;
    std::map<const TMonitorLink *, TAlert> Alerts;
};

TEST_F(OverviewModelTest, OneRowPerLinkWithTheServersValuesInWords)
{
    ASSERT_EQ(Model.rowCount(), 2);
    EXPECT_EQ(Model.Link(0), A);
    EXPECT_EQ(Model.Link(1), B);
    EXPECT_EQ(Text(1, TOverviewModel::colServer), u"B"_s);
    EXPECT_EQ(Text(1, TOverviewModel::colLink), u"not connected"_s);
    EXPECT_EQ(Text(1, TOverviewModel::colReaders), QString()); // nothing known yet

    States[A] = Busy();
    TAlert alert;
    // Local time without a zone, so the cell shows 13:05:07 wherever the test runs.
    alert.Time = QDateTime(QDate(2026, 12, 16), QTime(13, 5, 7)).toMSecsSinceEpoch();
    alert.Server = u"A"_s;
    alert.Text = u"reader r1 has no card"_s;
    Alerts[A] = alert;
    // The signal is what makes the model read the sources for A again.
    Q_EMIT Servers.ServerChanged(A);

    // Entries follow the column numbers; the empty entry is the one cell that has no text.
    const QStringList expected = {u"A"_s,
                                  u"not connected"_s,
                                  u"2.26.05-11960"_s,
                                  u"2 d 03:14"_s,
                                  u"1/2"_s,
                                  u"3/4"_s,
                                  u"5/6"_s,
                                  u"240/min, 99.2 % found"_s,
                                  u"124 ms"_s,
                                  QString(),
                                  u"13:05:07 alert: reader r1 has no card"_s};
    for (int c = 0; c < TOverviewModel::ColumnCount; ++c)
        EXPECT_EQ(Text(0, c), expected[c]) << c;
    const auto history =
        Model.index(0, TOverviewModel::colHistory).data(TOverviewModel::HistoryRole).value<TEcmHistory>();
    EXPECT_EQ(history.Found, (QList<qint64>{200, 238}));
    EXPECT_EQ(history.NotFound, (QList<qint64>{5, 2}));
    // SortRole gives the raw seconds, so the column sorts by number rather than by its text.
    EXPECT_EQ(Model.index(0, TOverviewModel::colUptime).data(TOverviewModel::SortRole).toLongLong(),
              Busy().UptimeSeconds);
    EXPECT_EQ(Model.index(0, TOverviewModel::colAlert).data(Qt::ToolTipRole).toString(), AlertMarkerText(alert));

    // the minute still running is not drawn
    States[A].StatusAt = 150'000;
    // Refresh re-reads a link directly, without going through the signal.
    Model.Refresh(Hub.Links()[0]);
    const auto running =
        Model.index(0, TOverviewModel::colHistory).data(TOverviewModel::HistoryRole).value<TEcmHistory>();
    EXPECT_EQ(running.Found, (QList<qint64>{200}));
}

// Only the cells whose text changed are reported; a poll that changes nothing reports nothing.
TEST_F(OverviewModelTest, AChangeReportsOnlyItsCells)
{
    States[A] = Busy();
    // RefreshAll fills every row first, so the spy sees only the changes that follow.
    Model.RefreshAll();
    QSignalSpy changed(&Model, &QAbstractItemModel::dataChanged);
    Q_EMIT Servers.ServerChanged(A);
    // Signals that change no cell text report nothing, whether from the server model or from the
    // hub.
    Q_EMIT Hub.HealthChanged(B);
    EXPECT_EQ(changed.count(), 0);

    // 238 + 62 = 300 per minute, and 238 / 300 = 79.3 % found, so only the ECM cell changes.
    States[A].EcmNotFoundPerMinute = 62;
    Q_EMIT Servers.ServerChanged(A);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), Model.index(0, TOverviewModel::colEcm));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), Model.index(0, TOverviewModel::colEcm));
    EXPECT_EQ(Text(0, TOverviewModel::colEcm), u"300/min, 79.3 % found"_s);

    States[A].History.back().NotFound = 60; // the sparkline's values count as a change of their cell
    Q_EMIT Servers.ServerChanged(A);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<QModelIndex>(), Model.index(0, TOverviewModel::colHistory));
    EXPECT_EQ(changed[1][1].value<QModelIndex>(), Model.index(0, TOverviewModel::colHistory));
}

TEST_F(OverviewModelTest, LinksAddedLaterGetARowAndEndedLinksLoseTheirs)
{
    // A link added after the model was built is appended as the last row.
    TMonitorLink *c = Hub.AddLink(Connection(u"C"_s));
    ASSERT_EQ(Model.rowCount(), 3);
    EXPECT_EQ(Model.RowOf(c), 2);
    Hub.Clear();
    EXPECT_EQ(Model.rowCount(), 0);
}

TEST(OverviewModelTexts, Ecm)
{
    // With no ECMs there is no percentage to show, so only the rate is given.
    EXPECT_EQ(TOverviewModel::EcmText(0, 0), u"0/min"_s);
    EXPECT_EQ(TOverviewModel::EcmText(0, 5), u"5/min, 0.0 % found"_s);
    EXPECT_EQ(TOverviewModel::EcmText(1000, 0), u"1000/min, 100.0 % found"_s);
}

} // namespace
