// The console's bar and context menu: debug level, lock, status window, version, command line, and the
// select/copy/clear/save actions on the view.

#include "console/ui/ConsoleControls.h"

#include "common/Ansi.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

// Empty by default, in which case mnuSaveAsClick runs the dialog modally with exec.
TSaveDialogRunner RunSaveDialog;

namespace {

// The command history shared by every console frame, oldest first. A repeat of the last entry is
// not added, and its length is capped at CommandHistoryLimit.
QStringList History;

} // namespace

void SaveLinesToFile(const QString &FileName, const QStringList &Lines)
{
    // The whole file is built in memory first, so one write and one commit replace it.
    QByteArray bytes;
    for (const QString &line : Lines) {
        // Each line is converted by TextToAnsi and ends with CR LF, the last line too.
        bytes += TextToAnsi(line);
        bytes += "\r\n";
    }
    // QSaveFile writes to a temporary file and replaces FileName only on commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(FileName);
    // A failed open, a short write or a failed commit is reported with the file's own error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(u"Cannot create file \"%1\". %2"_s.arg(FileName, file.errorString()));
}

void TConsoleFrame::mnuDebugLevelClick(QAction *Action)
{
    if (!Action)
        return;
    const int value = Action->data().toInt();
    // An unknown level (-1) is taken as 0, so a toggle then starts from no bits.
    const int shown = std::max(0, ShownDebugLevel());
    // A bit's action toggles that bit in the level shown: for example, shown 12 (reader, client)
    // with value 4 gives 8. "none" sends 0. "all" sends 0 when every bit of DebugLevelAll is
    // already on, and otherwise all of them.
    int level = shown ^ value;
    if (value == 0)
        level = 0;
    else if (value == DebugLevelAll)
        level = (shown & DebugLevelAll) == DebugLevelAll ? 0 : DebugLevelAll;
    SendToTargets(u"debug %1"_s.arg(level));
    // The level sent stands for each connected link until the server's own level is read back, the
    // command goes unanswered, or the link stops answering.
    for (const TMonitorLink *link : Links()) {
        if (link->Connected())
            FDebugSent[link] = level;
    }
    ShowDebugLevel();
}

void TConsoleFrame::btnLockClick()
{
    // what arrived while locked is displayed in its place, and the foot of the view says how many lines
    btnLock->setText(FModel->Locked() ? u"Lock"_s : u"Unlock"_s);
    // The caption above was chosen from the state before this toggle, so it names the action that
    // undoes it.
    FModel->SetLocked(!FModel->Locked());
}

void TConsoleFrame::btnRawClick()
{
    Memo->SetRaw(btnRaw->isChecked());
}

void TConsoleFrame::btnStatusClick()
{
    // opens the status window, or raises the open one, at this console's server
    if (FHub && CreateStatusWindow)
        CreateStatusWindow(this, FHub, FShared ? nullptr : FLink.data());
}

void TConsoleFrame::btnVersionClick()
{
    SendToTargets(u"version"_s);
}

void TConsoleFrame::btnSendClick()
{
    const QString command = edtCommand->text();
    if (command.isEmpty())
        return;
    const std::vector<const TMonitorLink *> targets = Links();
    // Case and surrounding blanks are ignored when spotting a shutdown or restart.
    const QString verb = command.trimmed().toLower();
    const bool stops = verb.startsWith(u"shutdown"_s) || verb.startsWith(u"restart"_s);
    // Asks first when the shared console would send to more than one server, and for any shutdown
    // or restart even to one server.
    if ((FShared && targets.size() > 1) || stops) {
        QStringList names;
        for (const TMonitorLink *link : targets)
            names << link->Name();
        const QString to =
            targets.size() == 1 ? names.first() : u"all %1 servers (%2)"_s.arg(targets.size()).arg(names.join(u", "_s));
        if (!MessageBox().Question(u"Send \"%1\" to %2?"_s.arg(command, to)))
            return;
    }
    SendToTargets(command);
    // Recorded after sending; the same command twice in a row is kept once.
    if (History.isEmpty() || History.last() != command)
        History.append(command);
    // The oldest entries drop off beyond CommandHistoryLimit.
    while (History.size() > CommandHistoryLimit)
        History.removeFirst();
    // The next walk through the history starts again from the end.
    FHistoryPos = -1;
}

QStringList TConsoleFrame::CommandHistory()
{
    return History;
}

void TConsoleFrame::ClearCommandHistory()
{
    History.clear();
}

void TConsoleFrame::WalkHistory(int Step)
{
    if (History.isEmpty())
        return;
    // FHistoryPos -1 means the box holds the user's own text. The walk then starts one past the
    // last entry, and that text is kept as the draft.
    int pos = FHistoryPos < 0 ? int(History.size()) : FHistoryPos;
    if (FHistoryPos < 0)
        FHistoryDraft = edtCommand->text();
    // The position is clamped to 0..size. For example, with 3 entries Up from the draft goes to 2,
    // and Down from 2 reaches 3, which restores the draft.
    pos = std::clamp(pos + Step, 0, int(History.size()));
    if (pos == int(History.size())) {
        FHistoryPos = -1;
        edtCommand->setText(FHistoryDraft);
        return;
    }
    FHistoryPos = pos;
    edtCommand->setText(History.at(pos));
}

bool TConsoleFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == mnuDebugLevel) {
        // a bit is switched where the menu would close: it stays open for the next one (Escape or a click outside
        // closes it)
        QAction *action = nullptr;
        // A press inside the menu arms the release that follows it.
        if (Event->type() == QEvent::MouseButtonPress) {
            FDebugMenuPressed = true;
        } else if (Event->type() == QEvent::MouseButtonRelease) {
            // the release of the press that opened the menu switches nothing
            if (std::exchange(FDebugMenuPressed, false))
                action = mnuDebugLevel->actionAt(static_cast<QMouseEvent *>(Event)->position().toPoint());
            else
                return true;
        } else if (Event->type() == QEvent::KeyPress) {
            // Return, Enter and Space switch the highlighted bit, and the menu stays open in the
            // same way.
            const int key = static_cast<QKeyEvent *>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                action = mnuDebugLevel->activeAction();
        } else if (Event->type() == QEvent::Hide) {
            // A hidden menu forgets a pending press, so the release after it is reopened switches
            // nothing.
            FDebugMenuPressed = false;
        }
        // The action is triggered here and the event eaten, so the menu does not get the event
        // that would close it.
        if (action && action->isEnabled() && !action->isSeparator()) {
            action->trigger();
            return true;
        }
        // Any other event goes on to the menu unchanged.
        return false;
    }
    // Up and Down walk the command history instead of reaching the line edit.
    if (Watched == edtCommand && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            WalkHistory(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TConsoleFrame::btnConfigClick() {}

void TConsoleFrame::MemoSelectionChange()
{
    // Both copy actions are offered only while the view has a selection.
    mnuCopy->setEnabled(Memo->HasSelection());
    mnuCopyAsShown->setEnabled(Memo->HasSelection());
}

void TConsoleFrame::mnuSelectAllClick()
{
    // Pending lines are flushed into the view first, so selecting, clearing and saving cover them
    // too.
    FlushConsole();
    Memo->SelectAll();
}

void TConsoleFrame::mnuCopyClick()
{
    Memo->Copy();
}

void TConsoleFrame::mnuCopyAsShownClick()
{
    Memo->CopyAsShown();
}

void TConsoleFrame::mnuClearClick()
{
    // Flushed first, so lines still pending do not appear after the clear.
    FlushConsole();
    Memo->Clear();
}

void TConsoleFrame::mnuSaveAsClick()
{
    FlushConsole();
    // The console may be destroyed while the dialog runs its own event loop; the dialog, its child, goes with it.
    const QPointer<TConsoleFrame> self(this);
    const QPointer<QFileDialog> owned = new QFileDialog(this, u"Save logfile as"_s);
    QFileDialog &dialog = *owned;
    dialog.setObjectName(u"SaveDialog1"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Any name in an existing folder; an existing file is replaced without asking.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setSizeGripEnabled(true);
    const QStringList filters = {u"Log File (*.log)"_s, u"Text File (*.txt)"_s, u"All Files (*)"_s};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(u"log"_s);
    // A runner set by tests may select a file without showing the dialog.
    const bool accepted = RunSaveDialog ? RunSaveDialog(dialog) : dialog.exec() == QDialog::Accepted;
    // A null pointer means the console or the dialog was destroyed while the dialog ran, and
    // nothing of either may be touched.
    if (!self || !owned)
        return;
    // The selection is read while the dialog still exists; deleteLater frees it once control is
    // back in the event loop.
    const QStringList selected = dialog.selectedFiles();
    owned->deleteLater();
    if (!accepted || selected.isEmpty())
        return;
    const QString fileName = selected.constFirst();
    // The lines come from the view's DisplayedLines.
    const QStringList lines = Memo->DisplayedLines();
    try {
        SaveLinesToFile(fileName, lines);
    } catch (const Exception &e) {
        // A failure to write is shown in a message box and goes no further.
        MessageBox().Error(e.Message());
    }
}
