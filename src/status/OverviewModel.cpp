/*
 * Shows one row per hub link, and each row holds precomputed display texts, sort values and the
 * last hour's ECM history. Rows come from the hub's links and LinkAdded, and are removed when a
 * link object is destroyed. Refresh recomputes a row on the hub's health and connection signals
 * and on server model changes. State and newest alert are read through FStateOf and FAlertOf;
 * these default to the server model, and SetSources can replace them.
 */
#include "status/OverviewModel.h"

#include "console/LinkHub.h"
#include "protocol/MonitorLink.h"
#include "status/ServerModel.h"
#include "status/ThreadSectionModel.h"

#include <QDateTime>

#include <cmath>

TOverviewModel::TOverviewModel(TLinkHub *Hub, TServerModel *Servers, QObject *Parent)
    : QAbstractTableModel(Parent), FHub(Hub), FServers(Servers),
      FStateOf([Servers](const TMonitorLink *Link) { return Servers->State(Link); }),
      FAlertOf([Servers](const TMonitorLink *Link) { return Servers->NewestAlert(Link); })
{
    for (TMonitorLink *link : FHub->Links())
        AddLink(link);
    connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Link) { AddLink(Link); });
    connect(FHub, &TLinkHub::HealthChanged, this, &TOverviewModel::Refresh);
    connect(FHub, &TLinkHub::Connected, this, &TOverviewModel::Refresh);
    connect(FHub, &TLinkHub::Failed, this, &TOverviewModel::Refresh);
    connect(FServers, &TServerModel::ServerChanged, this, &TOverviewModel::Refresh);
    connect(FServers, &TServerModel::AlertRaised, this, [this](TMonitorLink *Link) { Refresh(Link); });
}

void TOverviewModel::SetSources(TStateOf StateOf, TAlertOf AlertOf)
{
    FStateOf = std::move(StateOf);
    FAlertOf = std::move(AlertOf);
    RefreshAll();
}

int TOverviewModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TOverviewModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TOverviewModel::data(const QModelIndex &Index, int Role) const
{
    // These checks guard FRows and Texts and Sort, which hold ColumnCount entries each after
    // Compute.
    if (!Index.isValid() || Index.row() >= rowCount() || Index.column() >= ColumnCount)
        return {};
    const TRow &row = FRows[std::size_t(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
        return row.Texts[Index.column()];
    case SortRole:
        return row.Sort[Index.column()];
    case HistoryRole:
        return Index.column() == colHistory ? QVariant::fromValue(row.History) : QVariant();
    case Qt::ToolTipRole:
        // Tooltips are read live rather than from the row: the link's health summary, and the
        // alert marker text when there is an alert (Time 0 means none).
        if (Index.column() == colLink)
            return row.Link->HealthSummary();
        if (Index.column() == colAlert) {
            const TAlert alert = FAlertOf(row.Link);
            return alert.Time == 0 ? QVariant() : QVariant(AlertMarkerText(alert));
        }
        return {};
    case Qt::TextAlignmentRole:
        // Right-aligns every column whose enum value lies from colUptime to colResponse.
        if (Index.column() >= colUptime && Index.column() <= colResponse)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TOverviewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    static const char *const titles[ColumnCount] = {"Server",   "Link",      "Version",     "Uptime",
                                                    "Readers",  "Proxies",   "Clients",     "ECM",
                                                    "Response", "Last hour", "Newest alert"};
    return Section >= 0 && Section < ColumnCount ? QString::fromLatin1(titles[Section]) : QVariant();
}

TMonitorLink *TOverviewModel::Link(int Row) const
{
    return Row >= 0 && Row < rowCount() ? FRows[std::size_t(Row)].Link : nullptr;
}

int TOverviewModel::RowOf(const TMonitorLink *Link) const
{
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Link == Link)
            return static_cast<int>(i);
    }
    return -1;
}

void TOverviewModel::Refresh(TMonitorLink *Link)
{
    const int r = RowOf(Link);
    if (r < 0)
        return;
    TRow &row = FRows[std::size_t(r)];
    TRow next;
    next.Link = Link;
    Compute(next);
    // first and last bound the changed columns, so one dataChanged covers them, including
    // unchanged columns in between. Only Texts and History are compared, so a change in Sort alone
    // emits nothing.
    int first = ColumnCount;
    int last = -1;
    for (int c = 0; c < ColumnCount; ++c) {
        const bool changed = c == colHistory ? next.History != row.History : next.Texts[c] != row.Texts[c];
        if (changed) {
            first = std::min(first, c);
            last = c;
        }
    }
    row = std::move(next);
    if (last >= 0)
        Q_EMIT dataChanged(index(r, first), index(r, last));
}

void TOverviewModel::RefreshAll()
{
    // Iterates over a copy of the rows, so the loop does not walk FRows while Refresh assigns into
    // it.
    for (const TRow &row : std::vector<TRow>(FRows))
        Refresh(row.Link);
}

QString TOverviewModel::EcmText(qint64 FoundPerMinute, qint64 NotFoundPerMinute)
{
    const qint64 total = FoundPerMinute + NotFoundPerMinute;
    // A total of zero gives "0/min" without dividing. For example, 45 found and 5 not found give
    // "50/min, 90.0 % found".
    if (total <= 0)
        return QStringLiteral("0/min");
    const double share = 100.0 * double(FoundPerMinute) / double(total);
    return QStringLiteral("%1/min, %2 % found").arg(total).arg(share, 0, 'f', 1);
}

void TOverviewModel::AddLink(TMonitorLink *Link)
{
    // A link that is already listed is not added a second time.
    if (RowOf(Link) >= 0)
        return;
    TRow row;
    row.Link = Link;
    Compute(row);
    const int r = rowCount();
    beginInsertRows({}, r, r);
    FRows.push_back(std::move(row));
    endInsertRows();
    // the hub frees its links without a signal of its own
    connect(Link, &QObject::destroyed, this, &TOverviewModel::LinkGone);
}

void TOverviewModel::LinkGone(QObject *Link)
{
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        // Compares pointers only; the link is being destroyed, so it is not dereferenced.
        if (static_cast<QObject *>(FRows[i].Link) != Link)
            continue;
        beginRemoveRows({}, int(i), int(i));
        FRows.erase(FRows.begin() + std::ptrdiff_t(i));
        endRemoveRows();
        return;
    }
}

void TOverviewModel::Compute(TRow &Row) const
{
    const TMonitorLink *link = Row.Link;
    Row.Texts = QStringList(ColumnCount, QString());
    Row.Sort = QList<QVariant>(ColumnCount, QVariant());
    Row.History = {};

    Row.Texts[colServer] = link->Name();
    const TLinkHealth &health = link->Health();
    Row.Texts[colLink] = health.Started() ? LinkStateText(health.State()) : QStringLiteral("not connected");
    // Sorts by the state's enum value, with -1 for links that are not started so they sort before
    // the others.
    Row.Sort[colLink] = health.Started() ? int(health.State()) : -1;

    const TServerState *state = FStateOf(link);
    // Version and uptime show whenever a state exists; the counts below need a status reply.
    if (state) {
        Row.Texts[colVersion] = state->Version;
        Row.Texts[colUptime] = DurationText(state->UptimeSeconds);
        Row.Sort[colUptime] = state->UptimeSeconds;
    }
    if (state && state->HasStatus) {
        const auto pair = [](int Part, int Whole) { return QStringLiteral("%1/%2").arg(Part).arg(Whole); };
        Row.Texts[colReaders] = pair(state->ReadersOk, state->ReadersTotal);
        Row.Sort[colReaders] = state->ReadersTotal - state->ReadersOk; // the most readers down first
        Row.Texts[colProxies] = pair(state->ProxiesUp, state->ProxiesTotal);
        Row.Sort[colProxies] = state->ProxiesTotal - state->ProxiesUp;
        Row.Texts[colClients] = pair(state->ClientsActive, state->ClientsConnected);
        Row.Sort[colClients] = state->ClientsActive;
        Row.Texts[colEcm] = EcmText(state->EcmFoundPerMinute, state->EcmNotFoundPerMinute);
        Row.Sort[colEcm] = state->EcmFoundPerMinute + state->EcmNotFoundPerMinute;
        // A negative average leaves the text empty, but the negative value is still used for
        // sorting.
        if (state->AverageResponseMs >= 0)
            Row.Texts[colResponse] = QStringLiteral("%1 ms").arg(std::lround(state->AverageResponseMs));
        Row.Sort[colResponse] = state->AverageResponseMs;
        // the minute still running is left out: its counts are not complete
        for (const TMinuteSample &sample : state->History) {
            // Only the last sample is checked: it is dropped if its minute, MinuteStart plus 60000
            // ms, ends after StatusAt. A minute starting at 120000 with the status at 150000 is
            // dropped.
            if (&sample == &state->History.back() && sample.MinuteStart + 60000 > state->StatusAt)
                break;
            Row.History.Found.append(sample.Found);
            Row.History.NotFound.append(sample.NotFound);
        }
        // The history column sorts by all requests of the kept minutes, found plus not found.
        qint64 total = 0;
        for (int i = 0; i < Row.History.Found.size(); ++i)
            total += Row.History.Found[i] + Row.History.NotFound[i];
        Row.Sort[colHistory] = total;
    }

    const TAlert alert = FAlertOf(link);
    if (alert.Time != 0) {
        const QString time = QDateTime::fromMSecsSinceEpoch(alert.Time).toString(QStringLiteral("hh:mm:ss"));
        Row.Texts[colAlert] =
            QStringLiteral("%1 %2: %3")
                .arg(time, alert.Resolution ? QStringLiteral("resolved") : QStringLiteral("alert"), alert.Text);
        Row.Sort[colAlert] = alert.Time;
    }
    // Columns without a sort value sort by their text, so every cell has a valid SortRole.
    for (int c = 0; c < ColumnCount; ++c) {
        if (!Row.Sort[c].isValid())
            Row.Sort[c] = Row.Texts[c];
    }
}
