/*
 * Answers HTTP scrapes at /metrics with the exporter's rendering of the hub and server model.
 * Listen parses the endpoint and builds a fresh QHttpServer with its own QTcpServer. It then adds
 * the routes and binds the two together. Close drops both. TImpl keeps guarded pointers to the hub
 * and model, so a scrape after either is destroyed hands the exporter a null pointer in its place.
 */
#include "app/MetricsServer.h"

#include "app/CommandLine.h"
#include "console/LinkHub.h"
#include "status/MetricsExporter.h"
#include "status/ServerModel.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpServer>

using namespace Qt::StringLiterals;

struct TMetricsServer::TImpl
{
    QPointer<TLinkHub> Hub;
    QPointer<TServerModel> Servers;
    // while listening: the HTTP server and its TCP server (a child of it)
    std::unique_ptr<QHttpServer> Http;
    // Guarded because the TCP server is owned by Http and goes when Http does.
    QPointer<QTcpServer> Tcp;
};

TMetricsServer::TMetricsServer(TLinkHub *Hub, TServerModel *Servers, QObject *Parent)
    : QObject(Parent), FImpl(std::make_unique<TImpl>())
{
    FImpl->Hub = Hub;
    FImpl->Servers = Servers;
}

TMetricsServer::~TMetricsServer() = default;

bool TMetricsServer::Listen(const QString &Endpoint, QString &Error)
{
    // Closing comes first, so a failed Listen leaves nothing listening.
    Close();
    QString address;
    quint16 port = 0;
    if (!ParseMetricsEndpoint(Endpoint, address, port, Error)) {
        // The parser's reason is replaced with one that has no full stop and no mention of "off".
        Error = u"\"%1\" is not ADDRESS:PORT (such as 127.0.0.1:9788)"_s.arg(Endpoint.trimmed());
        return false;
    }
    auto http = std::make_unique<QHttpServer>();
    auto *tcp = new QTcpServer(http.get());
    // On failure the local unique_ptr destroys the HTTP server and, with it, the TCP server that
    // is its child.
    if (!tcp->listen(QHostAddress(address), port)) {
        Error = u"cannot listen at %1: %2"_s.arg(Endpoint.trimmed(), tcp->errorString());
        return false;
    }
    TImpl *impl = FImpl.get();
    // The raw impl pointer is valid for every call, because the routes belong to Http, which impl
    // itself owns. Each scrape builds a fresh exporter.
    http->route(u"/metrics"_s, QHttpServerRequest::Method::Get, [impl] {
        const TMetricsExporter exporter(impl->Hub.data(), impl->Servers.data());
        return QHttpServerResponse(TMetricsExporter::ContentType(), exporter.Render());
    });
    // This route has no method filter and is added after the GET route, so it catches the other
    // methods on /metrics.
    http->route(u"/metrics"_s, [] {
        QHttpServerResponse response(QHttpServerResponder::StatusCode::MethodNotAllowed);
        response.setHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
        return response;
    });
    http->bind(tcp);
    FImpl->Http = std::move(http);
    FImpl->Tcp = tcp;
    return true;
}

void TMetricsServer::Close()
{
    // The guard is reset before Http is destroyed, which deletes the TCP server.
    FImpl->Tcp = nullptr;
    FImpl->Http.reset();
}

bool TMetricsServer::Listening() const
{
    return FImpl->Tcp && FImpl->Tcp->isListening();
}

QString TMetricsServer::Endpoint() const
{
    if (!Listening())
        return {};
    const QHostAddress address = FImpl->Tcp->serverAddress();
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? u"[%1]"_s.arg(address.toString()) : address.toString();
    return u"%1:%2"_s.arg(host).arg(FImpl->Tcp->serverPort());
}
