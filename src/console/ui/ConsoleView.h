#pragma once

#include "common/Font.h"
#include "console/LineStore.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextLayout;
class QTimer;
class TRegex;

// Flags of a console line in the store (TLineStore::TFlags).
namespace ConsoleLine {
// A log or syslog line that arrived while the console was locked; displayed once it is unlocked.
constexpr TLineStore::TFlags Held = 1;
// Displayed in the filtered form "<origin>(filtered): <text>" instead of "<origin>: <text>".
constexpr TLineStore::TFlags Filtered = 2;
// Format and Hidden are known for the form the Filtered flag names.
constexpr TLineStore::TFlags FormatKnown = 4;
// A highlight rule hides the line in that form.
constexpr TLineStore::TFlags Hidden = 8;
// Displayed as its text alone, without origin, whatever the lock and the filter say (the console's markers).
constexpr TLineStore::TFlags Raw = 16;
} // namespace ConsoleLine

// The console's view of log lines: a read-only, scrollable list of lines, each in its own font and colour, that
// lays out and paints only the lines on the screen, so its cost per line does not grow with the lines it holds.
//
// It holds every line the console took in (up to the line limit, in a TLineStore) and displays those its owner
// decides (filter, lock, hiding rules); the owner can decide again at any time (Redisplay). A displayed line
// reads "<origin>: <text>", or "<origin>(filtered): <text>" in the filtered form.
//
// Lines are taken in at once; the line limit, the scroll range and the painting follow once per turn of the
// event loop (Flush). Work over all the lines held (deciding them again for a new filter, counting the matches
// of find) goes in slices of a few milliseconds across turns of the event loop, so the window stays usable. While the
// view follows (the newest line at the bottom), it scrolls along; once the user scrolls away it stays where it is and a
// bar at its foot says "N new lines, jump to end" (End or a click on the bar follows again). Selection by mouse and
// keyboard, copy, select all, and a find bar (Ctrl+F, F3, Shift+F3) that marks every match on the screen, counts them
// all and goes to the nearest one. Main thread only.
class TConsoleView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TConsoleView(QWidget *Parent = nullptr);
    ~TConsoleView() override;

    TLineStore &Store() { return FStore; }
    const TLineStore &Store() const { return FStore; }

    // The index of a font (with its colour) in the view's table of line formats; added when new.
    std::uint16_t FormatIndex(const TFont &Font);
    const TFont &FormatFont(std::uint16_t Index) const { return FFormats.at(Index).Font; }

    // Takes in one line (its text in UTF-8); Displayed adds it to the displayed lines. The view catches up at
    // the next turn of the event loop or at Flush.
    void AppendLine(const QString &Origin, QByteArrayView Utf8Text, std::uint16_t Format, TLineStore::TFlags Flags,
                    bool Displayed);
    // Lines held at most (0 or less: no limit); applied at the next Flush.
    void SetLineLimit(qsizetype Limit) { FStore.SetLimit(Limit); }
    // Applies the line limit, sets the scroll range, scrolls along while following and repaints.
    void Flush();
    // Decides again which held lines are displayed, keeping the view where it is (or following): the lines on
    // the screen at once (from the top line on, or the newest while following), the others in slices across
    // turns of the event loop (Redisplaying() until done).
    void Redisplay(const std::function<bool(std::uint64_t Seq)> &Displayed);
    // The same at once for the lines from From on (the rows of older lines stay).
    void RedisplayNow(const std::function<bool(std::uint64_t Seq)> &Displayed, std::uint64_t From);
    bool Redisplaying() const { return FStore.Redisplaying(); }
    // Finishes a redisplay under way at once.
    void FinishRedisplay();
    // Drops every line.
    void Clear();

    // The displayed text of a line the store holds, and of a displayed row.
    QString LineText(std::uint64_t Seq) const;
    QString RowText(qsizetype Row) const { return LineText(FStore.RowSeq(Row)); }
    qsizetype RowCount() const { return FStore.RowCount(); }
    // Every displayed line (a redisplay under way is finished first).
    QStringList DisplayedLines();
    // The displayed lines, one per line.
    QString toPlainText() { return DisplayedLines().join(u'\n'); }
    bool isReadOnly() const { return true; }
    // The font and colour a row is painted in.
    QTextCharFormat RowFormat(qsizetype Row) const;
    int RowHeight() const { return FRowHeight; }
    // The first row on the screen and how many rows fit on it.
    qsizetype FirstVisibleRow() const;
    int VisibleRows() const;
    // Puts Row at the top of the screen (or as near as the end allows); the view stops following unless that is
    // the end.
    void ScrollToRow(qsizetype Row);

    // Selection, in columns of the displayed text. The copied text has a line break between rows.
    bool HasSelection() const;
    QString SelectedText() const;
    void Select(qsizetype FromRow, int FromColumn, qsizetype ToRow, int ToColumn);
    void SelectAll();
    void ClearSelection();
    void Copy() const;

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
    // Matches of the find text in the displayed lines counted so far; the count is final once MatchesCounted().
    // It is counted in slices across turns of the event loop, kept up to date as lines arrive and go.
    qsizetype MatchCount() const { return FMatchTotal; }
    bool MatchesCounted() const;
    // Whether a match is the current one (selected), and its index among all matches (-1 for none, or while the
    // matches before it are not counted yet).
    bool HasCurrentMatch() const { return FCurrent.Valid; }
    // A search for the next or previous match still under way (it goes on across turns of the event loop).
    bool Searching() const { return FStep.Active; }
    qsizetype CurrentMatch() const;
    // The row and column of the current match ((-1, -1) for none).
    QPair<qsizetype, int> CurrentMatchPlace() const;
    // Matches in a row as (column, length) pairs.
    QList<QPair<int, int>> RowMatches(qsizetype Row) const;
    // Work in slices: at most Lines lines per slice (0: as many as fit in a few milliseconds), matches counted in
    // groups of ChunkLines lines. For tests and benchmarks; the matches are counted afresh.
    void SetSlices(qsizetype Lines, int ChunkLines);

    QPushButton *btnJumpToEnd = nullptr; // the bar at the foot
    QFrame *pnlFind = nullptr;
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
    struct TFormat
    {
        TFont Font;
        QFont QtFont;
        QColor Color;
    };
    // A place in the text: a line and a column of its displayed text.
    struct TPos
    {
        std::uint64_t Seq = 0;
        int Column = 0;
        auto operator<=>(const TPos &) const = default;
    };
    // The matches counted in the lines of one group (lines ChunkLines * i to ChunkLines * (i + 1) - 1): those
    // displayed before CountedTo.
    struct TChunk
    {
        std::uint64_t CountedTo = 0;
        qsizetype Count = 0;
    };
    struct TMatch
    {
        std::uint64_t Seq = 0;
        int Start = 0;
        int Length = 0;
    };
    // The current match, and how many matches of its group come before it.
    struct TCurrentMatch : TMatch
    {
        bool Valid = false;
        qsizetype InChunk = 0;
    };
    // A search for the next or previous match that goes on across turns of the event loop: strictly after (or
    // before) From, group by group, around the end (or start) once.
    struct TStep
    {
        bool Active = false;
        bool Forward = true;
        bool Wrapped = false;
        TPos From;
        std::int64_t Chunk = 0; // the group to look at next
    };

    void ScheduleFlush();
    // Repaints the lines on the screen, at most once per PaintInterval (longer after a slow painting) while lines
    // stream in.
    void RepaintSoon();
    void UpdateScrollRange();
    void SetScrollValue(int Value);
    void SetFollow(bool Value);
    void UpdateBar();
    void LayoutBars();
    // FMaxChars from the newest thousand rows.
    void MeasureLongestRow();
    void UpdateRowHeight();
    void LayoutRow(QTextLayout &Layout, qsizetype Row) const;
    TPos PosAt(const QPoint &Point) const;
    TPos RowEnd(qsizetype Row) const;
    void SetSelection(const TPos &Anchor, const TPos &Caret);
    void MoveCaret(qsizetype RowDelta, int ColumnDelta, bool ToLineStart, bool ToLineEnd);
    void EnsureRowVisible(qsizetype Row);
    // Forgets what refers to the lines the line limit is about to drop (those before First).
    void DropGoneLines(std::uint64_t First);
    // Work in slices
    void ScheduleWork();
    void DoWork();
    // Find
    void FindAll();
    bool FindActive() const { return !FFindText.isEmpty() && FFindError.isEmpty(); }
    template <typename F> void ForEachMatch(const QString &Text, F &&OnMatch) const;
    qsizetype CountMatches(const QString &Text) const;
    void ResetMatchCount();
    std::uint64_t ChunkOf(std::uint64_t Seq) const { return Seq / std::uint64_t(FChunkLines); }
    std::uint64_t ChunkStart(std::uint64_t Chunk) const;
    std::uint64_t ChunkEnd(std::uint64_t Chunk) const;
    // Makes the groups cover every line held.
    void EnsureChunks();
    // Drops the groups before Chunk with their counts (with none left, the groups start at Chunk).
    void DropChunksBefore(std::uint64_t Chunk);
    TChunk &ChunkAt(std::uint64_t Chunk) { return FChunks[std::size_t(Chunk - FChunkBase)]; }
    bool ChunkCounted(std::uint64_t Chunk) const;
    // Every match of a group's displayed lines, in order; counts the group.
    std::vector<TMatch> ScanChunk(std::uint64_t Chunk);
    // The first group not counted yet (the end of the groups when all are).
    std::uint64_t FirstUncountedChunk() const;
    void StartStep(bool Forward);
    // Takes the search one group further; returns the lines it looked at.
    qsizetype StepChunk();
    void ShowMatchCount();
    void GoToMatch(const TMatch &Match, qsizetype InChunk);

    TLineStore FStore;
    std::vector<TFormat> FFormats;
    std::uint16_t FLastFormat = 0;
    int FRowHeight = 1;
    int FAscent = 0;
    int FMaxWidth = 0;
    int FCharWidth = 1;
    int FMaxChars = 0;
    bool FFlushQueued = false;
    QTimer *FPaintTimer = nullptr;
    QElapsedTimer FLastPaint;
    // Milliseconds the last painting took.
    qint64 FLastPaintCost = 0;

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

    QTimer *FWorkTimer = nullptr;
    qsizetype FSliceLines = 0;
    qsizetype FAppendedSinceWork = 0;                  // lines taken in since the last slice
    std::function<bool(std::uint64_t Seq)> FDisplayed; // of the redisplay under way

    int FChunkLines = 1024;
    std::deque<TChunk> FChunks;
    std::uint64_t FChunkBase = 0; // the group of FChunks.front()
    qsizetype FMatchTotal = 0;
    TCurrentMatch FCurrent;
    TStep FStep;
    std::shared_ptr<const TRegex> FFindRegex;
    QString FFindText;
    bool FFindPattern = false;
    bool FFindCase = false;
    QString FFindError;
};
