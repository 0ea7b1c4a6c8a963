#pragma once

#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TCommandWatch;
class TConnection;
class TConsoleFeed;
class TConsoleModel;
class TLinkHub;
class TRegex;
class TMonitorLink;
class TConsoleFrame;

// Opens the status window over the links of Hub with Owner as its owner, or raises the open one, at the page of
// Link (the console's own link; null for the shared console); installed by the application (the status window
// lives in a layer above the console). Unset: "Status" does nothing.
extern std::function<void(TConsoleFrame *Owner, TLinkHub *Hub, TMonitorLink *Link)> CreateStatusWindow;

// True when Pattern (a PCRE2 pattern, see common/Regex.h) matches Subject; false when either is empty. Throws
// ERegex when Pattern does not compile.
bool RegExMatches(const QString &Subject, const QString &Pattern);
// Suspend and resume redrawing and change notifications of a console view. One counter for all views: the
// outermost Begin suspends, the matching End resumes; nested pairs act once.
void BeginConsoleUpdate(QWidget *Edit);
void EndConsoleUpdate(QWidget *Edit);

// One console: a bar of controls above a read-only view of log lines. Takes lines from its monitor links (through
// the signals of their hub), from the syslog relay and from itself through DoLog, and hands them to its model
// (TConsoleModel), which keeps them, writes the log file and applies the lock, the filter and the highlight rules;
// the view (TConsoleView) displays the model's lines. The bar's filter box and lock button set the model's filter
// and lock; an invalid filter pattern is shown beside the box. Main thread only; owned by its parent widget.
class TConsoleFrame final : public QWidget
{
    Q_OBJECT

public:
    // Shows the lines, notices and health of Link, one link of Hub, with its connection's log file; without Link
    // (the shared console) those of every link of Hub, present and added later, with the log file of the link
    // added last. Without Hub the console shows no link. The hub outlives the console.
    explicit TConsoleFrame(QWidget *AParent = nullptr, TLinkHub *Hub = nullptr, TMonitorLink *Link = nullptr);
    ~TConsoleFrame() override;
    // Takes one line into the console (TConsoleModel::AddLine); AFrom is shown before it, Encoding is how the line
    // was received.
    void DoLog(const QString &AFrom, const QString &AText, TTextEncoding Encoding = TTextEncoding::Windows1252);
    // The lines of this console and all that is done with them; owned by the console.
    TConsoleModel *Model() const { return FModel; }

    // The hub of the console's links (null without one).
    TLinkHub *Hub() const { return FHub; }
    // True when a connection of this console's links is marked for syslog.
    bool Syslog() const;
    // What the console does between the hub and its model (owned by the console).
    TConsoleFeed *Feed() const { return FFeed; }
    bool Locked() const;

    // Completes the view now: trimming, scroll range and the scroll to the newest line of the lines taken in since
    // the last turn of the event loop.
    void FlushConsole();

    // Controls of the bar (left to right, then right to left) and of the view, with their designer names.
    QFrame *pnlTop = nullptr;
    QLabel *Label1 = nullptr;
    // The debug level: a drop-down of OSCam's debug bits (mnuDebugLevel), showing the level of the console's
    // servers (see ShowDebugLevel).
    QPushButton *cmbDebugLevel = nullptr;
    QMenu *mnuDebugLevel = nullptr;
    QLabel *lblFilter = nullptr;
    QLineEdit *edtFilter = nullptr;
    QPushButton *btnLock = nullptr;
    // Checked: the lines as they are displayed, one string each, instead of in columns.
    QPushButton *btnRaw = nullptr;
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
    QAction *mnuCopyAsShown = nullptr;
    QAction *mnuClear = nullptr;
    QAction *mnuSaveAs = nullptr;

    // OSCam's debug bits as the control names them, lowest first ("trace" 1 ... "CW cache" 8192); "all" is
    // DebugLevelAll.
    struct TDebugBit
    {
        int Value;
        const char *Name;
    };
    static const std::vector<TDebugBit> &DebugBits();
    static constexpr int DebugLevelAll = 65535;
    // A level in words: "unknown" (below 0), "none" (0), "all" (every bit of DebugLevelAll), else the names of its
    // bits ("client, EMM"), bits without a name as their sum.
    static QString DebugLevelText(int Level);
    // The level the control shows: that of the connected servers of Links() when they agree (Mixed false), else
    // the bits set on all of them whose level is known (Mixed true); -1 while no level is known. A level just sent
    // counts for a server until the server tells its level or the command gets no reply.
    int ShownDebugLevel(bool *Mixed = nullptr) const;
    // Brings the control up to date: the bits of ShownDebugLevel checked, its text on the closed control (elided
    // to its width), one line per server in its tooltip ("<server>: <level>").
    void ShowDebugLevel();
    // Waits for the replies to the commands sent from this console (its ReplyWait may be shortened by tests).
    TCommandWatch *CommandWatch() const { return FCommandWatch; }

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
    // Writes one marker line of the program's own (TConsoleModel::AddMarker).
    void DoMarker(const QString &Line, qint32 Colour);
    // Brings lblHealth up to date (also once a second while the console exists).
    void ShowHealth();

Q_SIGNALS:
    // The health state of one of Links() changed (after its marker line was written).
    void LinkHealthChanged();

public:
public Q_SLOTS:
    // A bit of the debug menu (its data: the value) was clicked: sends the shown level with that bit switched
    // ("none": 0; "all": all bits, or none when all are set) as "debug <sum>".
    void mnuDebugLevelClick(QAction *Action);
    void btnLockClick();
    void btnRawClick();
    void btnStatusClick();
    void btnVersionClick();
    void btnSendClick();
    void btnConfigClick();
    void MemoSelectionChange();
    void mnuSelectAllClick();
    void mnuCopyClick();
    void mnuCopyAsShownClick();
    void mnuClearClick();
    void mnuSaveAsClick();

private:
    // A link this console shows was added to the hub.
    void MonitorLinkAdded(TMonitorLink *Link);
    // Sends a command of the user's to the console's own link, or every link of the hub for the shared console:
    // echoed in the console ("> <command>"), its reply waited for (no reply: a notice), and after "debug <level>"
    // the servers asked for their level.
    void SendToTargets(const QString &Value);
    // The level of Link's server as the console takes it: the level just sent to it, else the hub's; -1 while
    // unknown or not connected.
    int LinkDebugLevel(const TMonitorLink *Link) const;
    // A command sent from this console got no reply from Link.
    void CommandNotAnswered(TMonitorLink *Link, const QString &Command);
    // Up (-1) or Down (+1) in the command box: the older or newer command of the history; past the newest the
    // text typed before the walk began comes back.
    void WalkHistory(int Step);
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void BuildControls();
    // The least widths of the bar's buttons and the width of the debug control: their fixed widths, or what the
    // font needs.
    void SizeBarControls();
    // Sets FDebugText on the debug control, elided to its width.
    void ElideDebugText();
    void changeEvent(QEvent *Event) override;
    // Shows what is wrong with the model's filter beside the box.
    void ShowFilterState();

    TConsoleModel *FModel = nullptr;
    TCommandWatch *FCommandWatch = nullptr;
    // The level last sent to a link, until its server tells its level (or the command gets no reply).
    std::map<const TMonitorLink *, int> FDebugSent;
    // The full text of the closed debug control (before eliding).
    QString FDebugText;
    // A mouse button went down on the debug menu (its release then switches a bit).
    bool FDebugMenuPressed = false;
    QTimer *FHealthRefresh = nullptr;
    // Position in CommandHistory() while walking it (-1: not walking) and the text typed before the walk.
    int FHistoryPos = -1;
    QString FHistoryDraft;
    TLinkHub *FHub = nullptr;
    // The console's own link; null for the shared console.
    QPointer<TMonitorLink> FLink;
    bool FShared = true;
    TConsoleFeed *FFeed = nullptr;
};
