#include "status/ui/StatusPage.h"

#include "console/ui/ConsoleFrame.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"
#include "status/StatusParser.h"
#include "status/StatusTableModel.h"
#include "status/ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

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

    std::function<void(int Row)> OnClick;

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
        const QString tid = option.text;
        if (Index.column() == ButtonColumn)
            option.text.clear();
        option.state &= ~QStyle::State_HasFocus;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
        if (Index.column() == ButtonColumn) {
            QStyleOptionButton button;
            button.initFrom(widget);
            button.rect = ButtonRectIn(Option.rect, Option.fontMetrics, tid);
            button.text = CaptionFor(tid);
            button.state = QStyle::State_Enabled |
                           (FPressedRow == Index.row() && FPressedInside ? QStyle::State_Sunken : QStyle::State_Raised);
            button.state.setFlag(QStyle::State_Active, Option.state.testFlag(QStyle::State_Active));
            button.palette = Option.palette;
            button.fontMetrics = Option.fontMetrics;
            style->drawControl(QStyle::CE_PushButton, &button, Painter, widget);
        }
        Painter->save();
        Painter->setPen(option.palette.color(QPalette::Mid));
        Painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(Option, Index);
        if (Index.column() == ButtonColumn) {
            const QSize button = ButtonSize(Option.fontMetrics, Index.data().toString());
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
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        const bool inside = ButtonRectIn(Option.rect, Option.fontMetrics, Index.data().toString())
                                .contains(mouse->position().toPoint());
        auto *view = const_cast<QWidget *>(Option.widget);
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (mouse->button() != Qt::LeftButton || !inside)
                return false;
            FPressedRow = Index.row();
            FPressedInside = true;
            break;
        case QEvent::MouseMove:
            if (FPressedRow != Index.row())
                return false;
            FPressedInside = inside;
            break;
        default: { // release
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
        if (view)
            view->update();
        return true;
    }

private:
    int FPressedRow = -1;
    bool FPressedInside = false;
};

// ---------------------------------------------------------------------------------------------------------------

TStatusPage::TStatusPage(QTabWidget *APageControl) : QWidget(APageControl)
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
    FHealthNotice->hide();
    layout->addWidget(FHealthNotice);
    FModel = new TStatusTableModel(this);
    FGrid = new QTableView(this);
    FGrid->setObjectName(u"FGrid"_s);
    FGrid->setModel(FModel);
    FGrid->verticalHeader()->setVisible(false);
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSortingEnabled(false);
    FGrid->setShowGrid(false);
    FGrid->setWordWrap(false);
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
    layout->addWidget(FGrid);
    FitColumns({});
    APageControl->addTab(this, QString());
}

TStatusPage::~TStatusPage() = default;

void TStatusPage::Add(const QString &Value)
{
    FStatus.append(Value);
}

void TStatusPage::ProcessStatus()
{
    const int buttonHeight = std::max(ButtonHeight, FGrid->fontMetrics().height() + 4);
    FGrid->verticalHeader()->setDefaultSectionSize(buttonHeight + 2 * ButtonMarginY);
    std::vector<int> changed;
    FModel->SetLines(FStatus, &changed);
    FStatus.clear();
    FitColumns(changed);
}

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
        FCellWidths.resize(cells, 0);
        for (const int cell : Changed)
            FCellWidths[std::size_t(cell)] = TextWidth(FModel->Text(cell / ColumnCount, cell % ColumnCount), metrics);
    }
    // The widths are sums of the characters' advances; the widest cells of each column are measured as a whole
    // too, in case the font draws pairs of characters closer together or further apart.
    std::array<int, ColumnCount> widest{};
    for (std::size_t cell = 0; cell < FCellWidths.size(); ++cell)
        widest[cell % ColumnCount] = std::max(widest[cell % ColumnCount], FCellWidths[cell]);
    std::array<int, ColumnCount> measured{};
    std::array<int, ColumnCount> exact = widest;
    for (std::size_t cell = 0; cell < FCellWidths.size(); ++cell) {
        const std::size_t col = cell % ColumnCount;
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
        int width = std::max(header->sectionSizeHint(col), exact[std::size_t(col)] + textMargin);
        if (col == ButtonColumn && rows > 0)
            width = std::max(width, std::max(ButtonWidth, exact[0] + 12) + 2 * ButtonMarginX);
        width += ColumnPadding;
        if (FGrid->columnWidth(col) != width)
            FGrid->setColumnWidth(col, width);
    }
}

QString TStatusPage::ButtonCaption(int Row) const
{
    if (Row < 0 || Row >= FModel->rowCount())
        return {};
    return CaptionFor(FModel->Text(Row, ButtonColumn));
}

QRect TStatusPage::ButtonRect(int Row) const
{
    if (Row < 0 || Row >= FModel->rowCount())
        return {};
    const QRect cell = FGrid->visualRect(FModel->index(Row, ButtonColumn));
    return TStatusButtonDelegate::ButtonRectIn(cell, FGrid->fontMetrics(), FModel->Text(Row, ButtonColumn));
}

void TStatusPage::ShowHealth(const TMonitorLink &Link)
{
    const bool answering = Link.Health().Started() &&
                           (Link.Health().State() == TLinkState::Live || Link.Health().State() == TLinkState::Quiet);
    if (answering) {
        FHealthNotice->hide();
        FGrid->show();
        return;
    }
    QString text = Link.HealthSummary();
    if (Link.Health().Started() && Link.Health().State() == TLinkState::NoAnswer)
        text = u"%1 at %2:%3: %4"_s.arg(Link.Name(), Link.Host(), Link.Port(), text);
    else
        text = u"%1: %2"_s.arg(Link.Name(), text);
    FHealthNotice->setText(text);
    FHealthNotice->show();
    // an empty table says nothing; a table of an earlier reply stays below the notice
    FGrid->setVisible(FModel->rowCount() > 0);
}

void TStatusPage::GridButtonClick(QObject *, int ACol, int ARow)
{
    if (ARow < 0 || ARow >= FModel->rowCount() || ACol < 0 || ACol >= ColumnCount)
        return;
    FGrid->selectRow(ARow);
    const QString text = FModel->Text(ARow, ACol);
    if (FLink)
        FLink->Send(u"details %1"_s.arg(text));
}
