#include "status/ui/StatusWindow.h"

#include "console/ui/ConsoleFrame.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorClient.h"
#include "status/StatusParser.h"
#include "status/ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int ColumnCount = 17;
constexpr int ButtonColumn = 0;
// The row button's least size; it grows with its caption when the font needs more.
constexpr int ButtonWidth = 65;
constexpr int ButtonHeight = 17;
// Room left between a column's widest text and the next column.
constexpr int ColumnPadding = 8;

// Draws the cells with a vertical line after every cell and none between rows; the button column shows its
// selection background but not its text, which the button carries.
class TGridDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem option = Option;
        initStyleOption(&option, Index);
        if (Index.column() == ButtonColumn)
            option.text.clear();
        option.state &= ~QStyle::State_HasFocus;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
        Painter->save();
        Painter->setPen(option.palette.color(QPalette::Mid));
        Painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        Painter->restore();
    }
};

// Fits every column to its widest text (header included), with a little room after it.
void FitColumns(QTableWidget *Grid)
{
    Grid->resizeColumnsToContents();
    for (int col = 0; col < Grid->columnCount(); ++col)
        Grid->setColumnWidth(col, Grid->columnWidth(col) + ColumnPadding);
}

// A cell holding the row's button, centred horizontally and at the top of the cell.
QWidget *MakeButtonCell(QWidget *Parent, QPushButton *&Button)
{
    auto *cell = new QWidget(Parent);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    Button = new QPushButton(cell);
    Button->setObjectName(u"btnDetails"_s);
    Button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(Button, 0, Qt::AlignHCenter | Qt::AlignTop);
    return cell;
}

// Sizes a row button for its caption: at least 65 by 17 pixels, wider and higher when the font needs it.
void FitButton(QPushButton *Button)
{
    const QFontMetrics metrics(Button->font());
    const int width = std::max(ButtonWidth, metrics.horizontalAdvance(Button->text()) + 12);
    const int height = std::max(ButtonHeight, metrics.height() + 4);
    Button->setFixedSize(width, height);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

TStatusW::TStatusW(QTabWidget *APageControl) : QWidget(APageControl)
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
    FGrid = new QTableWidget(0, ColumnCount, this);
    FGrid->setObjectName(u"FGrid"_s);
    FGrid->setHorizontalHeaderLabels(StatusColumnTitles());
    FGrid->verticalHeader()->setVisible(false);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSortingEnabled(false);
    FGrid->setShowGrid(false);
    FGrid->setWordWrap(false);
    FGrid->setItemDelegate(new TGridDelegate(FGrid));
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setSectionsClickable(false);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->horizontalHeader()->setStretchLastSection(false);
    FGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(FGrid);
    FitColumns(FGrid);
    APageControl->addTab(this, QString());
}

TStatusW::~TStatusW() = default;

void TStatusW::Add(const QString &Value)
{
    FStatus.append(Value);
}

void TStatusW::ProcessStatus()
{
    const int rows = int(FStatus.size());
    FGrid->setUpdatesEnabled(false);
    const int buttonHeight = std::max(ButtonHeight, FGrid->fontMetrics().height() + 4);
    FGrid->verticalHeader()->setDefaultSectionSize(buttonHeight + 2);
    FGrid->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const TStatus status = ParseStatusLine(FStatus.at(row));
        const QStringList texts = StatusRowTexts(status);
        for (int col = 0; col < ColumnCount; ++col) {
            QTableWidgetItem *item = FGrid->item(row, col);
            if (!item) {
                item = new QTableWidgetItem();
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                FGrid->setItem(row, col, item);
            }
            item->setText(texts.at(col));
        }
        // Rows keep their button from one rebuild to the next; only the caption changes.
        auto *button = FGrid->cellWidget(row, ButtonColumn)
                           ? FGrid->cellWidget(row, ButtonColumn)->findChild<QPushButton *>()
                           : nullptr;
        if (!button) {
            FGrid->setCellWidget(row, ButtonColumn, MakeButtonCell(FGrid, button));
            connect(button, &QPushButton::clicked, this,
                    [this, button, row] { GridButtonClick(button, ButtonColumn, row); });
        }
        // shown as written: "&" in a thread id is no mnemonic
        button->setText(QString(status.TID).replace(u'&', u"&&"_s));
        FitButton(button);
    }
    FGrid->setUpdatesEnabled(true);
    FitColumns(FGrid);
    FStatus.clear();
}

void TStatusW::ShowHealth(const TSentrel &Link)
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
    FGrid->setVisible(FGrid->rowCount() > 0);
}

void TStatusW::GridButtonClick(QObject *, int ACol, int ARow)
{
    FGrid->selectRow(ARow);
    const QTableWidgetItem *item = FGrid->item(ARow, ACol);
    const QString text = item ? item->text() : QString();
    if (FIdx < 0 || std::size_t(FIdx) >= MonitorSessions.size())
        return;
    MonitorSessions[std::size_t(FIdx)]->Send(u"details %1"_s.arg(text));
}

// ---------------------------------------------------------------------------------------------------------------

TfrmStatus::TfrmStatus(QWidget *AOwner, int PollInterval) : QWidget(AOwner, Qt::Window)
{
    setObjectName(u"frmStatus"_s);
    setWindowTitle(u"Status"_s);
    setFont(QFont(u"Tahoma"_s, 8));
    resize(848, 383);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(u"pcMain"_s);
    pcMain->setDocumentMode(true);
    layout->addWidget(pcMain);
    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName(u"StatusTimer"_s);
    StatusTimer->setInterval(PollInterval);
    connect(StatusTimer, &QTimer::timeout, this, &TfrmStatus::StatusTimerTimer);

    StatusWindow = this;

    FStatusW.reserve(MonitorSessions.size());
    for (std::size_t i = 0; i < MonitorSessions.size(); ++i) {
        auto *page = new TStatusW(pcMain);
        // shown as written: "&" is no mnemonic here
        QString caption = MonitorSessions[i]->Name();
        pcMain->setTabText(pcMain->indexOf(page), caption.replace(u'&', u"&&"_s));
        page->SetIdx(int(i));
        FStatusW.push_back(page);
        connect(MonitorSessions[i].get(), &TSentrel::HealthChanged, this, &TfrmStatus::ShowHealth);
    }
    ShowHealth();

    StatusTimer->start();
    StatusTimerTimer();
}

TfrmStatus::~TfrmStatus()
{
    SavePlacement();
    if (StatusWindow == this)
        StatusWindow = nullptr;
}

void TfrmStatus::StatusTimerTimer()
{
    for (const auto &session : MonitorSessions)
        session->Send(u"status"_s);
    ShowHealth();
}

void TfrmStatus::ShowHealth()
{
    for (std::size_t i = 0; i < FStatusW.size() && i < MonitorSessions.size(); ++i) {
        const TSentrel &link = *MonitorSessions[i];
        FStatusW[i]->ShowHealth(link);
        pcMain->setTabIcon(pcMain->indexOf(FStatusW[i]), DotIcon(LinkStateColor(link)));
        pcMain->setTabToolTip(pcMain->indexOf(FStatusW[i]), link.HealthSummary());
    }
}

void TfrmStatus::DoRecvData(QObject *Sender, const QString &Value)
{
    for (std::size_t i = 0; i < MonitorSessions.size(); ++i) {
        if (MonitorSessions[i].get() != Sender)
            continue;
        if (i >= FStatusW.size())
            return;
        TStatusW *page = FStatusW[i];
        page->Add(Value);
        if (Value.contains(u"[IE"_s))
            page->ProcessStatus();
        return;
    }
}

void TfrmStatus::closeEvent(QCloseEvent *Event)
{
    FormClose();
    Event->accept();
}

void TfrmStatus::FormClose()
{
    SavePlacement();
    StatusTimer->stop();
    for (TStatusW *page : FStatusW)
        delete page;
    FStatusW.clear();
    deleteLater();
    if (StatusWindow == this)
        StatusWindow = nullptr;
}

void TfrmStatus::showEvent(QShowEvent *Event)
{
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        RestorePlacement();
    }
    QWidget::showEvent(Event);
}

void TfrmStatus::RestorePlacement()
{
    QWidget *mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (mainWindow && mainWindow != this) {
        QRect frame = geometry();
        frame.moveCenter(mainWindow->geometry().center());
        move(frame.topLeft());
    }
    RestoreFormPlacement(this);
}

void TfrmStatus::SavePlacement()
{
    if (FPlacementSaved || !FPlacementRestored)
        return;
    FPlacementSaved = true;
    SaveFormPlacement(this);
}

// ---------------------------------------------------------------------------------------------------------------

void InstallStatusWindow(int PollInterval)
{
    CreateStatusWindow = [PollInterval](TfrmMonitor *Owner) {
        auto *window = new TfrmStatus(Owner, PollInterval);
        window->show();
    };
}
