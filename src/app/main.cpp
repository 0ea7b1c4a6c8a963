#include "app/CommandLine.h"
#include "app/HeadlessMonitor.h"
#include "app/MetricsServer.h"
#include "app/MonitorCore.h"
#include "app/QtSoundPlayer.h"
#include "app/SingleInstance.h"
#include "app/StdErrMessageBox.h"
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
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "status/ui/StatusWindow.h"

#include <QApplication>
#include <QCoreApplication>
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

void PrintError(const QString &Line)
{
    std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
}

QString NoAnswerText()
{
    return QStringLiteral("sentrel: Sentrel already runs with the settings folder %1 but does not answer; "
                          "start with --new-instance to open another one anyway.")
        .arg(ConfigFolder());
}

// The program without a window (--headless): the monitor core alone, its events on standard error, its metrics
// over HTTP. Ends with 0 on SIGTERM or SIGINT, with 1 when it cannot run; never writes the settings file.
int RunHeadless(int &argc, char *argv[], const TCommandLine &Options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Karvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvel - Sentrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SENTREL_VERSION));

    // one program per settings folder, whatever its kind
    std::unique_ptr<TSingleInstance> singleInstance;
    if (!Options.NewInstance) {
        singleInstance = std::make_unique<TSingleInstance>(ConfigFolder());
        singleInstance->SetKind(TSingleInstance::TKind::Headless);
        switch (singleInstance->Start()) {
        case TSingleInstance::TRole::Primary:
            break;
        case TSingleInstance::TRole::Secondary:
            PrintError(singleInstance->RunningKind() == TSingleInstance::TKind::Headless
                           ? QStringLiteral("sentrel: Sentrel already runs without a window (--headless) with the "
                                            "settings folder %1; a second one is not started.")
                                 .arg(ConfigFolder())
                           : QStringLiteral("sentrel: Sentrel already runs with a window with the settings folder "
                                            "%1; --headless is not started beside it.")
                                 .arg(ConfigFolder()));
            return 1;
        case TSingleInstance::TRole::NoAnswer:
            PrintError(NoAnswerText());
            return 1;
        }
    }

    TStdErrMessageBox messageBox;
    messageBox.Output = [](const QString &Line) { WriteJournalLine(THeadlessMonitor::Error, Line); };
    SetMessageBox(&messageBox);
    CreateGlobalConfig();
    GlobalChannelNames = new TChannelNames;

    int rc = 0;
    {
        THeadlessMonitor monitor;
        std::unique_ptr<TMetricsServer> metrics;
        const QString endpoint = Options.Metrics.isEmpty() ? GlobalConfig->MetricsAddress : Options.Metrics;
        if (endpoint != QStringLiteral("off")) {
            metrics = std::make_unique<TMetricsServer>(monitor.Core()->Hub(), monitor.Core()->Servers());
            QString error;
            if (metrics->Listen(endpoint, error)) {
                WriteJournalLine(THeadlessMonitor::Info,
                                 QStringLiteral("sentrel: metrics at http://%1/metrics").arg(metrics->Endpoint()));
            } else {
                WriteJournalLine(THeadlessMonitor::Error,
                                 QStringLiteral("sentrel: metrics: cannot listen at %1: %2").arg(endpoint, error));
                rc = 1;
            }
        }
        QString error;
        if (rc == 0 && !monitor.Start(error)) {
            WriteJournalLine(THeadlessMonitor::Error, QStringLiteral("sentrel: ") + error);
            rc = 1;
        }
        if (rc == 0) {
            TTerminationSignals terminationSignals;
            QObject::connect(&terminationSignals, &TTerminationSignals::Received, &app, [&monitor] {
                // each connected link says "exit" before the loop ends
                monitor.Stop();
                QCoreApplication::quit();
            });
            rc = QCoreApplication::exec();
        }
        monitor.Stop();
        metrics.reset();
    }

    delete GlobalChannelNames;
    GlobalChannelNames = nullptr;
    // nothing changed the settings: the file stays as it is
    DiscardGlobalConfig();
    SetMessageBox(nullptr);
    singleInstance.reset();
    return rc;
}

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

    // Without a window: no GUI application object, no display.
    if (commandLine.Options.Headless)
        return RunHeadless(argc, argv, commandLine.Options);

    // Qt needs its application object before any other Qt object; everything else follows the program's order.
    TSentrelApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Karvel"));
    QApplication::setApplicationVersion(QStringLiteral(SENTREL_VERSION));
    // Ties the windows to the installed desktop entry (its icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.karvel.sentrel"));

    // One program per configuration folder: a second start brings the running window to the front and ends
    // before it reads or writes any setting; beside one without a window it is refused.
    std::unique_ptr<TSingleInstance> singleInstance;
    if (!commandLine.Options.NewInstance) {
        singleInstance = std::make_unique<TSingleInstance>(ConfigFolder());
        switch (singleInstance->Start()) {
        case TSingleInstance::TRole::Primary:
            break;
        case TSingleInstance::TRole::Secondary:
            if (singleInstance->RunningKind() == TSingleInstance::TKind::Headless) {
                const QString text =
                    QStringLiteral("Sentrel already runs without a window (--headless) with the settings folder %1; "
                                   "stop it before opening the window, or start with --config-dir for another "
                                   "folder.")
                        .arg(ConfigFolder());
                PrintError(QStringLiteral("sentrel: ") + text);
                // a start from the desktop has no terminal
                QApplication::setApplicationName(QStringLiteral("Karvel - Sentrel"));
                TQtMessageBox().Error(text);
                return 1;
            }
            return 0;
        case TSingleInstance::TRole::NoAnswer:
            PrintError(NoAnswerText());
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
