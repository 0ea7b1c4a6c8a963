#include "status/ServerModel.h"

#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"

#include <QDateTime>
#include <QTimer>

struct TServerModel::TServer
{
    TServerState State;
};

TServerModel::TServerModel(TLinkHub *Hub, QObject *Parent)
    : QObject(Parent), FHub(Hub), FClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{}

TServerModel::~TServerModel() = default;

void TServerModel::SetSettings(const TServerModelSettings &Value)
{
    FSettings = Value;
}

void TServerModel::SetClock(TClock Value)
{
    FClock = std::move(Value);
}

void TServerModel::SetPageVisible(TMonitorLink *, bool) {}

void TServerModel::RequestDetails(TMonitorLink *Link, const QString &Tid)
{
    if (Link)
        Link->Send(QStringLiteral("details ") + Tid);
}

const TServerState *TServerModel::State(const TMonitorLink *Link) const
{
    const TServer *server = ServerOf(Link);
    return server ? &server->State : nullptr;
}

std::vector<TAlert> TServerModel::OpenAlerts(const TMonitorLink *) const
{
    return {};
}

TAlert TServerModel::NewestAlert(const TMonitorLink *) const
{
    return {};
}

void TServerModel::TakeLine(TMonitorLink *, const QString &) {}

void TServerModel::Poll() {}

TServerModel::TServer *TServerModel::ServerOf(const TMonitorLink *Link) const
{
    const auto it = FServers.find(Link);
    return it == FServers.end() ? nullptr : it->second.get();
}
