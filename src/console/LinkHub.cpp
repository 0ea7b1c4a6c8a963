#include "console/LinkHub.h"

#include "config/StoredPassword.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The field of a details line of the server thread ("[D-2002]       0|DebugLevel=3" gives "DebugLevel=3"); empty
// for any other line.
QStringView ServerDetailsField(QStringView Line)
{
    if (!Line.startsWith(u"[D"))
        return {};
    const qsizetype close = Line.indexOf(u']');
    const qsizetype bar = close < 0 ? -1 : Line.indexOf(u'|', close + 1);
    if (bar < 0 || Line.mid(close + 1, bar - close - 1).trimmed() != u"0")
        return {};
    return Line.mid(bar + 1);
}

int LevelNumber(QStringView Text)
{
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

int ReadDebugLevel(QStringView Line)
{
    if (Line.startsWith(u"[D")) {
        const QStringView field = ServerDetailsField(Line);
        constexpr QStringView key = u"DebugLevel=";
        return field.startsWith(key) ? LevelNumber(field.mid(key.size())) : -1;
    }
    if (Line.startsWith(u"[LOG")) {
        // "[LOGnnn]yyyy/mm/dd hh:mm:ss TTTTTTTT m  (monitor) all debug_level=8": read on only in the lines of a
        // monitor or web interface thread (type "m" or "h"), where a level is set
        const qsizetype close = Line.indexOf(u']');
        const qsizetype type = close + 30;
        if (close < 0 || Line.size() <= type + 1 || (Line.at(type) != u'm' && Line.at(type) != u'h') ||
            Line.at(type + 1) != u' ')
            return -1;
        constexpr QStringView text = u") all debug_level=";
        const qsizetype at = Line.indexOf(text, type + 1);
        // the module before it: "(monitor"
        const QStringView module = at < 0 ? QStringView() : Line.mid(type + 1, at - type - 1).trimmed();
        if (!module.startsWith(u'(') || module.contains(u' ') || module.contains(u')'))
            return -1;
        return LevelNumber(Line.mid(at + text.size()));
    }
    return -1;
}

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
    connect(link, &TMonitorLink::HealthChanged, this, [this, link] {
        // what a server that does not answer is set to is not known (it may come back restarted)
        if (!link->Answering())
            SetDebugLevel(link, -1);
        Q_EMIT HealthChanged(link);
    });
    TEntry entry;
    entry.Link = std::move(owned);
    entry.Connection = Connection;
    FLinks.push_back(std::move(entry));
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
        // the status receiver asks for the server's details at each new session
        if (!FStatusReceiver && DebugLevel(Link) < 0)
            RequestDebugLevel(Link);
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

TLinkHub::TEntry *TLinkHub::EntryOf(const TMonitorLink *Link)
{
    for (TEntry &entry : FLinks) {
        if (entry.Link.get() == Link)
            return &entry;
    }
    return nullptr;
}

int TLinkHub::DebugLevel(const TMonitorLink *Link) const
{
    for (const TEntry &entry : FLinks) {
        if (entry.Link.get() == Link)
            return entry.DebugLevel;
    }
    return -1;
}

void TLinkHub::RequestDebugLevel(TMonitorLink *Link)
{
    TEntry *entry = EntryOf(Link);
    if (!entry || !Link->Connected())
        return;
    entry->DetailsAsked = !FStatusReceiver;
    Link->Send(u"details 0"_s);
}

void TLinkHub::SetDebugLevel(TMonitorLink *Link, int Level)
{
    TEntry *entry = EntryOf(Link);
    if (!entry)
        return;
    if (Level < 0) {
        entry->DetailsAsked = false;
        if (entry->DebugLevel < 0)
            return;
    }
    entry->DebugLevel = Level;
    Q_EMIT DebugLevelRead(Link);
}

void TLinkHub::LinkData(TMonitorLink *Link, const QString &Text, TTextEncoding Encoding)
{
    try {
        if (TEntry *entry = EntryOf(Link))
            ++entry->Counts.Received;
        const int level = ReadDebugLevel(Text);
        if (level >= 0)
            SetDebugLevel(Link, level);
        if (!FStatusReceiver) {
            if (Text.startsWith(u"[D") && !ServerDetailsField(Text).isEmpty()) {
                // the reply to the hub's own "details 0" ends with its line marked E (or S, a reply of one line)
                TEntry *entry = EntryOf(Link);
                if (entry && entry->DetailsAsked) {
                    if (Text.size() > 2 && (Text.at(2) == u'E' || Text.at(2) == u'S'))
                        entry->DetailsAsked = false;
                    return;
                }
            }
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

TLinkLineCounts TLinkHub::LineCounts(const TMonitorLink *Link) const
{
    for (const TEntry &entry : FLinks) {
        if (entry.Link.get() == Link)
            return entry.Counts;
    }
    return {};
}

void TLinkHub::AddLogged(const TMonitorLink *Link, quint64 Count)
{
    if (TEntry *entry = EntryOf(Link))
        entry->Counts.Logged += Count;
}
