/*
 * Tests of TAlertList, a table model that lists alerts newest first. Adding a resolution marks the
 * earlier alerts of its own server, kind and subject resolved and reports each such row through
 * dataChanged, while the resolution is inserted as a row of its own. An alert raised after the
 * last resolution is open again. The list keeps at most MaxRows rows by dropping the oldest, and
 * Clear empties it.
 */
#include "status/AlertList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a proxy-login alert whose text says whether the login was lost or regained, so rows can
// be told apart by text as well as by state.
TAlert MakeAlert(qint64 Time, const QString &Server, const QString &Subject, bool Resolution)
{
    TAlert alert;
    alert.Time = Time;
    alert.Server = Server;
    alert.Kind = TAlertKind::ProxyLogin;
    alert.Subject = Subject;
    alert.Text = (Resolution ? u"proxy %1 logged in again"_s : u"proxy %1 lost its login"_s).arg(Subject);
    alert.Resolution = Resolution;
    return alert;
}

// Reads the state column of a row as text, "open" or "resolved" in these tests.
QString State(const TAlertList &List, int Row)
{
    return List.index(Row, TAlertList::colState).data().toString();
}

// A resolution resolves only the alert of its own server, kind and subject, and is listed itself.
TEST(AlertListTest, AResolutionMarksItsAlertResolvedAndIsListedNewestFirst)
{
    TAlertList list;
    list.Add(MakeAlert(1000, u"A"_s, u"p1"_s, false));
    list.Add(MakeAlert(2000, u"B"_s, u"p1"_s, false)); // same subject, other server
    list.Add(MakeAlert(3000, u"A"_s, u"p2"_s, false)); // same server, other subject
    // The spy starts only now, so the three earlier inserts are not counted and only the row the
    // resolution updates is seen.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.Add(MakeAlert(4000, u"A"_s, u"p1"_s, true));

    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.index(0, TAlertList::colText).data().toString(), u"proxy p1 logged in again"_s);
    EXPECT_EQ(list.index(0, TAlertList::colServer).data().toString(), u"A"_s);
    EXPECT_EQ(State(list, 0), u"resolved"_s);
    EXPECT_EQ(State(list, 1), u"open"_s);     // A p2
    EXPECT_EQ(State(list, 2), u"open"_s);     // B p1
    EXPECT_EQ(State(list, 3), u"resolved"_s); // A p1
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2); // row 2 before the resolution was inserted above it
}

// Each resolution resolves the alerts before it and shows resolved itself, so all four rows are
// resolved; the fifth alert follows the last resolution, so it stays open at row 0.
TEST(AlertListTest, AnAlertRaisedAgainAfterItsResolutionIsOpen)
{
    TAlertList list;
    list.Add(MakeAlert(1000, u"A"_s, u"p1"_s, false));
    list.Add(MakeAlert(2000, u"A"_s, u"p1"_s, true));
    list.Add(MakeAlert(3000, u"A"_s, u"p1"_s, false));
    list.Add(MakeAlert(4000, u"A"_s, u"p1"_s, true));
    ASSERT_EQ(list.rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(State(list, row), u"resolved"_s) << row;
    list.Add(MakeAlert(5000, u"A"_s, u"p1"_s, false));
    EXPECT_EQ(State(list, 0), u"open"_s);
}

// With MaxRows + 1 alerts the first one, subject "0", is dropped, so the oldest row left is the
// one with subject "1".
TEST(AlertListTest, ClearEmptiesAndTheOldestRowGoesAtTheLimit)
{
    TAlertList list;
    for (int i = 0; i < TAlertList::MaxRows + 1; ++i)
        list.Add(MakeAlert(1000 + i, u"A"_s, QString::number(i), false));
    ASSERT_EQ(list.rowCount(), TAlertList::MaxRows);
    EXPECT_EQ(list.Alert(TAlertList::MaxRows - 1).Subject, u"1"_s);
    list.Clear();
    EXPECT_EQ(list.rowCount(), 0);
}

} // namespace
