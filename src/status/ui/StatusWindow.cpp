#include "status/ui/StatusWindow.h"

#include "console/LinkHub.h"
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

TStatusWindow::TStatusWindow(QWidget *AOwner, TLinkHub *Hub, int PollInterval) : QWidget(AOwner, Qt::Window), FHub(Hub)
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

    FHub->SetStatusReceiver(this);
    connect(FHub, &TLinkHub::StatusLine, this, &TStatusWindow::DoRecvData);
    connect(FHub, &TLinkHub::HealthChanged, this, &TStatusWindow::LinkHealthChanged);

    const std::vector<TMonitorLink *> links = FHub->Links();
    FStatusW.reserve(links.size());
    for (TMonitorLink *link : links) {
        auto *page = new TStatusPage(pcMain);
        // shown as written: "&" is no mnemonic here
        QString caption = link->Name();
        pcMain->setTabText(pcMain->indexOf(page), caption.replace(u'&', u"&&"_s));
        page->SetLink(link);
        FStatusW.push_back(page);
    }
    ShowHealth();

    for (TMonitorLink *link : links) {
        if (link->Answering())
            FAnswering.insert(link); // asked by the first poll below
    }
    StatusTimer->start();
    StatusTimerTimer();
}

TStatusWindow::~TStatusWindow()
{
    SavePlacement();
    if (FHub->StatusReceiver() == this)
        FHub->SetStatusReceiver(nullptr);
}

void TStatusWindow::StatusTimerTimer()
{
    // a link that is not answering is asked nothing beyond its own knocks, which back off: each "status" to a
    // server that rejects the link would be one more rejection in its log
    for (TMonitorLink *link : FHub->Links()) {
        if (link->Answering())
            link->Send(u"status"_s);
    }
    ShowHealth();
}

void TStatusWindow::LinkHealthChanged(TMonitorLink *Link)
{
    // a link that starts answering is asked at once, not only at the next poll
    const bool answering = Link && Link->Answering();
    if (answering && !FAnswering.contains(Link))
        Link->Send(u"status"_s);
    if (answering)
        FAnswering.insert(Link);
    else
        FAnswering.remove(Link);
    ShowHealth();
}

void TStatusWindow::ShowHealth()
{
    for (TStatusPage *page : FStatusW) {
        const TMonitorLink *link = page->Link();
        if (!link)
            continue;
        page->ShowHealth(*link);
        pcMain->setTabIcon(pcMain->indexOf(page), DotIcon(LinkStateColor(*link)));
        pcMain->setTabToolTip(pcMain->indexOf(page), link->HealthSummary());
    }
}

void TStatusWindow::DoRecvData(TMonitorLink *Link, const QString &Value)
{
    try {
        for (TStatusPage *page : FStatusW) {
            if (page->Link() != Link)
                continue;
            page->Add(Value);
            if (Value.contains(u"[IE"_s))
                page->ProcessStatus();
            return;
        }
    } catch (...) {
        // a reply that cannot be shown is dropped, as any received line that fails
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
    if (FHub->StatusReceiver() == this)
        FHub->SetStatusReceiver(nullptr);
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
    CreateStatusWindow = [PollInterval](TConsoleFrame *Owner, TLinkHub *Hub) {
        auto *window = new TStatusWindow(Owner, Hub, PollInterval);
        window->show();
    };
}
