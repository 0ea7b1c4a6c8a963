/*
 * Builds the Prometheus text from the hub's links each time Render is called. Render first
 * collects one TServerSeries per distinct link name. It then writes each metric family through
 * TWriter: Family writes the HELP and TYPE lines, runs a lambda that emits the samples, and cuts
 * the header away again if the lambda wrote none. Label and EscapeLabelValue build the label text.
 * The last-reply families use only servers whose state has a status, and the per-reader families
 * take their rows from ReaderRows.
 */
#include "status/MetricsExporter.h"

#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"
#include "status/ServerModel.h"

#include <QSet>

#include <array>
#include <functional>
#include <vector>

namespace {

// The link states as the "state" label names them, in the order they are written.
constexpr std::array<const char *, 5> StateNames = {"disconnected", "connecting", "live", "quiet", "no_answer"};

// A link that is not started reports disconnected whatever its last health state was. The trailing
// return covers a state value outside the listed cases.
const char *StateName(const TMonitorLink &Link)
{
    if (!Link.Health().Started())
        return StateNames[0];
    switch (Link.Health().State()) {
    case TLinkState::Connecting:
        return StateNames[1];
    case TLinkState::Live:
        return StateNames[2];
    case TLinkState::Quiet:
        return StateNames[3];
    case TLinkState::NoAnswer:
        return StateNames[4];
    }
    return StateNames[0];
}

// One server as the exporter writes it: its label text (server="name") and what is known of it.
struct TServerSeries
{
    // Already escaped text such as server="a", built once and put in front of every sample of the
    // server.
    QByteArray Label;
    const TMonitorLink *Link = nullptr;
    const TServerState *State = nullptr; // null without a server model
};

// The reader and proxy rows of a status reply that get series: the first row of each label.
std::vector<const TThreadRow *> ReaderRows(const TServerState &State)
{
    // Keeps the order of State.Rows and drops a later reader or proxy row whose label was already
    // seen, so one label never gives two series. For example, rows A (reader), B (client), A
    // (proxy) yield only A (reader).
    std::vector<const TThreadRow *> rows;
    QSet<QString> seen;
    for (const TThreadRow &row : State.Rows) {
        if (row.Kind != TThreadKind::Reader && row.Kind != TThreadKind::Proxy)
            continue;
        if (seen.contains(row.Label))
            continue;
        seen.insert(row.Label);
        rows.push_back(&row);
    }
    return rows;
}

// Appends to a buffer the caller owns. FName holds the family being written so that Sample can put
// it in front of each line; Family must run before any Sample.
class TWriter
{
public:
    explicit TWriter(QByteArray &Out) : FOut(Out) {}

    // Writes the family Name with its HELP and TYPE lines when Samples wrote at least one sample.
    void Family(const char *Name, const char *Type, const char *Help, const std::function<void()> &Samples)
    {
        // start marks where the family begins and header marks where its samples begin. If the
        // buffer has not grown past header after Samples, the HELP and TYPE text is truncated
        // away, so a family without series does not appear.
        const qsizetype start = FOut.size();
        FOut += "# HELP ";
        FOut += Name;
        FOut += ' ';
        FOut += Help;
        FOut += "\n# TYPE ";
        FOut += Name;
        FOut += ' ';
        FOut += Type;
        FOut += '\n';
        const qsizetype header = FOut.size();
        // Only the pointer is kept. Every name passed in this file is a string literal, which
        // lasts for the whole program.
        FName = Name;
        Samples();
        if (FOut.size() == header)
            FOut.truncate(start);
    }

    // One sample of the current family; Labels without braces ("server=\"a\",type=\"found\"").
    void Sample(const QByteArray &Labels, qint64 Value)
    {
        Begin(Labels);
        FOut += QByteArray::number(Value);
        FOut += '\n';
    }
    void Sample(const QByteArray &Labels, double Value)
    {
        Begin(Labels);
        // Doubles are written in fixed notation with three decimals, so 12.5 is written as 12.500.
        FOut += QByteArray::number(Value, 'f', 3);
        FOut += '\n';
    }

private:
    void Begin(const QByteArray &Labels)
    {
        FOut += FName;
        FOut += '{';
        FOut += Labels;
        FOut += "} ";
    }

    QByteArray &FOut;
    const char *FName = "";
};

// Label("state", "live") gives state="live". The value is written as given, so it must already be
// escaped.
QByteArray Label(const char *Name, const QByteArray &EscapedValue)
{
    QByteArray text(Name);
    text += "=\"";
    text += EscapedValue;
    text += '"';
    return text;
}

} // namespace

// Works byte by byte on the UTF-8 text. Bytes of multi-byte characters are never these three ASCII
// bytes, so such characters pass through unchanged. For example, a"b becomes a\"b.
QByteArray EscapeLabelValue(const QString &Value)
{
    const QByteArray utf8 = Value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray TMetricsExporter::Render() const
{
    // Without a hub, servers stays empty, and every family except build info writes no sample and
    // is dropped.
    std::vector<TServerSeries> servers;
    if (FHub) {
        QSet<QString> names;
        for (const TMonitorLink *link : FHub->Links()) {
            if (names.contains(link->Name()))
                continue;
            names.insert(link->Name());
            servers.push_back(
                {Label("server", EscapeLabelValue(link->Name())), link, FServers ? FServers->State(link) : nullptr});
        }
    }
    // A series with a state but no status reply yet gets none of the families taken from the last
    // reply.
    const auto withStatus = [](const TServerSeries &s) { return s.State && s.State->HasStatus; };

    QByteArray out;
    // Only a size hint: 4096 bytes for the fixed families plus 2048 per server.
    out.reserve(4096 + qsizetype(servers.size()) * 2048);
    TWriter w(out);

    w.Family("sentrel_build_info", "gauge", "The program's version in the label version; always 1.",
             [&] { w.Sample(Label("version", EscapeLabelValue(QStringLiteral(SENTREL_VERSION))), qint64(1)); });

    w.Family("sentrel_link_up", "gauge", "1 while the server answers its monitor link (live or quiet), else 0.", [&] {
        for (const TServerSeries &s : servers)
            w.Sample(s.Label, qint64(s.Link->Answering() ? 1 : 0));
    });
    w.Family("sentrel_link_state", "gauge",
             "The monitor link's health: 1 for its current state, 0 for the others (disconnected: the link is not "
             "open; connecting: no answer yet; live: lines come; quiet: keep-alives answered, no log line for a "
             "minute; no_answer: nothing for five keep-alive intervals).",
             [&] {
                 for (const TServerSeries &s : servers) {
                     // For each server, writes one sample per entry of StateNames: 1 on the
                     // current state and 0 on the other four. Comparing pointers works because
                     // StateName returns the elements of StateNames themselves.
                     const char *current = StateName(*s.Link);
                     for (const char *state : StateNames)
                         w.Sample(s.Label + ',' + Label("state", state), qint64(state == current ? 1 : 0));
                 }
             });
    w.Family("sentrel_lines_received_total", "counter",
             "Lines the monitor link received and handed on (log, status, details and version lines).", [&] {
                 for (const TServerSeries &s : servers)
                     w.Sample(s.Label, qint64(FHub->LineCounts(s.Link).Received));
             });
    w.Family("sentrel_lines_lost_total", "counter",
             "Datagrams of the server that never became lines: dropped because they came faster than the program "
             "read them, refused as unencrypted on an encrypted link, or undecryptable.",
             [&] {
                 for (const TServerSeries &s : servers)
                     w.Sample(s.Label, qint64(s.Link->LostDatagrams()));
             });
    w.Family("sentrel_lines_logged_total", "counter", "Lines of the monitor link written to a log file.", [&] {
        for (const TServerSeries &s : servers)
            w.Sample(s.Label, qint64(FHub->LineCounts(s.Link).Logged));
    });
    w.Family("sentrel_last_answer_age_seconds", "gauge",
             "Seconds since the server last answered its monitor link (since the link was opened while it has "
             "not answered); absent while the link is not open.",
             [&] {
                 for (const TServerSeries &s : servers) {
                     const TLinkHealth &health = s.Link->Health();
                     // The age is SilentFor, in ms on the link's health clock, turned into
                     // seconds. Links that are not started write nothing.
                     if (health.Started())
                         w.Sample(s.Label, double(health.SilentFor(s.Link->HealthClock())) / 1000.0);
                 }
             });
    w.Family("sentrel_alerts_firing", "gauge", "Alerts of the server raised and not resolved.", [&] {
        // Without a server model this family writes no sample, so Family removes its header.
        if (FServers)
            for (const TServerSeries &s : servers)
                w.Sample(s.Label, qint64(FServers->OpenAlerts(s.Link).size()));
    });

    // the server-wide counts: every client's ECMs and EMMs, from the differences between status replies
    w.Family("sentrel_ecm_total", "counter",
             "ECM requests of all the server's clients by outcome (type: found, not_found, timeout, cache), summed "
             "from the differences of the clients' counters between status replies.",
             [&] {
                 for (const TServerSeries &s : servers) {
                     // Links the model has no state for are skipped. Totals are written for any
                     // state, whether or not a status reply has come.
                     if (!s.State)
                         continue;
                     const TCounterTotals &t = s.State->Totals;
                     w.Sample(s.Label + ",type=\"found\"", t.Found);
                     w.Sample(s.Label + ",type=\"not_found\"", t.NotFound);
                     w.Sample(s.Label + ",type=\"timeout\"", t.Timeouts);
                     w.Sample(s.Label + ",type=\"cache\"", t.Cache);
                 }
             });
    w.Family("sentrel_emm_total", "counter",
             "EMMs of all the server's clients by outcome (type: ok, not_ok), summed from the differences of the "
             "clients' counters between status replies.",
             [&] {
                 for (const TServerSeries &s : servers) {
                     if (!s.State)
                         continue;
                     w.Sample(s.Label + ",type=\"ok\"", s.State->Totals.EmmOk);
                     w.Sample(s.Label + ",type=\"not_ok\"", s.State->Totals.EmmNotOk);
                 }
             });

    // the last status reply
    const auto gauge = [&](const char *Name, const char *Help, int TServerState::*Field) {
        w.Family(Name, "gauge", Help, [&] {
            for (const TServerSeries &s : servers)
                if (withStatus(s))
                    w.Sample(s.Label, qint64(s.State->*Field));
        });
    };
    gauge("sentrel_clients_connected", "Clients connected to the server.", &TServerState::ClientsConnected);
    gauge("sentrel_clients_active", "Clients of the server idle for less than a minute.", &TServerState::ClientsActive);
    gauge("sentrel_readers", "Local readers of the server.", &TServerState::ReadersTotal);
    gauge("sentrel_readers_up", "Local readers of the server with a card inserted.", &TServerState::ReadersOk);
    gauge("sentrel_proxies", "Proxies (network readers) of the server.", &TServerState::ProxiesTotal);
    gauge("sentrel_proxies_up", "Proxies of the server that are logged in.", &TServerState::ProxiesUp);

    // Indexed like servers and computed once, so sentrel_reader_up and sentrel_reader_ecm_total
    // list the same rows in the same order. A server without a status keeps an empty list.
    std::vector<std::vector<const TThreadRow *>> readers(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i)
        if (withStatus(servers[i]))
            readers[i] = ReaderRows(*servers[i].State);
    w.Family("sentrel_reader_up", "gauge",
             "1 while a local reader (type local) has a card inserted or a proxy (type proxy) is logged in, else 0.",
             [&] {
                 for (std::size_t i = 0; i < servers.size(); ++i)
                     for (const TThreadRow *row : readers[i]) {
                         const bool local = row->Kind == TThreadKind::Reader;
                         // A local reader is up when a card is inserted; a proxy is up when its
                         // login state is Up.
                         const bool up = local ? row->CardState() == TCardState::Inserted
                                               : TServerState::ProxyLogin(*row) == TProxyLogin::Up;
                         w.Sample(servers[i].Label + ',' + Label("reader", EscapeLabelValue(row->Label)) +
                                      (local ? ",type=\"local\"" : ",type=\"proxy\""),
                                  qint64(up ? 1 : 0));
                     }
             });
    w.Family("sentrel_reader_ecm_total", "counter",
             "ECM requests of a local reader or proxy by outcome (type: found, not_found, timeout, cache), as the "
             "server counts them in its last status reply (they start again when the server restarts the reader).",
             [&] {
                 // The counts are taken straight from the row rather than from differences, so
                 // they drop when the server restarts the reader.
                 for (std::size_t i = 0; i < servers.size(); ++i)
                     for (const TThreadRow *row : readers[i]) {
                         const QByteArray labels =
                             servers[i].Label + ',' + Label("reader", EscapeLabelValue(row->Label));
                         w.Sample(labels + ",type=\"found\"", row->EcmFound);
                         w.Sample(labels + ",type=\"not_found\"", row->EcmNotFound);
                         w.Sample(labels + ",type=\"timeout\"", row->EcmTimeouts);
                         w.Sample(labels + ",type=\"cache\"", row->EcmCache);
                     }
             });
    return out;
}
