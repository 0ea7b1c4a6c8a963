/*
 * Turns parsed status rows into a table model for one section of a status page, beside free
 * helpers that put durations, idle times, ECM and EMM counts, response times and card states into
 * locale text and pick the tone colours. The constructor fixes the section's column list. Each row
 * is stored as a TLine whose cells LineOf builds once through CellOf, so data() only reads stored
 * values. SetRows keeps the rows of the section and either resets the model or edits it in place
 * with per-row inserts and removals and per-cell dataChanged, depending on whether the thread ids
 * keep their order. SetBackgrounds replaces the tone colours that ForegroundRole reads.
 */
#include "status/ThreadSectionModel.h"

#include "console/ConsoleColors.h"
#include "status/ServerState.h"

#include <QHash>
#include <QLocale>

#include <limits>

using namespace Qt::StringLiterals;

// Http, Other and Server all land in the Server section through the default branch, so a kind
// added later lands there too unless it gets a case.
TThreadSection SectionOf(TThreadKind Kind)
{
    switch (Kind) {
    case TThreadKind::Reader:
        return TThreadSection::Readers;
    case TThreadKind::Proxy:
        return TThreadSection::Proxies;
    case TThreadKind::Client:
        return TThreadSection::Clients;
    case TThreadKind::Monitor:
        return TThreadSection::Monitors;
    default:
        return TThreadSection::Server;
    }
}

QString SectionTitle(TThreadSection Section)
{
    switch (Section) {
    case TThreadSection::Server:
        return u"Server"_s;
    case TThreadSection::Readers:
        return u"Local readers"_s;
    case TThreadSection::Proxies:
        return u"Proxies"_s;
    case TThreadSection::Clients:
        return u"Clients"_s;
    case TThreadSection::Monitors:
        return u"Monitors"_s;
    }
    // Reached only for a value outside the named sections, which gets an empty title.
    return {};
}

namespace {

// The width is a minimum, not a limit: 5 gives "05" while 123 stays "123".
QString TwoDigits(qint64 Value)
{
    return u"%1"_s.arg(qlonglong(Value), 2, 10, QChar(u'0'));
}

} // namespace

// Example: 97445 s gives days 1, hours 97445 / 3600 = 27 % 24 = 3 and minutes 1624 % 60 = 4, so "1
// d 03:04" with the seconds dropped; 3725 s gives "01:02:05".
QString DurationText(qint64 Seconds)
{
    if (Seconds < 0)
        return {};
    const qint64 days = Seconds / 86400;
    // The hours are taken modulo 24 because whole days are shown separately; below a day this is
    // the plain hour count.
    const qint64 hours = Seconds / 3600 % 24;
    const qint64 minutes = Seconds / 60 % 60;
    if (days > 0)
        return u"%1 d %2:%3"_s.arg(QLocale().toString(days), TwoDigits(hours), TwoDigits(minutes));
    return u"%1:%2:%3"_s.arg(TwoDigits(hours), TwoDigits(minutes), TwoDigits(Seconds % 60));
}

// The never-active case is tested first because its idle value is the clock itself and would
// otherwise read as decades of idle days.
QString IdleText(const TThreadRow &Row)
{
    if (Row.NeverActiveSinceLogin())
        return u"never since login"_s;
    const qint64 s = Row.IdleSeconds;
    if (s < 0)
        return {};
    // The units shrink by range and truncate: 119 s reads "idle 1 min", and 3725 s reads "idle 1 h
    // 02 min" (3725 / 3600 = 1, 3725 / 60 % 60 = 2).
    if (s < 60)
        return u"idle %1 s"_s.arg(s);
    if (s < 3600)
        return u"idle %1 min"_s.arg(s / 60);
    if (s < 86400)
        return u"idle %1 h %2 min"_s.arg(s / 3600).arg(TwoDigits(s / 60 % 60));
    return u"idle "_s + DurationText(s);
}

// A total of zero or less gives "none", which also keeps the percentage from dividing by zero.
QString EcmText(qint64 Found, qint64 NotFound)
{
    const qint64 total = Found + NotFound;
    if (total <= 0)
        return u"none"_s;
    const QLocale locale;
    // Example: 1204 found and 3 not gives 1204 / 1207 = 99.75 %, shown with one decimal as 99.8.
    return u"%1 found, %2 not (%3 %)"_s.arg(locale.toString(Found), locale.toString(NotFound),
                                            locale.toString(100.0 * double(Found) / double(total), 'f', 1));
}

// Unlike EcmText there is no rate, only the two counts.
QString EmmText(qint64 Ok, qint64 NotOk)
{
    if (Ok + NotOk <= 0)
        return u"none"_s;
    const QLocale locale;
    return u"%1 ok, %2 not"_s.arg(locale.toString(Ok), locale.toString(NotOk));
}

// Zero still reads "0 ms"; CellOf calls this only for times above zero.
QString ResponseText(qint64 Ms)
{
    return Ms < 0 ? QString() : u"%1 ms"_s.arg(QLocale().toString(Ms));
}

// NotAReader breaks out to the empty text, so the Card cell of a row that is not a local reader
// shows nothing.
QString CardStateText(TCardState State)
{
    switch (State) {
    case TCardState::Unknown:
        return u"unknown"_s;
    case TCardState::NeedsInit:
        return u"needs init"_s;
    case TCardState::Inserted:
        return u"inserted"_s;
    case TCardState::Failure:
        return u"failure"_s;
    case TCardState::NoCard:
        return u"no card"_s;
    case TCardState::NotAReader:
        break;
    }
    return {};
}

// Normal returns an invalid colour, which data() turns into no ForegroundRole value, so the view
// keeps its palette's text colour.
QColor ToneColor(TCellTone Tone)
{
    // mid tones that keep their contrast on a light and on a dark base
    switch (Tone) {
    case TCellTone::Good:
        return QColor(0x2e, 0x9d, 0x3a);
    case TCellTone::Warning:
        return QColor(0xd0, 0x80, 0x00);
    case TCellTone::Bad:
        return QColor(0xe0, 0x35, 0x35);
    case TCellTone::Normal:
        break;
    }
    return {};
}

QColor ToneColor(TCellTone Tone, const QColor &Base, const QColor &AlternateBase)
{
    return ReadableColor(ToneColor(Tone), {Base, AlternateBase});
}

// ---------------------------------------------------------------------------------------------------------------

TThreadSectionModel::TThreadSectionModel(TThreadSection Section, QObject *Parent)
    : QAbstractTableModel(Parent), FSection(Section)
{
    // All four slots are filled so that FToneColors can be indexed by any tone before
    // SetBackgrounds is called; Normal stays invalid here and later.
    for (TCellTone tone : {TCellTone::Normal, TCellTone::Good, TCellTone::Warning, TCellTone::Bad})
        FToneColors[std::size_t(tone)] = ToneColor(tone);
    using C = TColumn;
    // The list is the display order and also the index of each cell in every TLine, which is what
    // data() and ColumnOf rely on. Only Readers shows Card and Emm, only Proxies shows Login, and
    // only Clients shows Channel and CaidSrvid.
    switch (Section) {
    case TThreadSection::Server:
        FColumns = {C::Tid, C::Label, C::Protocol, C::Address, C::Online, C::Idle};
        break;
    case TThreadSection::Readers:
        FColumns = {C::Tid, C::Label, C::Protocol, C::Card, C::Online, C::Idle, C::Ecm, C::Emm};
        break;
    case TThreadSection::Proxies:
        FColumns = {C::Tid, C::Label, C::Protocol, C::Address, C::Login, C::Online, C::Idle, C::Ecm, C::Response};
        break;
    case TThreadSection::Clients:
        FColumns = {C::Tid,       C::Label,  C::Protocol, C::Address, C::Channel,
                    C::CaidSrvid, C::Online, C::Idle,     C::Ecm,     C::Response};
        break;
    case TThreadSection::Monitors:
        FColumns = {C::Tid, C::Label, C::Protocol, C::Address, C::Online, C::Idle};
        break;
    }
}

// A linear search over at most ten columns; the first match is returned.
int TThreadSectionModel::ColumnOf(TColumn What) const
{
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i] == What)
            return int(i);
    }
    return -1;
}

// The table is flat: a valid parent asks for children, and there are none.
int TThreadSectionModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FLines.size());
}

int TThreadSectionModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TThreadSectionModel::data(const QModelIndex &Index, int Role) const
{
    // An index out of the current rows or columns gives an empty value instead of reading past the
    // vectors.
    if (!Index.isValid() || Index.row() >= int(FLines.size()) || Index.column() >= int(FColumns.size()))
        return {};
    const TLine &line = FLines[std::size_t(Index.row())];
    const TCell &cell = line.Cells[std::size_t(Index.column())];
    switch (Role) {
    case Qt::DisplayRole:
        return cell.Text;
    case SortRole:
        return cell.Sort;
    case ToneRole:
        return int(cell.Tone);
    // Every column of a row answers with the same thread id, so a view can find the thread from
    // any selected cell.
    case TidRole:
        return line.Tid;
    case Qt::ForegroundRole: {
        // An invalid colour (always for Normal) gives an empty value so the view falls back to its
        // own text colour.
        const QColor &color = FToneColors[std::size_t(cell.Tone)];
        return color.isValid() ? QVariant(color) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TThreadSectionModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Vertical headers and roles other than DisplayRole are left to the base class.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= int(FColumns.size()))
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (FColumns[std::size_t(Section)]) {
    case TColumn::Tid:
        return u"Thread ID"_s;
    case TColumn::Label:
        // The Label title depends on the section: readers and proxies list reader names, clients
        // and monitors user names, and the Server section falls through to "Label".
        switch (FSection) {
        case TThreadSection::Readers:
        case TThreadSection::Proxies:
            return u"Reader"_s;
        case TThreadSection::Clients:
        case TThreadSection::Monitors:
            return u"User"_s;
        case TThreadSection::Server:
            break;
        }
        return u"Label"_s;
    case TColumn::Protocol:
        return u"Protocol"_s;
    case TColumn::Address:
        return u"Address"_s;
    case TColumn::Card:
        return u"Card"_s;
    case TColumn::Login:
        return u"Login"_s;
    case TColumn::Channel:
        return u"Channel"_s;
    case TColumn::CaidSrvid:
        return u"CAID@Provider:Service"_s;
    case TColumn::Online:
        return u"Online"_s;
    case TColumn::Idle:
        return u"Idle"_s;
    case TColumn::Ecm:
        return u"ECM"_s;
    case TColumn::Emm:
        return u"EMM"_s;
    case TColumn::Response:
        return u"Last response"_s;
    }
    return {};
}

Qt::ItemFlags TThreadSectionModel::flags(const QModelIndex &Index) const
{
    // Cells can be selected but never edited.
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString TThreadSectionModel::Tid(int Row) const
{
    return Row >= 0 && Row < int(FLines.size()) ? FLines[std::size_t(Row)].Tid : QString();
}

// With duplicate thread ids the first row holding the id is returned.
int TThreadSectionModel::RowOf(const QString &Tid) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].Tid == Tid)
            return int(i);
    }
    return -1;
}

// Only Good, Warning and Bad are recomputed; Normal is left invalid so those cells keep the
// palette's text colour.
void TThreadSectionModel::SetBackgrounds(const QColor &Base, const QColor &AlternateBase)
{
    bool changed = false;
    for (TCellTone tone : {TCellTone::Good, TCellTone::Warning, TCellTone::Bad}) {
        const QColor colour = ToneColor(tone, Base, AlternateBase);
        // The assignment below still runs for every tone once changed is true, so all three
        // colours are always brought up to date.
        changed = changed || colour != FToneColors[std::size_t(tone)];
        FToneColors[std::size_t(tone)] = colour;
    }
    // One signal covers the whole table, and only when some colour differs; the emptiness test
    // keeps index() from being asked for row or column -1.
    if (changed && !FLines.empty() && !FColumns.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
}

// Text is what DisplayRole shows and Sort what SortRole gives: numeric columns store the number so
// that a view sorts by value, and text columns are lowered so case does not split the order.
TThreadSectionModel::TCell TThreadSectionModel::CellOf(const TThreadRow &Row, TColumn What) const
{
    TCell cell;
    switch (What) {
    case TColumn::Tid:
        cell.Text = Row.Tid;
        cell.Sort = Row.Tid;
        break;
    case TColumn::Label:
        cell.Text = Row.Label;
        cell.Sort = Row.Label.toLower();
        break;
    case TColumn::Protocol:
        cell.Text = Row.Protocol;
        cell.Sort = Row.Protocol.toLower();
        break;
    case TColumn::Address:
        // A port of zero or less shows the address alone; "host" with 12000 gives "host:12000".
        // Sorting uses this text, so ports compare as text.
        cell.Text = Row.Port > 0 ? u"%1:%2"_s.arg(Row.Address).arg(Row.Port) : Row.Address;
        cell.Sort = cell.Text;
        break;
    case TColumn::Card: {
        const TCardState state = Row.CardState();
        cell.Text = CardStateText(state);
        // The card sorts by the enum value, which puts NotAReader (-1) before Unknown (0).
        cell.Sort = int(state);
        cell.Tone = state == TCardState::Inserted                                 ? TCellTone::Good
                    : state == TCardState::NeedsInit                              ? TCellTone::Warning
                    : state == TCardState::Failure || state == TCardState::NoCard ? TCellTone::Bad
                                                                                  : TCellTone::Normal;
        break;
    }
    case TColumn::Login: {
        // Only Up counts as logged in; any other login state reads "login lost" with the Bad tone.
        const bool up = TServerState::ProxyLogin(Row) == TProxyLogin::Up;
        cell.Text = up ? u"logged in"_s : u"login lost"_s;
        cell.Sort = up ? 1 : 0;
        cell.Tone = up ? TCellTone::Good : TCellTone::Bad;
        break;
    }
    case TColumn::Channel:
        cell.Text = Row.Channel;
        cell.Sort = Row.Channel.toLower();
        break;
    case TColumn::CaidSrvid:
        cell.Text = Row.CaidSrvid;
        cell.Sort = Row.CaidSrvid;
        break;
    case TColumn::Online:
        cell.Text = DurationText(Row.OnlineSeconds);
        cell.Sort = Row.OnlineSeconds;
        break;
    case TColumn::Idle:
        cell.Text = IdleText(Row);
        // a thread never active since its login sorts as the longest idle
        cell.Sort = Row.NeverActiveSinceLogin() ? std::numeric_limits<qint64>::max() : Row.IdleSeconds;
        break;
    case TColumn::Ecm:
        cell.Text = EcmText(Row.EcmFound, Row.EcmNotFound);
        // The ECM column sorts by the found count alone, not by the rate shown beside it.
        cell.Sort = Row.EcmFound;
        break;
    case TColumn::Emm:
        cell.Text = EmmText(Row.EmmOk, Row.EmmNotOk);
        cell.Sort = Row.EmmOk;
        break;
    case TColumn::Response: {
        const qint64 ms = Row.ResponseMs();
        // A zero time and the -1 of a local reader both show blank and sort as -1, below any real
        // response.
        cell.Text = ms > 0 ? ResponseText(ms) : QString();
        cell.Sort = ms > 0 ? ms : qint64(-1);
        break;
    }
    }
    return cell;
}

// One cell per column in FColumns order, so Cells has exactly columnCount() entries.
TThreadSectionModel::TLine TThreadSectionModel::LineOf(const TThreadRow &Row) const
{
    TLine line;
    line.Tid = Row.Tid;
    line.Cells.reserve(FColumns.size());
    for (const TColumn column : FColumns)
        line.Cells.push_back(CellOf(Row, column));
    return line;
}

// In-place updates let views keep selection and scroll position across replies; the reset path
// below is for replies that cannot be matched row for row.
void TThreadSectionModel::SetRows(const std::vector<TThreadRow> &Rows)
{
    std::vector<TLine> next;
    QHash<QString, int> wanted;
    bool duplicates = false;
    for (const TThreadRow &row : Rows) {
        if (!row.Valid || SectionOf(row.Kind) != FSection)
            continue;
        next.push_back(LineOf(row));
        // Tested before the insert, so a second row with the same id sets the flag; the hash then
        // keeps only the later position, which is why duplicates cannot be matched.
        duplicates |= wanted.contains(row.Tid);
        wanted.insert(row.Tid, int(next.size()) - 1);
    }

    // Rows are matched by thread id; what cannot be matched in order (duplicate ids, threads that changed
    // places) resets the model, which a server does not do in practice.
    bool ordered = !duplicates;
    if (ordered) {
        // Duplicate ids among the rows already shown also force a reset, since matching by id
        // would be ambiguous.
        QHash<QString, int> old;
        for (const TLine &line : FLines) {
            ordered &= !old.contains(line.Tid);
            old.insert(line.Tid, 0);
        }
        // The old rows that survive must appear in the new reply in increasing positions. Old A,
        // B, C with new A, D, C (B gone) passes with positions 0 and 2; old A, B with new B, A
        // gives A at 1 and then B at 0, so it resets.
        int previous = -1;
        for (const TLine &line : FLines) {
            const auto it = wanted.constFind(line.Tid);
            if (it == wanted.constEnd())
                continue;
            ordered &= *it > previous;
            previous = *it;
        }
    }
    if (!ordered) {
        // A reset replaces everything with a single modelReset and no per-cell dataChanged.
        beginResetModel();
        FLines = std::move(next);
        endResetModel();
        return;
    }

    // Removing from the end keeps the indexes of the rows not yet visited valid.
    for (int row = int(FLines.size()) - 1; row >= 0; --row) {
        if (wanted.contains(FLines[std::size_t(row)].Tid))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        FLines.erase(FLines.begin() + row);
        endRemoveRows();
    }
    // After the removals FLines is an in-order subsequence of next, so at each i the row either
    // already holds the same id and is updated, or a new row is inserted there. Example: FLines A,
    // C and next A, B, C give update A, insert B at 1, then update C.
    for (std::size_t i = 0; i < next.size(); ++i) {
        const int row = int(i);
        if (i < FLines.size() && FLines[i].Tid == next[i].Tid) {
            TLine &line = FLines[i];
            // Old and new lines have the same cell count, since both come from LineOf with the
            // same FColumns.
            for (std::size_t col = 0; col < line.Cells.size(); ++col) {
                TCell &cell = line.Cells[col];
                TCell &fresh = next[i].Cells[col];
                if (cell == fresh)
                    continue;
                // a sort key that moved under the same text (an idle time within its minute) only re-sorts
                const bool shown = cell.Text != fresh.Text || cell.Tone != fresh.Tone;
                // Moving from next is fine: next[i] is not read again on this path.
                cell = std::move(fresh);
                const QModelIndex at = index(row, int(col));
                if (shown)
                    Q_EMIT dataChanged(at, at, {Qt::DisplayRole, Qt::ForegroundRole, SortRole, ToneRole});
                else
                    Q_EMIT dataChanged(at, at, {SortRole});
            }
            continue;
        }
        // An inserted row is announced by rowsInserted alone; no dataChanged follows for its
        // cells.
        beginInsertRows(QModelIndex(), row, row);
        FLines.insert(FLines.begin() + row, std::move(next[i]));
        endInsertRows();
    }
}
