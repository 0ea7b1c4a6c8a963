/*
 * Holds the monitoring parts: the syslog receiver, reverse lookup, link hub with its server model,
 * and alert list. They are configured from GlobalConfig and reconfigured when TSettingsChanges
 * signals. OpenActiveConnections clears everything, reloads channel names, opens the hub's
 * connections and then switches syslog on. Syslog messages and notices go to consoles that take
 * syslog. Alerts mark the first console showing their link and are added to the alert list. With
 * own consoles on, a console is created as each link is added, either one per link or one shared
 * by all.
 */
#include "app/MonitorCore.h"

#include "app/ReverseLookup.h"
#include "app/SyslogReceiver.h"
#include "common/Colors.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ChannelNames.h"
#include "console/ConsoleFeed.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"
#include "status/Alert.h"
#include "status/AlertList.h"
#include "status/ServerModel.h"

#include <QHostAddress>

#include <algorithm>

using namespace Qt::StringLiterals;

TMonitorCore::TMonitorCore(QObject *Parent) : QObject(Parent)
{
    // The receiver is configured here but stays off until SyslogServerOn.
    FSyslogServer = new TSyslogReceiver(this);
    FSyslogServer->setObjectName(u"FSyslogServer"_s);
    FSyslogServer->SetPort(GlobalConfig->SyslogServer.Port);
    FSyslogServer->SetBindAddress(QHostAddress(GlobalConfig->SyslogServer.BindAddress.trimmed()));
    FSyslogServer->SetAllowedSenders(SyslogAllowedSenders(GlobalConfig->SyslogServer.AllowedSenders));
    connect(FSyslogServer, &TSyslogReceiver::MessageReceived, this,
            [this](const TSyslogMessage &Message) { DoSyslog(Message); });
    connect(FSyslogServer, &TSyslogReceiver::Notice, this, [this](const QString &Text) { DoSyslogNotice(Text); });
    FReverseLookup = new TReverseLookup(this);
    FHub = new TLinkHub(this);
    FHub->setObjectName(u"FHub"_s);
    connect(FHub, &TLinkHub::LinkAdded, this, &TMonitorCore::LinkAdded);
    // The server model is parented to the hub, so it is destroyed with the hub.
    FServers = new TServerModel(FHub, FHub);
    FServers->setObjectName(u"FServers"_s);
    connect(FServers, &TServerModel::AlertRaised, this, &TMonitorCore::AlertRaised);
    FAlerts = new TAlertList(this);
    // Applied once at construction; MonitorChanged applies the settings again later.
    ApplyMonitorSettings();
    TSettingsChanges &changes = SettingsChanges();
    connect(&changes, &TSettingsChanges::ChannelNamesChanged, this, &TMonitorCore::LoadChannelNames);
    connect(&changes, &TSettingsChanges::SyslogChanged, this, &TMonitorCore::ApplySyslogSettings);
    connect(&changes, &TSettingsChanges::MonitorChanged, this, &TMonitorCore::ApplyMonitorSettings);
}

TMonitorCore::~TMonitorCore()
{
    Clear();
    // Clear has already switched the receiver off, and deleting it here keeps it from outliving
    // the consoles it fed.
    delete FSyslogServer;
    FSyslogServer = nullptr;
}

void TMonitorCore::AddConsole(TConsoleFeed *Console)
{
    // Entries for consoles destroyed elsewhere stay in the list; Consoles() skips them.
    FConsoles.emplace_back(Console);
}

std::vector<TConsoleFeed *> TMonitorCore::Consoles() const
{
    std::vector<TConsoleFeed *> result;
    for (const auto &console : FConsoles) {
        if (console)
            result.push_back(console.data());
    }
    return result;
}

void TMonitorCore::Clear()
{
    // The receiver is switched off first, so no message reaches a console while it is being
    // deleted.
    if (FSyslogServer)
        FSyslogServer->SetActive(false);
    // newest first; then the links end, each sending "exit"
    for (auto it = FOwned.rbegin(); it != FOwned.rend(); ++it)
        delete *it;
    FOwned.clear();
    // Consoles added from outside through AddConsole are forgotten too, but not deleted.
    FConsoles.clear();
    FHub->Clear();
}

void TMonitorCore::OpenActiveConnections()
{
    // Clearing first keeps a second call from doubling the consoles and links.
    Clear();
    if (GlobalChannelNames)
        GlobalChannelNames->LoadFromFile(GlobalConfig->CCcamChannelInfoFile);
    FHub->OpenActiveConnections();
    // Syslog starts only after the links, which makes their consoles.
    SyslogServerOn();
}

void TMonitorCore::LinkAdded(TMonitorLink *Link)
{
    // Without own consoles, consoles arrive through AddConsole instead.
    if (!FOwnConsoles)
        return;
    const bool perConnection = GlobalConfig->ConsolePerConnection;
    if (!perConnection && !FOwned.empty())
        return; // the shared console takes every link
    // the console's model and feed live and go together
    auto *console = new QObject(this);
    // The model and feed are children of one holder object, so deleting that holder in Clear
    // removes both together.
    auto *model = new TConsoleModel(console);
    model->SetKeepLines(false);
    connect(model, &TConsoleModel::NoticeAdded, this, &TMonitorCore::ConsoleNotice);
    // In per-connection mode the feed shows only this link; otherwise a null link makes one feed
    // show every link.
    AddConsole(new TConsoleFeed(FHub, perConnection ? Link : nullptr, model, console));
    FOwned.push_back(console);
}

void TMonitorCore::ApplyMonitorSettings()
{
    TServerModelSettings settings = FServers->Settings();
    // Seconds become milliseconds, with at least 1 second: a setting of 0 gives 1000 and 5 gives
    // 5000.
    settings.PollInterval = std::max(1, GlobalConfig->StatusPollInterval) * 1000;
    settings.ExpiryWarningDays = GlobalConfig->ExpiryWarningDays;
    settings.NotFoundThreshold = GlobalConfig->NotFoundThreshold;
    settings.NotFoundMinimum = GlobalConfig->NotFoundMinimum;
    settings.ClientAlerts = GlobalConfig->ClientAlerts;
    FServers->SetSettings(settings);
}

void TMonitorCore::AlertRaised(TMonitorLink *Link, const TAlert &Alert)
{
    // No-answer alerts get no console marker, but they still go to the list.
    if (Alert.Kind != TAlertKind::NoAnswer) {
        for (TConsoleFeed *console : Consoles()) {
            if (!console->Shows(Link))
                continue;
            console->DoMarker(AlertMarkerText(Alert), Alert.Resolution ? clGreen : clRed);
            // Only the first console that shows the link is marked.
            break;
        }
    }
    FAlerts->Add(Alert);
}

void TMonitorCore::SyslogServerOn()
{
    if (!GlobalConfig->SyslogServer.Active) {
        FSyslogServer->SetActive(false);
        return;
    }
    try {
        FSyslogServer->SetActive(true);
    } catch (const ESyslogServer &E) {
        MessageBox().Error(SyslogErrorText(E.Message()));
    }
}

void TMonitorCore::ApplySyslogSettings()
{
    FSyslogServer->SetActive(false);
    FSyslogServer->SetPort(GlobalConfig->SyslogServer.Port);
    FSyslogServer->SetBindAddress(QHostAddress(GlobalConfig->SyslogServer.BindAddress.trimmed()));
    FSyslogServer->SetAllowedSenders(SyslogAllowedSenders(GlobalConfig->SyslogServer.AllowedSenders));
    // The receiver is restarted only once consoles exist, since before that OpenActiveConnections
    // will start it.
    if (!Consoles().empty())
        SyslogServerOn();
}

void TMonitorCore::LoadChannelNames()
{
    try {
        if (GlobalChannelNames)
            GlobalChannelNames->LoadFromFile(GlobalConfig->CCcamChannelInfoFile);
    } catch (const Exception &E) {
        MessageBox().Error(E.Message());
    }
}

void TMonitorCore::DoSyslog(const TSyslogMessage &Message)
{
    // Messages from processes the settings do not admit are dropped before any console sees them.
    if (!SyslogProcessAdmitted(GlobalConfig->SyslogServer.Processes, Message.Process))
        return;
    const QString line = SyslogConsoleLine(Message);
    const std::vector<TConsoleFeed *> consoles = Consoles();
    // Consoles are walked newest first, the reverse of the order in which they were added.
    for (auto it = consoles.rbegin(); it != consoles.rend(); ++it) {
        TConsoleFeed *console = *it;
        if (!console->Syslog())
            continue;
        // The lookup is repeated for each console that takes syslog, using the same peer each
        // time.
        const QString from =
            GlobalConfig->SyslogServer.ResolveIp ? FReverseLookup->ReverseLookup(Message.Peer) : Message.Peer;
        console->DoLog(from, line, Message.Encoding);
    }
}

void TMonitorCore::DoSyslogNotice(const QString &Text)
{
    const std::vector<TConsoleFeed *> consoles = Consoles();
    for (auto it = consoles.rbegin(); it != consoles.rend(); ++it) {
        if ((*it)->Syslog())
            (*it)->DoLog(u"Monitor"_s, Text);
    }
}
