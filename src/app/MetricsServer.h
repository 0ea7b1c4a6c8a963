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

    // Listens at Endpoint ("ADDRESS:PORT", see ParseMetricsEndpoint; port 0 takes a free one). False with a
    // one-line reason in Error (a bad endpoint, an address in use); it does not listen then.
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
