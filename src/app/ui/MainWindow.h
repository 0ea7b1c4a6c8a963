#pragma once

#include "app/SyslogMessage.h"
#include "console/RulePreview.h"
#include "protocol/MonitorLink.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class TLinkLabel;
class TMonitorCore;
class TSyslogReceiver;
class TConsoleFrame;
class TLinkHub;
class TMetricsServer;
class TMonitorLink;
class TAlertList;
class TDesktopNotifier;
class TNotificationThrottle;
class TOverviewPage;
class TServerModel;
struct TAlert;

// Shows the settings dialog modally over Owner; true when it was closed with OK (the dialog has then copied
// its pages into GlobalConfig, saved it and told the changes through SettingsChanges(), which the main window
// follows). Installed by the application; unset, "Settings" does nothing.
extern std::function<bool(QWidget *Owner)> SettingsDialogRunner;
// The same, opened on the connection page with a new connection started (the welcome's button). Installed by
// the application; unset, the button does nothing.
extern std::function<bool(QWidget *Owner)> NewConnectionDialogRunner;

// The main window: the overview of every server, then one page per console (or one page for the shared console),
// the Settings and Connect buttons, the maker's logo and link, the tray icon, and the syslog receiver. It owns the
// hub of the monitor links and the model of their servers, whose alerts it marks in the consoles, lists and
// notifies; its connect action has the hub open the links of GlobalConfig and builds the consoles that show
// them (the links connect in the background, the action returns at once); it follows the settings as they change
// (SettingsChanges(): the channel names, the receiver's settings, the welcome). GlobalConfig must exist while the
// window does. Main thread only.
class TMainWindow final : public QWidget
{
    Q_OBJECT

public:
    // FormCreate: caption, tray icon and balloon, the syslog receiver (off), the window placement of the last
    // run, and the queued start-up call that connects when ConnectAtStartup is set.
    explicit TMainWindow(QWidget *Parent = nullptr);
    // FormDestroy: ClearConsoles, then frees the syslog receiver.
    ~TMainWindow() override;

    // Shows the window at program start: hidden in the tray and minimized when StartMinimized is set (or
    // Minimized, the command line's request for this start) and a tray exists, minimized when there is no tray,
    // normally otherwise.
    void ShowAtStart(bool Minimized = false);

    // The program's icon: "sentrel" from the icon theme when installed, the built-in one otherwise.
    static QIcon ProgramIcon();

    // The monitor links of the window's consoles (its intervals are the ones tests shorten).
    TLinkHub *Hub() const { return FHub; }
    // What is known of the hub's servers (a child of the hub; follows the settings' watch section).
    TServerModel *Servers() const { return FServers; }
    // The Prometheus metrics of the hub and its model over HTTP: on at MetricsAddress while MetricsActive is set,
    // unless the command line decided for this start (SetMetricsOverride).
    TMetricsServer *Metrics() const { return FMetrics; }
    // The command line's --metrics for this start: "off" serves none, "ADDRESS:PORT" serves there whatever the
    // settings say, empty follows the settings. Set before the event loop runs (the window applies it then).
    void SetMetricsOverride(const QString &Value);
    // Every alert and resolution of the model since the start (the overview page shows it).
    TAlertList *Alerts() const { return FAlerts; }
    // The overview page, first in pcMain while consoles exist (null otherwise).
    TOverviewPage *Overview() const;
    // The way alerts reach the desktop: at most one notification per server every 30 s, through the notifier
    // (the tray icon's balloon where no notification service answers). Tests give the notifier a fake service.
    TNotificationThrottle *Throttle() const { return FThrottle; }
    TDesktopNotifier *Notifier() const { return FNotifier; }
    // The way the lines of a highlight rule that notifies (TRuleHits::Matched) reach the desktop: at most one
    // notification per rule every 30 s, the rest counted in the next.
    TNotificationThrottle *RuleThrottle() const { return FRuleThrottle; }
    // The console in front (the first console while the overview is), or null.
    TConsoleFrame *CurrentConsole() const;
    // Its newest lines as the highlight rules see them, for the rule editor's preview.
    std::vector<TRuleSample> RecentRuleLines() const;
    // Consoles owned by this window, oldest first.
    std::vector<TConsoleFrame *> Consoles() const;
    TSyslogReceiver *SyslogServer() const { return FSyslogServer; }
    // The monitor the window shows (its hub, server model, alert list, syslog receiver and consoles).
    TMonitorCore *Core() const { return FCore; }
    // True while the connect action runs (it may show a question or an error box).
    bool Connecting() const { return FConnecting; }

    // Controls, with their designer names.
    QTabWidget *pcMain = nullptr;
    QFrame *pnlBottom = nullptr;
    QPushButton *btnSettings = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *imgKarvel = nullptr;
    TLinkLabel *lblKarvel = nullptr;
    QAction *acSettings = nullptr;
    QAction *acConnect = nullptr;
    // Sends "exit" to every server that answered and closes the links; the consoles and their text stay.
    QAction *acDisconnect = nullptr;
    QPushButton *btnDisconnect = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *pmnuTrayIcon = nullptr;
    // Shown in the console area while no console exists: a welcome with "Add a server…" when no connection is
    // configured, else the configured connections (name, host:port, plain or encrypted) with "Connect".
    QWidget *pnlWelcome = nullptr;
    QLabel *lblWelcome = nullptr;
    QTableWidget *lstWelcomeConnections = nullptr;
    QPushButton *btnWelcomeAdd = nullptr;
    QPushButton *btnWelcomeConnect = nullptr;
    QAction *pmnuShow = nullptr;
    QAction *pmnuConnect = nullptr;
    QAction *pmnuDisconnect = nullptr;
    QAction *pmnuSettings = nullptr;
    QAction *pmnuQuit = nullptr;

    // Brings the health shown on the tabs (a coloured dot and the state in the tooltip) and on the tray icon (a
    // red badge while any server gives no answer; the tooltip lists every server's state) up to date. Runs at
    // every change of a link's health and once a second.
    void ShowHealth();
    // The tray icon's tooltip text as last set.
    QString TrayToolTip() const { return FTrayToolTip; }
    // True while the tray icon carries the "no answer" badge.
    bool TrayBadge() const { return FTrayBadge; }

    // The window caption and the balloon text.
    static QString Caption();
    static QString BalloonText();

    // The receiver's messages: relays an admitted message to every console marked for syslog, newest first, as
    // "[SYSLOG]<time> <process> <content>" from the sender's address (or its name with ResolveIp).
    void DoSyslog(const TSyslogMessage &Message);
    // The receiver's notices (messages the system dropped): to every console marked for syslog, newest first,
    // as the program's own lines.
    void DoSyslogNotice(const QString &Text);

Q_SIGNALS:
    // The window was closed (by the user, the tray or a termination signal) and the program should end.
    void Closed();
    // The user asked for the status of Link's server (a double click in the overview).
    void OpenServer(TMonitorLink *Link);

public Q_SLOTS:
    void acConnectExecute();
    void acDisconnectExecute();
    void acSettingsExecute();
    void TrayIconClick();
    // Shows the window, out of the tray or from minimized, and brings it to the front (a second start asked).
    void BringToFront();
    void pmnuShowClick();
    void lblKarvelClick();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void SizeBottomButtons();
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void BuildControls();
    void StartupConnect();
    void ConnectBody();
    // A link the hub added during the connect action: its own console page, or the shared console.
    void LinkAdded(TMonitorLink *Link, int Index);
    void ClearConsoles();
    void SetActionsEnabled(bool Value);
    // Shows or hides pnlWelcome and fills it from GlobalConfig.
    void ShowWelcome();
    // Runs a settings dialog; what it changes reaches the window through the settings signals.
    void RunSettings(const std::function<bool(QWidget *Owner)> &Runner);
    // Follows the settings' watch section (MonitorChanged; the core gives it to the server model): notifications
    // turned off forget the alerts waiting for theirs.
    void ApplyMonitorSettings();
    // Serves the metrics where the settings (or the command line's override) say, or stops serving them; nothing
    // when that did not change since the last call. A failure is shown once, naming the address and the reason.
    void ApplyMetricsSettings();
    // An alert or resolution of the model, which the core has marked in the console and listed: a desktop
    // notification when they are on.
    void AlertRaised(TMonitorLink *Link, const TAlert &Alert);
    // A line of a highlight rule that notifies: to the desktop through the rule throttle.
    void RuleMatched(const QString &Rule, const QString &Origin, const QString &Line);
    // The overview page as the first tab (at the first link of a connect action).
    void AddOverview();
    // While a close waits for the running action: closes the modal dialog or message box on top, again every
    // 50 ms until the action has finished.
    void CloseModalWidgets();
    void ApplicationEvents1Minimize();
    void imgKarvelMouseEnter();
    void imgKarvelMouseLeave();
    void FitSharedConsole();
    void RestorePlacement();
    void SavePlacement();

    QTimer *FHealthRefresh = nullptr;
    QString FTrayToolTip;
    bool FTrayBadge = false;
    // The monitor without its views: the hub, the server model, the alert list, the syslog receiver.
    TMonitorCore *FCore = nullptr;
    TSyslogReceiver *FSyslogServer = nullptr;
    TLinkHub *FHub = nullptr;
    TServerModel *FServers = nullptr;
    TMetricsServer *FMetrics = nullptr;
    QString FMetricsOverride;
    // The endpoint ApplyMetricsSettings last served or tried (empty: none), and whether it was called yet.
    QString FMetricsWanted;
    bool FMetricsApplied = false;
    TAlertList *FAlerts = nullptr;
    TNotificationThrottle *FThrottle = nullptr;
    TNotificationThrottle *FRuleThrottle = nullptr;
    TDesktopNotifier *FNotifier = nullptr;
    QPointer<TOverviewPage> FOverview;
    // The shared console while one exists.
    QPointer<TConsoleFrame> FSharedConsole;
    std::vector<QPointer<TConsoleFrame>> FConsoles;
    bool FConnecting = false;
    bool FInSettings = false;
    bool FCloseDeferred = false;
    QString FHomeUrl;
};
