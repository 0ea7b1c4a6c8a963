#pragma once

#include "common/Ansi.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class TConsoleModel;
class TLinkHub;
class TMonitorLink;

// What a console does between the hub and its model, without a window: it follows the hub's signals for the
// links it shows (its own link, or for the shared console every link of the hub, present and added later) and
// hands the model their lines and notices, the "Try to connect", "Connection failed" and "Disconnect" texts, a
// receive buffer smaller than asked for, and a marker line at each change of a link's health. Each line of a link
// that the model's log file takes is counted with the hub (TLinkHub::AddLogged). Consoles with a window and the
// program without one share it. Main thread only; the hub and the model outlive the feed.
class TConsoleFeed final : public QObject
{
    Q_OBJECT

public:
    // Hub may be null (a console without links); Link null: the shared console.
    TConsoleFeed(TLinkHub *Hub, TMonitorLink *Link, TConsoleModel *Model, QObject *Parent = nullptr);

    TLinkHub *Hub() const { return FHub; }
    TConsoleModel *Model() const { return FModel; }
    bool Shared() const { return FShared; }
    // The console's own link (null for the shared console, or once it is gone).
    TMonitorLink *Link() const { return FLink.data(); }
    // True when a connection of the console's links is marked for syslog.
    bool Syslog() const { return FSyslog; }
    // The links whose lines the console shows: its own or, shared, every link of the hub.
    std::vector<const TMonitorLink *> Links() const;
    bool Shows(const TMonitorLink *Link) const;

    // Takes one line into the model (TConsoleModel::AddLine); From is shown before it.
    void DoLog(const QString &From, const QString &Text, TTextEncoding Encoding = TTextEncoding::Windows1252);
    // One marker line of the program's own (TConsoleModel::AddMarker).
    void DoMarker(const QString &Line, qint32 Colour);

Q_SIGNALS:
    // A link of the console was added to the hub (its log name and syslog mark are taken).
    void LinkAdded(TMonitorLink *Link);
    // The health state of one of Links() changed, after its marker line was written.
    void LinkHealthChanged(TMonitorLink *Link);

private:
    void MonitorLinkAdded(TMonitorLink *Link);
    void MonitorConnected(TMonitorLink *Link);
    void MonitorHealthChanged(TMonitorLink *Link);

    TLinkHub *FHub = nullptr;
    QPointer<TMonitorLink> FLink;
    TConsoleModel *FModel = nullptr;
    bool FShared = true;
    bool FSyslog = false;
    bool FReceiveBufferReported = false;
};
