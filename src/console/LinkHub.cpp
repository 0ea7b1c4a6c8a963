#include "console/LinkHub.h"

#include "config/StoredPassword.h"

#include <QTimer>

TLinkHub::TLinkHub(QObject *Parent) : QObject(Parent) {}

TLinkHub::~TLinkHub()
{
    blockSignals(true);
    Clear();
}

TMonitorLink *TLinkHub::AddLink(const TConnection &Connection, int Index)
{
    auto owned = std::make_unique<TMonitorLink>();
    TMonitorLink *link = owned.get();
    link->SetName(Connection.Name);
    link->SetHost(Connection.Host);
    link->SetPort(Connection.MonitorPort);
    link->SetUser(Connection.MonitorUser);
    link->SetCrypted(Connection.MonitorCrypted);
    link->SetKeepAliveInterval(KeepAliveInterval);
    link->SetWantedReceiveBuffer(ReceiveBufferWanted);
    connect(link, &TMonitorLink::DataReceived, this,
            [this, link](const QString &Text, TTextEncoding Encoding) { LinkData(link, Text, Encoding); });
    connect(link, &TMonitorLink::Notice, this, [this, link](const QString &Text) {
        try {
            Q_EMIT Notice(link, Text);
        } catch (...) {
        }
    });
    connect(link, &TMonitorLink::HealthChanged, this, [this, link] { Q_EMIT HealthChanged(link); });
    FLinks.push_back({std::move(owned), Connection});
    Q_EMIT LinkAdded(link, Index);
    return link;
}

void TLinkHub::ConnectLink(TMonitorLink *Link)
{
    const TConnection *connection = ConnectionOf(Link);
    if (!connection)
        return;
    Link->SetPass(DecryptPassword(connection->MonitorPass, connection->MonitorUser));
    Q_EMIT Connecting(Link);
    Link->Connect();
    // a child of the link: ending the link ends its wait
    auto *wait = new QTimer(Link);
    wait->setSingleShot(true);
    wait->setInterval(ConnectWait);
    ++FPending;
    // ended with its link before the time is over, the wait counts no more either
    const QMetaObject::Connection ended = connect(wait, &QObject::destroyed, this, [this] { --FPending; });
    connect(wait, &QTimer::timeout, this, [this, Link, wait, ended] {
        disconnect(ended);
        --FPending;
        wait->deleteLater();
        ConnectWaitOver(Link);
    });
    wait->start();
}

void TLinkHub::ConnectWaitOver(TMonitorLink *Link)
{
    if (Link->Connected()) {
        Link->Send(QStringLiteral("version"));
        Q_EMIT Connected(Link);
    } else {
        Q_EMIT Failed(Link);
    }
}

void TLinkHub::OpenActiveConnections()
{
    const TConnections &connections = GlobalConfig->Connections;
    for (int i = 0; i < connections.Count(); ++i) {
        const TConnection connection = *connections.Items(i);
        if (!connection.Active)
            continue;
        ConnectLink(AddLink(connection, i));
    }
}

void TLinkHub::DisconnectAll()
{
    for (const TEntry &entry : FLinks) {
        if (entry.Link->Connected())
            Q_EMIT Disconnecting(entry.Link.get());
    }
    for (const TEntry &entry : FLinks)
        entry.Link->Disconnect();
}

void TLinkHub::Clear()
{
    // closed before they go, so that what a link has to say about its end is heard
    for (const TEntry &entry : FLinks)
        entry.Link->Disconnect();
    std::vector<TEntry> links;
    links.swap(FLinks);
    links.clear();
}

std::vector<TMonitorLink *> TLinkHub::Links() const
{
    std::vector<TMonitorLink *> result;
    result.reserve(FLinks.size());
    for (const TEntry &entry : FLinks)
        result.push_back(entry.Link.get());
    return result;
}

const TConnection *TLinkHub::ConnectionOf(const TMonitorLink *Link) const
{
    for (const TEntry &entry : FLinks) {
        if (entry.Link.get() == Link)
            return &entry.Connection;
    }
    return nullptr;
}

bool TLinkHub::AnyConnected() const
{
    for (const TEntry &entry : FLinks) {
        if (entry.Link->Connected())
            return true;
    }
    return false;
}

void TLinkHub::LinkData(TMonitorLink *Link, const QString &Text, TTextEncoding Encoding)
{
    try {
        if (!FStatusReceiver) {
            Q_EMIT LogLine(Link, Text, Encoding);
        } else if (Text.startsWith(QLatin1String("[V"))) {
            // the console shows the version as it always did
            Q_EMIT LogLine(Link, Text, Encoding);
            Q_EMIT StatusLine(Link, Text);
        } else if (Text.startsWith(QLatin1String("[I")) || Text.startsWith(QLatin1String("[D"))) {
            Q_EMIT StatusLine(Link, Text);
        } else {
            Q_EMIT LogLine(Link, Text, Encoding);
        }
    } catch (...) {
    }
}
