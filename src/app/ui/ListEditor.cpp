/*
 * Edits a list of named entries through caller-supplied callbacks, on two stacked pages: the list
 * page shows the entries' names, and the entry page holds the caller's fields with Ok and Cancel.
 * Every button and the double click fire a QAction, and each action's handler runs inside
 * RunGuarded, so an Exception thrown by a hook ends in an error box. FEditId carries the edited
 * index from New or Edit to Ok, where Store receives it; -1 stands for a new entry. ShowList
 * rebuilds the list from the entries each time it runs. Each change raises Changed; Ok and Delete
 * also save the global config, while moves do not.
 */
#include "app/ui/ListEditor.h"

#include "common/Exception.h"
#include "common/MessageBox.h"
#include "config/MainConfig.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Only Exception is caught; any other exception type passes on to the caller.
void RunGuarded(const std::function<void()> &Command)
{
    try {
        Command();
    } catch (const Exception &e) {
        MessageBox().Error(e.Message());
    }
}

namespace {

// The caption is copied once from the action. A click triggers the action, and later changes of
// the action's enabled state are followed. Auto-default is off, so the button does not become the
// default button of a dialog that holds the editor.
QPushButton *ActionButton(QAction *Action, const QString &Name)
{
    auto *button = new QPushButton(Action->text());
    button->setObjectName(Name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
    QObject::connect(Action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    return button;
}

// Unlike ActionButton, an arrow button carries no text and does not follow the action's enabled
// state.
QToolButton *ArrowButton(QAction *Action, const QString &Name, Qt::ArrowType Arrow)
{
    auto *button = new QToolButton;
    button->setObjectName(Name);
    button->setArrowType(Arrow);
    button->setAutoRaise(true);
    button->setToolTip(Arrow == Qt::UpArrow ? u"Move up"_s : u"Move down"_s);
    QObject::connect(button, &QToolButton::clicked, Action, &QAction::trigger);
    return button;
}

} // namespace

// The actions are made first because both button helpers connect to them. Their object names are
// "ac", then Subject, then the verb; for example, Subject "Rule" gives acRuleNew.
TListEditor::TListEditor(const TListEditorNames &Names, TListEntries Entries, QWidget *Fields, QWidget *Parent)
    : QStackedWidget(Parent), FEntries(std::move(Entries))
{
    setObjectName(Names.Pages);
    const QString actionPrefix = u"ac"_s + Names.Subject;
    acNew = CreateAction(actionPrefix + u"New"_s, u"New"_s, &TListEditor::New);
    acEdit = CreateAction(actionPrefix + u"Edit"_s, u"Edit"_s, &TListEditor::Edit);
    acDelete = CreateAction(actionPrefix + u"Delete"_s, u"Delete"_s, &TListEditor::Delete);
    acOk = CreateAction(actionPrefix + u"Ok"_s, u"Ok"_s, &TListEditor::Ok);
    acCancel = CreateAction(actionPrefix + u"Cancel"_s, u"Cancel"_s, &TListEditor::Cancel);
    // The move actions get no caption, since their buttons show only arrows.
    acMoveUp = CreateAction(actionPrefix + u"MoveUp"_s, {}, &TListEditor::MoveUp);
    acMoveDown = CreateAction(actionPrefix + u"MoveDown"_s, {}, &TListEditor::MoveDown);
    const QString buttonPrefix = u"btn"_s + Names.Subject;

    // The list page: the list box with the move column at its right, a footer below.
    FListPage = new QWidget;
    FListPage->setObjectName(Names.ListPage);
    FList = new QListWidget;
    FList->setObjectName(Names.List);
    // SelectedIndex takes the first selected item, so at most one entry is ever acted on.
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The double click goes through the action, so it is guarded by RunGuarded just like the Edit
    // button.
    connect(FList, &QListWidget::itemDoubleClicked, acEdit, &QAction::trigger);
    FMoveUpButton = ArrowButton(acMoveUp, buttonPrefix + u"MoveUp"_s, Qt::UpArrow);
    FMoveDownButton = ArrowButton(acMoveDown, buttonPrefix + u"MoveDown"_s, Qt::DownArrow);
    auto *listLayout = new QVBoxLayout(FListPage);
    auto *body = new QHBoxLayout;
    body->addWidget(FList, 1);
    auto *moveColumn = new QVBoxLayout;
    // The stretch above the arrows pushes them down to the lower end of the column.
    moveColumn->addStretch(1);
    moveColumn->addWidget(FMoveUpButton);
    moveColumn->addWidget(FMoveDownButton);
    body->addLayout(moveColumn);
    listLayout->addLayout(body, 1);
    FListFooter = new QHBoxLayout;
    // The leading stretch keeps New, Edit and Delete at the right. AddListButton inserts before
    // this stretch, so extra buttons sit at the left.
    FListFooter->addStretch(1);
    FNewButton = ActionButton(acNew, buttonPrefix + u"New"_s);
    FEditButton = ActionButton(acEdit, Names.EditButton.isEmpty() ? buttonPrefix + u"Edit"_s : Names.EditButton);
    FDeleteButton = ActionButton(acDelete, buttonPrefix + u"Delete"_s);
    FListFooter->addWidget(FNewButton);
    FListFooter->addWidget(FEditButton);
    FListFooter->addWidget(FDeleteButton);
    listLayout->addLayout(FListFooter);

    // The entry page: the user's fields, Ok and Cancel at the bottom right.
    FEditorPage = new QWidget;
    FEditorPage->setObjectName(Names.EditorPage);
    auto *editorLayout = new QVBoxLayout(FEditorPage);
    // The layout reparents the caller's Fields widget into the entry page.
    editorLayout->addWidget(Fields);
    editorLayout->addStretch(1);
    auto *editorFooter = new QHBoxLayout;
    editorFooter->addStretch(1);
    FOkButton = ActionButton(acOk, buttonPrefix + u"Ok"_s);
    FCancelButton = ActionButton(acCancel, buttonPrefix + u"Cancel"_s);
    editorFooter->addWidget(FOkButton);
    editorFooter->addWidget(FCancelButton);
    editorLayout->addLayout(editorFooter);

    addWidget(FListPage);
    addWidget(FEditorPage);
    // The list stays empty until ShowList or ShowCurrent fills it, because the constructor does
    // not call FillList.
    setCurrentWidget(FListPage);
}

QAction *TListEditor::CreateAction(const QString &Name, const QString &Caption, void (TListEditor::*Handler)())
{
    // The editor is the parent of the action and owns it.
    auto *action = new QAction(Caption, this);
    action->setObjectName(Name);
    // If a hook such as FillNew, FillEdit or Store throws an Exception, the handler stops there
    // and the user sees an error box. The page switch that would have followed never happens.
    connect(action, &QAction::triggered, this,
            [this, Handler] { RunGuarded([this, Handler] { (this->*Handler)(); }); });
    return action;
}

QPushButton *TListEditor::AddListButton(QAction *Action, const QString &Name)
{
    QPushButton *button = ActionButton(Action, Name);
    // The count is post-incremented, so the first added button goes to position 0 and the second
    // to 1. Both stay ahead of the stretch and of New, in the order they were added.
    FListFooter->insertWidget(FListButtons++, button);
    return button;
}

void TListEditor::ShowList()
{
    setCurrentWidget(FListPage);
    // Editing(false) is emitted before the list is refilled.
    Q_EMIT Editing(false);
    // Pending events other than user input run here, before the refill. Clicks and key presses
    // wait, so none of them can act on the list while it is being rebuilt.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    FillList();
    // FEditId is reset only after the refill, so ListShown always sees -1.
    FEditId = -1;
    if (ListShown)
        ListShown();
}

void TListEditor::ShowEditor()
{
    setCurrentWidget(FEditorPage);
    Q_EMIT Editing(true);
    if (EditorShown)
        EditorShown();
}

void TListEditor::ShowCurrent()
{
    // The choice follows the page in front: an open entry page keeps its fields untouched, and
    // only the list page is refilled.
    if (currentWidget() == FEditorPage)
        ShowEditor();
    else
        ShowList();
}

void TListEditor::FillList()
{
    // Repaints are off while the list is cleared and filled, so it is drawn once instead of once
    // per item. clear() also drops the selection.
    FList->setUpdatesEnabled(false);
    FList->clear();
    for (int i = 0; i < FEntries.Count(); ++i)
        FList->addItem(FEntries.Name(i));
    FList->setUpdatesEnabled(true);
}

int TListEditor::SelectedIndex() const
{
    const QList<QListWidgetItem *> selected = FList->selectedItems();
    // Returns the row of the selected item, or -1 when nothing is selected.
    return selected.isEmpty() ? -1 : FList->row(selected.first());
}

void TListEditor::SelectIndex(int Index)
{
    // A negative index clears both the current row and the selection, so SelectedIndex returns -1
    // afterwards.
    if (Index < 0) {
        FList->setCurrentRow(-1);
        FList->clearSelection();
    } else {
        FList->setCurrentRow(Index);
    }
}

void TListEditor::ListChanged(bool Save)
{
    Q_EMIT Changed();
    // Save=true writes the whole global config; false leaves the change in memory only.
    if (Save)
        GlobalConfig->Save();
}

void TListEditor::EntriesChanged(bool Keep)
{
    // The list is refilled before Changed is emitted, so receivers see the new rows.
    ShowList();
    ListChanged(Keep);
}

void TListEditor::New()
{
    // FillNew is optional; without it, the entry page opens with whatever the fields still hold.
    if (FillNew && !FillNew())
        return;
    // An FEditId of -1 tells Store to create a new entry.
    FEditId = -1;
    ShowEditor();
}

void TListEditor::Edit()
{
    // The selected row is checked against the entries' current count before FillEdit is given it
    // as an index.
    FEditId = SelectedIndex();
    if (FEditId < 0 || FEditId >= FEntries.Count()) {
        FEditId = -1;
        return;
    }
    try {
        FillEdit(FEditId);
    } catch (...) {
        // The entry page stays closed; a later "New" must not take this entry for its target.
        FEditId = -1;
        throw;
    }
    ShowEditor();
}

void TListEditor::Ok()
{
    // Store receives FEditId, which is -1 for a new entry. If Store returns false or throws, the
    // entry page stays open and FEditId keeps its value for the next try.
    if (!Store(FEditId))
        return;
    // The list is refilled before ListChanged, so the stored entry is already in it when Changed
    // is emitted.
    ShowList();
    ListChanged(true);
}

void TListEditor::Cancel()
{
    // Nothing is stored; ShowList resets FEditId to -1.
    ShowList();
}

void TListEditor::Delete()
{
    const int index = SelectedIndex();
    if (index < 0 || index >= FEntries.Count())
        return;
    // If the user declines, the entries and the list are left untouched.
    if (!MessageBox().Question(u"Really delete?\n\r"_s + FEntries.Name(index)))
        return;
    // The entry is removed and the file saved; then its row is taken out of the widget directly
    // instead of refilling the list. takeItem gives up ownership of the item, hence the delete.
    FEntries.Delete(index);
    ListChanged(true);
    delete FList->takeItem(index);
    // The row above the deleted one is selected; for example, deleting row 3 of 5 selects row 2.
    // Deleting row 0 gives -1, which clears the selection.
    if (FList->count() > 0)
        SelectIndex(index - 1);
}

void TListEditor::MoveUp()
{
    MoveSelected(-1);
}

void TListEditor::MoveDown()
{
    MoveSelected(+1);
}

void TListEditor::MoveSelected(int Delta)
{
    const int index = SelectedIndex();
    const int target = index + Delta;
    // A move past either end does nothing: moving row 0 up gives a target of -1, and moving the
    // last row down gives a target equal to the count. The target is checked against both the
    // widget's count and the entries' count.
    if (index < 0 || target < 0 || target >= FList->count() || target >= FEntries.Count())
        return;
    // The same item is moved within the widget, without a refill, and is then selected at its new
    // row.
    QListWidgetItem *item = FList->takeItem(index);
    FList->insertItem(target, item);
    FEntries.Move(index, target);
    SelectIndex(target);
    // A move only raises Changed; it is not saved.
    ListChanged(false);
}
