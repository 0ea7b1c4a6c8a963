/*
 * Connects one console model to the hub's per-link signals, passing on only those for links that
 * Shows accepts: its own link, or, for the shared console, any link the hub has a connection for.
 * Received lines go to the model through AddLine and are counted back with the hub only when the
 * log file took them. Connect, failure and disconnect events become "Monitor" lines, and health
 * changes become coloured marker lines. The constructor wires every signal before replaying
 * MonitorLinkAdded for the links already present, so LinkAdded fires for those too.
 */
#include "console/ConsoleFeed.h"

#include "common/Colors.h"
#include "config/MainConfig.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

TConsoleFeed::TConsoleFeed(TLinkHub *Hub, TMonitorLink *Link, TConsoleModel *Model, QObject *Parent)
    : QObject(Parent), FHub(Hub), FLink(Link), FModel(Model), FShared(Link == nullptr)
{
    // the shared console's log file is its own, not that of the link added last
    FModel->SetShared(FShared && FHub);
    // Without a hub nothing is followed, and Shows and Links stay false and empty for the feed's
    // whole life.
    if (!FHub)
        return;
    connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Added) {
        if (Shows(Added))
            MonitorLinkAdded(Added);
    });
    // Text is captured by value, so each connection keeps its own format; %1 takes the link's name
    // and %2 its host.
    const auto say = [this](auto Signal, const QString &Text) {
        connect(FHub, Signal, this, [this, Text](TMonitorLink *Sender) {
            if (Shows(Sender))
                DoLog(u"Monitor"_s, Text.arg(Sender->Name(), Sender->Host()));
        });
    };
    say(&TLinkHub::Connecting, u"Try to connect %1 (%2)"_s);
    say(&TLinkHub::Failed, u"Connection failed %1 (%2)"_s);
    say(&TLinkHub::Disconnecting, u"Disconnect %1 (%2)"_s);
    connect(FHub, &TLinkHub::Connected, this, [this](TMonitorLink *Sender) {
        if (Shows(Sender))
            MonitorConnected(Sender);
    });
    connect(FHub, &TLinkHub::HealthChanged, this, [this](TMonitorLink *Sender) {
        if (Shows(Sender))
            MonitorHealthChanged(Sender);
    });
    connect(FHub, &TLinkHub::LogLine, this, [this](TMonitorLink *Sender, const QString &Text, TTextEncoding Encoding) {
        if (!Shows(Sender))
            return;
        try {
            // AddLine is true only when the log file took the line, so lines held back by a
            // failing file are not counted.
            if (FModel->AddLine(Sender->Name(), Text, Encoding))
                FHub->AddLogged(Sender);
        } catch (...) {
            // a line that cannot be taken is dropped, as the link drops it
        }
    });
    connect(FHub, &TLinkHub::Notice, this, [this](TMonitorLink *Sender, const QString &Text) {
        if (!Shows(Sender))
            return;
        try {
            DoLog(u"Monitor"_s, Text);
        } catch (...) {
        }
    });
    // For the shared console each link's name reaches SetLogName, but the model ignores it because
    // SetShared was already set above.
    if (!FShared) {
        MonitorLinkAdded(Link);
    } else {
        for (TMonitorLink *link : FHub->Links())
            MonitorLinkAdded(link);
    }
}

bool TConsoleFeed::Shows(const TMonitorLink *Link) const
{
    if (!FHub || !Link)
        return false;
    // FLink is a QPointer and reads null once the link is destroyed, so a destroyed link never
    // matches a non-null Link.
    return FShared ? FHub->ConnectionOf(Link) != nullptr : FLink.data() == Link;
}

std::vector<const TMonitorLink *> TConsoleFeed::Links() const
{
    std::vector<const TMonitorLink *> result;
    if (!FHub)
        return result;
    if (!FShared) {
        if (FLink)
            result.push_back(FLink.data());
        return result;
    }
    for (const TMonitorLink *link : FHub->Links())
        result.push_back(link);
    return result;
}

void TConsoleFeed::DoLog(const QString &From, const QString &Text, TTextEncoding Encoding)
{
    FModel->AddLine(From, Text, Encoding);
}

void TConsoleFeed::DoMarker(const QString &Line, qint32 Colour)
{
    FModel->AddMarker(Line, Colour);
}

void TConsoleFeed::MonitorLinkAdded(TMonitorLink *Link)
{
    if (!Link)
        return;
    FModel->SetLogName(Link->Name());
    const TConnection *connection = FHub ? FHub->ConnectionOf(Link) : nullptr;
    // FSyslog is never cleared, so one syslog connection marks the feed for good.
    if (connection && connection->Syslog)
        FSyslog = true;
    Q_EMIT LinkAdded(Link);
}

void TConsoleFeed::MonitorConnected(TMonitorLink *Link)
{
    // Reported at most once per feed. A reported size of 425984 bytes prints as 425984 / 2 / 1024
    // = 208 KB.
    if (FReceiveBufferReported || !Link->Client() || !Link->Client()->ReceiveBufferShort())
        return;
    FReceiveBufferReported = true;
    const int wanted = Link->WantedReceiveBuffer();
    DoLog(u"Monitor"_s, u"The system granted a receive buffer of %1 KB of the %2 KB wanted; lines of a burst may "
                        "be lost. To raise its limit: sysctl -w net.core.rmem_max=%3"_s
                            .arg(Link->Client()->ReceiveBufferSize() / 2 / 1024)
                            .arg(wanted / 1024)
                            .arg(wanted));
}

void TConsoleFeed::MonitorHealthChanged(TMonitorLink *Link)
{
    const TLinkHealth &health = Link->Health();
    // "connecting" follows "Try to connect" at once; a closed link says nothing more
    if (health.Started() && health.State() != TLinkState::Connecting) {
        // NoAnswer is red, Quiet is gray, and every other started state is green;
        // LinkHealthChanged is still emitted when no marker is written.
        TColor colour = clGreen;
        if (health.State() == TLinkState::NoAnswer)
            colour = clRed;
        else if (health.State() == TLinkState::Quiet)
            colour = clGray;
        const QString time = QDateTime::currentDateTime().toString(u"yyyy/MM/dd hh:mm:ss"_s);
        DoMarker(u"*** %1: %2 %3"_s.arg(Link->Name(), time, Link->HealthChangeText()), colour);
    }
    Q_EMIT LinkHealthChanged(Link);
}
