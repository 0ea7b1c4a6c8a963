/*
 * Builds the program's main window. It has a tab control with an overview tab and either one
 * console tab per connection or one shared console, a welcome panel for when no console exists, a
 * bottom bar with Settings, Connect and Disconnect, and a logo link. The window owns the monitor
 * core and takes the hub, server model and alert list from it; hub and console signals drive the
 * tab dots and texts, the tray tooltip and the tray badge through ShowHealth. Server alerts and
 * rule matches pass through two notification throttles to desktop notifications. While a connect
 * or a settings dialog runs, the flags FConnecting and FInSettings block re-entry, and a close
 * request made in that time is replayed once the action ends.
 */
#include "app/ui/MainWindow.h"

#include "app/DesktopNotifier.h"
#include "app/MetricsServer.h"
#include "app/MonitorCore.h"
#include "app/ReverseLookup.h"
#include "app/SyslogReceiver.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/RuleHits.h"
#include "console/RulePreview.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"
#include "status/AlertList.h"
#include "status/NotificationThrottle.h"
#include "status/ServerModel.h"
#include "status/ui/OverviewPage.h"
#include "status/ui/StatusWindow.h"
#include "status/ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here. The wrapper is called
// from the constructor and from ProgramIcon, so the embedded images are registered before they are
// used.
static void InitMainResources()
{
    Q_INIT_RESOURCE(MainResources);
}

// No value is assigned to these runners in this file; RunSettings ignores a runner that is empty.
std::function<bool(QWidget *Owner)> SettingsDialogRunner;
std::function<bool(QWidget *Owner)> NewConnectionDialogRunner;

// The maker's web address as a link: raised (a sunken panel) while the pointer is elsewhere, flat under it.
class TLinkLabel final : public QLabel
{
public:
    explicit TLinkLabel(QWidget *Parent) : QLabel(Parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAlignment(Qt::AlignCenter);
        SetHot(false);
    }

    std::function<void()> OnClick;

    // A narrow window gives the address less room than it needs: it is then left out (the logo beside it still
    // leads there) rather than shown cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // True when the label is at least as wide as its preferred size, that is, when the whole text
    // fits.
    bool Whole() const { return width() >= sizeHint().width(); }

    // Flat look (pointer over the link or the logo) or the resting, pressed look.
    void SetHot(bool Value)
    {
        setFrameStyle(Value ? QFrame::NoFrame : (QFrame::Panel | QFrame::Sunken));
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        // When the text would be cut, nothing is painted at all, the frame included.
        if (Whole())
            QLabel::paintEvent(Event);
    }
    void enterEvent(QEnterEvent *) override { SetHot(true); }
    void leaveEvent(QEvent *) override { SetHot(false); }
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        // Only a release inside the label counts as a click, so pressing and then dragging off
        // does not open the link.
        if (rect().contains(Event->position().toPoint()) && OnClick)
            OnClick();
    }
};

namespace {

// Longest tab caption in characters, the ellipsis included.
constexpr int MaxTabCaption = 64;

// Doubles every & so that it shows as written in a tab caption instead of marking a mnemonic; for
// example, "A&B" becomes "A&&B".
QString EscapeMnemonic(QString Text)
{
    return Text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

QString TMainWindow::Caption()
{
    return QStringLiteral("Karvel - Sentrel " SENTREL_VERSION);
}

QString TMainWindow::BalloonText()
{
    return QStringLiteral("Click the tray icon to restore the window.");
}

// BuildControls runs first because the handlers and calls below use the tray icon, the tab control
// and the actions it creates.
TMainWindow::TMainWindow(QWidget *Parent) : QWidget(Parent)
{
    InitMainResources();
    setObjectName(QStringLiteral("frmMain"));
    FHomeUrl = QStringLiteral(SENTREL_HOME_URL);
    BuildControls();
    setWindowTitle(Caption());
    setWindowIcon(ProgramIcon());

    // The core is a child of the window, but the destructor deletes it explicitly, after the
    // consoles.
    FCore = new TMonitorCore(this);
    FCore->setObjectName(QStringLiteral("FCore"));
    // These pointers are taken from the core for the connections below and for later use.
    FSyslogServer = FCore->SyslogServer();
    FHub = FCore->Hub();
    FServers = FCore->Servers();
    FAlerts = FCore->Alerts();
    connect(FHub, &TLinkHub::LinkAdded, this, &TMainWindow::LinkAdded);
    connect(FHub, &TLinkHub::HealthChanged, this, &TMainWindow::ShowHealth);
    connect(FHub, &TLinkHub::Connected, this, &TMainWindow::ShowHealth);
    connect(FHub, &TLinkHub::Failed, this, &TMainWindow::ShowHealth);
    connect(FServers, &TServerModel::AlertRaised, this, &TMainWindow::AlertRaised);
    FMetrics = new TMetricsServer(FHub, FServers, this);
    FMetrics->setObjectName(QStringLiteral("FMetrics"));
    // a double click on a server of the overview opens its status page
    connect(this, &TMainWindow::OpenServer, this, [this](TMonitorLink *Link) { OpenStatusWindow(this, FHub, Link); });
    FThrottle = new TNotificationThrottle(this);
    FNotifier = new TDesktopNotifier(this);
    // The fallback shows a notification as a tray balloon with a warning icon.
    FNotifier->SetFallback([this](const QString &Summary, const QString &Body) {
        TrayIcon->showMessage(Summary, Body, QSystemTrayIcon::Warning);
    });
    connect(FThrottle, &TNotificationThrottle::Notify, FNotifier, &TDesktopNotifier::Notify);
    // the lines of a rule that notifies: one notification per rule every 30 s, whatever the alerts' setting (the
    // rule asks for them)
    FRuleThrottle = new TNotificationThrottle(this);
    FRuleThrottle->SetTexts(TNotificationThrottle::RuleTexts);
    connect(FRuleThrottle, &TNotificationThrottle::Notify, this,
            [this](const QString &Rule, const QString &Summary, const QString &Body) {
                // each rule's notification takes the place of its last one, never of a server's
                FNotifier->Notify(u"\n"_s + Rule, Summary, Body);
            });
    // Every match reported by the global rule hits object reaches RuleMatched.
    connect(&RuleHits(), &TRuleHits::Matched, this, &TMainWindow::RuleMatched);
    // Applied once here for the settings at start; later calls come through MonitorChanged.
    ApplyMonitorSettings();

    FHealthRefresh = new QTimer(this);
    // Health is redrawn once a second, in addition to the hub's and the consoles' signals.
    FHealthRefresh->setInterval(1000);
    connect(FHealthRefresh, &QTimer::timeout, this, &TMainWindow::ShowHealth);
    FHealthRefresh->start();
    ShowHealth();
    // Before any connection exists, the welcome panel lists the configured servers.
    ShowWelcome();

    TSettingsChanges &changes = SettingsChanges();
    connect(&changes, &TSettingsChanges::ConnectionsChanged, this, &TMainWindow::ShowWelcome);
    connect(&changes, &TSettingsChanges::MonitorChanged, this, &TMainWindow::ApplyMonitorSettings);
    connect(&changes, &TSettingsChanges::MonitorChanged, this, &TMainWindow::ApplyMetricsSettings);
    // once the command line's override is known
    QMetaObject::invokeMethod(this, &TMainWindow::ApplyMetricsSettings, Qt::QueuedConnection);

    // Runs after the centring in BuildControls, so it is applied last.
    RestorePlacement();
    // Queued, so it runs from the event loop after the constructor has returned.
    QMetaObject::invokeMethod(this, &TMainWindow::StartupConnect, Qt::QueuedConnection);
}

// The consoles go first, while the core is still there. The core is then deleted explicitly, and
// the pointer it was taken from is nulled, so the checks in ClearConsoles skip it.
TMainWindow::~TMainWindow()
{
    ClearConsoles();
    delete FCore;
    FCore = nullptr;
    FSyslogServer = nullptr;
}

void TMainWindow::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setDocumentMode(false);
    pcMain->setElideMode(Qt::ElideRight); // many tabs in a narrow window shrink instead of scrolling at once
    // The filter re-fits the welcome panel over the tab control on each resize.
    pcMain->installEventFilter(this);
    layout->addWidget(pcMain, 1);

    // The welcome panel is not a tab. It is a child of the tab control, laid over it by hand and
    // raised above the tabs.
    pnlWelcome = new QWidget(pcMain);
    pnlWelcome->setObjectName(QStringLiteral("pnlWelcome"));
    pnlWelcome->setAutoFillBackground(true);
    auto *welcome = new QVBoxLayout(pnlWelcome);
    welcome->setContentsMargins(24, 24, 24, 24);
    lblWelcome = new QLabel(pnlWelcome);
    lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome->setWordWrap(true);
    welcome->addWidget(lblWelcome);
    // Three columns: name, host:port and link kind. ShowWelcome fills the rows.
    lstWelcomeConnections = new QTableWidget(0, 3, pnlWelcome);
    lstWelcomeConnections->setObjectName(QStringLiteral("lstWelcomeConnections"));
    lstWelcomeConnections->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Host:Port"), QStringLiteral("Link")});
    lstWelcomeConnections->verticalHeader()->setVisible(false);
    lstWelcomeConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstWelcomeConnections->setSelectionMode(QAbstractItemView::NoSelection);
    lstWelcomeConnections->horizontalHeader()->setStretchLastSection(true);
    welcome->addWidget(lstWelcomeConnections, 1);
    auto *welcomeButtons = new QHBoxLayout;
    btnWelcomeAdd = new QPushButton(QStringLiteral("Add a server\u2026"), pnlWelcome);
    btnWelcomeAdd->setObjectName(QStringLiteral("btnWelcomeAdd"));
    btnWelcomeConnect = new QPushButton(QStringLiteral("Connect"), pnlWelcome);
    btnWelcomeConnect->setObjectName(QStringLiteral("btnWelcomeConnect"));
    welcomeButtons->addWidget(btnWelcomeAdd);
    welcomeButtons->addWidget(btnWelcomeConnect);
    welcomeButtons->addStretch(1);
    welcome->addLayout(welcomeButtons);
    welcome->addStretch(0);
    // Add opens the new-connection dialog through RunSettings; Connect calls the same handler as
    // the Connect action.
    connect(btnWelcomeAdd, &QPushButton::clicked, this, [this] { RunSettings(NewConnectionDialogRunner); });
    connect(btnWelcomeConnect, &QPushButton::clicked, this, &TMainWindow::acConnectExecute);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFrameShape(QFrame::NoFrame);
    pnlBottom->setMinimumHeight(31);
    auto *bar = new QHBoxLayout(pnlBottom);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->setSpacing(4);
    layout->addWidget(pnlBottom);

    acSettings = new QAction(QStringLiteral("Settings"), this);
    acSettings->setObjectName(QStringLiteral("acSettings"));
    acConnect = new QAction(QStringLiteral("Connect"), this);
    acConnect->setObjectName(QStringLiteral("acConnect"));
    connect(acSettings, &QAction::triggered, this, &TMainWindow::acSettingsExecute);
    connect(acConnect, &QAction::triggered, this, &TMainWindow::acConnectExecute);
    acDisconnect = new QAction(QStringLiteral("Disconnect"), this);
    acDisconnect->setObjectName(QStringLiteral("acDisconnect"));
    // Disconnect starts disabled; ShowHealth enables it while any link is connected.
    acDisconnect->setEnabled(false);
    connect(acDisconnect, &QAction::triggered, this, &TMainWindow::acDisconnectExecute);

    btnSettings = new QPushButton(acSettings->text(), pnlBottom);
    btnSettings->setObjectName(QStringLiteral("btnSettings"));
    Button1 = new QPushButton(acConnect->text(), pnlBottom);
    Button1->setObjectName(QStringLiteral("Button1"));
    btnDisconnect = new QPushButton(acDisconnect->text(), pnlBottom);
    btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
    btnDisconnect->setEnabled(false);
    // Each bottom button forwards its click to its action and takes the action's enabled state and
    // text on every change. Since the tray menu holds the same actions, the buttons and the menu
    // stay in step.
    for (const auto &pair :
         {std::pair{btnSettings, acSettings}, std::pair{Button1, acConnect}, std::pair{btnDisconnect, acDisconnect}}) {
        // named variables, not a structured binding: clang 14 cannot capture those in a lambda
        QPushButton *const button = pair.first;
        QAction *const action = pair.second;
        button->setMinimumHeight(25);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setText(action->text());
        });
    }
    bar->addWidget(btnSettings);
    bar->addWidget(Button1);
    bar->addWidget(btnDisconnect);
    // Widths are set before the stretch is added; changeEvent sets them again after a font or
    // style change.
    SizeBottomButtons();
    bar->addStretch(1);

    imgKarvel = new QLabel(pnlBottom);
    imgKarvel->setObjectName(QStringLiteral("imgKarvel"));
    imgKarvel->setFixedSize(50, 29);
    imgKarvel->setAlignment(Qt::AlignCenter);
    imgKarvel->setPixmap(QIcon(QStringLiteral(":/sentrel/karvel-logo.svg")).pixmap(QSize(50, 29)));
    imgKarvel->setCursor(Qt::PointingHandCursor);
    imgKarvel->setToolTip(FHomeUrl);
    // The logo's events go to eventFilter: hovering changes the link label's look, and a release
    // opens the address.
    imgKarvel->installEventFilter(this);
    bar->addWidget(imgKarvel);

    lblKarvel = new TLinkLabel(pnlBottom);
    lblKarvel->setObjectName(QStringLiteral("lblKarvel"));
    // Only the host part of the address is shown; if the URL yields no host, the whole address is
    // shown instead.
    QString shown = QUrl(FHomeUrl).host();
    lblKarvel->setText(shown.isEmpty() ? FHomeUrl : shown);
    lblKarvel->setToolTip(FHomeUrl);
    QFont linkFont = lblKarvel->font();
    linkFont.setPixelSize(16);
    linkFont.setBold(true);
    lblKarvel->setFont(linkFont);
    lblKarvel->setMinimumHeight(25);
    lblKarvel->setContentsMargins(6, 0, 6, 0);
    lblKarvel->OnClick = [this] { lblKarvelClick(); };
    bar->addWidget(lblKarvel);

    // Keyboard focus moves through Settings, then Connect, then Disconnect.
    setTabOrder(btnSettings, Button1);
    setTabOrder(Button1, btnDisconnect);
    // A default size, centred on the primary screen's available area.
    resize(865, 423);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        // setGeometry, not move: a move before the window exists takes the position as the frame's, and the
        // window system keeps doing so for the stored placement given later, which names the window's own
        // position; every start and end then moved the stored position by the frame's width
        setGeometry(QRect(frame.topLeft(), size()));
    }

    pmnuTrayIcon = new QMenu(this);
    pmnuTrayIcon->setObjectName(QStringLiteral("pmnuTrayIcon"));
    pmnuShow = pmnuTrayIcon->addAction(QStringLiteral("Open Monitor"));
    pmnuShow->setObjectName(QStringLiteral("pmnuShow"));
    connect(pmnuShow, &QAction::triggered, this, &TMainWindow::pmnuShowClick);
    pmnuTrayIcon->addSeparator();
    // the window's own actions, so that their enabled state is shared
    pmnuConnect = acConnect;
    pmnuDisconnect = acDisconnect;
    pmnuSettings = acSettings;
    pmnuTrayIcon->addAction(acConnect);
    pmnuTrayIcon->addAction(acDisconnect);
    pmnuTrayIcon->addAction(acSettings);
    pmnuTrayIcon->addSeparator();
    pmnuQuit = pmnuTrayIcon->addAction(QStringLiteral("Quit"));
    pmnuQuit->setObjectName(QStringLiteral("pmnuQuit"));
    // Quit closes the window through closeEvent, so it too is deferred while an action runs.
    connect(pmnuQuit, &QAction::triggered, this, &QWidget::close);

    TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(Caption());
    TrayIcon->setContextMenu(pmnuTrayIcon);
    // Only a plain click (Trigger) toggles the window; other activation reasons are ignored here.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger)
            TrayIconClick();
    });
    // Without a notification area the icon stays hidden. ShowAtStart and the minimize handling
    // then fall back to ordinary minimizing.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

// Packs a rule match into an alert for the rule throttle: the rule name goes into Server, the line
// into Text, and the time is now. The origin is not used.
void TMainWindow::RuleMatched(const QString &Rule, const QString & /*Origin*/, const QString &Line)
{
    TAlert match;
    match.Time = QDateTime::currentMSecsSinceEpoch();
    match.Server = Rule;
    match.Text = Line;
    FRuleThrottle->Add(match);
}

// Looks for a console among the current tab's descendants. A tab without one, or no tab at all,
// falls back to the first live console.
TConsoleFrame *TMainWindow::CurrentConsole() const
{
    if (QWidget *page = pcMain->currentWidget()) {
        if (auto *console = page->findChild<TConsoleFrame *>())
            return console;
    }
    // the overview (or the welcome) is in front: the console shown first
    const std::vector<TConsoleFrame *> consoles = Consoles();
    return consoles.empty() ? nullptr : consoles.front();
}

std::vector<TRuleSample> TMainWindow::RecentRuleLines() const
{
    const TConsoleFrame *console = CurrentConsole();
    return console ? ::RecentRuleLines(*console->Model()) : std::vector<TRuleSample>();
}

std::vector<TConsoleFrame *> TMainWindow::Consoles() const
{
    std::vector<TConsoleFrame *> result;
    // Entries that test false are skipped, so the result holds only consoles that still exist.
    for (const auto &console : FConsoles) {
        if (console)
            result.push_back(console.data());
    }
    return result;
}

TOverviewPage *TMainWindow::Overview() const
{
    return FOverview.data();
}

QIcon TMainWindow::ProgramIcon()
{
    InitMainResources();
    // An icon of that name from the desktop theme is preferred; the embedded image is the
    // fallback.
    return QIcon::fromTheme(QStringLiteral("sentrel"), QIcon(QStringLiteral(":/sentrel/sentrel.svg")));
}

void TMainWindow::ShowAtStart(bool Minimized)
{
    // Either the config setting or the caller's flag is enough to start minimized.
    if (GlobalConfig->StartMinimized || Minimized) {
        if (TrayIcon->isVisible()) {
            setWindowState(windowState() | Qt::WindowMinimized);
            return; // stays hidden until the tray icon is clicked
        }
        // Without a tray icon, the window appears minimized on the taskbar.
        showMinimized();
        return;
    }
    show();
}

void TMainWindow::StartupConnect()
{
    // A settings file that could not be read is reported here, with the old name and the name it
    // was kept under.
    if (const auto broken = GlobalConfig->BrokenFile()) {
        MessageBox().Error(QStringLiteral("The settings file \"%1\" could not be read and has been kept as \"%2\"."
                                          "\n\rSentrel starts with default settings.")
                               .arg(broken->OldName, broken->NewName));
    }
    if (GlobalConfig->ConnectAtStartup)
        acConnectExecute();
}

void TMainWindow::SetActionsEnabled(bool Value)
{
    acConnect->setEnabled(Value);
    acSettings->setEnabled(Value);
    // Disconnect is enabled only if the others are and at least one link is connected.
    acDisconnect->setEnabled(Value && FHub->AnyConnected());
}

void TMainWindow::acConnectExecute()
{
    // The boxes keep the window live: a second run, the settings and a close wait for the end of this one.
    if (FConnecting)
        return;
    // The question comes only when consoles exist, since connecting clears them. Choosing not to
    // be asked again writes the config at once.
    if (!Consoles().empty() && GlobalConfig->ConfirmConnect) {
        bool dontAskAgain = false;
        if (!MessageBox().QuestionDontAsk(QStringLiteral("Connect closes the open consoles and clears their text.\n"
                                                         "Connect anew?"),
                                          dontAskAgain))
            return;
        if (dontAskAgain) {
            GlobalConfig->ConfirmConnect = false;
            GlobalConfig->Save();
        }
    }
    // Set before ConnectBody, so LinkAdded accepts the links it adds, and Settings, a second
    // Connect, Disconnect and closing are held off.
    FConnecting = true;
    SetActionsEnabled(false);
    // Both the program's Exception and std::exception end in an error box. After either, the flags
    // and actions below are restored.
    try {
        ConnectBody();
    } catch (const Exception &E) {
        MessageBox().Error(E.Message());
    } catch (const std::exception &E) {
        MessageBox().Error(QString::fromLocal8Bit(E.what()));
    }
    FConnecting = false;
    SetActionsEnabled(true);
    ShowWelcome();
    // several servers open on their overview, a single one on its console
    if (FOverview && pcMain->count() > 1)
        pcMain->setCurrentIndex(FHub->Links().size() > 1 ? pcMain->indexOf(FOverview) : 1);
    if (FCloseDeferred) {
        FCloseDeferred = false;
        // A close requested during the connect is replayed through the queue, after this handler
        // has returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainWindow::ConnectBody()
{
    // The old consoles and all tabs, the overview included, are removed before new links open.
    ClearConsoles();
    // each link added gets its console before it connects (LinkAdded); the first error stops the action
    FCore->OpenActiveConnections();
}

void TMainWindow::LinkAdded(TMonitorLink *Link, int Index)
{
    if (!FConnecting)
        return; // not one of the connect action's links
    // The overview is created with the first accepted link and inserted at tab 0.
    if (!FOverview)
        AddOverview();
    if (GlobalConfig->ConsolePerConnection) {
        auto *page = new QWidget;
        // The link's index goes into the object names, for example TabSheet2 and frmMonitor2.
        page->setObjectName(QStringLiteral("TabSheet%1").arg(Index));
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        // a long stored name (from before names were limited) is cut; the tooltip has it whole
        QString caption = Link->Name();
        // Example: a 70-character name keeps its first 63 characters plus an ellipsis, 64
        // characters in all.
        if (caption.size() > MaxTabCaption)
            caption = caption.left(MaxTabCaption - 1) + QChar(0x2026);
        // The plain caption is kept on the page; ShowHealth builds the tab text from it and
        // appends the state.
        page->setProperty("TabCaption", caption);
        pcMain->addTab(page, EscapeMnemonic(caption));
        auto *console = new TConsoleFrame(page, FHub, Link);
        console->setObjectName(QStringLiteral("frmMonitor%1").arg(Index));
        connect(console, &TConsoleFrame::LinkHealthChanged, this, &TMainWindow::ShowHealth);
        pageLayout->addWidget(console);
        FConsoles.emplace_back(console);
        FCore->AddConsole(console->Feed());
        ShowWelcome(); // the new console takes the place of the welcome at once
    } else if (!FSharedConsole) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheetShared"));
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        page->setProperty("TabCaption", QStringLiteral("All servers"));
        pcMain->addTab(page, QStringLiteral("All servers"));
        auto *console = new TConsoleFrame(page, FHub);
        FSharedConsole = console;
        connect(console, &TConsoleFrame::LinkHealthChanged, this, &TMainWindow::ShowHealth);
        pageLayout->addWidget(console);
        FConsoles.emplace_back(console);
        FCore->AddConsole(console->Feed());
        ShowWelcome(); // the new console takes the place of the welcome at once
    }
    ShowHealth();
}

void TMainWindow::AddOverview()
{
    auto *page = new TOverviewPage(FHub, FServers, FAlerts);
    FOverview = page;
    connect(page, &TOverviewPage::OpenServer, this, &TMainWindow::OpenServer);
    // Inserted at 0 so that it comes before any console tab.
    pcMain->insertTab(0, page, QStringLiteral("Overview"));
}

void TMainWindow::ApplyMonitorSettings()
{
    // Turning desktop notifications off empties the server alert throttle.
    if (!GlobalConfig->DesktopNotifications)
        FThrottle->Clear();
}

// The value is stored. Before the first ApplyMetricsSettings it is only stored, because the queued
// call from the constructor will apply it.
void TMainWindow::SetMetricsOverride(const QString &Value)
{
    FMetricsOverride = Value;
    if (FMetricsApplied)
        ApplyMetricsSettings();
}

void TMainWindow::ApplyMetricsSettings()
{
    // The override wins. When it is empty, the config decides: the trimmed address, or nothing
    // while inactive. "off" means no listener, and any other value is the address. For example,
    // "off" gives an empty wanted value, which only closes the server.
    QString wanted;
    if (FMetricsOverride.isEmpty())
        wanted = GlobalConfig->MetricsActive ? GlobalConfig->MetricsAddress.trimmed() : QString();
    else if (FMetricsOverride != u"off"_s)
        wanted = FMetricsOverride;
    // Nothing happens when the wanted address equals the one applied last, but the first call
    // always goes through.
    if (FMetricsApplied && wanted == FMetricsWanted)
        return;
    FMetricsApplied = true;
    FMetricsWanted = wanted;
    // The server is closed before each new listen, including when only the address changed.
    FMetrics->Close();
    if (wanted.isEmpty())
        return;
    QString error;
    if (!FMetrics->Listen(wanted, error)) {
        // A failed listen is reported in an error box.
        MessageBox().Error(u"Prometheus metrics: %1."_s.arg(error));
    }
}

void TMainWindow::AlertRaised(TMonitorLink * /*Link*/, const TAlert &Alert)
{
    // the core has marked it in the console and listed it
    if (GlobalConfig->DesktopNotifications)
        FThrottle->Add(Alert);
}

void TMainWindow::acDisconnectExecute()
{
    if (FConnecting)
        return;
    // the consoles say "Disconnect ..." for their connected links
    FHub->DisconnectAll();
    ShowHealth();
}

void TMainWindow::ShowHealth()
{
    // A const copy of the hub's links for the tray summary below.
    std::vector<const TMonitorLink *> all;
    for (const TMonitorLink *link : FHub->Links())
        all.push_back(link);
    for (TConsoleFrame *console : Consoles()) {
        // A console's tab is found through its parent widget, the page.
        const int index = console->parentWidget() ? pcMain->indexOf(console->parentWidget()) : -1;
        if (index < 0)
            continue; // the shared console has no tab
        const std::vector<const TMonitorLink *> links = console->Links();
        const TMonitorLink *worst = WorstLink(links);
        // the tab bar is laid out and painted again for every icon set, so only for another colour
        QWidget *page = console->parentWidget();
        // A console without links gets a grey dot.
        const QColor colour = worst ? LinkStateColor(*worst) : QColor(0x9a, 0x9a, 0x9a);
        // A null icon also forces the update, so a tab gets its dot even when the stored colour
        // already matches.
        if (page->property("TabDotColour").value<QColor>() != colour || pcMain->tabIcon(index).isNull()) {
            page->setProperty("TabDotColour", colour);
            pcMain->setTabIcon(index, DotIcon(colour));
        }
        // the name and the state in a word: "Sat1 (live)"
        const QString caption = page->property("TabCaption").toString();
        const QString state = links.empty() ? QStringLiteral("not connected") : LinkGroupText(links);
        // Both parts are escaped, because an & in a name or state would otherwise become a
        // mnemonic.
        const QString text = EscapeMnemonic(caption) + QStringLiteral(" (") + EscapeMnemonic(state) + u')';
        // The text and tooltip are set only when they differ, as with the icon.
        if (pcMain->tabText(index) != text)
            pcMain->setTabText(index, text);
        const QString toolTip = links.empty() ? QStringLiteral("not connected") : LinkGroupToolTip(links);
        if (pcMain->tabToolTip(index) != toolTip)
            pcMain->setTabToolTip(index, toolTip);
    }

    bool noAnswer = false;
    QStringList lines{Caption()};
    if (all.empty())
        lines.append(QStringLiteral("No server connected"));
    for (const TMonitorLink *link : all) {
        // a server that is not live is listed with its cause
        const bool live = link->Health().Started() && link->Health().State() == TLinkState::Live;
        lines.append(
            QStringLiteral("%1: %2").arg(link->Name(), live ? LinkShortSummary(*link) : link->HealthSummary()));
        // The badge is shown if any started link reports NoAnswer.
        noAnswer = noAnswer || (link->Health().Started() && link->Health().State() == TLinkState::NoAnswer);
    }
    const QString toolTip = lines.join(QLatin1Char('\n'));
    if (toolTip != FTrayToolTip) {
        FTrayToolTip = toolTip;
        TrayIcon->setToolTip(toolTip);
    }
    // While a connect runs, SetActionsEnabled keeps Disconnect disabled.
    if (!FConnecting)
        acDisconnect->setEnabled(FHub->AnyConnected());
    // The tray icon is rebuilt only when the badge state changes.
    if (noAnswer != FTrayBadge) {
        FTrayBadge = noAnswer;
        const QIcon base = ProgramIcon();
        TrayIcon->setIcon(noAnswer ? BadgeIcon(base, QColor(0xd0, 0x21, 0x21)) : base);
    }
}

void TMainWindow::ClearConsoles()
{
    // The syslog server is switched off before the consoles go.
    if (FSyslogServer)
        FSyslogServer->SetActive(false);
    // Newest first; then the links end, each sending "exit".
    for (auto it = FConsoles.rbegin(); it != FConsoles.rend(); ++it)
        delete it->data();
    // The list is cleared after the deletes, because its entries pointed to the deleted consoles.
    FConsoles.clear();
    if (FCore)
        FCore->Clear();
    // Tabs are removed from the end. removeTab does not delete the page, so each page, the
    // overview included, is deleted here.
    while (pcMain->count() > 0) {
        QWidget *page = pcMain->widget(pcMain->count() - 1);
        pcMain->removeTab(pcMain->count() - 1);
        delete page;
    }
}

void TMainWindow::ShowWelcome()
{
    // The welcome panel is visible exactly when no console exists.
    const bool none = Consoles().empty();
    pnlWelcome->setVisible(none);
    if (!none)
        return;
    const TConnections &connections = GlobalConfig->Connections;
    // With no configured server, the panel shows a greeting and offers Add. Otherwise it lists the
    // servers and offers Connect.
    const bool first = connections.Count() == 0;
    lblWelcome->setText(
        first ? QStringLiteral("<h3>Welcome to Sentrel</h3><p>Sentrel shows the live log and the status of OSCam "
                               "servers through their monitor port. Add a server to watch: its host name or "
                               "address, the monitor port, and a monitor user (monlevel 4) with its password.</p>")
              : QStringLiteral("<p>Not connected. Configured servers:</p>"));
    lstWelcomeConnections->setVisible(!first);
    btnWelcomeAdd->setVisible(first);
    btnWelcomeConnect->setVisible(!first);
    lstWelcomeConnections->setRowCount(connections.Count());
    for (int i = 0; i < connections.Count(); ++i) {
        const TConnection *c = connections.Items(i);
        // For example, an inactive encrypted connection reads "encrypted, inactive".
        QString link = c->MonitorCrypted ? QStringLiteral("encrypted") : QStringLiteral("plain");
        if (!c->Active)
            link += QStringLiteral(", inactive");
        const QString texts[] = {c->Name, c->Host + QLatin1Char(':') + c->MonitorPort, link};
        for (int col = 0; col < 3; ++col)
            lstWelcomeConnections->setItem(i, col, new QTableWidgetItem(texts[col]));
    }
    lstWelcomeConnections->resizeColumnsToContents();
    // The panel is in no layout, so it is fitted over the tab control by hand and raised above the
    // tabs.
    pnlWelcome->setGeometry(pcMain->rect());
    pnlWelcome->raise();
}

void TMainWindow::FitSharedConsole()
{
    // the welcome covers the page control without a tab
    pnlWelcome->setGeometry(pcMain->rect());
}

void TMainWindow::acSettingsExecute()
{
    RunSettings(SettingsDialogRunner);
}

void TMainWindow::RunSettings(const std::function<bool(QWidget *Owner)> &Runner)
{
    // Nothing runs during a connect, inside another settings dialog, or without a runner. The
    // runner's return value is not used.
    if (FConnecting || FInSettings || !Runner)
        return;
    FInSettings = true;
    try {
        Runner(this);
    } catch (...) {
        FInSettings = false;
        throw;
    }
    FInSettings = false;
    // A close requested while the dialog was open is replayed through the queue.
    if (FCloseDeferred) {
        FCloseDeferred = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainWindow::DoSyslog(const TSyslogMessage &Message)
{
    FCore->DoSyslog(Message);
}

void TMainWindow::DoSyslogNotice(const QString &Text)
{
    FCore->DoSyslogNotice(Text);
}

void TMainWindow::TrayIconClick()
{
    // A tray click toggles the window: a visible, non-minimized window hides, and otherwise it is
    // restored and activated.
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    // The minimized bit is cleared and activation requested before the window is shown and raised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainWindow::BringToFront()
{
    // Same as the restore branch of TrayIconClick, but it never hides the window.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainWindow::pmnuShowClick()
{
    TrayIconClick();
}

void TMainWindow::lblKarvelClick()
{
    QDesktopServices::openUrl(QUrl(FHomeUrl));
}

void TMainWindow::ApplicationEvents1Minimize()
{
    // Without a notification area the window is minimized as usual.
    if (!TrayIcon->isVisible())
        return;
    // The window leaves the taskbar, and a balloon says how to bring it back.
    hide();
    TrayIcon->showMessage(Caption(), BalloonText(), QSystemTrayIcon::Information);
}

void TMainWindow::imgKarvelMouseEnter()
{
    lblKarvel->SetHot(true);
}

void TMainWindow::imgKarvelMouseLeave()
{
    lblKarvel->SetHot(false);
}

void TMainWindow::SizeBottomButtons()
{
    // at least 75 px wide, wider where the font needs it; taken again when the font or style changes
    for (QPushButton *b : {btnSettings, Button1, btnDisconnect}) {
        // The minimum width is reset first and then set to the larger of 75 and the size hint; for
        // example, a hint of 60 gives 75, and a hint of 90 gives 90.
        b->setMinimumWidth(0);
        b->setMinimumWidth(std::max(75, b->sizeHint().width()));
    }
}

void TMainWindow::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    // The check on btnDisconnect skips the sizing until the bottom buttons exist.
    if ((Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) && btnDisconnect)
        SizeBottomButtons();
    // Hiding to the tray waits for the next event loop pass and happens only if the window is
    // still minimized and visible then, so a quick restore cancels it.
    if (Event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible())
                ApplicationEvents1Minimize();
        });
}

bool TMainWindow::eventFilter(QObject *Watched, QEvent *Event)
{
    // The base class's result is returned, so the watched widgets still receive every event.
    if (Watched == pcMain && Event->type() == QEvent::Resize) {
        FitSharedConsole();
    } else if (Watched == imgKarvel) {
        if (Event->type() == QEvent::Enter)
            imgKarvelMouseEnter();
        else if (Event->type() == QEvent::Leave)
            imgKarvelMouseLeave();
        else if (Event->type() == QEvent::MouseButtonRelease)
            lblKarvelClick();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainWindow::closeEvent(QCloseEvent *Event)
{
    if (FConnecting || FInSettings) {
        // Ends as soon as the running action has finished; the dialogs and message boxes it shows are closed.
        FCloseDeferred = true;
        // Starts the repeated closing of modal widgets that stand in the running action's way.
        CloseModalWidgets();
        // The close is refused for now; the running action replays it through the queue when it
        // ends.
        Event->ignore();
        return;
    }
    // The placement is saved only on an accepted close.
    SavePlacement();
    Event->accept();
    Q_EMIT Closed();
}

void TMainWindow::CloseModalWidgets()
{
    // The repeats stop once no close is pending or the action has ended.
    if (!FCloseDeferred || !(FConnecting || FInSettings))
        return;
    // Closes the modal widget on top now, then tries again every 50 ms.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    // A box closed here returns into the dialog below it, or into the action, which may show another.
    QTimer::singleShot(50, this, &TMainWindow::CloseModalWidgets);
}

void TMainWindow::SavePlacement()
{
    SaveFormPlacement(this);
}

void TMainWindow::RestorePlacement()
{
    RestoreFormPlacement(this);
}
