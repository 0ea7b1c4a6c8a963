#include "app/CommandLine.h"
#include "app/QtSoundPlayer.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/UpdateDialog.h"
#include "common/ConfigFolder.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "common/ui/QtMessageBox.h"
#include "config/MainConfig.h"
#include "console/ChannelNames.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "status/ui/StatusWindow.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The application object with the program's standard error box: an exception that escapes a handler run by the
// event loop (a button, a menu, a timer) is shown and the program goes on.
class TSentrelApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *Receiver, QEvent *Event) override
    {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const Exception &E) {
            MessageBox().Error(E.Message());
        } catch (const std::exception &E) {
            MessageBox().Error(QString::fromLocal8Bit(E.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // The command line is read before anything else: --help, --version and a bad command line need no display
    // and leave no file behind.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const TCommandLineResult commandLine = ParseCommandLine(arguments);
    if (!commandLine.Run) {
        if (!commandLine.Output.isEmpty())
            std::fputs(commandLine.Output.toLocal8Bit().constData(), stdout);
        if (!commandLine.Error.isEmpty())
            std::fprintf(stderr, "%s\n", commandLine.Error.toLocal8Bit().constData());
        return commandLine.ExitCode;
    }
    if (!commandLine.Options.ConfigDir.isEmpty()) {
        QString error;
        const QString folder = PrepareConfigFolder(commandLine.Options.ConfigDir, error);
        if (folder.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return 2;
        }
        SetConfigFolder(folder);
    }

    // Qt needs its application object before any other Qt object; everything else follows the program's order.
    TSentrelApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Karvel"));
    QApplication::setApplicationVersion(QStringLiteral(SENTREL_VERSION));
    // Ties the windows to the installed desktop entry (its icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.karvel.sentrel"));

    // One program per configuration folder: a second start brings the running window to the front and ends
    // before it reads or writes any setting.
    std::unique_ptr<TSingleInstance> singleInstance;
    if (!commandLine.Options.NewInstance) {
        singleInstance = std::make_unique<TSingleInstance>(ConfigFolder());
        switch (singleInstance->Start()) {
        case TSingleInstance::TRole::Primary:
            break;
        case TSingleInstance::TRole::Secondary:
            return 0;
        case TSingleInstance::TRole::NoAnswer:
            std::fprintf(stderr,
                         "sentrel: Sentrel already runs with the settings folder %s but does not answer; "
                         "start with --new-instance to open another one anyway.\n",
                         ConfigFolder().toLocal8Bit().constData());
            return 1;
        }
    }

    TQtMessageBox messageBox;
    SetMessageBox(&messageBox);
    // The sound player lives inside the application object's lifetime: a sound effect left behind at exit
    // corrupts the heap when Qt Multimedia is torn down.
    TQtSoundPlayer soundPlayer;
    SetSoundPlayer(&soundPlayer);

    // Global objects: the configuration, the channel list (empty), the update check.
    CreateGlobalConfig();
    GlobalChannelNames = new TChannelNames;
    if (GlobalConfig->CheckForUpdate)
        StartUpdateCheck(&app);

    // The application title, which message boxes carry. Set as the application name: a display name set of its
    // own would be appended to every window caption ("Status — Karvel - Sentrel").
    QApplication::setApplicationName(QStringLiteral("Karvel - Sentrel"));
    QApplication::setWindowIcon(TMainWindow::ProgramIcon());
    // The window lives on in the tray while hidden; the program ends when the main window is closed.
    QApplication::setQuitOnLastWindowClosed(false);

    InstallStatusWindow();
    // the rule editor previews a pattern on the newest lines of the main window's console in front
    SettingsDialogRunner = [](QWidget *Owner) {
        const QPointer<TMainWindow> window = qobject_cast<TMainWindow *>(Owner);
        return ExecuteSettingsDialog(
            Owner, [window] { return window ? window->RecentRuleLines() : std::vector<TRuleSample>(); });
    };
    NewConnectionDialogRunner = ExecuteSettingsDialogNewConnection;

    int rc = 0;
    // Ended by a signal (a logout, a shutdown): no message box may hold the end up, a failed save goes to stderr.
    bool endedBySignal = false;
    {
        auto frmMain = std::make_unique<TMainWindow>();
        frmMain->SetMetricsOverride(commandLine.Options.Metrics);
        QObject::connect(frmMain.get(), &TMainWindow::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        TTerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TTerminationSignals::Received, frmMain.get(), [&] {
            endedBySignal = true;
            frmMain->close();
        });
        if (singleInstance) {
            QObject::connect(singleInstance.get(), &TSingleInstance::ActivationRequested, frmMain.get(),
                             &TMainWindow::BringToFront);
        }
        frmMain->ShowAtStart(commandLine.Options.Minimized);
        rc = QApplication::exec();
        // Window placement was recorded when the window closed; FormDestroy tears down the consoles, the
        // monitor clients (each sends "exit") and the syslog receiver.
        frmMain.reset();
    }

    // Global objects in reverse order; the configuration is saved last.
    delete GlobalChannelNames;
    GlobalChannelNames = nullptr;
    FreeGlobalConfig(endedBySignal ? TMainConfig::TSaveReport::StdErr : TMainConfig::TSaveReport::MessageBox);
    SetSoundPlayer(nullptr);
    SetMessageBox(nullptr);
    // The lock goes last: a new start may read the settings file only once it has been written.
    singleInstance.reset();
    return rc;
}
