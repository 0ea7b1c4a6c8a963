/*
 * Shows one server's status: a header line with a search box and a raw-reply toggle, a stack
 * holding either the scrolling thread sections (with an hour chart above them) or a grid of the
 * raw reply lines, and a details panel beside the stack. ShowState stores a new TServerState,
 * hands its rows to every section model and its raw lines to the grid model, refits the grid
 * columns from the changed cells only, and redraws the chart only when the minute history differs.
 * A row chosen in any section, or a grid row button clicked, goes through SelectThread.
 * SelectThread keeps a single selection across the sections, asks the server model for that
 * thread's details, and redraws the panel from FState.Details, which SetDetails fills as answers
 * arrive. FitColumns keeps per-cell widths and per-character advances between calls and measures
 * everything again only when the grid font changes.
 */
#include "status/ui/StatusPage.h"

#include "console/ui/ConsoleFrame.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"
#include "status/StatusParser.h"
#include "status/StatusTableModel.h"
#include "status/ui/ColumnFit.h"
#include "status/ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The raw grid's cells are numbered row * ColumnCount + column, both in FCellWidths and in the
// changed-cell list from SetLines.
constexpr int ColumnCount = TStatusTableModel::ColumnCount;
constexpr int ButtonColumn = 0;
// The row button's least size; it grows with its caption when the font needs more.
constexpr int ButtonWidth = 65;
constexpr int ButtonHeight = 17;
// Room around the row button inside its cell: left and right, top and bottom.
constexpr int ButtonMarginX = 2;
constexpr int ButtonMarginY = 1;
// Room left between a column's widest text and the next column.
constexpr int ColumnPadding = 8;

// The caption of a row button for a thread id: shown as written, "&" is no mnemonic.
QString CaptionFor(const QString &Tid)
{
    return QString(Tid).replace(u'&', u"&&"_s);
}

// The size of a row button for a thread id: at least 65 by 17 pixels, wider and higher when the font needs it.
QSize ButtonSize(const QFontMetrics &Metrics, const QString &Tid)
{
    // Beyond the text, 12 pixels of width and 4 of height are added. Example: a caption 40 pixels
    // wide in a 14-pixel line gives max(65, 52) by max(17, 18), so 65 by 18.
    return {std::max(ButtonWidth, Metrics.horizontalAdvance(Tid) + 12), std::max(ButtonHeight, Metrics.height() + 4)};
}

} // namespace

// Draws the cells with a vertical line after every cell and none between rows, and a push button in column 0 of
// every row, centred horizontally and at the top of the cell, with the thread id as its caption. A click on the
// button (pressed and released on it) calls OnClick with the row.
class TStatusButtonDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Called only for a completed click; when it is empty the click is still consumed, but nothing
    // else happens.
    std::function<void(int Row)> OnClick;

    // paint, editorEvent and TStatusPage::ButtonRect all use this rectangle, so the drawn button
    // and the clickable area match. Example: in a cell 100 pixels wide with a 65-pixel button,
    // inner is 96 and x is left + 2 + 15. If the button is wider than inner, it overhangs the cell
    // equally on both sides.
    static QRect ButtonRectIn(const QRect &Cell, const QFontMetrics &Metrics, const QString &Tid)
    {
        const QSize size = ButtonSize(Metrics, Tid);
        const int inner = Cell.width() - 2 * ButtonMarginX;
        const int x = Cell.left() + ButtonMarginX + (inner - size.width()) / 2;
        return {QPoint(x, Cell.top() + ButtonMarginY), size};
    }

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem option = Option;
        initStyleOption(&option, Index);
        // The display text is kept before it is cleared, so that the button can show it while the
        // cell itself draws no text behind the button.
        const QString tid = option.text;
        if (Index.column() == ButtonColumn)
            option.text.clear();
        // Without the focus flag the style draws no focus rectangle around the current cell.
        option.state &= ~QStyle::State_HasFocus;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // This draws the cell's background, its selection and, outside column 0, its text.
        style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
        if (Index.column() == ButtonColumn) {
            QStyleOptionButton button;
            button.initFrom(widget);
            button.rect = ButtonRectIn(Option.rect, Option.fontMetrics, tid);
            button.text = CaptionFor(tid);
            // The button is sunken only while a press that began on this row is pending and the
            // pointer is still over it; moving off raises it again.
            button.state = QStyle::State_Enabled |
                           (FPressedRow == Index.row() && FPressedInside ? QStyle::State_Sunken : QStyle::State_Raised);
            // The button follows the window's active state, so it looks inactive when the window
            // is inactive.
            button.state.setFlag(QStyle::State_Active, Option.state.testFlag(QStyle::State_Active));
            button.palette = Option.palette;
            button.fontMetrics = Option.fontMetrics;
            style->drawControl(QStyle::CE_PushButton, &button, Painter, widget);
        }
        // Saving and restoring the painter keeps the Mid pen from leaking into later cells.
        Painter->save();
        Painter->setPen(option.palette.color(QPalette::Mid));
        // The grid has its own grid lines turned off, so this right-edge line is the only
        // separator, between columns only.
        Painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(Option, Index);
        if (Index.column() == ButtonColumn) {
            const QSize button = ButtonSize(Option.fontMetrics, Index.data().toString());
            // Example: a 65 by 17 button asks for at least 69 by 19, the button plus its margins.
            hint = hint.expandedTo(button + QSize(2 * ButtonMarginX, 2 * ButtonMarginY));
        }
        return hint;
    }

    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override
    {
        if (Index.column() != ButtonColumn)
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        const auto type = Event->type();
        // Only mouse events reach the button logic; keys and all other events take the default
        // path.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        // The type check above guarantees that this is a mouse event.
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        const bool inside = ButtonRectIn(Option.rect, Option.fontMetrics, Index.data().toString())
                                .contains(mouse->position().toPoint());
        // update() is not const, so the view pointer from the style option is cast to non-const.
        auto *view = const_cast<QWidget *>(Option.widget);
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A double-click's second press arrives as MouseButtonDblClick rather than as a press,
            // so it is treated as a press. Returning false for other buttons or presses outside
            // the button lets the view handle selection as usual.
            if (mouse->button() != Qt::LeftButton || !inside)
                return false;
            FPressedRow = Index.row();
            FPressedInside = true;
            break;
        case QEvent::MouseMove:
            // Mouse tracking is off on the grid, so moves arrive only while a button is held. Only
            // a pending press on this row is followed.
            if (FPressedRow != Index.row())
                return false;
            FPressedInside = inside;
            break;
        default: { // release
            // The pending press is cleared and the view repainted before anything else, so that no
            // button stays sunken. A release that does not complete a click is consumed only if a
            // press was pending. A click needs the left button, the pressed row, and the pointer
            // still over the button.
            const int pressed = FPressedRow;
            FPressedRow = -1;
            if (view)
                view->update();
            if (mouse->button() != Qt::LeftButton || pressed != Index.row() || !inside)
                return pressed >= 0;
            if (OnClick)
                OnClick(Index.row());
            return true;
        }
        }
        // A repaint after a press or a move shows the sunken or raised state at once.
        if (view)
            view->update();
        return true;
    }

private:
    // -1 means that no press is pending.
    int FPressedRow = -1;
    bool FPressedInside = false;
};

// ---------------------------------------------------------------------------------------------------------------

// One section of the page: its title, its model, the sorting and filtering proxy over it, and its table.
struct TStatusPage::TSection
{
    TThreadSection Kind = TThreadSection::Server;
    QLabel *Title = nullptr;
    TThreadSectionModel *Model = nullptr;
    // The view shows the proxy, so view rows are proxy rows; they must be mapped to the source
    // model's rows (see SelectThread).
    QSortFilterProxyModel *Proxy = nullptr;
    QTableView *View = nullptr;
};

namespace {

// FSections is built in this order and indexed by std::size_t(kind), so this order must follow the
// enum's values from 0 up.
constexpr std::array<TThreadSection, 5> AllSections = {TThreadSection::Server, TThreadSection::Readers,
                                                       TThreadSection::Proxies, TThreadSection::Clients,
                                                       TThreadSection::Monitors};

// The columns of the entitlement table.
const QStringList &EntitlementTitles()
{
    // the name and the expiry first: what a narrow panel must still show
    static const QStringList titles = {u"Name"_s,     u"Expiry"_s, u"Type"_s,  u"CAID"_s,
                                       u"Provider"_s, u"ID"_s,     u"Class"_s, u"Start"_s};
    return titles;
}

// Two histories of different lengths are unequal. Every field of every sample is compared, so that
// even one changed count triggers a chart redraw.
bool SameSamples(const std::deque<TMinuteSample> &A, const std::deque<TMinuteSample> &B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const TMinuteSample &X, const TMinuteSample &Y) {
        return X.MinuteStart == Y.MinuteStart && X.Found == Y.Found && X.NotFound == Y.NotFound &&
               X.Timeouts == Y.Timeouts && X.ResponseSumMs == Y.ResponseSumMs && X.ResponseCount == Y.ResponseCount;
    });
}

QTableWidgetItem *Item(const QString &Text)
{
    auto *item = new QTableWidgetItem(Text);
    // Cells can be selected but are not editable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Shared by the section tables and by both detail tables.
void SetUpTable(QTableView *View)
{
    View->verticalHeader()->setVisible(false);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setWordWrap(false);
    View->setAlternatingRowColors(true);
    View->horizontalHeader()->setHighlightSections(false);
    View->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    View->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

// The page is built from top to bottom: the health notice, the header bar, then a splitter holding
// the stack and the details panel.
TStatusPage::TStatusPage(QTabWidget *APageControl, TServerModel *Model) : QWidget(APageControl), FServerModel(Model)
{
    setObjectName(u"StatusW"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHealthNotice = new QLabel(this);
    FHealthNotice->setObjectName(u"lblHealth"_s);
    FHealthNotice->setWordWrap(true);
    FHealthNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FHealthNotice->setContentsMargins(8, 8, 8, 8);
    FHealthNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until ShowHealth finds a link that is not answering.
    FHealthNotice->hide();
    layout->addWidget(FHealthNotice);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    FHeader = new QLabel(this);
    FHeader->setObjectName(u"lblHeader"_s);
    FHeader->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With the Ignored policy a long header never widens the page; it wraps instead.
    FHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FHeader->setWordWrap(true); // a large font takes a second line, not the end of the text
    bar->addWidget(FHeader, 1);
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(u"edtSearch"_s);
    FSearch->setPlaceholderText(u"Search"_s);
    FSearch->setClearButtonEnabled(true);
    bar->addWidget(FSearch);
    auto *raw = new QToolButton(this);
    raw->setObjectName(u"btnRaw"_s);
    raw->setText(u"Raw reply"_s);
    raw->setCheckable(true);
    FRawToggle = raw;
    bar->addWidget(raw);
    layout->addLayout(bar);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(u"splDetails"_s);
    FStack = new QStackedWidget(splitter);
    auto *scroll = new QScrollArea(FStack);
    scroll->setObjectName(u"sbSections"_s);
    // With a resizable widget the sections widget takes the scroll area's width, and it scrolls
    // when its minimum width is larger.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *sections = new QWidget(scroll);
    BuildSections(sections);
    scroll->setWidget(sections);
    // Index 0 of the stack is the sections; ShowRaw relies on this.
    FStack->addWidget(scroll);

    FModel = new TStatusTableModel(this);
    FGrid = new QTableView(FStack);
    FGrid->setObjectName(u"FGrid"_s);
    FGrid->setModel(FModel);
    FGrid->verticalHeader()->setVisible(false);
    // The row height is fixed here and set from the font in ShowState, so that every row fits the
    // button.
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSortingEnabled(false);
    FGrid->setShowGrid(false);
    FGrid->setWordWrap(false);
    // Without tracking, the delegate receives moves only while a button is held.
    FGrid->setMouseTracking(false);
    FDelegate = new TStatusButtonDelegate(FGrid);
    FDelegate->OnClick = [this](int Row) { GridButtonClick(FGrid, ButtonColumn, Row); };
    FGrid->setItemDelegate(FDelegate);
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setSectionsClickable(false);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->horizontalHeader()->setStretchLastSection(false);
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Index 1 of the stack is the raw grid.
    FStack->addWidget(FGrid);

    auto *details = new QWidget(splitter);
    details->setObjectName(u"pnlDetails"_s);
    BuildDetails(details);
    splitter->addWidget(FStack);
    splitter->addWidget(details);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    // These sizes give a first split of about 70 to 30 (3000 of 4300).
    splitter->setSizes({3000, 1300});
    layout->addWidget(splitter, 1);

    connect(FSearch, &QLineEdit::textChanged, this, &TStatusPage::Search);
    connect(raw, &QToolButton::toggled, this, &TStatusPage::ShowRaw);
    // An empty change list makes this call look at cells only when the font cache is measured in
    // full, on the first call or after a font change.
    FitColumns({});
    ShowHeader();
    ShowDetails();
    APageControl->addTab(this, QString());
}

TStatusPage::~TStatusPage() = default;

void TStatusPage::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    // the desktop's palette changed (the sections take the page's: sent here before they hear of it)
    if (Event->type() == QEvent::PaletteChange)
        ApplyToneBackgrounds();
}

// Each section model gets the current row backgrounds; ToneColor in ShowDetails takes the same two
// colours.
void TStatusPage::ApplyToneBackgrounds()
{
    for (const TSection &section : FSections)
        section.Model->SetBackgrounds(palette().color(QPalette::Base), palette().color(QPalette::AlternateBase));
}

void TStatusPage::BuildSections(QWidget *Parent)
{
    auto *layout = new QVBoxLayout(Parent);
    layout->setContentsMargins(6, 0, 6, 6);
    BuildChart();
    // BuildChart creates the chart view without a parent; it is given one here.
    FChart->setParent(Parent);
    layout->addWidget(FChart);
    // The fit lambdas read FSections[kind], so the sections must be pushed in kind order, as
    // AllSections lists them.
    FSections.reserve(AllSections.size());
    for (const TThreadSection kind : AllSections) {
        TSection section;
        section.Kind = kind;
        section.Title = new QLabel(Parent);
        section.Title->setObjectName(u"lblSection%1"_s.arg(int(kind)));
        QFont bold = section.Title->font();
        bold.setBold(true);
        section.Title->setFont(bold);
        section.Model = new TThreadSectionModel(kind, this);
        section.Proxy = new QSortFilterProxyModel(this);
        section.Proxy->setSourceModel(section.Model);
        section.Proxy->setSortRole(TThreadSectionModel::SortRole);
        // A filter key column of -1 makes the search match any column.
        section.Proxy->setFilterKeyColumn(-1);
        section.Proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        section.View = new QTableView(Parent);
        section.View->setObjectName(u"tblSection%1"_s.arg(int(kind)));
        SetUpTable(section.View);
        section.View->setModel(section.Proxy);
        // Each table is as tall as its rows, so it needs no scroll bars of its own.
        section.View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        section.View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The table starts unsorted, in the model's order, until a header is clicked.
        section.View->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        section.View->horizontalHeader()->setStretchLastSection(true);
        section.View->setSortingEnabled(true);
        layout->addWidget(section.Title);
        layout->addWidget(section.View);
        // Title example: 3 of 7 readers shown gives "Readers (3 of 7)", and 7 of 7 gives "Readers
        // (7)". The title hides when the section has no rows at all; the table hides when the
        // filter leaves none.
        const auto fit = [this, kind] {
            const TSection &s = FSections[std::size_t(kind)];
            const int shown = s.Proxy->rowCount();
            const int all = s.Model->rowCount();
            s.Title->setText(shown == all ? u"%1 (%2)"_s.arg(SectionTitle(kind)).arg(all)
                                          : u"%1 (%2 of %3)"_s.arg(SectionTitle(kind)).arg(shown).arg(all));
            s.Title->setVisible(all > 0);
            s.View->setVisible(shown > 0);
            // the table takes the height of its rows: the page scrolls, not each section; its columns fit their
            // texts whenever rows come or go
            const int height = s.View->horizontalHeader()->sizeHint().height() +
                               shown * s.View->verticalHeader()->defaultSectionSize() + 2 * s.View->frameWidth();
            // Example: a header 24 pixels high, 3 rows of 20 and a frame of 1 give 24 + 60 + 2 =
            // 86.
            s.View->setFixedHeight(height);
            if (shown == 0)
                return;
            // too wide for the page: the page scrolls sideways as a whole
            QHeaderView *header = s.View->horizontalHeader();
            // Stretching is turned off while fitting, so that the last column is sized to its text
            // and not to the space left over. It is turned back on afterwards.
            header->setStretchLastSection(false);
            s.View->resizeColumnsToContents();
            s.View->setMinimumWidth(header->length() + 2 * s.View->frameWidth());
            header->setStretchLastSection(true);
        };
        connect(section.Proxy, &QAbstractItemModel::rowsInserted, this, fit);
        connect(section.Proxy, &QAbstractItemModel::rowsRemoved, this, fit);
        // the proxy tells of a removal before its source has made it: count again once the source has
        connect(section.Model, &QAbstractItemModel::rowsRemoved, this, fit);
        // a changed text wider than its column ("never since login" in place of "idle 5 s") widens it; only the
        // changed cells are measured
        connect(section.Model, &QAbstractItemModel::dataChanged, this,
                [this, kind](const QModelIndex &TopLeft, const QModelIndex &BottomRight, const QList<int> &Roles) {
                    // An empty role list means that every role changed.
                    if (Roles.isEmpty() || Roles.contains(Qt::DisplayRole))
                        WidenColumnsForChangedCells(FSections[std::size_t(kind)].View, TopLeft, BottomRight);
                });
        // A reset or a layout change, such as a new sort order, also refits the section.
        connect(section.Proxy, &QAbstractItemModel::modelReset, this, fit);
        connect(section.Proxy, &QAbstractItemModel::layoutChanged, this, fit);
        connect(section.View->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, kind] { SectionSelected(kind); });
        // The section must be in FSections before fit() runs, because fit reads it from there.
        FSections.push_back(section);
        fit();
    }
    // Called once every section model exists.
    ApplyToneBackgrounds();
    // The stretch keeps the sections at the top when they are shorter than the page.
    layout->addStretch(1);
}

void TStatusPage::BuildDetails(QWidget *Parent)
{
    auto *layout = new QVBoxLayout(Parent);
    layout->setContentsMargins(6, 0, 6, 6);
    FDetailsTitle = new QLabel(Parent);
    FDetailsTitle->setObjectName(u"lblDetails"_s);
    FDetailsTitle->setWordWrap(true);
    layout->addWidget(FDetailsTitle);
    FDetailsFields = new QTableWidget(0, 2, Parent);
    FDetailsFields->setObjectName(u"tblDetails"_s);
    FDetailsFields->setHorizontalHeaderLabels({u"Field"_s, u"Value"_s});
    SetUpTable(FDetailsFields);
    FDetailsFields->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(FDetailsFields, 1);
    FEntitlements = new QTableWidget(0, int(EntitlementTitles().size()), Parent);
    FEntitlements->setObjectName(u"tblEntitlements"_s);
    FEntitlements->setHorizontalHeaderLabels(EntitlementTitles());
    SetUpTable(FEntitlements);
    FEntitlements->horizontalHeader()->setStretchLastSection(true);
    // The entitlements take twice the height that the fields take.
    layout->addWidget(FEntitlements, 2);
}

// Four series are added in this order: found, not found, timeouts and mean response. UpdateChart
// fills them by index, and only index 3 uses the millisecond axis on the right.
void TStatusPage::BuildChart()
{
    auto *chart = new QChart;
    // the chart's own colours follow a light or a dark desktop
    chart->setTheme(palette().color(QPalette::Window).lightness() < 128 ? QChart::ChartThemeDark
                                                                        : QChart::ChartThemeLight);
    chart->setTitle(u"Last hour"_s);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    const std::array<QString, 4> names = {u"found"_s, u"not found"_s, u"timeouts"_s, u"mean response (ms)"_s};
    for (const QString &name : names) {
        auto *series = new QLineSeries(chart);
        series->setName(name);
        chart->addSeries(series);
    }
    auto *minutes = new QValueAxis(chart);
    // x is in minutes relative to the last complete minute, so the newest point sits at 0.
    minutes->setRange(-59, 0);
    minutes->setLabelFormat(u"%d"_s);
    minutes->setTitleText(u"minutes"_s);
    auto *counts = new QValueAxis(chart);
    counts->setLabelFormat(u"%d"_s);
    counts->setTitleText(u"ECM/min"_s);
    auto *ms = new QValueAxis(chart);
    ms->setLabelFormat(u"%d"_s);
    ms->setTitleText(u"ms"_s);
    chart->addAxis(minutes, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    chart->addAxis(ms, Qt::AlignRight);
    const QList<QAbstractSeries *> series = chart->series();
    for (int i = 0; i < series.size(); ++i) {
        series[i]->attachAxis(minutes);
        series[i]->attachAxis(i == 3 ? ms : counts);
    }
    FChart = new QChartView(chart);
    FChart->setObjectName(u"chtHistory"_s);
    FChart->setRenderHint(QPainter::Antialiasing);
    // room for the titles, the ticks and the legend in the font of the desktop
    FChart->setMinimumHeight(std::max(220, 13 * fontMetrics().height()));
    // Shown by UpdateChart once the history has a sample.
    FChart->hide();
}

void TStatusPage::UpdateChart()
{
    ++FChartUpdates;
    QChart *chart = FChart->chart();
    const QList<QAbstractSeries *> series = chart->series();
    std::array<QList<QPointF>, 4> points;
    // Starting at 1 keeps the axis tops above zero when every count is zero.
    qreal most = 1, slowest = 1;
    // the minute still running has only part of its counts: it would look like a fall at the right edge
    std::vector<TMinuteSample> complete(FState.History.begin(), FState.History.end());
    // MinuteStart and StatusAt are in milliseconds. Example: a minute that began 30 000 ms before
    // the reply ends after StatusAt, so it is dropped.
    if (!complete.empty() && complete.back().MinuteStart + 60000 > FState.StatusAt)
        complete.pop_back();
    const qint64 last = complete.empty() ? 0 : complete.back().MinuteStart;
    for (const TMinuteSample &sample : complete) {
        // Example: a sample whose minute began 120 000 ms before the last one gets x = -2.
        const qreal x = qreal(sample.MinuteStart - last) / 60000.0;
        points[0].append({x, qreal(sample.Found)});
        points[1].append({x, qreal(sample.NotFound)});
        points[2].append({x, qreal(sample.Timeouts)});
        most = std::max({most, qreal(sample.Found), qreal(sample.NotFound), qreal(sample.Timeouts)});
        // A minute without responses gets no point in the mean series, so the line joins its
        // neighbours.
        if (sample.ResponseCount > 0) {
            const qreal mean = qreal(sample.ResponseSumMs) / sample.ResponseCount;
            points[3].append({x, mean});
            slowest = std::max(slowest, mean);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        static_cast<QLineSeries *>(series[int(i)])->replace(points[i]);
    const QList<QAbstractAxis *> vertical = chart->axes(Qt::Vertical);
    for (QAbstractAxis *axis : vertical) {
        auto *value = static_cast<QValueAxis *>(axis);
        // a top that is a multiple of the four steps between ticks: whole numbers on every tick
        const qreal top = (axis->alignment() == Qt::AlignRight ? slowest : most) * 1.1;
        value->setTickCount(5);
        value->setRange(0, std::max<qreal>(4, std::ceil(top / 4) * 4));
    }
    // The chart is shown whenever the history holds a sample, even if its only one is the minute
    // still running.
    FChart->setVisible(!FState.History.empty());
}

// These accessors index FSections by kind, so they need BuildSections to have run; the constructor
// calls it.
TThreadSectionModel *TStatusPage::SectionModel(TThreadSection Section) const
{
    return FSections[std::size_t(Section)].Model;
}

QSortFilterProxyModel *TStatusPage::SectionProxy(TThreadSection Section) const
{
    return FSections[std::size_t(Section)].Proxy;
}

QLabel *TStatusPage::SectionCaption(TThreadSection Section) const
{
    return FSections[std::size_t(Section)].Title;
}

QTableView *TStatusPage::SectionView(TThreadSection Section) const
{
    return FSections[std::size_t(Section)].View;
}

void TStatusPage::ShowState(const TServerState &State)
{
    // The new history is compared with the old one before FState is overwritten.
    const bool historyChanged = !SameSamples(State.History, FState.History);
    FState = State;
    for (const TSection &section : FSections)
        section.Model->SetRows(FState.Rows);
    // The same formula as ButtonSize, plus the margins. Example: a 15-pixel font gives max(17, 19)
    // + 2 = 21.
    const int buttonHeight = std::max(ButtonHeight, FGrid->fontMetrics().height() + 4);
    FGrid->verticalHeader()->setDefaultSectionSize(buttonHeight + 2 * ButtonMarginY);
    std::vector<int> changed;
    // SetLines reports the indices of the changed cells, and FitColumns measures only those again.
    FModel->SetLines(FState.RawReply, &changed);
    FitColumns(changed);
    if (historyChanged)
        UpdateChart();
    ShowHeader();
    // The details are redrawn only while a thread is selected.
    if (!FSelectedTid.isEmpty())
        ShowDetails();
}

void TStatusPage::ShowHeader()
{
    QStringList parts;
    // A negative uptime or debug level, or an empty version, leaves that part out of the header.
    if (!FState.HasStatus)
        parts << u"No status reply yet"_s;
    if (!FState.Version.isEmpty())
        parts << (FState.System.isEmpty() ? u"OSCam %1"_s.arg(FState.Version)
                                          : u"OSCam %1 on %2"_s.arg(FState.Version, FState.System));
    if (FState.UptimeSeconds >= 0)
        parts << u"up %1"_s.arg(DurationText(FState.UptimeSeconds));
    if (FState.DebugLevel >= 0)
        parts << u"debug level %1"_s.arg(FState.DebugLevel);
    if (FState.HasStatus) {
        parts << u"readers %1 of %2 ok"_s.arg(FState.ReadersOk).arg(FState.ReadersTotal)
              << u"proxies %1 of %2 up"_s.arg(FState.ProxiesUp).arg(FState.ProxiesTotal)
              << u"clients %1 of %2 active"_s.arg(FState.ClientsActive).arg(FState.ClientsConnected);
        if (FState.AverageResponseMs >= 0)
            parts << u"mean response %1"_s.arg(ResponseText(qRound64(FState.AverageResponseMs)));
    }
    if (!FHealth.isEmpty())
        parts << FHealth;
    // The parts are joined by a middle dot with two spaces on each side.
    FHeader->setText(parts.join(u"  \u00b7  "_s));
}

void TStatusPage::Search(const QString &Text)
{
    // The proxies' row signals then run each section's fit, which updates its title count and
    // height.
    for (const TSection &section : FSections)
        section.Proxy->setFilterFixedString(Text);
}

void TStatusPage::ShowRaw(bool Raw)
{
    FStack->setCurrentIndex(Raw ? 1 : 0);
    // Search filters only the sections, so it is disabled while the raw grid is shown.
    FSearch->setEnabled(!Raw);
}

void TStatusPage::SectionSelected(TThreadSection Section)
{
    const TSection &section = FSections[std::size_t(Section)];
    const QModelIndex current = section.View->currentIndex();
    // After a clear in SelectThread there is no current index, so nothing is selected again.
    if (!current.isValid())
        return;
    const QString tid = current.data(TThreadSectionModel::TidRole).toString();
    // SelectThread sets current rows, which emits currentRowChanged again; the comparison stops
    // that from repeating the selection.
    if (tid != FSelectedTid)
        SelectThread(tid);
}

void TStatusPage::SelectThread(const QString &Tid)
{
    FSelectedTid = Tid;
    // one selection on the page: the other sections let theirs go
    for (const TSection &section : FSections) {
        // RowOf returns a negative row when the section has no such thread.
        const int row = section.Model->RowOf(Tid);
        if (row < 0) {
            // the current row goes too, so that a click on it selects it again
            section.View->selectionModel()->clear();
            continue;
        }
        const QModelIndex index = section.Proxy->mapFromSource(section.Model->index(row, 0));
        // Only the row is compared, and the current index is set only when it differs, so that no
        // needless signal is emitted.
        if (index.isValid() && section.View->currentIndex().row() != index.row())
            section.View->setCurrentIndex(index);
    }
    // Details are requested only with both a server model and a link present, and never for an
    // empty thread id.
    if (FServerModel && FLink && !Tid.isEmpty())
        FServerModel->RequestDetails(FLink, Tid);
    ShowDetails();
}

void TStatusPage::SetDetails(const QString &Tid, const TThreadDetails &Details)
{
    // Details for any thread are kept, but only the selected thread's are shown.
    FState.Details[Tid] = Details;
    if (Tid == FSelectedTid)
        ShowDetails();
}

void TStatusPage::SetExpiryWarning(int Days, const QDate &Today)
{
    // A negative day count makes ShowDetails fall back to the settings.
    FWarningDays = Days;
    FToday = Today;
    ShowDetails();
}

void TStatusPage::ShowDetails()
{
    // Both tables are emptied first, so an early return leaves no stale rows.
    FDetailsFields->setRowCount(0);
    FEntitlements->setRowCount(0);
    FEntitlements->hide();
    if (FSelectedTid.isEmpty()) {
        FDetailsTitle->setText(u"Select a thread to see its details."_s);
        FDetailsFields->hide();
        return;
    }
    const auto it = FState.Details.find(FSelectedTid);
    // Details of kind Empty count as not yet arrived.
    if (it == FState.Details.end() || it->second.Kind == TThreadDetails::TKind::Empty) {
        FDetailsTitle->setText(u"Asking the server for the details of %1\u2026"_s.arg(FSelectedTid));
        FDetailsFields->hide();
        return;
    }
    const TThreadDetails &details = it->second;
    // The field list is copied because a plain thread may add its raw lines to it.
    QList<QPair<QString, QString>> fields = details.Fields;
    switch (details.Kind) {
    case TThreadDetails::TKind::Server:
        FDetailsTitle->setText(u"Server"_s);
        break;
    case TThreadDetails::TKind::Reader:
        FDetailsTitle->setText(details.NoEntitlements ? u"Reader %1: no entitlements"_s.arg(details.Field(u"Reader"_s))
                                                      : u"Reader %1"_s.arg(details.Field(u"Reader"_s)));
        break;
    case TThreadDetails::TKind::Error:
        FDetailsTitle->setText(u"%1: %2"_s.arg(FSelectedTid, details.Error));
        break;
    default:
        FDetailsTitle->setText(u"Thread %1"_s.arg(FSelectedTid));
        // A thread without fields shows its raw lines in the value column, with no field name
        // beside them.
        if (fields.isEmpty()) {
            for (const QString &line : details.Lines)
                fields.append({QString(), line});
        }
        break;
    }
    FDetailsFields->setVisible(!fields.isEmpty());
    FDetailsFields->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        FDetailsFields->setItem(row, 0, Item(fields[row].first));
        FDetailsFields->setItem(row, 1, Item(fields[row].second));
    }
    FDetailsFields->resizeColumnToContents(0);
    // Only a reader with entitlements reaches the entitlement table, which stays hidden otherwise.
    if (details.Kind != TThreadDetails::TKind::Reader || details.Entitlements.isEmpty())
        return;

    const QDate today = FToday.isValid() ? FToday : QDate::currentDate();
    // The day count set here is used first, then the server model's settings, then the default
    // settings.
    const int warningDays = FWarningDays >= 0 ? FWarningDays
                            : FServerModel    ? FServerModel->Settings().ExpiryWarningDays
                                              : TServerModelSettings().ExpiryWarningDays;
    const QColor expiredColor = palette().color(QPalette::Disabled, QPalette::Text);
    FEntitlements->setRowCount(int(details.Entitlements.size()));
    for (int row = 0; row < details.Entitlements.size(); ++row) {
        const TEntitlement &e = details.Entitlements[row];
        const QStringList texts = {e.Name, e.Expire, e.Type, e.Caid, e.Provid, e.Id, e.Class, e.Start};
        // An entitlement is expired when it is inactive or its expiry date lies before today.
        // Expiring today counts as expiring, not as expired.
        const bool expired = !e.Active || (e.ExpireDate.isValid() && e.ExpireDate < today);
        const qint64 left = e.ExpireDate.isValid() ? today.daysTo(e.ExpireDate) : -1;
        // Example: an expiry date 3 days ahead with a warning of 7 days gives expiring, with the
        // tip "expires in 3 days".
        const bool expiring = !expired && e.ExpireDate.isValid() && left <= warningDays;
        QString tip;
        if (expired)
            tip = u"expired"_s;
        else if (expiring)
            tip = left == 0   ? u"expires today"_s
                  : left == 1 ? u"expires tomorrow"_s
                              : u"expires in %1 days"_s.arg(left);
        for (int col = 0; col < texts.size(); ++col) {
            QTableWidgetItem *item = Item(texts[col]);
            if (expired)
                item->setForeground(expiredColor);
            else if (expiring)
                item->setForeground(ToneColor(TCellTone::Warning, FEntitlements->palette().color(QPalette::Base),
                                              FEntitlements->palette().color(QPalette::AlternateBase)));
            item->setToolTip(tip);
            FEntitlements->setItem(row, col, item);
        }
    }
    FEntitlements->resizeColumnsToContents();
    FEntitlements->show();
}

// Printable ASCII advances are cached in FAdvances by code unit; -1 means not yet measured. Any
// character outside 0x20 to 0x7e makes the whole string be measured at once, with nothing cached.
int TStatusPage::TextWidth(const QString &Text, const QFontMetricsF &Metrics)
{
    qreal width = 0;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f)
            return int(std::ceil(Metrics.horizontalAdvance(Text)));
        qreal &advance = FAdvances[u];
        if (advance < 0)
            advance = Metrics.horizontalAdvance(c);
        width += advance;
    }
    return int(std::ceil(width));
}

void TStatusPage::FitColumns(const std::vector<int> &Changed)
{
    const int rows = FModel->rowCount();
    const QFont font = FGrid->font();
    const QFontMetricsF metrics(font);
    const std::size_t cells = std::size_t(rows) * ColumnCount;
    // The first call, or a change of grid font, clears the advance cache and measures every cell
    // again.
    if (!FMeasured || font != FMeasuredFont) {
        FMeasured = true;
        FMeasuredFont = font;
        FAdvances.fill(-1);
        FCellWidths.assign(cells, 0);
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < ColumnCount; ++col)
                FCellWidths[std::size_t(row) * ColumnCount + std::size_t(col)] =
                    TextWidth(FModel->Text(row, col), metrics);
        }
    } else {
        // New cells start at 0 unless they are in Changed; every index in Changed must be below
        // rows * ColumnCount.
        FCellWidths.resize(cells, 0);
        for (const int cell : Changed)
            FCellWidths[std::size_t(cell)] = TextWidth(FModel->Text(cell / ColumnCount, cell % ColumnCount), metrics);
    }
    // The widths are sums of the characters' advances; the widest cells of each column are measured as a whole
    // too, in case the font draws pairs of characters closer together or further apart.
    std::array<int, ColumnCount> widest{};
    // widest holds the largest summed width in each column.
    for (std::size_t cell = 0; cell < FCellWidths.size(); ++cell)
        widest[cell % ColumnCount] = std::max(widest[cell % ColumnCount], FCellWidths[cell]);
    std::array<int, ColumnCount> measured{};
    std::array<int, ColumnCount> exact = widest;
    for (std::size_t cell = 0; cell < FCellWidths.size(); ++cell) {
        const std::size_t col = cell % ColumnCount;
        // In each column at most 4 cells of the widest summed width are measured as a whole, which
        // bounds the cost when many cells tie.
        if (FCellWidths[cell] != widest[col] || measured[col] >= 4)
            continue;
        ++measured[col];
        const QString &text = FModel->Text(int(cell / ColumnCount), int(col));
        exact[col] = std::max(exact[col], int(std::ceil(metrics.horizontalAdvance(text))));
    }
    // what QStyledItemDelegate puts around a text
    const int textMargin = 2 * (FGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FGrid) + 1);
    QHeaderView *header = FGrid->horizontalHeader();
    for (int col = 0; col < ColumnCount; ++col) {
        // The header's size hint is a floor, so that the column title always fits.
        int width = std::max(header->sectionSizeHint(col), exact[std::size_t(col)] + textMargin);
        if (col == ButtonColumn && rows > 0)
            width = std::max(width, std::max(ButtonWidth, exact[0] + 12) + 2 * ButtonMarginX);
        width += ColumnPadding;
        // A width is set only when it changes, so that an unchanged reply causes no relayout.
        if (FGrid->columnWidth(col) != width)
            FGrid->setColumnWidth(col, width);
    }
}

QString TStatusPage::ButtonCaption(int Row) const
{
    // A row out of range gives an empty caption.
    if (Row < 0 || Row >= FModel->rowCount())
        return {};
    return CaptionFor(FModel->Text(Row, ButtonColumn));
}

QRect TStatusPage::ButtonRect(int Row) const
{
    if (Row < 0 || Row >= FModel->rowCount())
        return {};
    // The result is in the grid's viewport coordinates, as the delegate uses them.
    const QRect cell = FGrid->visualRect(FModel->index(Row, ButtonColumn));
    return TStatusButtonDelegate::ButtonRectIn(cell, FGrid->fontMetrics(), FModel->Text(Row, ButtonColumn));
}

void TStatusPage::ShowHealth(const TMonitorLink &Link)
{
    // A link counts as answering only once it has started and is Live or Quiet.
    const bool answering = Link.Health().Started() &&
                           (Link.Health().State() == TLinkState::Live || Link.Health().State() == TLinkState::Quiet);
    // a link without answer has its notice below the header: the header does not say it again
    FHealth = answering ? Link.HealthSummary() : QString();
    ShowHeader();
    if (answering) {
        FHealthNotice->hide();
        FStack->show();
        return;
    }
    QString text = Link.HealthSummary();
    if (Link.Health().Started() && Link.Health().State() == TLinkState::NoAnswer)
        text = u"%1 at %2:%3: %4"_s.arg(Link.Name(), Link.Host(), Link.Port(), text);
    else
        text = u"%1: %2"_s.arg(Link.Name(), text);
    FHealthNotice->setText(text);
    FHealthNotice->show();
    // an empty page says nothing; what an earlier reply showed stays below the notice
    FStack->setVisible(FState.HasStatus);
}

void TStatusPage::GridButtonClick(QObject *, int ACol, int ARow)
{
    // The sender is not used. Any row or column out of range is ignored.
    if (ARow < 0 || ARow >= FModel->rowCount() || ACol < 0 || ACol >= ColumnCount)
        return;
    FGrid->selectRow(ARow);
    // Spaces around the id are dropped before the thread is selected.
    SelectThread(FModel->Text(ARow, ButtonColumn).trimmed());
}
