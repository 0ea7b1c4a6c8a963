#pragma once

#include "status/ui/StatusPage.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <vector>

class QCloseEvent;
class QShowEvent;
class QTabWidget;
class QTimer;
class TLinkHub;
class TMonitorLink;

// The status window: one page per monitor link of its hub (as it was when the window opened, captions from the
// connection names), polled with "status" at once and then every PollInterval ms, each link only while it is
// answering (TMonitorLink::Answering: a link without answer is left to its own knocks). It is the hub's status receiver
// while it is open and takes the status lines from the hub's StatusLine; closing it frees it, and it is destroyed
// with the console that owns it. Its placement is kept
// in GlobalConfig's store under "frmStatus\". Main thread only.
class TStatusWindow final : public QWidget
{
    Q_OBJECT

public:
    // Builds the window as a top-level window owned by AOwner (may be null in tests), becomes Hub's status
    // receiver, creates the pages and sends the first "status" to every answering link. The caller shows it. Hub
    // outlives the window.
    TStatusWindow(QWidget *AOwner, TLinkHub *Hub, int PollInterval = DefaultStatusPollInterval);
    ~TStatusWindow() override;

    // Routes one received status line to the page of its link; a line containing "[IE" ends that server's reply.
    // Lines of links without a page are ignored.
    void DoRecvData(TMonitorLink *Link, const QString &Value);
    // Sends "status" to every answering link of the hub, in their order, and brings the pages' health notices up to
    // date.
    void StatusTimerTimer();
    // Brings the health notice and the tab dot of every page up to date.
    void ShowHealth();
    void LinkHealthChanged(TMonitorLink *Link);

    QTabWidget *pcMain = nullptr;
    QTimer *StatusTimer = nullptr;

    int PageCount() const { return int(FStatusW.size()); }
    TStatusPage *Page(int Index) const { return FStatusW.at(std::size_t(Index)); }

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    // Frees the pages, lets the window go once it has closed and stops being the hub's status receiver.
    void FormClose();
    void RestorePlacement();
    void SavePlacement();

    TLinkHub *FHub = nullptr;
    std::vector<TStatusPage *> FStatusW;
    // The links that were answering at their last change of health.
    QSet<const TMonitorLink *> FAnswering;
    bool FPlacementRestored = false;
    bool FPlacementSaved = false;
};

// Makes a console's "Status" button open the status window: installs CreateStatusWindow so that it creates a
// TStatusWindow over the console's hub, owned by the console, and shows it without blocking. Called once by the program
// at start; tests pass a shorter poll interval.
void InstallStatusWindow(int PollInterval = DefaultStatusPollInterval);
