#pragma once

#include "common/Font.h"
#include "console/LineStore.h"
#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TConnection;
class TLinkHub;
class TRotatingLogFile;
class TRegex;
class TMonitorLink;
class TConsoleFrame;

// Opens the status window over the links of Hub with Owner as its owner; installed by the application (the status
// window lives in a layer above the console). Unset: "Status" does nothing.
extern std::function<void(TConsoleFrame *Owner, TLinkHub *Hub)> CreateStatusWindow;

// True when Pattern (a PCRE2 pattern, see common/Regex.h) matches Subject; false when either is empty. Throws
// ERegex when Pattern does not compile.
bool RegExMatches(const QString &Subject, const QString &Pattern);
// Suspend and resume redrawing and change notifications of a console view. One counter for all views: the
// outermost Begin suspends, the matching End resumes; nested pairs act once.
void BeginConsoleUpdate(QWidget *Edit);
void EndConsoleUpdate(QWidget *Edit);

// One console: a bar of controls above a read-only view of log lines. Takes lines from its monitor links (through
// the signals of their hub), from the syslog relay and from itself through DoLog, which rewrites channel numbers,
// writes the log file and applies the lock, the filter and the highlight rules of GlobalConfig before it shows the line
// as
// "<origin>: <text>" or "<origin>(filtered): <text>".
//
// The view (TConsoleView) keeps every line DoLog takes in, up to ConsoleMaxLine, whatever the lock and the filter
// say: they decide only which lines are displayed, and a change of the filter or the end of the lock displays
// the kept lines again by the new rule. An invalid filter pattern is shown beside the box and displays every
// line until it is fixed. The view is brought up to date once per turn of the event loop: DoLog puts each line
// into it at once, and the trimming to ConsoleMaxLine, the scroll range and the painting happen when control
// returns to the event loop (or at FlushConsole). Main thread only; owned by its parent widget.
class TConsoleFrame final : public QWidget
{
    Q_OBJECT

public:
    // Shows the lines, notices and health of Link, one link of Hub, with its connection's log file; without Link
    // (the shared console) those of every link of Hub, present and added later, with the log file of the link
    // added last. Without Hub the console shows no link. The hub outlives the console.
    explicit TConsoleFrame(QWidget *AParent = nullptr, TLinkHub *Hub = nullptr, TMonitorLink *Link = nullptr);
    ~TConsoleFrame() override;
    // Takes one line into the console; AFrom is shown before it. Control characters in either are made visible
    // (VisibleControls), so one call gives one line in the view and in the log file. Sender is not used. A channel
    // number that does not convert leaves the line unchanged; a log file that cannot be written
    // is reported once in the view ("cannot write <file>: <reason>"), tried again after LogRetryInterval, and
    // reported once more when writing works again; the line is shown either way and nothing is raised.
    void DoLog(QObject *Sender, const QString &AFrom, const QString &AText);

    // The hub of the console's links (null without one).
    TLinkHub *Hub() const { return FHub; }
    // True when a connection of this console's links is marked for syslog.
    bool Syslog() const { return FSyslog; }
    bool Locked() const { return FLocked; }
    TRotatingLogFile *LogWriter() const { return FLogToFile; }
    // Milliseconds after a failed log-file write before DoLog tries the file again; the lines in between are shown
    // but not logged.
    int LogRetryInterval = 5000;

    // Completes the view now: trimming, scroll range and the scroll to the newest line of the lines taken in since
    // the last turn of the event loop.
    void FlushConsole();
    // Reference mode for comparisons and benchmarks: patterns compiled for every use and the view updated line
    // by line, as the plain design does. What is shown and logged is the same.
    void SetLiteral(bool Value);

    // Controls of the bar (left to right, then right to left) and of the view, with their designer names.
    QFrame *pnlTop = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cmbDebugLevel = nullptr;
    QLabel *lblFilter = nullptr;
    QLineEdit *edtFilter = nullptr;
    QPushButton *btnLock = nullptr;
    QPushButton *btnStatus = nullptr;
    QPushButton *btnVersion = nullptr;
    QPushButton *btnConfig = nullptr;
    QPushButton *btnSend = nullptr;
    QLineEdit *edtCommand = nullptr;
    QLabel *lblCommand = nullptr;
    // The message beside edtFilter while its text is not a valid pattern.
    QLabel *lblFilterError = nullptr;
    TConsoleView *Memo = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *mnuSelectAll = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuClear = nullptr;
    QAction *mnuSaveAs = nullptr;

    // The value "debug %d" sends for an item of cmbDebugLevel (0 for any other index).
    static int DebugLevelValue(int ItemIndex);

    // Commands sent from any console in this run of the program, oldest first, at most CommandHistoryLimit (a
    // command equal to the newest one is not added again). Up and Down in edtCommand walk it.
    static QStringList CommandHistory();
    static void ClearCommandHistory();
    static constexpr int CommandHistoryLimit = 50;

    // The monitor links whose lines this console shows: its own or, for the shared console, every link of the
    // hub.
    std::vector<const TMonitorLink *> Links() const;
    // True when the console shows Link.
    bool Shows(const TMonitorLink *Link) const;
    // The health of Links() on the bar: a coloured dot and the state ("live", "no answer", "no answer (1 of 3)")
    // with one line per server in its tooltip.
    QLabel *lblHealth = nullptr;
    // Writes one marker line of the program's own (not a server's) to the log file and the view: not subject to
    // lock, filter or highlight rules, shown bold in Colour.
    void DoMarker(const QString &Line, qint32 Colour);
    // Brings lblHealth up to date (also once a second while the console exists).
    void ShowHealth();

Q_SIGNALS:
    // The health state of one of Links() changed (after its marker line was written).
    void LinkHealthChanged();

public:
public Q_SLOTS:
    void cmbDebugLevelChange();
    void cmbDebugLevelDropDown();
    void btnLockClick();
    void btnStatusClick();
    void btnVersionClick();
    void btnSendClick();
    void btnConfigClick();
    void MemoSelectionChange();
    void mnuSelectAllClick();
    void mnuCopyClick();
    void mnuClearClick();
    void mnuSaveAsClick();

private:
    // The hub's signals for the links this console shows.
    void MonitorLinkAdded(TMonitorLink *Link);
    void MonitorConnecting(TMonitorLink *Link);
    void MonitorConnected(TMonitorLink *Link);
    void MonitorFailed(TMonitorLink *Link);
    void MonitorDisconnecting(TMonitorLink *Link);
    void MonitorRecvData(TMonitorLink *Link, const QString &Value);
    void MonitorNotice(TMonitorLink *Link, const QString &Value);
    // A monitor client of this console changed its health: marker line, bar label, LinkHealthChanged.
    void MonitorHealthChanged(TMonitorLink *Link);
    // The first highlight rule matching Text gives Font and Hide. At intake it plays the rule's sound and says
    // when a rule gives up on a line; when kept lines are displayed again it does neither.
    bool MatchHighlightRule(const QString &Text, TFont &Font, bool &Hide, bool AtIntake = true);
    // The links a command goes to: the console's own, or every link of the hub for the shared console.
    void SendToTargets(const QString &Value);
    // Up (-1) or Down (+1) in the command box: the older or newer command of the history; past the newest the
    // text typed before the walk began comes back.
    void WalkHistory(int Step);
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void BuildControls();
    void ShowFilterState();
    void WriteLogLine(const QString &Text);
    // Shows a line of the console itself, past the lock, the filter and the rules, and not logged.
    void ShowNotice(const QString &Text);
    // Keeps a line in the view (its text as UTF-8; Origin empty for a line shown as it is).
    void KeepLine(const QString &Origin, const QByteArray &Utf8Text, const TFont &Font, TLineStore::TFlags Flags,
                  bool Displayed);
    // Decides whether the kept line Seq is displayed under the current lock and filter, and gives it the format
    // of the first matching rule (without its sound) when its form changed.
    bool LineDisplayed(std::uint64_t Seq);
    // Displays the lines held back by the lock; returns the first row of them and how many there are.
    qsizetype ReleaseHeldLines(qsizetype &FirstRow);

    TRotatingLogFile *FLogToFile = nullptr;
    QTimer *FHealthRefresh = nullptr;
    // Set while the log file cannot be written; FLogFailedAt runs from the last failed attempt.
    bool FLogFailing = false;
    bool FReceiveBufferReported = false;
    QElapsedTimer FLogFailedAt;
    // Position in CommandHistory() while walking it (-1: not walking) and the text typed before the walk.
    int FHistoryPos = -1;
    QString FHistoryDraft;
    bool FLocked = false;
    TLinkHub *FHub = nullptr;
    // The console's own link; null for the shared console.
    QPointer<TMonitorLink> FLink;
    bool FShared = true;
    bool FSyslog = false;

    bool FLiteral = false;
    // The background colour and base font last given to Memo.
    qint32 FMemoBackground = 0;
    TFont FMemoFont;
    // Compiled highlight rules by position, with the pattern each was compiled from.
    std::vector<std::pair<QString, std::shared_ptr<const TRegex>>> FRuleRegex;
    // Filter (not empty) compiled, again only when its text changed; null while it does not compile. The line
    // intake and the redisplay over the kept lines share it.
    const TRegex *CompiledFilter(const QString &Filter);
    // The compiled filter (null when it does not compile) and the text it was compiled from.
    QString FFilterPattern;
    std::shared_ptr<const TRegex> FFilterRegex;
};
