#include "app/ui/SettingsDialog.h"

#include "app/ui/SettingsWidgets.h"
#include "common/ConfigFolder.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int LabelWidth = 154;
constexpr int MaxInt = std::numeric_limits<int>::max();
constexpr int MinInt = std::numeric_limits<int>::min();

const QString ChannelInfoFilter = u"CCcam.channelinfo File (*.channelinfo)|*.channelinfo|All files (*.*)|*.*"_s;
const QString SoundFilter = u"WAV File (*.wav)|*.wav|All files (*.*)|*.*"_s;
const QString RegExFileFilter = u"Regular Expressions File|*.rex|All Files|*.*"_s;

// Runs a user command; a failure goes to the error box instead of unwinding through the event loop.
void RunGuarded(const std::function<void()> &Command)
{
    try {
        Command();
    } catch (const Exception &e) {
        MessageBox().Error(e.Message());
    }
}

// The row label of the two-column pages: right-aligned and vertically centred in a column of its own width.
QLabel *RowLabel(const QString &Text, QWidget *Buddy)
{
    auto *label = new QLabel(Text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(LabelWidth);
    label->setBuddy(Buddy);
    label->setProperty("RowLabel", true);
    return label;
}

QFormLayout *TwoColumnLayout(QWidget *Page)
{
    auto *layout = new QFormLayout(Page);
    layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return layout;
}

template <class W> W *Named(W *Widget, const char *Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

// Index of the selected entry of a list box; -1 when nothing is selected.
int SelectedIndex(const QListWidget *List)
{
    const QList<QListWidgetItem *> selected = List->selectedItems();
    return selected.isEmpty() ? -1 : List->row(selected.first());
}

void SelectIndex(QListWidget *List, int Index)
{
    if (Index < 0) {
        List->setCurrentRow(-1);
        List->clearSelection();
    } else {
        List->setCurrentRow(Index);
    }
}

template <class TList> void FillList(QListWidget *List, const TList &Entries)
{
    List->setUpdatesEnabled(false);
    List->clear();
    for (int i = 0; i < Entries.Count(); ++i)
        List->addItem(Entries.Items(i)->Name);
    List->setUpdatesEnabled(true);
}

// Asks, deletes the selected entry from the configuration (saving it) and from the list box, and selects the
// entry before it.
template <class TList> void DeleteSelected(QListWidget *List, TList &Entries)
{
    const int index = SelectedIndex(List);
    if (index < 0 || index >= Entries.Count())
        return;
    if (!MessageBox().Question(u"Really delete?\n\r"_s + Entries.Items(index)->Name))
        return;
    Entries.Delete(index);
    GlobalConfig->Save();
    delete List->takeItem(index);
    if (List->count() > 0)
        SelectIndex(List, index - 1);
}

// Moves the selected entry by Delta places in the list box and in the configuration; it stays selected.
template <class TList> void MoveSelected(QListWidget *List, TList &Entries, int Delta)
{
    const int index = SelectedIndex(List);
    const int target = index + Delta;
    if (index < 0 || target < 0 || target >= List->count() || target >= Entries.Count())
        return;
    QListWidgetItem *item = List->takeItem(index);
    List->insertItem(target, item);
    Entries.Move(index, target);
    SelectIndex(List, target);
}

QPushButton *ActionButton(QAction *Action, const char *Name)
{
    auto *button = Named(new QPushButton(Action->text()), Name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
    QObject::connect(Action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    return button;
}

QToolButton *ArrowButton(QAction *Action, const char *Name, Qt::ArrowType Arrow)
{
    auto *button = Named(new QToolButton, Name);
    button->setArrowType(Arrow);
    button->setAutoRaise(true);
    button->setToolTip(Arrow == Qt::UpArrow ? u"Move up"_s : u"Move down"_s);
    QObject::connect(button, &QToolButton::clicked, Action, &QAction::trigger);
    return button;
}

// A list page: the list box with the move column at its right, a footer below.
QWidget *ListPage(const char *Name, QListWidget *List, QToolButton *Up, QToolButton *Down, QHBoxLayout *Footer)
{
    auto *page = Named(new QWidget, Name);
    auto *layout = new QVBoxLayout(page);
    auto *body = new QHBoxLayout;
    body->addWidget(List, 1);
    auto *moveColumn = new QVBoxLayout;
    moveColumn->addStretch(1);
    moveColumn->addWidget(Up);
    moveColumn->addWidget(Down);
    body->addLayout(moveColumn);
    layout->addLayout(body, 1);
    layout->addLayout(Footer);
    return page;
}

} // namespace

void ShowInfo(const QString &Text)
{
    MessageBox().Info(Text);
}

QString FileDialogFilter(const QString &Filter)
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks) {
            if (mask == u"*.*"_s)
                mask = u"*"_s;
        }
        // A description that names its masks already keeps them out of view once: the dialog shows its own.
        const qsizetype open = description.lastIndexOf(u" ("_s);
        if (open > 0 && description.endsWith(u')'))
            description.truncate(open);
        filters << u"%1 (%2)"_s.arg(description, masks.join(u' '));
    }
    return filters.join(u";;"_s);
}

namespace {

bool RunSettingsDialog(QWidget *Parent, bool NewConnection)
{
    TSettingsDialog dialog(nullptr);
    if (Parent != nullptr) {
        const QRect owner = Parent->window()->frameGeometry();
        dialog.move(owner.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    if (NewConnection)
        dialog.StartNewConnection();
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool ExecuteSettingsDialog(QWidget *Parent)
{
    return RunSettingsDialog(Parent, false);
}

bool ExecuteSettingsDialogNewConnection(QWidget *Parent)
{
    return RunSettingsDialog(Parent, true);
}

void TSettingsDialog::StartNewConnection()
{
    pcMain->setCurrentWidget(tsConnection);
    acConnectionNew->trigger();
    edtConnectionName->setFocus();
}

TSettingsDialog::TSettingsDialog(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(u"frmSettings"_s);
    setWindowTitle(u"Settings"_s);

    PickColor = [this](TColor Current) -> std::optional<TColor> {
        const QColor start = ColorToQColor(Current);
        const QColor chosen = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this);
        if (!chosen.isValid())
            return std::nullopt;
        return QColorToColor(chosen);
    };
    PickFont = [this](const TFont &Current) -> std::optional<TFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, Current.ToQFont(), this);
        if (!ok)
            return std::nullopt;
        return TFont::FromQFont(chosen, Current.Color);
    };
    PickFile = [this](const TFileDialogRequest &Request) -> std::optional<QString> {
        QFileDialog dialog(this, Request.Title);
        dialog.setNameFilter(FileDialogFilter(Request.Filter));
        dialog.setDefaultSuffix(Request.DefaultSuffix);
        dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(Request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!Request.Current.isEmpty())
            dialog.selectFile(Request.Current);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    PickFolder = [this](const QString &Current) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), Current);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };

    acConnectionNew = CreateAction("acConnectionNew", u"New"_s, &TSettingsDialog::acConnectionNewExecute);
    acConnectionEdit = CreateAction("acConnectionEdit", u"Edit"_s, &TSettingsDialog::acConnectionEditExecute);
    acConnectionDelete = CreateAction("acConnectionDelete", u"Delete"_s, &TSettingsDialog::acConnectionDeleteExecute);
    acConnectionOk = CreateAction("acConnectionOk", u"Ok"_s, &TSettingsDialog::acConnectionOkExecute);
    acConnectionCancel = CreateAction("acConnectionCancel", u"Cancel"_s, &TSettingsDialog::acConnectionCancelExecute);
    acConnectionMoveUp = CreateAction("acConnectionMoveUp", {}, &TSettingsDialog::acConnectionMoveUpExecute);
    acConnectionMoveDown = CreateAction("acConnectionMoveDown", {}, &TSettingsDialog::acConnectionMoveDownExecute);
    acRegExNew = CreateAction("acRegExNew", u"New"_s, &TSettingsDialog::acRegExNewExecute);
    acRegExEdit = CreateAction("acRegExEdit", u"Edit"_s, &TSettingsDialog::acRegExEditExecute);
    acRegExDelete = CreateAction("acRegExDelete", u"Delete"_s, &TSettingsDialog::acRegExDeleteExecute);
    acRegExOk = CreateAction("acRegExOk", u"Ok"_s, &TSettingsDialog::acRegExOkExecute);
    acRegExCancel = CreateAction("acRegExCancel", u"Cancel"_s, &TSettingsDialog::acRegExCancelExecute);
    acRegExMoveUp = CreateAction("acRegExMoveUp", {}, &TSettingsDialog::acRegExMoveUpExecute);
    acRegExMoveDown = CreateAction("acRegExMoveDown", {}, &TSettingsDialog::acRegExMoveDownExecute);
    acRegExExport = CreateAction("acRegExExport", u"Export"_s, &TSettingsDialog::acRegExExportExecute);
    acRegExImport = CreateAction("acRegExImport", u"Import"_s, &TSettingsDialog::acRegExImportExecute);

    pcMain = Named(new QTabWidget, "pcMain");
    tsMain = CreateMainPage();
    tsConnection = CreateConnectionPage();
    tsRegEx = CreateRegExPage();
    tsSyslogServer = CreateSyslogServerPage();
    pcMain->addTab(tsMain, u"Main"_s);
    pcMain->addTab(tsConnection, u"Connections"_s);
    pcMain->addTab(tsRegEx, u"Regular Expressions"_s);
    pcMain->addTab(tsSyslogServer, u"Syslog Server"_s);

    pnlFooter = Named(new QWidget, "pnlFooter");
    auto *footer = new QHBoxLayout(pnlFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    btnOk = Named(new QPushButton(u"Ok"_s), "btnOk");
    btnOk->setAutoDefault(false);
    footer->addStretch(1);
    footer->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOkClick(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcMain, 1);
    layout->addWidget(pnlFooter);

    connect(pcMain, &QTabWidget::currentChanged, this, &TSettingsDialog::pcMainChange);
    AlignLabelColumns();
    resize(530, 485);
    FormCreate();
}

TSettingsDialog::~TSettingsDialog() = default;

QAction *TSettingsDialog::CreateAction(const char *Name, const QString &Caption, void (TSettingsDialog::*Handler)())
{
    auto *action = Named(new QAction(Caption, this), Name);
    connect(action, &QAction::triggered, this,
            [this, Handler] { RunGuarded([this, Handler] { (this->*Handler)(); }); });
    return action;
}

void TSettingsDialog::AlignLabelColumns()
{
    // One label column on every page, wide enough for the longest label; the labels inside the "Log size"
    // group end where the page's labels end.
    ensurePolished();
    gbLogSize->ensurePolished();
    const QList<QLabel *> labels = findChildren<QLabel *>();
    int column = LabelWidth;
    for (const QLabel *label : labels) {
        if (label->property("RowLabel").toBool())
            column = std::max(column, label->sizeHint().width());
    }
    const int groupInset = gbLogSize->contentsMargins().left() + gbLogSize->layout()->contentsMargins().left();
    for (QLabel *label : labels) {
        if (!label->property("RowLabel").toBool())
            continue;
        const bool inGroup = gbLogSize->isAncestorOf(label);
        label->setMinimumWidth(inGroup ? column - groupInset : column);
    }
}

QWidget *TSettingsDialog::CreateMainPage()
{
    auto *page = Named(new QWidget, "tsMain");
    QFormLayout *form = TwoColumnLayout(page);

    chkStartWithWindows = Named(new QCheckBox, "chkStartWithWindows");
#ifdef Q_OS_WIN
    form->addRow(RowLabel(u"Start with windows"_s, chkStartWithWindows), chkStartWithWindows);
#else
    // the same setting: an autostart entry of the desktop session
    form->addRow(RowLabel(u"Start at login"_s, chkStartWithWindows), chkStartWithWindows);
#endif
    chkStartMinimized = Named(new QCheckBox, "chkStartMinimized");
    form->addRow(RowLabel(u"Start minimized"_s, chkStartMinimized), chkStartMinimized);
    chkConnectAtStartup = Named(new QCheckBox, "chkConnectAtStartup");
    form->addRow(RowLabel(u"Connect at startup"_s, chkConnectAtStartup), chkConnectAtStartup);
    chkConsolePerConnection = Named(new QCheckBox, "chkConsolePerConnection");
    form->addRow(RowLabel(u"Console per connection"_s, chkConsolePerConnection), chkConsolePerConnection);

    pnlConsoleBackground = Named(new TColorSwatch, "pnlConsoleBackground");
    form->addRow(RowLabel(u"Console background color"_s, pnlConsoleBackground), pnlConsoleBackground);
    connect(pnlConsoleBackground, &TColorSwatch::Clicked, this,
            [this] { RunGuarded([this] { pnlConsoleBackgroundClick(); }); });
    pnlConsoleFont = Named(new TColorSwatch, "pnlConsoleFont");
    form->addRow(RowLabel(u"Console font color"_s, pnlConsoleFont), pnlConsoleFont);
    connect(pnlConsoleFont, &TColorSwatch::Clicked, this, [this] { RunGuarded([this] { pnlConsoleFontClick(); }); });
    edtConsoleFont = Named(new TClickEdit, "edtConsoleFont");
    form->addRow(RowLabel(u"Console font"_s, edtConsoleFont), edtConsoleFont);
    connect(edtConsoleFont, &TClickEdit::Clicked, this, [this] { RunGuarded([this] { edtConsoleFontClick(); }); });

    edtConsoleMaxLine = Named(new TSpinEdit(MinInt, MaxInt), "edtConsoleMaxLine");
    edtConsoleMaxLine->setToolTip(u"Console max. line (0=no limit)"_s);
    form->addRow(RowLabel(u"Console max. line (0=no limit)"_s, edtConsoleMaxLine), edtConsoleMaxLine);

    edtCCcamChannelInfoFile = Named(new TFileNameEdit(true), "edtCCcamChannelInfoFile");
    edtCCcamChannelInfoFile->Picker = [this](const QString &Current) {
        return PickFile({QString(), ChannelInfoFilter, QString(), Current, false});
    };
    form->addRow(RowLabel(u"Handle CCcam.channelinfo"_s, edtCCcamChannelInfoFile), edtCCcamChannelInfoFile);

    chkLogToFile = Named(new QCheckBox, "chkLogToFile");
    form->addRow(RowLabel(u"Enable logging to file"_s, chkLogToFile), chkLogToFile);
    edtLogToFilePath = Named(new TFileNameEdit(true), "edtLogToFilePath");
    edtLogToFilePath->Picker = [this](const QString &Current) { return PickFolder(Current); };
    form->addRow(RowLabel(u"Log file path"_s, edtLogToFilePath), edtLogToFilePath);

    gbLogSize = Named(new QGroupBox(u"Log size"_s), "gbLogSize");
    QFormLayout *sizeForm = TwoColumnLayout(gbLogSize);
    edtLogToFileMaxSize = Named(new TSpinEdit(1024, MaxInt), "edtLogToFileMaxSize");
    edtLogToFileMaxSize->setToolTip(u"Maximum log size (KB)"_s);
    QLabel *sizeLabel = RowLabel(u"Maximum log size (KB):"_s, edtLogToFileMaxSize);
    edtLogToFileMaxHistory = Named(new TSpinEdit(1, MaxInt), "edtLogToFileMaxHistory");
    QLabel *historyLabel = RowLabel(u"Maximum log history:"_s, edtLogToFileMaxHistory);
    sizeForm->addRow(sizeLabel, edtLogToFileMaxSize);
    sizeForm->addRow(historyLabel, edtLogToFileMaxHistory);
    form->addRow(gbLogSize);
    return page;
}

QWidget *TSettingsDialog::CreateSyslogServerPage()
{
    auto *page = Named(new QWidget, "tsSyslogServer");
    QFormLayout *form = TwoColumnLayout(page);
    chkSyslogServerActive = Named(new QCheckBox, "chkSyslogServerActive");
    form->addRow(RowLabel(u"Active"_s, chkSyslogServerActive), chkSyslogServerActive);
    // The port is kept in 16 bits: the spin edit offers exactly those values.
    edtSyslogServerPort = Named(new TSpinEdit(0, 65535), "edtSyslogServerPort");
    form->addRow(RowLabel(u"UDP Port"_s, edtSyslogServerPort), edtSyslogServerPort);
    chkSyslogServerResolveIp = Named(new QCheckBox, "chkSyslogServerResolveIp");
    form->addRow(RowLabel(u"Resolve IP"_s, chkSyslogServerResolveIp), chkSyslogServerResolveIp);
    edtSyslogServerProcesses = Named(new QLineEdit, "edtSyslogServerProcesses");
    form->addRow(RowLabel(u"Processes (blank for all)"_s, edtSyslogServerProcesses), edtSyslogServerProcesses);
    return page;
}

QWidget *TSettingsDialog::CreateConnectionPage()
{
    auto *page = Named(new QWidget, "tsConnection");
    pcConnection = Named(new QStackedWidget, "pcConnection");
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pcConnection);

    lbxConnections = Named(new QListWidget, "lbxConnections");
    lbxConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(lbxConnections, &QListWidget::itemDoubleClicked, acConnectionEdit, &QAction::trigger);
    btnConnectionMoveUp = ArrowButton(acConnectionMoveUp, "btnConnectionMoveUp", Qt::UpArrow);
    btnConnectionMoveDown = ArrowButton(acConnectionMoveDown, "btnConnectionMoveDown", Qt::DownArrow);
    auto *listFooter = new QHBoxLayout;
    listFooter->addStretch(1);
    btnConnectionNew = ActionButton(acConnectionNew, "btnConnectionNew");
    brnConnectionEdit = ActionButton(acConnectionEdit, "brnConnectionEdit");
    btnConnectionDelete = ActionButton(acConnectionDelete, "btnConnectionDelete");
    listFooter->addWidget(btnConnectionNew);
    listFooter->addWidget(brnConnectionEdit);
    listFooter->addWidget(btnConnectionDelete);
    tsConnectionList =
        ListPage("tsConnectionList", lbxConnections, btnConnectionMoveUp, btnConnectionMoveDown, listFooter);

    tsConnectionProperties = Named(new QWidget, "tsConnectionProperties");
    auto *editorLayout = new QVBoxLayout(tsConnectionProperties);
    auto *fields = new QWidget;
    QFormLayout *form = TwoColumnLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    chkConnectionActive = Named(new QCheckBox, "chkConnectionActive");
    form->addRow(RowLabel(u"Active"_s, chkConnectionActive), chkConnectionActive);
    edtConnectionName = Named(new QLineEdit, "edtConnectionName");
    form->addRow(RowLabel(u"Name"_s, edtConnectionName), edtConnectionName);
    edtConnectionHost = Named(new QLineEdit, "edtConnectionHost");
    form->addRow(RowLabel(u"Hostname or IP"_s, edtConnectionHost), edtConnectionHost);
    edtConnectionMonitorPort = Named(new TSpinEdit(0, 65535), "edtConnectionMonitorPort");
    edtConnectionMonitorPort->SetKeepEmpty(true); // "Ok" asks for a port the user removed
    form->addRow(RowLabel(u"UDP Port"_s, edtConnectionMonitorPort), edtConnectionMonitorPort);
    edtConnectionMonitorUser = Named(new QLineEdit, "edtConnectionMonitorUser");
    form->addRow(RowLabel(u"Username"_s, edtConnectionMonitorUser), edtConnectionMonitorUser);
    edtConnectionMonitorPass = Named(new QLineEdit, "edtConnectionMonitorPass");
    edtConnectionMonitorPass->setEchoMode(QLineEdit::Password);
    edtConnectionMonitorPass->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    form->addRow(RowLabel(u"Password"_s, edtConnectionMonitorPass), edtConnectionMonitorPass);
    chkConnectionMonitorCrypted = Named(new QCheckBox, "chkConnectionMonitorCrypted");
    form->addRow(RowLabel(u"Crypted"_s, chkConnectionMonitorCrypted), chkConnectionMonitorCrypted);
    chkConnectionSyslog = Named(new QCheckBox, "chkConnectionSyslog");
    form->addRow(RowLabel(u"Syslog"_s, chkConnectionSyslog), chkConnectionSyslog);
    editorLayout->addWidget(fields);
    editorLayout->addStretch(1);
    auto *editorFooter = new QHBoxLayout;
    editorFooter->addStretch(1);
    btnConnectionOk = ActionButton(acConnectionOk, "btnConnectionOk");
    btnConnectionCancel = ActionButton(acConnectionCancel, "btnConnectionCancel");
    editorFooter->addWidget(btnConnectionOk);
    editorFooter->addWidget(btnConnectionCancel);
    editorLayout->addLayout(editorFooter);

    pcConnection->addWidget(tsConnectionList);
    pcConnection->addWidget(tsConnectionProperties);
    return page;
}

QWidget *TSettingsDialog::CreateRegExPage()
{
    auto *page = Named(new QWidget, "tsRegEx");
    pcRegEx = Named(new QStackedWidget, "pcRegEx");
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pcRegEx);

    lbxRegEx = Named(new QListWidget, "lbxRegEx");
    lbxRegEx->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(lbxRegEx, &QListWidget::itemDoubleClicked, acRegExEdit, &QAction::trigger);
    btnRegExMoveUp = ArrowButton(acRegExMoveUp, "btnRegExMoveUp", Qt::UpArrow);
    btnRegExMoveDown = ArrowButton(acRegExMoveDown, "btnRegExMoveDown", Qt::DownArrow);
    auto *listFooter = new QHBoxLayout;
    btnRegExImport = ActionButton(acRegExImport, "btnRegExImport");
    btnRegExExport = ActionButton(acRegExExport, "btnRegExExport");
    btnRegExNew = ActionButton(acRegExNew, "btnRegExNew");
    btnRegExEdit = ActionButton(acRegExEdit, "btnRegExEdit");
    btnRegExDelete = ActionButton(acRegExDelete, "btnRegExDelete");
    listFooter->addWidget(btnRegExImport);
    listFooter->addWidget(btnRegExExport);
    listFooter->addStretch(1);
    listFooter->addWidget(btnRegExNew);
    listFooter->addWidget(btnRegExEdit);
    listFooter->addWidget(btnRegExDelete);
    tsRegExList = ListPage("tsRegExList", lbxRegEx, btnRegExMoveUp, btnRegExMoveDown, listFooter);

    tsRegExProperties = Named(new QWidget, "tsRegExProperties");
    auto *editorLayout = new QVBoxLayout(tsRegExProperties);
    auto *fields = new QWidget;
    QFormLayout *form = TwoColumnLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    edtRegExName = Named(new QLineEdit, "edtRegExName");
    form->addRow(RowLabel(u"Name"_s, edtRegExName), edtRegExName);
    edtRegEx = Named(new QLineEdit, "edtRegEx");
    form->addRow(RowLabel(u"Regular expression"_s, edtRegEx), edtRegEx);
    lblRegExError = Named(new QLabel, "lblRegExError");
    lblRegExError->setWordWrap(true);
    lblRegExError->setVisible(false);
    form->addRow(QString(), lblRegExError);
    connect(edtRegEx, &QLineEdit::textChanged, this, &TSettingsDialog::ShowRegExError);
    pnlRegExFont = Named(new TColorSwatch, "pnlRegExFont");
    form->addRow(RowLabel(u"Font color"_s, pnlRegExFont), pnlRegExFont);
    connect(pnlRegExFont, &TColorSwatch::Clicked, this, [this] { RunGuarded([this] { pnlRegExFontClick(); }); });
    edtRegExFont = Named(new TClickEdit, "edtRegExFont");
    form->addRow(RowLabel(u"Font"_s, edtRegExFont), edtRegExFont);
    connect(edtRegExFont, &TClickEdit::Clicked, this, [this] { RunGuarded([this] { edtRegExFontClick(); }); });
    edtRegExSound = Named(new TFileNameEdit(false), "edtRegExSound");
    edtRegExSound->Picker = [this](const QString &Current) {
        return PickFile({QString(), SoundFilter, QString(), Current, false});
    };
    form->addRow(RowLabel(u"Sound"_s, edtRegExSound), edtRegExSound);
    chkRegExHide = Named(new QCheckBox, "chkRegExHide");
    form->addRow(RowLabel(u"Hide"_s, chkRegExHide), chkRegExHide);
    editorLayout->addWidget(fields);
    editorLayout->addStretch(1);
    auto *editorFooter = new QHBoxLayout;
    editorFooter->addStretch(1);
    btnRegExOk = ActionButton(acRegExOk, "btnRegExOk");
    btnRegExCancel = ActionButton(acRegExCancel, "btnRegExCancel");
    editorFooter->addWidget(btnRegExOk);
    editorFooter->addWidget(btnRegExCancel);
    editorLayout->addLayout(editorFooter);

    pcRegEx->addWidget(tsRegExList);
    pcRegEx->addWidget(tsRegExProperties);
    return page;
}

void TSettingsDialog::FormCreate()
{
    pcMain->setCurrentWidget(tsMain);
    pcConnection->setCurrentWidget(tsConnectionList);
    pcRegEx->setCurrentWidget(tsRegExList);
}

void TSettingsDialog::showEvent(QShowEvent *Event)
{
    if (!Event->spontaneous())
        FormShow();
    QDialog::showEvent(Event);
}

void TSettingsDialog::FormShow()
{
    chkStartWithWindows->setChecked(IsInAutostart(QString::fromUtf16(AutostartName), 0));
    chkStartMinimized->setChecked(GlobalConfig->StartMinimized);
    chkConnectAtStartup->setChecked(GlobalConfig->ConnectAtStartup);
    chkConsolePerConnection->setChecked(GlobalConfig->ConsolePerConnection);
    pnlConsoleBackground->SetColor(GlobalConfig->ConsoleBackground);
    ConsoleFont = GlobalConfig->ConsoleFont;
    ShowConsoleFont();
    edtConsoleMaxLine->setValue(GlobalConfig->ConsoleMaxLine);
    edtCCcamChannelInfoFile->SetFileName(GlobalConfig->CCcamChannelInfoFile);
    chkLogToFile->setChecked(GlobalConfig->LogToFile);
    edtLogToFilePath->SetFileName(GlobalConfig->LogToFilePath);
    edtLogToFileMaxSize->setValue(GlobalConfig->LogToFileMaxSize);
    edtLogToFileMaxHistory->setValue(GlobalConfig->LogToFileMaxHistory);

    chkSyslogServerActive->setChecked(GlobalConfig->SyslogServer.Active);
    edtSyslogServerPort->setValue(GlobalConfig->SyslogServer.Port);
    chkSyslogServerResolveIp->setChecked(GlobalConfig->SyslogServer.ResolveIp);
    edtSyslogServerProcesses->setText(GlobalConfig->SyslogServer.Processes);
}

void TSettingsDialog::btnOkClick()
{
    const QString name = QString::fromUtf16(AutostartName);
    if (chkStartWithWindows->isChecked())
        // a program started with a settings folder of its own starts with the same one at login
        AddToAutostart(name, QCoreApplication::applicationFilePath(), 0,
                       ConfigFolderIsSet() ? QStringList{u"--config-dir"_s, ConfigFolder()} : QStringList());
    else
        RemoveFromAutostart(name, 0);

    GlobalConfig->StartMinimized = chkStartMinimized->isChecked();
    GlobalConfig->ConnectAtStartup = chkConnectAtStartup->isChecked();
    GlobalConfig->ConsolePerConnection = chkConsolePerConnection->isChecked();
    GlobalConfig->ConsoleBackground = pnlConsoleBackground->Color();
    GlobalConfig->ConsoleFont = ConsoleFont;
    GlobalConfig->ConsoleMaxLine = edtConsoleMaxLine->value();
    GlobalConfig->CCcamChannelInfoFile = edtCCcamChannelInfoFile->FileName();
    GlobalConfig->LogToFile = chkLogToFile->isChecked();
    QString folder = edtLogToFilePath->FileName();
    if (folder.isEmpty() || folder == u"\\"_s)
        folder = u"\\"_s; // the stored form of "no folder", kept as it is by the next "Ok"
    else if (!folder.endsWith(u'/'))
        folder += u'/';
    GlobalConfig->LogToFilePath = folder;
    GlobalConfig->LogToFileMaxSize = edtLogToFileMaxSize->value();
    GlobalConfig->LogToFileMaxHistory = edtLogToFileMaxHistory->value();
    GlobalConfig->SyslogServer.Active = chkSyslogServerActive->isChecked();
    GlobalConfig->SyslogServer.Port = static_cast<quint16>(edtSyslogServerPort->value());
    GlobalConfig->SyslogServer.ResolveIp = chkSyslogServerResolveIp->isChecked();
    GlobalConfig->SyslogServer.Processes = edtSyslogServerProcesses->text();

    GlobalConfig->Save();
    accept();
}

void TSettingsDialog::ShowConsoleFont()
{
    pnlConsoleFont->SetColor(ConsoleFont.Color);
    edtConsoleFont->setText(FontToText(ConsoleFont));
    edtConsoleFont->setCursorPosition(0);
}

void TSettingsDialog::pnlConsoleBackgroundClick()
{
    if (const std::optional<TColor> color = PickColor(pnlConsoleBackground->Color()))
        pnlConsoleBackground->SetColor(*color);
}

void TSettingsDialog::pnlConsoleFontClick()
{
    if (const std::optional<TColor> color = PickColor(ConsoleFont.Color)) {
        ConsoleFont.Color = *color;
        ShowConsoleFont();
    }
}

void TSettingsDialog::edtConsoleFontClick()
{
    if (const std::optional<TFont> font = PickFont(ConsoleFont)) {
        ConsoleFont = *font;
        ShowConsoleFont();
    }
}

void TSettingsDialog::ShowInnerPage(QStackedWidget *Pages, QWidget *Page)
{
    Pages->setCurrentWidget(Page);
    if (Page == tsConnectionList)
        tsConnectionListShow();
    else if (Page == tsConnectionProperties)
        tsConnectionPropertiesShow();
    else if (Page == tsRegExList)
        tsRegExListShow();
    else if (Page == tsRegExProperties)
        tsRegExPropertiesShow();
}

void TSettingsDialog::pcMainChange(int Index)
{
    QWidget *page = pcMain->widget(Index);
    if (page == tsConnection)
        RunGuarded([this] { ShowInnerPage(pcConnection, pcConnection->currentWidget()); });
    else if (page == tsRegEx)
        RunGuarded([this] { ShowInnerPage(pcRegEx, pcRegEx->currentWidget()); });
}

void TSettingsDialog::LockForEditor(QWidget *Page, bool Locked)
{
    btnOk->setEnabled(!Locked);
    for (int i = 0; i < pcMain->count(); ++i) {
        if (pcMain->widget(i) != Page)
            pcMain->setTabVisible(i, !Locked);
    }
}

// Connections

void TSettingsDialog::tsConnectionListShow()
{
    LockForEditor(tsConnection, false);
    // The plain password lives in the editor only while it is open (setText also drops the undo history).
    edtConnectionMonitorPass->setText(QString());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    FillList(lbxConnections, GlobalConfig->Connections);
    ConnectionEditId = -1;
}

void TSettingsDialog::tsConnectionPropertiesShow()
{
    LockForEditor(tsConnection, true);
    edtConnectionName->setFocus();
}

void TSettingsDialog::acConnectionNewExecute()
{
    if (GlobalConfig->Connections.Count() >= TConnections::MaxConnections) {
        ShowInfo(u"The maximum number of %1 connections has been reached."_s.arg(TConnections::MaxConnections));
        return;
    }
    chkConnectionActive->setChecked(true);
    edtConnectionName->clear();
    edtConnectionHost->clear();
    edtConnectionMonitorPort->setValue(988);
    edtConnectionMonitorUser->clear();
    edtConnectionMonitorPass->setText(QString());
    chkConnectionMonitorCrypted->setChecked(true);
    chkConnectionSyslog->setChecked(false);
    ShowInnerPage(pcConnection, tsConnectionProperties);
}

void TSettingsDialog::acConnectionEditExecute()
{
    ConnectionEditId = SelectedIndex(lbxConnections);
    if (ConnectionEditId < 0 || ConnectionEditId >= GlobalConfig->Connections.Count()) {
        ConnectionEditId = -1;
        return;
    }
    const TConnection *connection = GlobalConfig->Connections.Items(ConnectionEditId);
    QString password;
    try {
        password = DecryptPassword(connection->MonitorPass, connection->MonitorUser);
    } catch (...) {
        // The editor stays closed; a later "New" must not take this entry for its target.
        ConnectionEditId = -1;
        throw;
    }
    chkConnectionActive->setChecked(connection->Active);
    edtConnectionName->setText(connection->Name);
    edtConnectionHost->setText(connection->Host);
    bool isNumber = false;
    const int port = connection->MonitorPort.toInt(&isNumber);
    if (isNumber)
        edtConnectionMonitorPort->setValue(port);
    else
        edtConnectionMonitorPort->clear();
    edtConnectionMonitorUser->setText(connection->MonitorUser);
    edtConnectionMonitorPass->setText(password);
    chkConnectionMonitorCrypted->setChecked(connection->MonitorCrypted);
    chkConnectionSyslog->setChecked(connection->Syslog);
    ShowInnerPage(pcConnection, tsConnectionProperties);
}

void TSettingsDialog::acConnectionOkExecute()
{
    struct TCheck
    {
        bool Failed;
        QString Text;
        QWidget *Field;
    };
    const TCheck checks[] = {
        {edtConnectionName->text().isEmpty(), u"Please insert a connection name"_s, edtConnectionName},
        {edtConnectionName->text().size() > MaxConnectionNameLength,
         u"A connection name may have at most %1 characters"_s.arg(MaxConnectionNameLength), edtConnectionName},
        {edtConnectionHost->text().trimmed().isEmpty(), u"Please insert a hostname or ip address"_s, edtConnectionHost},
        {edtConnectionMonitorPort->CleanText().isEmpty(), u"Please insert a port"_s, edtConnectionMonitorPort},
        {edtConnectionMonitorPort->value() < 1, u"The port must be a number from 1 to 65535"_s,
         edtConnectionMonitorPort},
        {edtConnectionMonitorUser->text().isEmpty(), u"Please insert a username"_s, edtConnectionMonitorUser},
        {edtConnectionMonitorPass->text().isEmpty(), u"Please insert a password"_s, edtConnectionMonitorPass},
        {ConnectionEditId == -1 && GlobalConfig->Connections.Exists(edtConnectionName->text()),
         u"A connection with this name already exists.\n\rPlease choose another name"_s, edtConnectionName},
    };
    for (const TCheck &check : checks) {
        if (check.Failed) {
            ShowInfo(check.Text);
            check.Field->setFocus();
            return;
        }
    }

    // Encrypt first: a failure then leaves the list as it was.
    const QString stored = EncryptPassword(edtConnectionMonitorPass->text(), edtConnectionMonitorUser->text());
    TConnection *connection =
        ConnectionEditId == -1 ? GlobalConfig->Connections.Add() : GlobalConfig->Connections.Items(ConnectionEditId);
    connection->Active = chkConnectionActive->isChecked();
    connection->Name = edtConnectionName->text();
    connection->Host = edtConnectionHost->text().trimmed(); // blanks around a host name are never meant
    connection->MonitorPort = QString::number(edtConnectionMonitorPort->value());
    connection->MonitorUser = edtConnectionMonitorUser->text();
    connection->MonitorPass = stored;
    connection->MonitorCrypted = chkConnectionMonitorCrypted->isChecked();
    connection->Syslog = chkConnectionSyslog->isChecked();
    ShowInnerPage(pcConnection, tsConnectionList);
    GlobalConfig->Save();
}

void TSettingsDialog::acConnectionCancelExecute()
{
    ShowInnerPage(pcConnection, tsConnectionList);
}

void TSettingsDialog::acConnectionDeleteExecute()
{
    DeleteSelected(lbxConnections, GlobalConfig->Connections);
}

void TSettingsDialog::acConnectionMoveUpExecute()
{
    MoveSelected(lbxConnections, GlobalConfig->Connections, -1);
}

void TSettingsDialog::acConnectionMoveDownExecute()
{
    MoveSelected(lbxConnections, GlobalConfig->Connections, +1);
}

// Highlight rules

void TSettingsDialog::tsRegExListShow()
{
    LockForEditor(tsRegEx, false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    FillList(lbxRegEx, GlobalConfig->RegularExpressions);
    RegularExpressionEditId = -1;
}

void TSettingsDialog::tsRegExPropertiesShow()
{
    LockForEditor(tsRegEx, true);
    edtRegExName->setFocus();
}

void TSettingsDialog::acRegExNewExecute()
{
    edtRegExName->clear();
    edtRegEx->clear();
    RegExFont = TFont();
    ShowRegExFont();
    edtRegExSound->SetFileName(QString());
    chkRegExHide->setChecked(false);
    ShowInnerPage(pcRegEx, tsRegExProperties);
}

void TSettingsDialog::acRegExEditExecute()
{
    RegularExpressionEditId = SelectedIndex(lbxRegEx);
    if (RegularExpressionEditId < 0 || RegularExpressionEditId >= GlobalConfig->RegularExpressions.Count()) {
        RegularExpressionEditId = -1;
        return;
    }
    const THighlightRule *rule = GlobalConfig->RegularExpressions.Items(RegularExpressionEditId);
    edtRegExName->setText(rule->Name);
    edtRegEx->setText(rule->RegularExpression);
    RegExFont = rule->Font;
    ShowRegExFont();
    edtRegExSound->SetFileName(rule->Sound());
    chkRegExHide->setChecked(rule->Hide);
    ShowInnerPage(pcRegEx, tsRegExProperties);
}

void TSettingsDialog::ShowRegExFont()
{
    pnlRegExFont->SetColor(RegExFont.Color);
    edtRegExFont->setText(FontToText(RegExFont));
    edtRegExFont->setCursorPosition(0);
}

void TSettingsDialog::ShowRegExError()
{
    QString error;
    const QString pattern = edtRegEx->text();
    if (!pattern.isEmpty()) {
        try {
            TRegex regex(pattern);
            // compiles, but the console met a line it gave up on
            error = GlobalRegexCache().MatchError(pattern);
        } catch (const ERegex &e) {
            error = e.Message();
        }
    }
    QPalette palette = edtRegEx->palette();
    palette.setColor(QPalette::Text, error.isEmpty() ? this->palette().color(QPalette::Text) : QColor(Qt::red));
    edtRegEx->setPalette(palette);
    QPalette labelPalette = lblRegExError->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(Qt::red));
    lblRegExError->setPalette(labelPalette);
    lblRegExError->setText(error);
    lblRegExError->setVisible(!error.isEmpty());
}

void TSettingsDialog::pnlRegExFontClick()
{
    if (const std::optional<TColor> color = PickColor(RegExFont.Color)) {
        RegExFont.Color = *color;
        ShowRegExFont();
    }
}

void TSettingsDialog::edtRegExFontClick()
{
    if (const std::optional<TFont> font = PickFont(RegExFont)) {
        RegExFont = *font;
        ShowRegExFont();
    }
}

void TSettingsDialog::acRegExOkExecute()
{
    struct TCheck
    {
        bool Failed;
        QString Text;
        QWidget *Field;
    };
    const TCheck checks[] = {
        {edtRegExName->text().isEmpty(), u"Please insert a regex name"_s, edtRegExName},
        {edtRegEx->text().isEmpty(), u"Please insert a regex"_s, edtRegEx},
        {RegularExpressionEditId == -1 && GlobalConfig->RegularExpressions.Exists(edtRegExName->text()),
         u"A regex with this name already exists.\n\rPlease choose another name"_s, edtRegExName},
    };
    for (const TCheck &check : checks) {
        if (check.Failed) {
            ShowInfo(check.Text);
            check.Field->setFocus();
            return;
        }
    }

    THighlightRule *rule = RegularExpressionEditId == -1
                               ? GlobalConfig->RegularExpressions.Add()
                               : GlobalConfig->RegularExpressions.Items(RegularExpressionEditId);
    rule->Name = edtRegExName->text();
    rule->RegularExpression = edtRegEx->text();
    rule->Font = RegExFont;
    rule->SetSound(edtRegExSound->FileName());
    rule->Hide = chkRegExHide->isChecked();
    ShowInnerPage(pcRegEx, tsRegExList);
    GlobalConfig->Save();
}

void TSettingsDialog::acRegExCancelExecute()
{
    ShowInnerPage(pcRegEx, tsRegExList);
}

void TSettingsDialog::acRegExDeleteExecute()
{
    DeleteSelected(lbxRegEx, GlobalConfig->RegularExpressions);
}

void TSettingsDialog::acRegExMoveUpExecute()
{
    MoveSelected(lbxRegEx, GlobalConfig->RegularExpressions, -1);
}

void TSettingsDialog::acRegExMoveDownExecute()
{
    MoveSelected(lbxRegEx, GlobalConfig->RegularExpressions, +1);
}

void TSettingsDialog::acRegExExportExecute()
{
    const std::optional<QString> fileName =
        PickFile({u"Export Regular Expressions"_s, RegExFileFilter, u"rex"_s, QString(), true});
    if (fileName)
        GlobalConfig->RegularExpressions.ExportToFile(*fileName);
}

void TSettingsDialog::acRegExImportExecute()
{
    const std::optional<QString> fileName =
        PickFile({u"Import Regular Expressions"_s, RegExFileFilter, u"rex"_s, QString(), false});
    if (!fileName)
        return;
    // The rules taken before a failure stay in the list, so the list box shows them either way.
    try {
        GlobalConfig->RegularExpressions.ImportFromFile(*fileName);
    } catch (...) {
        tsRegExListShow();
        throw;
    }
    tsRegExListShow();
}
