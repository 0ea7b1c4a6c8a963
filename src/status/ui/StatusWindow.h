#pragma once

#include "status/ui/StatusPage.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QCloseEvent;
class QHideEvent;
class QShowEvent;
class QTabWidget;
class TLinkHub;
class TMonitorLink;
class TServerModel;

// The status window: one page per monitor link of its hub (those present when it opened and those added later,
// captions from the connection names), each showing what the hub's server model (the TServerModel child of the
// hub) knows of that link's server. The window asks nothing itself: it tells the model which page is on screen
// (SetPageVisible, so that the model polls that server more often), updates a page on the model's ServerChanged
// and DetailsChanged, and shows each link's health on its tab. Without a model the pages stay empty. Closing it
// frees it; it is destroyed with its owner. Its placement is kept in GlobalConfig's store under "frmStatus\".
// Main thread only.
class TStatusWindow final : public QWidget
{
    Q_OBJECT

public:
    // Builds the window as a top-level window owned by AOwner (may be null in tests) with a page per link of Hub.
    // The caller shows it. Hub outlives the window.
    TStatusWindow(QWidget *AOwner, TLinkHub *Hub);
    ~TStatusWindow() override;

    TLinkHub *Hub() const { return FHub; }
    // True once the window was closed (it is freed at the next turn of the event loop).
    bool Closing() const { return FClosing; }
    // The hub's server model (null when the hub has none).
    TServerModel *ServerModel() const { return FModel.data(); }

    // Makes the page of Link the current one (nothing for a link without a page).
    void ShowLink(const TMonitorLink *Link);
    // The page of Link (null: none).
    TStatusPage *PageOf(const TMonitorLink *Link) const;
    // The link whose page the model was last told is visible (null while the window is hidden).
    TMonitorLink *VisibleLink() const { return FVisibleLink.data(); }

    // Brings the health notice and the tab dot of every page up to date.
    void ShowHealth();
    void LinkHealthChanged(TMonitorLink *Link);

    QTabWidget *pcMain = nullptr;

    int PageCount() const { return int(FStatusW.size()); }
    TStatusPage *Page(int Index) const { return FStatusW.at(std::size_t(Index)); }

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void AddPage(TMonitorLink *Link);
    void ServerChanged(TMonitorLink *Link);
    void DetailsChanged(TMonitorLink *Link, const QString &Tid);
    // Tells the model which page is on screen: the current page while the window is visible, none otherwise.
    void FollowVisiblePage();
    // Tells the model no page is visible, frees the pages and lets the window go once it has closed.
    void FormClose();
    void RestorePlacement();
    void SavePlacement();

    TLinkHub *FHub = nullptr;
    QPointer<TServerModel> FModel;
    std::vector<TStatusPage *> FStatusW;
    QPointer<TMonitorLink> FVisibleLink;
    bool FClosing = false;
    bool FPlacementRestored = false;
    bool FPlacementSaved = false;
};

// Opens the status window of Hub, or raises it when it is open, at the page of Link (null: the page shown
// before, or the first). The window is created owned by Owner. Called by a console's "Status" button and by the
// overview.
void OpenStatusWindow(QWidget *Owner, TLinkHub *Hub, TMonitorLink *Link);

// Makes a console's "Status" button open the status window (OpenStatusWindow at the console's link): installs
// CreateStatusWindow. Called once by the program at start.
void InstallStatusWindow();
