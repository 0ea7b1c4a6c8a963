#pragma once

#include "config/MainConfig.h"
#include "protocol/MonitorLink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// The monitor links of the program: it creates them from connections, opens them without waiting, disconnects
// and ends them, and hands on what they report as signals with the link they concern. Consoles, the status
// window and the main window follow these signals; nothing here needs a window.
//
// Opening a link (ConnectLink): Connecting, then the link connects (it logs in at once), and ConnectWait ms later
// the hub sends "version" and emits Connected, or emits Failed when the link's socket could not be opened. The
// event loop runs on in between; a link ended before its wait is over reports nothing more.
//
// Received lines while a status receiver is set (SetStatusReceiver): a line starting with "[I" (a status reply line)
// or starting with "[D" (a details reply line) goes to StatusLine, a line starting with "[V" (the version) to both
// LogLine and StatusLine, every other line to LogLine. Without a receiver every line goes to LogLine.
//
// The debug level of each link's server is read from the lines the hub routes (ReadDebugLevel): the details of the
// server thread, which the status receiver asks for at each new session (without a receiver the hub asks itself at
// the end of the connect wait), and the log line a "debug" command brings. It is unknown again while the server
// does not answer.
//
// Signals are emitted on the main thread, connected directly; slots catch their own errors (one that escapes a
// slot of a link's line or notice is dropped). Main thread only.
// The lines of one link the hub counted since the link was added.
struct TLinkLineCounts
{
    quint64 Received = 0; // every line the link handed on (log, status, details and version lines)
    quint64 Logged = 0;   // lines of the link written to a log file (AddLogged)
};

class TLinkHub final : public QObject
{
    Q_OBJECT

public:
    explicit TLinkHub(QObject *Parent = nullptr);
    // Ends every link (each that has a session sends "exit"); emits nothing.
    ~TLinkHub() override;

    // Milliseconds between a link's Connect and its "version" (or its failure); production code keeps the default.
    int ConnectWait = DefaultConnectWait;
    // Keep-alive interval given to each new link in milliseconds (see TMonitorLink).
    int KeepAliveInterval = DefaultKeepAliveInterval;
    // Receive buffer each new link asks for, in bytes (see TMonitorLink::WantedReceiveBuffer).
    int ReceiveBufferWanted = DefaultReceiveBuffer;

    // Creates and registers the link of Connection (not yet connected; the password stays encrypted until
    // ConnectLink) after the others, then emits LinkAdded with Index, the connection's position in its list (or
    // -1).
    TMonitorLink *AddLink(const TConnection &Connection, int Index = -1);
    // Opens Link (see the class comment). Errors are raised to the caller with the link still registered: a
    // stored password that fails its check (before Connecting), a port that is not a number (after it).
    void ConnectLink(TMonitorLink *Link);
    // Adds and opens the links of the active connections of GlobalConfig, in their order. The first error stops
    // it and is raised (what was added stays).
    void OpenActiveConnections();
    // Emits Disconnecting for each connected link, then disconnects every link (each that has a session sends
    // "exit"). The links stay registered.
    void DisconnectAll();
    // Ends and frees every link (each that has a session sends "exit").
    void Clear();

    // The links in the order they were added.
    std::vector<TMonitorLink *> Links() const;
    // The connection Link was made from; nullptr for a link not registered here.
    const TConnection *ConnectionOf(const TMonitorLink *Link) const;
    // True while any link's socket is open.
    bool AnyConnected() const;
    // True while links wait for the end of their ConnectWait.
    bool ConnectPending() const { return FPending > 0; }

    // While Receiver is set (and alive), status, details and version reply lines go to StatusLine (see the class
    // comment). nullptr clears it.
    void SetStatusReceiver(QObject *Receiver) { FStatusReceiver = Receiver; }
    QObject *StatusReceiver() const { return FStatusReceiver.data(); }

    // What came of Link's lines since it was added (see TLinkLineCounts); zeros for a link not registered here.
    TLinkLineCounts LineCounts(const TMonitorLink *Link) const;
    // Count lines of Link that a log file took (the owner of the log files tells).
    void AddLogged(const TMonitorLink *Link, quint64 Count = 1);

    // The debug level (OSCam's debug bits) Link's server reported last; -1 while it is unknown.
    int DebugLevel(const TMonitorLink *Link) const;
    // Asks Link's server for the details of its server thread ("details 0"), which tell its debug level. Without a
    // status receiver the reply is kept out of LogLine.
    void RequestDebugLevel(TMonitorLink *Link);

Q_SIGNALS:
    void LinkAdded(TMonitorLink *Link, int Index);
    // Link is about to connect ("Try to connect ...").
    void Connecting(TMonitorLink *Link);
    // Link's connect wait is over with its socket open; "version" was queued.
    void Connected(TMonitorLink *Link);
    // Link's connect wait is over without an open socket ("Connection failed ...").
    void Failed(TMonitorLink *Link);
    // Link is connected and DisconnectAll is about to close it ("Disconnect ...").
    void Disconnecting(TMonitorLink *Link);
    // A received line of Link for the console, and how its bytes were written (for the log file).
    void LogLine(TMonitorLink *Link, const QString &Text, TTextEncoding Encoding);
    // A status, details or version reply line of Link for the status receiver.
    void StatusLine(TMonitorLink *Link, const QString &Text);
    // A note of Link about itself (see TMonitorLink::Notice).
    void Notice(TMonitorLink *Link, const QString &Text);
    // Link's health state changed, or it was closed.
    void HealthChanged(TMonitorLink *Link);
    // A debug level of Link's server was read (also one equal to the known one), or it became unknown
    // (DebugLevel).
    void DebugLevelRead(TMonitorLink *Link);

private:
    struct TEntry
    {
        std::unique_ptr<TMonitorLink> Link;
        TConnection Connection;
        int DebugLevel = -1;
        TLinkLineCounts Counts;
        // "details 0" was asked without a status receiver: its reply is not the console's
        bool DetailsAsked = false;
    };

    void LinkData(TMonitorLink *Link, const QString &Text, TTextEncoding Encoding);
    void ConnectWaitOver(TMonitorLink *Link);
    TEntry *EntryOf(const TMonitorLink *Link);
    // Takes a debug level read from a line of Link (-1: unknown).
    void SetDebugLevel(TMonitorLink *Link, int Level);

    std::vector<TEntry> FLinks;
    QPointer<QObject> FStatusReceiver;
    int FPending = 0;
};

// The debug level a received line tells, or -1: the "DebugLevel=N" line of a details reply of the server thread
// ("[D-2002]       0|DebugLevel=3") and the log line of a monitor (or web interface) thread where a level is set
// ("[LOG029]2026/12/15 11:33:52 70D97F05 m  (monitor) all debug_level=8").
int ReadDebugLevel(QStringView Line);
