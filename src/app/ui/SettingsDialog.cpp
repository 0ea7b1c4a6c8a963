/*
 * Builds a five-page settings dialog and fills its Main, Syslog and Watch fields from GlobalConfig
 * each time it is shown (FormShow). On Ok it validates the fields, copies every one back into
 * GlobalConfig, saves it and emits the SettingsChanges signals for the sections that changed.
 * Connections and highlight rules are edited through two TListEditor instances, which call this
 * dialog's Fill and Store methods as entries are opened and confirmed. The rule page also
 * refreshes each rule's hit count every second and previews a pattern against RecentLines after
 * typing pauses. Colour, font, file and folder choices all go through the Pick* function members
 * set in the constructor.
 */
#include "app/ui/SettingsDialog.h"

#include "app/CommandLine.h"
#include "app/SyslogReceiver.h"
#include "app/ui/ListEditor.h"
#include "app/ui/RuleListDelegate.h"
#include "app/ui/SettingsWidgets.h"
#include "app/ui/UpdateDialog.h"
#include "common/ConfigFolder.h"
#include "common/DisplayTexts.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "config/StoredPassword.h"
#include "console/RuleHits.h"
#include "logging/LogNames.h"
#include "status/ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The narrowest the label column can be; AlignLabelColumns widens it to the widest row label.
constexpr int LabelWidth = 154;
// The whole int range, for spin edits that set no limit of their own.
constexpr int MaxInt = std::numeric_limits<int>::max();
constexpr int MinInt = std::numeric_limits<int>::min();

// Written as description|mask pairs, which FileDialogFilter turns into the form QFileDialog
// expects.
const QString ChannelInfoFilter = u"CCcam.channelinfo File (*.channelinfo)|*.channelinfo|All files (*.*)|*.*"_s;
const QString SoundFilter = u"WAV File (*.wav)|*.wav|All files (*.*)|*.*"_s;
const QString RegExFileFilter = u"Regular Expressions File|*.rex|All Files|*.*"_s;

// Shows Font in words in Edit, in the font's colour.
void ShowFontIn(QLineEdit *Edit, const TFont &Font)
{
    Edit->setText(FontDisplayText(Font));
    QPalette palette = Edit->palette();
    const QColor colour = ColorToQColor(Font.Color);
    // A font with no valid colour falls back to the style's standard text colour, so the field
    // never keeps the colour of a font shown before.
    palette.setColor(QPalette::Text,
                     colour.isValid() ? colour : Edit->style()->standardPalette().color(QPalette::Text));
    Edit->setPalette(palette);
}

// A font field's background: the console's, on which the font is shown, so that the font's colour reads as it
// will in the console whatever the desktop's palette.
void ShowFontOn(QLineEdit *Edit, const QColor &Background)
{
    QPalette palette = Edit->palette();
    // Base is the line edit's background role.
    palette.setColor(QPalette::Base, Background);
    Edit->setPalette(palette);
}

// The row label of the two-column pages: right-aligned and vertically centred in a column of its own width.
QLabel *RowLabel(const QString &Text, QWidget *Buddy)
{
    auto *label = new QLabel(Text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(LabelWidth);
    label->setBuddy(Buddy);
    // The property marks the labels that AlignLabelColumns widens; labels without it keep their
    // own width.
    label->setProperty("RowLabel", true);
    return label;
}

QFormLayout *TwoColumnLayout(QWidget *Page)
{
    // DontWrapRows keeps a label and its field on one line even when the page is narrow, and
    // AllNonFixedFieldsGrow lets the edits fill the field column.
    auto *layout = new QFormLayout(Page);
    layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return layout;
}

// A list as high as its rows, up to Most rows (at least one); more scroll.
void FitRows(QListWidget *List, int Most)
{
    // With Most = 4, a list of 7 items is 4 rows high and an empty list is 1 row high, so an empty
    // list still shows as a line rather than collapsing. The height is rows × row height plus the
    // frame at top and bottom.
    const int rows = std::max(1, std::min(List->count(), Most));
    // An empty list has no row to measure, so the font's height is used as the row height.
    const int row = List->count() > 0 ? List->sizeHintForRow(0) : List->fontMetrics().height();
    List->setFixedHeight(rows * row + 2 * List->frameWidth());
}

// Sets the object name and returns the same widget, so that creating, naming and assigning fit in
// one expression.
template <class W> W *Named(W *Widget, const char *Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

} // namespace

void ShowInfo(const QString &Text)
{
    MessageBox().Info(Text);
}

// Turns "description|masks|description|masks…" into Qt's ";;"-separated filter string. For
// example, "WAV File (*.wav)|*.wav|All files (*.*)|*.*" becomes "WAV File (*.wav);;All files (*)".
// Each description loses its own "( … )", the masks are put back after it, and "*.*" becomes "*".
QString FileDialogFilter(const QString &Filter)
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    // The loop steps over pairs; a trailing description with no masks after it is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // Several masks in one part, separated by ';', are joined with blanks in the output, which
        // is how Qt lists them; empty pieces are skipped.
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks) {
            // "*.*" only matches names containing a dot, so it is widened to "*" to let files
            // without an extension be picked too.
            if (mask == u"*.*"_s)
                mask = u"*"_s;
        }
        // A description that names its masks already keeps them out of view once: the dialog shows its own.
        const qsizetype open = description.lastIndexOf(u" ("_s);
        // open > 0 keeps a description that begins with " (" from being cut to nothing.
        if (open > 0 && description.endsWith(u')'))
            description.truncate(open);
        filters << u"%1 (%2)"_s.arg(description, masks.join(u' '));
    }
    return filters.join(u";;"_s);
}

namespace {

// The dialog has no parent but is moved over the owner's top-level window. It returns true only
// when exec ends Accepted, which happens only through btnOkClick's accept() after the settings
// were saved.
bool RunSettingsDialog(QWidget *Parent, bool NewConnection, TRuleLineSource RecentLines = {})
{
    TSettingsDialog dialog(nullptr);
    // Set before exec so that the rule preview has lines to work on from the first fill.
    dialog.RecentLines = std::move(RecentLines);
    if (Parent != nullptr) {
        const QRect owner = Parent->window()->frameGeometry();
        // Centres the dialog on the owner's frame; at this point its size is the one the
        // constructor gave with resize.
        dialog.move(owner.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    // Runs before exec, so the dialog opens already on the editor of a new connection.
    if (NewConnection)
        dialog.StartNewConnection();
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// Opens on the Main page with the given lines for the rule preview.
bool ExecuteSettingsDialog(QWidget *Parent, TRuleLineSource RecentLines)
{
    return RunSettingsDialog(Parent, false, std::move(RecentLines));
}

// Opens on a new connection, with no preview lines.
bool ExecuteSettingsDialogNewConnection(QWidget *Parent)
{
    return RunSettingsDialog(Parent, true);
}

// Switching to the Connections tab first runs pcMainChange, which shows the editor's current page.
// The New action then opens the editor through FillNewConnection, which may refuse. Focus goes to
// the name either way.
void TSettingsDialog::StartNewConnection()
{
    pcMain->setCurrentWidget(tsConnection);
    acConnectionNew->trigger();
    edtConnectionName->setFocus();
}

// The Pick* members and the two regex actions are set up before the pages are built. The file-name
// edits' pickers call PickFile and PickFolder, and CreateRegExPage adds list buttons for
// acRegExImport and acRegExExport, so both must exist by then.
TSettingsDialog::TSettingsDialog(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(u"frmSettings"_s);
    setWindowTitle(u"Settings"_s);

    // With no valid current colour the colour dialog starts on white. A cancelled dialog returns
    // nullopt, and every caller then keeps the old colour.
    PickColor = [this](TColor Current) -> std::optional<TColor> {
        const QColor start = ColorToQColor(Current);
        const QColor chosen = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this);
        if (!chosen.isValid())
            return std::nullopt;
        return QColorToColor(chosen);
    };
    // The font dialog picks no colour, so the current font's colour is carried over into the
    // result.
    PickFont = [this](const TFont &Current) -> std::optional<TFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, Current.ToQFont(), this);
        if (!ok)
            return std::nullopt;
        return TFont::FromQFont(chosen, Current.Color);
    };
    // A save request accepts any file name; an open request accepts only an existing file. A
    // cancelled dialog, or one with nothing selected, gives nullopt.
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
    // getExistingDirectory returns an empty string when cancelled, which becomes nullopt.
    PickFolder = [this](const QString &Current) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), Current);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };

    acRegExExport = CreateAction("acRegExExport", u"Export"_s, &TSettingsDialog::acRegExExportExecute);
    acRegExImport = CreateAction("acRegExImport", u"Import"_s, &TSettingsDialog::acRegExImportExecute);

    // Page order here is the tab order. gbLogSize is created inside CreateMainPage, and
    // AlignLabelColumns needs it.
    pcMain = Named(new QTabWidget, "pcMain");
    tsMain = CreateMainPage();
    tsConnection = CreateConnectionPage();
    tsRegEx = CreateRegExPage();
    tsSyslogServer = CreateSyslogServerPage();
    tsMonitor = CreateMonitorPage();
    pcMain->addTab(tsMain, u"Main"_s);
    pcMain->addTab(tsConnection, u"Connections"_s);
    pcMain->addTab(tsRegEx, u"Regular Expressions"_s);
    pcMain->addTab(tsSyslogServer, u"Syslog Server"_s);
    pcMain->addTab(tsMonitor, u"Watch"_s);

    pnlFooter = Named(new QWidget, "pnlFooter");
    auto *footer = new QHBoxLayout(pnlFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    btnOk = Named(new QPushButton(u"Ok"_s), "btnOk");
    // Keeps Ok from being made the dialog's default button by Qt's auto-default rule.
    btnOk->setAutoDefault(false);
    footer->addStretch(1);
    footer->addWidget(btnOk);
    // btnOkClick, like every other button and action handler of the dialog, runs through
    // RunGuarded.
    connect(btnOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOkClick(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcMain, 1);
    layout->addWidget(pnlFooter);

    // Connected only after the tabs are added: adding the first tab emits currentChanged, and
    // pcMainChange would otherwise run while pages are still being built.
    connect(pcMain, &QTabWidget::currentChanged, this, &TSettingsDialog::pcMainChange);
    // Runs once every page exists, because it scans all labels of the dialog.
    AlignLabelColumns();
    resize(530, 485);
    FormCreate();
}

TSettingsDialog::~TSettingsDialog() = default;

// The action belongs to the dialog, and triggering it calls Handler, a pointer to a member, on
// this dialog through RunGuarded.
QAction *TSettingsDialog::CreateAction(const char *Name, const QString &Caption, void (TSettingsDialog::*Handler)())
{
    auto *action = Named(new QAction(Caption, this), Name);
    connect(action, &QAction::triggered, this,
            [this, Handler] { RunGuarded([this, Handler] { (this->*Handler)(); }); });
    return action;
}

// Polishing first makes each label's sizeHint reflect the final style and font. Suppose the widest
// row label is 180 px: every page label gets 180 px. If the group box and its layout each have a
// left margin of 9 px, the two labels inside it get 162 px, so their right edges line up with the
// page's labels.
void TSettingsDialog::AlignLabelColumns()
{
    // One label column on every page, wide enough for the longest label; the labels inside the "Log size"
    // group end where the page's labels end.
    ensurePolished();
    gbLogSize->ensurePolished();
    const QList<QLabel *> labels = findChildren<QLabel *>();
    // Starts at LabelWidth, so the column is never narrower than 154 px even with short labels.
    int column = LabelWidth;
    for (const QLabel *label : labels) {
        if (label->property("RowLabel").toBool())
            column = std::max(column, label->sizeHint().width());
    }
    // How far the group's labels sit to the right of the page's: the group box's own margin plus
    // its layout's left margin.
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

    // One checkbox on every platform; only its label differs. Its state is read from and written
    // to the autostart entry, not GlobalConfig.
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
    chkCheckForUpdate = Named(new QCheckBox, "chkCheckForUpdate");
    btnCheckNow = Named(new QPushButton(u"Check now"_s), "btnCheckNow");
    {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(chkCheckForUpdate);
        row->addWidget(btnCheckNow);
        row->addStretch(1);
        // The label's buddy is the checkbox; the Check now button shares the field with it and
        // works whatever the checkbox says.
        form->addRow(RowLabel(u"Check for updates at start"_s, chkCheckForUpdate), row);
    }
    connect(btnCheckNow, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCheckNowClick(); }); });

    rbConsoleDesktopColors = Named(new QRadioButton(u"Desktop colours"_s), "rbConsoleDesktopColors");
    rbConsoleMyColors = Named(new QRadioButton(u"My colours"_s), "rbConsoleMyColors");
    {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(rbConsoleDesktopColors);
        row->addWidget(rbConsoleMyColors);
        row->addStretch(1);
        form->addRow(RowLabel(u"Console look"_s, rbConsoleDesktopColors), row);
    }
    // toggled fires both when My colours is checked and when it is unchecked, so connecting only
    // this button covers switching either way.
    connect(rbConsoleMyColors, &QRadioButton::toggled, this, [this] { ShowConsoleFont(); });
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

    // Accepts the whole int range; the tooltip repeats the long label.
    edtConsoleMaxLine = Named(new TSpinEdit(MinInt, MaxInt), "edtConsoleMaxLine");
    edtConsoleMaxLine->setToolTip(u"Console max. line (0=no limit)"_s);
    form->addRow(RowLabel(u"Console max. line (0=no limit)"_s, edtConsoleMaxLine), edtConsoleMaxLine);
    chkConsoleDateOnEveryLine = Named(new QCheckBox, "chkConsoleDateOnEveryLine");
    chkConsoleDateOnEveryLine->setToolTip(
        u"Off: a server line shows its date only where it differs from the line above"_s);
    form->addRow(RowLabel(u"Date on every console line"_s, chkConsoleDateOnEveryLine), chkConsoleDateOnEveryLine);

    // An open request with no title and no default suffix, starting at the file currently in the
    // field.
    edtCCcamChannelInfoFile = Named(new TFileNameEdit(true), "edtCCcamChannelInfoFile");
    edtCCcamChannelInfoFile->Picker = [this](const QString &Current) {
        return PickFile({QString(), ChannelInfoFilter, QString(), Current, false});
    };
    form->addRow(RowLabel(u"Handle CCcam.channelinfo"_s, edtCCcamChannelInfoFile), edtCCcamChannelInfoFile);

    chkLogToFile = Named(new QCheckBox, "chkLogToFile");
    form->addRow(RowLabel(u"Enable logging to file"_s, chkLogToFile), chkLogToFile);
    edtLogToFilePath = Named(new TFileNameEdit(true), "edtLogToFilePath");
    // Opens the folder chooser at the folder currently shown.
    edtLogToFilePath->Picker = [this](const QString &Current) { return PickFolder(Current); };
    form->addRow(RowLabel(u"Log file path"_s, edtLogToFilePath), edtLogToFilePath);

    // The labels inside this group are narrowed by AlignLabelColumns so they still end where the
    // page's labels end.
    gbLogSize = Named(new QGroupBox(u"Log size"_s), "gbLogSize");
    QFormLayout *sizeForm = TwoColumnLayout(gbLogSize);
    // Log size at least 1024 KB and history at least one file; the spin edits refuse smaller
    // values.
    edtLogToFileMaxSize = Named(new TSpinEdit(1024, MaxInt), "edtLogToFileMaxSize");
    edtLogToFileMaxSize->setToolTip(u"Maximum log size (KB)"_s);
    QLabel *sizeLabel = RowLabel(u"Maximum log size (KB):"_s, edtLogToFileMaxSize);
    edtLogToFileMaxHistory = Named(new TSpinEdit(1, MaxInt), "edtLogToFileMaxHistory");
    QLabel *historyLabel = RowLabel(u"Maximum log history:"_s, edtLogToFileMaxHistory);
    sizeForm->addRow(sizeLabel, edtLogToFileMaxSize);
    sizeForm->addRow(historyLabel, edtLogToFileMaxHistory);
    // A row with a single widget spans both columns.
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
    edtSyslogServerBindAddress = Named(new QLineEdit, "edtSyslogServerBindAddress");
    form->addRow(RowLabel(u"Listen on address (blank for all)"_s, edtSyslogServerBindAddress),
                 edtSyslogServerBindAddress);
    edtSyslogServerAllowedSenders = Named(new QLineEdit, "edtSyslogServerAllowedSenders");
    edtSyslogServerAllowedSenders->setToolTip(u"IP addresses separated by blanks or commas"_s);
    form->addRow(RowLabel(u"Allowed senders (blank for all)"_s, edtSyslogServerAllowedSenders),
                 edtSyslogServerAllowedSenders);
    return page;
}

QWidget *TSettingsDialog::CreateMonitorPage()
{
    auto *page = Named(new QWidget, "tsMonitor");
    QFormLayout *form = TwoColumnLayout(page);
    // emptied fields stay empty, so that "Ok" names the one to fill in
    const auto number = [&](const char *Name, int Minimum, int Maximum, const QString &Label) {
        auto *edit = Named(new TSpinEdit(Minimum, Maximum), Name);
        edit->SetKeepEmpty(true);
        form->addRow(RowLabel(Label, edit), edit);
        return edit;
    };
    // CheckMonitor in btnOkClick reads these four fields' texts in this order. Allowed ranges:
    // poll interval 1 to MaxStatusPollInterval seconds, expiry warning 0 to 365 days, threshold 1
    // to 100 %, minimum 0 or more.
    edtStatusPollInterval =
        number("edtStatusPollInterval", 1, MaxStatusPollInterval, u"Status poll interval (seconds)"_s);
    edtExpiryWarningDays = number("edtExpiryWarningDays", 0, 365, u"Warn of expiring entitlements (days)"_s);
    edtNotFoundThreshold = number("edtNotFoundThreshold", 1, 100, u"Alert when not found above (%)"_s);
    edtNotFoundMinimum = number("edtNotFoundMinimum", 0, MaxInt, u"... of at least (ECMs in 5 minutes)"_s);
    chkClientAlerts = Named(new QCheckBox, "chkClientAlerts");
    form->addRow(RowLabel(u"Alert when a client leaves"_s, chkClientAlerts), chkClientAlerts);
    chkDesktopNotifications = Named(new QCheckBox, "chkDesktopNotifications");
    form->addRow(RowLabel(u"Desktop notifications"_s, chkDesktopNotifications), chkDesktopNotifications);
    chkMetricsActive = Named(new QCheckBox, "chkMetricsActive");
    edtMetricsAddress = Named(new QLineEdit, "edtMetricsAddress");
    // The placeholder shows the expected form while the field is empty; it is not stored.
    edtMetricsAddress->setPlaceholderText(u"127.0.0.1:9788"_s);
    edtMetricsAddress->setToolTip(u"ADDRESS:PORT where Prometheus finds /metrics (IPv6 in brackets: [::1]:9788)"_s);
    {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(chkMetricsActive);
        row->addWidget(edtMetricsAddress, 1);
        form->addRow(RowLabel(u"Serve Prometheus metrics at"_s, chkMetricsActive), row);
    }
    // The address field follows the checkbox from now on. FormShow also sets its enabled state
    // directly, because setChecked emits toggled only when the state actually changes.
    connect(chkMetricsActive, &QCheckBox::toggled, edtMetricsAddress, &QWidget::setEnabled);
    return page;
}

QWidget *TSettingsDialog::CreateConnectionPage()
{
    auto *page = Named(new QWidget, "tsConnection");
    // The fields live on their own widget, which the list editor takes as its editor page.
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
    // Selectable so the path can be copied. It is refilled by ShowConnectionLogFile at every
    // change of the name.
    lblConnectionLogFile = Named(new QLabel, "lblConnectionLogFile");
    lblConnectionLogFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblConnectionLogFile->setWordWrap(true);
    form->addRow(RowLabel(u"Log file"_s, lblConnectionLogFile), lblConnectionLogFile);
    connect(edtConnectionName, &QLineEdit::textChanged, this, &TSettingsDialog::ShowConnectionLogFile);

    // The editor is given the object names of its parts, the configuration list it edits and the
    // fields widget; the dialog then hooks in through the callbacks below.
    pcConnection = new TListEditor({u"pcConnection"_s, u"tsConnectionList"_s, u"tsConnectionProperties"_s,
                                    u"lbxConnections"_s, u"Connection"_s, u"brnConnectionEdit"_s},
                                   GlobalConfigEntries(&TMainConfig::Connections), fields);
    // Returning false, when FillNewConnection refuses, keeps the editor closed.
    pcConnection->FillNew = [this] { return FillNewConnection(); };
    pcConnection->FillEdit = [this](int Index) { FillConnection(Index); };
    pcConnection->Store = [this](int Index) { return StoreConnection(Index); };
    pcConnection->ListShown = [this] {
        // The plain password lives in the editor only while it is open (setText also drops the undo history).
        edtConnectionMonitorPass->setText(QString());
    };
    pcConnection->EditorShown = [this] {
        ShowConnectionLogFile();
        edtConnectionName->setFocus();
    };
    // While an entry is open, every other tab and Ok are locked (LockForEditor).
    connect(pcConnection, &TListEditor::Editing, this, [this](bool Open) { LockForEditor(tsConnection, Open); });
    // Each change the editor makes to the list is passed on as ConnectionsChanged.
    connect(pcConnection, &TListEditor::Changed, &SettingsChanges(), &TSettingsChanges::ConnectionsChanged);

    // Exposes the editor's pages, list, buttons and actions under this dialog's own member names.
    tsConnectionList = pcConnection->ListPage();
    tsConnectionProperties = pcConnection->EditorPage();
    lbxConnections = pcConnection->List();
    btnConnectionNew = pcConnection->NewButton();
    brnConnectionEdit = pcConnection->EditButton();
    btnConnectionDelete = pcConnection->DeleteButton();
    btnConnectionMoveUp = pcConnection->MoveUpButton();
    btnConnectionMoveDown = pcConnection->MoveDownButton();
    btnConnectionOk = pcConnection->OkButton();
    btnConnectionCancel = pcConnection->CancelButton();
    acConnectionNew = pcConnection->acNew;
    acConnectionEdit = pcConnection->acEdit;
    acConnectionDelete = pcConnection->acDelete;
    acConnectionOk = pcConnection->acOk;
    acConnectionCancel = pcConnection->acCancel;
    acConnectionMoveUp = pcConnection->acMoveUp;
    acConnectionMoveDown = pcConnection->acMoveDown;

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pcConnection);
    return page;
}

QWidget *TSettingsDialog::CreateRegExPage()
{
    auto *page = Named(new QWidget, "tsRegEx");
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
    // An empty label text puts the error under the pattern in the field column; it stays hidden
    // until ShowRegExError finds an error.
    form->addRow(QString(), lblRegExError);
    // The pattern's textChanged has two handlers: this one marks an error at once, and the one
    // below restarts the preview timer.
    connect(edtRegEx, &QLineEdit::textChanged, this, &TSettingsDialog::ShowRegExError);
    // the pattern tried on the console's newest lines once typing pauses
    lblRegExPreview = Named(new QLabel, "lblRegExPreview");
    lblRegExPreview->setWordWrap(true);
    lstRegExPreview = Named(new QListWidget, "lstRegExPreview");
    lstRegExPreview->setSelectionMode(QAbstractItemView::NoSelection);
    lstRegExPreview->setFocusPolicy(Qt::NoFocus);
    // each line on one row, cut at the right; the whole line in its tooltip
    lstRegExPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstRegExPreview->setTextElideMode(Qt::ElideRight);
    lstRegExPreview->setVisible(false);
    {
        auto *preview = new QVBoxLayout;
        preview->setContentsMargins(0, 0, 0, 0);
        preview->addWidget(lblRegExPreview);
        preview->addWidget(lstRegExPreview);
        form->addRow(RowLabel(u"Preview"_s, lblRegExPreview), preview);
    }
    tmrRegExPreview = new QTimer(this);
    tmrRegExPreview->setObjectName(u"tmrRegExPreview"_s);
    tmrRegExPreview->setSingleShot(true);
    tmrRegExPreview->setInterval(PreviewDelayMs);
    connect(tmrRegExPreview, &QTimer::timeout, this, &TSettingsDialog::ShowRegExPreview);
    // Every change restarts the single-shot timer, so ShowRegExPreview runs PreviewDelayMs after
    // the last keystroke rather than once per keystroke.
    connect(edtRegEx, &QLineEdit::textChanged, this, [this] {
        tmrRegExPreview->setInterval(PreviewDelayMs);
        tmrRegExPreview->start();
    });
    pnlRegExFont = Named(new TColorSwatch, "pnlRegExFont");
    form->addRow(RowLabel(u"Font color"_s, pnlRegExFont), pnlRegExFont);
    connect(pnlRegExFont, &TColorSwatch::Clicked, this, [this] { RunGuarded([this] { pnlRegExFontClick(); }); });
    edtRegExFont = Named(new TClickEdit, "edtRegExFont");
    form->addRow(RowLabel(u"Font"_s, edtRegExFont), edtRegExFont);
    connect(edtRegExFont, &TClickEdit::Clicked, this, [this] { RunGuarded([this] { edtRegExFontClick(); }); });
    chkRegExOwnFont = Named(new QCheckBox(u"its own family and size, not the console's"_s), "chkRegExOwnFont");
    form->addRow(RowLabel(u"Own font"_s, chkRegExOwnFont), chkRegExOwnFont);
    // Turning the own font on or off only changes which family and size the font field shows.
    connect(chkRegExOwnFont, &QCheckBox::toggled, this, &TSettingsDialog::ShowRegExFont);
    edtRegExSound = Named(new TFileNameEdit(false), "edtRegExSound");
    edtRegExSound->Picker = [this](const QString &Current) {
        return PickFile({QString(), SoundFilter, QString(), Current, false});
    };
    form->addRow(RowLabel(u"Sound"_s, edtRegExSound), edtRegExSound);
    chkRegExHide = Named(new QCheckBox, "chkRegExHide");
    form->addRow(RowLabel(u"Hide"_s, chkRegExHide), chkRegExHide);
    chkRegExNotify = Named(new QCheckBox, "chkRegExNotify");
    form->addRow(RowLabel(u"Desktop notification"_s, chkRegExNotify), chkRegExNotify);
    chkRegExAllServers = Named(new QCheckBox(u"All servers"_s), "chkRegExAllServers");
    lstRegExServers = Named(new QListWidget, "lstRegExServers");
    lstRegExServers->setSelectionMode(QAbstractItemView::NoSelection);
    {
        auto *servers = new QVBoxLayout;
        servers->setContentsMargins(0, 0, 0, 0);
        servers->addWidget(chkRegExAllServers);
        servers->addWidget(lstRegExServers);
        form->addRow(RowLabel(u"Servers"_s, chkRegExAllServers), servers);
    }
    // All servers disables the per-server list. Either change of scope schedules a new preview, as
    // does checking a single server below.
    connect(chkRegExAllServers, &QCheckBox::toggled, this, [this](bool All) {
        lstRegExServers->setEnabled(!All);
        tmrRegExPreview->start();
    });
    connect(lstRegExServers, &QListWidget::itemChanged, this, [this] { tmrRegExPreview->start(); });

    // The last of the names, the edit button's name, is left empty for the rule editor.
    pcRegEx = new TListEditor({u"pcRegEx"_s, u"tsRegExList"_s, u"tsRegExProperties"_s, u"lbxRegEx"_s, u"RegEx"_s, {}},
                              GlobalConfigEntries(&TMainConfig::RegularExpressions), fields);
    // A new rule is never refused, unlike a new connection.
    pcRegEx->FillNew = [this] {
        FillNewRule();
        return true;
    };
    pcRegEx->FillEdit = [this](int Index) { FillRule(Index); };
    pcRegEx->Store = [this](int Index) { return StoreRule(Index); };
    pcRegEx->EditorShown = [this] { edtRegExName->setFocus(); };
    // The hit counts are refreshed as soon as the list shows, without waiting for the next timer
    // tick.
    pcRegEx->ListShown = [this] { ShowRuleHits(); };
    // The delegate is a child of the list and is freed with it.
    pcRegEx->List()->setItemDelegate(new TRuleListDelegate(pcRegEx->List()));
    // Runs for as long as the dialog exists, also while another tab is shown, so the counts keep
    // up with lines arriving in the consoles.
    tmrRuleHits = new QTimer(this);
    tmrRuleHits->setObjectName(u"tmrRuleHits"_s);
    tmrRuleHits->setInterval(1000);
    connect(tmrRuleHits, &QTimer::timeout, this, &TSettingsDialog::ShowRuleHits);
    tmrRuleHits->start();
    connect(pcRegEx, &TListEditor::Editing, this, [this](bool Open) { LockForEditor(tsRegEx, Open); });
    connect(pcRegEx, &TListEditor::Changed, &SettingsChanges(), &TSettingsChanges::RulesChanged);

    // The Import and Export buttons sit on the list page beside the editor's own buttons.
    btnRegExImport = pcRegEx->AddListButton(acRegExImport, u"btnRegExImport"_s);
    btnRegExExport = pcRegEx->AddListButton(acRegExExport, u"btnRegExExport"_s);
    tsRegExList = pcRegEx->ListPage();
    tsRegExProperties = pcRegEx->EditorPage();
    lbxRegEx = pcRegEx->List();
    btnRegExNew = pcRegEx->NewButton();
    btnRegExEdit = pcRegEx->EditButton();
    btnRegExDelete = pcRegEx->DeleteButton();
    btnRegExMoveUp = pcRegEx->MoveUpButton();
    btnRegExMoveDown = pcRegEx->MoveDownButton();
    btnRegExOk = pcRegEx->OkButton();
    btnRegExCancel = pcRegEx->CancelButton();
    acRegExNew = pcRegEx->acNew;
    acRegExEdit = pcRegEx->acEdit;
    acRegExDelete = pcRegEx->acDelete;
    acRegExOk = pcRegEx->acOk;
    acRegExCancel = pcRegEx->acCancel;
    acRegExMoveUp = pcRegEx->acMoveUp;
    acRegExMoveDown = pcRegEx->acMoveDown;

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pcRegEx);
    return page;
}

// Each tab and each list editor starts on its first page: Main, and the two lists.
void TSettingsDialog::FormCreate()
{
    pcMain->setCurrentWidget(tsMain);
    pcConnection->setCurrentWidget(tsConnectionList);
    pcRegEx->setCurrentWidget(tsRegExList);
}

// A spontaneous show event, such as a restore from minimized by the window system, neither refills
// the fields nor refits the window, so edits made in the open dialog stay. Only the show from exec
// reloads GlobalConfig.
void TSettingsDialog::showEvent(QShowEvent *Event)
{
    if (!Event->spontaneous())
        FormShow();
    QDialog::showEvent(Event);
    // at a large font scale the dialog may be taller than the screen: its Ok stays on it
    if (!Event->spontaneous())
        QTimer::singleShot(0, this, [this] { FitWindowToScreen(this); });
}

// Fills the Main, Syslog Server and Watch pages. Connections and rules are filled through their
// list editors when an entry is opened.
void TSettingsDialog::FormShow()
{
    chkStartWithWindows->setChecked(IsInAutostart(QString::fromUtf16(AutostartName), 0));
    chkStartMinimized->setChecked(GlobalConfig->StartMinimized);
    chkConnectAtStartup->setChecked(GlobalConfig->ConnectAtStartup);
    chkConsolePerConnection->setChecked(GlobalConfig->ConsolePerConnection);
    chkCheckForUpdate->setChecked(GlobalConfig->CheckForUpdate);
    (GlobalConfig->ConsoleColors == TConsoleColorSource::Custom ? rbConsoleMyColors : rbConsoleDesktopColors)
        ->setChecked(true);
    pnlConsoleBackground->SetColor(GlobalConfig->ConsoleBackground);
    // A working copy that the font and colour clicks change; only Ok copies it back into
    // GlobalConfig.
    ConsoleFont = GlobalConfig->ConsoleFont;
    ShowConsoleFont();
    edtConsoleMaxLine->setValue(GlobalConfig->ConsoleMaxLine);
    chkConsoleDateOnEveryLine->setChecked(GlobalConfig->ConsoleDateOnEveryLine);
    edtCCcamChannelInfoFile->SetFileName(GlobalConfig->CCcamChannelInfoFile);
    chkLogToFile->setChecked(GlobalConfig->LogToFile);
    // LogFolderPath turns the stored form into the folder shown; btnOkClick stores the
    // configuration folder as "\".
    edtLogToFilePath->SetFileName(LogFolderPath(GlobalConfig->LogToFilePath));
    edtLogToFileMaxSize->setValue(GlobalConfig->LogToFileMaxSize);
    edtLogToFileMaxHistory->setValue(GlobalConfig->LogToFileMaxHistory);

    chkSyslogServerActive->setChecked(GlobalConfig->SyslogServer.Active);
    edtSyslogServerPort->setValue(GlobalConfig->SyslogServer.Port);
    chkSyslogServerResolveIp->setChecked(GlobalConfig->SyslogServer.ResolveIp);
    edtSyslogServerProcesses->setText(GlobalConfig->SyslogServer.Processes);
    edtSyslogServerBindAddress->setText(GlobalConfig->SyslogServer.BindAddress);
    edtSyslogServerAllowedSenders->setText(GlobalConfig->SyslogServer.AllowedSenders);

    edtStatusPollInterval->setValue(GlobalConfig->StatusPollInterval);
    edtExpiryWarningDays->setValue(GlobalConfig->ExpiryWarningDays);
    edtNotFoundThreshold->setValue(GlobalConfig->NotFoundThreshold);
    edtNotFoundMinimum->setValue(GlobalConfig->NotFoundMinimum);
    chkClientAlerts->setChecked(GlobalConfig->ClientAlerts);
    chkDesktopNotifications->setChecked(GlobalConfig->DesktopNotifications);
    chkMetricsActive->setChecked(GlobalConfig->MetricsActive);
    edtMetricsAddress->setText(GlobalConfig->MetricsAddress);
    // Set directly because toggled, which normally drives this, is not emitted when the checkbox
    // keeps its state.
    edtMetricsAddress->setEnabled(GlobalConfig->MetricsActive);
}

// There are three checks in order: syslog addresses, the watch numbers, then the metrics address.
// Any failure switches to its tab and returns with GlobalConfig untouched and the dialog still
// open. Only then is autostart updated and every page copied, saved, the dialog accepted and the
// change signals emitted.
void TSettingsDialog::btnOkClick()
{
    // an address that does not parse keeps the dialog open on it
    if (const auto problem =
            SyslogAddressProblem(edtSyslogServerBindAddress->text(), edtSyslogServerAllowedSenders->text())) {
        pcMain->setCurrentWidget(tsSyslogServer);
        // Decides which field gets the focus. A non-blank bind address that QHostAddress cannot
        // parse puts the focus there; a blank or valid bind address means the problem is in the
        // allowed senders.
        const bool bind = !edtSyslogServerBindAddress->text().trimmed().isEmpty() &&
                          QHostAddress(edtSyslogServerBindAddress->text().trimmed()).isNull();
        (bind ? edtSyslogServerBindAddress : edtSyslogServerAllowedSenders)->setFocus();
        ShowInfo(*problem);
        return;
    }
    // The texts rather than the values are checked, so a field left empty (KeepEmpty) is caught
    // and named.
    if (const auto problem = CheckMonitor({edtStatusPollInterval->CleanText(), edtExpiryWarningDays->CleanText(),
                                           edtNotFoundThreshold->CleanText(), edtNotFoundMinimum->CleanText()})) {
        pcMain->setCurrentWidget(tsMonitor);
        ShowProblem(*problem);
        return;
    }
    // metrics served at an address that does not parse would fail only at the next start
    if (QString address, error; chkMetricsActive->isChecked()) {
        quint16 port = 0;
        if (!ParseMetricsEndpoint(edtMetricsAddress->text(), address, port, error)) {
            pcMain->setCurrentWidget(tsMonitor);
            edtMetricsAddress->setFocus();
            ShowInfo(u"\"%1\" is not an address and port for the metrics, such as 127.0.0.1:9788 or [::1]:9788."_s.arg(
                edtMetricsAddress->text().trimmed()));
            return;
        }
    }
    // The autostart entry is written or removed at every Ok, before GlobalConfig is touched and
    // whether or not the checkbox changed.
    const QString name = QString::fromUtf16(AutostartName);
    if (chkStartWithWindows->isChecked())
        // a program started with a settings folder of its own starts with the same one at login
        AddToAutostart(name, QCoreApplication::applicationFilePath(), 0,
                       ConfigFolderIsSet() ? QStringList{u"--config-dir"_s, ConfigFolder()} : QStringList());
    else
        RemoveFromAutostart(name, 0);

    // What the followers of each section look at, before the pages are copied.
    const auto consoleSettings = [] {
        return std::tuple(GlobalConfig->ConsoleColors, GlobalConfig->ConsoleBackground, GlobalConfig->ConsoleFont,
                          GlobalConfig->ConsoleMaxLine, GlobalConfig->ConsoleDateOnEveryLine);
    };
    const auto logFileSettings = [] {
        return std::tuple(GlobalConfig->LogToFile, GlobalConfig->LogToFilePath, GlobalConfig->LogToFileMaxSize,
                          GlobalConfig->LogToFileMaxHistory);
    };
    const auto monitorSettings = [] {
        return std::tuple(GlobalConfig->StatusPollInterval, GlobalConfig->ExpiryWarningDays,
                          GlobalConfig->NotFoundThreshold, GlobalConfig->NotFoundMinimum, GlobalConfig->ClientAlerts,
                          GlobalConfig->DesktopNotifications, GlobalConfig->MetricsActive,
                          GlobalConfig->MetricsAddress);
    };
    const auto monitorBefore = monitorSettings();
    const auto consoleBefore = consoleSettings();
    const auto logFilesBefore = logFileSettings();

    GlobalConfig->StartMinimized = chkStartMinimized->isChecked();
    GlobalConfig->ConnectAtStartup = chkConnectAtStartup->isChecked();
    GlobalConfig->ConsolePerConnection = chkConsolePerConnection->isChecked();
    GlobalConfig->CheckForUpdate = chkCheckForUpdate->isChecked();
    GlobalConfig->ConsoleColors =
        rbConsoleMyColors->isChecked() ? TConsoleColorSource::Custom : TConsoleColorSource::Desktop;
    GlobalConfig->ConsoleBackground = pnlConsoleBackground->Color();
    GlobalConfig->ConsoleFont = ConsoleFont;
    GlobalConfig->ConsoleMaxLine = edtConsoleMaxLine->value();
    GlobalConfig->ConsoleDateOnEveryLine = chkConsoleDateOnEveryLine->isChecked();
    GlobalConfig->CCcamChannelInfoFile = edtCCcamChannelInfoFile->FileName();
    GlobalConfig->LogToFile = chkLogToFile->isChecked();
    QString folder = edtLogToFilePath->FileName();
    // the configuration folder is what "no folder" means: it stays stored as "no folder"
    if (folder.isEmpty() || folder == u"\\"_s || folder == ConfigFolder())
        folder = u"\\"_s; // the stored form of "no folder", kept as it is by the next "Ok"
    else if (!folder.endsWith(u'/'))
        folder += u'/';
    GlobalConfig->LogToFilePath = folder;
    GlobalConfig->LogToFileMaxSize = edtLogToFileMaxSize->value();
    GlobalConfig->LogToFileMaxHistory = edtLogToFileMaxHistory->value();
    GlobalConfig->SyslogServer.Active = chkSyslogServerActive->isChecked();
    // The spin edit's range is 0 to 65535, so the value fits in quint16.
    GlobalConfig->SyslogServer.Port = static_cast<quint16>(edtSyslogServerPort->value());
    GlobalConfig->SyslogServer.ResolveIp = chkSyslogServerResolveIp->isChecked();
    GlobalConfig->SyslogServer.Processes = edtSyslogServerProcesses->text();
    GlobalConfig->SyslogServer.BindAddress = edtSyslogServerBindAddress->text().trimmed();
    GlobalConfig->SyslogServer.AllowedSenders = edtSyslogServerAllowedSenders->text().trimmed();
    GlobalConfig->StatusPollInterval = edtStatusPollInterval->value();
    GlobalConfig->ExpiryWarningDays = edtExpiryWarningDays->value();
    GlobalConfig->NotFoundThreshold = edtNotFoundThreshold->value();
    GlobalConfig->NotFoundMinimum = edtNotFoundMinimum->value();
    GlobalConfig->ClientAlerts = chkClientAlerts->isChecked();
    GlobalConfig->DesktopNotifications = chkDesktopNotifications->isChecked();
    GlobalConfig->MetricsActive = chkMetricsActive->isChecked();
    GlobalConfig->MetricsAddress = edtMetricsAddress->text().trimmed();

    // Saved before accept and before the signals, so every follower that reacts finds the new
    // values both in GlobalConfig and in the file.
    GlobalConfig->Save();
    accept();

    TSettingsChanges &changes = SettingsChanges();
    // Only the sections that differ are announced. Changing only the poll interval, for example,
    // emits MonitorChanged plus the two signals sent at every Ok.
    if (consoleSettings() != consoleBefore)
        Q_EMIT changes.ConsoleChanged();
    if (logFileSettings() != logFilesBefore)
        Q_EMIT changes.LogFilesChanged();
    if (monitorSettings() != monitorBefore)
        Q_EMIT changes.MonitorChanged();
    // Every "Ok" reads the channel file again and restarts the syslog receiver, changed or not.
    Q_EMIT changes.ChannelNamesChanged();
    Q_EMIT changes.SyslogChanged();
}

void TSettingsDialog::btnCheckNowClick()
{
    // Disabled until Finished, so the button starts at most one check at a time. The check is a
    // child of the dialog.
    btnCheckNow->setEnabled(false);
    auto *check = new TCheckForUpdate(false, UpdateTimeoutMs, this);
    check->SetUpdateUrl(UpdateUrl);
    check->SetLocalVersion(LocalVersion);
    connect(check, &TCheckForUpdate::ShowHint, this,
            [](const QString &Version, const QString &Local) { ShowUpdateHint(Version, Local); });
    connect(check, &TCheckForUpdate::UpToDate, this,
            [](const QString &Local) { MessageBox().Info(u"Sentrel %1 is the newest version."_s.arg(Local)); });
    connect(check, &TCheckForUpdate::Failed, this,
            [](const QString &Reason) { MessageBox().Error(u"The update check failed: %1."_s.arg(Reason)); });
    connect(check, &TCheckForUpdate::Finished, this, [this] { btnCheckNow->setEnabled(true); });
    check->Start();
}

// Shows the console font as the console will use it: its name and size, in its colour, on the
// console's background.
void TSettingsDialog::ShowConsoleFont()
{
    pnlConsoleFont->SetColor(ConsoleFont.Color);
    ShowFontIn(edtConsoleFont, ConsoleFont);
    edtConsoleFont->setCursorPosition(0);
    // as the console will look: in the desktop's colours, or in the colours chosen
    const bool mine = rbConsoleMyColors->isChecked();
    pnlConsoleBackground->setEnabled(mine);
    pnlConsoleFont->setEnabled(mine);
    const QPalette desktop = QApplication::palette(edtConsoleFont);
    // With desktop colours the font's own colour is not used, so the text takes the desktop's text
    // colour instead.
    if (!mine) {
        QPalette palette = edtConsoleFont->palette();
        palette.setColor(QPalette::Text, desktop.color(QPalette::Text));
        edtConsoleFont->setPalette(palette);
    }
    // The default font with desktop colours is named after the system's fixed-width font, with its
    // family and point size, instead of as an empty font.
    if (!mine && ConsoleFont == TFont()) {
        // what the console shows it in
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        edtConsoleFont->setText(u"Desktop fixed-width font (%1 %2 pt)"_s.arg(fixed.family()).arg(fixed.pointSize()));
        edtConsoleFont->setCursorPosition(0);
    }
    // The same background goes under the console font and the rule font, so both preview on what
    // the console will show.
    const QColor background = mine ? ColorToQColor(pnlConsoleBackground->Color()) : desktop.color(QPalette::Base);
    ShowFontOn(edtConsoleFont, background);
    ShowFontOn(edtRegExFont, background);
    ShowRegExFont(); // a rule without a font of its own takes the console's family and size
}

void TSettingsDialog::pnlConsoleBackgroundClick()
{
    // A cancelled colour dialog leaves the swatch and the preview as they were.
    if (const std::optional<TColor> color = PickColor(pnlConsoleBackground->Color())) {
        pnlConsoleBackground->SetColor(*color);
        ShowConsoleFont();
    }
}

void TSettingsDialog::pnlConsoleFontClick()
{
    // Only the colour of the working copy changes; its family and size stay.
    if (const std::optional<TColor> color = PickColor(ConsoleFont.Color)) {
        ConsoleFont.Color = *color;
        ShowConsoleFont();
    }
}

void TSettingsDialog::edtConsoleFontClick()
{
    // A cancelled font dialog keeps the current font.
    if (const std::optional<TFont> font = PickFont(ConsoleFont)) {
        ConsoleFont = *font;
        ShowConsoleFont();
    }
}

// Entering the Connections or Regular Expressions tab lets its list editor show its current page
// again.
void TSettingsDialog::pcMainChange(int Index)
{
    QWidget *page = pcMain->widget(Index);
    if (page == tsConnection)
        RunGuarded([this] { pcConnection->ShowCurrent(); });
    else if (page == tsRegEx)
        RunGuarded([this] { pcRegEx->ShowCurrent(); });
}

// fields is indexed by the integer value of Problem.Field, so its order must match that
// enumeration's order. The message is shown first, then focus moves to the field at fault.
void TSettingsDialog::ShowProblem(const TSettingsProblem &Problem)
{
    QWidget *const fields[] = {edtConnectionName,
                               edtConnectionHost,
                               edtConnectionMonitorPort,
                               edtConnectionMonitorUser,
                               edtConnectionMonitorPass,
                               edtRegExName,
                               edtRegEx,
                               edtStatusPollInterval,
                               edtExpiryWarningDays,
                               edtNotFoundThreshold,
                               edtNotFoundMinimum,
                               lstRegExServers};
    ShowInfo(Problem.Text);
    fields[static_cast<int>(Problem.Field)]->setFocus();
}

// While an entry is open, Ok is disabled and every other tab is hidden, so the dialog cannot be
// accepted with half an entry. Closing the entry shows them again.
void TSettingsDialog::LockForEditor(QWidget *Page, bool Locked)
{
    btnOk->setEnabled(!Locked);
    for (int i = 0; i < pcMain->count(); ++i) {
        if (pcMain->widget(i) != Page)
            pcMain->setTabVisible(i, !Locked);
    }
}

// Connections

bool TSettingsDialog::FillNewConnection()
{
    // CheckNewConnection can refuse a new connection given the existing ones; the refusal is shown
    // and the editor stays closed.
    if (const std::optional<QString> refusal = CheckNewConnection(GlobalConfig->Connections)) {
        ShowInfo(*refusal);
        return false;
    }
    chkConnectionActive->setChecked(true);
    edtConnectionName->clear();
    edtConnectionHost->clear();
    // A new connection starts active, on port 988, encrypted, without syslog, and with empty name,
    // host, user and password.
    edtConnectionMonitorPort->setValue(988);
    edtConnectionMonitorUser->clear();
    edtConnectionMonitorPass->setText(QString());
    chkConnectionMonitorCrypted->setChecked(true);
    chkConnectionSyslog->setChecked(false);
    return true;
}

void TSettingsDialog::FillConnection(int Index)
{
    const TConnection *connection = GlobalConfig->Connections.Items(Index);
    // Decrypted with the user name as well; the plain password stays in the editor only until the
    // list shows again (ListShown).
    const QString password = DecryptPassword(connection->MonitorPass, connection->MonitorUser);
    chkConnectionActive->setChecked(connection->Active);
    edtConnectionName->setText(connection->Name);
    edtConnectionHost->setText(connection->Host);
    // A stored port that is not a number leaves the field empty, so Ok asks for one.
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
}

void TSettingsDialog::ShowConnectionLogFile()
{
    // named among all connections as they would be with this name: a name that is another's plus digits gets a
    // file of its own, so that neither rotation takes the other's files
    const QString name = edtConnectionName->text();
    QStringList names = GlobalConfig->Connections.Names();
    // pcConnection is still null while the page is being built. An EditId outside the list, as for
    // a new entry, appends the name at the end. For example, with [a, b] and entry 1 renamed "a2"
    // the names are [a, a2]; a new entry "c" gives [a, b, c] with index 2.
    qsizetype index = pcConnection ? pcConnection->EditId() : -1;
    if (index >= 0 && index < names.size()) {
        names[index] = name;
    } else {
        names << name;
        index = names.size() - 1;
    }
    QString file;
    // In shared-console mode every connection writes to the one shared log. Otherwise a connection
    // with an empty name shows no file.
    if (!chkConsolePerConnection->isChecked())
        file = SharedLogName(names) + u".log (one console for all servers)"_s;
    else if (!name.isEmpty())
        file = ConnectionLogNames(names).at(index) + u".log"_s;
    lblConnectionLogFile->setText(file.isEmpty() ? QString() : LogFolderPath(GlobalConfig->LogToFilePath) + file);
}

bool TSettingsDialog::StoreConnection(int Index)
{
    // Index -1 means the entry is new; CheckConnection is told so.
    const TConnectionInput input{
        edtConnectionName->text(),        edtConnectionHost->text(),        edtConnectionMonitorPort->CleanText(),
        edtConnectionMonitorUser->text(), edtConnectionMonitorPass->text(), Index == -1};
    if (const std::optional<TSettingsProblem> problem = CheckConnection(input, GlobalConfig->Connections)) {
        ShowProblem(*problem);
        return false;
    }

    // Encrypt first: a failure then leaves the list as it was.
    const QString stored = EncryptPassword(input.Password, input.User);
    // Add happens only after the check and the encryption have passed, so a refusal or a failure
    // adds no empty entry.
    TConnection *connection = Index == -1 ? GlobalConfig->Connections.Add() : GlobalConfig->Connections.Items(Index);
    // the rules limited to a renamed connection follow it
    if (Index != -1 && connection->Name != input.Name) {
        bool renamed = false;
        for (int i = 0; i < GlobalConfig->RegularExpressions.Count(); ++i) {
            for (QString &server : GlobalConfig->RegularExpressions.Items(i)->Servers) {
                if (SameNameAscii(server, connection->Name)) {
                    server = input.Name;
                    renamed = true;
                }
            }
        }
        if (renamed)
            Q_EMIT SettingsChanges().RulesChanged();
    }
    connection->Active = chkConnectionActive->isChecked();
    connection->Name = input.Name;
    connection->Host = input.Host.trimmed(); // blanks around a host name are never meant
    // Stored from the spin value, not the typed text, so "0988" is stored as "988".
    connection->MonitorPort = QString::number(edtConnectionMonitorPort->value());
    connection->MonitorUser = input.User;
    connection->MonitorPass = stored;
    connection->MonitorCrypted = chkConnectionMonitorCrypted->isChecked();
    connection->Syslog = chkConnectionSyslog->isChecked();
    return true;
}

// Highlight rules

void TSettingsDialog::FillNewRule()
{
    // A new rule has the default font, no own font, no sound, applies to all servers, and is
    // previewed at once with an empty pattern.
    edtRegExName->clear();
    edtRegEx->clear();
    RegExFont = TFont();
    chkRegExOwnFont->setChecked(false);
    ShowRegExFont();
    edtRegExSound->SetFileName(QString());
    chkRegExHide->setChecked(false);
    chkRegExNotify->setChecked(false);
    FillRuleServers({});
    ShowRegExPreview();
}

void TSettingsDialog::FillRule(int Index)
{
    const THighlightRule *rule = GlobalConfig->RegularExpressions.Items(Index);
    edtRegExName->setText(rule->Name);
    edtRegEx->setText(rule->RegularExpression);
    RegExFont = rule->Font;
    chkRegExOwnFont->setChecked(rule->OwnFont);
    ShowRegExFont();
    edtRegExSound->SetFileName(rule->Sound());
    chkRegExHide->setChecked(rule->Hide);
    chkRegExNotify->setChecked(rule->Notify);
    FillRuleServers(rule->Servers);
    ShowRegExPreview();
}

// For example, with connections [A, B] and a rule naming [C], the list shows A, B, C with only C
// checked. The blockers keep itemChanged and toggled from scheduling a preview while the list is
// rebuilt, and the list is fitted to at most 4 rows.
void TSettingsDialog::FillRuleServers(const QStringList &Servers)
{
    QStringList names = GlobalConfig->Connections.Names();
    // a server the rule names that is no connection (any longer) stays in view, so that it can be taken away
    for (const QString &server : Servers) {
        if (std::none_of(names.cbegin(), names.cend(),
                         [&](const QString &Name) { return SameNameAscii(Name, server); }))
            names << server;
    }
    const QSignalBlocker blocker(lstRegExServers);
    lstRegExServers->clear();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, lstRegExServers);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        const bool checked = std::any_of(Servers.cbegin(), Servers.cend(),
                                         [&](const QString &Server) { return SameNameAscii(Server, name); });
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    const QSignalBlocker allBlocker(chkRegExAllServers);
    // An empty server list is what stands for all servers.
    chkRegExAllServers->setChecked(Servers.isEmpty());
    lstRegExServers->setEnabled(!Servers.isEmpty());
    FitRows(lstRegExServers, 4);
}

// The checked names in list order, as they are shown.
QStringList TSettingsDialog::CheckedRuleServers() const
{
    QStringList servers;
    for (int i = 0; i < lstRegExServers->count(); ++i) {
        if (lstRegExServers->item(i)->checkState() == Qt::Checked)
            servers << lstRegExServers->item(i)->text();
    }
    return servers;
}

// Without its own font a rule takes the console font's family and size; its colour and other
// properties stay its own.
TFont TSettingsDialog::ShownRegExFont() const
{
    TFont font = RegExFont;
    if (!chkRegExOwnFont->isChecked()) {
        font.Name = ConsoleFont.Name;
        font.Size = ConsoleFont.Size;
    }
    return font;
}

void TSettingsDialog::ShowRegExFont()
{
    pnlRegExFont->SetColor(RegExFont.Color);
    ShowFontIn(edtRegExFont, ShownRegExFont());
    edtRegExFont->setCursorPosition(0);
}

// Stopping the timer keeps a pending run from repeating a preview made directly (by FillRule, for
// example). Without RecentLines the preview runs over no lines. The list is as high as the lines
// it shows and is hidden when there are none.
void TSettingsDialog::ShowRegExPreview()
{
    tmrRegExPreview->stop();
    const QStringList servers = chkRegExAllServers->isChecked() ? QStringList() : CheckedRuleServers();
    const TRulePreview preview =
        PreviewRule(edtRegEx->text(), servers, RecentLines ? RecentLines() : std::vector<TRuleSample>());
    lblRegExPreview->setText(preview.Text());
    lstRegExPreview->clear();
    for (const QString &line : preview.Shown) {
        auto *item = new QListWidgetItem(line, lstRegExPreview);
        item->setToolTip(line);
    }
    FitRows(lstRegExPreview, int(preview.Shown.size()));
    lstRegExPreview->setVisible(!preview.Shown.isEmpty());
}

// Row i of the list is paired with rule i, up to the shorter of the two. An item is changed only
// when its text differs, so the one-second timer does not repaint rows whose counts stay the same.
void TSettingsDialog::ShowRuleHits()
{
    const THighlightRules &rules = GlobalConfig->RegularExpressions;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < lbxRegEx->count() && i < rules.Count(); ++i) {
        const QString text = TRuleHits::Text(RuleHits().Hits(rules.Items(i)->Id()), today);
        QListWidgetItem *item = lbxRegEx->item(i);
        if (item->data(TRuleListDelegate::HitsRole).toString() != text)
            item->setData(TRuleListDelegate::HitsRole, text);
    }
}

// An empty error restores the dialog's text colour and hides the label; any error turns the
// pattern and the label red.
void TSettingsDialog::ShowRegExError()
{
    const QString error = RulePatternError(edtRegEx->text());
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

// Choosing a family or size other than the console's turns the own font on; choosing the console's
// leaves the checkbox as it was.
void TSettingsDialog::edtRegExFontClick()
{
    if (const std::optional<TFont> font = PickFont(ShownRegExFont())) {
        RegExFont = *font;
        // a family or size other than the console's is chosen for the rule
        if (font->Name != ConsoleFont.Name || font->Size != ConsoleFont.Size)
            chkRegExOwnFont->setChecked(true);
        ShowRegExFont();
    }
}

bool TSettingsDialog::StoreRule(int Index)
{
    const TRuleInput input{edtRegExName->text(), edtRegEx->text(), Index == -1, chkRegExAllServers->isChecked(),
                           CheckedRuleServers()};
    // CheckRule sees the whole list, so it can compare the input with the other rules.
    if (const std::optional<TSettingsProblem> problem = CheckRule(input, GlobalConfig->RegularExpressions)) {
        ShowProblem(*problem);
        return false;
    }
    THighlightRule *rule =
        Index == -1 ? GlobalConfig->RegularExpressions.Add() : GlobalConfig->RegularExpressions.Items(Index);
    // what a changed pattern matched before says nothing of the new one
    if (Index != -1 && rule->RegularExpression != input.Pattern)
        RuleHits().Reset(rule->Id());
    rule->Name = input.Name;
    rule->RegularExpression = input.Pattern;
    rule->Font = RegExFont;
    rule->OwnFont = chkRegExOwnFont->isChecked();
    rule->SetSound(edtRegExSound->FileName());
    rule->Hide = chkRegExHide->isChecked();
    rule->Notify = chkRegExNotify->isChecked();
    // All servers is stored as an empty list, whatever boxes are checked.
    rule->Servers = input.AllServers ? QStringList() : input.Servers;
    return true;
}

void TSettingsDialog::acRegExExportExecute()
{
    // A save dialog that adds ".rex" to a name without a suffix; a cancelled dialog exports
    // nothing.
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
    // Counted before the import so a failure can tell whether some rules were already taken.
    const int before = GlobalConfig->RegularExpressions.Count();
    std::optional<TRuleImport> result;
    try {
        result = GlobalConfig->RegularExpressions.ImportFromFile(*fileName);
    } catch (...) {
        // The rules taken before a failure stay in the list, unsaved; the list box shows them either way.
        if (GlobalConfig->RegularExpressions.Count() != before)
            pcRegEx->EntriesChanged(false);
        else
            pcRegEx->ShowList();
        throw;
    }
    // Nothing imported: the list is shown again with no message.
    if (!result) {
        pcRegEx->ShowList();
        return;
    }
    // Rules were imported: the editor is told the list changed before the summary is shown.
    pcRegEx->EntriesChanged(true);
    MessageBox().Plain(result->Text());
}
