#pragma once

#include <QByteArray>
#include <QString>

class TLinkHub;
class TServerModel;

// The program's metrics in Prometheus' text exposition format 0.0.4 (UTF-8), read from a hub's links and its server
// model at the moment of Render. One series per link (label "server", the connection's name; a second link of a
// name already taken is left out, as two series of one name would be refused), never one per client or thread:
//
//   sentrel_build_info{version}                     1
//   sentrel_link_up, sentrel_link_state{state}      the link's health (state: disconnected, connecting, live,
//                                                   quiet, no_answer)
//   sentrel_lines_received_total, _lost_total, _logged_total      the hub's and the link's counts
//   sentrel_last_answer_age_seconds                 only while the link is open
//   sentrel_alerts_firing                           the server model's open alerts
//   sentrel_ecm_total{type}, sentrel_emm_total{type}               the model's running totals (0 until replies come)
//   sentrel_clients_connected, _active, sentrel_readers, _up, sentrel_proxies, _up,
//   sentrel_reader_up{reader,type}, sentrel_reader_ecm_total{reader,type}
//                                                   only once a status reply came: the values of the last one
//
// Without a server model only the link metrics are rendered. A family without a series is left out. Main thread
// only (it reads the hub and the model directly).
class TMetricsExporter final
{
public:
    // Both must outlive the exporter; Servers may be null.
    TMetricsExporter(const TLinkHub *Hub, const TServerModel *Servers) : FHub(Hub), FServers(Servers) {}

    QByteArray Render() const;

    // The HTTP content type of Render's text.
    static QByteArray ContentType() { return QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"); }

private:
    const TLinkHub *FHub = nullptr;
    const TServerModel *FServers = nullptr;
};

// A label value as the text format writes it between its double quotes (UTF-8; backslash, double quote and line
// feed escaped as \\, \" and \n).
QByteArray EscapeLabelValue(const QString &Value);
