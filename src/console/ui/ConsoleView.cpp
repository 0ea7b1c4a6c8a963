#include "console/ui/ConsoleView.h"

#include "common/Colors.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ConsoleModel.h"
#include "console/LineFinder.h"
#include "console/ui/FindBar.h"
#include "console/ui/FootBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Space between the left edge and the text, as a plain text view leaves it.
constexpr int TextMargin = 4;
// Milliseconds between two paintings while lines stream in (a screen refresh or two), at least; a painting that
// takes long (a large view, a slow display) waits PaintShare times its own cost, up to MaxPaintInterval, so that
// painting never takes more than about a tenth of the time lines need.
constexpr int PaintInterval = 40;
constexpr int PaintShare = 10;
constexpr int MaxPaintInterval = 250;
// Each painting while lines stream takes an interval's worth of credit, which comes back with time, up to
// MaxPaintCredit intervals: a change that comes alone (a line now and then) is shown at once, without waiting for
// a timer, and a stream is painted once per interval on average.
constexpr int MaxPaintCredit = 2;
// Rows above a server's line that are looked at for the date of the line before it.
constexpr int DateLookBack = 8;
// Texts of a column whose width is known, at most (the times of a long session).
constexpr qsizetype MaxMeasured = 4096;

const QColor MatchColor(255, 235, 120);
const QColor CurrentMatchColor(255, 160, 60);

bool IsWordChar(QChar C)
{
    return C.isLetterOrNumber() || C == u'_';
}

// A tab in a part of a row would move what follows to the next column: it is shown as a blank there.
void AppendUntabbed(QString &Text, QStringView Part)
{
    const qsizetype at = Text.size();
    Text.append(Part);
    if (!Part.contains(u'\t'))
        return;
    for (qsizetype i = at; i < Text.size(); ++i) {
        if (Text[i] == u'\t')
            Text[i] = u' ';
    }
}

// Where Bar would draw its thumb for these values (as QScrollBar describes itself to its style).
QRect ThumbRect(const QScrollBar *Bar, int Maximum, int Page, int Value)
{
    QStyleOptionSlider option;
    option.initFrom(Bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = Bar->orientation();
    if (Bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = Bar->minimum();
    option.maximum = Maximum;
    option.sliderPosition = Value;
    option.sliderValue = Value;
    option.singleStep = Bar->singleStep();
    option.pageStep = Page;
    option.upsideDown = Bar->invertedAppearance();
    return Bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, Bar);
}

// Whether Bar would look the same with these values: shown or not alike, and its thumb where it is.
bool LooksTheSame(const QScrollBar *Bar, int Maximum, int Page, int Value)
{
    if ((Bar->maximum() > Bar->minimum()) != (Maximum > Bar->minimum()))
        return false;
    return Bar->maximum() <= Bar->minimum() ||
           ThumbRect(Bar, Bar->maximum(), Bar->pageStep(), Bar->value()) == ThumbRect(Bar, Maximum, Page, Value);
}

} // namespace

TConsoleView::TConsoleView(TConsoleModel *Model, QWidget *Parent) : QAbstractScrollArea(Parent), FModel(Model)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    btnJumpToEnd = new TFootBar(this);
    connect(btnJumpToEnd, &QPushButton::clicked, this, [this] {
        if (!FFollow || FNotice.isEmpty()) {
            JumpToEnd();
            return;
        }
        const qsizetype row = Store().RowOf(FNoticeSeq);
        FNotice.clear();
        UpdateBar();
        if (row < RowCount())
            ScrollToRow(row);
    });

    pnlFind = new TFindBar(this);
    edtFind = pnlFind->edtFind;
    chkFindPattern = pnlFind->chkFindPattern;
    chkFindCase = pnlFind->chkFindCase;
    btnFindPrevious = pnlFind->btnFindPrevious;
    btnFindNext = pnlFind->btnFindNext;
    lblFindCount = pnlFind->lblFindCount;
    btnFindClose = pnlFind->btnFindClose;
    pnlFind->hide();
    connect(pnlFind, &TFindBar::FindChanged, this, [this] { FindAll(); });
    connect(pnlFind, &TFindBar::NextWanted, this, &TConsoleView::FindNext);
    connect(pnlFind, &TFindBar::PreviousWanted, this, &TConsoleView::FindPrevious);
    connect(pnlFind, &TFindBar::CloseWanted, this, &TConsoleView::CloseFind);

    actFind = new QAction(u"Find"_s, this);
    actFind->setObjectName(u"actFind"_s);
    actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actFindNext = new QAction(u"Find next"_s, this);
    actFindNext->setObjectName(u"actFindNext"_s);
    actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    actFindPrevious = new QAction(u"Find previous"_s, this);
    actFindPrevious->setObjectName(u"actFindPrevious"_s);
    actFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    for (QAction *a : {actFind, actFindNext, actFindPrevious}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    connect(actFind, &QAction::triggered, this, &TConsoleView::OpenFind);
    connect(actFindNext, &QAction::triggered, this, [this] {
        if (!FindOpen())
            OpenFind();
        FindNext();
    });
    connect(actFindPrevious, &QAction::triggered, this, [this] {
        if (!FindOpen())
            OpenFind();
        FindPrevious();
    });

    FPaintTimer = new QTimer(this);
    FPaintTimer->setSingleShot(true);
    connect(FPaintTimer, &QTimer::timeout, this, &TConsoleView::PresentPaced);
    FScrollBarTimer = new QTimer(this);
    FScrollBarTimer->setSingleShot(true);
    connect(FScrollBarTimer, &QTimer::timeout, this, &TConsoleView::CatchUpScrollBars);
    // a bar the user reaches for is brought up to date first
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);

    // the finder follows the model before the view does, so that the view shows a count that is up to date
    FFinder = new TLineFinder(FModel, this);
    connect(FFinder, &TLineFinder::CountChanged, this, &TConsoleView::ShowMatchCount);
    connect(FFinder, &TLineFinder::MatchFound, this, &TConsoleView::GoToMatch);

    connect(FModel, &TConsoleModel::LineAppended, this, &TConsoleView::LineAppended);
    connect(FModel, &TConsoleModel::FormatAdded, this, &TConsoleView::FormatAdded);
    connect(FModel, &TConsoleModel::LinesDropping, this, &TConsoleView::DropGoneLines);
    connect(FModel, &TConsoleModel::Flushed, this, &TConsoleView::CatchUp);
    connect(FModel, &TConsoleModel::AboutToRedisplay, this, [this] {
        // from the line at the top of the screen on when scrolled away, the newest lines first when following
        FModel->SetRedisplayPivot(FFollow && !FDragging ? Store().EndSeq() : FTopSeq);
    });
    connect(FModel, &TConsoleModel::RowsReset, this, &TConsoleView::RowsReset);
    connect(FModel, &TConsoleModel::RedisplayStepDone, this, &TConsoleView::RedisplayStepDone);
    connect(FModel, &TConsoleModel::Cleared, this, &TConsoleView::Cleared);
    connect(FModel, &TConsoleModel::LookChanged, this, &TConsoleView::ApplyLook);
    connect(&SettingsChanges(), &TSettingsChanges::ConsoleChanged, this, &TConsoleView::ApplyConsoleSettings);
    ApplyConsoleSettings();
    ApplyLook();
    ApplyColors();

    UpdateRowHeight();
    UpdateScrollRange();
}

const TLineStore &TConsoleView::Store() const
{
    return FModel->Store();
}

bool TConsoleView::Redisplaying() const
{
    return FModel->Redisplaying();
}

QFont TConsoleView::WithoutShaping(QFont Font)
{
    // A log line is laid out glyph by glyph from the font's character map: ligatures and kerning mean nothing in a
    // column of log text, and the shaping engine costs more than the rest of a row's layout. Scripts that cannot
    // be read without shaping are shaped all the same.
    Font.setStyleStrategy(QFont::StyleStrategy(Font.styleStrategy() | QFont::PreferNoShaping));
    return Font;
}

void TConsoleView::ApplyLook()
{
    const TFont &base = FModel->BaseFont();
    ApplyPalette();
    if (base.Name.isEmpty() && base.Size == 0) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setBold(base.HasStyle(fsBold));
        fixed.setItalic(base.HasStyle(fsItalic));
        setFont(WithoutShaping(fixed));
    } else {
        setFont(WithoutShaping(base.ToQFont()));
    }
    ResolveFormats();
}

void TConsoleView::ApplyPalette()
{
    FApplyingPalette = true;
    // only the roles set here are the view's own; the others, and all of them with the desktop's colours, follow
    // the application's palette as it changes
    QPalette own;
    if (!FModel->DesktopColors()) {
        own.setColor(QPalette::Base, ColorToQColor(FModel->Background()));
        if (const QColor text = ColorToQColor(FModel->BaseFont().Color); text.isValid())
            own.setColor(QPalette::Text, text);
    }
    setPalette(own);
    // the selection stays visible when the view loses the focus
    const QPalette resolved = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        own.setColor(QPalette::Inactive, role, resolved.color(QPalette::Active, role));
    setPalette(own);
    FApplyingPalette = false;
}

void TConsoleView::ApplyColors()
{
    FColors = TConsoleColors(palette());
    FPartColors.Text = FColors.Readable(FColors.Text());
    FPartColors.Dim = FColors.Readable(FColors.Dim());
    FPartColors.Muted = FColors.Readable(FColors.Muted());
    for (std::size_t i = 0; i < FPartColors.Type.size(); ++i)
        FPartColors.Type[i] = FColors.Readable(FColors.Type(TLogLineType(i)));
    for (std::size_t i = 0; i < FPartColors.Severity.size(); ++i)
        FPartColors.Severity[i] = FColors.Readable(FColors.Severity(TLogSeverity(i)));
    ResolveFormats();
}

void TConsoleView::ApplyConsoleSettings()
{
    const bool everyLine = GlobalConfig && GlobalConfig->ConsoleDateOnEveryLine;
    if (everyLine == FDateEveryLine)
        return;
    FDateEveryLine = everyLine;
    ResetColumns();
}

TConsoleView::TFormat TConsoleView::ResolveFormat(const TFont &Font) const
{
    // a format without a family and size of its own is drawn in the view's font (the desktop's fixed-width one
    // or the console font), with its own style
    QFont qtFont = Font.ToQFont();
    if (Font.Name.isEmpty() && Font.Size == 0) {
        qtFont = font();
        qtFont.setBold(Font.HasStyle(fsBold));
        qtFont.setItalic(Font.HasStyle(fsItalic));
        qtFont.setUnderline(Font.HasStyle(fsUnderline));
        qtFont.setStrikeOut(Font.HasStyle(fsStrikeOut));
    } else {
        TFont font = Font;
        const TFont &base = FModel->BaseFont();
        if (font.Name.isEmpty())
            font.Name = base.Name.isEmpty() ? this->font().family() : base.Name;
        if (font.Size == 0)
            font.Size = base.Size == 0 ? this->font().pointSize() : base.Size;
        qtFont = font.ToQFont();
    }
    const QColor own = ColorToQColor(Font.Color);
    TFormat format;
    format.QtFont = WithoutShaping(qtFont);
    format.OwnColor = own.isValid();
    format.Color = format.OwnColor ? FColors.Readable(own) : FPartColors.Text;
    return format;
}

void TConsoleView::ResolveFormats()
{
    FFormats.clear();
    for (qsizetype i = 0; i < FModel->FormatCount(); ++i)
        FFormats.push_back(ResolveFormat(FModel->FormatFont(std::uint16_t(i))));
    ResetColumns();
    UpdateRowHeight();
    viewport()->update();
}

void TConsoleView::FormatAdded(std::uint16_t Index)
{
    if (Index < FFormats.size())
        return;
    while (FFormats.size() <= Index)
        FFormats.push_back(ResolveFormat(FModel->FormatFont(std::uint16_t(FFormats.size()))));
    UpdateRowHeight();
}

void TConsoleView::ResetColumns()
{
    FColumnWidth.fill(0);
    for (QSet<QString> &measured : FMeasured)
        measured.clear();
    FMaxWidth = 0;
    viewport()->update();
}

void TConsoleView::SetRaw(bool Value)
{
    if (Value == FRaw)
        return;
    FRaw = Value;
    // the places of the selection are those of another text
    ClearSelection();
    ResetColumns();
    UpdateScrollRange();
}

void TConsoleView::SetOwnOrigin(const QString &Name)
{
    if (Name == FOwnOrigin)
        return;
    FOwnOrigin = Name;
    ResetColumns();
}

qint64 TConsoleView::PaintCredit(qint64 Interval)
{
    if (!FPaintClock.isValid()) {
        FPaintClock.start();
        FPaintCredit = MaxPaintCredit * Interval;
    } else {
        FPaintCredit = std::min<qint64>(MaxPaintCredit * Interval, FPaintCredit + FPaintClock.restart());
    }
    return FPaintCredit;
}

void TConsoleView::RepaintSoon()
{
    const qint64 interval = std::clamp<qint64>(FLastPaintCost * PaintShare, PaintInterval, MaxPaintInterval);
    if (PaintCredit(interval) >= interval) {
        FPaintCredit -= interval;
        Present();
        return;
    }
    if (!FPaintTimer->isActive())
        FPaintTimer->start(int(interval - FPaintCredit));
}

void TConsoleView::PresentPaced()
{
    const qint64 interval = std::clamp<qint64>(FLastPaintCost * PaintShare, PaintInterval, MaxPaintInterval);
    FPaintCredit = std::max<qint64>(0, PaintCredit(interval) - interval);
    Present();
}

void TConsoleView::Present()
{
    FPaintTimer->stop();
    if (FBarStale)
        UpdateBar();
    const TLineStore &store = Store();
    const qsizetype top = FirstVisibleRow();
    bool moved = false;
    if (FShownValid && !store.Redisplaying()) {
        // the rows on the screen are still those shown, in their order, while lines only came and went: they move
        // as far as the view did (the last row shown tells, as the first may have gone), and only the rows uncovered
        // and those that came in since are painted
        const qsizetype anchor = store.RowOf(FShownAnchorSeq);
        const int height = viewport()->height();
        if (anchor < RowCount() && store.RowSeq(anchor) == FShownAnchorSeq) {
            const qsizetype rows = anchor - top - FShownAnchorRow; // rows the lines on the screen move down
            if (std::abs(rows) * FRowHeight < height) {
                if (rows != 0)
                    viewport()->scroll(0, int(rows) * FRowHeight);
                const qsizetype fresh = std::max<qsizetype>(0, store.RowOf(FShownEndSeq) - top);
                if (fresh * FRowHeight < height)
                    viewport()->update(0, int(fresh) * FRowHeight, viewport()->width(),
                                       height - int(fresh) * FRowHeight);
                moved = true;
            }
        }
    }
    if (!moved)
        viewport()->update();
    // the last row on the screen, the part of one at the foot too
    const qsizetype last = std::min<qsizetype>(RowCount(), top + VisibleRows() + 1) - 1;
    FShownAnchorSeq = last >= top ? store.RowSeq(last) : store.EndSeq();
    FShownAnchorRow = std::max<qsizetype>(0, last - top);
    FShownEndSeq = store.EndSeq();
    FShownValid = true;
}

void TConsoleView::ShowNow()
{
    FShownValid = false;
    Present();
}

qsizetype TConsoleView::ShownTopRow() const
{
    // below 0 while the lines above the anchor that went are still on the screen, until it moves
    return Store().RowOf(FShownAnchorSeq) - FShownAnchorRow;
}

TConsoleView::~TConsoleView() = default;

void TConsoleView::UpdateRowHeight()
{
    QFontMetrics base(font());
    int height = base.lineSpacing();
    int ascent = base.ascent();
    for (const TFormat &f : FFormats) {
        const QFontMetrics m(f.QtFont);
        height = std::max(height, m.lineSpacing());
        ascent = std::max(ascent, m.ascent());
    }
    const bool changed = height != FRowHeight;
    FRowHeight = std::max(1, height);
    FAscent = ascent;
    FCharWidth = std::max(1, base.horizontalAdvance(u'M'));
    if (changed) {
        UpdateScrollRange();
        ShowNow();
    }
}

void TConsoleView::LineAppended(std::uint64_t Seq, bool Displayed)
{
    if (Displayed) {
        const TLineStore &store = Store();
        FMaxChars = std::max(FMaxChars, int(store.OriginName(store.Origin(Seq)).size() + store.Text(Seq).size()) + 12);
        if (!FFollow || FDragging)
            ++FNewLines;
    }
}

void TConsoleView::Flush()
{
    FModel->Flush(); // the line limit, then CatchUp
    UpdateScrollRange();
}

void TConsoleView::CatchUp()
{
    // where the view is follows from the lines (FirstVisibleRow); the scroll bars only show it
    ScrollBarsSoon();
    // the bar at the foot comes or goes at once; the count it shows follows with the screen
    if (TFootBar::Shows(FFollow, FNewLines, FNotice) != BarVisible())
        UpdateBar();
    else
        FBarStale = true;
    if (FFinder->Active())
        ShowMatchCount();
    RepaintSoon();
}

void TConsoleView::DropGoneLines(std::uint64_t First)
{
    if (First <= Store().FirstSeq())
        return;
    if (FHaveSelection) {
        if (FAnchor.Seq < First && FCaret.Seq < First) {
            ClearSelection();
        } else {
            if (FAnchor.Seq < First)
                FAnchor = TPos{First, 0};
            if (FCaret.Seq < First)
                FCaret = TPos{First, 0};
        }
    }
}

void TConsoleView::MeasureLongestRow()
{
    FMaxChars = 0;
    for (qsizetype row = std::max<qsizetype>(0, RowCount() - 1000); row < RowCount(); ++row)
        FMaxChars = std::max(FMaxChars, int(RowText(row).size()));
}

void TConsoleView::RowsReset()
{
    FShownValid = false;
    ClearSelection();
    ResetColumns();
    MeasureLongestRow();
    CatchUp();
}

void TConsoleView::RedisplayStepDone()
{
    FShownValid = false; // older lines came in above the screen's
    CatchUp();
    ShowMatchCount();
}

void TConsoleView::FinishRedisplay()
{
    FModel->FinishRedisplay();
}

void TConsoleView::Clear()
{
    FModel->Clear();
}

void TConsoleView::Cleared()
{
    ShowMatchCount();
    ClearSelection();
    ResetColumns();
    FMaxChars = 0;
    FNewLines = 0;
    FNotice.clear();
    FShownValid = false;
    SetFollow(true);
    Flush();
}

QString TConsoleView::LineText(std::uint64_t Seq) const
{
    return FModel->LineText(Seq);
}
QStringList TConsoleView::DisplayedLines()
{
    FinishRedisplay();
    QStringList lines;
    lines.reserve(RowCount());
    for (qsizetype row = 0; row < RowCount(); ++row)
        lines << RowText(row);
    return lines;
}

QTextCharFormat TConsoleView::RowFormat(qsizetype Row) const
{
    QTextCharFormat format;
    const std::uint16_t index = Store().Format(Store().RowSeq(Row));
    if (index < FFormats.size()) {
        format.setFont(FFormats[index].QtFont);
        format.setForeground(Store().Flags(Store().RowSeq(Row)) & ConsoleLine::Muted ? FPartColors.Muted
                                                                                     : FFormats[index].Color);
    }
    return format;
}

qsizetype TConsoleView::FirstVisibleRow() const
{
    if (FFollow && !FDragging)
        return MaxTopRow();
    return std::min(Store().RowOf(FTopSeq), MaxTopRow());
}

qsizetype TConsoleView::MaxTopRow() const
{
    return std::max<qsizetype>(0, RowCount() - VisibleRows());
}

int TConsoleView::VisibleRows() const
{
    return std::max(1, viewport()->height() / FRowHeight);
}

int TConsoleView::HorizontalMaximum() const
{
    const int width = std::max(FMaxWidth, FMaxChars * FCharWidth) + 2 * TextMargin;
    return std::max(0, width - viewport()->width());
}

void TConsoleView::UpdateScrollRange()
{
    FScrollBarTimer->stop();
    FLastScrollBars.start();
    FScrollBarsStale = false;
    QScrollBar *v = verticalScrollBar();
    FInternalScroll = true;
    v->setRange(0, int(MaxTopRow()));
    v->setPageStep(VisibleRows());
    v->setSingleStep(1);
    v->setValue(int(FirstVisibleRow()));
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, HorizontalMaximum());
    h->setPageStep(viewport()->width());
    h->setSingleStep(FCharWidth * 2);
    FInternalScroll = false;
}

void TConsoleView::CatchUpScrollBars()
{
    // a bar painted again costs more than the rows that came; one that would look the same is left as it is (and
    // brought up to date when the user reaches for it)
    const QScrollBar *v = verticalScrollBar();
    const QScrollBar *h = horizontalScrollBar();
    if (LooksTheSame(v, int(MaxTopRow()), VisibleRows(), int(FirstVisibleRow())) &&
        LooksTheSame(h, HorizontalMaximum(), viewport()->width(), h->value())) {
        FScrollBarTimer->stop();
        FLastScrollBars.start();
        return;
    }
    UpdateScrollRange();
}

void TConsoleView::ScrollBarsSoon()
{
    FScrollBarsStale = true;
    if (!FLastScrollBars.isValid() || FLastScrollBars.elapsed() >= FScrollBarInterval) {
        CatchUpScrollBars();
        return;
    }
    if (!FScrollBarTimer->isActive())
        FScrollBarTimer->start(int(FScrollBarInterval - FLastScrollBars.elapsed()));
}

bool TConsoleView::eventFilter(QObject *Watched, QEvent *Event)
{
    if (FScrollBarsStale && (Watched == verticalScrollBar() || Watched == horizontalScrollBar())) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            UpdateScrollRange();
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(Watched, Event);
}

void TConsoleView::SetFollow(bool Value)
{
    if (Value == FFollow)
        return;
    FFollow = Value;
    if (!FFollow) {
        FNewLines = 0;
        FNotice.clear();
    }
    UpdateBar();
}

void TConsoleView::scrollContentsBy(int Dx, int Dy)
{
    if (Dy != 0 && !FInternalScroll) {
        // the user scrolled: at the end the view follows again, elsewhere it stays on the line at the top
        QScrollBar *v = verticalScrollBar();
        if (v->value() >= v->maximum()) {
            SetFollow(true);
        } else {
            SetFollow(false);
            if (v->value() < RowCount())
                FTopSeq = Store().RowSeq(v->value());
        }
    }
    // the bars set from the view change nothing on the screen but a horizontal move
    if (Dx != 0)
        ShowNow();
    else if (!FInternalScroll)
        Present();
}

void TConsoleView::ScrollToRow(qsizetype Row)
{
    Flush();
    const qsizetype value = std::clamp<qsizetype>(Row, 0, MaxTopRow());
    SetFollow(value >= MaxTopRow());
    // (also while following: a selection made with the mouse holds the view there)
    if (value < RowCount())
        FTopSeq = Store().RowSeq(value);
    UpdateScrollRange();
    Present();
}

void TConsoleView::EnsureRowVisible(qsizetype Row)
{
    const qsizetype top = FirstVisibleRow();
    const int rows = VisibleRows();
    if (Row >= top && Row < top + rows)
        return;
    ScrollToRow(std::max<qsizetype>(0, Row - rows / 2));
}

void TConsoleView::JumpToEnd()
{
    FNotice.clear();
    SetFollow(true);
    Flush();
}

void TConsoleView::ShowNotice(const QString &Text, qsizetype Row)
{
    if (Row >= RowCount())
        return;
    FNotice = Text;
    FNoticeSeq = Store().RowSeq(Row);
    UpdateBar();
}

QString TConsoleView::BarText() const
{
    return btnJumpToEnd->text();
}

bool TConsoleView::BarVisible() const
{
    return !btnJumpToEnd->isHidden();
}

void TConsoleView::UpdateBar()
{
    FBarStale = false;
    if (btnJumpToEnd->ShowState(FFollow, FNewLines, FNotice))
        LayoutBars();
}

void TConsoleView::LayoutBars()
{
    const int top = pnlFind->isHidden() ? 0 : pnlFind->sizeHint().height();
    const int bottom = btnJumpToEnd->isHidden() ? 0 : btnJumpToEnd->sizeHint().height();
    setViewportMargins(0, top, 0, bottom);
    const QRect area = contentsRect();
    // (beside the vertical scroll bar, which runs from the top of the view down; a resize of the viewport, as when
    // the scroll bar comes or goes, comes here again through resizeEvent)
    // (their sizes fixed: a text of theirs that changes, as a count while lines stream, asks the view for no new
    // layout, which would paint its scroll bars again)
    if (!pnlFind->isHidden()) {
        pnlFind->setFixedSize(viewport()->width(), top);
        pnlFind->move(area.left(), area.top());
    }
    if (!btnJumpToEnd->isHidden()) {
        // across the foot of the view, above the horizontal scroll bar
        const int hbar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
        btnJumpToEnd->setFixedSize(viewport()->width(), bottom);
        btnJumpToEnd->move(area.left(), area.bottom() + 1 - hbar - bottom);
        btnJumpToEnd->raise();
    }
    UpdateScrollRange();
}

void TConsoleView::resizeEvent(QResizeEvent *Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    LayoutBars();
    ShowNow();
}

void TConsoleView::changeEvent(QEvent *Event)
{
    QAbstractScrollArea::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange && !FApplyingPalette) {
        // the desktop's palette changed at run time: the selection's colours without the focus follow it
        const QPalette &p = palette();
        if (p.color(QPalette::Inactive, QPalette::Highlight) != p.color(QPalette::Active, QPalette::Highlight) ||
            p.color(QPalette::Inactive, QPalette::HighlightedText) !=
                p.color(QPalette::Active, QPalette::HighlightedText))
            ApplyPalette();
    }
    // the formats drawn in the view's font or colours follow them
    if (Event->type() == QEvent::FontChange) {
        UpdateRowHeight();
        ResolveFormats();
    } else if (Event->type() == QEvent::PaletteChange) {
        ApplyColors();
    }
}

int TConsoleView::RowDate(qsizetype Row) const
{
    if (FRaw || Row < 0 || Row >= RowCount())
        return 0;
    const std::uint64_t seq = Store().RowSeq(Row);
    if (Store().Flags(seq) & (ConsoleLine::Raw | ConsoleLine::Muted))
        return 0;
    const QString text = QString::fromUtf8(Store().Text(seq));
    TLogLine line;
    return ParseLogLine(text, line) ? line.DateValue : 0;
}

void TConsoleView::ShowRow(qsizetype Row, TShownRow &Shown) const
{
    const std::uint64_t seq = Store().RowSeq(Row);
    const TLineStore::TFlags flags = Store().Flags(seq);
    Shown.Original = LineText(seq);
    Shown.Text = Shown.Original;
    Shown.Columns = false;
    Shown.PieceCount = 0;
    Shown.Type = TLogLineType::None;
    Shown.Severity = TLogSeverity::Normal;
    Shown.Skipped = false;
    Shown.Format = Store().Format(seq);
    Shown.Date = false;
    if (FRaw || (flags & (ConsoleLine::Raw | ConsoleLine::Muted))) {
        LayoutShown(Shown);
        return;
    }
    const QString &origin = Store().OriginName(Store().Origin(seq));
    const int prefix = int(origin.size()) + ((flags & ConsoleLine::Filtered) ? 12 : 2); // "(filtered): " or ": "
    const QStringView text = QStringView(Shown.Original).mid(prefix);
    TLogLine line;
    if (!ParseLogLine(text, line)) {
        LayoutShown(Shown);
        return;
    }
    Shown.Columns = true;
    Shown.Type = line.Type;
    Shown.Skipped = line.Skipped;
    Shown.Severity = line.Skipped ? TLogSeverity::Normal : LogSeverity(line.Message.Of(text));

    // the parts
    const auto add = [&](TPart Part, QStringView PartText, int Original, int OriginalLength) {
        Shown.Pieces[std::size_t(Shown.PieceCount++)] = TPiece{Part, PartText, 0, Original, OriginalLength};
    };
    const auto addSpan = [&](TPart Part, TLogSpan Span) { add(Part, Span.Of(text), prefix + Span.Start, Span.Length); };
    // the date where it differs from that of the nearest server line above (a few rows up at most: notices and
    // markers between them do not count)
    Shown.Date = true;
    if (!FDateEveryLine) {
        for (qsizetype above = Row - 1; above >= 0 && above >= Row - DateLookBack; --above) {
            if (const int value = RowDate(above)) {
                Shown.Date = value != line.DateValue;
                break;
            }
        }
    }
    if (Shown.Date)
        addSpan(TPart::Date, line.Date);
    addSpan(TPart::Time, line.Time);
    if (!origin.isEmpty() && (FOwnOrigin.isEmpty() || origin != FOwnOrigin))
        add(TPart::Origin, origin, 0, int(origin.size()));
    if (line.ThreadId.Present())
        addSpan(TPart::Thread, line.ThreadId);
    if (line.TypeLetter.Present()) {
        const QStringView word = LogLineTypeWord(line.Type);
        add(TPart::Type, word.isEmpty() ? line.TypeLetter.Of(text) : word, prefix + line.TypeLetter.Start, 1);
    }
    if (line.Module.Present())
        addSpan(TPart::Module, line.Module);
    addSpan(TPart::Message, line.Message);

    // laid out in the columns as they are; a part wider than its column (or one of a column not shown yet) widens
    // it, and the row is laid out again
    ComposeRow(Shown);
    LayoutShown(Shown);
    bool grown = false;
    const QTextLine layoutLine = Shown.Layout.lineAt(0);
    const auto width = [&layoutLine](int From, int To) {
        return int(std::ceil(layoutLine.cursorToX(To) - layoutLine.cursorToX(From)));
    };
    for (int i = 0; i < Shown.PieceCount; ++i) {
        const TPiece &p = Shown.Pieces[std::size_t(i)];
        int column = 0;
        int from = p.Shown;
        switch (p.Part) {
        case TPart::Date:
        case TPart::Message:
            continue; // the date is measured with the time; the message takes the rest
        case TPart::Time:
            from = Shown.Pieces[0].Shown;
            break;
        case TPart::Origin:
            column = 1;
            break;
        case TPart::Thread:
            column = 2;
            break;
        case TPart::Type:
            column = 3;
            break;
        case TPart::Module:
            column = 4;
            break;
        }
        // a text is measured once in each format (measuring in a layout with tabs is not cheap)
        const int to = p.Shown + int(p.Text.size());
        QString key = QStringView(Shown.Text).mid(from, to - from).toString();
        key += QChar(char16_t(Shown.Format));
        QSet<QString> &measured = FMeasured[std::size_t(column)];
        if (measured.contains(key))
            continue;
        if (measured.size() >= MaxMeasured)
            measured.clear();
        measured.insert(key);
        if (const int needed = width(from, to); needed > FColumnWidth[std::size_t(column)]) {
            FColumnWidth[std::size_t(column)] = needed;
            grown = true;
        }
    }
    if (grown) {
        ComposeRow(Shown);
        LayoutShown(Shown);
        viewport()->update(); // rows painted before with narrower columns are painted again
    }
}

void TConsoleView::ComposeRow(TShownRow &Shown) const
{
    // a tab before each column that has a width, a blank between date and time
    static constexpr TPart ColumnParts[] = {TPart::Origin, TPart::Thread, TPart::Type, TPart::Module};
    QString &shown = Shown.Text;
    shown.clear();
    shown.reserve(Shown.Original.size() + 16);
    int piece = 0;
    const auto put = [&](TPart Part) {
        if (piece < Shown.PieceCount && Shown.Pieces[std::size_t(piece)].Part == Part) {
            TPiece &p = Shown.Pieces[std::size_t(piece++)];
            p.Shown = int(shown.size());
            AppendUntabbed(shown, p.Text);
        }
    };
    shown += u'\t';
    put(TPart::Date);
    if (Shown.Date)
        shown += u' ';
    put(TPart::Time);
    for (int column = 1; column < SizedColumns; ++column) {
        const bool present =
            piece < Shown.PieceCount && Shown.Pieces[std::size_t(piece)].Part == ColumnParts[column - 1];
        if (FColumnWidth[std::size_t(column)] == 0 && !present)
            continue;
        shown += u'\t';
        put(ColumnParts[column - 1]);
    }
    shown += u'\t';
    put(TPart::Message);
}

QList<QTextOption::Tab> TConsoleView::ColumnStops() const
{
    // the time right-aligned (the date before it only now and then), each column after it a gap further on
    const int gap = FCharWidth;
    QList<QTextOption::Tab> stops;
    int x = FColumnWidth[0];
    stops << QTextOption::Tab(x, QTextOption::RightTab);
    for (int column = 1; column < SizedColumns; ++column) {
        if (FColumnWidth[std::size_t(column)] == 0)
            continue;
        x += gap;
        stops << QTextOption::Tab(x, QTextOption::LeftTab);
        x += FColumnWidth[std::size_t(column)];
    }
    stops << QTextOption::Tab(x + gap, QTextOption::LeftTab);
    return stops;
}

void TConsoleView::LayoutShown(TShownRow &Shown) const
{
    QTextLayout &layout = Shown.Layout;
    // the glyphs are kept past endLayout: the row is drawn right after, which would otherwise shape it again
    layout.setCacheEnabled(true);
    layout.setText(Shown.Text);
    layout.setFont(Shown.Format < FFormats.size() ? FFormats[Shown.Format].QtFont : font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    if (Shown.Columns)
        option.setTabs(ColumnStops());
    layout.setTextOption(option);
    // the colours are part of the layout: drawn in one go, where a range drawn over it costs a drawing of its own
    QList<QTextLayout::FormatRange> colors;
    const bool ownColor = Shown.Format < FFormats.size() && FFormats[Shown.Format].OwnColor;
    if (Shown.Columns && !ownColor) {
        // each part in the colour of what it is; a rule's or a marker's colour is the whole line's
        for (int i = 0; i < Shown.PieceCount; ++i) {
            const TPiece &p = Shown.Pieces[std::size_t(i)];
            QColor color;
            switch (p.Part) {
            case TPart::Date:
            case TPart::Thread:
                color = FPartColors.Dim;
                break;
            case TPart::Type:
                color = FPartColors.Type[std::size_t(Shown.Type)];
                break;
            case TPart::Message:
                if (Shown.Skipped)
                    color = FPartColors.Dim;
                else if (Shown.Severity != TLogSeverity::Normal)
                    color = FPartColors.Severity[std::size_t(Shown.Severity)];
                break;
            case TPart::Time:
            case TPart::Origin:
            case TPart::Module:
                break;
            }
            if (!color.isValid() || p.Text.isEmpty())
                continue;
            QTextCharFormat f;
            f.setForeground(color);
            colors << QTextLayout::FormatRange{p.Shown, int(p.Text.size()), f};
        }
    }
    layout.setFormats(colors);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
}

int TConsoleView::ShownToOriginal(const TShownRow &Shown, int Column, bool Start)
{
    if (!Shown.Columns)
        return std::clamp(Column, 0, int(Shown.Original.size()));
    // the start of the shown text is the start of the line, its end the end of the line
    if (Column <= 0)
        return 0;
    if (Column >= Shown.Text.size())
        return int(Shown.Original.size());
    for (int i = 0; i < Shown.PieceCount; ++i) {
        const TPiece &p = Shown.Pieces[std::size_t(i)];
        if (Column >= p.Shown && Column < p.Shown + int(p.Text.size())) {
            if (p.Text.size() == p.OriginalLength)
                return p.Original + (Column - p.Shown);
            // a type word stands for its letter
            return Column == p.Shown ? p.Original : p.Original + p.OriginalLength;
        }
    }
    // between columns: the next part shown, or the end of the one before
    if (Start) {
        for (int i = 0; i < Shown.PieceCount; ++i) {
            if (Shown.Pieces[std::size_t(i)].Shown >= Column)
                return Shown.Pieces[std::size_t(i)].Original;
        }
        return int(Shown.Original.size());
    }
    for (int i = Shown.PieceCount - 1; i >= 0; --i) {
        const TPiece &p = Shown.Pieces[std::size_t(i)];
        if (p.Shown + int(p.Text.size()) <= Column)
            return p.Original + p.OriginalLength;
    }
    return 0;
}

QList<QPair<int, int>> TConsoleView::OriginalToShown(const TShownRow &Shown, int Start, int Length)
{
    if (!Shown.Columns)
        return {{Start, Length}};
    QList<QPair<int, int>> ranges;
    const int end = Start + Length;
    for (int i = 0; i < Shown.PieceCount; ++i) {
        const TPiece &p = Shown.Pieces[std::size_t(i)];
        const int from = std::max(Start, p.Original);
        const int to = std::min(end, p.Original + p.OriginalLength);
        if (from >= to)
            continue;
        if (p.Text.size() == p.OriginalLength)
            ranges << qMakePair(p.Shown + (from - p.Original), to - from);
        else
            ranges << qMakePair(p.Shown, int(p.Text.size())); // the type word of a letter found
    }
    return ranges;
}

QString TConsoleView::ShownText(qsizetype Row) const
{
    TShownRow shown;
    ShowRow(Row, shown);
    return shown.Text;
}

QPoint TConsoleView::ShownPoint(qsizetype Row, int Column) const
{
    TShownRow shown;
    ShowRow(Row, shown);
    const QTextLayout &layout = shown.Layout;
    const int x = TextMargin - horizontalScrollBar()->value() + int(layout.lineAt(0).cursorToX(Column));
    return QPoint(x, int(Row - FirstVisibleRow()) * FRowHeight + FRowHeight / 2);
}

int TConsoleView::PaintRow(QPainter &Painter, qsizetype Row, int Y)
{
    const std::uint64_t seq = Store().RowSeq(Row);
    const int x = TextMargin - horizontalScrollBar()->value();
    const QPalette &pal = palette();
    TShownRow shown;
    ShowRow(Row, shown);
    const QTextLayout &layout = shown.Layout;
    const int length = int(shown.Text.size());
    QList<QTextLayout::FormatRange> ranges;
    if (FFinder->Active()) {
        // the matches in the displayed line, found as the row is painted, marked where they are shown
        const TLineFinder::TMatch *current = FFinder->HasCurrent() ? &FFinder->Current() : nullptr;
        for (const auto &[start, count] : FFinder->Matches(shown.Original)) {
            QTextCharFormat f;
            const bool isCurrent = current && current->Seq == seq && current->Start == start;
            f.setBackground(isCurrent ? CurrentMatchColor : MatchColor);
            for (const auto &[from, size] : OriginalToShown(shown, start, count))
                ranges << QTextLayout::FormatRange{from, size, f};
        }
    }
    const TPos from = std::min(FAnchor, FCaret);
    const TPos to = std::max(FAnchor, FCaret);
    if (FHaveSelection && seq >= from.Seq && seq <= to.Seq) {
        const int start = seq == from.Seq ? from.Column : 0;
        const int stop = seq == to.Seq ? to.Column : length + 1;
        if (stop > start) {
            QTextCharFormat f;
            f.setBackground(pal.brush(QPalette::Highlight));
            f.setForeground(pal.brush(QPalette::HighlightedText));
            ranges << QTextLayout::FormatRange{start, stop - start, f};
            if (stop > length) {
                // the line break is selected too
                const int endX = x + int(std::ceil(layout.lineAt(0).naturalTextWidth()));
                Painter.fillRect(endX, Y, FCharWidth / 2 + 1, FRowHeight, pal.brush(QPalette::Highlight));
            }
        }
    }
    QColor pen = shown.Format < FFormats.size() ? FFormats[shown.Format].Color : FPartColors.Text;
    if (Store().Flags(seq) & ConsoleLine::Muted)
        pen = FPartColors.Muted;
    Painter.setPen(pen);
    const QTextLine line = layout.lineAt(0);
    // every row on one baseline grid, whatever the size of its own font
    const qreal baseline = Y + FAscent;
    layout.draw(&Painter, QPointF(x, baseline - line.ascent()), ranges);
    return int(std::ceil(line.naturalTextWidth()));
}

void TConsoleView::paintEvent(QPaintEvent *Event)
{
    QElapsedTimer clock;
    clock.start();
    QPainter painter(viewport());
    // the rows of the area to paint, from the row at the top of the screen as presented
    const qsizetype top = ShownTopRow();
    const QRect area = Event->rect();
    const qsizetype first = std::max<qsizetype>(0, top + std::max(0, area.top()) / FRowHeight);
    const qsizetype end = std::min<qsizetype>(RowCount(), top + std::max(0, area.bottom()) / FRowHeight + 1);
    int widest = FMaxWidth;
    for (qsizetype row = first; row < end; ++row)
        widest = std::max(widest, PaintRow(painter, row, int(row - top) * FRowHeight));
    if (widest > FMaxWidth) {
        FMaxWidth = widest;
        QMetaObject::invokeMethod(this, &TConsoleView::ScrollBarsSoon, Qt::QueuedConnection);
    }
    FLastPaintCost = clock.elapsed();
}

TConsoleView::TPos TConsoleView::PosAt(const QPoint &Point) const
{
    if (RowCount() == 0)
        return TPos{Store().EndSeq(), 0};
    const qsizetype row =
        std::clamp<qsizetype>(FirstVisibleRow() + (Point.y() < 0 ? -1 : Point.y() / FRowHeight), 0, RowCount() - 1);
    TShownRow shown;
    ShowRow(row, shown);
    const QTextLayout &layout = shown.Layout;
    const int column = layout.lineAt(0).xToCursor(Point.x() + horizontalScrollBar()->value() - TextMargin,
                                                  QTextLine::CursorBetweenCharacters);
    return TPos{Store().RowSeq(row), std::clamp(column, 0, int(shown.Text.size()))};
}

TConsoleView::TPos TConsoleView::RowEnd(qsizetype Row) const
{
    return TPos{Store().RowSeq(Row), int(ShownText(Row).size())};
}

bool TConsoleView::HasSelection() const
{
    return FHaveSelection && FAnchor != FCaret;
}

void TConsoleView::SetSelection(const TPos &Anchor, const TPos &Caret)
{
    const bool had = HasSelection();
    FAnchor = Anchor;
    FCaret = Caret;
    FHaveSelection = true;
    viewport()->update();
    if (had || HasSelection())
        Q_EMIT selectionChanged();
}

void TConsoleView::Select(qsizetype FromRow, int FromColumn, qsizetype ToRow, int ToColumn)
{
    if (RowCount() == 0)
        return;
    FromRow = std::clamp<qsizetype>(FromRow, 0, RowCount() - 1);
    ToRow = std::clamp<qsizetype>(ToRow, 0, RowCount() - 1);
    SetSelection(TPos{Store().RowSeq(FromRow), FromColumn}, TPos{Store().RowSeq(ToRow), ToColumn});
}

void TConsoleView::SelectAll()
{
    FinishRedisplay();
    Flush();
    if (RowCount() == 0)
        return;
    SetSelection(TPos{Store().RowSeq(0), 0}, RowEnd(RowCount() - 1));
}

void TConsoleView::ClearSelection()
{
    const bool had = HasSelection();
    FHaveSelection = false;
    FAnchor = FCaret = TPos{};
    viewport()->update();
    if (had)
        Q_EMIT selectionChanged();
}

QString TConsoleView::SelectedText() const
{
    if (!HasSelection())
        return {};
    const TPos from = std::min(FAnchor, FCaret);
    const TPos to = std::max(FAnchor, FCaret);
    QStringList parts;
    TShownRow shown;
    for (qsizetype row = Store().RowOf(from.Seq); row < RowCount() && Store().RowSeq(row) <= to.Seq; ++row) {
        const std::uint64_t seq = Store().RowSeq(row);
        if (seq != from.Seq && seq != to.Seq) {
            parts << LineText(seq); // a whole row: its whole line
            continue;
        }
        ShowRow(row, shown);
        const QString &text = shown.Original;
        const int start = seq == from.Seq ? ShownToOriginal(shown, from.Column, true) : 0;
        const int stop = seq == to.Seq ? ShownToOriginal(shown, to.Column, false) : int(text.size());
        parts << text.mid(start, std::max(0, stop - start));
    }
    return parts.join(u'\n');
}

QString TConsoleView::SelectedShownText() const
{
    if (!HasSelection())
        return {};
    const TPos from = std::min(FAnchor, FCaret);
    const TPos to = std::max(FAnchor, FCaret);
    QStringList parts;
    TShownRow shown;
    for (qsizetype row = Store().RowOf(from.Seq); row < RowCount() && Store().RowSeq(row) <= to.Seq; ++row) {
        const std::uint64_t seq = Store().RowSeq(row);
        ShowRow(row, shown);
        const QString &text = shown.Text;
        int start = seq == from.Seq ? std::min(from.Column, int(text.size())) : 0;
        const int stop = seq == to.Seq ? std::min(to.Column, int(text.size())) : int(text.size());
        if (shown.Columns && start == 0)
            start = 1; // the tab that right-aligns the time
        parts << text.mid(start, std::max(0, stop - start));
    }
    return parts.join(u'\n');
}

void TConsoleView::Copy() const
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void TConsoleView::CopyAsShown() const
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedShownText());
}

void TConsoleView::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(Event);
        return;
    }
    // the screen as the view is now, then the view holds still under the mouse while a selection is made
    Present();
    FDragging = true;
    if (RowCount() > 0 && FFollow)
        FTopSeq = Store().RowSeq(std::min<qsizetype>(FirstVisibleRow(), RowCount() - 1));
    const TPos pos = PosAt(Event->position().toPoint());
    if ((Event->modifiers() & Qt::ShiftModifier) && FHaveSelection)
        SetSelection(FAnchor, pos);
    else
        SetSelection(pos, pos);
}

void TConsoleView::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FDragging || !(Event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = Event->position().toPoint();
    const qsizetype top = FirstVisibleRow();
    if (p.y() < 0 && top > 0)
        ScrollToRow(top - 1);
    else if (p.y() > viewport()->height() && top < MaxTopRow())
        ScrollToRow(top + 1);
    SetSelection(FAnchor, PosAt(p));
}

void TConsoleView::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(Event);
        return;
    }
    FDragging = false;
    if (FFollow) {
        FNewLines = 0;
        Flush();
    }
}

void TConsoleView::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton || RowCount() == 0)
        return;
    FDragging = true;
    const TPos pos = PosAt(Event->position().toPoint());
    const QString text = ShownText(Store().RowOf(pos.Seq));
    int start = std::min(pos.Column, int(text.size()));
    int stop = start;
    while (start > 0 && IsWordChar(text.at(start - 1)))
        --start;
    while (stop < text.size() && IsWordChar(text.at(stop)))
        ++stop;
    SetSelection(TPos{pos.Seq, start}, TPos{pos.Seq, stop});
}

void TConsoleView::MoveCaret(qsizetype RowDelta, int ColumnDelta, bool ToLineStart, bool ToLineEnd)
{
    if (RowCount() == 0)
        return;
    if (!FHaveSelection) {
        const qsizetype top = std::min<qsizetype>(FirstVisibleRow(), RowCount() - 1);
        FAnchor = FCaret = TPos{Store().RowSeq(top), 0};
        FHaveSelection = true;
    }
    qsizetype row = std::min(Store().RowOf(FCaret.Seq), RowCount() - 1);
    int column = FCaret.Column;
    row = std::clamp<qsizetype>(row + RowDelta, 0, RowCount() - 1);
    const int length = int(ShownText(row).size());
    column = std::clamp(column + ColumnDelta, 0, length);
    if (ColumnDelta < 0 && FCaret.Column == 0 && row > 0 && RowDelta == 0) {
        --row;
        column = int(ShownText(row).size());
    } else if (ColumnDelta > 0 && FCaret.Column >= length && row + 1 < RowCount() && RowDelta == 0) {
        ++row;
        column = 0;
    }
    if (ToLineStart)
        column = 0;
    if (ToLineEnd)
        column = int(ShownText(row).size());
    SetSelection(FAnchor, TPos{Store().RowSeq(row), column});
    EnsureRowVisible(row);
}

void TConsoleView::keyPressEvent(QKeyEvent *Event)
{
    const bool shift = Event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = Event->modifiers() & Qt::ControlModifier;
    QScrollBar *h = horizontalScrollBar();
    switch (Event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = Event->key() == Qt::Key_Up ? -1 : 1;
        if (shift)
            MoveCaret(step, 0, false, false);
        else
            ScrollToRow(FirstVisibleRow() + step);
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = (Event->key() == Qt::Key_PageUp ? -1 : 1) * VisibleRows();
        if (shift)
            MoveCaret(step, 0, false, false);
        else
            ScrollToRow(FirstVisibleRow() + step);
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = Event->key() == Qt::Key_Left ? -1 : 1;
        if (shift)
            MoveCaret(0, step, false, false);
        else
            h->setValue(h->value() + step * h->singleStep());
        break;
    }
    case Qt::Key_Home:
        if (shift && !ctrl)
            MoveCaret(0, 0, true, false);
        else if (shift)
            MoveCaret(-RowCount(), 0, true, false);
        else
            ScrollToRow(0);
        break;
    case Qt::Key_End:
        if (shift && !ctrl)
            MoveCaret(0, 0, false, true);
        else if (shift)
            MoveCaret(RowCount(), 0, false, true);
        else
            JumpToEnd();
        break;
    case Qt::Key_Escape:
        if (FindOpen())
            CloseFind();
        else
            ClearSelection();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

// Find

bool TConsoleView::FindOpen() const
{
    return !pnlFind->isHidden();
}

void TConsoleView::OpenFind()
{
    if (pnlFind->isHidden()) {
        pnlFind->show();
        LayoutBars();
    }
    // a selection within one line is what the user most likely looks for
    if (HasSelection() && FAnchor.Seq == FCaret.Seq)
        edtFind->setText(SelectedText());
    edtFind->setFocus(Qt::ShortcutFocusReason);
    edtFind->selectAll();
    FindAll();
}

void TConsoleView::CloseFind()
{
    if (pnlFind->isHidden())
        return;
    pnlFind->hide();
    FFinder->SetFind(QString(), chkFindPattern->isChecked(), chkFindCase->isChecked());
    LayoutBars();
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void TConsoleView::SetSlices(qsizetype Lines, int ChunkLines)
{
    FModel->SetSliceLines(std::max<qsizetype>(0, Lines));
    FFinder->SetSlices(Lines, ChunkLines);
}

void TConsoleView::FindAll()
{
    FFinder->SetFind(pnlFind->isHidden() ? QString() : edtFind->text(), chkFindPattern->isChecked(),
                     chkFindCase->isChecked());
    ShowMatchCount();
    viewport()->update();
}

qsizetype TConsoleView::MatchCount() const
{
    return FFinder->MatchCount();
}

bool TConsoleView::MatchesCounted() const
{
    return FFinder->Counted();
}

bool TConsoleView::HasCurrentMatch() const
{
    return FFinder->HasCurrent();
}

bool TConsoleView::Searching() const
{
    return FFinder->Searching();
}

qsizetype TConsoleView::CurrentMatch() const
{
    return FFinder->CurrentIndex();
}

QPair<qsizetype, int> TConsoleView::CurrentMatchPlace() const
{
    if (!FFinder->HasCurrent())
        return {-1, -1};
    const TLineFinder::TMatch &current = FFinder->Current();
    const qsizetype row = Store().RowOf(current.Seq);
    if (row >= RowCount() || Store().RowSeq(row) != current.Seq)
        return {-1, -1};
    return {row, current.Start};
}

void TConsoleView::ShowMatchCount()
{
    pnlFind->ShowCount(FFinder->CountText(), !FFinder->Error().isEmpty());
}

void TConsoleView::GoToMatch()
{
    const TLineFinder::TMatch &match = FFinder->Current();
    const qsizetype row = Store().RowOf(match.Seq);
    // what is shown of the match is selected (none of it may be shown: a match in the counter)
    QList<QPair<int, int>> shown;
    if (row < RowCount() && Store().RowSeq(row) == match.Seq) {
        TShownRow r;
        ShowRow(row, r);
        shown = OriginalToShown(r, match.Start, match.Length);
    }
    if (shown.isEmpty())
        SetSelection(TPos{match.Seq, 0}, TPos{match.Seq, 0});
    else
        SetSelection(TPos{match.Seq, shown.constFirst().first},
                     TPos{match.Seq, shown.constLast().first + shown.constLast().second});
    EnsureRowVisible(row);
    ShowMatchCount();
    viewport()->update();
}

void TConsoleView::FindNext()
{
    Flush();
    // the first match on the screen or after it
    FFinder->Step(true, FirstVisibleRow());
}

void TConsoleView::FindPrevious()
{
    Flush();
    // the last match on the screen or before it
    FFinder->Step(false, FirstVisibleRow() + VisibleRows() - 1);
}

QList<QPair<int, int>> TConsoleView::RowMatches(qsizetype Row) const
{
    return FFinder->Matches(RowText(Row));
}

QList<QPair<int, int>> TConsoleView::ShownMatches(qsizetype Row) const
{
    TShownRow shown;
    ShowRow(Row, shown);
    QList<QPair<int, int>> ranges;
    for (const auto &[start, length] : FFinder->Matches(shown.Original))
        ranges << OriginalToShown(shown, start, length);
    return ranges;
}
