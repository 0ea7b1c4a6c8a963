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
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextLayout;
class QTimer;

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
// event loop (Flush). While the view follows (the newest line at the bottom), it scrolls along; once the user
// scrolls away it stays where it is and a bar at its foot says "N new lines, jump to end" (End or a click on the
// bar follows again). Selection by mouse and keyboard, copy, select all, and a find bar (Ctrl+F, F3, Shift+F3)
// that marks every match. Main thread only.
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
    // Decides again which held lines are displayed, keeping the view where it is (or following).
    void Redisplay(const std::function<bool(std::uint64_t Seq)> &Displayed);
    // Drops every line.
    void Clear();

    // The displayed text of a line the store holds, and of a displayed row.
    QString LineText(std::uint64_t Seq) const;
    QString RowText(qsizetype Row) const { return LineText(FStore.RowSeq(Row)); }
    qsizetype RowCount() const { return FStore.RowCount(); }
    QStringList DisplayedLines() const;
    // The displayed lines, one per line.
    QString toPlainText() const { return DisplayedLines().join(u'\n'); }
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
    // Matches of the find text in the displayed lines, and the index of the current one (-1 for none).
    qsizetype MatchCount() const { return qsizetype(FMatches.size()); }
    qsizetype CurrentMatch() const { return FCurrentMatch; }
    // Matches in a row as (column, length) pairs.
    QList<QPair<int, int>> RowMatches(qsizetype Row) const;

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
    struct TMatch
    {
        std::uint64_t Seq;
        int Start;
        int Length;
    };

    void ScheduleFlush();
    // Repaints the lines on the screen, at most once per PaintInterval while lines stream in.
    void RepaintSoon();
    void UpdateScrollRange();
    void SetScrollValue(int Value);
    void SetFollow(bool Value);
    void UpdateBar();
    void LayoutBars();
    void UpdateRowHeight();
    void LayoutRow(QTextLayout &Layout, qsizetype Row) const;
    TPos PosAt(const QPoint &Point) const;
    TPos RowEnd(qsizetype Row) const;
    void SetSelection(const TPos &Anchor, const TPos &Caret);
    void MoveCaret(qsizetype RowDelta, int ColumnDelta, bool ToLineStart, bool ToLineEnd);
    void EnsureRowVisible(qsizetype Row);
    void DropGoneLines();
    // Find
    void FindAll();
    void FindInLine(std::uint64_t Seq, const QString &Text);
    void ShowMatchCount();
    void GoToMatch(qsizetype Index);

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

    std::deque<TMatch> FMatches;
    qsizetype FCurrentMatch = -1;
    QString FFindText;
    bool FFindPattern = false;
    bool FFindCase = false;
    QString FFindError;
};
