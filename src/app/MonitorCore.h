#pragma once

#include "app/SyslogMessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class TAlertList;
class TConsoleFeed;
class TLinkHub;
class TMonitorLink;
class TReverseLookup;
class TServerModel;
class TSyslogReceiver;
struct TAlert;

// The monitor without a window: the hub of the monitor links, the model of their servers with its alerts, the
// syslog receiver and its reverse look-ups, and the consoles the lines go to (TConsoleFeed). The main window
// builds its views on it and registers the console of each view (AddConsole); the program without a window has
// it build consoles of its own (SetOwnConsoles), which keep no lines and only write the log files. It follows the
// settings as they change: the watch section (to the server model), the channel names and the syslog section.
// Errors it cannot hand to a caller go to MessageBox(). GlobalConfig must exist while it does. Main thread only.
class TMonitorCore final : public QObject
{
    Q_OBJECT

public:
    explicit TMonitorCore(QObject *Parent = nullptr);
    // Ends the consoles, the links (each sends "exit") and the syslog receiver.
    ~TMonitorCore() override;

    // The monitor links (object name "FHub").
    TLinkHub *Hub() const { return FHub; }
    // What is known of the hub's servers: a child of the hub ("FServers").
    TServerModel *Servers() const { return FServers; }
    // Every alert and resolution of the model since the start.
    TAlertList *Alerts() const { return FAlerts; }
    TSyslogReceiver *SyslogServer() const { return FSyslogServer; }

    // A console that shows links of the hub (not owned; forgotten when it is destroyed).
    void AddConsole(TConsoleFeed *Console);
    // The consoles, oldest first.
    std::vector<TConsoleFeed *> Consoles() const;
    // True: each link the hub adds gets a console of the core's own, which keeps no lines: one per connection
    // when the settings say ConsolePerConnection, else one shared by every link (created at the first).
    void SetOwnConsoles(bool Value) { FOwnConsoles = Value; }

    // Ends the consoles of the core, forgets the others, switches the syslog receiver off and ends every link.
    void Clear();
    // Clear, then reads the channel file, has the hub open the active connections of the settings (each link added
    // gets its console before it connects) and switches the syslog receiver on as the settings say. The first
    // error is raised (what was added stays).
    void OpenActiveConnections();
    // Switches the receiver on when SyslogServer.Active is set (off otherwise); the error box on failure.
    void SyslogServerOn();

    // The receiver's messages: an admitted one goes to every console marked for syslog, newest first, as
    // "[SYSLOG]<time> <process> <content>" from the sender's address (or its name with ResolveIp).
    void DoSyslog(const TSyslogMessage &Message);
    // The receiver's notices (messages the system dropped): to every console marked for syslog, newest first.
    void DoSyslogNotice(const QString &Text);

Q_SIGNALS:
    // A console of the core's own said something of its own (TConsoleModel::NoticeAdded: a log file that cannot
    // be written, and written again).
    void ConsoleNotice(const QString &Text);

private:
    // Gives the server model the settings' watch section.
    void ApplyMonitorSettings();
    // Switches the receiver off, gives it the settings and on again while consoles exist.
    void ApplySyslogSettings();
    // Reads the channel file again (the error box when it cannot be read).
    void LoadChannelNames();
    // An alert or resolution of the model: a marker line in the console that shows Link (but for "no answer",
    // which the console marks itself) and a row of the alert list.
    void AlertRaised(TMonitorLink *Link, const TAlert &Alert);
    void LinkAdded(TMonitorLink *Link);

    TLinkHub *FHub = nullptr;
    TServerModel *FServers = nullptr;
    TAlertList *FAlerts = nullptr;
    TSyslogReceiver *FSyslogServer = nullptr;
    TReverseLookup *FReverseLookup = nullptr;
    std::vector<QPointer<TConsoleFeed>> FConsoles;
    // The consoles the core made, with their models as children.
    std::vector<QObject *> FOwned;
    bool FOwnConsoles = false;
};
