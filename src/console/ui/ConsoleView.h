#pragma once

#include "common/Font.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleLine.h"
#include "console/LineStore.h"
#include "console/LogLine.h"
#include "console/ui/FindBar.h"
#include "console/ui/FootBar.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QTimer;
class TConsoleModel;
class TLineFinder;

// The console's view of log lines: a read-only, scrollable list of lines, each in its own font and colour, that
// lays out and paints only the lines on the screen, so its cost per line does not grow with the lines it holds.
//
// It displays the lines of a console's model (TConsoleModel), reading them through it: the rows of its store, in
// the formats of its table. A displayed line reads "<origin>: <text>", or "<origin>(filtered): <text>" in the
// filtered form. A server's log line (ParseLogLine) is shown in columns: time (the date only where it differs from
// the server line above, or on every row), origin (where it is not the console's own server), thread id, type, module
// and message, the "[LOGnnn]" counter left out, coloured by meaning (TConsoleColors of the view's palette) unless a
// highlight rule gave the line a colour of its own; every other line, and every line in the raw form (SetRaw), is
// shown whole as it is displayed. Column widths follow what was painted, growing only, until the columns are laid
// out afresh (Clear, a new filter, another font). Copy and find work on the displayed text: find marks what is
// visible of its matches, a copy of whole rows gives the displayed lines, CopyAsShown the columns as shown.
//
// The view follows the model once per turn of the event loop (Flush). While the view follows (the newest line at the
// bottom), it scrolls along: at most every few hundredths of a second it moves the lines on the screen up and paints
// only the rows that came in, and it brings its scroll bars up to date at most a few times a second (at once when
// the user reaches for them, and at Flush); where the view is never depends on its scroll bars being current. Once
// the user scrolls away it stays where it is and the bar at its foot (TFootBar) says "N new lines, jump to end"
// (End or a click on the bar follows again). Selection by mouse
// and keyboard, copy, select all, and a find bar (TFindBar; Ctrl+F, F3, Shift+F3): the view marks the matches of
// the rows it paints, while its finder (TLineFinder) counts them all in slices across turns of the event loop and
// says where the nearest one is. Main thread only.
class TConsoleView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Displays the lines of Model, which must outlive the view.
    explicit TConsoleView(TConsoleModel *Model, QWidget *Parent = nullptr);
    ~TConsoleView() override;

    TConsoleModel *Model() const { return FModel; }
    // The lines, read through the model.
    const TLineStore &Store() const;

    // Applies the line limit, scrolls along while following, repaints soon and brings the scroll bars up to date.
    void Flush();
    // Whether the model decides the kept lines again (the view keeps where it is, or follows, meanwhile).
    bool Redisplaying() const;
    // Finishes a redisplay under way at once.
    void FinishRedisplay();
    // Drops every line.
    void Clear();

    // The displayed text of a line the store holds, and of a displayed row.
    QString LineText(std::uint64_t Seq) const;
    QString RowText(qsizetype Row) const { return LineText(Store().RowSeq(Row)); }
    qsizetype RowCount() const { return Store().RowCount(); }
    // Every displayed line (a redisplay under way is finished first).
    QStringList DisplayedLines();
    // The displayed lines, one per line.
    QString toPlainText() { return DisplayedLines().join(u'\n'); }
    bool isReadOnly() const { return true; }
    // The font and colour a row is painted in.
    QTextCharFormat RowFormat(qsizetype Row) const;
    int RowHeight() const { return FRowHeight; }
    // The first row on the screen (where the view is, painted at latest at the next painting) and how many rows fit
    // on it.
    qsizetype FirstVisibleRow() const;
    int VisibleRows() const;
    // Puts Row at the top of the screen (or as near as the end allows); the view stops following unless that is
    // the end.
    void ScrollToRow(qsizetype Row);

    // Lines shown as displayed ("<origin>: <text>", one string each) instead of in columns.
    void SetRaw(bool Value);
    bool Raw() const { return FRaw; }
    // The console's own server: lines from it leave the origin column empty (empty, as in the shared console:
    // every origin is shown).
    void SetOwnOrigin(const QString &Name);
    // What a row shows: in columns, the columns' texts with a tab before each column; else its displayed text.
    QString ShownText(qsizetype Row) const;
    // Where a place of a row's shown text is on the viewport (the middle of the row's height).
    QPoint ShownPoint(qsizetype Row, int Column) const;

    // Selection, in columns of the shown text (ShownText). The selected text is that of the displayed lines (from
    // the first to the last character of it that is shown; a whole row gives its whole line), with a line break
    // between rows; the shown text is what is selected on the screen, with a tab between columns.
    bool HasSelection() const;
    QString SelectedText() const;
    QString SelectedShownText() const;
    void Select(qsizetype FromRow, int FromColumn, qsizetype ToRow, int ToColumn);
    void SelectAll();
    void ClearSelection();
    void Copy() const;
    void CopyAsShown() const;

    // Follow mode.
    bool Following() const { return FFollow; }
    // Lines displayed since the view stopped following.
    qsizetype NewLines() const { return FNewLines; }
    void JumpToEnd();
    // A note in the bar at the foot of the view while it follows; a click on it scrolls to Row.
    void ShowNotice(const QString &Text, qsizetype Row);
    QString BarText() const;
    bool BarVisible() const;

    // Find.
    void OpenFind();
    void CloseFind();
    void FindNext();
    void FindPrevious();
    bool FindOpen() const;
    // What finds the matches over the lines (TLineFinder says more).
    TLineFinder *Finder() const { return FFinder; }
    // Matches of the find text in the displayed lines counted so far; the count is final once MatchesCounted().
    // It is counted in slices across turns of the event loop, kept up to date as lines arrive and go.
    qsizetype MatchCount() const;
    bool MatchesCounted() const;
    // Whether a match is the current one (selected), and its index among all matches (-1 for none, or while the
    // matches before it are not counted yet).
    bool HasCurrentMatch() const;
    // A search for the next or previous match still under way (it goes on across turns of the event loop).
    bool Searching() const;
    qsizetype CurrentMatch() const;
    // The row and column of the current match ((-1, -1) for none).
    QPair<qsizetype, int> CurrentMatchPlace() const;
    // Matches in a row as (column, length) pairs of its displayed text, and what is visible of them as pairs of its
    // shown text.
    QList<QPair<int, int>> RowMatches(qsizetype Row) const;
    QList<QPair<int, int>> ShownMatches(qsizetype Row) const;
    // Work in slices: at most Lines lines per slice (0: as many as fit in a few milliseconds; the model's redisplay
    // too), matches counted in groups of ChunkLines lines. For tests and benchmarks; the matches are counted afresh.
    void SetSlices(qsizetype Lines, int ChunkLines);
    // Milliseconds between two updates of the scroll bars while lines stream in (ScrollBarInterval by default).
    void SetScrollBarInterval(int Milliseconds) { FScrollBarInterval = Milliseconds; }
    static constexpr int ScrollBarInterval = 500;

    TFootBar *btnJumpToEnd = nullptr; // the bar at the foot
    TFindBar *pnlFind = nullptr;      // its controls:
    QLineEdit *edtFind = nullptr;
    QCheckBox *chkFindPattern = nullptr;
    QCheckBox *chkFindCase = nullptr;
    QPushButton *btnFindPrevious = nullptr;
    QPushButton *btnFindNext = nullptr;
    QLabel *lblFindCount = nullptr;
    QPushButton *btnFindClose = nullptr;
    // Ctrl+F, F3, Shift+F3; the owner may add them to its own widget so they work from its controls too.
    QAction *actFind = nullptr;
    QAction *actFindNext = nullptr;
    QAction *actFindPrevious = nullptr;

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // A format of the model with the console's font and colours filled in.
    struct TFormat
    {
        QFont QtFont;
        QColor Color;
        bool OwnColor = false; // a colour of its own (a rule, a marker), drawn over the columns' colours
    };
    // The parts of a row shown in columns.
    enum class TPart : std::uint8_t
    {
        Date,
        Time,
        Origin,
        Thread,
        Type,
        Module,
        Message
    };
    // The columns whose width follows their content (the message takes the rest).
    static constexpr int SizedColumns = 5; // time, origin, thread, type, module
    // A part of a row: its text as shown (a view of the displayed line, or of a fixed word), and where it is in the
    // shown text and in the displayed line.
    struct TPiece
    {
        TPart Part = TPart::Message;
        QStringView Text;
        int Shown = 0;
        int Original = 0;
        int OriginalLength = 0;
    };
    // A row as it is shown.
    struct TShownRow
    {
        QString Original; // the displayed line
        QString Text;     // what is shown
        QTextLayout Layout;
        bool Columns = false;
        bool Date = false; // the date is shown
        std::array<TPiece, 7> Pieces;
        int PieceCount = 0;
        TLogLineType Type = TLogLineType::None;
        TLogSeverity Severity = TLogSeverity::Normal;
        bool Skipped = false;
        std::uint16_t Format = 0;
    };
    // The colours of the parts of a row, readable on the background.
    struct TPartColors
    {
        QColor Text;
        QColor Dim;
        QColor Muted;
        std::array<QColor, 8> Type;
        std::array<QColor, 3> Severity;
    };
    // A place in the text: a line and a column of its shown text.
    struct TPos
    {
        std::uint64_t Seq = 0;
        int Column = 0;
        auto operator<=>(const TPos &) const = default;
    };
    // The view's part of a flush of the model.
    void CatchUp();
    void LineAppended(std::uint64_t Seq, bool Displayed);
    void FormatAdded(std::uint16_t Index);
    void RowsReset();
    void RedisplayStepDone();
    void Cleared();
    // The model's font and colours: the desktop's palette (followed as it changes) and, for a font left as a fresh
    // file has it, the desktop's fixed-width font; or the background and text colour the user chose.
    void ApplyLook();
    // Font, laid out without the shaping engine where the script allows it.
    static QFont WithoutShaping(QFont Font);
    // A format's font and colour as drawn: one without a family and size of its own in the view's font, one without
    // a colour in the console's text colour, every colour readable on the background. ResolveFormats does it again
    // for every format (font or palette changed).
    TFormat ResolveFormat(const TFont &Font) const;
    void ResolveFormats();
    // The colours of the view's palette.
    void ApplyColors();
    void ApplyConsoleSettings();
    // Lays the columns out afresh from the rows painted next.
    void ResetColumns();
    // Takes a row apart into what it shows and lays it out (its columns growing to fit, which repaints).
    void ShowRow(qsizetype Row, TShownRow &Shown) const;
    // The shown text of the parts of a row, in the columns that have a width or a part in it.
    void ComposeRow(TShownRow &Shown) const;
    // The date of a row's line (YYYYMMDD) when it is shown in columns, else 0.
    int RowDate(qsizetype Row) const;
    QList<QTextOption::Tab> ColumnStops() const;
    void LayoutShown(TShownRow &Shown) const;
    // A place of the shown text as a place of the displayed line: the first character shown from Column on
    // (Start), or the end of the last one shown before it.
    static int ShownToOriginal(const TShownRow &Shown, int Column, bool Start);
    // The shown ranges of what is visible of a range of the displayed line.
    static QList<QPair<int, int>> OriginalToShown(const TShownRow &Shown, int Start, int Length);
    // Paints one row with its top at Y; returns the width of its text.
    int PaintRow(QPainter &Painter, qsizetype Row, int Y);
    // The view's own colours of the palette (those of ApplyLook, and the selection's kept as they are with the
    // focus when it goes); the rest follow the application's palette.
    void ApplyPalette();
    // Brings the screen to where the view is, at once or, while lines stream in, once per PaintInterval (longer
    // after a slow painting) on average.
    void RepaintSoon();
    // Present, for the paced painting that waited.
    void PresentPaced();
    // The painting credit in ms (see MaxPaintCredit), brought up to now.
    qint64 PaintCredit(qint64 Interval);
    // Brings the screen to where the view is now: moves what is on it as far as the view moved and paints the rows
    // it uncovers and those that came in since, or paints it all when anything else changed.
    void Present();
    // Paints the whole screen where the view is now.
    void ShowNow();
    // The first row on the screen while following.
    qsizetype MaxTopRow() const;
    // The first row the screen shows, as last presented (below 0 while it shows lines gone since).
    qsizetype ShownTopRow() const;
    // Sets the scroll bars' ranges and position from the view. CatchUpScrollBars does when they would look
    // different; ScrollBarsSoon at most once per FScrollBarInterval.
    void UpdateScrollRange();
    void CatchUpScrollBars();
    void ScrollBarsSoon();
    int HorizontalMaximum() const;
    void SetFollow(bool Value);
    void UpdateBar();
    void LayoutBars();
    // FMaxChars from the newest thousand rows.
    void MeasureLongestRow();
    void UpdateRowHeight();
    TPos PosAt(const QPoint &Point) const;
    TPos RowEnd(qsizetype Row) const;
    void SetSelection(const TPos &Anchor, const TPos &Caret);
    void MoveCaret(qsizetype RowDelta, int ColumnDelta, bool ToLineStart, bool ToLineEnd);
    void EnsureRowVisible(qsizetype Row);
    // Forgets what refers to the lines the line limit is about to drop (those before First).
    void DropGoneLines(std::uint64_t First);
    // Find
    void FindAll();
    void ShowMatchCount();
    // Selects the finder's current match and brings it into view.
    void GoToMatch();

    TConsoleModel *FModel;
    TLineFinder *FFinder = nullptr;
    // the model's formats by index
    std::vector<TFormat> FFormats;
    TConsoleColors FColors{QPalette()};
    TPartColors FPartColors;
    bool FRaw = false;
    bool FDateEveryLine = false;
    QString FOwnOrigin;
    // the widths of the sized columns (0: not shown), growing as rows are shown
    mutable std::array<int, SizedColumns> FColumnWidth{};
    // the texts (with their format) each column was measured for since it was laid out afresh
    mutable std::array<QSet<QString>, SizedColumns> FMeasured;
    bool FApplyingPalette = false;
    int FRowHeight = 1;
    int FAscent = 0;
    int FMaxWidth = 0;
    int FCharWidth = 1;
    int FMaxChars = 0;
    QTimer *FPaintTimer = nullptr;
    QElapsedTimer FPaintClock; // since the credit was last brought up to date
    qint64 FPaintCredit = 0;
    // Milliseconds the last painting took.
    qint64 FLastPaintCost = 0;
    // What the screen shows as last presented: its last row (the line, and its place from the top, in rows), and
    // the end of the lines then; FShownValid false when rows changed otherwise than by lines coming and going (then
    // the next presenting paints it all).
    std::uint64_t FShownAnchorSeq = 0;
    qsizetype FShownAnchorRow = 0;
    std::uint64_t FShownEndSeq = 0;
    bool FShownValid = false;
    QTimer *FScrollBarTimer = nullptr;
    QElapsedTimer FLastScrollBars;
    int FScrollBarInterval = ScrollBarInterval;
    bool FScrollBarsStale = false;
    // the count of the bar at the foot waits for the next presenting
    bool FBarStale = false;

    bool FFollow = true;
    bool FInternalScroll = false;
    std::uint64_t FTopSeq = 0; // the line at the top while the view does not follow
    qsizetype FNewLines = 0;
    QString FNotice;
    std::uint64_t FNoticeSeq = 0;

    bool FHaveSelection = false;
    TPos FAnchor;
    TPos FCaret;
    bool FDragging = false;
};
