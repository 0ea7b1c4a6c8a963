#include "app/QtSoundPlayer.h"
#include "app/TerminationSignals.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/UpdateDialog.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "common/ui/QtMessageBox.h"
#include "config/MainConfig.h"
#include "console/ChannelNames.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorClient.h"
#include "status/ui/StatusWindow.h"

#include <QApplication>
#include <QIcon>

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
    // Qt needs its application object before any other Qt object; everything else follows the program's order.
    TSentrelApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Karvel"));
    QApplication::setApplicationVersion(QStringLiteral(SENTREL_VERSION));
    TQtMessageBox messageBox;
    SetMessageBox(&messageBox);
    // The sound player lives inside the application object's lifetime: a sound effect left behind at exit
    // corrupts the heap when Qt Multimedia is torn down.
    TQtSoundPlayer soundPlayer;
    SetSoundPlayer(&soundPlayer);

    // Global objects: the configuration, the channel list (empty), the update check.
    CreateGlobalConfig();
    GlobalChannelInfo = new TCCcamChannelInfo;
    StartUpdateCheck(&app);

    // The application title, which message boxes carry. Set as the application name: a display name set of its
    // own would be appended to every window caption ("Status — Karvel - Sentrel").
    QApplication::setApplicationName(QStringLiteral("Karvel - Sentrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sentrel/sentrel.svg")));
    // The window lives on in the tray while hidden; the program ends when the main window is closed.
    QApplication::setQuitOnLastWindowClosed(false);

    InstallStatusWindow();
    SettingsDialogRunner = ExecuteSettingsDialog;

    int rc = 0;
    {
        auto frmMain = std::make_unique<TfrmMain>();
        QObject::connect(frmMain.get(), &TfrmMain::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        TTerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TTerminationSignals::Received, frmMain.get(), &QWidget::close);
        frmMain->ShowAtStart();
        rc = QApplication::exec();
        // Window placement was recorded when the window closed; FormDestroy tears down the consoles, the
        // monitor clients (each sends "exit") and the syslog receiver.
        frmMain.reset();
    }

    // Global objects in reverse order; the configuration is saved last.
    MonitorSessions.clear();
    delete GlobalChannelInfo;
    GlobalChannelInfo = nullptr;
    FreeGlobalConfig();
    SetSoundPlayer(nullptr);
    SetMessageBox(nullptr);
    return rc;
}
