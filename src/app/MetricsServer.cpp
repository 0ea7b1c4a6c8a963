#include "app/MetricsServer.h"

// The HTTP side follows; until then the server never listens.
struct TMetricsServer::TImpl
{};

TMetricsServer::TMetricsServer(TLinkHub * /*Hub*/, TServerModel * /*Servers*/, QObject *Parent)
    : QObject(Parent), FImpl(std::make_unique<TImpl>())
{}

TMetricsServer::~TMetricsServer() = default;

bool TMetricsServer::Listen(const QString & /*Endpoint*/, QString &Error)
{
    Error = QStringLiteral("metrics are not available in this build");
    return false;
}

void TMetricsServer::Close() {}

bool TMetricsServer::Listening() const
{
    return false;
}

QString TMetricsServer::Endpoint() const
{
    return {};
}
