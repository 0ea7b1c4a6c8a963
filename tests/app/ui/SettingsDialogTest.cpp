/*
 * Drives the settings dialog through its widgets and actions, then checks the dialog's controls,
 * the global configuration, a configuration loaded back from disk, the messages caught by the fake
 * message box and the change signals counted by TChangeSpies. Each test gets a fresh global
 * configuration and a shown dialog. The dialog's colour, font, file and folder pickers are
 * replaced by lambdas that record the value each picker started from and return a prepared answer,
 * so no real picker ever opens. The connection and rule pages are opened through OpenConnections
 * and OpenRules, which assert that the list page shows first. Editor actions follow the dialog's
 * own order: New or Edit, then Ok or Cancel. TearDown destroys the dialog before freeing the
 * configuration, then resets the rule-hit counter and its clock, which are global and outlive each
 * test.
 */
#include "app/ui/SettingsDialog.h"

#include "app/ui/ListEditor.h"
#include "app/ui/RuleListDelegate.h"
#include "app/ui/SettingsWidgets.h"
#include "common/ConfigFolder.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "config/StoredPassword.h"
#include "console/RuleHits.h"
#include "support/FakeMessageBox.h"
#include "support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Counts the settings signals raised while it lives.
class TChangeSpies
{
public:
    // The names of the signals raised since the last call, each as often as it was raised, in a fixed order.
    QStringList Take()
    {
        // Walks the spies in array order and appends each name once per signal caught. It then
        // clears that spy, so the next call reports only what came after. Output follows the
        // array, not the emission order: a console change plus the two signals raised at every Ok
        // reads {"Console", "ChannelNames", "Syslog"}.
        QStringList names;
        // The structured binding takes the pair by reference; the spy is a unique_ptr and cannot
        // be copied.
        for (auto &[name, spy] : FSpies) {
            for (qsizetype i = 0; i < spy->count(); ++i)
                names << name;
            // Without this clear, every Take would repeat the signals already reported, and the
            // per-step comparisons in the tests would grow with each step.
            spy->clear();
        }
        // An empty list means no settings signal was raised since the spies were built or last
        // taken.
        return names;
    }

private:
    // Every watched signal takes no arguments, so the spy's count is all that matters. The spy
    // listens to the one global TSettingsChanges object that SettingsChanges() returns.
    static std::unique_ptr<QSignalSpy> Spy(void (TSettingsChanges::*Signal)())
    {
        // The spy starts counting when it is made, so signals raised before a TChangeSpies exists
        // are never seen. Tests therefore build it after their direct changes to GlobalConfig.
        return std::make_unique<QSignalSpy>(&SettingsChanges(), Signal);
    }

    // The seven spies are made in this order, which is also the order of Take's output. For
    // example, Rules is reported before Connections whichever is emitted first.
    std::pair<QString, std::unique_ptr<QSignalSpy>> FSpies[7] = {
        {u"Console"_s, Spy(&TSettingsChanges::ConsoleChanged)},
        {u"LogFiles"_s, Spy(&TSettingsChanges::LogFilesChanged)},
        {u"Rules"_s, Spy(&TSettingsChanges::RulesChanged)},
        {u"ChannelNames"_s, Spy(&TSettingsChanges::ChannelNamesChanged)},
        {u"Syslog"_s, Spy(&TSettingsChanges::SyslogChanged)},
        {u"Connections"_s, Spy(&TSettingsChanges::ConnectionsChanged)},
        {u"Monitor"_s, Spy(&TSettingsChanges::MonitorChanged)},
    };
};

// A font field as the user sees it: its text and the colour it is written in.
QString ShownFont(const QLineEdit *Edit)
{
    // QColor::name gives lower-case #rrggbb, so a bold Tahoma 8 in red reads "Tahoma 8 pt, bold in
    // #ff0000".
    return Edit->text() + u" in "_s + Edit->palette().color(QPalette::Text).name();
}

// Fixture shared by the dialog tests. Members are built before SetUp in declaration order, so Home
// and Box exist before the configuration and the dialog are created.
class SettingsDialog : public ::testing::Test
{
protected:
    // The configuration must exist before the dialog is made and shown, because showing fills the
    // controls from GlobalConfig.
    void SetUp() override
    {
        // Creates the process-wide GlobalConfig that the dialog, AddConnection and AddRule all
        // work on.
        CreateGlobalConfig();
        Form = std::make_unique<TSettingsDialog>();
        // Records the colour the picker opened on and returns NextColor. An empty optional acts as
        // a cancelled picker, which leaves the dialog's value as it was.
        Form->PickColor = [this](TColor Current) {
            ColorStarts << Current;
            return NextColor;
        };
        // Same as the colour picker, but for fonts: FontStarts grows by one per call, whether or
        // not a font is returned.
        Form->PickFont = [this](const TFont &Current) {
            FontStarts << Current;
            return NextFont;
        };
        // Keeps the whole request (title, filter, suffix, save flag, current file), so tests can
        // check how each Browse or Import/Export asked.
        Form->PickFile = [this](const TFileDialogRequest &Request) {
            FileRequests << Request;
            return NextFile;
        };
        // The folder picker receives only the current folder; the tests compare it with the stored
        // log path.
        Form->PickFolder = [this](const QString &Current) {
            FolderStarts << Current;
            return NextFolder;
        };
        // Showing runs the dialog's fill from the configuration. Tests that change GlobalConfig
        // afterwards either hide and show again or call FormShow.
        Form->show();
        Form->activateWindow();
        // Waits for activation so that focusWidget and QApplication::focusWidget comparisons in
        // the tests see this dialog's focus. A failed wait ends SetUp, and gtest then skips the
        // test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // The order matters: the dialog goes first, while the configuration it was built on still
    // exists.
    void TearDown() override
    {
        Form.reset();
        FreeGlobalConfig();
        // RuleHits is global, so counts recorded in one test would otherwise show up in the rule
        // list of the next.
        RuleHits().Clear();
        // Restores a real clock. One test installs a lambda that reads a local variable by
        // reference, and that variable is gone once the test ends.
        RuleHits().SetClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    }

    // Writes straight into GlobalConfig without the dialog. The dialog's list shows the new entry
    // only once the list page is shown or refreshed.
    static TConnection *AddConnection(const QString &Name, const QString &User = u"user"_s,
                                      const QString &Password = u"pass"_s)
    {
        TConnection *connection = GlobalConfig->Connections.Add();
        connection->Active = true;
        connection->Name = Name;
        connection->Host = u"127.0.0.1"_s;
        // The port is kept as text; 988 is also the default a new connection gets in the editor.
        connection->MonitorPort = u"988"_s;
        connection->MonitorUser = User;
        // The password is encrypted with the user name as an input. A different user name cannot
        // decrypt it, as ChangedUserNameReEncryptsThePassword shows with EInvalidData.
        connection->MonitorPass = EncryptPassword(Password, User);
        return connection;
    }

    // Adds a rule directly to the configuration; the default pattern "x" only needs to be
    // non-empty and to compile.
    static THighlightRule *AddRule(const QString &Name, const QString &Pattern = u"x"_s)
    {
        THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
        rule->Name = Name;
        rule->RegularExpression = Pattern;
        return rule;
    }

    // Reads the visible item texts in row order, so the tests compare what the user sees rather
    // than the configuration.
    QStringList ListNames(const QListWidget *List) const
    {
        QStringList names;
        for (int i = 0; i < List->count(); ++i)
            names << List->item(i)->text();
        return names;
    }

    // What the rule list shows of a rule's matches.
    QString Hits(int Row) const { return Form->lbxRegEx->item(Row)->data(TRuleListDelegate::HitsRole).toString(); }

    // The servers the rule editor's list holds, each with "+" when checked.
    QStringList ServerChecks() const
    {
        // Example: connections A and B with only B checked read {"A", "B+"}.
        QStringList servers;
        for (int i = 0; i < Form->lstRegExServers->count(); ++i) {
            const QListWidgetItem *item = Form->lstRegExServers->item(i);
            servers << item->text() + (item->checkState() == Qt::Checked ? u"+"_s : QString());
        }
        return servers;
    }

    // Returns -1 when nothing is selected, so tests can check that a deletion of the first row
    // leaves no selection.
    static int Selected(const QListWidget *List)
    {
        const auto items = List->selectedItems();
        // Only the first selected item counts; the lists are used with single selection in these
        // tests.
        return items.isEmpty() ? -1 : List->row(items.first());
    }

    // A fatal ASSERT inside a void helper returns only from the helper, so the calling test goes
    // on and reports its own failures afterwards.
    void OpenConnections()
    {
        Form->pcMain->setCurrentWidget(Form->tsConnection);
        // Opening the connection tab must land on the list, not on an editor left open.
        ASSERT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
    }

    void OpenRules()
    {
        // Rule tab counterpart of OpenConnections; the list page must be the one showing.
        Form->pcMain->setCurrentWidget(Form->tsRegEx);
        ASSERT_EQ(Form->pcRegEx->currentWidget(), Form->tsRegExList);
    }

    // A complete new connection in the editor.
    void FillNewConnection(const QString &Name)
    {
        // Opens the editor for a new connection; the port keeps its default, so only the fields
        // the checks require are filled.
        Form->acConnectionNew->trigger();
        Form->edtConnectionName->setText(Name);
        Form->edtConnectionHost->setText(u"server.lan"_s);
        Form->edtConnectionMonitorUser->setText(u"admin"_s);
        Form->edtConnectionMonitorPass->setText(u"secret"_s);
    }

    // A whole configuration read back from the file, to see what was saved.
    static std::unique_ptr<TMainConfig> Reloaded()
    {
        // A separate configuration object read from the file, independent of GlobalConfig. A value
        // that matches here was saved, not merely copied into memory.
        auto config = std::make_unique<TMainConfig>();
        config->Load();
        return config;
    }

    // Home.Path() is where the tests expect the autostart entry, the sample sound and the exchange
    // files.
    TTempHome Home;
    // Box.Shown collects every message the dialog raised, with its Kind and Text. Box.Answers
    // queues the replies given to questions, such as delete confirmations.
    TFakeMessageBox Box;
    std::unique_ptr<TSettingsDialog> Form;

    // An empty Next* value makes the matching picker return nothing, which the dialog takes as a
    // cancel.
    std::optional<TColor> NextColor;
    std::optional<TFont> NextFont;
    std::optional<QString> NextFile;
    std::optional<QString> NextFolder;
    // Each picker call appends its starting value here, in call order, so a test can count calls
    // and see where each one began.
    QList<TColor> ColorStarts;
    QList<TFont> FontStarts;
    QList<TFileDialogRequest> FileRequests;
    QStringList FolderStarts;
};

// Checks the layout by object name: the five tabs, their order and captions, each control's label
// found through its buddy, and the button captions.
TEST_F(SettingsDialog, PagesControlsAndLabels)
{
    EXPECT_EQ(Form->windowTitle(), u"Settings"_s);
    // ASSERT because the loop below indexes all five tabs.
    ASSERT_EQ(Form->pcMain->count(), 5);
    const QStringList tabs = {u"Main"_s, u"Connections"_s, u"Regular Expressions"_s, u"Syslog Server"_s, u"Watch"_s};
    const QStringList pages = {u"tsMain"_s, u"tsConnection"_s, u"tsRegEx"_s, u"tsSyslogServer"_s, u"tsMonitor"_s};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Form->pcMain->tabText(i), tabs[i]);
        EXPECT_EQ(Form->pcMain->widget(i)->objectName(), pages[i]);
    }
    EXPECT_EQ(Form->pcMain->currentWidget(), Form->tsMain);
    EXPECT_EQ(Form->findChild<QPushButton *>(u"btnOk"_s)->text(), u"Ok"_s);

    const struct
    {
        const char *Name;
        const char *Label;
    } rows[] = {
        {"chkStartWithWindows", "Start at login"},
        {"chkStartMinimized", "Start minimized"},
        {"chkConnectAtStartup", "Connect at startup"},
        {"chkConsolePerConnection", "Console per connection"},
        {"chkCheckForUpdate", "Check for updates at start"},
        {"rbConsoleDesktopColors", "Console look"},
        {"pnlConsoleBackground", "Console background color"},
        {"pnlConsoleFont", "Console font color"},
        {"edtConsoleFont", "Console font"},
        {"edtConsoleMaxLine", "Console max. line (0=no limit)"},
        {"chkConsoleDateOnEveryLine", "Date on every console line"},
        {"edtCCcamChannelInfoFile", "Handle CCcam.channelinfo"},
        {"chkLogToFile", "Enable logging to file"},
        {"edtLogToFilePath", "Log file path"},
        {"edtLogToFileMaxSize", "Maximum log size (KB):"},
        {"edtLogToFileMaxHistory", "Maximum log history:"},
        {"chkSyslogServerActive", "Active"},
        {"edtSyslogServerPort", "UDP Port"},
        {"chkSyslogServerResolveIp", "Resolve IP"},
        {"edtSyslogServerProcesses", "Processes (blank for all)"},
        {"edtSyslogServerBindAddress", "Listen on address (blank for all)"},
        {"edtSyslogServerAllowedSenders", "Allowed senders (blank for all)"},
        {"chkConnectionActive", "Active"},
        {"edtConnectionName", "Name"},
        {"edtConnectionHost", "Hostname or IP"},
        {"edtConnectionMonitorPort", "UDP Port"},
        {"edtConnectionMonitorUser", "Username"},
        {"edtConnectionMonitorPass", "Password"},
        {"chkConnectionMonitorCrypted", "Crypted"},
        {"chkConnectionSyslog", "Syslog"},
        {"lblConnectionLogFile", "Log file"},
        {"edtRegExName", "Name"},
        {"edtRegEx", "Regular expression"},
        {"pnlRegExFont", "Font color"},
        {"edtRegExFont", "Font"},
        {"edtRegExSound", "Sound"},
        {"chkRegExHide", "Hide"},
        {"chkRegExOwnFont", "Own font"},
        {"chkRegExNotify", "Desktop notification"},
        {"chkRegExAllServers", "Servers"},
        {"lblRegExPreview", "Preview"},
        {"edtStatusPollInterval", "Status poll interval (seconds)"},
        {"edtExpiryWarningDays", "Warn of expiring entitlements (days)"},
        {"edtNotFoundThreshold", "Alert when not found above (%)"},
        {"edtNotFoundMinimum", "... of at least (ECMs in 5 minutes)"},
        {"chkClientAlerts", "Alert when a client leaves"},
        {"chkDesktopNotifications", "Desktop notifications"},
        {"chkMetricsActive", "Serve Prometheus metrics at"},
    };
    // Collected once; every row below searches this list for the label whose buddy is its control.
    const QList<QLabel *> labels = Form->findChildren<QLabel *>();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // The widget names are Latin-1 literals; a missing control stops that row through
        // ASSERT_NE, and SCOPED_TRACE names it in the report.
        auto *control = Form->findChild<QWidget *>(QString::fromLatin1(row.Name));
        ASSERT_NE(control, nullptr);
        // A label counts only when its buddy is this very control, so a label that is merely near
        // the control does not pass.
        const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->buddy() == control; });
        ASSERT_NE(label, labels.end());
        EXPECT_EQ((*label)->text(), QString::fromLatin1(row.Label));
    }
    // Radio buttons carry their own text, besides the shared label found above for the first one.
    EXPECT_EQ(Form->rbConsoleDesktopColors->text(), u"Desktop colours"_s);
    EXPECT_EQ(Form->rbConsoleMyColors->text(), u"My colours"_s);
    EXPECT_EQ(Form->gbLogSize->title(), u"Log size"_s);
    EXPECT_EQ(Form->edtConsoleMaxLine->toolTip(), u"Console max. line (0=no limit)"_s);
    EXPECT_EQ(Form->edtLogToFileMaxSize->toolTip(), u"Maximum log size (KB)"_s);
    // The password field hides what is typed.
    EXPECT_EQ(Form->edtConnectionMonitorPass->echoMode(), QLineEdit::Password);

    const struct
    {
        const char *Name;
        const char *Caption;
    } buttons[] = {
        {"btnConnectionNew", "New"},
        {"brnConnectionEdit", "Edit"},
        {"btnConnectionDelete", "Delete"},
        {"btnConnectionOk", "Ok"},
        {"btnConnectionCancel", "Cancel"},
        {"btnRegExImport", "Import"},
        {"btnRegExExport", "Export"},
        {"btnRegExNew", "New"},
        {"btnRegExEdit", "Edit"},
        {"btnRegExDelete", "Delete"},
        {"btnRegExOk", "Ok"},
        {"btnRegExCancel", "Cancel"},
    };
    // Each action button must exist by name and carry its caption.
    for (const auto &button : buttons) {
        SCOPED_TRACE(button.Name);
        auto *control = Form->findChild<QPushButton *>(QString::fromLatin1(button.Name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(), QString::fromLatin1(button.Caption));
    }
    // The move buttons are only required to exist; their text is not checked.
    for (const char *name : {"btnConnectionMoveUp", "btnConnectionMoveDown", "btnRegExMoveUp", "btnRegExMoveDown"})
        EXPECT_NE(Form->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
}

// Fills every field of the main and syslog pages in the configuration, shows the dialog again and
// reads each one back.
TEST_F(SettingsDialog, FormShowFillsBothPagesFromTheConfiguration)
{
    // Hidden first, because showing is what refills the controls from the configuration changed
    // below.
    Form->hide();
    GlobalConfig->StartMinimized = true;
    GlobalConfig->ConnectAtStartup = true;
    GlobalConfig->ConsolePerConnection = true;
    GlobalConfig->ConsoleColors = TConsoleColorSource::Custom;
    GlobalConfig->ConsoleBackground = clNavy;
    GlobalConfig->ConsoleFont.Name = u"Courier New"_s;
    GlobalConfig->ConsoleFont.Size = 11;
    GlobalConfig->ConsoleFont.Color = clLime;
    GlobalConfig->ConsoleFont.SetStyle(fsBold, true);
    GlobalConfig->ConsoleMaxLine = 0;
    GlobalConfig->ConsoleDateOnEveryLine = true;
    GlobalConfig->CCcamChannelInfoFile = u"/srv/CCcam.channelinfo"_s;
    GlobalConfig->LogToFile = true;
    GlobalConfig->LogToFilePath = u"/var/log/sentrel/"_s;
    GlobalConfig->LogToFileMaxSize = 2048;
    GlobalConfig->LogToFileMaxHistory = 9;
    // The fields are given in order: active, port, resolve IP, processes, bind address and allowed
    // senders, as the checks below read them back.
    GlobalConfig->SyslogServer = {true, 1514, true, u"oscam,dropbear"_s, u"127.0.0.1"_s, u"10.0.0.1 10.0.0.2"_s};
    Form->show();

    // No autostart entry exists in the test's home, so the box is unchecked.
    // AutostartEntryFollowsTheBox shows the box follows the entry.
    EXPECT_FALSE(Form->chkStartWithWindows->isChecked());
    EXPECT_TRUE(Form->chkStartMinimized->isChecked());
    EXPECT_TRUE(Form->chkConnectAtStartup->isChecked());
    EXPECT_TRUE(Form->chkConsolePerConnection->isChecked());
    EXPECT_EQ(Form->pnlConsoleBackground->Color(), clNavy);
    // The dialog keeps a working copy of the console font, compared whole with the configuration.
    EXPECT_EQ(Form->ConsoleFont, GlobalConfig->ConsoleFont);
    EXPECT_EQ(Form->pnlConsoleFont->Color(), clLime);
    // Name, size, style list, then the colour from the text palette: clLime shows as #00ff00.
    EXPECT_EQ(ShownFont(Form->edtConsoleFont), u"Courier New 11 pt, bold in #00ff00"_s);
    // on the console's background, as the console shows it: readable whatever the desktop's palette
    EXPECT_EQ(Form->edtConsoleFont->palette().color(QPalette::Base), ColorToQColor(clNavy));
    // The rule editor's font field takes the console background too.
    EXPECT_EQ(Form->edtRegExFont->palette().color(QPalette::Base), ColorToQColor(clNavy));
    EXPECT_EQ(Form->edtConsoleMaxLine->value(), 0);
    EXPECT_TRUE(Form->chkConsoleDateOnEveryLine->isChecked());
    EXPECT_EQ(Form->edtCCcamChannelInfoFile->FileName(), u"/srv/CCcam.channelinfo"_s);
    EXPECT_TRUE(Form->chkLogToFile->isChecked());
    EXPECT_EQ(Form->edtLogToFilePath->FileName(), u"/var/log/sentrel/"_s);
    EXPECT_EQ(Form->edtLogToFileMaxSize->value(), 2048);
    EXPECT_EQ(Form->edtLogToFileMaxHistory->value(), 9);
    EXPECT_TRUE(Form->chkSyslogServerActive->isChecked());
    EXPECT_EQ(Form->edtSyslogServerPort->value(), 1514);
    EXPECT_TRUE(Form->chkSyslogServerResolveIp->isChecked());
    EXPECT_EQ(Form->edtSyslogServerProcesses->text(), u"oscam,dropbear"_s);
    EXPECT_EQ(Form->edtSyslogServerBindAddress->text(), u"127.0.0.1"_s);
    EXPECT_EQ(Form->edtSyslogServerAllowedSenders->text(), u"10.0.0.1 10.0.0.2"_s);
}

// "Desktop colours" or "My colours": the background and font-colour pickers are for "My colours" only, and the
// font field shows the font on the background and in the text colour the console will have.
TEST_F(SettingsDialog, ConsoleLookChoosesBetweenTheDesktopsColoursAndTheUsers)
{
    // Captured before any change, so the expectations for "Desktop colours" use the application's
    // own palette.
    QPalette desktop = QApplication::palette();
    const QColor desktopBase = desktop.color(QPalette::Base), desktopText = desktop.color(QPalette::Text);
    // the font as the console shows it: with the desktop's colours and a fresh file's font, the desktop's
    // fixed-width font
    Form->hide();
    // A default TFont with desktop colours makes the font field describe the system fixed-width
    // font instead of a stored one.
    GlobalConfig->ConsoleColors = TConsoleColorSource::Desktop;
    GlobalConfig->ConsoleFont = TFont();
    Form->show();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family and point size come from QFontDatabase, so the expected text matches whatever
    // machine runs the test.
    EXPECT_EQ(Form->edtConsoleFont->text(),
              u"Desktop fixed-width font (%1 %2 pt)"_s.arg(fixed.family()).arg(fixed.pointSize()));
    // Clicking "My colours" at once shows the stored default font, Tahoma 8, with no Ok in
    // between.
    Form->rbConsoleMyColors->click();
    EXPECT_EQ(Form->edtConsoleFont->text(), u"Tahoma 8 pt"_s);
    // Each pass starts from one source, checks the pickers' enabled state and the font field's
    // palette, clicks the other choice, then saves with Ok.
    for (const TConsoleColorSource source : {TConsoleColorSource::Desktop, TConsoleColorSource::Custom}) {
        const bool mine = source == TConsoleColorSource::Custom;
        SCOPED_TRACE(mine ? "my colours" : "desktop colours");
        // Hide and show again, so each pass starts from the configuration rather than from the
        // previous pass's controls.
        Form->hide();
        GlobalConfig->ConsoleColors = source;
        GlobalConfig->ConsoleBackground = clNavy;
        GlobalConfig->ConsoleFont.Color = clLime;
        Form->show();
        EXPECT_EQ(Form->rbConsoleDesktopColors->isChecked(), !mine);
        EXPECT_EQ(Form->rbConsoleMyColors->isChecked(), mine);
        EXPECT_EQ(Form->pnlConsoleBackground->isEnabled(), mine);
        EXPECT_EQ(Form->pnlConsoleFont->isEnabled(), mine);
        // The font field stays usable in both modes; only the two colour pickers follow the
        // choice.
        EXPECT_TRUE(Form->edtConsoleFont->isEnabled());
        EXPECT_EQ(Form->edtConsoleFont->palette().color(QPalette::Base), mine ? ColorToQColor(clNavy) : desktopBase);
        EXPECT_EQ(Form->edtConsoleFont->palette().color(QPalette::Text), mine ? ColorToQColor(clLime) : desktopText);

        // the other choice, at once
        (mine ? Form->rbConsoleDesktopColors : Form->rbConsoleMyColors)->click();
        EXPECT_EQ(Form->pnlConsoleBackground->isEnabled(), !mine);
        EXPECT_EQ(Form->edtConsoleFont->palette().color(QPalette::Base), !mine ? ColorToQColor(clNavy) : desktopBase);
        // A real mouse click on Ok goes through the button's signal, as a user's click would.
        QTest::mouseClick(Form->btnOk, Qt::LeftButton);
        EXPECT_EQ(Form->result(), QDialog::Accepted);
        // The stored source is the one clicked last, the opposite of the one the pass began with.
        EXPECT_EQ(GlobalConfig->ConsoleColors, mine ? TConsoleColorSource::Desktop : TConsoleColorSource::Custom);
        EXPECT_EQ(Reloaded()->ConsoleColors, GlobalConfig->ConsoleColors);
        // the chosen colours are kept for a later "My colours"
        EXPECT_EQ(GlobalConfig->ConsoleBackground, clNavy);
    }
}

// Sets every field of the main, syslog and watch pages through the dialog, presses Ok, and expects
// both the live and the reloaded configuration to hold the values.
TEST_F(SettingsDialog, OkCopiesBothPagesSavesAndAccepts)
{
    Form->chkStartMinimized->setChecked(true);
    Form->chkConnectAtStartup->setChecked(true);
    Form->chkConsolePerConnection->setChecked(true);
    // The background and font colours are stored below only because "My colours" is chosen here.
    Form->rbConsoleMyColors->setChecked(true);
    NextColor = clTeal;
    // Runs the background picker, which returns NextColor.
    Form->pnlConsoleBackgroundClick();
    NextColor = clYellow;
    Form->pnlConsoleFontClick();
    Form->edtConsoleMaxLine->setValue(250);
    Form->chkConsoleDateOnEveryLine->setChecked(true);
    NextFile = u"/srv/CCcam.channelinfo"_s;
    // Browse asks PickFile, which returns NextFile; the field then holds the chosen file.
    Form->edtCCcamChannelInfoFile->Browse();
    Form->chkLogToFile->setChecked(true);
    NextFolder = u"/var/log/sentrel"_s;
    // The folder comes without a trailing separator; Ok stores it with one.
    Form->edtLogToFilePath->Browse();
    Form->edtLogToFileMaxSize->setValue(4096);
    Form->edtLogToFileMaxHistory->setValue(3);
    Form->chkSyslogServerActive->setChecked(true);
    Form->edtSyslogServerPort->setValue(5140);
    Form->chkSyslogServerResolveIp->setChecked(true);
    Form->edtSyslogServerProcesses->setText(u"oscam"_s);
    // Blanks around the bind address are dropped on Ok, so "::1" is stored.
    Form->edtSyslogServerBindAddress->setText(u" ::1 "_s);
    // Allowed senders are stored as typed; the blank after the comma stays.
    Form->edtSyslogServerAllowedSenders->setText(u"::1, 127.0.0.1"_s);
    Form->chkMetricsActive->setChecked(true);
    // The metrics address is trimmed the same way: "[::1]:9100" is stored.
    Form->edtMetricsAddress->setText(u" [::1]:9100 "_s);

    QTest::mouseClick(Form->btnOk, Qt::LeftButton);

    EXPECT_EQ(Form->result(), QDialog::Accepted);
    // A valid Ok raises no message at all.
    EXPECT_TRUE(Box.Shown.isEmpty());
    const std::unique_ptr<TMainConfig> saved = Reloaded();
    // The same checks run on the live configuration and on the one read back, so a value copied
    // but not saved fails on the second pass.
    for (TMainConfig *config : {GlobalConfig, saved.get()}) {
        EXPECT_TRUE(config->StartMinimized);
        EXPECT_TRUE(config->ConnectAtStartup);
        EXPECT_TRUE(config->ConsolePerConnection);
        EXPECT_EQ(config->ConsoleColors, TConsoleColorSource::Custom);
        EXPECT_EQ(config->ConsoleBackground, clTeal);
        EXPECT_EQ(config->ConsoleFont.Color, clYellow);
        EXPECT_EQ(config->ConsoleMaxLine, 250);
        EXPECT_TRUE(config->ConsoleDateOnEveryLine);
        EXPECT_EQ(config->CCcamChannelInfoFile, u"/srv/CCcam.channelinfo"_s);
        EXPECT_TRUE(config->LogToFile);
        // "/var/log/sentrel" was chosen, and Ok added the "/".
        EXPECT_EQ(config->LogToFilePath, u"/var/log/sentrel/"_s);
        EXPECT_EQ(config->LogToFileMaxSize, 4096);
        EXPECT_EQ(config->LogToFileMaxHistory, 3);
        EXPECT_TRUE(config->SyslogServer.Active);
        EXPECT_EQ(config->SyslogServer.Port, 5140);
        EXPECT_TRUE(config->SyslogServer.ResolveIp);
        EXPECT_EQ(config->SyslogServer.Processes, u"oscam"_s);
        EXPECT_EQ(config->SyslogServer.BindAddress, u"::1"_s);
        EXPECT_EQ(config->SyslogServer.AllowedSenders, u"::1, 127.0.0.1"_s);
        EXPECT_TRUE(config->MetricsActive);
        EXPECT_EQ(config->MetricsAddress, u"[::1]:9100"_s);
    }
}

// An address that does not parse keeps the dialog open on the syslog page and saves nothing.
TEST_F(SettingsDialog, OkRefusesAnAddressThatDoesNotParse)
{
    // Each case makes one address invalid. The message must name it exactly, and focus must land
    // on its field.
    const struct
    {
        QString Bind;
        QString Allowed;
        QString Shown;
        const char *Focus;
    } cases[] = {
        {u"localhost"_s, u""_s, u"The bind address \"localhost\" is not an IP address."_s,
         "edtSyslogServerBindAddress"},
        {u""_s, u"10.0.0.1 10.0.0.300"_s, u"The allowed sender \"10.0.0.300\" is not an IP address."_s,
         "edtSyslogServerAllowedSenders"},
    };
    // Already shown by SetUp; the explicit show leaves that state unchanged before the loop.
    Form->show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Focus);
        // Cleared each pass, so the size check counts only this Ok's message.
        Box.Shown.clear();
        // Starting from the first tab proves it is the dialog that switches to the syslog page on
        // refusal.
        Form->pcMain->setCurrentIndex(0);
        Form->edtSyslogServerBindAddress->setText(c.Bind);
        Form->edtSyslogServerAllowedSenders->setText(c.Allowed);
        QTest::mouseClick(Form->btnOk, Qt::LeftButton);
        EXPECT_NE(Form->result(), QDialog::Accepted);
        ASSERT_EQ(Box.Shown.size(), 1);
        EXPECT_EQ(Box.Shown.front().Text, c.Shown);
        EXPECT_EQ(Form->pcMain->currentWidget(), Form->tsSyslogServer);
        // Compared by object name, so a failure reports which field got focus instead of a
        // pointer.
        EXPECT_EQ(Form->focusWidget() ? Form->focusWidget()->objectName() : QString(), QString::fromLatin1(c.Focus));
        // Both fields start empty in a new configuration and must still be empty after the refused
        // Ok.
        EXPECT_TRUE(GlobalConfig->SyslogServer.BindAddress.isEmpty());
        EXPECT_TRUE(GlobalConfig->SyslogServer.AllowedSenders.isEmpty());
    }
}

// Metrics served at an address that does not parse keep the dialog open on the watch page; an address not used
// (metrics off) is not checked.
TEST_F(SettingsDialog, OkRefusesAMetricsAddressThatDoesNotParse)
{
    // FormShow refills the controls from the configuration, giving the watch page its default
    // address.
    Form->show();
    Form->FormShow();
    EXPECT_FALSE(Form->chkMetricsActive->isChecked());
    EXPECT_EQ(Form->edtMetricsAddress->text(), u"127.0.0.1:9788"_s);
    // The address field is disabled while metrics are off, and is enabled when the box is checked.
    EXPECT_FALSE(Form->edtMetricsAddress->isEnabled());
    Form->chkMetricsActive->setChecked(true);
    EXPECT_TRUE(Form->edtMetricsAddress->isEnabled());
    // Refused in turn: a host name, an address with no port, an IPv6 address without brackets, a
    // port above 65535, and an empty text.
    for (const QString &bad : {u"localhost:9788"_s, u"127.0.0.1"_s, u"::1:9788"_s, u"127.0.0.1:65536"_s, u""_s}) {
        SCOPED_TRACE(bad.toStdString());
        Box.Shown.clear();
        Form->pcMain->setCurrentIndex(0);
        Form->edtMetricsAddress->setText(bad);
        QTest::mouseClick(Form->btnOk, Qt::LeftButton);
        EXPECT_NE(Form->result(), QDialog::Accepted);
        ASSERT_EQ(Box.Shown.size(), 1);
        EXPECT_EQ(
            Box.Shown.front().Text,
            u"\"%1\" is not an address and port for the metrics, such as 127.0.0.1:9788 or [::1]:9788."_s.arg(bad));
        EXPECT_EQ(Form->pcMain->currentWidget(), Form->tsMonitor);
        EXPECT_EQ(Form->focusWidget(), Form->edtMetricsAddress);
        // A refused Ok stores nothing, not even the checked metrics box.
        EXPECT_FALSE(GlobalConfig->MetricsActive);
        EXPECT_EQ(GlobalConfig->MetricsAddress, u"127.0.0.1:9788"_s);
    }
    // The field still holds the last bad value (empty), but with metrics off it is not checked,
    // and Ok is accepted.
    Box.Shown.clear();
    Form->chkMetricsActive->setChecked(false);
    QTest::mouseClick(Form->btnOk, Qt::LeftButton);
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_TRUE(Box.Shown.isEmpty());
}

// "Ok" tells the sections it changed; the channel file and the syslog receiver are applied at every "Ok".
TEST_F(SettingsDialog, OkTellsTheSectionsItChanged)
{
    // ChannelNames and Syslog are raised at every Ok, including one with nothing changed.
    const QStringList always = {u"ChannelNames"_s, u"Syslog"_s};
    const struct
    {
        const char *What;
        std::function<void()> Change;
        QStringList Expected;
    } cases[] = {
        {"nothing", [] {}, always},
        {"start minimized", [this] { Form->chkStartMinimized->setChecked(true); }, always},
        {"background",
         [this] {
             NextColor = clTeal;
             Form->pnlConsoleBackgroundClick();
         },
         QStringList{u"Console"_s} + always},
        {"font colour",
         [this] {
             NextColor = clYellow;
             Form->pnlConsoleFontClick();
         },
         QStringList{u"Console"_s} + always},
        {"line limit", [this] { Form->edtConsoleMaxLine->setValue(250); }, QStringList{u"Console"_s} + always},
        {"date on every line", [this] { Form->chkConsoleDateOnEveryLine->setChecked(true); },
         QStringList{u"Console"_s} + always},
        {"my colours", [this] { Form->rbConsoleMyColors->setChecked(true); }, QStringList{u"Console"_s} + always},
        {"logging on", [this] { Form->chkLogToFile->setChecked(true); }, QStringList{u"LogFiles"_s} + always},
        {"log size", [this] { Form->edtLogToFileMaxSize->setValue(4096); }, QStringList{u"LogFiles"_s} + always},
        {"log history", [this] { Form->edtLogToFileMaxHistory->setValue(3); }, QStringList{u"LogFiles"_s} + always},
        {"log folder",
         [this] {
             NextFolder = u"/var/log/sentrel"_s;
             Form->edtLogToFilePath->Browse();
         },
         QStringList{u"LogFiles"_s} + always},
        {"channel file",
         [this] {
             NextFile = u"/srv/CCcam.channelinfo"_s;
             Form->edtCCcamChannelInfoFile->Browse();
         },
         always},
        {"syslog port", [this] { Form->edtSyslogServerPort->setValue(5140); }, always},
        {"poll interval", [this] { Form->edtStatusPollInterval->setValue(9); }, always + QStringList{u"Monitor"_s}},
        {"warning days", [this] { Form->edtExpiryWarningDays->setValue(30); }, always + QStringList{u"Monitor"_s}},
        {"threshold", [this] { Form->edtNotFoundThreshold->setValue(40); }, always + QStringList{u"Monitor"_s}},
        {"minimum", [this] { Form->edtNotFoundMinimum->setValue(100); }, always + QStringList{u"Monitor"_s}},
        {"client alerts", [this] { Form->chkClientAlerts->setChecked(true); }, always + QStringList{u"Monitor"_s}},
        {"notifications off", [this] { Form->chkDesktopNotifications->setChecked(false); },
         always + QStringList{u"Monitor"_s}},
        {"metrics on", [this] { Form->chkMetricsActive->setChecked(true); }, always + QStringList{u"Monitor"_s}},
        {"metrics address", [this] { Form->edtMetricsAddress->setText(u"127.0.0.1:9100"_s); },
         always + QStringList{u"Monitor"_s}},
        {"font and log size",
         [this] {
             NextColor = clRed;
             Form->pnlConsoleFontClick();
             Form->edtLogToFileMaxSize->setValue(8192);
         },
         QStringList{u"Console"_s, u"LogFiles"_s} + always},
    };
    // "No folder" as an "Ok" stores it (a new configuration holds an empty name, which the first "Ok" changes).
    GlobalConfig->LogToFilePath = u"\\"_s;
    // Built once for the whole loop; each Take both reports and clears.
    TChangeSpies spies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the controls filled by the configuration the previous case's Ok
        // saved, so a case changes only what it sets.
        Form->FormShow();
        c.Change();
        // Changing controls alone raises nothing; signals come only from Ok.
        EXPECT_EQ(spies.Take(), QStringList());
        Form->btnOkClick();
        EXPECT_EQ(Form->result(), QDialog::Accepted);
        // The expected list follows the spies' fixed order. For example, the watch page's
        // "Monitor" comes after the two signals raised at every Ok.
        EXPECT_EQ(spies.Take(), c.Expected);
    }
    // The configuration holds the accumulated changes of all cases; the font colour is red,
    // because the last case set it after the earlier yellow.
    EXPECT_EQ(GlobalConfig->ConsoleFont.Color, clRed);
    EXPECT_EQ(GlobalConfig->LogToFileMaxSize, 8192);
    EXPECT_EQ(GlobalConfig->StatusPollInterval, 9);
    EXPECT_EQ(GlobalConfig->ExpiryWarningDays, 30);
    EXPECT_EQ(GlobalConfig->NotFoundThreshold, 40);
    EXPECT_EQ(GlobalConfig->NotFoundMinimum, 100);
    EXPECT_TRUE(GlobalConfig->ClientAlerts);
    EXPECT_FALSE(GlobalConfig->DesktopNotifications);
    EXPECT_TRUE(GlobalConfig->MetricsActive);
    EXPECT_EQ(GlobalConfig->MetricsAddress, u"127.0.0.1:9100"_s);
}

// An emptied number of the watch page keeps the dialog open on it, with nothing stored.
TEST_F(SettingsDialog, AnEmptiedWatchNumberIsNamedAndNothingIsStored)
{
    // The defaults read here confirm the new configuration's values before the field is emptied.
    Form->FormShow();
    EXPECT_EQ(Form->edtStatusPollInterval->value(), 5);
    EXPECT_TRUE(Form->chkDesktopNotifications->isChecked());
    // A change on another page proves the refusal stores nothing from any page.
    Form->chkStartMinimized->setChecked(true);
    Form->pcMain->setCurrentWidget(Form->tsMonitor);
    // Clearing the spin box leaves no number, which the check refuses as outside 1 to 100.
    Form->edtNotFoundThreshold->clear();
    // Leaving the watch page lets the check show that the dialog goes back to it.
    Form->pcMain->setCurrentIndex(0);
    QTest::mouseClick(Form->btnOk, Qt::LeftButton);
    EXPECT_NE(Form->result(), QDialog::Accepted);
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown.front().Text, u"The not found threshold must be a percentage from 1 to 100"_s);
    EXPECT_EQ(Form->pcMain->currentWidget(), Form->tsMonitor);
    EXPECT_EQ(Form->focusWidget(), Form->edtNotFoundThreshold);
    // Still the new configuration's false, so nothing of this Ok was stored.
    EXPECT_FALSE(GlobalConfig->StartMinimized);
}

// The list editors tell each change of their list as it is made, saved or not; what is not taken tells nothing.
TEST_F(SettingsDialog, ListEditorsTellTheirChanges)
{
    // Both lists start as A, B; the steps below change them in turn.
    AddConnection(u"A"_s);
    AddConnection(u"B"_s);
    AddRule(u"A"_s);
    AddRule(u"B"_s);
    OpenConnections();
    // Both pages are opened so their lists are filled; actions are triggered directly, whichever
    // tab is current.
    OpenRules();
    TChangeSpies spies;
    // The steps depend on each other. Connections go A,B, then A,B,C after the new one, B,A,C
    // after the move, and A,C after the deletion. Rules go A,B,C, then A,C,B, then A,C. Only steps
    // that change a list raise a signal, at once, without Ok.
    const struct
    {
        const char *What;
        std::function<void()> Do;
        QStringList Expected;
    } steps[] = {
        {"connection refused by a check",
         [this] {
             Form->acConnectionNew->trigger();
             // Ok on an empty new connection is refused by a check, so Cancel is needed to leave
             // the editor.
             Form->acConnectionOk->trigger();
             Form->acConnectionCancel->trigger();
         },
         {}},
        {"new connection",
         [this] {
             FillNewConnection(u"C"_s);
             Form->acConnectionOk->trigger();
         },
         {u"Connections"_s}},
        {"edited connection",
         [this] {
             Form->lbxConnections->setCurrentRow(0);
             Form->acConnectionEdit->trigger();
             // An edit confirmed without changes still counts as a change.
             Form->acConnectionOk->trigger();
         },
         {u"Connections"_s}},
        {"cancelled connection",
         [this] {
             Form->lbxConnections->setCurrentRow(0);
             Form->acConnectionEdit->trigger();
             Form->acConnectionCancel->trigger();
         },
         {}},
        {"moved connection",
         [this] {
             Form->lbxConnections->setCurrentRow(0);
             Form->acConnectionMoveDown->trigger();
         },
         {u"Connections"_s}},
        {"deleted connection",
         [this] {
             // The queued answer confirms the delete question the action raises.
             Box.Answers = {true};
             Form->lbxConnections->setCurrentRow(0);
             Form->acConnectionDelete->trigger();
         },
         {u"Connections"_s}},
        {"deletion not confirmed",
         [this] {
             // Declining leaves the list unchanged and raises nothing.
             Box.Answers = {false};
             Form->lbxConnections->setCurrentRow(0);
             Form->acConnectionDelete->trigger();
         },
         {}},
        {"rule refused by a check",
         [this] {
             Form->acRegExNew->trigger();
             Form->acRegExOk->trigger();
             Form->acRegExCancel->trigger();
         },
         {}},
        {"new rule",
         [this] {
             Form->acRegExNew->trigger();
             Form->edtRegExName->setText(u"C"_s);
             Form->edtRegEx->setText(u"c"_s);
             Form->acRegExOk->trigger();
         },
         {u"Rules"_s}},
        {"moved rule",
         [this] {
             Form->lbxRegEx->setCurrentRow(2);
             Form->acRegExMoveUp->trigger();
         },
         {u"Rules"_s}},
        {"deleted rule",
         [this] {
             Box.Answers = {true};
             Form->lbxRegEx->setCurrentRow(2);
             Form->acRegExDelete->trigger();
         },
         {u"Rules"_s}},
    };
    // Each step's signals are taken right after it, so a signal is charged to the step that raised
    // it.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.What);
        step.Do();
        EXPECT_EQ(spies.Take(), step.Expected);
    }
    EXPECT_EQ(ListNames(Form->lbxConnections), (QStringList{u"A"_s, u"C"_s}));
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"A"_s, u"C"_s}));
}

// Changes fonts, colours, flags, sizes and syslog fields, then closes the window. None of it may
// reach the configuration.
TEST_F(SettingsDialog, CloseBoxLeavesTheConfigurationUnchanged)
{
    const TFont fontBefore = GlobalConfig->ConsoleFont;
    const TColor backgroundBefore = GlobalConfig->ConsoleBackground;
    const quint16 portBefore = GlobalConfig->SyslogServer.Port;
    const qint32 maxSizeBefore = GlobalConfig->LogToFileMaxSize;

    TFont chosen;
    chosen.Name = u"DejaVu Sans Mono"_s;
    chosen.Size = 14;
    NextFont = chosen;
    // The font picker returns the chosen font, which only changes the dialog's working copy.
    Form->edtConsoleFontClick();
    NextColor = clRed;
    Form->pnlConsoleFontClick();
    // NextColor is still red, so the background picker returns red as well.
    Form->pnlConsoleBackgroundClick();
    Form->chkStartMinimized->setChecked(!GlobalConfig->StartMinimized);
    Form->edtLogToFileMaxSize->setValue(maxSizeBefore + 1024);
    Form->chkSyslogServerActive->setChecked(!GlobalConfig->SyslogServer.Active);
    Form->edtSyslogServerPort->setValue(portBefore + 1);
    Form->edtSyslogServerProcesses->setText(u"changed"_s);
    // Confirms the dialog really holds a different font before closing, so the comparison below is
    // meaningful.
    ASSERT_EQ(Form->ConsoleFont.Name, u"DejaVu Sans Mono"_s);

    // Closing the window rejects the dialog, like Cancel.
    Form->close();

    EXPECT_EQ(Form->result(), QDialog::Rejected);
    EXPECT_EQ(GlobalConfig->ConsoleFont, fontBefore);
    EXPECT_EQ(GlobalConfig->ConsoleBackground, backgroundBefore);
    // The new configuration's default is false; the box was flipped to true, and the flip must be
    // lost.
    EXPECT_FALSE(GlobalConfig->StartMinimized);
    EXPECT_EQ(GlobalConfig->LogToFileMaxSize, maxSizeBefore);
    EXPECT_FALSE(GlobalConfig->SyslogServer.Active);
    EXPECT_EQ(GlobalConfig->SyslogServer.Port, portBefore);
    EXPECT_TRUE(GlobalConfig->SyslogServer.Processes.isEmpty());
}

// With every Next* empty, each picker behaves as cancelled. The test checks where each picker
// started and that nothing changed.
TEST_F(SettingsDialog, PickersStartFromTheCurrentValueAndCancelChangesNothing)
{
    GlobalConfig->CCcamChannelInfoFile = u"/old/CCcam.channelinfo"_s;
    GlobalConfig->LogToFilePath = u"/old/logs/"_s;
    Form->FormShow();
    const TColor background = Form->pnlConsoleBackground->Color();
    const TFont font = Form->ConsoleFont;
    const QString fontText = Form->edtConsoleFont->text();

    // Two colour pickers run in order, background first, as ColorStarts shows below.
    Form->pnlConsoleBackgroundClick();
    Form->pnlConsoleFontClick();
    Form->edtConsoleFontClick();
    Form->edtCCcamChannelInfoFile->Browse();
    Form->edtLogToFilePath->Browse();

    // One entry per call: the background colour, then the font colour.
    ASSERT_EQ(ColorStarts.size(), 2);
    EXPECT_EQ(ColorStarts[0], background);
    EXPECT_EQ(ColorStarts[1], font.Color);
    ASSERT_EQ(FontStarts.size(), 1);
    EXPECT_EQ(FontStarts[0], font);
    ASSERT_EQ(FileRequests.size(), 1);
    EXPECT_EQ(FileRequests[0].Current, u"/old/CCcam.channelinfo"_s);
    // The filter is given in the description|mask pairs form that FileDialogFilter converts.
    EXPECT_EQ(FileRequests[0].Filter, u"CCcam.channelinfo File (*.channelinfo)|*.channelinfo|All files (*.*)|*.*"_s);
    // The channel file is opened, not saved.
    EXPECT_FALSE(FileRequests[0].Save);
    EXPECT_EQ(FolderStarts, QStringList{u"/old/logs/"_s});

    EXPECT_EQ(Form->pnlConsoleBackground->Color(), background);
    EXPECT_EQ(Form->ConsoleFont, font);
    EXPECT_EQ(Form->edtConsoleFont->text(), fontText);
    EXPECT_EQ(Form->edtCCcamChannelInfoFile->FileName(), u"/old/CCcam.channelinfo"_s);
    EXPECT_EQ(Form->edtLogToFilePath->FileName(), u"/old/logs/"_s);
    // Both file fields are read-only, so their value changes only through Browse; the sound field,
    // by contrast, takes typed text.
    EXPECT_TRUE(Form->edtCCcamChannelInfoFile->Edit()->isReadOnly());
    EXPECT_TRUE(Form->edtLogToFilePath->Edit()->isReadOnly());

    // A confirmed font keeps the working colour when the dialog has none of its own.
    TFont chosen;
    // The expected text uses the working colour, because the chosen font was given that colour.
    chosen.Name = u"Monospace"_s;
    chosen.Size = 10;
    chosen.Color = font.Color;
    chosen.SetStyle(fsItalic, true);
    NextFont = chosen;
    Form->edtConsoleFontClick();
    EXPECT_EQ(ShownFont(Form->edtConsoleFont), u"Monospace 10 pt, italic in "_s + ColorToQColor(font.Color).name());
}

// Each chosen folder is set, saved with Ok, and compared with the stored form.
TEST_F(SettingsDialog, LogFolderGetsATrailingSeparator)
{
    const struct
    {
        const char *Chosen;
        const char *Stored;
    } cases[] = {
        {"C:\\Logs", "C:\\Logs/"},
        {"/var/log/sentrel", "/var/log/sentrel/"},
        {"/var/log/sentrel/", "/var/log/sentrel/"},
        {"", "\\"},
        {"\\", "\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Chosen);
        // SetFileName sets the field directly, with no picker involved.
        Form->edtLogToFilePath->SetFileName(QString::fromUtf8(c.Chosen));
        Form->btnOkClick();
        EXPECT_EQ(GlobalConfig->LogToFilePath, QString::fromUtf8(c.Stored));
    }
}

// Checks the spin boxes' ranges, then that values outside them are clamped before Ok stores them.
TEST_F(SettingsDialog, SpinEditLimits)
{
    EXPECT_EQ(Form->edtLogToFileMaxSize->minimum(), 1024);
    EXPECT_EQ(Form->edtLogToFileMaxSize->maximum(), std::numeric_limits<int>::max());
    EXPECT_EQ(Form->edtLogToFileMaxHistory->minimum(), 1);
    EXPECT_EQ(Form->edtLogToFileMaxHistory->maximum(), std::numeric_limits<int>::max());
    // The console line limit has no floor above the smallest int; 0 stands for no limit, as its
    // label says.
    EXPECT_EQ(Form->edtConsoleMaxLine->minimum(), std::numeric_limits<int>::min());

    // The spin boxes clamp as values are set: 1023 becomes 1024, 0 becomes 1, and 70000 becomes
    // 65535.
    Form->edtLogToFileMaxSize->setValue(1023);
    Form->edtLogToFileMaxHistory->setValue(0);
    Form->edtSyslogServerPort->setValue(70000);
    Form->btnOkClick();
    EXPECT_EQ(GlobalConfig->LogToFileMaxSize, 1024);
    EXPECT_EQ(GlobalConfig->LogToFileMaxHistory, 1);
    EXPECT_EQ(GlobalConfig->SyslogServer.Port, 65535);
}

// Checks the box, saves, and expects an autostart entry file, then removes it through a second
// dialog.
TEST_F(SettingsDialog, AutostartEntryFollowsTheBox)
{
    // The entry lives in the autostart folder under the test's home.
    const QString desktopFile = Home.Path() + u"/.config/autostart/Karvel-Sentrel.desktop"_s;
    ASSERT_FALSE(Form->chkStartWithWindows->isChecked());

    Form->chkStartWithWindows->setChecked(true);
    Form->btnOkClick();
    ASSERT_TRUE(QFileInfo::exists(desktopFile));
    QFile file(desktopFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(content.contains(u"Name=Karvel - Sentrel"_s));
    // The Exec line is built from the running executable's path, quoted by DesktopExecValue.
    EXPECT_TRUE(content.contains(u"Exec="_s + DesktopExecValue(QCoreApplication::applicationFilePath())));

    // A new dialog checks the box from the entry that now exists.
    TSettingsDialog again;
    again.show();
    EXPECT_TRUE(again.chkStartWithWindows->isChecked());
    again.chkStartWithWindows->setChecked(false);
    // Unchecking and saving deletes the entry.
    again.btnOkClick();
    EXPECT_FALSE(QFileInfo::exists(desktopFile));

    TSettingsDialog third;
    third.show();
    EXPECT_FALSE(third.chkStartWithWindows->isChecked());
    // An "Ok" with the box unchecked and no entry changes nothing and says nothing.
    third.btnOkClick();
    EXPECT_FALSE(QFileInfo::exists(desktopFile));
    EXPECT_TRUE(Box.Shown.isEmpty());
}

// A configuration folder set at start must be written into the autostart line, so a login start
// uses the same folder.
TEST_F(SettingsDialog, AutostartEntryKeepsTheSettingsFolderTheProgramWasStartedWith)
{
    const QString desktopFile = Home.Path() + u"/.config/autostart/Karvel-Sentrel.desktop"_s;
    const QString folder = Home.Path() + u"/my settings/"_s;
    // Set before Ok, so the entry is written with it.
    SetConfigFolder(folder);
    Form->chkStartWithWindows->setChecked(true);
    Form->btnOkClick();
    // Reset at once so later code in the process uses the default folder again.
    SetConfigFolder(QString());
    QFile file(desktopFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The trailing newline proves the folder is the last thing on the Exec line.
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(u"Exec="_s + DesktopExecValue(QCoreApplication::applicationFilePath()) +
                              u" --config-dir "_s + DesktopExecValue(folder) + u'\n'));
}

// The autostart entry cannot be written, yet Ok must neither throw nor show a message, and the
// other settings must still be saved.
TEST_F(SettingsDialog, UnwritableAutostartFolderStillSavesTheSettings)
{
    // A plain file where the folder should be: nothing can be created below it, not even by root.
    ASSERT_TRUE(QDir().mkpath(Home.Path() + u"/.config"_s));
    // Creating a file named like the folder blocks mkpath below it, whatever the permissions.
    QFile blocker(Home.Path() + u"/.config/autostart"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Form->chkStartWithWindows->setChecked(true);
    Form->chkConnectAtStartup->setChecked(true);
    // EXPECT_NO_THROW makes an exception a test failure, not a crash.
    EXPECT_NO_THROW(Form->btnOkClick());

    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_TRUE(Box.Shown.isEmpty());
    // Still a plain file: nothing was created in its place.
    EXPECT_TRUE(QFileInfo(Home.Path() + u"/.config/autostart"_s).isFile());
    EXPECT_TRUE(Reloaded()->ConnectAtStartup);
}

// Connections

TEST_F(SettingsDialog, ConnectionChecksInOrderWithTextAndFocus)
{
    // The existing Server1 lets the duplicate-name check fire later.
    AddConnection(u"Server1"_s);
    OpenConnections();
    // Each step fills the field the previous one complained about, so the order of the checks shows.
    Form->acConnectionNew->trigger();
    // The new editor fills the port with 988; emptying it makes the port check fire when its turn
    // comes.
    Form->edtConnectionMonitorPort->clear();
    // The checks run in order: name empty, name over 64 characters, host empty, host of blanks,
    // port empty, port 0, user, password, and a name equal to Server1 in another case. Each mend
    // clears one check and exposes the next.
    const struct
    {
        QString Text;
        QWidget *Field;
        std::function<void()> Mend;
    } steps[] = {
        {u"Please insert a connection name"_s, Form->edtConnectionName,
         [this] { Form->edtConnectionName->setText(QString(65, u'N')); }},
        {u"A connection name may have at most 64 characters"_s, Form->edtConnectionName,
         [this] { Form->edtConnectionName->setText(u"SERVER1"_s); }},
        {u"Please insert a hostname or ip address"_s, Form->edtConnectionHost,
         [this] { Form->edtConnectionHost->setText(u" \t  "_s); }},
        {u"Please insert a hostname or ip address"_s, Form->edtConnectionHost,
         [this] { Form->edtConnectionHost->setText(u" server.lan "_s); }},
        {u"Please insert a port"_s, Form->edtConnectionMonitorPort,
         [this] { Form->edtConnectionMonitorPort->setValue(0); }},
        {u"The port must be a number from 1 to 65535"_s, Form->edtConnectionMonitorPort,
         [this] { Form->edtConnectionMonitorPort->setValue(988); }},
        {u"Please insert a username"_s, Form->edtConnectionMonitorUser,
         [this] { Form->edtConnectionMonitorUser->setText(u"admin"_s); }},
        {u"Please insert a password"_s, Form->edtConnectionMonitorPass,
         [this] { Form->edtConnectionMonitorPass->setText(u"secret"_s); }},
        {u"A connection with this name already exists.\n\rPlease choose another name"_s, Form->edtConnectionName,
         [this] { Form->edtConnectionName->setText(u"Server2"_s); }},
    };
    // Each pass expects exactly one info message, focus on the field it names, the editor still
    // open, and still one connection.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Text.toStdString());
        Box.Shown.clear();
        Form->acConnectionOk->trigger();
        ASSERT_EQ(Box.Shown.size(), 1);
        EXPECT_EQ(Box.Shown[0].Kind, u"info"_s);
        EXPECT_EQ(Box.Shown[0].Text, step.Text);
        EXPECT_EQ(QApplication::focusWidget(), step.Field);
        EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionProperties);
        // A refused Ok adds nothing.
        EXPECT_EQ(GlobalConfig->Connections.Count(), 1);
        step.Mend();
    }
    Box.Shown.clear();
    // After the last mend, Ok passes every check, closes the editor and adds Server2.
    Form->acConnectionOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
    EXPECT_EQ(ListNames(Form->lbxConnections), (QStringList{u"Server1"_s, u"Server2"_s}));
    EXPECT_EQ(GlobalConfig->Connections.Items(1)->Host, u"server.lan"_s); // blanks around it dropped
    EXPECT_EQ(GlobalConfig->Connections.Items(1)->MonitorPort, u"988"_s);
}

// A name of exactly 64 characters is accepted.
TEST_F(SettingsDialog, ConnectionNameOfSixtyFourCharactersIsAccepted)
{
    // Exactly 64 characters is accepted, next to the refusal of 65 in the previous test.
    OpenConnections();
    Form->acConnectionNew->trigger();
    Form->edtConnectionName->setText(QString(64, u'n'));
    Form->edtConnectionHost->setText(u"server.lan"_s);
    Form->edtConnectionMonitorUser->setText(u"admin"_s);
    Form->edtConnectionMonitorPass->setText(u"secret"_s);
    Form->acConnectionOk->trigger();
    // On failure, every message text is printed, joined by "|".
    EXPECT_TRUE(Box.Shown.isEmpty()) << Box.Texts().join(u'|').toStdString();
    ASSERT_EQ(GlobalConfig->Connections.Count(), 1);
    EXPECT_EQ(GlobalConfig->Connections.Items(0)->Name, QString(64, u'n'));
}

// A port emptied from the keyboard and left by a click, by Tab or by Enter must be reported as
// missing, not silently restored or saved.
TEST_F(SettingsDialog, PortClearedByTheUserIsReportedAndNotSaved)
{
    // The port field is emptied with the keyboard and left the way a user leaves it: by clicking "Ok", or by Tab or
    // Enter first.
    const struct
    {
        const char *Title;
        Qt::Key Key;
    } cases[] = {{"click on Ok", Qt::Key_unknown},
                 {"Tab, then click on Ok", Qt::Key_Tab},
                 {"Enter, then click on Ok", Qt::Key_Return}};
    // Saved first, so the reloaded configuration holds the original 988 to compare with.
    AddConnection(u"Server1"_s);
    GlobalConfig->Save();
    OpenConnections();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        Box.Shown.clear();
        Form->lbxConnections->setCurrentRow(0);
        Form->acConnectionEdit->trigger();
        TSpinEdit *port = Form->edtConnectionMonitorPort;
        port->setFocus();
        // Keyboard events need the field to have focus; the wait allows for the window system, up
        // to 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return port->hasFocus(); }, 5000));
        // Selecting everything first lets one Backspace empty the field.
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Backspace);
        ASSERT_TRUE(port->CleanText().isEmpty());
        // Qt::Key_unknown marks the case where Ok is clicked at once, with no key before it.
        if (c.Key != Qt::Key_unknown)
            QTest::keyClick(port, c.Key);
        QTest::mouseClick(Form->btnConnectionOk, Qt::LeftButton);

        ASSERT_EQ(Box.Shown.size(), 1);
        EXPECT_EQ(Box.Shown[0].Text, u"Please insert a port"_s);
        EXPECT_EQ(QApplication::focusWidget(), port);
        // The field stays empty: neither Tab nor Enter put an earlier value back.
        EXPECT_TRUE(port->CleanText().isEmpty()) << port->text().toStdString();
        EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionProperties);
        // Neither the live configuration nor the saved file took the empty port.
        EXPECT_EQ(GlobalConfig->Connections.Items(0)->MonitorPort, u"988"_s);
        EXPECT_EQ(Reloaded()->Connections.Items(0)->MonitorPort, u"988"_s);
        // Cancel closes the editor, so the next pass opens it again from the list.
        Form->acConnectionCancel->trigger();
    }

    // A port typed in after the message is taken.
    Box.Shown.clear();
    Form->lbxConnections->setCurrentRow(0);
    Form->acConnectionEdit->trigger();
    TSpinEdit *port = Form->edtConnectionMonitorPort;
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QTest::mouseClick(Form->btnConnectionOk, Qt::LeftButton);
    ASSERT_EQ(Box.Shown.size(), 1);
    // A port typed after the message is taken by the next Ok.
    QTest::keyClicks(port, u"1234"_s);
    EXPECT_EQ(port->CleanText(), u"1234"_s);
    QTest::mouseClick(Form->btnConnectionOk, Qt::LeftButton);
    // Still one message: the second Ok raised none.
    EXPECT_EQ(Box.Shown.size(), 1) << Box.Shown.last().Text.toStdString();
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
    EXPECT_EQ(Reloaded()->Connections.Items(0)->MonitorPort, u"1234"_s);
}

// The editor says which file the connection's console logs to, as the name is typed: a name that is another's
// plus digits (or the other way round) gets a file of its own; with one console for all servers, that console's.
TEST_F(SettingsDialog, ConnectionEditorSaysWhichFileItLogsTo)
{
    // Hidden so that showing again picks up the configuration set below.
    Form->hide();
    GlobalConfig->ConsolePerConnection = true;
    GlobalConfig->LogToFilePath = u"/var/log/sentrel/"_s;
    // The existing "osc1" is what makes the name "osc" get a file of its own.
    GlobalConfig->Connections.Add()->Name = u"osc1"_s;
    Form->show();
    OpenConnections();
    Form->acConnectionNew->trigger();
    // No name typed yet, so no file is named.
    EXPECT_TRUE(Form->lblConnectionLogFile->text().isEmpty());
    const struct
    {
        QString Name;
        QString File;
    } cases[] = {{u"Sat"_s, u"/var/log/sentrel/Sat.log"_s},
                 {u"osc"_s, u"/var/log/sentrel/osc(2).log"_s},
                 {u"osc12"_s, u"/var/log/sentrel/osc12.log"_s},
                 {u"a/b"_s, u"/var/log/sentrel/a_b.log"_s}};
    for (const auto &c : cases) {
        Form->edtConnectionName->setText(c.Name);
        EXPECT_EQ(Form->lblConnectionLogFile->text(), c.File) << c.Name.toStdString();
    }
    // The box is read as it stands in the dialog, unsaved, and the label follows it at once.
    Form->chkConsolePerConnection->setChecked(false);
    Form->edtConnectionName->setText(u"Sat"_s);
    EXPECT_EQ(Form->lblConnectionLogFile->text(),
              u"/var/log/sentrel/SharedConsole.log (one console for all servers)"_s);
}

// Checks the editor's defaults for a new connection, then what one Ok stores and saves.
TEST_F(SettingsDialog, NewConnectionDefaultsAreStoredAndSaved)
{
    OpenConnections();
    Form->acConnectionNew->trigger();
    // -1 marks a new entry, not an edit of a row.
    EXPECT_EQ(Form->pcConnection->EditId(), -1);
    EXPECT_TRUE(Form->chkConnectionActive->isChecked());
    EXPECT_TRUE(Form->edtConnectionName->text().isEmpty());
    EXPECT_TRUE(Form->edtConnectionHost->text().isEmpty());
    EXPECT_EQ(Form->edtConnectionMonitorPort->CleanText(), u"988"_s);
    EXPECT_TRUE(Form->edtConnectionMonitorUser->text().isEmpty());
    EXPECT_TRUE(Form->edtConnectionMonitorPass->text().isEmpty());
    EXPECT_TRUE(Form->chkConnectionMonitorCrypted->isChecked());
    EXPECT_FALSE(Form->chkConnectionSyslog->isChecked());
    // The name field takes focus when the editor opens.
    EXPECT_EQ(QApplication::focusWidget(), Form->edtConnectionName);

    Form->edtConnectionName->setText(u"Home"_s);
    Form->edtConnectionHost->setText(u"192.0.2.7"_s);
    Form->edtConnectionMonitorUser->setText(u"admin"_s);
    Form->edtConnectionMonitorPass->setText(u"secret"_s);
    Form->chkConnectionSyslog->setChecked(true);
    QTest::mouseClick(Form->btnConnectionOk, Qt::LeftButton);

    const std::unique_ptr<TMainConfig> saved = Reloaded();
    ASSERT_EQ(saved->Connections.Count(), 1);
    const TConnection *connection = saved->Connections.Items(0);
    EXPECT_TRUE(connection->Active);
    EXPECT_EQ(connection->Name, u"Home"_s);
    EXPECT_EQ(connection->Host, u"192.0.2.7"_s);
    EXPECT_EQ(connection->MonitorPort, u"988"_s);
    EXPECT_EQ(connection->MonitorUser, u"admin"_s);
    // The password is stored encrypted, not as typed, and decrypts with the user name.
    EXPECT_NE(connection->MonitorPass, u"secret"_s);
    EXPECT_EQ(DecryptPassword(connection->MonitorPass, u"admin"_s), u"secret"_s);
    EXPECT_TRUE(connection->MonitorCrypted);
    EXPECT_TRUE(connection->Syslog);
}

// Unlike a new connection, an edited one may take a name that differs from another only in letter
// case.
TEST_F(SettingsDialog, RenamingToAnotherConnectionsNameIsAccepted)
{
    AddConnection(u"Server1"_s);
    AddConnection(u"Server2"_s);
    OpenConnections();
    Form->lbxConnections->setCurrentRow(1);
    Form->acConnectionEdit->trigger();
    // Editing row 1 sets the edit id to that row.
    EXPECT_EQ(Form->pcConnection->EditId(), 1);
    Form->edtConnectionName->setText(u"server1"_s);
    Form->acConnectionOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    // Both names are kept side by side; no message is raised.
    EXPECT_EQ(ListNames(Form->lbxConnections), (QStringList{u"Server1"_s, u"server1"_s}));
    EXPECT_EQ(GlobalConfig->Connections.Count(), 2);
}

// Names, users and passwords of blanks count as given; only the host check trims.
TEST_F(SettingsDialog, NamesOfBlanksPassTheChecks)
{
    OpenConnections();
    Form->acConnectionNew->trigger();
    // (a host of blanks is refused: ConnectionChecksInOrderWithTextAndFocus)
    for (QLineEdit *edit : {Form->edtConnectionName, Form->edtConnectionMonitorUser, Form->edtConnectionMonitorPass})
        edit->setText(u" "_s);
    Form->edtConnectionHost->setText(u"server.lan"_s);
    Form->acConnectionOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    ASSERT_EQ(GlobalConfig->Connections.Count(), 1);
    EXPECT_EQ(GlobalConfig->Connections.Items(0)->Name, u" "_s);

    OpenRules();
    Form->acRegExNew->trigger();
    // A rule name and a pattern of blanks pass as well.
    Form->edtRegExName->setText(u"  "_s);
    Form->edtRegEx->setText(u" "_s);
    Form->acRegExOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
}

// Nine connections are added directly, and the tenth through the editor. New is refused at ten.
TEST_F(SettingsDialog, TheEleventhConnectionIsRefused)
{
    for (int i = 1; i <= 9; ++i)
        AddConnection(u"Server%1"_s.arg(i));
    OpenConnections();
    Form->acConnectionNew->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionProperties);
    FillNewConnection(u"Server10"_s);
    Form->acConnectionOk->trigger();
    ASSERT_EQ(GlobalConfig->Connections.Count(), 10);

    // The limit is checked before the editor opens, so the list stays showing.
    Form->acConnectionNew->trigger();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"info"_s);
    EXPECT_EQ(Box.Shown[0].Text, u"The maximum number of 10 connections has been reached."_s);
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
    // The dialog's Ok stays enabled, because no editor was opened.
    EXPECT_TRUE(Form->btnOk->isEnabled());

    // Existing ones can still be edited.
    Form->lbxConnections->setCurrentRow(9);
    // Editing is not limited by the count.
    Form->acConnectionEdit->trigger();
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionProperties);
}

TEST_F(SettingsDialog, DeleteAsksAndSelectsTheEntryBefore)
{
    // Deleting row 0 leaves B,C with nothing selected; row 2 leaves A,B with row 1 selected; row 1
    // leaves A,C with row 0 selected: each time, the entry before the deleted one.
    const struct
    {
        int Row;
        QStringList Left;
        int Selected;
    } cases[] = {
        {0, {u"B"_s, u"C"_s}, -1},
        {2, {u"A"_s, u"B"_s}, 1},
        {1, {u"A"_s, u"C"_s}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Row);
        // The configuration is reset for each case, directly, with no signals from the dialog.
        GlobalConfig->Connections.Clear();
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
            AddConnection(name);
        OpenConnections();
        // Refreshes the list from the configuration just rebuilt behind the dialog's back.
        Form->pcConnection->ShowList();
        Form->lbxConnections->setCurrentRow(c.Row);
        Box.Shown.clear();

        // The declined first question leaves all three connections.
        Box.Answers = {false};
        Form->acConnectionDelete->trigger();
        EXPECT_EQ(GlobalConfig->Connections.Count(), 3);

        Box.Answers = {true};
        Form->acConnectionDelete->trigger();
        // Two questions in this case: the declined one and the confirmed one.
        ASSERT_EQ(Box.Shown.size(), 2);
        EXPECT_EQ(Box.Shown[1].Kind, u"question"_s);
        // The question names the selected entry: "ABC".mid(Row, 1) gives its name.
        EXPECT_EQ(Box.Shown[1].Text, u"Really delete?\n\r"_s + u"ABC"_s.mid(c.Row, 1));
        EXPECT_EQ(ListNames(Form->lbxConnections), c.Left);
        EXPECT_EQ(Selected(Form->lbxConnections), c.Selected);
        // The deletion is saved to the file at once.
        ASSERT_EQ(Reloaded()->Connections.Count(), 2);
    }
    // Nothing selected: no question.
    Form->lbxConnections->setCurrentRow(-1);
    Form->lbxConnections->clearSelection();
    Box.Shown.clear();
    Form->acConnectionDelete->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
}

// Runs the same checks on the connection and rule lists.
TEST_F(SettingsDialog, MoveUpAndDownKeepTheSelection)
{
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
        AddConnection(name);
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
        AddRule(name);
    OpenConnections();
    OpenRules();
    const struct
    {
        QListWidget *List;
        QAction *Up;
        QAction *Down;
        // Reads the configuration's order, to compare with the list's.
        std::function<QStringList()> Config;
    } pages[] = {
        {Form->lbxConnections, Form->acConnectionMoveUp, Form->acConnectionMoveDown,
         [] {
             QStringList names;
             for (int i = 0; i < GlobalConfig->Connections.Count(); ++i)
                 names << GlobalConfig->Connections.Items(i)->Name;
             return names;
         }},
        {Form->lbxRegEx, Form->acRegExMoveUp, Form->acRegExMoveDown,
         [] {
             QStringList names;
             for (int i = 0; i < GlobalConfig->RegularExpressions.Count(); ++i)
                 names << GlobalConfig->RegularExpressions.Items(i)->Name;
             return names;
         }},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.List->objectName().toStdString());
        const QStringList start = {u"A"_s, u"B"_s, u"C"_s};
        // Moving the first row up and the last row down changes nothing.
        page.List->setCurrentRow(0);
        page.Up->trigger();
        EXPECT_EQ(ListNames(page.List), start);
        EXPECT_EQ(page.Config(), start);
        page.List->setCurrentRow(2);
        page.Down->trigger();
        EXPECT_EQ(ListNames(page.List), start);
        EXPECT_EQ(page.Config(), start);

        // The current row is still 2, so C moves up: A, C, B, with the moved entry still selected
        // at row 1.
        page.Up->trigger();
        EXPECT_EQ(ListNames(page.List), (QStringList{u"A"_s, u"C"_s, u"B"_s}));
        EXPECT_EQ(page.Config(), ListNames(page.List));
        EXPECT_EQ(Selected(page.List), 1);
        page.List->setCurrentRow(0);
        // Row 0 moves down: C, A, B, with the selection following A to row 1.
        page.Down->trigger();
        EXPECT_EQ(ListNames(page.List), (QStringList{u"C"_s, u"A"_s, u"B"_s}));
        EXPECT_EQ(page.Config(), ListNames(page.List));
        EXPECT_EQ(Selected(page.List), 1);
    }
}

TEST_F(SettingsDialog, ChangedUserNameReEncryptsThePassword)
{
    // The non-ASCII character makes the encryption round-trip check more than plain ASCII text.
    AddConnection(u"Server1"_s, u"alice"_s, u"s3cr€t"_s);
    OpenConnections();
    Form->lbxConnections->setCurrentRow(0);
    Form->acConnectionEdit->trigger();
    // Opening the editor decrypts the stored password into the field.
    EXPECT_EQ(Form->edtConnectionMonitorPass->text(), u"s3cr€t"_s);
    Form->edtConnectionMonitorUser->setText(u"bob"_s);
    Form->acConnectionOk->trigger();

    const TConnection *connection = GlobalConfig->Connections.Items(0);
    EXPECT_EQ(connection->MonitorUser, u"bob"_s);
    EXPECT_EQ(DecryptPassword(connection->MonitorPass, u"bob"_s), u"s3cr€t"_s);
    // The password was encrypted again with the new user name, so the old one no longer decrypts
    // it.
    EXPECT_THROW(DecryptPassword(connection->MonitorPass, u"alice"_s), EInvalidData);

    Form->lbxConnections->setCurrentRow(0);
    Form->acConnectionEdit->trigger();
    EXPECT_EQ(Form->edtConnectionMonitorUser->text(), u"bob"_s);
    EXPECT_EQ(Form->edtConnectionMonitorPass->text(), u"s3cr€t"_s);
}

// Whether the editor ends with Cancel or Ok, the decrypted password must not remain in the field.
TEST_F(SettingsDialog, PlainPasswordIsDroppedWhenTheEditorCloses)
{
    AddConnection(u"Server1"_s, u"alice"_s, u"s3cret"_s);
    OpenConnections();
    for (QAction *end : {Form->acConnectionCancel, Form->acConnectionOk}) {
        SCOPED_TRACE(end->objectName().toStdString());
        Form->lbxConnections->setCurrentRow(0);
        Form->acConnectionEdit->trigger();
        ASSERT_EQ(Form->edtConnectionMonitorPass->text(), u"s3cret"_s);
        end->trigger();
        ASSERT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
        EXPECT_TRUE(Form->edtConnectionMonitorPass->text().isEmpty());
    }
    // The stored form is still the one encrypted with alice.
    EXPECT_EQ(DecryptPassword(GlobalConfig->Connections.Items(0)->MonitorPass, u"alice"_s), u"s3cret"_s);
}

TEST_F(SettingsDialog, DamagedStoredPasswordShowsTheErrorAndKeepsTheList)
{
    // A stored value that does not decrypt makes Edit fail.
    AddConnection(u"Server1"_s)->MonitorPass = u"AAAA"_s;
    OpenConnections();
    Form->lbxConnections->setCurrentRow(0);
    Form->acConnectionEdit->trigger();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"error"_s);
    EXPECT_EQ(Box.Shown[0].Text, u"Invalid data"_s);
    // The editor does not open; the list stays showing.
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionList);
    // A following "New" adds an entry instead of replacing the one that failed.
    EXPECT_EQ(Form->pcConnection->EditId(), -1);
    FillNewConnection(u"Server2"_s);
    Form->acConnectionOk->trigger();
    EXPECT_EQ(ListNames(Form->lbxConnections), (QStringList{u"Server1"_s, u"Server2"_s}));
}

// While an editor is open, the dialog's Ok is disabled and only the tab being edited is visible;
// ending the editor restores both.
TEST_F(SettingsDialog, EditorLocksTheDialogUntilItEnds)
{
    AddRule(u"Rule"_s);
    const struct
    {
        const char *Name;
        QWidget *Page;
        QAction *Open;
        QAction *End;
    } cases[] = {
        {"connection new/cancel", Form->tsConnection, Form->acConnectionNew, Form->acConnectionCancel},
        {"rule new/cancel", Form->tsRegEx, Form->acRegExNew, Form->acRegExCancel},
        {"rule edit/ok", Form->tsRegEx, Form->acRegExEdit, Form->acRegExOk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Form->pcMain->setCurrentWidget(c.Page);
        // Gives the rule Edit case a row to edit; the other cases do not use it.
        Form->lbxRegEx->setCurrentRow(0);
        c.Open->trigger();
        EXPECT_FALSE(Form->btnOk->isEnabled());
        // Only the current page's tab stays visible.
        for (int i = 0; i < Form->pcMain->count(); ++i)
            EXPECT_EQ(Form->pcMain->isTabVisible(i), Form->pcMain->widget(i) == c.Page) << i;
        c.End->trigger();
        // The cancels and the unchanged rule Ok raise no message.
        EXPECT_TRUE(Box.Shown.isEmpty());
        EXPECT_TRUE(Form->btnOk->isEnabled());
        for (int i = 0; i < Form->pcMain->count(); ++i)
            EXPECT_TRUE(Form->pcMain->isTabVisible(i)) << i;
    }
}

// Highlight rules

TEST_F(SettingsDialog, RuleChecksInOrderWithTextAndFocus)
{
    // The existing Errors rule lets the duplicate-name check fire.
    AddRule(u"Errors"_s);
    OpenRules();
    Form->acRegExNew->trigger();
    EXPECT_EQ(QApplication::focusWidget(), Form->edtRegExName);
    // The checks run in order: name empty, pattern empty, then a name equal to Errors in another
    // case. Each mend clears one check.
    const struct
    {
        QString Text;
        QWidget *Field;
        std::function<void()> Mend;
    } steps[] = {
        {u"Please insert a regex name"_s, Form->edtRegExName, [this] { Form->edtRegExName->setText(u"ERRORS"_s); }},
        {u"Please insert a regex"_s, Form->edtRegEx, [this] { Form->edtRegEx->setText(u"error"_s); }},
        {u"A regex with this name already exists.\n\rPlease choose another name"_s, Form->edtRegExName,
         [this] { Form->edtRegExName->setText(u"Warnings"_s); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Text.toStdString());
        Box.Shown.clear();
        Form->acRegExOk->trigger();
        ASSERT_EQ(Box.Shown.size(), 1);
        EXPECT_EQ(Box.Shown[0].Kind, u"info"_s);
        EXPECT_EQ(Box.Shown[0].Text, step.Text);
        EXPECT_EQ(QApplication::focusWidget(), step.Field);
        EXPECT_EQ(Form->pcRegEx->currentWidget(), Form->tsRegExProperties);
        EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
        step.Mend();
    }
    Box.Shown.clear();
    // All checks pass, so the rule is added and saved.
    Form->acRegExOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"Errors"_s, u"Warnings"_s}));
    EXPECT_EQ(Reloaded()->RegularExpressions.Count(), 2);

    // Renaming an existing rule to another rule's name is not checked.
    Form->lbxRegEx->setCurrentRow(1);
    Form->acRegExEdit->trigger();
    Form->edtRegExName->setText(u"errors"_s);
    Form->acRegExOk->trigger();
    EXPECT_TRUE(Box.Shown.isEmpty());
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"Errors"_s, u"errors"_s}));
}

// Checks that a cancelled colour change leaves the rule as it was, that a confirmed font is
// stored, and that a new rule starts from the default font.
TEST_F(SettingsDialog, RuleEditorFontCancelAndOk)
{
    THighlightRule *rule = AddRule(u"Errors"_s, u"error"_s);
    rule->Font.SetStyle(fsBold, true);
    const TFont before = rule->Font;
    OpenRules();

    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    EXPECT_EQ(Form->pcRegEx->EditId(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Form->edtRegExName);
    // The rule's default font, Tahoma 8 in black, with the bold set above.
    EXPECT_EQ(ShownFont(Form->edtRegExFont), u"Tahoma 8 pt, bold in #000000"_s);
    NextColor = clRed;
    Form->pnlRegExFontClick();
    // The colour picker opens on the rule's black.
    ASSERT_EQ(ColorStarts, QList<TColor>{clBlack});
    EXPECT_EQ(Form->pnlRegExFont->Color(), clRed);
    EXPECT_EQ(ShownFont(Form->edtRegExFont), u"Tahoma 8 pt, bold in #ff0000"_s);
    // Cancel discards the red; the rule keeps its font.
    Form->acRegExCancel->trigger();
    EXPECT_EQ(rule->Font, before);

    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    // The editor shows black again, from the rule, not the red that was cancelled.
    EXPECT_EQ(ShownFont(Form->edtRegExFont), u"Tahoma 8 pt, bold in #000000"_s);
    TFont chosen = before;
    chosen.Name = u"Monospace"_s;
    chosen.Size = 12;
    NextFont = chosen;
    Form->edtRegExFontClick();
    // The second pick returns nothing and leaves the first pick in place.
    NextFont.reset();
    Form->edtRegExFontClick();
    EXPECT_EQ(FontStarts.size(), 2);
    // Both picks are counted; the first started from the rule's stored font.
    EXPECT_EQ(FontStarts[0], before);
    EXPECT_EQ(ShownFont(Form->edtRegExFont), u"Monospace 12 pt, bold in #000000"_s);
    Form->acRegExOk->trigger();
    // Ok stores the chosen font whole, style included.
    EXPECT_EQ(rule->Font, chosen);

    // A new rule starts from the default font.
    Form->acRegExNew->trigger();
    // The dialog's working rule font is reset to a default TFont for a new rule.
    EXPECT_EQ(Form->RegExFont, TFont());
    EXPECT_EQ(ShownFont(Form->edtRegExFont), u"Tahoma 8 pt in #000000"_s);
}

// A sound path is stored only when the file exists; a missing file is stored as empty, with no
// message.
TEST_F(SettingsDialog, RuleSoundIsKeptOnlyForAnExistingFile)
{
    // An empty file is enough, since only its existence is checked.
    const QString wave = Home.Path() + u"/ding.wav"_s;
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    OpenRules();
    const struct
    {
        const char *Name;
        QString Sound;
        QString Stored;
    } cases[] = {
        {"missing", Home.Path() + u"/missing.wav"_s, QString()},
        {"present", wave, wave},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Form->acRegExNew->trigger();
        Form->edtRegExName->setText(QString::fromLatin1(c.Name));
        Form->edtRegEx->setText(u"x"_s);
        Form->chkRegExHide->setChecked(true);
        // Typed directly into the field, which accepts text.
        Form->edtRegExSound->Edit()->setText(c.Sound);
        Form->acRegExOk->trigger();
        const THighlightRule *rule =
            GlobalConfig->RegularExpressions.Items(GlobalConfig->RegularExpressions.Count() - 1);
        // The last rule in the configuration is the one just added.
        EXPECT_EQ(rule->Sound(), c.Stored);
        EXPECT_TRUE(rule->Hide);
    }
    EXPECT_TRUE(Box.Shown.isEmpty());
    // Unlike the read-only channel and log fields, the sound field takes typed text.
    EXPECT_FALSE(Form->edtRegExSound->Edit()->isReadOnly());

    Form->acRegExNew->trigger();
    NextFile = wave;
    // Browse uses the file picker with the WAV filter and puts its answer in the field.
    Form->edtRegExSound->Browse();
    ASSERT_EQ(FileRequests.size(), 1);
    EXPECT_EQ(FileRequests[0].Filter, u"WAV File (*.wav)|*.wav|All files (*.*)|*.*"_s);
    EXPECT_EQ(Form->edtRegExSound->FileName(), wave);
}

// The error label follows the pattern as it is typed; Ok refuses a pattern that does not compile
// and keeps focus on it.
TEST_F(SettingsDialog, PatternThatDoesNotCompileIsShownAndNotStored)
{
    OpenRules();
    Form->acRegExNew->trigger();
    Form->edtRegExName->setText(u"Broken"_s);
    Form->edtRegEx->setText(u"(unclosed"_s);
    // Checked right after setText, with no waiting, so the label is updated on each change.
    EXPECT_TRUE(Form->lblRegExError->isVisible());
    EXPECT_FALSE(Form->lblRegExError->text().isEmpty());
    Form->edtRegEx->setText(u"(closed)"_s);
    EXPECT_FALSE(Form->lblRegExError->isVisible());
    Form->edtRegEx->setText(u"bad(["_s);
    EXPECT_TRUE(Form->lblRegExError->isVisible());
    // The label gives the compiler's message with its offset in the pattern.
    EXPECT_EQ(Form->lblRegExError->text(), u"missing terminating ] for character class (at 5)"_s);

    // why and where, and the editor stays open on the pattern
    Form->acRegExOk->trigger();
    ASSERT_EQ(Box.Shown.size(), 1);
    // The message repeats the compiler's reason and position.
    EXPECT_EQ(Box.Shown[0].Text,
              u"The regular expression is not valid: missing terminating ] for character class (at 5)"_s);
    EXPECT_EQ(QApplication::focusWidget(), Form->edtRegEx);
    EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 0);
    // With the characters escaped, the pattern compiles and is stored as typed.
    Form->edtRegEx->setText(u"bad\\(\\["_s);
    Form->acRegExOk->trigger();
    ASSERT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
    EXPECT_EQ(GlobalConfig->RegularExpressions.Items(0)->RegularExpression, u"bad\\(\\["_s);
}

// A pattern that once failed to match a line is shown like one that does not compile, in red with
// the reason; another pattern clears it.
TEST_F(SettingsDialog, PatternThatGaveUpOnALineIsShownLikeOneThatDoesNotCompile)
{
    const QString pattern = u"(\\w+\\s?)*$"_s;
    // Cleared first, because the regex cache is global and another test may have noted errors for
    // it.
    GlobalRegexCache().Clear();
    // The noted reason is what the editor must show.
    GlobalRegexCache().NoteMatchError(pattern, u"match limit exceeded on a line of 34 characters"_s);
    AddRule(u"Runaway"_s, pattern);
    AddRule(u"Plain"_s, u"plain"_s);
    OpenRules();
    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    EXPECT_EQ(Form->edtRegEx->text(), pattern);
    EXPECT_TRUE(Form->lblRegExError->isVisible());
    EXPECT_EQ(Form->lblRegExError->text(), u"match limit exceeded on a line of 34 characters"_s);
    // The pattern text is drawn in red.
    EXPECT_EQ(Form->edtRegEx->palette().color(QPalette::Text), QColor(Qt::red));
    Form->edtRegEx->setText(u"(\\w+)$"_s);
    EXPECT_FALSE(Form->lblRegExError->isVisible());
    EXPECT_NE(Form->edtRegEx->palette().color(QPalette::Text), QColor(Qt::red));
    // Cancelled so that the next edit starts fresh.
    Form->acRegExCancel->trigger();

    Form->lbxRegEx->setCurrentRow(1);
    Form->acRegExEdit->trigger();
    // A rule with no noted error shows no error label.
    EXPECT_FALSE(Form->lblRegExError->isVisible());
    // Cleared again so the noted error does not reach later tests.
    GlobalRegexCache().Clear();
}

TEST_F(SettingsDialog, ExportAndImportThroughTheirDialogs)
{
    AddRule(u"One"_s);
    AddRule(u"Two"_s);
    OpenRules();
    const QString fileName = Home.Path() + u"/rules.rex"_s;

    // With no NextFile, the picker returns nothing and no file is written.
    Form->acRegExExport->trigger();
    ASSERT_EQ(FileRequests.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(fileName));
    NextFile = fileName;
    Form->acRegExExport->trigger();
    ASSERT_EQ(FileRequests.size(), 2);
    EXPECT_EQ(FileRequests[1].Title, u"Export Regular Expressions"_s);
    EXPECT_EQ(FileRequests[1].Filter, u"Regular Expressions File|*.rex|All Files|*.*"_s);
    EXPECT_EQ(FileRequests[1].DefaultSuffix, u"rex"_s);
    EXPECT_TRUE(FileRequests[1].Save);
    // The size is fixed for the two rules exported.
    EXPECT_EQ(QFileInfo(fileName).size(), 8 + 2 * 1025);

    // One is deleted behind the dialog; ShowList refreshes the list to show only Two.
    GlobalConfig->RegularExpressions.Delete(0);
    Form->pcRegEx->ShowList();
    // Built after the direct deletion, so only the import's signals are counted.
    TChangeSpies spies;
    ASSERT_EQ(ListNames(Form->lbxRegEx), QStringList{u"Two"_s});
    // NextFile still names the exported file, so Import reads it back.
    Form->acRegExImport->trigger();
    EXPECT_EQ(FileRequests[2].Title, u"Import Regular Expressions"_s);
    EXPECT_EQ(FileRequests[2].Filter, u"Regular Expressions File|*.rex|All Files|*.*"_s);
    EXPECT_EQ(FileRequests[2].DefaultSuffix, u"rex"_s);
    EXPECT_FALSE(FileRequests[2].Save);
    // Of the two rules in the file, only One comes back, appended after Two; the message counts 1
    // of 2.
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"Two"_s, u"One"_s}));
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"plain"_s);
    EXPECT_EQ(Box.Shown[0].Text, u"1 of 2 regular expressions have been successfully imported."_s);
    EXPECT_EQ(spies.Take(), QStringList{u"Rules"_s});
    // The import is written to the file at once, not held until Ok.
    EXPECT_EQ(Reloaded()->RegularExpressions.Count(), 2); // the import is saved

    // A file that is not an exchange file: the error box, and the list as it was.
    QFile bad(Home.Path() + u"/bad.rex"_s);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A short file the importer refuses for its header.
    bad.write("\x03rex\x03"
              "001");
    bad.close();
    NextFile = bad.fileName();
    Box.Shown.clear();
    Form->acRegExImport->trigger();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Kind, u"error"_s);
    EXPECT_EQ(Box.Shown[0].Text, u"The file can not be imported. Bad header."_s);
    // A refused import leaves the list as it was and raises no signal.
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"Two"_s, u"One"_s}));
    EXPECT_EQ(spies.Take(), QStringList());
}

// FileDialogFilter turns description|mask pairs into Qt's "description (masks)" entries joined by
// ";;".
TEST(FileDialogFilter, DescriptionAndMaskPairs)
{
    const struct
    {
        const char *Filter;
        const char *Expected;
    } cases[] = {
        {"Regular Expressions File|*.rex|All Files|*.*", "Regular Expressions File (*.rex);;All Files (*)"},
        {"WAV File (*.wav)|*.wav|All files (*.*)|*.*", "WAV File (*.wav);;All files (*)"},
        {"Both|*.a;*.b", "Both (*.a *.b)"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        EXPECT_EQ(FileDialogFilter(QString::fromUtf8(c.Filter)), QString::fromUtf8(c.Expected));
    }
}

} // namespace

// The welcome's "Add a server…" opens the dialog on the connection page with a new connection started.
TEST_F(SettingsDialog, StartNewConnectionOpensTheEditorOfANewConnection)
{
    // The existing connection shows that the editor opens empty for a new entry, not on a row.
    AddConnection(u"Server1"_s);
    // One call switches to the connection page and opens the editor with its defaults.
    Form->StartNewConnection();
    EXPECT_EQ(Form->pcMain->currentWidget(), Form->tsConnection);
    EXPECT_EQ(Form->pcConnection->currentWidget(), Form->tsConnectionProperties);
    EXPECT_EQ(Form->pcConnection->EditId(), -1);
    EXPECT_TRUE(Form->edtConnectionName->text().isEmpty());
    EXPECT_EQ(Form->edtConnectionMonitorPort->value(), 988);
}

// A dialog larger than the screen (a large font scale) opens wholly on it, so that its Ok can be reached.
TEST_F(SettingsDialog, OpensWhollyOnTheScreen)
{
    // The screen's area without panels; the dialog's frame must fit inside it.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Shown again after the resize, so the placement runs as when the dialog is opened later.
    Form->hide(); // opened again, as the next time the settings are opened
    // Larger than the screen in both directions, and moved partly off it.
    Form->resize(available.width() + 300, available.height() + 400);
    Form->move(available.left() + 50, available.top() + 80);
    Form->show();
    // Polls for up to 5 seconds, since the final geometry may arrive after show returns. On
    // failure, it prints the frame's size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.contains(Form->frameGeometry()); }, 5000))
        << Form->frameGeometry().width() << "x" << Form->frameGeometry().height();
    // The Ok button's bottom-right corner, mapped into the dialog and offset by its position, must
    // lie on the screen.
    EXPECT_TRUE(available.contains(Form->btnOk->mapTo(Form.get(), Form->btnOk->rect().bottomRight()) + Form->pos()));
}

// The settings show fonts, colours and the log folder as the user knows them, not in their stored forms, and an
// untouched "Ok" stores them as they were.
TEST_F(SettingsDialog, StoredFormsAreShownInWords)
{
    // Custom colours are chosen so the colour pickers show the stored values.
    GlobalConfig->ConsoleColors = TConsoleColorSource::Custom;
    // The stored colour and the text shown for it have their bytes in opposite order: 0x00FF5500
    // is shown as "#0055FF".
    GlobalConfig->ConsoleBackground = 0x00FF5500;
    GlobalConfig->ConsoleFont = TFont();
    GlobalConfig->ConsoleFont.Color = clNavy;
    const struct
    {
        QString Stored;
        QString Shown;
        QString StoredAfterOk;
    } folders[] = {
        {u""_s, ConfigFolder(), u"\\"_s},
        {u"\\"_s, ConfigFolder(), u"\\"_s},
        {u"/var/log/sentrel/"_s, u"/var/log/sentrel/"_s, u"/var/log/sentrel/"_s},
        {u"logs/"_s, ConfigFolder() + u"logs/"_s, ConfigFolder() + u"logs/"_s},
    };
    for (const auto &c : folders) {
        SCOPED_TRACE(c.Stored.toStdString());
        GlobalConfig->LogToFilePath = c.Stored;
        // FormShow refills the controls from the configuration for each stored folder.
        Form->FormShow();
        EXPECT_EQ(Form->edtLogToFilePath->FileName(), c.Shown);
        EXPECT_EQ(ShownFont(Form->edtConsoleFont), u"Tahoma 8 pt in #000080"_s);
        // A colour with a name is shown by name and hex; the background has no name and is shown
        // as hex only.
        EXPECT_EQ(Form->pnlConsoleFont->Text(), u"Navy (#000080)"_s);
        EXPECT_EQ(Form->pnlConsoleBackground->Text(), u"#0055FF"_s);
        // An untouched Ok must store the background exactly as it was.
        Form->btnOkClick();
        EXPECT_EQ(GlobalConfig->LogToFilePath, c.StoredAfterOk);
        EXPECT_EQ(GlobalConfig->ConsoleBackground, 0x00FF5500);
    }
}

TEST_F(SettingsDialog, RuleListShowsWhatEachRuleMatchedThroughEditsOfOtherRulesAndOk)
{
    // The hits are recorded against this rule object; the counts then follow the rule through
    // renames, moves and Ok.
    THighlightRule *errors = AddRule(u"Errors"_s, u"error"_s);
    AddRule(u"Warnings"_s, u"warn"_s);
    // Today at 14:02:11, so the list shows only the time of the last hit.
    qint64 now = QDateTime(QDate::currentDate(), QTime(14, 2, 11)).toMSecsSinceEpoch();
    // The clock reads the local `now` by reference, so advancing `now` moves the clock. TearDown
    // restores the real clock.
    RuleHits().SetClock([&now] { return now; });
    // Twelve hits are recorded for Errors, none for Warnings.
    for (int i = 0; i < 12; ++i)
        RuleHits().Record(*errors, u"A"_s, u"A: error"_s);
    OpenRules();
    EXPECT_EQ(ListNames(Form->lbxRegEx), (QStringList{u"Errors"_s, u"Warnings"_s}));
    EXPECT_EQ(Hits(0), u"12 hits, last 14:02:11"_s);
    EXPECT_EQ(Hits(1), u"no hits"_s);

    // another rule renamed with a new pattern, then moved above it: the count stays with its rule
    Form->lbxRegEx->setCurrentRow(1);
    Form->acRegExEdit->trigger();
    Form->edtRegExName->setText(u"Warnings too"_s);
    Form->edtRegEx->setText(u"warning"_s);
    Form->acRegExOk->trigger();
    Form->lbxRegEx->setCurrentRow(1);
    Form->acRegExMoveUp->trigger();
    EXPECT_EQ(Hits(0), u"no hits"_s);
    EXPECT_EQ(Hits(1), u"12 hits, last 14:02:11"_s);

    // the list follows the consoles while it is open
    now += 4000;
    RuleHits().Record(*errors, u"A"_s, u"A: error"_s);
    // Refreshes the hit texts from RuleHits, as the list's timer does while the dialog is open.
    Form->ShowRuleHits();
    EXPECT_EQ(Hits(1), u"13 hits, last 14:02:15"_s);
    // The timer that keeps the list following the consoles runs while the dialog is open.
    EXPECT_TRUE(Form->findChild<QTimer *>(u"tmrRuleHits"_s)->isActive());

    Form->btnOkClick();
    // Ok keeps the count of a rule whose pattern did not change.
    EXPECT_EQ(RuleHits().Hits(errors->Id()).Count, 13);

    // a rule given another pattern starts counting afresh
    TSettingsDialog again;
    again.show();
    again.pcMain->setCurrentWidget(again.tsRegEx);
    EXPECT_EQ(again.lbxRegEx->item(1)->data(TRuleListDelegate::HitsRole).toString(), u"13 hits, last 14:02:15"_s);
    again.lbxRegEx->setCurrentRow(1);
    again.acRegExEdit->trigger();
    again.edtRegEx->setText(u"errors?"_s);
    // A new pattern for the rule drops its count to "no hits".
    again.acRegExOk->trigger();
    EXPECT_EQ(again.lbxRegEx->item(1)->data(TRuleListDelegate::HitsRole).toString(), u"no hits"_s);
}

TEST_F(SettingsDialog, RuleEditorLimitsARuleToTheServersChecked)
{
    AddConnection(u"A"_s);
    AddConnection(u"B"_s);
    THighlightRule *old = AddRule(u"Old"_s);
    // "b" matches connection B except for case; "Gone" is no connection at all.
    old->Servers = {u"b"_s, u"Gone"_s};
    OpenRules();

    Form->acRegExNew->trigger();
    EXPECT_TRUE(Form->chkRegExAllServers->isChecked());
    EXPECT_FALSE(Form->lstRegExServers->isEnabled());
    // A new rule applies to all servers, and lists every connection unchecked.
    EXPECT_EQ(ServerChecks(), (QStringList{u"A"_s, u"B"_s}));
    Form->edtRegExName->setText(u"Scoped"_s);
    Form->edtRegEx->setText(u"y"_s);
    Form->chkRegExAllServers->setChecked(false);
    EXPECT_TRUE(Form->lstRegExServers->isEnabled());
    // Limited to servers with none checked, Ok is refused and focus goes to the server list.
    Form->acRegExOk->trigger();
    ASSERT_EQ(Box.Shown.size(), 1);
    EXPECT_EQ(Box.Shown[0].Text, u"Please choose the servers of the rule"_s);
    EXPECT_EQ(QApplication::focusWidget(), Form->lstRegExServers);
    EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
    Form->lstRegExServers->item(0)->setCheckState(Qt::Checked);
    Form->acRegExOk->trigger();
    ASSERT_EQ(GlobalConfig->RegularExpressions.Count(), 2);
    // Stored with the connection's own spelling.
    EXPECT_EQ(GlobalConfig->RegularExpressions.Items(1)->Servers, QStringList{u"A"_s});
    EXPECT_EQ(Reloaded()->RegularExpressions.Items(1)->Servers, QStringList{u"A"_s});

    // a server the rule names that is no connection stays in view, checked
    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    EXPECT_FALSE(Form->chkRegExAllServers->isChecked());
    // "b" is shown checked as connection B, and "Gone" is added, checked, after the connections.
    EXPECT_EQ(ServerChecks(), (QStringList{u"A"_s, u"B+"_s, u"Gone+"_s}));
    Form->lstRegExServers->item(2)->setCheckState(Qt::Unchecked);
    Form->acRegExOk->trigger();
    // Unchecking Gone leaves only B, written as the connection names it.
    EXPECT_EQ(old->Servers, QStringList{u"B"_s});
    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    Form->chkRegExAllServers->setChecked(true);
    Form->acRegExOk->trigger();
    // Back to all servers, the list is stored empty.
    EXPECT_TRUE(old->Servers.isEmpty());
}

TEST_F(SettingsDialog, RenamingAConnectionRenamesItInTheRulesLimitedToIt)
{
    AddConnection(u"Alpha"_s);
    THighlightRule *rule = AddRule(u"Limited"_s);
    // "alpha" matches the connection Alpha except for case and is renamed with it; "Beta" is left
    // alone.
    rule->Servers = {u"alpha"_s, u"Beta"_s};
    // Built before the edit, so it sees the renaming's signals.
    TChangeSpies changes;
    OpenConnections();
    Form->lbxConnections->setCurrentRow(0);
    Form->acConnectionEdit->trigger();
    Form->edtConnectionName->setText(u"Gamma"_s);
    Form->acConnectionOk->trigger();
    EXPECT_EQ(rule->Servers, (QStringList{u"Gamma"_s, u"Beta"_s}));
    EXPECT_EQ(Reloaded()->RegularExpressions.Items(0)->Servers, (QStringList{u"Gamma"_s, u"Beta"_s}));
    // Take reports in the spies' fixed order, so this list shows which signals were raised, not
    // their emission order.
    EXPECT_EQ(changes.Take(), (QStringList{u"Rules"_s, u"Connections"_s}));
}

TEST_F(SettingsDialog, RuleEditorKeepsNotifyAndOwnFontAndShowsTheFontLinesAreDrawnIn)
{
    THighlightRule *rule = AddRule(u"Errors"_s, u"error"_s);
    rule->Font.SetStyle(fsBold, true);
    // Sets the dialog's working console font directly, so the rule editor shows this family and
    // size.
    Form->ConsoleFont.Name = u"Courier"_s;
    Form->ConsoleFont.Size = 11;
    OpenRules();
    Form->lbxRegEx->setCurrentRow(0);
    Form->acRegExEdit->trigger();
    EXPECT_FALSE(Form->chkRegExOwnFont->isChecked());
    EXPECT_FALSE(Form->chkRegExNotify->isChecked());
    // With its own font off, the field shows the console's family and size with the rule's bold.
    EXPECT_EQ(Form->edtRegExFont->text(), u"Courier 11 pt, bold"_s); // the console's family and size
    Form->chkRegExOwnFont->setChecked(true);
    // With its own font on, it shows the rule's stored font, Tahoma 8.
    EXPECT_EQ(Form->edtRegExFont->text(), u"Tahoma 8 pt, bold"_s);
    Form->chkRegExOwnFont->setChecked(false);

    // a style chosen in the console's family and size leaves the rule following the console
    TFont italic = rule->Font;
    italic.Name = u"Courier"_s;
    italic.Size = 11;
    italic.SetStyle(fsItalic, true);
    NextFont = italic;
    // The picker opens on the console's family. A result in the same family and size leaves the
    // rule following the console.
    Form->edtRegExFontClick();
    EXPECT_EQ(FontStarts.constLast().Name, u"Courier"_s);
    EXPECT_FALSE(Form->chkRegExOwnFont->isChecked());
    // another family is the rule's own
    TFont mono = italic;
    mono.Name = u"Monospace"_s;
    NextFont = mono;
    // A different family makes the font the rule's own, and the box is checked for it.
    Form->edtRegExFontClick();
    EXPECT_TRUE(Form->chkRegExOwnFont->isChecked());
    EXPECT_EQ(Form->edtRegExFont->text(), u"Monospace 11 pt, bold, italic"_s);
    Form->chkRegExNotify->setChecked(true);
    Form->acRegExOk->trigger();
    EXPECT_TRUE(rule->OwnFont);
    EXPECT_TRUE(rule->Notify);
    // Ok stores the chosen font together with both flags.
    EXPECT_EQ(rule->Font, mono);
    const auto reloaded = Reloaded();
    EXPECT_TRUE(reloaded->RegularExpressions.Items(0)->OwnFont);
    EXPECT_TRUE(reloaded->RegularExpressions.Items(0)->Notify);

    // A new rule starts with both boxes unchecked.
    Form->acRegExNew->trigger();
    EXPECT_FALSE(Form->chkRegExOwnFont->isChecked());
    EXPECT_FALSE(Form->chkRegExNotify->isChecked());
}

TEST_F(SettingsDialog, RuleEditorTriesThePatternOnTheNewestLinesOfTheConsole)
{
    AddConnection(u"A"_s);
    AddConnection(u"B"_s);
    std::vector<TRuleSample> lines;
    // Odd lines come from B. "failed" appears where i % 100 == 1, that is at i = 1, 101, ..., 901:
    // ten lines, all from B.
    for (int i = 0; i < 1000; ++i) {
        const QString origin = i % 2 ? u"B"_s : u"A"_s;
        lines.push_back({origin, origin + u": line %1 %2"_s.arg(i).arg(i % 100 == 1 ? u"failed"_s : u"ok"_s)});
    }
    int asked = 0;
    // Counts the calls, so the test can show that opening a rule for editing asks for lines once.
    Form->RecentLines = [&] {
        ++asked;
        return lines;
    };
    OpenRules();
    Form->acRegExNew->trigger();
    // A new rule with no pattern shows no preview.
    EXPECT_TRUE(Form->lblRegExPreview->text().isEmpty());
    EXPECT_FALSE(Form->lstRegExPreview->isVisible());

    Form->edtRegEx->setText(u"fail"_s);
    // Waits up to 2 seconds instead of checking at once, since the preview text may come later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->lblRegExPreview->text().isEmpty(); }, 2000));
    EXPECT_EQ(Form->lblRegExPreview->text(), u"matches 10 of the last 1,000 lines"_s);
    // The ten matches are counted, but only five lines are listed.
    ASSERT_EQ(Form->lstRegExPreview->count(), 5);
    EXPECT_EQ(Form->lstRegExPreview->item(0)->text(), u"B: line 1 failed"_s);
    EXPECT_TRUE(Form->lstRegExPreview->isVisible());

    // limited to A, where no line failed
    Form->chkRegExAllServers->setChecked(false);
    // Limited to A, where no line failed, the count drops to 0 and the list is hidden.
    Form->lstRegExServers->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->lblRegExPreview->text().startsWith(u"matches 0 "_s); }, 2000));
    EXPECT_FALSE(Form->lstRegExPreview->isVisible());

    // a pattern that does not compile says why and where, and previews nothing
    Form->edtRegEx->setText(u"bad(["_s);
    // The compile error is shown at once, and the preview is emptied.
    EXPECT_EQ(Form->lblRegExError->text(), u"missing terminating ] for character class (at 5)"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->lblRegExPreview->text().isEmpty(); }, 2000));

    // a rule opened for editing is tried at once
    Form->acRegExCancel->trigger();
    AddRule(u"Fails"_s, u"line 1 failed"_s);
    Form->pcRegEx->ShowList();
    // The earlier new rule was cancelled, so Fails is the only rule, at row 0.
    Form->lbxRegEx->setCurrentRow(0);
    const int before = asked;
    Form->acRegExEdit->trigger();
    // Exactly one call as the editor opens, and the result is there with no waiting.
    EXPECT_EQ(asked, before + 1);
    EXPECT_EQ(Form->lblRegExPreview->text(), u"matches 1 of the last 1,000 lines"_s);

    // With no line source, the preview says it has nothing to try the pattern on.
    Form->RecentLines = nullptr; // no console
    Form->ShowRegExPreview();
    EXPECT_EQ(Form->lblRegExPreview->text(), u"no lines to try it on"_s);
}
