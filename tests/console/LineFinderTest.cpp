// Find over a console's lines without a window: the count over the displayed rows (hidden lines and a redisplay
// left out), kept right as lines arrive and are trimmed, counted in slices under a stream of lines, and the steps
// to the next or previous match from a row, around the end and with no match at all.
#include "console/LineFinder.h"

#include "config/MainConfig.h"
#include "console/ChannelNames.h"
#include "console/ConsoleModel.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

class LineFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalConfig->ConsoleMaxLine = 0;
        GlobalConfig->LogToFile = false;
        GlobalChannelNames = &Channels;
        Model = std::make_unique<TConsoleModel>();
        Finder = std::make_unique<TLineFinder>(Model.get());
    }
    void TearDown() override
    {
        Finder.reset();
        Model.reset();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    // Keeps a line "A: <Text>", displayed or not.
    void Append(const QString &Text, bool Displayed = true)
    {
        Model->AppendLine(u"A"_s, Text.toUtf8(), Model->BaseFont(), 0, Displayed);
    }
    // The matches of Text (the case ignored) in the displayed rows, counted the plain way.
    qsizetype Expected(const QString &Text) const
    {
        qsizetype n = 0;
        const TLineStore &store = Model->Store();
        for (qsizetype row = 0; row < store.RowCount(); ++row) {
            const QString line = Model->LineText(store.RowSeq(row));
            for (qsizetype at = line.indexOf(Text, 0, Qt::CaseInsensitive); at >= 0;
                 at = line.indexOf(Text, at + Text.size(), Qt::CaseInsensitive))
                ++n;
        }
        return n;
    }
    // The row of the current match (-1 for none).
    qsizetype CurrentRow() const
    {
        if (!Finder->HasCurrent())
            return -1;
        const qsizetype row = Model->Store().RowOf(Finder->Current().Seq);
        return row < Model->Store().RowCount() && Model->Store().RowSeq(row) == Finder->Current().Seq ? row : -1;
    }
    // Turns the event loop while Busy() holds, calling Each after every turn; returns the turns taken.
    template <typename B, typename E> int TurnWhile(B Busy, E Each)
    {
        QElapsedTimer clock;
        clock.start();
        int turns = 0;
        while (Busy()) {
            if (clock.elapsed() > 30000) {
                ADD_FAILURE() << "still busy after 30 s";
                break;
            }
            QCoreApplication::processEvents();
            ++turns;
            Each();
        }
        return turns;
    }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    std::unique_ptr<TConsoleModel> Model;
    std::unique_ptr<TLineFinder> Finder;
};

TEST_F(LineFinderTest, CountsTheMatchesOfTheDisplayedRowsOnly)
{
    Finder->SetSlices(0, 3);
    Append(u"alpha Beta beta"_s);
    Append(u"beta hidden"_s, false);
    Append(u"gamma"_s);
    Append(u"BETA and b.ta"_s);
    Append(u"beta beta hidden"_s, false);
    Append(u"delta"_s);
    Append(u"one beta"_s);

    struct TCase
    {
        const char *Text;
        bool Pattern;
        bool MatchCase;
        qsizetype Count;
        const char *Label;
    };
    for (const TCase &c : {TCase{"beta", false, false, 4, "4 matches"}, TCase{"Beta", false, true, 1, "1 match"},
                           TCase{"b.ta", false, false, 1, "1 match"}, TCase{"b.ta", true, false, 5, "5 matches"},
                           TCase{"b.ta", true, true, 3, "3 matches"}, TCase{"hidden", false, false, 0, "No matches"},
                           TCase{"", false, false, 0, ""}, TCase{"A: ", false, false, 5, "5 matches"}}) {
        SCOPED_TRACE(c.Text);
        Finder->SetFind(QString::fromLatin1(c.Text), c.Pattern, c.MatchCase);
        EXPECT_EQ(Finder->Active(), *c.Text != 0);
        EXPECT_TRUE(Finder->Counted());
        EXPECT_EQ(Finder->MatchCount(), c.Count);
        EXPECT_EQ(Finder->CountText(), QString::fromLatin1(c.Label));
    }

    // the matches of one line, as painted
    Finder->SetFind(u"beta"_s, false, false);
    EXPECT_EQ(Finder->Matches(u"A: alpha Beta beta"_s), (QList<QPair<int, int>>{{9, 4}, {14, 4}}));
    Finder->SetFind(u"é+"_s, true, false);
    EXPECT_EQ(Finder->Matches(u"A: ééx É"_s), (QList<QPair<int, int>>{{3, 2}, {7, 1}})); // columns, not bytes

    // a pattern that does not compile finds nothing and says why
    Finder->SetFind(u"b("_s, true, false);
    EXPECT_FALSE(Finder->Active());
    EXPECT_TRUE(Finder->Counted());
    EXPECT_EQ(Finder->MatchCount(), 0);
    EXPECT_TRUE(Finder->Matches(u"A: b(eta"_s).isEmpty());
    EXPECT_TRUE(Finder->CountText().contains(u"missing closing parenthesis"_s)) << Finder->CountText().toStdString();
    EXPECT_EQ(Finder->CountText(), Finder->Error());
}

// Lines arriving and going (the line limit) while the count runs and after it ended; a new filter decides the lines
// again meanwhile. The count always ends at that of the rows displayed then.
TEST_F(LineFinderTest, CountIsKeptRightAsLinesArriveAndAreTrimmed)
{
    struct TCase
    {
        const char *Name;
        int Limit;   // line limit (0: none)
        int PerTurn; // lines appended at each turn of the count
        bool Filter; // a filter that hides about half of the lines while counting
    };
    for (const TCase &c : {TCase{"lines arrive", 0, 3, false}, TCase{"lines arrive and go", 200, 5, false},
                           TCase{"more go at each turn than a slice counts", 120, 40, false},
                           TCase{"filtered meanwhile", 250, 4, true}}) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Model->Store().SetLimit(c.Limit);
        Model->SetSliceLines(6);
        Finder->SetSlices(6, 4);
        int next = 0;
        const auto appendSome = [&](int Count) {
            for (int i = 0; i < Count; ++i, ++next)
                Append(next % 5 == 0 ? u"%1 hit odd hit"_s.arg(next)
                                     : u"%1 %2"_s.arg(next).arg(next % 2 ? u"odd"_s : u"hit"_s),
                       next % 7 != 3);
            Model->Flush();
        };
        appendSome(300);
        Finder->SetFind(u"hit"_s, false, false);
        ASSERT_FALSE(Finder->Counted());
        EXPECT_TRUE(Finder->CountText().startsWith(u"counting… "_s)) << Finder->CountText().toStdString();
        if (c.Filter) {
            Model->SetFilter(u"hit"_s);
            ASSERT_TRUE(Model->Redisplaying());
            EXPECT_EQ(Finder->CountText(), u"counting…"_s); // nothing to say before the rows are known again
        }
        QList<qsizetype> seen;
        const int turns = TurnWhile([&] { return !Finder->Counted(); },
                                    [&] {
                                        appendSome(c.PerTurn);
                                        seen << Finder->MatchCount();
                                    });
        EXPECT_GE(turns, 3);
        EXPECT_EQ(Finder->MatchCount(), Expected(u"hit"_s));
        EXPECT_EQ(Finder->CountText(), u"%1 matches"_s.arg(Expected(u"hit"_s)));
        if (c.Limit == 0 && !c.Filter) {
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())); // it only grows while nothing goes
        }

        // once counted, every line that arrives or goes counts at once
        for (int round = 0; round < 30; ++round) {
            appendSome(round % 3 == 0 ? 17 : 1);
            EXPECT_TRUE(Finder->Counted());
            EXPECT_EQ(Finder->MatchCount(), Expected(u"hit"_s));
        }
        if (c.Limit > 0) {
            EXPECT_EQ(Model->Store().Count(), c.Limit);
        }
    }
}

// The sliced count ends under a stream of lines that come in faster than a slice counts.
TEST_F(LineFinderTest, SlicedCountEndsUnderAStream)
{
    Finder->SetSlices(4, 8);
    for (int i = 0; i < 400; ++i)
        Append(u"line %1 needle"_s.arg(i));
    Model->Flush();
    Finder->SetFind(u"needle"_s, false, false);
    QSignalSpy changed(Finder.get(), &TLineFinder::CountChanged);
    int streamed = 0;
    const int turns = TurnWhile([&] { return !Finder->Counted(); },
                                [&] {
                                    for (int i = 0; i < 50; ++i, ++streamed)
                                        Append(u"stream %1 needle"_s.arg(streamed));
                                });
    EXPECT_GE(turns, 40); // 400 lines, a group of 8 per turn
    EXPECT_GE(changed.count(), 40);
    EXPECT_EQ(Finder->MatchCount(), 400 + streamed);
    EXPECT_EQ(Finder->CountText(), u"%1 matches"_s.arg(400 + streamed));
}

// Next and previous from a row go group by group to the nearest match, around the end or the start, and end after
// going around once when there is none.
TEST_F(LineFinderTest, StepsToTheNearestMatchFromARow)
{
    Finder->SetSlices(5, 4);
    for (int i = 0; i < 200; ++i)
        Append(i == 10 || i == 120 || i == 150 || i == 190 ? u"line %1 needle needle"_s.arg(i) : u"line %1"_s.arg(i),
               i != 150);
    Append(u"hidden needle"_s, false);
    Model->Flush();
    Finder->SetFind(u"needle"_s, false, false);

    struct TCase
    {
        qsizetype From;
        bool Forward;
        qsizetype Row;
        int Column;
    };
    // (line 150 is hidden: rows from 150 on are lines from 151 on)
    for (const TCase &c :
         {TCase{0, true, 10, 11}, TCase{10, true, 10, 11}, TCase{11, true, 120, 12}, TCase{121, true, 189, 12},
          TCase{198, true, 10, 11}, TCase{198, false, 189, 19}, TCase{100, false, 10, 18}, TCase{5, false, 189, 19},
          TCase{-7, true, 10, 11}, TCase{5000, false, 189, 19}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.From << (c.Forward ? " forward" : " back"));
        Finder->SetFind(u"needle"_s, false, false); // no current match: the step starts from the row
        QSignalSpy found(Finder.get(), &TLineFinder::MatchFound);
        Finder->Step(c.Forward, c.From);
        TurnWhile([&] { return Finder->Searching(); }, [] {});
        EXPECT_EQ(found.count(), 1);
        EXPECT_EQ(CurrentRow(), c.Row);
        EXPECT_EQ(Finder->Current().Start, c.Column);
        EXPECT_EQ(Finder->Current().Length, 6);
    }

    // from the current match on: every match in turn, around the end and back
    TurnWhile([&] { return !Finder->Counted(); }, [] {});
    const QList<QPair<qsizetype, int>> all{{10, 11}, {10, 18}, {120, 12}, {120, 19}, {189, 12}, {189, 19}};
    Finder->Step(true, 0);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        TurnWhile([&] { return Finder->Searching(); }, [] {});
        EXPECT_EQ(qMakePair(CurrentRow(), Finder->Current().Start), all.at(i % 6));
        EXPECT_EQ(Finder->CurrentIndex(), i % 6);
        EXPECT_EQ(Finder->CountText(), u"%1 of 6"_s.arg(i % 6 + 1));
        Finder->Step(true, 0);
    }
    TurnWhile([&] { return Finder->Searching(); }, [] {});
    for (int i = 7; i >= 0; --i) {
        Finder->Step(false, 0);
        TurnWhile([&] { return Finder->Searching(); }, [] {});
        EXPECT_EQ(Finder->CurrentIndex(), (i + 6) % 6);
    }

    // nothing to find: from the start, the middle or the end, either way, the step ends after going around once
    Finder->SetFind(u"nowhere"_s, false, false);
    for (const qsizetype from : {qsizetype(0), qsizetype(100), qsizetype(199)}) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(testing::Message() << "from " << from << (forward ? " forward" : " back"));
            QSignalSpy found(Finder.get(), &TLineFinder::MatchFound);
            Finder->Step(forward, from);
            TurnWhile([&] { return Finder->Searching(); }, [] {});
            EXPECT_EQ(found.count(), 0);
            EXPECT_FALSE(Finder->HasCurrent());
        }
    }
    TurnWhile([&] { return !Finder->Counted(); }, [] {});
    EXPECT_EQ(Finder->CountText(), u"No matches"_s);
}

} // namespace
