#pragma once

#include "app/CheckForUpdate.h"
#include "common/Colors.h"
#include "common/Font.h"
#include "config/SettingsChecks.h"
#include "console/RulePreview.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;
class TClickEdit;
class TColorSwatch;
class TFileNameEdit;
class TListEditor;
class TSpinEdit;

// Name of the autostart entry written by the settings dialog.
inline constexpr char16_t AutostartName[] = u"Karvel - Sentrel";

// Shows Text in an information box with one OK button (the editors' checks).
void ShowInfo(const QString &Text);

// The newest lines of the console in front, as the highlight rules see them (the rule editor's preview).
using TRuleLineSource = std::function<std::vector<TRuleSample>()>;

// Shows the settings dialog modally, without an owner, centred on Parent (the main window; may be null).
// True when it was closed with "Ok": GlobalConfig then holds (and has saved) the new settings. Connection and
// rule edits are in effect either way. Each change is told through SettingsChanges() as it is made. The rule
// editor previews a pattern on the lines of RecentLines (none when it is not given).
bool ExecuteSettingsDialog(QWidget *Parent, TRuleLineSource RecentLines = {});
// The same, opened on the connection page with a new connection started (the first start's welcome uses it).
bool ExecuteSettingsDialogNewConnection(QWidget *Parent);

// What a file dialog of the settings dialog asks for. Filter is in the "description|mask|..." form.
struct TFileDialogRequest
{
    QString Title;
    QString Filter;
    QString DefaultSuffix; // without a dot; empty for none
    QString Current;       // the current name, where the dialog starts
    bool Save = false;     // a save dialog (prompting before an existing file is replaced), else an open dialog
};

// The "description|mask|description|mask" filter form as a file dialog filter ("description (masks);;...").
// "*.*" stands for every file.
QString FileDialogFilter(const QString &Filter);

// The settings dialog: the "Main" and "Syslog Server" pages copied into GlobalConfig by "Ok", and the
// connection and highlight rule lists, changed in GlobalConfig (and saved) by their list editors at once.
// "Ok" raises the SettingsChanges() signals of the sections whose settings it changed, and ChannelNamesChanged
// and SyslogChanged every time (an "Ok" has always read the channel file again and restarted the syslog
// receiver); the list editors raise ConnectionsChanged and RulesChanged for each change of their list, a rule
// import RulesChanged. Controls carry their designer names as objectName. Main thread only; uses GlobalConfig,
// which must exist.
class TSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsDialog(QWidget *Parent = nullptr);
    ~TSettingsDialog() override;

    // Pickers, replaceable by tests. Each gets the current value and gives the chosen one, or nothing when the
    // user cancels. The defaults are the platform's colour, font, file and folder dialogs.
    std::function<std::optional<TColor>(TColor Current)> PickColor;
    std::function<std::optional<TFont>(const TFont &Current)> PickFont;
    std::function<std::optional<QString>(const TFileDialogRequest &Request)> PickFile;
    std::function<std::optional<QString>(const QString &Current)> PickFolder;
    // The lines the rule editor tries a pattern on (the main window's console in front); unset: none.
    TRuleLineSource RecentLines;

    // Working copies of the console font ("Main" page) and of the rule editor's font.
    TFont ConsoleFont;
    TFont RegExFont;

    // Fills the "Main" and "Syslog Server" pages from GlobalConfig (run when the dialog is shown).
    void FormShow();
    // Writes or removes the autostart entry, copies both pages into GlobalConfig, saves it, accepts and tells
    // the changes (see the class comment).
    void btnOkClick();

    void pnlConsoleBackgroundClick();
    void pnlConsoleFontClick();
    void edtConsoleFontClick();

    // "Check now": looks for a newer version on UpdateUrl at once and says the result: the update dialog for a
    // newer version, "Sentrel <v> is the newest version." or the error. The button is disabled while it runs.
    void btnCheckNowClick();
    // Where "Check now" looks and the version it compares with (tests point it at a page of their own).
    QString UpdateUrl = SentrelUpdateUrl();
    QString LocalVersion = QStringLiteral(SENTREL_VERSION);
    int UpdateTimeoutMs = 20000;

    // Shows the connection page and starts a new connection on it.
    void StartNewConnection();
    void ShowConnectionLogFile();

    // Asks for a file name and writes every rule to it; a failure goes to the error box.
    void acRegExExportExecute();
    // Asks for a file name and appends its new rules: the list is saved, RulesChanged raised and "<n> of <m>
    // regular expressions have been successfully imported." shown; a refused file shows its error box and
    // changes nothing.
    void acRegExImportExecute();
    void pnlRegExFontClick();
    void edtRegExFontClick();
    // The rule editor's preview: the pattern tried on RecentLines() within the servers chosen, "matches <n> of the
    // last <m> lines" and the first matching lines. Runs PreviewDelayMs after the last change of the pattern or
    // the servers, and at once when the editor opens.
    void ShowRegExPreview();
    int PreviewDelayMs = 150;
    // Brings each rule's count and last match (TRuleHits) in the rule list up to date; runs when the list is shown
    // and every second while the dialog is open.
    void ShowRuleHits();

    // Dialog frame.
    QTabWidget *pcMain;
    QWidget *tsMain;
    QWidget *tsConnection;
    QWidget *tsRegEx;
    QWidget *tsSyslogServer;
    QWidget *tsMonitor;
    QWidget *pnlFooter;
    QPushButton *btnOk;

    // "Main" page.
    QCheckBox *chkStartWithWindows;
    QCheckBox *chkStartMinimized;
    QCheckBox *chkConnectAtStartup;
    QCheckBox *chkConsolePerConnection;
    QCheckBox *chkCheckForUpdate;
    QPushButton *btnCheckNow;
    // "Desktop colours" / "My colours" (TConsoleColorSource); the two swatches below apply to "My colours".
    QRadioButton *rbConsoleDesktopColors;
    QRadioButton *rbConsoleMyColors;
    TColorSwatch *pnlConsoleBackground;
    TColorSwatch *pnlConsoleFont;
    TClickEdit *edtConsoleFont;
    TSpinEdit *edtConsoleMaxLine;
    QCheckBox *chkConsoleDateOnEveryLine;
    TFileNameEdit *edtCCcamChannelInfoFile;
    QCheckBox *chkLogToFile;
    TFileNameEdit *edtLogToFilePath;
    QGroupBox *gbLogSize;
    TSpinEdit *edtLogToFileMaxSize;
    TSpinEdit *edtLogToFileMaxHistory;

    // "Syslog Server" page.
    QCheckBox *chkSyslogServerActive;
    TSpinEdit *edtSyslogServerPort;
    QCheckBox *chkSyslogServerResolveIp;
    QLineEdit *edtSyslogServerProcesses;
    QLineEdit *edtSyslogServerBindAddress;
    QLineEdit *edtSyslogServerAllowedSenders;

    // "Watch" page: status polls, alerts and notifications.
    TSpinEdit *edtStatusPollInterval;
    TSpinEdit *edtExpiryWarningDays;
    TSpinEdit *edtNotFoundThreshold;
    TSpinEdit *edtNotFoundMinimum;
    QCheckBox *chkClientAlerts;
    QCheckBox *chkDesktopNotifications;
    QCheckBox *chkMetricsActive;
    QLineEdit *edtMetricsAddress;

    // "Connections" page: its list editor, and the editor's parts by their designer names.
    TListEditor *pcConnection;
    QWidget *tsConnectionList;
    QWidget *tsConnectionProperties;
    QListWidget *lbxConnections;
    QPushButton *btnConnectionNew;
    QPushButton *brnConnectionEdit;
    QPushButton *btnConnectionDelete;
    QToolButton *btnConnectionMoveUp;
    QToolButton *btnConnectionMoveDown;
    QCheckBox *chkConnectionActive;
    QLineEdit *edtConnectionName;
    QLineEdit *edtConnectionHost;
    TSpinEdit *edtConnectionMonitorPort;
    QLineEdit *edtConnectionMonitorUser;
    QLineEdit *edtConnectionMonitorPass;
    QCheckBox *chkConnectionMonitorCrypted;
    QCheckBox *chkConnectionSyslog;
    QPushButton *btnConnectionOk;
    QPushButton *btnConnectionCancel;

    // "Regular Expressions" page: its list editor, and the editor's parts by their designer names.
    TListEditor *pcRegEx;
    QWidget *tsRegExList;
    QWidget *tsRegExProperties;
    QListWidget *lbxRegEx;
    QPushButton *btnRegExImport;
    QPushButton *btnRegExExport;
    QPushButton *btnRegExNew;
    QPushButton *btnRegExEdit;
    QPushButton *btnRegExDelete;
    QToolButton *btnRegExMoveUp;
    QToolButton *btnRegExMoveDown;
    QLineEdit *edtRegExName;
    QLineEdit *edtRegEx;
    QLabel *lblConnectionLogFile; // the file the edited connection's console logs to
    QLabel *lblRegExError;        // why the pattern does not compile; hidden while it does
    TColorSwatch *pnlRegExFont;
    TClickEdit *edtRegExFont;
    TFileNameEdit *edtRegExSound;
    QCheckBox *chkRegExHide;
    QCheckBox *chkRegExOwnFont;    // the rule's font family and size instead of the console's
    QCheckBox *chkRegExNotify;     // matching lines go to the desktop
    QCheckBox *chkRegExAllServers; // the rule applies to every server
    QListWidget *lstRegExServers;  // else to the connections checked here
    QLabel *lblRegExPreview;       // "matches <n> of the last <m> lines"
    QListWidget *lstRegExPreview;  // the first matching lines
    QTimer *tmrRegExPreview;
    QTimer *tmrRuleHits;
    QPushButton *btnRegExOk;
    QPushButton *btnRegExCancel;

    // Commands.
    QAction *acConnectionNew;
    QAction *acConnectionEdit;
    QAction *acConnectionDelete;
    QAction *acConnectionOk;
    QAction *acConnectionCancel;
    QAction *acConnectionMoveUp;
    QAction *acConnectionMoveDown;
    QAction *acRegExNew;
    QAction *acRegExEdit;
    QAction *acRegExDelete;
    QAction *acRegExOk;
    QAction *acRegExCancel;
    QAction *acRegExMoveUp;
    QAction *acRegExMoveDown;
    QAction *acRegExExport;
    QAction *acRegExImport;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void FormCreate();
    void AlignLabelColumns();
    QWidget *CreateMainPage();
    QWidget *CreateSyslogServerPage();
    QWidget *CreateMonitorPage();
    QWidget *CreateConnectionPage();
    QWidget *CreateRegExPage();
    QAction *CreateAction(const char *Name, const QString &Caption, void (TSettingsDialog::*Handler)());

    void ShowConsoleFont();
    // The connection editor's hooks (TListEditor).
    bool FillNewConnection();
    void FillConnection(int Index);
    bool StoreConnection(int Index);
    // The rule editor's hooks.
    void FillNewRule();
    void FillRule(int Index);
    bool StoreRule(int Index);

    void ShowRegExFont();
    // The font matching lines are drawn in: RegExFont, in the console font's family and size unless
    // chkRegExOwnFont is checked.
    TFont ShownRegExFont() const;
    void ShowRegExError();
    // Fills the server list: every connection, and the servers of Servers that are none (any longer), checked as
    // Servers says; "All servers" when it is empty.
    void FillRuleServers(const QStringList &Servers);
    // The servers checked in the list, in its order.
    QStringList CheckedRuleServers() const;
    // Shows an editor's problem and puts the focus on its field.
    void ShowProblem(const TSettingsProblem &Problem);
    void pcMainChange(int Index);
    // The lock while an editor page is shown: Locked hides the other main tabs and disables "Ok".
    void LockForEditor(QWidget *Page, bool Locked);
};
