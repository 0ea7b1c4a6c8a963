#include "status/ui/StatusWindow.h"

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

TStatusWindow::TStatusWindow(QWidget *AOwner, int PollInterval) : QWidget(AOwner, Qt::Window)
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
    connect(StatusTimer, &QTimer::timeout, this, &TStatusWindow::StatusTimerTimer);

    StatusWindow = this;

    FStatusW.reserve(MonitorSessions.size());
    for (std::size_t i = 0; i < MonitorSessions.size(); ++i) {
        auto *page = new TStatusPage(pcMain);
        // shown as written: "&" is no mnemonic here
        QString caption = MonitorSessions[i]->Name();
        pcMain->setTabText(pcMain->indexOf(page), caption.replace(u'&', u"&&"_s));
        page->SetIdx(int(i));
        FStatusW.push_back(page);
        connect(MonitorSessions[i].get(), &TMonitorLink::HealthChanged, this, &TStatusWindow::ShowHealth);
    }
    ShowHealth();

    StatusTimer->start();
    StatusTimerTimer();
}

TStatusWindow::~TStatusWindow()
{
    SavePlacement();
    if (StatusWindow == this)
        StatusWindow = nullptr;
}

void TStatusWindow::StatusTimerTimer()
{
    for (const auto &session : MonitorSessions)
        session->Send(u"status"_s);
    ShowHealth();
}

void TStatusWindow::ShowHealth()
{
    for (std::size_t i = 0; i < FStatusW.size() && i < MonitorSessions.size(); ++i) {
        const TMonitorLink &link = *MonitorSessions[i];
        FStatusW[i]->ShowHealth(link);
        pcMain->setTabIcon(pcMain->indexOf(FStatusW[i]), DotIcon(LinkStateColor(link)));
        pcMain->setTabToolTip(pcMain->indexOf(FStatusW[i]), link.HealthSummary());
    }
}

void TStatusWindow::DoRecvData(QObject *Sender, const QString &Value)
{
    for (std::size_t i = 0; i < MonitorSessions.size(); ++i) {
        if (MonitorSessions[i].get() != Sender)
            continue;
        if (i >= FStatusW.size())
            return;
        TStatusPage *page = FStatusW[i];
        page->Add(Value);
        if (Value.contains(u"[IE"_s))
            page->ProcessStatus();
        return;
    }
}

void TStatusWindow::closeEvent(QCloseEvent *Event)
{
    FormClose();
    Event->accept();
}

void TStatusWindow::FormClose()
{
    SavePlacement();
    StatusTimer->stop();
    for (TStatusPage *page : FStatusW)
        delete page;
    FStatusW.clear();
    deleteLater();
    if (StatusWindow == this)
        StatusWindow = nullptr;
}

void TStatusWindow::showEvent(QShowEvent *Event)
{
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        RestorePlacement();
    }
    QWidget::showEvent(Event);
}

void TStatusWindow::RestorePlacement()
{
    QWidget *mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (mainWindow && mainWindow != this) {
        QRect frame = geometry();
        frame.moveCenter(mainWindow->geometry().center());
        move(frame.topLeft());
    }
    RestoreFormPlacement(this);
}

void TStatusWindow::SavePlacement()
{
    if (FPlacementSaved || !FPlacementRestored)
        return;
    FPlacementSaved = true;
    SaveFormPlacement(this);
}

// ---------------------------------------------------------------------------------------------------------------

void InstallStatusWindow(int PollInterval)
{
    CreateStatusWindow = [PollInterval](TConsoleFrame *Owner) {
        auto *window = new TStatusWindow(Owner, PollInterval);
        window->show();
    };
}
