/*
 * Runs the monitor core without a window and reports what happens as one prefixed line per event,
 * each with a syslog priority. The constructor creates a core that makes its own consoles. It
 * wires the hub's link signals, the server model's alerts and the core's console notices to Write.
 * Write sends each line to the injected output, or to standard error through WriteJournalLine.
 * Start refuses to run when the settings have no active connection; Stop disconnects all links and
 * then clears the core.
 */
#include "app/HeadlessMonitor.h"

#include "app/MonitorCore.h"
#include "common/Exception.h"
#include "config/MainConfig.h"
#include "console/LinkHub.h"
#include "protocol/LinkHealth.h"
#include "protocol/MonitorLink.h"
#include "status/Alert.h"
#include "status/ServerModel.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// True when standard error is the stream JOURNAL_STREAM ("<device>:<inode>") names.
bool StdErrIsJournal()
{
    // The static is computed once, on the first call, so later changes to the environment or to
    // descriptor 2 are not seen.
    static const bool journal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        struct stat info
        {};
        if (stream.isEmpty() || fstat(2, &info) != 0)
            return false;
        // Example: with st_dev 8 and st_ino 12345, stderr counts as the journal only when
        // JOURNAL_STREAM is exactly "8:12345".
        return stream == QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
    }();
    return journal;
}

} // namespace

void WriteJournalLine(int Priority, const QString &Line)
{
    const QByteArray text = Line.toLocal8Bit();
    // With the "<N>" prefix, the journal takes N as the line's priority; other readers get the
    // bare line.
    if (StdErrIsJournal())
        std::fprintf(stderr, "<%d>%s\n", Priority, text.constData());
    else
        std::fprintf(stderr, "%s\n", text.constData());
    // Each line is flushed at once so it appears as its event happens.
    std::fflush(stderr);
}

THeadlessMonitor::THeadlessMonitor(TOutput Output, QObject *Parent) : QObject(Parent), FOutput(std::move(Output))
{
    FCore = new TMonitorCore(this);
    // This must be set before any link is added, since TMonitorCore::LinkAdded creates consoles
    // only when it is on.
    FCore->SetOwnConsoles(true);
    TLinkHub *hub = FCore->Hub();
    connect(hub, &TLinkHub::Connecting, this, [this](TMonitorLink *Link) {
        Write(Info, LinkLine(Link->Name(), u"connecting to %1:%2"_s.arg(Link->Host(), Link->Port())));
    });
    connect(hub, &TLinkHub::Failed, this, [this](TMonitorLink *Link) {
        // The failure line names only the host, not the port.
        Write(Error, LinkLine(Link->Name(), u"connection failed (%1)"_s.arg(Link->Host())));
    });
    connect(hub, &TLinkHub::Disconnecting, this,
            [this](TMonitorLink *Link) { Write(Info, LinkLine(Link->Name(), u"disconnected"_s)); });
    connect(hub, &TLinkHub::HealthChanged, this, &THeadlessMonitor::LinkHealthChanged);
    connect(FCore->Servers(), &TServerModel::AlertRaised, this, [this](TMonitorLink *, const TAlert &Alert) {
        // A new alert is written at Warning (4) and a resolution at Notice (5).
        Write(Alert.Resolution ? Notice : Warning, AlertLine(Alert));
    });
    connect(FCore, &TMonitorCore::ConsoleNotice, this,
            [this](const QString &Text) { Write(Error, u"sentrel: "_s + Text); });
}

THeadlessMonitor::~THeadlessMonitor() = default;

QString THeadlessMonitor::AlertLine(const TAlert &Alert)
{
    return u"sentrel: %1: %2: %3"_s.arg(Alert.Server, Alert.Resolution ? u"resolved"_s : u"alert"_s, Alert.Text);
}

QString THeadlessMonitor::LinkLine(const QString &Server, const QString &Text)
{
    return u"sentrel: %1: %2"_s.arg(Server, Text);
}

bool THeadlessMonitor::Start(QString &Error)
{
    bool any = false;
    // Only the Active flags are checked here; whether a connection can actually be opened is found
    // out below.
    for (int i = 0; i < GlobalConfig->Connections.Count(); ++i)
        any = any || GlobalConfig->Connections.Items(i)->Active;
    if (!any) {
        Error = u"no active connection in the settings; nothing to watch"_s;
        return false;
    }
    // Both the program's Exception and standard exceptions become Error and a false return instead
    // of leaving Start.
    try {
        FCore->OpenActiveConnections();
    } catch (const Exception &E) {
        Error = E.Message();
        return false;
    } catch (const std::exception &E) {
        Error = QString::fromLocal8Bit(E.what());
        return false;
    }
    return true;
}

void THeadlessMonitor::Stop()
{
    // Links are disconnected while the hub's signals are still connected, so the "disconnected"
    // lines are written before Clear tears things down.
    FCore->Hub()->DisconnectAll();
    FCore->Clear();
}

void THeadlessMonitor::LinkHealthChanged(TMonitorLink *Link)
{
    const TLinkHealth &health = Link->Health();
    // "connecting" was told as the link opened; a closed link says nothing more
    if (!health.Started() || health.State() == TLinkState::Connecting)
        return;
    // No answer is written at Warning; every other state is Info, using the text the link gives
    // for its last change.
    Write(health.State() == TLinkState::NoAnswer ? Warning : Info, LinkLine(Link->Name(), Link->HealthChangeText()));
}

void THeadlessMonitor::Write(int Priority, const QString &Line)
{
    if (FOutput)
        FOutput(Priority, Line);
    else
        WriteJournalLine(Priority, Line);
}
