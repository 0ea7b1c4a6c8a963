#include "console/LineStore.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString TextOf(const TLineStore &Store, std::uint64_t Seq)
{
    return QString::fromUtf8(Store.Text(Seq));
}

QStringList Rows(const TLineStore &Store)
{
    QStringList rows;
    for (qsizetype r = 0; r < Store.RowCount(); ++r)
        rows << TextOf(Store, Store.RowSeq(r));
    return rows;
}

TEST(LineStoreTest, KeepsTheNewestLinesWithTheirAttributesAcrossBlocks)
{
    // blocks of 4 lines, so the limit cuts through blocks and whole blocks are given back
    TLineStore store(4);
    store.SetLimit(6);
    const std::uint32_t a = store.OriginIndex(QStringLiteral("A"));
    const std::uint32_t b = store.OriginIndex(QStringLiteral("B"));
    EXPECT_EQ(store.OriginIndex(QStringLiteral("A")), a);
    for (int i = 0; i < 15; ++i) {
        const QByteArray text = QStringLiteral("line %1 \u00e9\u20ac").arg(i).toUtf8();
        EXPECT_EQ(store.Append(text, i % 2 ? b : a, std::uint16_t(i), TLineStore::TFlags(i % 3), i % 3 != 1),
                  std::uint64_t(i));
        store.Trim();
    }
    EXPECT_EQ(store.Count(), 6);
    EXPECT_EQ(store.FirstSeq(), 9u);
    EXPECT_EQ(store.EndSeq(), 15u);
    EXPECT_FALSE(store.Holds(8));
    for (std::uint64_t seq = 9; seq < 15; ++seq) {
        SCOPED_TRACE(seq);
        EXPECT_EQ(TextOf(store, seq), QStringLiteral("line %1 \u00e9\u20ac").arg(seq));
        EXPECT_EQ(store.OriginName(store.Origin(seq)), seq % 2 ? QStringLiteral("B") : QStringLiteral("A"));
        EXPECT_EQ(store.Format(seq), seq);
        EXPECT_EQ(store.Flags(seq), seq % 3);
    }
    // rows: the displayed ones among the lines held (i % 3 != 1)
    EXPECT_EQ(store.RowCount(), 4);
    EXPECT_EQ(store.RowSeq(0), 9u);
    EXPECT_EQ(store.RowSeq(1), 11u);
    EXPECT_EQ(store.RowOf(10), 1);
    EXPECT_EQ(store.RowOf(11), 1);
    EXPECT_EQ(store.RowOf(15), 4);
    EXPECT_EQ(store.RowOf(0), 0);
}

// A console that meets senders without end (syslog) keeps only the origins of the lines it holds.
TEST(LineStoreTest, OriginsOfLinesNoLongerHeldLeaveTheTable)
{
    TLineStore store(4);
    store.SetLimit(5);
    for (int i = 0; i < 1000; ++i) {
        // one steady origin between senders met once each
        const QString origin = i % 2 ? u"server"_s : u"10.0.%1.%2"_s.arg(i / 256).arg(i % 256);
        store.Append(u"line %1"_s.arg(i).toUtf8(), store.OriginIndex(origin), 0, 0, true);
        store.Trim();
        EXPECT_LE(store.OriginCount(), 6);
    }
    for (std::uint64_t seq = store.FirstSeq(); seq < store.EndSeq(); ++seq) {
        SCOPED_TRACE(seq);
        EXPECT_EQ(TextOf(store, seq), u"line %1"_s.arg(seq));
        EXPECT_EQ(store.OriginName(store.Origin(seq)),
                  seq % 2 ? u"server"_s : u"10.0.%1.%2"_s.arg(seq / 256).arg(seq % 256));
    }
    // a name whose lines all went comes back under a new index that names it
    const std::uint32_t again = store.OriginIndex(u"10.0.0.0"_s);
    store.Append("back", again, 0, 0, true);
    EXPECT_EQ(store.OriginName(store.Origin(store.EndSeq() - 1)), u"10.0.0.0"_s);
    store.Clear();
    EXPECT_EQ(store.OriginCount(), 0);
    store.Append("after", store.OriginIndex(QString()), 0, 0, true);
    EXPECT_EQ(store.OriginName(store.Origin(store.EndSeq() - 1)), QString());
}

TEST(LineStoreTest, LimitChangesNoLimitRedisplayAndClear)
{
    TLineStore store(3);
    for (int i = 0; i < 10; ++i)
        store.Append(QByteArray::number(i), 0, 0, 0, true);
    EXPECT_EQ(store.Trim(), 0); // no limit: nothing goes
    EXPECT_EQ(store.Count(), 10);
    store.SetLimit(4);
    EXPECT_EQ(store.Trim(), 6);
    EXPECT_EQ(Rows(store), (QStringList{u"6"_s, u"7"_s, u"8"_s, u"9"_s}));

    store.Redisplay([](std::uint64_t Seq) { return Seq % 2 == 1; });
    EXPECT_EQ(Rows(store), (QStringList{u"7"_s, u"9"_s}));
    store.SetFormat(7, 5, 9);
    EXPECT_EQ(store.Format(7), 5);
    EXPECT_EQ(store.Flags(7), 9);

    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.RowCount(), 0);
    // numbers go on after a clear, so a number never names two lines
    EXPECT_EQ(store.Append("x", 0, 0, 0, true), 10u);
    EXPECT_EQ(TextOf(store, 10), QStringLiteral("x"));
    EXPECT_EQ(store.FirstSeq(), 10u);
}

TEST(LineStoreTest, MemoryPerLineIsTheTextAndLittleMore)
{
    TLineStore store;
    store.SetLimit(20000);
    const QByteArray text(100, 'x');
    for (int i = 0; i < 50000; ++i) {
        store.Append(text, 0, 0, 0, true);
        store.Trim();
    }
    EXPECT_EQ(store.Count(), 20000);
    // 100 bytes of text, 16 of record and 8 of row per line, with some room in the blocks
    EXPECT_LT(store.MemoryBytes(), 20000 * 160);
    EXPECT_GT(store.MemoryBytes(), 20000 * 124);
}

// A redisplay in steps ends with exactly the rows a redisplay at once gives, whatever arrives and goes meanwhile.
TEST(LineStoreTest, RedisplayInStepsEndsWithTheRowsOfARedisplayAtOnce)
{
    const auto odd = [](std::uint64_t Seq) { return Seq % 2 == 1; };
    struct TCase
    {
        const char *Name;
        int Step;        // lines decided per step
        int AppendEvery; // a line appended after every so many steps (0: none)
        qsizetype Limit; // line limit applied after each step (0: none)
        int Pivot;       // the line decided first (50: the newest first)
    };
    for (const TCase &c :
         {TCase{"one line per step", 1, 0, 0, 50}, TCase{"steps of 7", 7, 0, 0, 50},
          TCase{"lines arrive meanwhile", 3, 1, 0, 50}, TCase{"lines arrive and go", 2, 1, 40, 50},
          TCase{"the undecided lines all go", 1, 1, 5, 50}, TCase{"from a pivot", 3, 0, 0, 20},
          TCase{"from a pivot, lines arrive", 2, 1, 0, 20}, TCase{"from a pivot, lines arrive and go", 2, 1, 45, 10},
          TCase{"from a pivot that goes", 2, 1, 12, 30}}) {
        SCOPED_TRACE(c.Name);
        TLineStore store(4);
        for (int i = 0; i < 50; ++i)
            store.Append(QByteArray::number(i), 0, 0, 0, true);
        store.SetLimit(c.Limit);
        store.BeginRedisplay(std::uint64_t(c.Pivot));
        EXPECT_TRUE(store.Redisplaying());
        EXPECT_EQ(store.RowCount(), 0);
        int steps = 0;
        while (!store.RedisplaySome(c.Step, odd)) {
            ++steps;
            // the decided lines are displayed in order; the first decided are those from the pivot on
            for (qsizetype row = 1; row < store.RowCount(); ++row)
                ASSERT_LT(store.RowSeq(row - 1), store.RowSeq(row));
            if (store.RowCount() > 0) {
                EXPECT_GE(store.RowSeq(0), store.UndecidedEnd());
                EXPECT_LT(store.RowSeq(store.RowCount() - 1), store.DecidedEnd());
            }
            if (steps == 1 && store.Holds(std::uint64_t(c.Pivot))) {
                EXPECT_EQ(store.RowCount() > 0 ? store.RowSeq(0) : store.DecidedEnd(),
                          std::uint64_t(c.Pivot % 2 ? c.Pivot : c.Pivot + 1));
            }
            if (c.AppendEvery > 0 && steps % c.AppendEvery == 0) {
                const std::uint64_t seq = store.EndSeq();
                store.Append(QByteArray::number(qulonglong(seq)), 0, 0, 0, odd(seq));
            }
            store.Trim();
            ASSERT_LT(steps, 1000);
        }
        EXPECT_FALSE(store.Redisplaying());
        QStringList expected;
        for (std::uint64_t seq = store.FirstSeq(); seq < store.EndSeq(); ++seq) {
            if (odd(seq))
                expected << QString::number(seq);
        }
        EXPECT_EQ(Rows(store), expected);
        EXPECT_GT(steps, 0);
    }
    // a redisplay at once from a line on keeps the rows before it and finishes one under way
    TLineStore store(4);
    for (int i = 0; i < 20; ++i)
        store.Append(QByteArray::number(i), 0, 0, 0, i % 2 == 1);
    store.BeginRedisplay(store.EndSeq());
    store.RedisplaySome(5, [](std::uint64_t) { return true; });
    store.Redisplay([](std::uint64_t Seq) { return Seq % 5 == 0; }, 10);
    EXPECT_FALSE(store.Redisplaying());
    EXPECT_EQ(Rows(store), (QStringList{u"0"_s, u"5"_s, u"10"_s, u"15"_s}));
}

} // namespace
