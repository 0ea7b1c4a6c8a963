/*
 * Checks that the status table model turns each reply's lines into rows whose texts match what the
 * status parser makes of the same line, and that a new reply updates the rows in place. The steps
 * are fed through SetLines one after another, so each step's expected signals depend on the rows
 * the step before left. Spies record insertions, removals and changed ranges, and the cell vector
 * collects what SetLines reports as changed. The second test reads the header titles, the item
 * flags and an index out of range.
 */
#include "status/StatusTableModel.h"

#include "status/StatusParser.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds one status line in which Index fills several fields and Idle fills one, so a change of
// Idle alone changes only the cell the test expects at column 12.
QString Line(int Index, int Idle)
{
    return u"[I-%1]%1|c|%1|user%1|0|1|10.0.0.%1|4100|cccam|01.02.12|10:11:12|%1|0963:2BC2|Ch %1|%2|OK|1|0|0|0|0|1|0|0"_s
        .arg(Index)
        .arg(Idle);
}

// Count lines numbered 0 to Count - 1, all with the same idle value, so Lines(5) twice gives two
// identical replies.
QStringList Lines(int Count, int Idle = 5)
{
    QStringList lines;
    for (int i = 0; i < Count; ++i)
        lines << Line(i, Idle);
    return lines;
}

// The display texts of one model row, column by column, for comparison with the parser's texts.
QStringList ModelRow(const TStatusTableModel &Model, int Row)
{
    QStringList texts;
    for (int col = 0; col < Model.columnCount(); ++col)
        texts << Model.index(Row, col).data().toString();
    return texts;
}

// Every poll changes the rows in place: the view is told about rows added or removed at the end and about the
// range of rows whose texts changed, never reset, so that it keeps its selection and scroll position.
TEST(StatusTableModelTest, RepliesChangeTheRowsInPlace)
{
    TStatusTableModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::vector<int> cells;

    // Each step is applied to the rows the previous one left. After rows 1 and 3 got idle 61 and
    // 62, Lines(3) removes rows 3 and 4 and puts row 1 back to idle 5, so only cell 29 changes.
    // The short line keeps only column 1 of row 0 and drops rows 1 to 4.
    const struct
    {
        const char *What;
        QStringList Lines;
        int InsertedFirst, InsertedLast; // -1: none
        int RemovedFirst, RemovedLast;
        int ChangedFirst, ChangedLast;
        // Cells the model reports as changed, each as row * 17 + column: the new idle values of
        // rows 1 and 3 give 29 and 63.
        std::vector<int> Cells;
    } steps[] = {
        {"first reply", Lines(5), 0, 4, -1, -1, -1, -1, {}},
        {"same reply again", Lines(5), -1, -1, -1, -1, -1, -1, {}},
        {"idle of rows 1 and 3",
         [] {
             QStringList l = Lines(5);
             // Only the idle value of rows 1 and 3 differs from the reply before.
             l[1] = Line(1, 61);
             l[3] = Line(3, 62);
             return l;
         }(),
         -1,
         -1,
         -1,
         -1,
         1,
         3,
         {1 * 17 + 12, 3 * 17 + 12}},
        {"two rows fewer", Lines(3), -1, -1, 3, 4, 1, 1, {1 * 17 + 12}},
        {"two rows more", Lines(5), 3, 4, -1, -1, -1, -1, {}},
        {"short line", {u"[I-9]x|c"_s}, -1, -1, 1, 4, 0, 0, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"short line again", {u"[I-9]x|c"_s}, -1, -1, -1, -1, -1, -1, {}},
        {"empty reply", {}, -1, -1, 0, 0, -1, -1, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.What);
        inserted.clear();
        removed.clear();
        changed.clear();
        cells.clear();
        // SetLines fills the vector with this reply's changed cells; it is cleared before each
        // step, so it holds one step only.
        model.SetLines(step.Lines, &cells);
        ASSERT_EQ(model.rowCount(), step.Lines.size());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(ModelRow(model, row), StatusRowTexts(ParseStatusLine(step.Lines.at(row))));
        if (step.InsertedFirst < 0) {
            EXPECT_EQ(inserted.count(), 0);
        } else {
            ASSERT_EQ(inserted.count(), 1);
            // rowsInserted and rowsRemoved carry parent, first and last, so the range is read from
            // arguments 1 and 2; dataChanged carries top left, bottom right and roles.
            EXPECT_EQ(inserted.at(0).at(1).toInt(), step.InsertedFirst);
            EXPECT_EQ(inserted.at(0).at(2).toInt(), step.InsertedLast);
        }
        if (step.RemovedFirst < 0) {
            EXPECT_EQ(removed.count(), 0);
        } else {
            ASSERT_EQ(removed.count(), 1);
            EXPECT_EQ(removed.at(0).at(1).toInt(), step.RemovedFirst);
            EXPECT_EQ(removed.at(0).at(2).toInt(), step.RemovedLast);
        }
        if (step.ChangedFirst < 0) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), step.ChangedFirst);
            EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), step.ChangedLast);
        }
        // inserted rows report every cell; kept rows only the cells that changed
        if (step.InsertedFirst >= 0)
            EXPECT_EQ(cells.size(), std::size_t(step.InsertedLast - step.InsertedFirst + 1) * 17);
        else
            EXPECT_EQ(cells, step.Cells);
    }
    // This spy is never cleared in the loop, so no step at all may reset the model.
    EXPECT_EQ(resets.count(), 0);
}

TEST(StatusTableModelTest, HeaderHasTheColumnTitlesAndCellsAreSelectableOnly)
{
    TStatusTableModel model;
    model.SetLines(Lines(1));
    QStringList titles;
    for (int col = 0; col < model.columnCount(); ++col)
        titles << model.headerData(col, Qt::Horizontal).toString();
    EXPECT_EQ(titles, StatusColumnTitles());
    EXPECT_EQ(model.flags(model.index(0, 3)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Only one row was set, so row 1 is out of range.
    EXPECT_FALSE(model.index(1, 0).isValid());
    // Cells give no edit value, matching the flags that allow selection only.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
}

} // namespace
