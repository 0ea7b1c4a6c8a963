#include "app/ui/Main.h"

#include "app/TerminationSignals.h"
#include "app/ui/Settings.h"
#include "app/ui/UpdateHint.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "common/ui/QtMessageBox.h"
#include "config/MainConfig.h"
#include "console/uCCcamChannelInfo.h"
#include "console/ui/Monitor.h"
#include "protocol/uSentrel.h"
#include "status/ui/Status.h"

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
    SetMessageBox(nullptr);
    return rc;
}
