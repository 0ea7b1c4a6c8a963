#pragma once

#include "config/MainConfig.h"

#include <QStackedWidget>
#include <QString>

#include <functional>

class QAction;
class QHBoxLayout;
class QListWidget;
class QPushButton;
class QToolButton;

// Runs a user command; a failure (Exception) goes to the error box instead of unwinding through the event loop.
void RunGuarded(const std::function<void()> &Command);

// The entries a list editor works on, by index: a list of GlobalConfig (connections, highlight rules).
struct TListEntries
{
    std::function<int()> Count;
    std::function<QString(int Index)> Name;
    std::function<void(int Index)> Delete;
    std::function<void(int From, int To)> Move;
};

// Entries over one of GlobalConfig's lists (anything with Count, Items(i)->Name, Delete and Move), found
// through GlobalConfig at each use.
template <class TList> TListEntries GlobalConfigEntries(TList TMainConfig::*List)
{
    return {[List] { return (GlobalConfig->*List).Count(); },
            [List](int Index) { return (GlobalConfig->*List).Items(Index)->Name; },
            [List](int Index) { (GlobalConfig->*List).Delete(Index); },
            [List](int From, int To) { (GlobalConfig->*List).Move(From, To); }};
}

// The object names of a list editor's parts. Subject names the actions and buttons: ac<Subject>New,
// btn<Subject>New, ... (Edit, Delete, Ok, Cancel, MoveUp, MoveDown).
struct TListEditorNames
{
    QString Pages;      // the editor itself, a stack of the two pages
    QString ListPage;   // the page with the list
    QString EditorPage; // the page with the entry's fields and Ok/Cancel
    QString List;       // the list box
    QString Subject;
    QString EditButton; // the name of the Edit button when it is not btn<Subject>Edit
};

// A list of named entries with New, Edit, Delete, Move up and Move down, and a page for one entry with Ok and
// Cancel; the settings dialog's connections and highlight rules are its users. The user gives the fields of the
// entry page and fills and stores them through the hooks; the editor keeps the list, the pages, the selection
// and the edited entry (EditId).
//
// When the settings file is saved: after each change the editor accepts (an accepted "Ok" on the entry page, a
// deletion) and after EntriesChanged(true); a move changes the list in GlobalConfig but is saved with the
// dialog's "Ok" or the program's end. Every change of the list raises Changed, saved or not.
// Main thread only; uses GlobalConfig, which must exist.
class TListEditor final : public QStackedWidget
{
    Q_OBJECT

public:
    TListEditor(const TListEditorNames &Names, TListEntries Entries, QWidget *Fields, QWidget *Parent = nullptr);

    // Fills the fields for a new entry; false keeps the list page (the user has been told why).
    std::function<bool()> FillNew;
    // Fills the fields from the entry at Index; an exception keeps the list page.
    std::function<void(int Index)> FillEdit;
    // Checks the fields and stores them into the entry at Index, or into a new one for -1; false keeps the entry
    // page open (the user has been told why). An exception keeps it open, too.
    std::function<bool(int Index)> Store;
    // Runs each time the list page is shown (after the list is filled) or the entry page is shown.
    std::function<void()> ListShown;
    std::function<void()> EditorShown;

    QAction *acNew;
    QAction *acEdit;
    QAction *acDelete;
    QAction *acOk;
    QAction *acCancel;
    QAction *acMoveUp;
    QAction *acMoveDown;

    QWidget *ListPage() const { return FListPage; }
    QWidget *EditorPage() const { return FEditorPage; }
    QListWidget *List() const { return FList; }
    QPushButton *NewButton() const { return FNewButton; }
    QPushButton *EditButton() const { return FEditButton; }
    QPushButton *DeleteButton() const { return FDeleteButton; }
    QToolButton *MoveUpButton() const { return FMoveUpButton; }
    QToolButton *MoveDownButton() const { return FMoveDownButton; }
    QPushButton *OkButton() const { return FOkButton; }
    QPushButton *CancelButton() const { return FCancelButton; }

    // Index of the entry on the entry page; -1 for a new one and while the list page is shown.
    int EditId() const { return FEditId; }

    // Adds a button for Action at the left of the list page's footer, after those added before.
    QPushButton *AddListButton(QAction *Action, const QString &Name);

    // Shows the list page, filled from the entries afresh.
    void ShowList();
    // Shows the current page again (its tab was chosen): the list filled afresh, or the entry page.
    void ShowCurrent();
    // The entries were changed from outside the editor (a rule import): the list is filled afresh, the file
    // saved when Keep, and Changed raised.
    void EntriesChanged(bool Keep);

    void New();
    void Edit();
    void Ok();
    void Cancel();
    void Delete();
    void MoveUp();
    void MoveDown();

Q_SIGNALS:
    // The list in GlobalConfig changed (an entry stored, deleted or moved, or EntriesChanged).
    void Changed();
    // The entry page was opened (true) or closed (false).
    void Editing(bool Open);

private:
    QAction *CreateAction(const QString &Name, const QString &Caption, void (TListEditor::*Handler)());
    void ShowEditor();
    void FillList();
    int SelectedIndex() const;
    void SelectIndex(int Index);
    void MoveSelected(int Delta);
    // The rule for saving: see the class comment.
    void ListChanged(bool Save);

    TListEntries FEntries;
    int FEditId = -1;
    QWidget *FListPage;
    QWidget *FEditorPage;
    QListWidget *FList;
    QHBoxLayout *FListFooter;
    int FListButtons = 0;
    QPushButton *FNewButton;
    QPushButton *FEditButton;
    QPushButton *FDeleteButton;
    QToolButton *FMoveUpButton;
    QToolButton *FMoveDownButton;
    QPushButton *FOkButton;
    QPushButton *FCancelButton;
};
