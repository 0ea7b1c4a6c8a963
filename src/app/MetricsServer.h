#pragma once

#include <QObject>
#include <QString>

#include <memory>

class TLinkHub;
class TServerModel;

// Serves the program's Prometheus metrics over HTTP: GET /metrics answers what the hub and its server model know
// in the text exposition format. Main thread only; a scrape is answered in the event loop.
class TMetricsServer final : public QObject
{
    Q_OBJECT

public:
    TMetricsServer(TLinkHub *Hub, TServerModel *Servers, QObject *Parent = nullptr);
    ~TMetricsServer() override;

    // Listens at Endpoint ("ADDRESS:PORT", see ParseMetricsEndpoint; port 0 takes a free one), after closing what it
    // listened at before. False with a one-line reason in Error, without a final full stop ("\"x\" is not
    // ADDRESS:PORT (such as 127.0.0.1:9788)", "cannot listen at 127.0.0.1:9788: <the system's reason>"); it does not
    // listen then. GET /metrics is answered with TMetricsExporter's text, other methods there with 405, other paths
    // with 404.
    bool Listen(const QString &Endpoint, QString &Error);
    // Stops listening (nothing when it does not).
    void Close();
    bool Listening() const;
    // Where it listens, "ADDRESS:PORT" with the port taken (empty when it does not).
    QString Endpoint() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
