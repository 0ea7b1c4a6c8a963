#pragma once

#include "console/StatusSink.h"
#include "status/ui/StatusPage.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCloseEvent;
class QShowEvent;
class QTabWidget;
class QTimer;

// The status window: one page per monitor client of MonitorSessions (as it was when the window opened, captions
// from the connection names), polled with "status" at once and then every PollInterval ms. It is StatusWindow
// while it exists; closing it frees it, and it is destroyed with the console that owns it. Its placement is kept
// in GlobalConfig's store under "frmStatus\". Main thread only.
class TStatusWindow final : public QWidget, public IStatusSink
{
    Q_OBJECT

public:
    // Builds the window as a top-level window owned by AOwner (may be null in tests), sets StatusWindow, creates
    // the pages and sends the first "status" to every monitor client. The caller shows it.
    explicit TStatusWindow(QWidget *AOwner, int PollInterval = DefaultStatusPollInterval);
    ~TStatusWindow() override;

    // Routes one received line to the page of its sender; a line containing "[IE" ends that server's reply.
    // Lines of unknown senders, or of senders without a page, are ignored.
    void DoRecvData(QObject *Sender, const QString &Value) override;
    // Sends "status" to every monitor client, in index order, and brings the pages' health notices up to date.
    void StatusTimerTimer();
    // Brings the health notice and the tab dot of every page up to date.
    void ShowHealth();

    QTabWidget *pcMain = nullptr;
    QTimer *StatusTimer = nullptr;

    int PageCount() const { return int(FStatusW.size()); }
    TStatusPage *Page(int Index) const { return FStatusW.at(std::size_t(Index)); }

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    // Frees the pages, lets the window go once it has closed and clears StatusWindow.
    void FormClose();
    void RestorePlacement();
    void SavePlacement();

    std::vector<TStatusPage *> FStatusW;
    bool FPlacementRestored = false;
    bool FPlacementSaved = false;
};

// Makes a console's "Status" button open the status window: installs CreateStatusWindow so that it creates a
// TStatusWindow owned by the console and shows it without blocking. Called once by the program at start; tests
// pass a shorter poll interval.
void InstallStatusWindow(int PollInterval = DefaultStatusPollInterval);
