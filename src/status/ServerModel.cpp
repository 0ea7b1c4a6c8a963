/*
 * Follows each link of the hub and turns its server's replies into a TServerState: reader, proxy
 * and client counts, per-minute ECM and EMM figures from the growth of client counters, an average
 * response time, a history of up to 60 minute samples, and per-thread details. A 250 ms timer
 * sends "status" to each answering server at an interval that depends on whether its page is
 * visible. TakeLine assembles multi-line replies and hands each whole one to StatusReply or
 * DetailsReply. Those handlers, and changes of link health, raise and resolve alerts keyed by kind
 * and subject. Alerts are queued in an outbox and emitted by SendAlerts only after the state is
 * updated.
 */
#include "status/ServerModel.h"

#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"

#include <QDateTime>
#include <QTimer>

#include <set>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// The tick that checks every server. Whether a status request is actually sent is decided per
// server in PollServer.
constexpr int TimerInterval = 250;
// All times are milliseconds since the epoch, as FClock returns them.
constexpr qint64 Minute = 60000;
// How long Recent keeps reply samples. The not-found share alert is judged over this span.
constexpr qint64 ShareWindow = 5 * Minute;
// A reader's details, and with them its entitlement alerts, are asked for at most once an hour per
// thread id.
constexpr qint64 ReaderDetailsEvery = 60 * Minute;
constexpr std::size_t HistoryMinutes = 60;
// How long a proxy with an open login alert must stay logged in before the alert is resolved.
constexpr qint64 ProxyUpConfirm = 10000;

// The counters of a client row that the model follows between replies: the same six the totals sum.
using TCounters = TCounterTotals;

// The fields are in the order Add sums them: Found, NotFound, Timeouts, Cache, EmmOk, EmmNotOk.
TCounters CountersOf(const TThreadRow &Row)
{
    return {Row.EcmFound, Row.EcmNotFound, Row.EcmTimeouts, Row.EcmCache, Row.EmmOk, Row.EmmNotOk};
}

// Now less Before, a counter that went down (its thread restarted) counting from zero.
qint64 Growth(qint64 Now, qint64 Before)
{
    // For example, Before 12 and Now 5 gives 5: the restarted thread is counted from zero. A
    // negative Now gives 0.
    return Now >= Before ? Now - Before : std::max<qint64>(Now, 0);
}

// The differences of one reply, summed over its client rows.
struct TPollSample
{
    // The reply's receive time in ms. Samples are dropped by it once they are older than
    // ShareWindow.
    qint64 Time = 0;
    TCounters Sum;
    qint64 ResponseSumMs = 0;
    int ResponseCount = 0;
};

void Add(TCounters &Sum, const TCounters &Part)
{
    Sum.Found += Part.Found;
    Sum.NotFound += Part.NotFound;
    Sum.Timeouts += Part.Timeouts;
    Sum.Cache += Part.Cache;
    Sum.EmmOk += Part.EmmOk;
    Sum.EmmNotOk += Part.EmmNotOk;
}

// The wording that goes into a reader alert's text after "card ".
QString CardStateWords(TCardState State)
{
    switch (State) {
    case TCardState::NeedsInit:
        return u"needs initialising"_s;
    case TCardState::Failure:
        return u"failed"_s;
    case TCardState::NoCard:
        return u"removed"_s;
    default:
        return u"state unknown"_s;
    }
}

// A row as the alerts of vanished rows know it: its kind and label (a client that comes back has a new thread id).
using TRowKey = std::pair<TThreadKind, QString>;

// What the derived values of a state are, to tell whether a reply changed anything.
auto Summary(const TServerState &S)
{
    // An empty history counts as a default sample. Including the newest sample means growth within
    // the current minute also counts as a change.
    const TMinuteSample last = S.History.empty() ? TMinuteSample() : S.History.back();
    return std::make_tuple(S.HasStatus, S.UptimeSeconds, S.ReadersOk, S.ReadersTotal, S.ProxiesUp, S.ProxiesTotal,
                           S.ClientsActive, S.ClientsConnected, S.EcmFoundPerMinute, S.EcmNotFoundPerMinute,
                           S.TimeoutsPerMinute, S.CachePerMinute, S.EmmOkPerMinute, S.EmmNotOkPerMinute,
                           S.AverageResponseMs, S.History.size(), last.MinuteStart, last.Found, last.NotFound,
                           last.Timeouts, last.Cache, last.EmmOk, last.EmmNotOk, last.ResponseCount);
}

} // namespace

// The state of one followed link. It is owned by FServers and erased when the link is destroyed.
struct TServerModel::TServer
{
    TMonitorLink *Link = nullptr;
    TServerState State;

    // polling
    bool Answering = false;
    // Set by SetPageVisible. It makes PollServer use VisiblePollInterval.
    bool Visible = false;
    // True from sending "status" until a status reply is read. While true, PollServer waits up to
    // three intervals before asking again.
    bool StatusOutstanding = false;
    qint64 StatusSentAt = 0;
    bool SentStatus = false; // StatusSentAt holds a time
    // In the first reply of a session, new client rows are only baselines, and vanished rows raise
    // no alerts.
    bool FirstReplyOfSession = true;
    // Compared with a new client's online time to tell whether it logged in after the previous
    // reply.
    qint64 PreviousReplyAt = 0;
    // Cleared at each new session, so readers are asked again after a reconnect.
    std::unordered_map<QString, qint64> ReaderDetailsAskedAt; // this session, by thread id

    // replies being received
    QStringList StatusLines;
    // Kept per thread id, so details replies of different threads that interleave on the link are
    // not mixed.
    std::unordered_map<QString, QStringList> DetailsLines; // by thread id

    // counters of the client rows by thread id, and when a row's ECM counters last grew (with its response time)
    std::unordered_map<QString, TCounters> Counters;
    // Thread id to (time of last ECM growth, response ms). Entries older than a minute are dropped
    // in StatusReply, and the rest give AverageResponseMs.
    std::unordered_map<QString, std::pair<qint64, qint64>> Answered;
    std::deque<TPollSample> Recent; // the replies of the last 5 minutes
    std::set<TRowKey> Present;      // proxies and clients of the last reply

    // alerts by kind and subject
    std::map<std::pair<TAlertKind, QString>, TAlert> Open;
    // proxies with an open login alert seen logged in again, by label: since when
    std::map<QString, qint64> ProxyUpSince;
    // The last alert raised or resolved, as NewestAlert returns it.
    TAlert Newest;
    // alerts and resolutions to be emitted once the state is whole again
    std::deque<TAlert> Outbox;
};

// The clock defaults to wall time. SetClock replaces it, and every timestamp, poll and history
// minute is taken from it.
TServerModel::TServerModel(TLinkHub *Hub, QObject *Parent)
    : QObject(Parent), FHub(Hub), FClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The timer runs even without a hub. It then has no servers to poll.
    FTimer = new QTimer(this);
    FTimer->setInterval(TimerInterval);
    connect(FTimer, &QTimer::timeout, this, &TServerModel::Poll);
    FTimer->start();
    if (!FHub)
        return;
    FHub->SetStatusReceiver(this);
    connect(FHub, &TLinkHub::StatusLine, this, &TServerModel::TakeLine);
    connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Link, int) { Follow(Link); });
    connect(FHub, &TLinkHub::HealthChanged, this, &TServerModel::LinkHealthChanged);
    // Links that existed before the model are followed like ones added later.
    for (TMonitorLink *link : FHub->Links())
        Follow(link);
}

TServerModel::~TServerModel() = default;

void TServerModel::Follow(TMonitorLink *Link)
{
    // A null link or one already followed is ignored, so each link has one TServer.
    if (!Link || FServers.count(Link))
        return;
    auto server = std::make_unique<TServer>();
    server->Link = Link;
    FServers.emplace(Link, std::move(server));
    // Link is used here only as a map key. Once it is destroyed the entry and its state are gone,
    // and ServerOf returns null for it.
    connect(Link, &QObject::destroyed, this, [this, Link] { FServers.erase(Link); });
    // Evaluates the link's health at once, so a link that is already answering starts its session
    // and polling now.
    LinkHealthChanged(Link);
}

void TServerModel::SetSettings(const TServerModelSettings &Value)
{
    FSettings = Value;
}

void TServerModel::SetClock(TClock Value)
{
    FClock = std::move(Value);
}

void TServerModel::SetPageVisible(TMonitorLink *Link, bool Visible)
{
    TServer *server = ServerOf(Link);
    if (!server)
        return;
    server->Visible = Visible;
    // Becoming visible asks for status at once, unless a request is still outstanding and younger
    // than three intervals.
    if (Visible)
        PollServer(*server, FClock(), true);
}

void TServerModel::RequestDetails(TMonitorLink *Link, const QString &Tid)
{
    // The reply arrives later through TakeLine as "[D" lines.
    if (Link)
        Link->Send(u"details "_s + Tid);
}

const TServerState *TServerModel::State(const TMonitorLink *Link) const
{
    const TServer *server = ServerOf(Link);
    // The pointer stays valid until the link is destroyed.
    return server ? &server->State : nullptr;
}

std::vector<TAlert> TServerModel::OpenAlerts(const TMonitorLink *Link) const
{
    std::vector<TAlert> result;
    // The alerts come in the order of their (kind, subject) key.
    if (const TServer *server = ServerOf(Link))
        for (const auto &[key, alert] : server->Open)
            result.push_back(alert);
    return result;
}

TAlert TServerModel::NewestAlert(const TMonitorLink *Link) const
{
    const TServer *server = ServerOf(Link);
    return server ? server->Newest : TAlert();
}

void TServerModel::LinkHealthChanged(TMonitorLink *Link)
{
    TServer *server = ServerOf(Link);
    if (!server)
        return;
    const qint64 now = FClock();
    const bool answering = Link->Answering();
    // Raise does nothing while a NoAnswer alert is already open, so repeated health changes raise
    // it once.
    if (Link->Health().Started() && Link->Health().State() == TLinkState::NoAnswer)
        Raise(*server, TAlertKind::NoAnswer, {}, u"no answer"_s, now);
    // Only the change to answering starts a new session. Any other change just records the flag
    // and flushes queued alerts.
    if (answering == server->Answering || !answering) {
        server->Answering = answering;
        SendAlerts(Link);
        return;
    }
    server->Answering = answering;
    // a new session: what the server said before may be stale, and it may be another server version now
    Resolve(*server, TAlertKind::NoAnswer, {}, u"answering again"_s, now);
    server->FirstReplyOfSession = true;
    server->StatusOutstanding = false;
    server->StatusLines.clear();
    server->DetailsLines.clear();
    server->Counters.clear();
    server->State.RawReply.clear();
    server->ReaderDetailsAskedAt.clear();
    if (Link->Health().PreviousState() != TLinkState::Connecting)
        Link->Send(u"version"_s); // the hub asks at connect
    // Thread 0's details give Version, System and DebugLevel, which DetailsReply reads.
    RequestDetails(Link, u"0"_s);
    PollServer(*server, now, true);
    SendAlerts(Link);
}

void TServerModel::Poll()
{
    const qint64 now = FClock();
    for (auto &[link, server] : FServers)
        PollServer(*server, now, false);
}

void TServerModel::PollServer(TServer &Server, qint64 Now, bool AtOnce)
{
    // A server that is not answering is never polled, and its timing stays as it was.
    if (!Server.Link->Answering())
        return;
    // The intervals are compared with ms differences. For example, with an interval of 5000 and a
    // request sent at t still unanswered, nothing is sent at t+6000, and the request is given up
    // and sent again from t+15000.
    const qint64 interval = Server.Visible ? FSettings.VisiblePollInterval : FSettings.PollInterval;
    const qint64 since = Now - Server.StatusSentAt;
    bool due = !Server.SentStatus || AtOnce || since >= interval;
    // a reply that got lost is given up after three intervals
    if (Server.StatusOutstanding && Server.SentStatus && since < 3 * interval)
        due = false;
    if (!due)
        return;
    Server.Link->Send(u"status"_s);
    Server.StatusSentAt = Now;
    Server.SentStatus = true;
    Server.StatusOutstanding = true;
}

void TServerModel::AskReaderDetails(TServer &Server, qint64 Now)
{
    if (!Server.Link->Answering())
        return;
    // Only reader rows are asked, and each thread id at most once per ReaderDetailsEvery within a
    // session.
    for (const TThreadRow &row : Server.State.Rows) {
        if (row.Kind != TThreadKind::Reader)
            continue;
        const auto it = Server.ReaderDetailsAskedAt.find(row.Tid);
        if (it != Server.ReaderDetailsAskedAt.end() && Now - it->second < ReaderDetailsEvery)
            continue;
        Server.ReaderDetailsAskedAt[row.Tid] = Now;
        RequestDetails(Server.Link, row.Tid);
    }
}

void TServerModel::TakeLine(TMonitorLink *Link, const QString &Text)
{
    TServer *server = ServerOf(Link);
    // Lines shorter than 3 characters or not starting with '[' are not status traffic.
    if (!server || Text.size() < 3 || Text.at(0) != u'[')
        return;
    const QChar type = Text.at(1);
    const QChar place = Text.at(2); // B first, - middle, E last, S single
    if (type == u'I') {
        // A first or single line starts a fresh reply and drops any partial one left by a lost end
        // line.
        if (place == u'B' || place == u'S')
            server->StatusLines.clear();
        server->StatusLines.append(Text);
        if (place == u'E' || place == u'S')
            StatusReply(*server, std::exchange(server->StatusLines, {}));
    } else if (type == u'D') {
        const qsizetype bracket = Text.indexOf(u']');
        // The tid lies between the ']' of the prefix and the first '|' after it.
        const qsizetype bar = Text.indexOf(u'|', bracket + 1);
        if (bracket < 0 || bar < 0)
            return;
        const QString tid = QStringView(Text).mid(bracket + 1, bar - bracket - 1).trimmed().toString();
        QStringList &lines = server->DetailsLines[tid];
        if (place == u'B' || place == u'S')
            lines.clear();
        lines.append(Text);
        if (place == u'E' || place == u'S') {
            // The reply is moved out before the erase because lines refers into the map entry.
            const QStringList reply = std::exchange(lines, {});
            server->DetailsLines.erase(tid);
            DetailsReply(*server, tid, reply);
        }
    } else if (type == u'V') {
        QString version, system;
        if (!ParseVersionReply(Text, version, system))
            return;
        // An unchanged version reply emits no ServerChanged.
        if (version == server->State.Version && system == server->State.System)
            return;
        server->State.Version = version;
        server->State.System = system;
        Q_EMIT ServerChanged(Link);
    }
}

void TServerModel::DetailsReply(TServer &Server, const QString &Tid, const QStringList &Lines)
{
    TThreadDetails details = ParseDetailsReply(Lines);
    TServerState &state = Server.State;
    bool serverChanged = false;
    // Only thread 0's key=value reply updates the server fields. Empty values keep the old ones,
    // and DebugLevel is taken only when it reads as an integer.
    if (Tid == u"0"_s && details.Kind == TThreadDetails::TKind::Server) {
        const QString version = details.Field(u"Version"_s);
        const QString system = details.Field(u"System"_s);
        bool ok = false;
        const int debugLevel = details.Field(u"DebugLevel"_s).toInt(&ok);
        serverChanged = version != state.Version || system != state.System || (ok && debugLevel != state.DebugLevel);
        if (!version.isEmpty())
            state.Version = version;
        if (!system.isEmpty())
            state.System = system;
        if (ok)
            state.DebugLevel = debugLevel;
    }
    // Reader replies are checked for expiring entitlements before being stored.
    if (details.Kind == TThreadDetails::TKind::Reader)
        EntitlementAlerts(Server, Tid, details, FClock());
    // Each thread id keeps only its latest details.
    state.Details[Tid] = std::move(details);
    TMonitorLink *link = Server.Link;
    Q_EMIT DetailsChanged(link, Tid);
    // A DetailsChanged slot may end the link and free Server, so the link is looked up again
    // before using it.
    if (serverChanged && ServerOf(link))
        Q_EMIT ServerChanged(link);
    SendAlerts(link);
}

void TServerModel::StatusReply(TServer &Server, QStringList Lines)
{
    const qint64 now = FClock();
    TServerState &state = Server.State;
    // Taken before anything changes, so the end of the method can tell whether the derived values
    // moved.
    const auto before = Summary(state);
    Server.StatusOutstanding = false;

    // rows: a line as received before at the same place is not read again
    const qsizetype count = Lines.size();
    const qsizetype oldCount = state.RawReply.size();
    bool linesChanged = count != oldCount;
    // When the count changed, rows may have shifted, so thread ids and labels may no longer be at
    // their old places.
    bool rowsMoved = count != oldCount; // thread ids or labels may no longer be where they were
    // Existing rows are kept in place, which lets unchanged lines skip parsing.
    state.Rows.resize(std::size_t(count));
    TPollSample sample;
    sample.Time = now;
    const bool firstReply = Server.FirstReplyOfSession;
    const qint64 sincePrevious = now - Server.PreviousReplyAt;
    for (qsizetype i = 0; i < count; ++i) {
        const QString &line = Lines.at(i);
        // A line equal to the one received at the same index keeps its parsed row, adds no growth
        // and raises no alerts.
        if (i < oldCount && state.RawReply.at(i) == line)
            continue;
        linesChanged = true;
        TThreadRow row = ParseThreadRow(line);
        TThreadRow &old = state.Rows[std::size_t(i)];
        if (i >= oldCount || old.Tid != row.Tid || old.Kind != row.Kind || old.Label != row.Label)
            rowsMoved = true;
        if (row.Kind == TThreadKind::Client) {
            // Named now_ because now already holds the clock time.
            const TCounters now_ = CountersOf(row);
            auto it = Server.Counters.find(row.Tid);
            TCounters growth;
            // For example, Found 130 against a stored 100 gives a growth of 30, and 130 becomes
            // the new stored value.
            if (it != Server.Counters.end()) {
                growth = {Growth(now_.Found, it->second.Found),       Growth(now_.NotFound, it->second.NotFound),
                          Growth(now_.Timeouts, it->second.Timeouts), Growth(now_.Cache, it->second.Cache),
                          Growth(now_.EmmOk, it->second.EmmOk),       Growth(now_.EmmNotOk, it->second.EmmNotOk)};
                it->second = now_;
            } else {
                // a row new since the last reply is a baseline, unless it logged in after that reply
                if (!firstReply && row.OnlineSeconds * 1000 <= sincePrevious)
                    growth = {std::max<qint64>(now_.Found, 0),    std::max<qint64>(now_.NotFound, 0),
                              std::max<qint64>(now_.Timeouts, 0), std::max<qint64>(now_.Cache, 0),
                              std::max<qint64>(now_.EmmOk, 0),    std::max<qint64>(now_.EmmNotOk, 0)};
                Server.Counters.emplace(row.Tid, now_);
            }
            Add(sample.Sum, growth);
            // Only ECM activity records a response time. A row whose ECM counters grew in the last
            // minute takes part in the average through Answered.
            if (growth.Found + growth.NotFound + growth.Timeouts + growth.Cache > 0) {
                Server.Answered[row.Tid] = {now, row.ResponseMs()};
                if (row.ResponseMs() > 0) {
                    sample.ResponseSumMs += row.ResponseMs();
                    ++sample.ResponseCount;
                }
            }
        }
        // Alerts are judged only for rows whose line changed.
        RowAlerts(Server, row, now);
        old = std::move(row);
    }
    // Kept for the comparison with the next reply.
    state.RawReply = std::move(Lines);
    // a proxy waiting to be confirmed logged in is judged again even when its line did not change
    if (!Server.ProxyUpSince.empty())
        for (const TThreadRow &row : state.Rows)
            if (row.Kind == TThreadKind::Proxy && Server.ProxyUpSince.count(row.Label) != 0)
                RowAlerts(Server, row, now);

    // The counts are rebuilt only when some line changed. Uptime is -1 when the reply has no
    // server row.
    if (linesChanged) {
        state.ReadersOk = state.ReadersTotal = state.ProxiesUp = state.ProxiesTotal = 0;
        state.ClientsActive = state.ClientsConnected = 0;
        state.UptimeSeconds = -1;
        for (const TThreadRow &row : state.Rows) {
            switch (row.Kind) {
            case TThreadKind::Server:
                state.UptimeSeconds = row.OnlineSeconds;
                break;
            case TThreadKind::Reader:
                ++state.ReadersTotal;
                state.ReadersOk += row.CardState() == TCardState::Inserted ? 1 : 0;
                break;
            case TThreadKind::Proxy:
                ++state.ProxiesTotal;
                state.ProxiesUp += TServerState::ProxyLogin(row) == TProxyLogin::Up ? 1 : 0;
                break;
            case TThreadKind::Client:
                ++state.ClientsConnected;
                // A client idle for less than 60 s counts as active.
                state.ClientsActive += row.IdleSeconds < 60 ? 1 : 0;
                break;
            default:
                break;
            }
        }
    }
    // Pruning the counters and judging presence are needed only when thread ids or labels changed.
    if (rowsMoved) {
        // the counters of threads that are gone are forgotten
        std::unordered_map<QString, TCounters> counters;
        for (const TThreadRow &row : state.Rows) {
            const auto it = Server.Counters.find(row.Tid);
            if (it != Server.Counters.end())
                counters.emplace(it->first, it->second);
        }
        Server.Counters.swap(counters);
        PresenceAlerts(Server, now);
    }

    // counts over time
    state.Totals.Found += sample.Sum.Found;
    state.Totals.NotFound += sample.Sum.NotFound;
    state.Totals.Timeouts += sample.Sum.Timeouts;
    state.Totals.Cache += sample.Sum.Cache;
    state.Totals.EmmOk += sample.Sum.EmmOk;
    state.Totals.EmmNotOk += sample.Sum.EmmNotOk;
    Server.Recent.push_back(sample);
    // Recent keeps the samples newer than five minutes.
    while (!Server.Recent.empty() && Server.Recent.front().Time <= now - ShareWindow)
        Server.Recent.pop_front();
    TCounters minute;
    // The per-minute figures are the sums of the samples from the last 60 s, not rates scaled to a
    // minute. For example, replies every 10 s each finding 40 give six samples and a figure of
    // 240.
    for (auto it = Server.Recent.rbegin(); it != Server.Recent.rend() && it->Time > now - Minute; ++it)
        Add(minute, it->Sum);
    state.EcmFoundPerMinute = minute.Found;
    state.EcmNotFoundPerMinute = minute.NotFound;
    state.TimeoutsPerMinute = minute.Timeouts;
    state.CachePerMinute = minute.Cache;
    state.EmmOkPerMinute = minute.EmmOk;
    state.EmmNotOkPerMinute = minute.EmmNotOk;

    qint64 responseSum = 0;
    int responseCount = 0;
    for (auto it = Server.Answered.begin(); it != Server.Answered.end();) {
        // Clients whose ECM counters did not grow in the last minute leave the average.
        if (it->second.first <= now - Minute) {
            it = Server.Answered.erase(it);
            continue;
        }
        if (it->second.second > 0) {
            responseSum += it->second.second;
            ++responseCount;
        }
        ++it;
    }
    // -1 when no client answered with a positive response time in the last minute.
    state.AverageResponseMs = responseCount ? double(responseSum) / responseCount : -1;

    // the history: one sample per wall-clock minute, the minutes without a reply as zero samples
    const qint64 minuteStart = now - now % Minute;
    std::deque<TMinuteSample> &history = state.History;
    // A history minute later than now means the clock went back, and the old samples no longer
    // line up.
    if (!history.empty() && history.back().MinuteStart > minuteStart)
        history.clear(); // the clock went back
    // Minutes since the last sample are filled with zero samples, but never from further back than
    // 60 minutes. After three hours without a reply, 61 samples are pushed and the oldest is
    // trimmed below.
    qint64 next = history.empty() ? minuteStart : history.back().MinuteStart + Minute;
    if (minuteStart - next > qint64(HistoryMinutes) * Minute)
        next = minuteStart - qint64(HistoryMinutes) * Minute;
    for (; next <= minuteStart; next += Minute) {
        TMinuteSample empty;
        empty.MinuteStart = next;
        history.push_back(empty);
    }
    // The newest sample is now's minute, and the whole reply's growth is added to it.
    TMinuteSample &current = history.back();
    current.Found += sample.Sum.Found;
    current.NotFound += sample.Sum.NotFound;
    current.Timeouts += sample.Sum.Timeouts;
    current.Cache += sample.Sum.Cache;
    current.EmmOk += sample.Sum.EmmOk;
    current.EmmNotOk += sample.Sum.EmmNotOk;
    current.ResponseSumMs += sample.ResponseSumMs;
    current.ResponseCount += sample.ResponseCount;
    while (history.size() > HistoryMinutes)
        history.pop_front();

    state.HasStatus = true;
    state.StatusAt = now;
    Server.FirstReplyOfSession = false;
    Server.PreviousReplyAt = now;
    // The not-found share is judged after every reply, including replies in which no line changed.
    NotFoundAlert(Server, now);

    TMonitorLink *link = Server.Link;
    // ServerChanged is emitted when some line changed or any derived value differs from before.
    if (linesChanged || before != Summary(state))
        Q_EMIT ServerChanged(link);
    // A ServerChanged slot may end the link, so the server is looked up again.
    if (TServer *server = ServerOf(link))
        AskReaderDetails(*server, now);
    SendAlerts(link);
}

void TServerModel::SendAlerts(TMonitorLink *Link)
{
    // a slot may end the link, and the server with it
    while (TServer *server = ServerOf(Link)) {
        if (server->Outbox.empty())
            return;
        const TAlert alert = server->Outbox.front();
        server->Outbox.pop_front();
        Q_EMIT AlertRaised(Link, alert);
    }
}

void TServerModel::RowAlerts(TServer &Server, const TThreadRow &Row, qint64 Now)
{
    // A card that is inserted resolves the reader's alert, and a row that is not a reader changes
    // nothing. Any other card state raises an alert.
    if (Row.Kind == TThreadKind::Reader) {
        const TCardState card = Row.CardState();
        if (card == TCardState::Inserted)
            Resolve(Server, TAlertKind::Reader, Row.Label, u"reader %1: card inserted"_s.arg(Row.Label), Now);
        else if (card != TCardState::NotAReader)
            Raise(Server, TAlertKind::Reader, Row.Label, u"reader %1: card %2"_s.arg(Row.Label, CardStateWords(card)),
                  Now);
    } else if (Row.Kind == TThreadKind::Proxy) {
        // a proxy whose login the server refuses reconnects every few seconds and looks logged in for a moment
        // each time: it is back once it has stayed logged in for ProxyUpConfirm
        if (TServerState::ProxyLogin(Row) == TProxyLogin::Lost) {
            // A lost login restarts the confirmation, so ProxyUpConfirm must pass again without
            // interruption.
            Server.ProxyUpSince.erase(Row.Label);
            Raise(Server, TAlertKind::ProxyLogin, Row.Label, u"proxy %1 lost its login"_s.arg(Row.Label), Now);
        } else if (Server.Open.count({TAlertKind::ProxyLogin, Row.Label}) != 0) {
            // try_emplace keeps the time the proxy was first seen up. For example, seen up at 0,
            // still open at 4000, and resolved at the reply at or after 10000.
            const qint64 since = Server.ProxyUpSince.try_emplace(Row.Label, Now).first->second;
            if (Now - since >= ProxyUpConfirm) {
                Server.ProxyUpSince.erase(Row.Label);
                Resolve(Server, TAlertKind::ProxyLogin, Row.Label, u"proxy %1 logged in again"_s.arg(Row.Label), Now);
            }
        }
    }
}

void TServerModel::PresenceAlerts(TServer &Server, qint64 Now)
{
    // Proxies and clients are keyed by kind and label, not thread id, so a client that returns
    // under a new id counts as present.
    std::set<TRowKey> present;
    for (const TThreadRow &row : Server.State.Rows)
        if (row.Kind == TThreadKind::Proxy || row.Kind == TThreadKind::Client)
            present.emplace(row.Kind, row.Label);
    // rows vanish only between two replies of one session
    if (!Server.FirstReplyOfSession) {
        for (const TRowKey &key : Server.Present) {
            if (present.count(key))
                continue;
            if (key.first == TThreadKind::Proxy)
                Raise(Server, TAlertKind::ProxyGone, key.second, u"proxy %1 is gone"_s.arg(key.second), Now);
            else if (FSettings.ClientAlerts)
                Raise(Server, TAlertKind::ClientGone, key.second, u"client %1 is gone"_s.arg(key.second), Now);
        }
    }
    // Resolve does nothing without an open alert, so every present row can be passed.
    for (const TRowKey &key : present) {
        if (key.first == TThreadKind::Proxy)
            Resolve(Server, TAlertKind::ProxyGone, key.second, u"proxy %1 is back"_s.arg(key.second), Now);
        else
            Resolve(Server, TAlertKind::ClientGone, key.second, u"client %1 is back"_s.arg(key.second), Now);
    }
    Server.Present.swap(present);
}

void TServerModel::NotFoundAlert(TServer &Server, qint64 Now)
{
    TCounters sum;
    for (const TPollSample &sample : Server.Recent)
        Add(sum, sample.Sum);
    // The ECMs of the last five minutes: found, cache, not found and timeouts.
    const qint64 ecms = sum.Found + sum.Cache + sum.NotFound + sum.Timeouts;
    // Rounded half up. For example, 7 not found of 40 ECMs gives (700 + 20) / 40 = 18.
    const qint64 percent = ecms > 0 ? (sum.NotFound * 100 + ecms / 2) / ecms : 0;
    const QString text = u"ECM not found %1 % over 5 min (%2 of %3)"_s.arg(percent).arg(sum.NotFound).arg(ecms);
    // The alert is raised when the share is strictly above the threshold and there are at least
    // NotFoundMinimum ECMs, and resolved at or below the threshold. Above the threshold but with
    // too few ECMs, an open alert stays open. For example, with a threshold of 10, 7 of 40 gives
    // 700 > 400.
    if (sum.NotFound * 100 > qint64(FSettings.NotFoundThreshold) * ecms && ecms >= FSettings.NotFoundMinimum)
        Raise(Server, TAlertKind::NotFoundShare, {}, text, Now);
    else if (sum.NotFound * 100 <= qint64(FSettings.NotFoundThreshold) * ecms)
        Resolve(Server, TAlertKind::NotFoundShare, {}, text, Now);
}

void TServerModel::EntitlementAlerts(TServer &Server, const QString &Tid, const TThreadDetails &Details, qint64 Now)
{
    // The label comes from the reply's Reader field, or otherwise from the status row with the
    // same thread id.
    QString label = Details.Field(u"Reader"_s);
    if (label.isEmpty())
        for (const TThreadRow &row : Server.State.Rows)
            if (row.Tid == Tid)
                label = row.Label;
    // Today is the local date at Now.
    const QDate today = QDateTime::fromMSecsSinceEpoch(Now).date();
    const QString prefix = label + u' ';
    std::set<QString> expiring;
    for (const TEntitlement &item : Details.Entitlements) {
        // Only active entitlements with a readable date at most ExpiryWarningDays away are
        // alerted. Dates already past count too, since daysTo is then negative.
        if (!item.Active || !item.ExpireDate.isValid() || today.daysTo(item.ExpireDate) > FSettings.ExpiryWarningDays)
            continue;
        // The subject starts with the reader's label and a blank, which ties it to this reader for
        // the resolving pass below.
        const QString subject = prefix + item.Caid + u':' + item.Provid + u':' + item.Id;
        expiring.insert(subject);
        Raise(Server, TAlertKind::Entitlement, subject,
              u"reader %1: entitlement %2:%3 %4 expires on %5"_s.arg(label, item.Caid, item.Provid, item.Name,
                                                                     item.ExpireDate.toString(u"yyyy-MM-dd"_s)),
              Now);
    }
    // The alerts are collected first because Resolve erases from Open.
    std::vector<TAlert> resolved;
    for (const auto &[key, alert] : Server.Open)
        if (key.first == TAlertKind::Entitlement && key.second.startsWith(prefix) && !expiring.count(key.second))
            resolved.push_back(alert);
    for (const TAlert &alert : resolved) {
        QString text = alert.Text;
        // "... expires on 2026-01-31" becomes "... no longer expires soon".
        const qsizetype at = text.lastIndexOf(u" expires on "_s);
        text = (at >= 0 ? text.left(at) : text) + u" no longer expires soon"_s;
        Resolve(Server, TAlertKind::Entitlement, alert.Subject, text, Now);
    }
}

void TServerModel::Raise(TServer &Server, TAlertKind Kind, const QString &Subject, const QString &Text, qint64 Now)
{
    const auto key = std::make_pair(Kind, Subject);
    // Only one alert per kind and subject is open at a time. Repeated raises are dropped until it
    // is resolved.
    if (Server.Open.count(key))
        return;
    TAlert alert;
    alert.Time = Now;
    alert.Server = Server.Link->Name();
    alert.Kind = Kind;
    alert.Subject = Subject;
    alert.Text = Text;
    Server.Open.emplace(key, alert);
    Server.Newest = alert;
    Server.Outbox.push_back(alert);
}

void TServerModel::Resolve(TServer &Server, TAlertKind Kind, const QString &Subject, const QString &Text, qint64 Now)
{
    const auto it = Server.Open.find(std::make_pair(Kind, Subject));
    if (it == Server.Open.end())
        return;
    // The resolution copies the open alert, so it keeps its server, kind and subject with the new
    // time and text.
    TAlert alert = it->second;
    Server.Open.erase(it);
    alert.Time = Now;
    alert.Text = Text;
    alert.Resolution = true;
    Server.Newest = alert;
    Server.Outbox.push_back(alert);
}

TServerModel::TServer *TServerModel::ServerOf(const TMonitorLink *Link) const
{
    // Null for a link never followed or already destroyed. Callers check this after emitting
    // signals.
    const auto it = FServers.find(Link);
    return it == FServers.end() ? nullptr : it->second.get();
}
