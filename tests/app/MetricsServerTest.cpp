/*
 * Tests TMetricsServer by binding it to a loopback port the system picks and sending it real HTTP
 * requests through Ask, which collects each reply into a TAnswer. The metrics text is served only
 * for GET at exactly /metrics; other paths get 404 and other methods 405, with no metrics in those
 * bodies. Close stops the listening and empties Endpoint. A taken or malformed endpoint is refused
 * with a one-line message. The server keeps answering after its link hub has been destroyed.
 */
#include "app/MetricsServer.h"

#include "config/MainConfig.h"
#include "console/LinkHub.h"
#include "status/ServerModel.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds Ask waits for a reply. On timeout only the EXPECT fails; the reply is still read,
// so Status then stays 0.
constexpr int Wait = 10000;

// What one request came back with. Tests compare these fields instead of handling the
// QNetworkReply themselves.
struct TAnswer
{
    int Status = 0; // 0: no HTTP answer
    QByteArray ContentType;
    QByteArray Body;
    // Stays NoError for any HTTP answer, including 404 and 405. After Close it is
    // ConnectionRefusedError, because nothing listens on the port any more.
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
};

// One request to the server at Endpoint ("127.0.0.1:PORT"), straight (no proxy of the environment).
TAnswer Ask(const QString &Endpoint, const QByteArray &Method, const QString &Path)
{
    // A manager of its own for each call, so no connection kept by one Ask is reused by the next.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(u"http://%1%2"_s.arg(Endpoint, Path)));
    // The reply is declared after the manager and so is destroyed before it when Ask returns.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, Method));
    // qWaitFor spins the event loop, and only that lets the reply make progress on this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, Wait));
    TAnswer answer;
    // When no HTTP answer came the attribute is invalid, and toInt gives 0.
    answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.ContentType = reply->rawHeader(QByteArrayLiteral("Content-Type"));
    answer.Body = reply->readAll();
    answer.Error = reply->error();
    return answer;
}

// The fixture adds one link named "A" to the hub, so the metrics text carries exactly one server
// label.
class MetricsServer : public ::testing::Test
{
protected:
    MetricsServer()
    {
        TConnection connection;
        connection.Name = u"A"_s;
        connection.Host = u"127.0.0.1"_s;
        // Nothing connects this link in the tests, so its up value in the metrics is 0.
        connection.MonitorPort = u"1"_s;
        Hub.AddLink(connection);
    }

    TLinkHub Hub;
    // Built after Hub because members are initialised in declaration order, and it is given the
    // hub's address.
    TServerModel Model{&Hub};
};

} // namespace

// Port 0 lets the system choose the port. Endpoint must then report the real port, which is why it
// may not end in ":0".
TEST_F(MetricsServer, AnswersMetricsOnlyAtItsPathAndOnlyToGet)
{
    TMetricsServer server(&Hub, &Model);
    QString error;
    // ASSERT ends the test here if binding fails, since every later request needs the port. The
    // error text is printed with the failure.
    ASSERT_TRUE(server.Listen(u"127.0.0.1:0"_s, error)) << error.toStdString();
    EXPECT_TRUE(server.Listening());
    const QString endpoint = server.Endpoint();
    EXPECT_TRUE(endpoint.startsWith(u"127.0.0.1:"_s)) << endpoint.toStdString();
    EXPECT_NE(endpoint, u"127.0.0.1:0"_s);

    const TAnswer metrics = Ask(endpoint, "GET", u"/metrics"_s);
    EXPECT_EQ(metrics.Status, 200);
    // The content type of the Prometheus text exposition format.
    EXPECT_EQ(metrics.ContentType, QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"));
    // The newline on each side makes this match a whole line, so the label set and the value must
    // both be exact.
    EXPECT_TRUE(metrics.Body.contains("\nsentrel_link_up{server=\"A\"} 0\n")) << metrics.Body.toStdString();

    // Paths that extend /metrics or differ from it get 404. Other methods on the right path get
    // 405.
    const struct
    {
        QByteArray Method;
        QString Path;
        int Status;
    } cases[] = {
        {"GET", u"/"_s, 404},         {"GET", u"/metrics/"_s, 404},   {"GET", u"/metricsx"_s, 404},
        {"POST", u"/metrics"_s, 405}, {"DELETE", u"/metrics"_s, 405},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Method + ' ' + c.Path.toUtf8()).toStdString());
        const TAnswer answer = Ask(endpoint, c.Method, c.Path);
        EXPECT_EQ(answer.Status, c.Status);
        // An error body must not leak any metric line.
        EXPECT_FALSE(answer.Body.contains("sentrel_"));
    }

    server.Close();
    EXPECT_FALSE(server.Listening());
    EXPECT_TRUE(server.Endpoint().isEmpty());
    // Uses the endpoint saved before Close, since Endpoint() is now empty.
    EXPECT_EQ(Ask(endpoint, "GET", u"/metrics"_s).Error, QNetworkReply::ConnectionRefusedError);
}

// A second server on the first one's endpoint must fail with "cannot listen at <endpoint>: "
// followed by a reason, all on one line. Malformed endpoints fail as well, and none of this
// disturbs the first server.
TEST_F(MetricsServer, RefusesABadEndpointOrAnAddressInUse)
{
    TMetricsServer first(&Hub, &Model);
    QString error;
    ASSERT_TRUE(first.Listen(u"127.0.0.1:0"_s, error)) << error.toStdString();

    TMetricsServer second(&Hub, &Model);
    const QString taken = first.Endpoint();
    EXPECT_FALSE(second.Listen(taken, error));
    EXPECT_FALSE(second.Listening());
    EXPECT_TRUE(error.startsWith(u"cannot listen at %1: "_s.arg(taken))) << error.toStdString();
    // Being longer than the prefix shows that a reason follows it.
    EXPECT_GT(error.size(), u"cannot listen at %1: "_s.arg(taken).size());
    EXPECT_FALSE(error.contains(u'\n'));

    // The cases are a host name instead of a numeric address, no port, a port above 65535, and an
    // empty text.
    for (const QString &bad : {u"localhost:9788"_s, u"127.0.0.1"_s, u"127.0.0.1:70000"_s, u""_s}) {
        SCOPED_TRACE(bad.toStdString());
        // Cleared before each case, so a non-empty message proves that Listen wrote one for this
        // case.
        error.clear();
        EXPECT_FALSE(second.Listen(bad, error));
        EXPECT_FALSE(second.Listening());
        EXPECT_FALSE(error.isEmpty());
    }
    // the first still answers
    EXPECT_EQ(Ask(taken, "GET", u"/metrics"_s).Status, 200);
}

// The hub may go before the server: the text has no links then, and nothing breaks.
TEST(MetricsServerLifetime, OutlivesItsHub)
{
    // On the heap so the hub can be destroyed while the server still listens. No model is given.
    auto hub = std::make_unique<TLinkHub>();
    TMetricsServer server(hub.get(), nullptr);
    QString error;
    ASSERT_TRUE(server.Listen(u"127.0.0.1:0"_s, error)) << error.toStdString();
    // The hub is gone before the request. The answer must still be 200, with build info and no
    // link lines.
    hub.reset();
    const TAnswer answer = Ask(server.Endpoint(), "GET", u"/metrics"_s);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_TRUE(answer.Body.contains("sentrel_build_info"));
    EXPECT_FALSE(answer.Body.contains("server="));
}
