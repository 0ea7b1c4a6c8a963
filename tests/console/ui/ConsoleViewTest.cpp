// Reading the console without losing lines: selection and copy, the filter and the lock over the kept lines,
// follow mode and find, through the console frame as the user meets them.
#include "console/ui/ConsoleView.h"

#include "common/Colors.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ChannelNames.h"
#include "console/ConsoleModel.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class ConsoleViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalConfig->ConsoleMaxLine = 0;
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFilePath.clear();
        GlobalChannelNames = &Channels;
        Frame = std::make_unique<TConsoleFrame>();
        Frame->Model()->SetLogName(u"A"_s);
        View = Frame->Memo;
    }
    void TearDown() override
    {
        Frame.reset();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    void Show(int Width = 500, int Height = 200)
    {
        Frame->resize(Width, Height);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    void Log(const QString &Text, const QString &From = u"A"_s) { Frame->DoLog(From, Text); }
    void LogMany(int From, int To)
    {
        for (int i = From; i < To; ++i)
            Log(u"line %1"_s.arg(i));
    }
    QStringList Lines() const
    {
        Frame->FlushConsole();
        return View->DisplayedLines();
    }
    QStringList LogLines() const
    {
        // the log file has every line once the turn of the event loop ends
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile f(Home.ConfigDir() + u"A.log"_s);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromLatin1(f.readAll());
        text.chop(2);
        return text.split(u"\r\n"_s);
    }
    // The middle of a row's text at Column on the screen.
    QPoint PointAt(qsizetype Row, int Column) const
    {
        const QFontMetrics m(View->RowFormat(Row).font());
        const int x = 4 - View->horizontalScrollBar()->value() + m.horizontalAdvance(View->RowText(Row).left(Column));
        return QPoint(x, int(Row - View->FirstVisibleRow()) * View->RowHeight() + View->RowHeight() / 2);
    }
    // The view's part of the window as it is on the screen (the window's backing store).
    QImage Screen() const
    {
        const QPoint at = View->viewport()->mapTo(Frame.get(), QPoint(0, 0));
        return Frame->screen()
            ->grabWindow(Frame->winId(), at.x(), at.y(), View->viewport()->width(), View->viewport()->height())
            .toImage();
    }
    // The row at the top of the screen, by its text.
    QString TopLine() const { return View->RowText(View->FirstVisibleRow()); }
    // Turns the event loop one turn at a time while Busy() holds, calling Each after every turn; returns the
    // turns taken (fails the test past a generous deadline).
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
    // Every match of Text (the case ignored) in the displayed lines, as (row, column), in order.
    QList<QPair<qsizetype, int>> AllMatches(const QString &Text) const
    {
        QList<QPair<qsizetype, int>> matches;
        const QStringList lines = View->DisplayedLines();
        for (qsizetype row = 0; row < lines.size(); ++row) {
            for (qsizetype at = lines.at(row).indexOf(Text, 0, Qt::CaseInsensitive); at >= 0;
                 at = lines.at(row).indexOf(Text, at + Text.size(), Qt::CaseInsensitive))
                matches << qMakePair(row, int(at));
        }
        return matches;
    }
    // The index among AllMatches of the current match.
    qsizetype CurrentIndex(const QString &Text) const { return AllMatches(Text).indexOf(View->CurrentMatchPlace()); }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    TRecordingPlayer Player;
    std::unique_ptr<TConsoleFrame> Frame;
    TConsoleView *View = nullptr;
};

TEST_F(ConsoleViewTest, SelectionByMouseAndKeyboardAndCopy)
{
    Show();
    for (const QString &text : {u"alpha one"_s, u"beta two"_s, u"gamma three"_s})
        Log(text);
    Frame->FlushConsole();
    QWidget *port = View->viewport();

    // drag from the start of the second line to the end of the third (past its text)
    QTest::mousePress(port, Qt::LeftButton, {}, PointAt(1, 0));
    QTest::mouseMove(port, QPoint(port->width() - 2, PointAt(2, 0).y()));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 2, PointAt(2, 0).y()));
    EXPECT_EQ(View->SelectedText(), u"A: beta two\nA: gamma three"_s);
    EXPECT_TRUE(Frame->mnuCopy->isEnabled());

    // Shift+Left takes back the last characters, Shift+Up moves the end of the selection one line up
    QTest::keyClick(View, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(View, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(View->SelectedText(), u"A: beta two\nA: gamma thr"_s);
    QTest::keyClick(View, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(View->SelectedText(), u"A: beta two"_s);
    QTest::keyClick(View, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_FALSE(View->HasSelection());
    EXPECT_FALSE(Frame->mnuCopy->isEnabled());
    QTest::keyClick(View, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(View, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(View->SelectedText(), u"A: beta two\nA: gamma th"_s);

    Frame->mnuCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"A: beta two\nA: gamma th"_s);

    // a double click takes a word; a click elsewhere drops the selection
    QTest::mouseDClick(port, Qt::LeftButton, {}, PointAt(0, 5));
    EXPECT_EQ(View->SelectedText(), u"alpha"_s);
    QTest::mouseClick(port, Qt::LeftButton, {}, PointAt(2, 3));
    EXPECT_FALSE(View->HasSelection());

    // Shift and a click extend from where the selection began
    QTest::mouseClick(port, Qt::LeftButton, {}, PointAt(0, 3));
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, PointAt(1, 7));
    EXPECT_EQ(View->SelectedText(), u"alpha one\nA: beta"_s);

    // the selection stays on its lines while new lines arrive and old ones go
    GlobalConfig->ConsoleMaxLine = 4;
    Q_EMIT SettingsChanges().ConsoleChanged();
    Log(u"delta"_s);
    Frame->FlushConsole();
    EXPECT_EQ(View->SelectedText(), u"alpha one\nA: beta"_s);
    Log(u"epsilon"_s);
    Frame->FlushConsole();
    EXPECT_EQ(View->SelectedText(), u"A: beta"_s);
    Frame->mnuSelectAll->trigger();
    EXPECT_EQ(View->SelectedText(), u"A: beta two\nA: gamma three\nA: delta\nA: epsilon"_s);
}

TEST_F(ConsoleViewTest, FilterIsAppliedAgainToTheKeptLines)
{
    THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
    rule->RegularExpression = u"\\(filtered\\)"_s; // a rule that sees the filtered form
    rule->Font.Color = clBlue;
    THighlightRule *beep = GlobalConfig->RegularExpressions.Add();
    beep->RegularExpression = u"beep"_s;
    beep->Font.Color = clGreen;
    const QString sound = Home.Path() + u"/beep.wav"_s;
    QFile(sound).open(QIODevice::WriteOnly);
    beep->SetSound(sound);

    for (const QString &text : {u"ecm one"_s, u"emm two"_s, u"ecm beep"_s})
        Log(text);
    ASSERT_EQ(Player.Played.size(), 1);
    Frame->edtFilter->setText(u"ecm"_s);
    EXPECT_EQ(Lines(), (QStringList{u"A(filtered): ecm one"_s, u"A(filtered): ecm beep"_s}));
    EXPECT_EQ(View->RowFormat(0).foreground().color(), ColorToQColor(clBlue));
    Log(u"emm three"_s); // kept, not displayed
    Log(u"ecm four"_s);
    EXPECT_EQ(Lines().constLast(), u"A(filtered): ecm four"_s);
    EXPECT_EQ(Lines().size(), 3);

    // clearing the filter brings back every kept line in the plain form, with the format of that form
    Frame->edtFilter->clear();
    EXPECT_EQ(Lines(),
              (QStringList{u"A: ecm one"_s, u"A: emm two"_s, u"A: ecm beep"_s, u"A: emm three"_s, u"A: ecm four"_s}));
    EXPECT_EQ(View->RowFormat(0).foreground().color(), View->palette().color(QPalette::Text));
    EXPECT_EQ(View->RowFormat(2).foreground().color(), ColorToQColor(clGreen));
    Frame->edtFilter->setText(u"emm"_s);
    EXPECT_EQ(Lines(), (QStringList{u"A(filtered): emm two"_s, u"A(filtered): emm three"_s}));
    // showing a line again plays no sound and writes nothing to the log file
    EXPECT_EQ(Player.Played.size(), 1);
    EXPECT_EQ(LogLines().size(), 5);

    // the line limit counts the kept lines, displayed or not
    GlobalConfig->ConsoleMaxLine = 3;
    Q_EMIT SettingsChanges().ConsoleChanged();
    Log(u"ecm five"_s);
    Frame->edtFilter->clear();
    EXPECT_EQ(Lines(), (QStringList{u"A: emm three"_s, u"A: ecm four"_s, u"A: ecm five"_s}));
}

TEST_F(ConsoleViewTest, InvalidFilterShowsItsMessageAndDisplaysEveryLine)
{
    Show(900);
    Log(u"first"_s);
    const int leastWidth = Frame->minimumSizeHint().width();
    Frame->edtFilter->setText(u"(fir"_s);
    EXPECT_TRUE(Frame->lblFilterError->isVisible());
    EXPECT_TRUE(Frame->lblFilterError->text().contains(u"missing closing parenthesis"_s))
        << Frame->lblFilterError->text().toStdString();
    // the message does not make the console (and so the window) wider
    EXPECT_EQ(Frame->minimumSizeHint().width(), leastWidth);
    EXPECT_TRUE(Frame->edtFilter->toolTip().contains(u"missing closing parenthesis"_s));
    Log(u"second"_s);
    EXPECT_EQ(Lines(), (QStringList{u"A: first"_s, u"A: second"_s}));
    EXPECT_EQ(LogLines(), (QStringList{u"first"_s, u"second"_s}));
    // fixed: the message goes and the filter applies to the kept lines
    Frame->edtFilter->setText(u"(fir)"_s);
    EXPECT_FALSE(Frame->lblFilterError->isVisible());
    EXPECT_EQ(Lines(), QStringList{u"A(filtered): first"_s});
}

TEST_F(ConsoleViewTest, UnlockDisplaysWhatArrivedMeanwhileAndSaysHowMany)
{
    Show(600, 200);
    LogMany(0, 30);
    Frame->btnLock->click();
    for (int i = 0; i < 40; ++i)
        Log(u"[LOG000]held %1"_s.arg(i));
    Log(u"[V-0000]version=1"_s);
    Frame->FlushConsole();
    EXPECT_EQ(View->RowCount(), 32); // 30, "Console locked" and the version reply
    Frame->btnLock->click();
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 73);
    EXPECT_EQ(lines.at(31), u"A: [LOG000]held 0"_s);
    EXPECT_EQ(lines.at(70), u"A: [LOG000]held 39"_s);
    EXPECT_EQ(lines.at(72), u"Monitor: Console unlocked"_s);
    EXPECT_TRUE(View->Following());
    ASSERT_TRUE(View->BarVisible());
    EXPECT_EQ(View->BarText(), u"40 lines arrived while the console was locked, show them"_s);
    // a click on the bar shows the first of them; the view stays there
    View->btnJumpToEnd->click();
    EXPECT_EQ(TopLine(), u"A: [LOG000]held 0"_s);
    EXPECT_FALSE(View->Following());
    Log(u"after"_s);
    Frame->FlushConsole();
    EXPECT_EQ(TopLine(), u"A: [LOG000]held 0"_s);
    EXPECT_EQ(View->BarText(), u"1 new line, jump to end"_s);
}

TEST_F(ConsoleViewTest, FollowModeStaysWhereTheUserScrolledAndJumpsBack)
{
    Show(600, 200);
    GlobalConfig->ConsoleMaxLine = 300;
    Q_EMIT SettingsChanges().ConsoleChanged();
    LogMany(0, 200);
    Frame->FlushConsole();
    QScrollBar *bar = View->verticalScrollBar();
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(View->BarVisible());

    // the user scrolls up: the view stays on its lines while new lines arrive and old ones go
    bar->setValue(150);
    EXPECT_FALSE(View->Following());
    QCoreApplication::processEvents();
    EXPECT_FALSE(View->BarVisible()); // nothing new yet
    const QString top = TopLine();
    EXPECT_EQ(top, u"A: line 150"_s);
    LogMany(200, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(TopLine(), top);
    EXPECT_EQ(View->RowCount(), 300);
    ASSERT_TRUE(View->BarVisible());
    EXPECT_EQ(View->BarText(), u"120 new lines, jump to end"_s);

    // End returns to the end and follows again
    QTest::keyClick(View, Qt::Key_End);
    EXPECT_TRUE(View->Following());
    EXPECT_FALSE(View->BarVisible());
    LogMany(320, 330);
    QCoreApplication::processEvents();
    EXPECT_EQ(View->RowText(View->FirstVisibleRow() + View->VisibleRows() - 1), u"A: line 329"_s);

    // a click on the bar does the same; scrolling down to the end by hand follows as well
    QTest::keyClick(View, Qt::Key_PageUp);
    EXPECT_FALSE(View->Following());
    EXPECT_FALSE(View->BarVisible());
    Log(u"one more"_s);
    Frame->FlushConsole();
    QCoreApplication::processEvents();
    ASSERT_TRUE(View->BarVisible());
    EXPECT_EQ(View->BarText(), u"1 new line, jump to end"_s);
    View->btnJumpToEnd->click();
    EXPECT_TRUE(View->Following());
    QTest::keyClick(View, Qt::Key_Up);
    EXPECT_FALSE(View->Following());
    bar->setValue(bar->maximum());
    EXPECT_TRUE(View->Following());

    // the lines scrolled away from are kept when the top line itself goes
    bar->setValue(0);
    LogMany(330, 340);
    QCoreApplication::processEvents(); // (one more line than above: the oldest kept is line 41)
    EXPECT_EQ(TopLine(), u"A: line 41"_s);
}

TEST_F(ConsoleViewTest, FindMarksEveryMatchAndStepsThroughThem)
{
    Show(700, 200);
    for (int i = 0; i < 100; ++i)
        Log(i % 10 == 3 ? u"reader%1 ERROR timeout, Error again"_s.arg(i) : u"reader%1 ok"_s.arg(i));
    Frame->FlushConsole();
    View->actFind->trigger();
    ASSERT_TRUE(View->FindOpen());
    EXPECT_TRUE(View->edtFind->isVisible());
    QTest::keyClicks(View->edtFind, u"error"_s);
    EXPECT_EQ(View->MatchCount(), 20); // two in each of ten lines, the case ignored
    EXPECT_EQ(View->lblFindCount->text(), u"20 matches"_s);
    EXPECT_EQ(View->RowMatches(3), (QList<QPair<int, int>>{{11, 5}, {26, 5}}));
    EXPECT_TRUE(View->RowMatches(4).isEmpty());

    // Enter and F3 go forward from the screen, Shift+F3 back; the match is selected and brought into view
    QTest::keyClick(View->edtFind, Qt::Key_Return);
    const qsizetype first = View->CurrentMatch();
    EXPECT_GE(first, 0);
    EXPECT_EQ(View->SelectedText().toLower(), u"error"_s);
    View->actFindNext->trigger();
    EXPECT_EQ(View->CurrentMatch(), (first + 1) % 20);
    View->actFindPrevious->trigger();
    View->actFindPrevious->trigger();
    EXPECT_EQ(View->CurrentMatch(), (first + 19) % 20);
    EXPECT_EQ(View->lblFindCount->text(), u"%1 of 20"_s.arg((first + 19) % 20 + 1));
    // going to the first match scrolls up: the view stays there
    while (View->CurrentMatch() != 0)
        View->actFindNext->trigger();
    EXPECT_FALSE(View->Following());
    EXPECT_LE(View->FirstVisibleRow(), 3);
    EXPECT_GT(View->FirstVisibleRow() + View->VisibleRows(), 3);

    // case option, then a pattern; an invalid pattern says why
    View->edtFind->setText(u"Error"_s);
    EXPECT_EQ(View->MatchCount(), 20);
    View->chkFindCase->setChecked(true);
    EXPECT_EQ(View->MatchCount(), 10);
    View->chkFindPattern->setChecked(true);
    View->edtFind->setText(u"reader\\d+ ok$"_s);
    EXPECT_EQ(View->MatchCount(), 90);
    View->edtFind->setText(u"reader(3"_s);
    EXPECT_EQ(View->MatchCount(), 0);
    EXPECT_TRUE(View->lblFindCount->text().contains(u"missing closing parenthesis"_s));
    View->edtFind->setText(u"Err?or"_s);
    EXPECT_EQ(View->MatchCount(), 10);
    View->chkFindCase->setChecked(false);
    EXPECT_EQ(View->MatchCount(), 20);

    // new lines are searched as they arrive; Escape closes the bar and drops the marks
    Log(u"one more ERROR and Error"_s);
    EXPECT_EQ(View->MatchCount(), 22);
    QTest::keyClick(View->edtFind, Qt::Key_Escape);
    EXPECT_FALSE(View->FindOpen());
    EXPECT_EQ(View->MatchCount(), 0);

    // the keys work from the console's bar as well: Ctrl+F opens the bar, F3 goes to the next match
    Frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
    Frame->edtFilter->setFocus();
    QTest::keyClick(Frame->edtFilter, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(View->FindOpen());
    EXPECT_TRUE(View->edtFind->hasFocus());
    EXPECT_EQ(View->MatchCount(), 22);
    Frame->edtFilter->setFocus();
    QTest::keyClick(Frame->edtFilter, Qt::Key_F3);
    EXPECT_GE(View->CurrentMatch(), 0);
}

// The area of the view painted since Clear(), as the paint events asked for it, and how many paint events came.
class TPaintRecorder final : public QObject
{
public:
    QRegion Painted;
    int Paintings = 0;
    void Clear()
    {
        Painted = QRegion();
        Paintings = 0;
    }
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent *>(Event)->region();
            ++Paintings;
        }
        return false;
    }
};

// A new line moves what is on the screen up and paints only the rows it uncovers; what is on the screen is what a
// full painting shows. Scrolled away, lines arriving and going paint nothing.
TEST_F(ConsoleViewTest, NewLinesScrollTheScreenAndPaintOnlyTheNewRows)
{
    Show(600, 300);
    GlobalConfig->ConsoleMaxLine = 150;
    Q_EMIT SettingsChanges().ConsoleChanged();
    LogMany(0, 100);
    TPaintRecorder recorder;
    View->viewport()->installEventFilter(&recorder);
    const auto painted = [&] { return QTest::qWaitFor([&] { return !recorder.Painted.isEmpty(); }, 1000); };
    Frame->FlushConsole();
    ASSERT_TRUE(painted());
    const int height = View->viewport()->height();
    int next = 100;
    for (const int count : {1, 3, 1, 6, 2, 40}) { // the last: more than a screen
        SCOPED_TRACE(count);
        recorder.Clear();
        LogMany(next, next + count);
        next += count;
        ASSERT_TRUE(painted());
        EXPECT_EQ(View->RowText(View->FirstVisibleRow() + View->VisibleRows() - 1), u"A: line %1"_s.arg(next - 1));
        const QRect area = recorder.Painted.boundingRect();
        if (count < View->VisibleRows()) {
            // the new rows and the part of a row below them
            EXPECT_LE(area.height(), (count + 1) * View->RowHeight());
            EXPECT_GE(area.top(), height - (count + 1) * View->RowHeight());
        }
        const QImage streamed = Screen();
        View->viewport()->repaint();
        EXPECT_EQ(streamed, Screen());
    }

    // scrolled away: the screen holds still while lines arrive and go, and nothing is painted
    recorder.Clear();
    View->ScrollToRow(60);
    Log(u"line %1"_s.arg(next++)); // (the bar at the foot comes)
    ASSERT_TRUE(painted());
    ASSERT_TRUE(View->BarVisible());
    const QString top = TopLine();
    const QImage still = Screen();
    recorder.Clear();
    for (int turn = 0; turn < 5; ++turn) {
        LogMany(next, next + 5);
        next += 5;
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(painted()) << recorder.Painted.boundingRect().height();
    EXPECT_EQ(TopLine(), top);
    EXPECT_EQ(Screen(), still);

    // at the top of a full console the oldest lines go as new ones come: the screen moves up by the lines gone, also
    // after the whole screen was painted (as when uncovered) before it moved
    recorder.Clear();
    View->ScrollToRow(0);
    ASSERT_TRUE(painted());
    for (const bool uncovered : {false, true}) {
        for (const int count : {1, 2, 3}) {
            SCOPED_TRACE(uncovered ? "uncovered" : "");
            SCOPED_TRACE(count);
            View->ScrollToRow(0); // (the screen is up to date just now)
            recorder.Clear();
            LogMany(next, next + count);
            next += count;
            Frame->FlushConsole(); // the lines go; the screen moves when it is next brought up to date
            if (uncovered) {
                View->viewport()->repaint();
                recorder.Clear();
            }
            painted();
            EXPECT_EQ(TopLine(), View->RowText(0));
            if (!uncovered) {
                EXPECT_LE(recorder.Painted.boundingRect().height(), (count + 1) * View->RowHeight());
            }
            const QImage streamed = Screen();
            View->viewport()->repaint();
            EXPECT_EQ(streamed, Screen());
        }
    }

    // the user's own scrolling moves the screen as well: a row or a page with the keys, a notch of the wheel
    const auto wheel = [&](int Notches) {
        const QPoint at(View->viewport()->width() / 2, View->viewport()->height() / 2);
        QWheelEvent event(at, View->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * Notches), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(View->viewport(), &event);
    };
    recorder.Clear();
    View->ScrollToRow(50);
    for (const int rows : {1, -1, View->VisibleRows(), -3}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(painted());
        recorder.Clear();
        const qsizetype before = View->FirstVisibleRow();
        if (rows == 1 || rows == -1)
            QTest::keyClick(View, rows > 0 ? Qt::Key_Down : Qt::Key_Up);
        else if (rows > 0)
            QTest::keyClick(View, Qt::Key_PageDown);
        else
            wheel(1);
        ASSERT_TRUE(painted());
        EXPECT_EQ(View->FirstVisibleRow(), before + rows);
        if (std::abs(rows) < View->VisibleRows()) {
            EXPECT_LE(recorder.Painted.boundingRect().height(), (std::abs(rows) + 1) * View->RowHeight());
        }
        const QImage scrolled = Screen();
        View->viewport()->repaint();
        EXPECT_EQ(scrolled, Screen());
    }
}

// While lines stream, the scroll bar is brought up to date at most every so often, the view following all the
// same; what the user does with the wheel, the keys or the bar starts from the screen as it is.
TEST_F(ConsoleViewTest, TheScrollBarCatchesUpInBatchesAndTheUserScrollsFromTheScreen)
{
    Show(600, 200);
    GlobalConfig->ConsoleMaxLine = 500;
    Q_EMIT SettingsChanges().ConsoleChanged();
    LogMany(0, 100);
    Frame->FlushConsole();
    QCoreApplication::processEvents(); // (the view makes room for the bar that came)
    Frame->FlushConsole();
    QScrollBar *bar = View->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    View->SetScrollBarInterval(3600 * 1000); // not again in this test unless the user acts
    QSignalSpy ranges(bar, &QScrollBar::rangeChanged);
    QSignalSpy values(bar, &QScrollBar::valueChanged);
    int next = 100;
    for (int turn = 0; turn < 20; ++turn, ++next) {
        Log(u"line %1"_s.arg(next));
        QCoreApplication::processEvents();
        EXPECT_TRUE(View->Following());
        EXPECT_EQ(View->RowText(View->FirstVisibleRow() + View->VisibleRows() - 1), u"A: line %1"_s.arg(next));
    }
    EXPECT_EQ(ranges.count(), 0);
    EXPECT_EQ(values.count(), 0);
    EXPECT_LT(bar->maximum(), View->RowCount() - View->VisibleRows());

    const auto wheel = [&](QWidget *Target, int Notches) {
        const QPoint at(Target->width() / 2, Target->height() / 2);
        QWheelEvent event(at, Target->mapToGlobal(at), QPoint(), QPoint(0, 120 * Notches), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Target, &event);
    };
    // one notch up on the lines or on the bar: from the newest lines up
    const int notch = QApplication::wheelScrollLines();
    for (QWidget *target : {static_cast<QWidget *>(View->viewport()), static_cast<QWidget *>(bar)}) {
        SCOPED_TRACE(target == bar ? "on the bar" : "on the lines");
        View->JumpToEnd();
        for (int turn = 0; turn < 5; ++turn, ++next) {
            Log(u"line %1"_s.arg(next));
            QCoreApplication::processEvents();
        }
        const qsizetype end = View->RowCount() - View->VisibleRows();
        wheel(target, 1);
        EXPECT_FALSE(View->Following());
        EXPECT_EQ(View->FirstVisibleRow(), end - notch);
        EXPECT_EQ(bar->value(), end - notch);
        EXPECT_EQ(bar->maximum(), end);
    }
    // a key, from the end
    View->JumpToEnd();
    for (int turn = 0; turn < 5; ++turn, ++next) {
        Log(u"line %1"_s.arg(next));
        QCoreApplication::processEvents();
    }
    const qsizetype end = View->RowCount() - View->VisibleRows();
    QTest::keyClick(View, Qt::Key_Up);
    EXPECT_EQ(View->FirstVisibleRow(), end - 1);
    EXPECT_EQ(TopLine(), u"A: line %1"_s.arg(next - View->VisibleRows() - 1));
    EXPECT_EQ(bar->value(), end - 1);
    // and down again to the end: the view follows
    wheel(View->viewport(), -1);
    EXPECT_TRUE(View->Following());
}

// Lines arriving while the user reads further up (the bar at the foot counting them) or while find is open (its
// count growing) paint neither scroll bar again; the foot bar's count keeps up.
TEST_F(ConsoleViewTest, CountsThatGrowWithTheLinesLeaveTheScrollBarsAlone)
{
    for (const bool away : {true, false}) {
        SCOPED_TRACE(away ? "scrolled away" : "find open");
        TearDown();
        SetUp();
        Show(500, 250);
        const QString wide = QString(120, u'x'); // (the horizontal bar too)
        for (int i = 0; i < 100; ++i)
            Log(u"line %1 hit %2"_s.arg(i).arg(wide));
        Frame->FlushConsole();
        if (away) {
            View->ScrollToRow(10);
        } else {
            View->actFind->trigger();
            QTest::keyClicks(View->edtFind, u"hit"_s);
        }
        Log(u"one more hit"_s);
        Frame->FlushConsole();
        QCoreApplication::processEvents();
        ASSERT_TRUE(View->verticalScrollBar()->isVisible());
        ASSERT_TRUE(View->horizontalScrollBar()->isVisible());
        View->SetScrollBarInterval(3600 * 1000); // (no catching up in this test)
        TPaintRecorder bars;
        View->verticalScrollBar()->installEventFilter(&bars);
        View->horizontalScrollBar()->installEventFilter(&bars);
        for (int turn = 0; turn < 10; ++turn) {
            Log(u"line %1 hit"_s.arg(101 + turn));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(bars.Painted.isEmpty());
        if (away) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return View->BarText() == u"11 new lines, jump to end"_s; }, 1000))
                << View->BarText().toStdString();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return View->lblFindCount->text() == u"111 matches"_s; }, 1000))
                << View->lblFindCount->text().toStdString();
        }
    }
}

// Lines that come no faster than one per painting interval are each painted as soon as they are taken in, never
// after a timer: a painting made early leaves the next line its turn all the same. A stream faster than that is
// painted at most every interval or so, however many lines come.
TEST_F(ConsoleViewTest, LinesThatComeSinglyArePaintedAtOnceAndAStreamOncePerInterval)
{
    Show(600, 300);
    LogMany(0, 50);
    TPaintRecorder recorder;
    View->viewport()->installEventFilter(&recorder);
    QTest::qWait(200);
    // a line's turn: the console takes the lines in, then the window paints what changed
    const auto takeIn = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    };
    int next = 50;
    for (const int gap : {0, 5, 60, 60, 60, 60, 60}) {
        SCOPED_TRACE(gap);
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        recorder.Clear();
        Log(u"line %1"_s.arg(next++));
        takeIn();
        EXPECT_FALSE(recorder.Painted.isEmpty()) << "painted only after a timer";
    }

    // a stream: 60 lines over about 300 ms, each taken in at once
    QTest::qWait(200);
    recorder.Clear();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 60; ++i) {
        Log(u"line %1"_s.arg(next++));
        takeIn();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const qint64 spent = clock.elapsed();
    EXPECT_LE(recorder.Paintings, spent / 40 + 3) << spent << " ms";
    EXPECT_GE(recorder.Paintings, 2);
}

// The scroll bars are set again only when they would look different: a long console's thumb, as small as it gets,
// stays at the bottom while lines arrive, and the bar is not painted again for them.
TEST_F(ConsoleViewTest, TheScrollBarIsPaintedOnlyWhenItLooksDifferent)
{
    Show(600, 300);
    LogMany(0, 3000);
    Frame->FlushConsole();
    QCoreApplication::processEvents();
    Frame->FlushConsole();
    QCoreApplication::processEvents();
    QScrollBar *bar = View->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    View->SetScrollBarInterval(0); // as often as lines come
    TPaintRecorder recorder;
    bar->installEventFilter(&recorder);
    // the paintings of the first showing are over before the lines come (a slow build may still owe some)
    for (int wait = 0; wait < 20; ++wait) {
        recorder.Clear();
        QTest::qWait(100);
        if (recorder.Painted.isEmpty())
            break;
    }
    recorder.Clear();
    int next = 3000;
    for (int turn = 0; turn < 10; ++turn, ++next) {
        Log(u"line %1"_s.arg(next));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(recorder.Painted.isEmpty());
    EXPECT_EQ(View->RowText(View->FirstVisibleRow() + View->VisibleRows() - 1), u"A: line %1"_s.arg(next - 1));

    // scrolled to the middle, a thousand more lines move the thumb up
    View->ScrollToRow(1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.Painted.isEmpty(); }, 1000));
    recorder.Clear();
    LogMany(next, next + 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.Painted.isEmpty(); }, 1000));
    EXPECT_EQ(bar->maximum(), View->RowCount() - View->VisibleRows());
    EXPECT_EQ(bar->value(), 1500);
}

// With a line limit of a million lines, counting the matches of find over every line at each keystroke would
// hold the window for about a second: the count goes in slices across turns of the event loop, growing as it goes.
// The find bar and the bar at the foot sit beside the vertical scroll bar, not under it: every button of the
// find bar can be seen and clicked in a window just wide enough for it.
TEST_F(ConsoleViewTest, TheBarsLeaveTheScrollBarFree)
{
    // a window just wide enough for the find bar, the find bar open before the lines need a scroll bar
    Show(500, 200);
    View->actFind->trigger();
    Frame->resize(View->pnlFind->sizeHint().width() + View->verticalScrollBar()->width() + 40, 200);
    LogMany(0, 2);
    Frame->FlushConsole();
    QCoreApplication::processEvents();
    ASSERT_FALSE(View->verticalScrollBar()->isVisible());
    // the lines that bring the scroll bar, and the bar at the foot
    LogMany(2, 100);
    Frame->FlushConsole();
    View->verticalScrollBar()->setValue(0);
    LogMany(100, 110);
    Frame->FlushConsole();
    QCoreApplication::processEvents();
    ASSERT_TRUE(View->verticalScrollBar()->isVisible());
    ASSERT_TRUE(View->BarVisible());
    const QRect scrollBar(View->verticalScrollBar()->mapTo(View, QPoint(0, 0)), View->verticalScrollBar()->size());
    for (QWidget *bar : {static_cast<QWidget *>(View->pnlFind), static_cast<QWidget *>(View->btnJumpToEnd)}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        EXPECT_FALSE(bar->geometry().intersects(scrollBar));
    }
    const QRect close(View->btnFindClose->mapTo(View, QPoint(0, 0)), View->btnFindClose->size());
    EXPECT_LT(close.right(), scrollBar.left());
}

TEST_F(ConsoleViewTest, FindCountsTheMatchesInSlicesWhileTheWindowKeepsTurning)
{
    Show(700, 200);
    View->SetSlices(10, 8);
    for (int i = 0; i < 500; ++i)
        Log(i % 7 == 0   ? u"reader%1 hit and HIT"_s.arg(i)
            : i % 3 == 0 ? u"reader%1 hit"_s.arg(i)
                         : u"reader%1"_s.arg(i));
    Frame->FlushConsole();
    const qsizetype expected = AllMatches(u"hit"_s).size();
    ASSERT_GT(expected, 200);

    View->actFind->trigger();
    QTest::keyClicks(View->edtFind, u"hit"_s);
    EXPECT_FALSE(View->MatchesCounted());
    EXPECT_LT(View->MatchCount(), expected);
    EXPECT_TRUE(View->lblFindCount->text().startsWith(u"counting… "_s)) << View->lblFindCount->text().toStdString();
    // the marks on the screen are there at once
    ASSERT_EQ(View->RowText(View->RowCount() - 3), u"A: reader497 hit and HIT"_s);
    EXPECT_EQ(View->RowMatches(View->RowCount() - 3), (QList<QPair<int, int>>{{13, 3}, {21, 3}}));

    QList<qsizetype> seen;
    const int turns = TurnWhile([&] { return !View->MatchesCounted(); }, [&] { seen << View->MatchCount(); });
    EXPECT_GE(turns, 20); // 500 lines, 10 per turn
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(QSet<qsizetype>(seen.begin(), seen.end()).size(), 10); // the count grew turn by turn
    EXPECT_EQ(View->MatchCount(), expected);
    EXPECT_EQ(View->lblFindCount->text(), u"%1 matches"_s.arg(expected));

    // a keystroke starts the count afresh; an invalid pattern stops it at once with its message
    QTest::keyClicks(View->edtFind, u" and"_s);
    TurnWhile([&] { return !View->MatchesCounted(); }, [] {});
    EXPECT_EQ(View->MatchCount(), AllMatches(u"hit and"_s).size());
    View->chkFindPattern->setChecked(true);
    View->edtFind->setText(u"hit("_s);
    EXPECT_TRUE(View->MatchesCounted());
    EXPECT_EQ(View->MatchCount(), 0);
    EXPECT_TRUE(View->lblFindCount->text().contains(u"missing closing parenthesis"_s));
}

// The count is that of the lines displayed when it ends, whatever arrived, went or was hidden by the filter while
// it ran; the current match keeps its index as older matches go.
TEST_F(ConsoleViewTest, FindCountIsRightWhileLinesArriveAndGo)
{
    struct TCase
    {
        const char *Name;
        int Limit;   // line limit (0: none)
        int PerTurn; // lines logged at each turn of the count
        const char *Filter;
    };
    for (const TCase &c : {TCase{"lines arrive", 0, 3, ""}, TCase{"lines arrive and go", 400, 5, ""},
                           TCase{"many go at each turn", 150, 40, ""}, TCase{"filtered", 300, 7, "odd|hit"}}) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Show(700, 200);
        GlobalConfig->ConsoleMaxLine = c.Limit;
        Q_EMIT SettingsChanges().ConsoleChanged();
        View->SetSlices(6, 4);
        int next = 0;
        const auto logSome = [&](int Count) {
            for (int i = 0; i < Count; ++i, ++next)
                Log(next % 5 == 0 ? u"%1 hit odd hit"_s.arg(next)
                                  : u"%1 %2"_s.arg(next).arg(next % 2 ? u"odd"_s : u"hit"_s));
        };
        logSome(300);
        View->actFind->trigger();
        View->edtFind->setText(u"hit"_s);
        Frame->edtFilter->setText(QString::fromLatin1(c.Filter));
        if (View->Redisplaying()) {
            EXPECT_EQ(View->lblFindCount->text(), u"counting…"_s); // nothing to say before the lines are known
        }
        TurnWhile([&] { return View->Redisplaying(); }, [] {});
        View->edtFind->clear();
        QTest::keyClicks(View->edtFind, u"hit"_s);
        ASSERT_FALSE(View->MatchesCounted());
        const int turns = TurnWhile([&] { return !View->MatchesCounted(); }, [&] { logSome(c.PerTurn); });
        EXPECT_GE(turns, 3);
        EXPECT_EQ(View->MatchCount(), AllMatches(u"hit"_s).size());

        // counted as they arrive once the count is done; the current match is counted from the oldest line,
        // one near the end and one near the start, whose line goes at last
        QTest::keyClick(View->edtFind, Qt::Key_F3, Qt::ShiftModifier);
        ASSERT_TRUE(View->HasCurrentMatch());
        for (int round = 0; round < 5; ++round) {
            logSome(c.PerTurn);
            Frame->FlushConsole();
            EXPECT_EQ(View->MatchCount(), AllMatches(u"hit"_s).size());
            EXPECT_EQ(View->CurrentMatch(), CurrentIndex(u"hit"_s));
        }
        View->ScrollToRow(0);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(View->edtFind, Qt::Key_F3);
        ASSERT_TRUE(View->HasCurrentMatch());
        for (int round = 0; round < 60; ++round) {
            logSome(1);
            Frame->FlushConsole();
            const qsizetype index = CurrentIndex(u"hit"_s);
            EXPECT_EQ(View->MatchCount(), AllMatches(u"hit"_s).size());
            if (index < 0) {
                EXPECT_FALSE(View->HasCurrentMatch()); // its line went
                break;
            }
            EXPECT_EQ(View->CurrentMatch(), index);
            EXPECT_EQ(View->lblFindCount->text(), u"%1 of %2"_s.arg(index + 1).arg(View->MatchCount()));
        }
    }
}

// Next and previous go to the nearest match from where the user is, without waiting for the whole count; the
// index shows once the matches before it are counted.
TEST_F(ConsoleViewTest, NextAndPreviousFindTheNearestMatchBeforeTheCountEnds)
{
    Show(700, 200);
    for (int i = 0; i < 2000; ++i)
        Log(i == 100 || i == 1500 || i == 1990 ? u"line %1 needle"_s.arg(i) : u"line %1"_s.arg(i));
    Frame->FlushConsole();
    View->SetSlices(5, 4);
    View->ScrollToRow(1400);
    View->actFind->trigger();
    QTest::keyClicks(View->edtFind, u"needle"_s);
    QTest::keyClick(View->edtFind, Qt::Key_Return);
    EXPECT_TRUE(View->Searching());
    TurnWhile([&] { return View->Searching(); }, [] {});
    EXPECT_EQ(View->CurrentMatchPlace(), qMakePair(qsizetype(1500), 13));
    EXPECT_EQ(View->SelectedText(), u"needle"_s);
    EXPECT_FALSE(View->MatchesCounted()); // found long before every line was looked at
    EXPECT_EQ(View->CurrentMatch(), -1);  // the matches before it are not counted yet
    TurnWhile([&] { return !View->MatchesCounted(); }, [] {});
    EXPECT_EQ(View->lblFindCount->text(), u"2 of 3"_s);

    // back, back around the start, forward around the end
    const struct
    {
        bool Forward;
        qsizetype Row;
        const char *Label;
    } steps[] = {{false, 100, "1 of 3"}, {false, 1990, "3 of 3"}, {true, 100, "1 of 3"}, {true, 1500, "2 of 3"}};
    for (const auto &step : steps) {
        if (step.Forward)
            View->actFindNext->trigger();
        else
            View->actFindPrevious->trigger();
        TurnWhile([&] { return View->Searching(); }, [] {});
        EXPECT_EQ(View->CurrentMatchPlace().first, step.Row);
        EXPECT_EQ(View->lblFindCount->text(), QString::fromLatin1(step.Label));
        EXPECT_GT(View->FirstVisibleRow() + View->VisibleRows(), step.Row);
        EXPECT_LE(View->FirstVisibleRow(), step.Row);
    }

    // nothing to find, from the middle, the start or the end of the view and either way: the step ends without
    // a match
    View->SetSlices(5, 64); // the screen within the first group at the start, the last at the end
    View->edtFind->setText(u"nowhere"_s);
    for (const qsizetype row : {qsizetype(700), qsizetype(0), View->RowCount()}) {
        for (QAction *step : {View->actFindNext, View->actFindPrevious}) {
            View->ScrollToRow(row);
            step->trigger();
            TurnWhile([&] { return View->Searching() || !View->MatchesCounted(); }, [] {});
            EXPECT_FALSE(View->HasCurrentMatch());
            EXPECT_EQ(View->lblFindCount->text(), u"No matches"_s);
        }
    }
}

// A new filter is applied to the kept lines newest first, in slices: the end of the view is right at once, the
// window turns meanwhile, and the result is exactly that of applying it at once, with lines arriving meanwhile.
TEST_F(ConsoleViewTest, FilterChangeDisplaysTheKeptLinesInSlices)
{
    Show(700, 200);
    View->SetSlices(7, 8);
    int next = 0;
    const auto logSome = [&](int Count) {
        for (int i = 0; i < Count; ++i, ++next)
            Log(next % 2 ? u"emm %1"_s.arg(next) : u"ecm %1"_s.arg(next));
    };
    const auto expected = [&](const QString &Filter) {
        QStringList lines;
        for (int i = std::max(0, next - (GlobalConfig->ConsoleMaxLine > 0 ? GlobalConfig->ConsoleMaxLine : next));
             i < next; ++i) {
            const QString text = i % 2 ? u"emm %1"_s.arg(i) : u"ecm %1"_s.arg(i);
            if (Filter.isEmpty())
                lines << u"A: "_s + text;
            else if (text.contains(Filter))
                lines << u"A(filtered): "_s + text;
        }
        return lines;
    };
    logSome(300);
    Frame->FlushConsole();

    Frame->edtFilter->setText(u"ecm"_s);
    ASSERT_TRUE(View->Redisplaying());
    EXPECT_LT(View->RowCount(), 150);
    EXPECT_EQ(View->RowText(View->RowCount() - 1), u"A(filtered): ecm 298"_s); // the newest, at once
    const int turns = TurnWhile([&] { return View->Redisplaying(); }, [&] { logSome(1); });
    EXPECT_GE(turns, 20); // 300 lines, 7 per turn
    EXPECT_EQ(Lines(), expected(u"ecm"_s));

    // changed again while under way, and with lines going: the last filter wins
    GlobalConfig->ConsoleMaxLine = 250;
    Q_EMIT SettingsChanges().ConsoleChanged();
    Frame->edtFilter->setText(u"emm"_s);
    TurnWhile([&] { return View->Redisplaying() && View->RowCount() < 20; }, [&] { logSome(2); });
    Frame->edtFilter->clear();
    TurnWhile([&] { return View->Redisplaying(); }, [&] { logSome(3); });
    EXPECT_EQ(Lines(), expected(QString()));

    // scrolled away, the view keeps its top line while the older lines are decided
    View->ScrollToRow(View->RowText(100).startsWith(u"A: ecm"_s) ? 100 : 101);
    const QString top = TopLine();
    ASSERT_TRUE(top.startsWith(u"A: ecm"_s));
    Frame->edtFilter->setText(u"ecm"_s);
    ASSERT_TRUE(View->Redisplaying());
    EXPECT_EQ(TopLine(), u"A(filtered): "_s + top.mid(3)); // the screen at once
    TurnWhile([&] { return View->Redisplaying(); },
              [&] {
                  logSome(1);
                  EXPECT_EQ(TopLine(), u"A(filtered): "_s + top.mid(3));
              });
    EXPECT_EQ(TopLine(), u"A(filtered): "_s + top.mid(3));
    EXPECT_FALSE(View->Following());
    EXPECT_EQ(Lines(), expected(u"ecm"_s));
    // lines arriving faster than a slice decides lines: the redisplay catches up all the same
    View->SetSlices(2, 8);
    Frame->edtFilter->setText(u"1"_s);
    int floodTurns = 0;
    TurnWhile([&] { return View->Redisplaying(); },
              [&] {
                  if (++floodTurns < 200)
                      logSome(10);
              });
    EXPECT_LT(floodTurns, 200);
    EXPECT_EQ(Lines(), expected(u"1"_s));

    // what is saved or selected is every displayed line even while a redisplay is under way
    Frame->edtFilter->setText(u"emm"_s);
    ASSERT_TRUE(View->Redisplaying());
    EXPECT_EQ(View->DisplayedLines(), expected(u"emm"_s));
    EXPECT_FALSE(View->Redisplaying());
}

// Server lines as OSCam writes them, with the counter a console leaves out.
const QString ServerLines[] = {
    u"[LOG001]2026/12/15 11:33:34 00000000 s     (main) System name    = Linux"_s,
    u"[LOG017]2026/12/15 11:33:34 70D632FE p  (constcw) Local reader: constrdr"_s,
    u"[LOG030]2026/12/16 00:00:01 70D97F05 m  (monitor) all debug_level=0"_s,
};

class ConsoleColumnsTest : public ConsoleViewTest
{
protected:
    // The three server lines from A, a notice, and a syslog line of the same day as the last server line.
    void LogServerLines()
    {
        for (const QString &line : ServerLines)
            Log(line);
        Log(u"Try to connect A (127.0.0.1)"_s, u"Monitor"_s);
        Log(u"[SYSLOG]2026/12/16 00:00:02 oscam 70D97F05 m  (monitor) all debug_level=8"_s, u"10.0.0.9"_s);
        Frame->FlushConsole();
    }
    // Where a text begins in a row's shown text.
    int ShownAt(qsizetype Row, const QString &Text) const { return int(View->ShownText(Row).indexOf(Text)); }
    // Where the columns of a row are on the screen: the end of the time, the start of each column after it.
    QList<int> ColumnPlaces(qsizetype Row) const
    {
        const QString shown = View->ShownText(Row);
        QList<int> places;
        for (qsizetype at = shown.indexOf(u'\t', 1); at >= 0; at = shown.indexOf(u'\t', at + 1))
            places << View->ShownPoint(Row, int(at)).x() << View->ShownPoint(Row, int(at) + 1).x();
        // (a place after a tab is where its column starts; the one before the first tab where the time ends)
        QList<int> columns{places.value(0)};
        for (qsizetype i = 1; i < places.size(); i += 2)
            columns << places.at(i);
        return columns;
    }
};

TEST_F(ConsoleColumnsTest, ServerLinesShowTheirColumnsWithoutTheCounter)
{
    Show(900, 200);
    LogServerLines();
    // the date where it differs from the row above; the origin of every line in the console of all servers
    EXPECT_EQ(View->ShownText(0), u"\t2026/12/15 11:33:34\tA\t00000000\tserver\tmain\tSystem name    = Linux"_s);
    EXPECT_EQ(View->ShownText(1), u"\t11:33:34\tA\t70D632FE\tproxy\tconstcw\tLocal reader: constrdr"_s);
    EXPECT_EQ(View->ShownText(2), u"\t2026/12/16 00:00:01\tA\t70D97F05\tmonitor\tmonitor\tall debug_level=0"_s);
    EXPECT_EQ(View->ShownText(3), u"Monitor: Try to connect A (127.0.0.1)"_s); // whole, as displayed
    EXPECT_EQ(View->ShownText(4), u"\t00:00:02\t10.0.0.9\t70D97F05\tmonitor\tmonitor\tall debug_level=8"_s);
    EXPECT_EQ(View->RowText(0), u"A: "_s + ServerLines[0]); // what is displayed is unchanged

    // the columns line up, whatever the width of the texts before them; the times end at one place
    for (const qsizetype row : {1, 2, 4}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ColumnPlaces(row), ColumnPlaces(0));
    }
    EXPECT_EQ(ColumnPlaces(0).size(), 6);
    EXPECT_GT(View->ShownPoint(1, 1).x(), View->ShownPoint(0, 1).x() + 10); // the time alone, after the date's room

    // the date on every row, as the settings say
    GlobalConfig->ConsoleDateOnEveryLine = true;
    Q_EMIT SettingsChanges().ConsoleChanged();
    EXPECT_TRUE(View->ShownText(1).startsWith(u"\t2026/12/15 11:33:34\t"_s));
    EXPECT_TRUE(View->ShownText(4).startsWith(u"\t2026/12/16 00:00:02\t"_s));

    // a console of one server names only the other origins
    View->SetOwnOrigin(u"A"_s);
    EXPECT_EQ(View->ShownText(4).section(u'\t', 2, 2), u"10.0.0.9"_s);
    EXPECT_EQ(View->ShownText(1), u"\t2026/12/15 11:33:34\t\t70D632FE\tproxy\tconstcw\tLocal reader: constrdr"_s);

    // the raw switch shows the lines as they are displayed, and back
    Frame->btnRaw->click();
    EXPECT_TRUE(View->Raw());
    for (qsizetype row = 0; row < View->RowCount(); ++row)
        EXPECT_EQ(View->ShownText(row), View->RowText(row));
    Frame->btnRaw->click();
    EXPECT_FALSE(View->Raw());
    EXPECT_TRUE(View->ShownText(0).startsWith(u"\t2026/12/15 11:33:34\t"_s));
}

TEST_F(ConsoleColumnsTest, CopyGivesTheDisplayedLinesAndCopyAsShownTheColumns)
{
    Show(900, 200);
    LogServerLines();
    // whole rows: the lines as displayed, counter and all
    Frame->mnuSelectAll->trigger();
    Frame->mnuCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), View->DisplayedLines().join(u'\n'));
    View->Select(1, 0, 2, int(View->ShownText(2).size()));
    EXPECT_EQ(View->SelectedText(), u"A: "_s + ServerLines[1] + u"\nA: "_s + ServerLines[2]);
    Frame->mnuCopyAsShown->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), View->ShownText(1).mid(1) + u'\n' + View->ShownText(2).mid(1));

    // a part of a column gives that part; a span of columns the line between them, what is not shown included
    const int reader = ShownAt(1, u"reader:"_s);
    View->Select(1, reader, 1, reader + 7);
    EXPECT_EQ(View->SelectedText(), u"reader:"_s);
    const int thread = ShownAt(1, u"70D632FE"_s);
    const int module = ShownAt(1, u"constcw"_s) + 7;
    View->Select(1, thread, 1, module);
    EXPECT_EQ(View->SelectedText(), u"70D632FE p  (constcw"_s);
    EXPECT_EQ(View->SelectedShownText(), u"70D632FE\tproxy\tconstcw"_s);
    Frame->mnuCopyAsShown->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"70D632FE\tproxy\tconstcw"_s);
    Frame->mnuCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"70D632FE p  (constcw"_s);

    // a selection by mouse runs over what is shown
    QWidget *port = View->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, View->ShownPoint(1, reader));
    QTest::mouseMove(port, View->ShownPoint(1, reader + 6));
    QTest::mouseRelease(port, Qt::LeftButton, {}, View->ShownPoint(1, reader + 6));
    EXPECT_EQ(View->SelectedText(), u"reader"_s);
    QTest::mouseDClick(port, Qt::LeftButton, {}, View->ShownPoint(1, ShownAt(1, u"proxy"_s) + 2));
    EXPECT_EQ(View->SelectedShownText(), u"proxy"_s);
    EXPECT_EQ(View->SelectedText(), u"p"_s);

    // "Save as" writes the lines as displayed (the file's contents: ConsoleControlsTest)
    EXPECT_EQ(View->DisplayedLines().at(1), u"A: "_s + ServerLines[1]);
}

TEST_F(ConsoleColumnsTest, FindMarksWhatIsShownOfItsMatches)
{
    Show(900, 200);
    LogServerLines();
    View->actFind->trigger();
    const struct
    {
        QString Find;
        qsizetype Row;
        QStringList ShownTexts; // what is marked
    } cases[] = {
        {u"LOG017"_s, 1, {}},                          // the counter is not shown
        {u"reader"_s, 1, {u"reader"_s}},               // in a column
        {u"34 70D6"_s, 1, {u"34"_s, u"70D6"_s}},       // over two columns
        {u"p  (const"_s, 1, {u"proxy"_s, u"const"_s}}, // the letter marks its word
        {u"A: [LOG0"_s, 1, {u"A"_s}},                  // the origin and what is not shown
        {u"Try to"_s, 3, {u"Try to"_s}},               // a line shown whole
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Find.toStdString());
        View->edtFind->setText(c.Find);
        EXPECT_FALSE(View->RowMatches(c.Row).isEmpty());
        const QString shown = View->ShownText(c.Row);
        QStringList marked;
        for (const auto &[start, length] : View->ShownMatches(c.Row))
            marked << shown.mid(start, length);
        EXPECT_EQ(marked, c.ShownTexts);
    }

    // going to a match selects what is shown of it; its text is that of the line
    View->edtFind->setText(u"reader:"_s);
    View->FindNext();
    EXPECT_EQ(View->SelectedShownText(), u"reader:"_s);
    EXPECT_EQ(View->SelectedText(), u"reader:"_s);
    View->edtFind->setText(u"LOG030"_s);
    View->FindNext();
    EXPECT_EQ(View->CurrentMatchPlace(), qMakePair(qsizetype(2), 4));
    EXPECT_FALSE(View->HasSelection());
}

// Ordinary lines, notices and markers are kept in the console's font, not a copy of it: a new font or size is
// theirs at once, and so is the height of the rows.
TEST_F(ConsoleColumnsTest, AFontChangeAppliesAtOnceToTheLinesHeld)
{
    Show(900, 200);
    LogServerLines();
    Frame->DoMarker(u"*** marker"_s, clRed);
    Frame->FlushConsole();
    const int height = View->RowHeight();
    const QFont before = View->RowFormat(0).font();
    GlobalConfig->ConsoleFont.Name = u"Courier"_s;
    GlobalConfig->ConsoleFont.Size = 2 * before.pointSize();
    Q_EMIT SettingsChanges().ConsoleChanged();
    for (qsizetype row = 0; row < View->RowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(View->RowFormat(row).font().pointSize(), GlobalConfig->ConsoleFont.Size);
        EXPECT_EQ(View->RowFormat(row).font().family(), u"Courier"_s);
    }
    // the marker keeps its colour, made readable on the background
    EXPECT_EQ(View->RowFormat(5).foreground().color(), TConsoleColors(View->palette()).Readable(ColorToQColor(clRed)));
    EXPECT_EQ(View->RowFormat(5).fontWeight(), QFont::Bold);
    EXPECT_GT(View->RowHeight(), height * 3 / 2);
    // the columns are laid out again for the new font, as the rows are painted
    View->viewport()->repaint();
    EXPECT_EQ(View->ShownPoint(0, ShownAt(0, u"\tSystem"_s) + 1).x(),
              View->ShownPoint(1, ShownAt(1, u"\tLocal"_s) + 1).x());
}

// A line of the user's own (a command echoed) is shown as it is, without origin, in the muted colour.
TEST_F(ConsoleColumnsTest, MutedLinesAreShownWithoutOrigin)
{
    Frame->Model()->AppendLine(u"A"_s, "> status", TConsoleModel::PlainFormat(), ConsoleLine::Muted, true);
    Frame->FlushConsole();
    EXPECT_EQ(View->ShownText(0), u"> status"_s);
    EXPECT_EQ(View->RowText(0), u"> status"_s);
    EXPECT_EQ(View->RowFormat(0).foreground().color(), TConsoleColors(View->palette()).Muted());
}

// With the desktop's colours the console takes the application's palette and follows it when it changes at run
// time (a dark desktop included), in the desktop's fixed-width font; with the user's colours it keeps them.
TEST_F(ConsoleViewTest, DesktopColoursFollowTheApplicationPaletteAndMyColoursStay)
{
    struct TRestore
    {
        QPalette Palette = QApplication::palette();
        ~TRestore()
        {
            QApplication::setPalette(Palette);
            QCoreApplication::processEvents();
        }
    } restore;
    // the desktop's palette changes (a top-level window hears of it through the event loop)
    const auto setDesktop = [](const QColor &Base, const QColor &Text, const QColor &Highlight) {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Base, Base);
        p.setColor(QPalette::Text, Text);
        p.setColor(QPalette::Highlight, Highlight);
        QApplication::setPalette(p);
        QCoreApplication::processEvents();
    };
    const QColor darkBase(0x1e, 0x1e, 0x1e), darkText(0xe0, 0xe0, 0xe0), darkHighlight(0x2a, 0x5a, 0x9a);
    setDesktop(darkBase, darkText, darkHighlight);
    GlobalConfig->ConsoleColors = TConsoleColorSource::Desktop;
    GlobalConfig->ConsoleBackground = clWhite;
    GlobalConfig->ConsoleFont = TFont();
    Q_EMIT SettingsChanges().ConsoleChanged();
    Show();
    Log(u"plain"_s);
    Frame->DoMarker(u"*** no answer"_s, clRed);
    ASSERT_EQ(Lines().size(), 2);
    EXPECT_EQ(View->palette().color(QPalette::Base), darkBase);
    EXPECT_EQ(View->palette().color(QPalette::Text), darkText);
    EXPECT_EQ(View->viewport()->palette().color(QPalette::Base), darkBase);
    EXPECT_EQ(View->RowFormat(0).foreground().color(), darkText);
    // the selection stays visible without the focus
    EXPECT_EQ(View->palette().color(QPalette::Inactive, QPalette::Highlight), darkHighlight);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(View->font().family(), fixed.family());
    EXPECT_EQ(View->RowFormat(0).font().family(), fixed.family());
    EXPECT_EQ(View->RowFormat(1).font().family(), fixed.family());
    EXPECT_TRUE(View->RowFormat(1).font().bold());

    // the desktop turns light: the console follows, the lines held too
    setDesktop(Qt::white, Qt::black, Qt::blue);
    EXPECT_EQ(View->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(View->RowFormat(0).foreground().color(), QColor(Qt::black));
    EXPECT_EQ(View->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(Qt::blue));

    // my colours: the chosen background and font colour, whatever the desktop does
    GlobalConfig->ConsoleColors = TConsoleColorSource::Custom;
    GlobalConfig->ConsoleBackground = clNavy;
    GlobalConfig->ConsoleFont.Color = clYellow;
    Q_EMIT SettingsChanges().ConsoleChanged();
    setDesktop(darkBase, darkText, darkHighlight);
    EXPECT_EQ(View->palette().color(QPalette::Base), ColorToQColor(clNavy));
    EXPECT_EQ(View->palette().color(QPalette::Text), ColorToQColor(clYellow));
    EXPECT_EQ(View->palette().color(QPalette::Inactive, QPalette::Highlight), darkHighlight);
    EXPECT_EQ(View->font().family(), u"Tahoma"_s);
    Log(u"after"_s);
    EXPECT_EQ(View->RowFormat(2).foreground().color(), ColorToQColor(clYellow));

    // and back to the desktop's
    GlobalConfig->ConsoleColors = TConsoleColorSource::Desktop;
    Q_EMIT SettingsChanges().ConsoleChanged();
    EXPECT_EQ(View->palette().color(QPalette::Base), darkBase);
    EXPECT_EQ(View->palette().color(QPalette::Text), darkText);
}

} // namespace
