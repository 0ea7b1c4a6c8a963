/*
 * Keeps one top-level window per link hub, with a tab page for each of the hub's monitor links,
 * and feeds those pages from the hub's server model. The constructor builds a page for every link
 * already present and connects the hub's HealthChanged and LinkAdded and the model's ServerChanged
 * and DetailsChanged; each handler finds its page through PageOf. FollowVisiblePage runs on every
 * tab change, show, hide and close, and tells the model which link's page is on screen, switching
 * the old one off before the new one on. Closing saves the placement, reports no visible page,
 * deletes the pages and schedules the window's deletion. OpenStatusWindow reuses a hub's window
 * unless it is closing.
 */
#include "status/ui/StatusWindow.h"

#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"
#include "status/ServerModel.h"
#include "status/ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The open status windows, one per hub at most.
std::vector<QPointer<TStatusWindow>> &OpenWindows()
{
    // Function-local static, built on first use; an entry turns null once its window has been
    // destroyed.
    static std::vector<QPointer<TStatusWindow>> windows;
    return windows;
}

} // namespace

TStatusWindow::TStatusWindow(QWidget *AOwner, TLinkHub *Hub)
    : QWidget(AOwner, Qt::Window), FHub(Hub), FModel(Hub->findChild<TServerModel *>())
{
    setObjectName(u"frmStatus"_s);
    setWindowTitle(u"Status"_s);
    resize(1000, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(u"pcMain"_s);
    pcMain->setDocumentMode(true);
    layout->addWidget(pcMain);

    connect(FHub, &TLinkHub::HealthChanged, this, &TStatusWindow::LinkHealthChanged);
    // A link added later gets a page and its health at once, because ShowHealth only covers
    // existing pages.
    connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Link) {
        AddPage(Link);
        ShowHealth();
    });
    if (FModel) {
        connect(FModel, &TServerModel::ServerChanged, this, &TStatusWindow::ServerChanged);
        connect(FModel, &TServerModel::DetailsChanged, this, &TStatusWindow::DetailsChanged);
    }
    const std::vector<TMonitorLink *> links = FHub->Links();
    FStatusW.reserve(links.size());
    for (TMonitorLink *link : links)
        AddPage(link);
    ShowHealth();
    // Connected after the first pages are added, so adding them never reaches FollowVisiblePage;
    // the model first hears of a visible page from showEvent.
    connect(pcMain, &QTabWidget::currentChanged, this, &TStatusWindow::FollowVisiblePage);
}

TStatusWindow::~TStatusWindow()
{
    // Also covers a window destroyed with its owner without being closed; SavePlacement does
    // nothing the second time, or when the window was never shown.
    SavePlacement();
    // Without this the model would keep treating that link's page as on screen.
    if (FModel && FVisibleLink)
        FModel->SetPageVisible(FVisibleLink, false);
}

void TStatusWindow::AddPage(TMonitorLink *Link)
{
    // No page is added once closing has freed the pages, and no second page is made for the same
    // link.
    if (FClosing || PageOf(Link))
        return;
    auto *page = new TStatusPage(pcMain, FModel);
    // shown as written: "&" is no mnemonic here
    QString caption = Link->Name();
    // replace changes caption in place: "A&B" becomes "A&&B", and the tab shows "A&B".
    pcMain->setTabText(pcMain->indexOf(page), caption.replace(u'&', u"&&"_s));
    page->SetLink(Link);
    FStatusW.push_back(page);
    if (FModel) {
        // Null while the model has nothing for this link yet; the page then stays empty until
        // ServerChanged.
        if (const TServerState *state = FModel->State(Link))
            page->ShowState(*state);
    }
}

TStatusPage *TStatusWindow::PageOf(const TMonitorLink *Link) const
{
    for (TStatusPage *page : FStatusW) {
        // A null Link never matches, not even a page whose link is null.
        if (Link && page->Link() == Link)
            return page;
    }
    return nullptr;
}

void TStatusWindow::ShowLink(const TMonitorLink *Link)
{
    if (TStatusPage *page = PageOf(Link))
        pcMain->setCurrentWidget(page);
}

void TStatusWindow::ServerChanged(TMonitorLink *Link)
{
    TStatusPage *page = PageOf(Link);
    const TServerState *state = FModel ? FModel->State(Link) : nullptr;
    if (page && state)
        page->ShowState(*state);
}

void TStatusWindow::DetailsChanged(TMonitorLink *Link, const QString &Tid)
{
    TStatusPage *page = PageOf(Link);
    const TServerState *state = FModel ? FModel->State(Link) : nullptr;
    if (!page || !state)
        return;
    // Only details the model already holds are passed on; a Tid that is not in State.Details is
    // ignored.
    const auto it = state->Details.find(Tid);
    if (it != state->Details.end())
        page->SetDetails(Tid, it->second);
}

void TStatusWindow::FollowVisiblePage()
{
    TMonitorLink *shown = nullptr;
    // shown stays null while the window is hidden or closing, so the model is told that no page is
    // visible.
    if (isVisible() && !FClosing) {
        if (auto *page = qobject_cast<TStatusPage *>(pcMain->currentWidget()))
            shown = page->Link();
    }
    // Nothing changed, so the model is not told the same thing twice.
    if (shown == FVisibleLink.data())
        return;
    TMonitorLink *before = FVisibleLink.data();
    // Updated even without a model, so that VisibleLink() still reports it.
    FVisibleLink = shown;
    if (!FModel)
        return;
    if (before)
        FModel->SetPageVisible(before, false);
    if (shown)
        FModel->SetPageVisible(shown, true);
}

void TStatusWindow::LinkHealthChanged(TMonitorLink *)
{
    ShowHealth();
}

void TStatusWindow::ShowHealth()
{
    for (TStatusPage *page : FStatusW) {
        const TMonitorLink *link = page->Link();
        // A page whose link has been destroyed is skipped and keeps its last icon and tooltip.
        if (!link)
            continue;
        page->ShowHealth(*link);
        pcMain->setTabIcon(pcMain->indexOf(page), DotIcon(LinkStateColor(*link)));
        pcMain->setTabToolTip(pcMain->indexOf(page), link->HealthSummary());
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
    // Set before FollowVisiblePage so that it reports no visible page, and so that AddPage adds no
    // more pages.
    FClosing = true;
    FollowVisiblePage();
    for (TStatusPage *page : FStatusW)
        delete page;
    FStatusW.clear();
    // Deferred so the close event finishes first; meanwhile Closing() keeps OpenStatusWindow from
    // reusing this window.
    deleteLater();
}

void TStatusWindow::showEvent(QShowEvent *Event)
{
    // Only the first show restores the placement; later shows keep the current geometry.
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        RestorePlacement();
    }
    QWidget::showEvent(Event);
    // By now isVisible() is true, so the current page is reported.
    FollowVisiblePage();
}

void TStatusWindow::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    // After the base hide, isVisible() is false, so the model hears that no page is visible.
    FollowVisiblePage();
}

void TStatusWindow::RestorePlacement()
{
    // The window is first centred on its owner's window; RestoreFormPlacement then replaces that
    // position when a placement is stored.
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
    // Saves once per window, and never for a window that was never shown, which would otherwise
    // store its default size.
    if (FPlacementSaved || !FPlacementRestored)
        return;
    FPlacementSaved = true;
    SaveFormPlacement(this);
}

// ---------------------------------------------------------------------------------------------------------------

void OpenStatusWindow(QWidget *Owner, TLinkHub *Hub, TMonitorLink *Link)
{
    if (!Hub)
        return;
    auto &windows = OpenWindows();
    // Destroyed windows are dropped first, so the loop below never dereferences a null pointer.
    std::erase_if(windows, [](const QPointer<TStatusWindow> &Window) { return Window.isNull(); });
    TStatusWindow *window = nullptr;
    for (const QPointer<TStatusWindow> &open : windows) {
        // A closing window waiting for deleteLater is not reused; a new window is made instead.
        if (open->Hub() == Hub && !open->Closing())
            window = open.data();
    }
    if (!window) {
        window = new TStatusWindow(Owner, Hub);
        windows.emplace_back(window);
    }
    // A null Link, or a link without a page, leaves the current page as it is.
    window->ShowLink(Link);
    window->show();
    window->raise();
    window->activateWindow();
}

void InstallStatusWindow()
{
    CreateStatusWindow = [](TConsoleFrame *Owner, TLinkHub *Hub, TMonitorLink *Link) {
        OpenStatusWindow(Owner, Hub, Link);
    };
}
