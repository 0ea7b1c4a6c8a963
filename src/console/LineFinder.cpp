/*
 * Counts and steps through the matches of a find text over the model's displayed rows. It keeps
 * one count per group of FChunkLines sequence numbers in FChunks, whose front group is FChunkBase.
 * DoWork spends a slice of lines or milliseconds on a pending step first, then on the first group
 * not yet counted, and reschedules itself through a zero-interval timer until every group is
 * counted. The model's signals keep the groups in line: appended lines are counted at once where
 * possible, dropped lines take their matches off the total, and a reset or a finished redisplay
 * restarts or resumes the count.
 */
#include "console/LineFinder.h"

#include "common/Regex.h"
#include "console/ConsoleModel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <limits>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds of counting per turn of the event loop.
constexpr int SliceMs = 8;

} // namespace

TLineFinder::TLineFinder(TConsoleModel *Model, QObject *Parent) : QObject(Parent), FModel(Model)
{
    // the next slice once the events waiting (input, painting) are handled
    FWorkTimer = new QTimer(this);
    // Single shot with interval 0 runs DoWork on the next turn of the event loop, and ScheduleWork
    // starts it only when idle, so repeated requests become one slice.
    FWorkTimer->setSingleShot(true);
    FWorkTimer->setInterval(0);
    connect(FWorkTimer, &QTimer::timeout, this, &TLineFinder::DoWork);

    connect(FModel, &TConsoleModel::LineAppended, this, &TLineFinder::LineAppended);
    connect(FModel, &TConsoleModel::LinesDropping, this, &TLineFinder::LinesDropping);
    connect(FModel, &TConsoleModel::RowsReset, this, &TLineFinder::RowsReset);
    connect(FModel, &TConsoleModel::RedisplayStepDone, this, &TLineFinder::RedisplayStepDone);
    connect(FModel, &TConsoleModel::Cleared, this, &TLineFinder::ResetCount);
}

TLineFinder::~TLineFinder() = default;

bool TLineFinder::Redisplaying() const
{
    return FModel->Redisplaying();
}

void TLineFinder::SetFind(const QString &Text, bool Pattern, bool MatchCase)
{
    FError.clear();
    FRegex.reset();
    FText = Text;
    FPattern = Pattern;
    FMatchCase = MatchCase;
    if (!FText.isEmpty() && FPattern) {
        try {
            // The (?i) prefix is what makes a pattern ignore case; a compile failure leaves FError
            // set, which makes Active() false, so nothing is counted.
            FRegex = GlobalRegexCache().Get(FMatchCase ? FText : u"(?i)"_s + FText);
        } catch (const ERegex &e) {
            FError = e.Message();
        }
    }
    // The old counts belong to the old text, so they are dropped before the first slice counts
    // again.
    ResetCount();
    // the first slice at once: a few thousand lines are counted before the key is let go
    if (Active())
        DoWork();
}

void TLineFinder::SetSlices(qsizetype Lines, int ChunkLines)
{
    // Negative Lines falls back to 0, the time-limited slice; ChunkLines is at least 1 so ChunkOf
    // never divides by zero, and regrouping invalidates every group count.
    FSliceLines = std::max<qsizetype>(0, Lines);
    FChunkLines = std::max(1, ChunkLines);
    ResetCount();
    if (Active())
        ScheduleWork();
}

void TLineFinder::LineAppended(std::uint64_t Seq, bool Displayed)
{
    if (!Active())
        return;
    // counted at once when every line before it in its group is
    EnsureChunks();
    TChunk &chunk = ChunkAt(ChunkOf(Seq));
    if (chunk.CountedTo == Seq) {
        if (Displayed) {
            const qsizetype n = CountMatches(FModel->LineText(Seq));
            chunk.Count += n;
            FMatchTotal += n;
        }
        // CountedTo also moves past a line that is not displayed, since it holds no matches to
        // count.
        chunk.CountedTo = Seq + 1;
    }
}

void TLineFinder::LinesDropping(std::uint64_t First)
{
    const TLineStore &store = FModel->Store();
    // No line before the store's first one, so nothing goes.
    if (First <= store.FirstSeq())
        return;
    if (Active() && !FChunks.empty()) {
        // the groups that go entirely take their counts along; the matches in the lines that go from the first
        // group that stays are taken off its count
        const std::uint64_t firstChunk = ChunkOf(First);
        DropChunksBefore(firstChunk);
        if (FChunkBase == firstChunk && !FChunks.empty()) {
            TChunk &chunk = FChunks.front();
            // Only the lines below CountedTo added to the count, so only their matches are taken
            // off; this reads the text of lines before First, which the store must still hold.
            const std::uint64_t to = std::min(First, chunk.CountedTo);
            qsizetype gone = 0;
            for (qsizetype row = store.RowOf(ChunkStart(firstChunk)); row < store.RowCount() && store.RowSeq(row) < to;
                 ++row)
                gone += CountMatches(FModel->LineText(store.RowSeq(row)));
            chunk.Count -= gone;
            FMatchTotal -= gone;
            // Lines before First need no counting any more, so an uncounted stretch among them
            // counts as done.
            chunk.CountedTo = std::max(chunk.CountedTo, First);
            // Every match taken off lies in a line before the current one (a current match before
            // First is invalidated below), so all of them preceded it in its group.
            if (FCurrent.Valid && ChunkOf(FCurrent.Seq) == firstChunk)
                FCurrent.InChunk -= gone;
        }
    }
    if (FCurrent.Valid && FCurrent.Seq < First)
        FCurrent.Valid = false;
    if (FStep.Active && FStep.From.Seq < First) {
        // the line the step started from went: it starts again from the oldest (or newest) line
        FStep.Wrapped = false;
        // Column -1 forward lets a match at column 0 of line First count as after; EndSeq backward
        // lies past every line, so every match is before it.
        FStep.From = FStep.Forward ? TPos{First, -1} : TPos{store.EndSeq(), 0};
        FStep.Chunk = std::int64_t(ChunkOf(FStep.Forward ? First : store.EndSeq() - 1));
    }
}

void TLineFinder::RowsReset()
{
    ResetCount();
    if (Active())
        DoWork();
}

void TLineFinder::RedisplayStepDone()
{
    // Work that DoWork skipped while the redisplay ran resumes once it ends.
    if (!Redisplaying() && Active())
        ScheduleWork();
}

void TLineFinder::ScheduleWork()
{
    if (!FWorkTimer->isActive())
        FWorkTimer->start();
}

void TLineFinder::DoWork()
{
    QElapsedTimer clock;
    clock.start();
    qsizetype budget = FSliceLines > 0 ? FSliceLines : std::numeric_limits<qsizetype>::max();
    // With FSliceLines 0 the budget never runs out and the slice ends after SliceMs instead; time
    // is checked only between groups, so one large group can run past it.
    const auto more = [&] { return budget > 0 && (FSliceLines > 0 || clock.elapsed() < SliceMs); };
    bool counted = true;
    // the matches are counted once the model knows the displayed lines
    if (!Redisplaying() && Active()) {
        EnsureChunks();
        while (more()) {
            if (FStep.Active) {
                // A pending step goes before counting, and the groups it scans are counted along
                // the way.
                budget -= StepChunk();
                continue;
            }
            const std::uint64_t chunk = FirstUncountedChunk();
            if (chunk >= FChunkBase + FChunks.size())
                break;
            // The +1 charges at least one line per group, so the budget always shrinks.
            budget -= qsizetype(ChunkEnd(chunk) - ChunkStart(chunk)) + 1;
            ScanChunk(chunk);
        }
        counted = !FStep.Active && FirstUncountedChunk() >= FChunkBase + FChunks.size();
    }
    // Emitted on every slice so the view can redraw the progress text.
    Q_EMIT CountChanged();
    if (!Redisplaying() && Active() && !counted)
        ScheduleWork();
}

template <typename F> void TLineFinder::ForEachMatch(const QString &Text, F &&OnMatch) const
{
    if (FPattern) {
        if (!FRegex)
            return;
        // The regex runs on UTF-8 bytes, while the reported columns are in QString units.
        const QByteArray utf8 = Text.toUtf8();
        qsizetype offset = 0;
        int column = 0; // the column at offset
        while (offset < utf8.size()) {
            TRegexMatch m;
            try {
                m = FRegex->MatchUtf8(QByteArray::fromRawData(utf8.constData() + offset, utf8.size() - offset),
                                      TConsoleModel::PatternBudgetMs(utf8.size()));
            } catch (const ERegex &) {
                return;
            }
            // A zero-length match would never move the offset forward, so the search ends there.
            if (!m.Matched || m.Length <= 0)
                return;
            // The matched prefix is decoded to find its width in QString units: two UTF-8 bytes
            // before the match that form one accented letter move the column by 1, not 2.
            const int start = column + int(QString::fromUtf8(utf8.constData() + offset, m.Start).size());
            const int length = int(m.Text.size());
            OnMatch(start, length);
            offset += m.Start + m.Length;
            column = start + length;
        }
        return;
    }
    const Qt::CaseSensitivity cs = FMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The search resumes past the previous match, so matches never overlap: "aa" in "aaa" is found
    // once.
    for (qsizetype at = Text.indexOf(FText, 0, cs); at >= 0; at = Text.indexOf(FText, at + FText.size(), cs))
        OnMatch(int(at), int(FText.size()));
}

QList<QPair<int, int>> TLineFinder::Matches(const QString &Text) const
{
    QList<QPair<int, int>> result;
    if (Active())
        ForEachMatch(Text, [&result](int Start, int Length) { result << qMakePair(Start, Length); });
    return result;
}

qsizetype TLineFinder::CountMatches(const QString &Text) const
{
    qsizetype n = 0;
    ForEachMatch(Text, [&n](int, int) { ++n; });
    return n;
}

void TLineFinder::ResetCount()
{
    FChunks.clear();
    // Groups are numbered absolutely by sequence, so the first group is the one holding the oldest
    // held line, not group 0.
    FChunkBase = ChunkOf(FModel->Store().FirstSeq());
    FMatchTotal = 0;
    FCurrent = TCurrentMatch{};
    FStep = TStep{};
    if (Active())
        EnsureChunks();
}

std::uint64_t TLineFinder::ChunkStart(std::uint64_t Chunk) const
{
    // Both bounds are clipped to the lines held and the end is exclusive; with 1024 lines per
    // group and FirstSeq 1500, group 1 starts at 1500.
    return std::max(Chunk * std::uint64_t(FChunkLines), FModel->Store().FirstSeq());
}

std::uint64_t TLineFinder::ChunkEnd(std::uint64_t Chunk) const
{
    return std::min((Chunk + 1) * std::uint64_t(FChunkLines), FModel->Store().EndSeq());
}

void TLineFinder::DropChunksBefore(std::uint64_t Chunk)
{
    while (!FChunks.empty() && FChunkBase < Chunk) {
        FMatchTotal -= FChunks.front().Count;
        FChunks.pop_front();
        ++FChunkBase;
    }
    if (FChunks.empty())
        FChunkBase = Chunk;
}

void TLineFinder::EnsureChunks()
{
    const TLineStore &store = FModel->Store();
    if (store.Count() == 0)
        return;
    DropChunksBefore(ChunkOf(store.FirstSeq()));
    const std::uint64_t last = ChunkOf(store.EndSeq() - 1);
    while (FChunkBase + FChunks.size() <= last) {
        TChunk chunk;
        // A new group starts with CountedTo at its start, meaning nothing in it is counted yet.
        chunk.CountedTo = ChunkStart(FChunkBase + FChunks.size());
        FChunks.push_back(chunk);
    }
}

bool TLineFinder::ChunkCounted(std::uint64_t Chunk) const
{
    // ChunkEnd of the last group grows with EndSeq, so a line appended past its CountedTo makes it
    // uncounted again.
    return FChunks[std::size_t(Chunk - FChunkBase)].CountedTo >= ChunkEnd(Chunk);
}

std::vector<TLineFinder::TMatch> TLineFinder::ScanChunk(std::uint64_t Chunk)
{
    const TLineStore &store = FModel->Store();
    std::vector<TMatch> matches;
    const std::uint64_t end = ChunkEnd(Chunk);
    // RowOf finds the first displayed row at or after the group's start, so only displayed lines
    // are scanned.
    for (qsizetype row = store.RowOf(ChunkStart(Chunk)); row < store.RowCount(); ++row) {
        const std::uint64_t seq = store.RowSeq(row);
        if (seq >= end)
            break;
        ForEachMatch(FModel->LineText(seq), [&](int Start, int Length) {
            matches.push_back(TMatch{seq, Start, Length});
        });
    }
    TChunk &chunk = ChunkAt(Chunk);
    // The whole group is rescanned, so the total is adjusted by the difference rather than by the
    // new count.
    FMatchTotal += qsizetype(matches.size()) - chunk.Count;
    chunk.Count = qsizetype(matches.size());
    chunk.CountedTo = end;
    return matches;
}

std::uint64_t TLineFinder::FirstUncountedChunk() const
{
    for (std::size_t i = 0; i < FChunks.size(); ++i) {
        if (!ChunkCounted(FChunkBase + i))
            return FChunkBase + i;
    }
    return FChunkBase + FChunks.size();
}

bool TLineFinder::Counted() const
{
    if (!Active())
        return true;
    return !Redisplaying() && FirstUncountedChunk() >= FChunkBase + FChunks.size();
}

qsizetype TLineFinder::CurrentIndex() const
{
    if (!FCurrent.Valid || Redisplaying())
        return -1;
    // Example: groups counted 3 and 5 before the current match's group, and InChunk 2, give index
    // 10, shown as "11 of N".
    qsizetype before = FCurrent.InChunk;
    for (std::uint64_t chunk = FChunkBase; chunk < ChunkOf(FCurrent.Seq); ++chunk) {
        if (!ChunkCounted(chunk))
            return -1;
        before += FChunks[std::size_t(chunk - FChunkBase)].Count;
    }
    return before;
}

QString TLineFinder::CountText() const
{
    if (!FError.isEmpty())
        return FError;
    if (FText.isEmpty())
        return {};
    if (Redisplaying())
        return u"counting…"_s; // once the displayed lines are known again
    if (!Counted()) {
        const qsizetype current = CurrentIndex();
        return current >= 0 ? u"%1 of %2 so far, counting…"_s.arg(current + 1).arg(FMatchTotal)
                            : u"counting… %1 so far"_s.arg(FMatchTotal);
    }
    if (FMatchTotal == 0)
        return u"No matches"_s;
    if (!FCurrent.Valid)
        return FMatchTotal == 1 ? u"1 match"_s : u"%1 matches"_s.arg(FMatchTotal);
    return u"%1 of %2"_s.arg(CurrentIndex() + 1).arg(FMatchTotal);
}

void TLineFinder::GoToMatch(const TMatch &Match, qsizetype InChunk)
{
    FCurrent.Valid = true;
    FCurrent.Seq = Match.Seq;
    FCurrent.Start = Match.Start;
    FCurrent.Length = Match.Length;
    FCurrent.InChunk = InChunk;
    Q_EMIT MatchFound();
}

void TLineFinder::Step(bool Forward, qsizetype FromRow)
{
    FStep = TStep{};
    const TLineStore &store = FModel->Store();
    if (!Active() || store.Count() == 0)
        return;
    FStep.Active = true;
    FStep.Forward = Forward;
    if (FCurrent.Valid) {
        FStep.From = TPos{FCurrent.Seq, FCurrent.Start};
    } else if (store.RowCount() == 0) {
        FStep.From = Forward ? TPos{store.FirstSeq(), -1} : TPos{store.EndSeq(), 0};
    } else {
        // the first match of the row or after it; going back, the last match of the row or before it
        const qsizetype row = std::clamp<qsizetype>(FromRow, 0, store.RowCount() - 1);
        // Column -1 puts every match of the row after the start, and INT_MAX puts every match
        // before it.
        FStep.From = TPos{store.RowSeq(row), Forward ? -1 : INT_MAX};
    }
    // From.Seq may be EndSeq, one past the last line, so its group is taken from the last line
    // instead.
    FStep.Chunk = std::int64_t(ChunkOf(std::min(FStep.From.Seq, store.EndSeq() - 1)));
    DoWork();
}

qsizetype TLineFinder::StepChunk()
{
    EnsureChunks();
    if (FModel->Store().Count() == 0 || FChunks.empty()) {
        FStep.Active = false;
        return 1;
    }
    const auto first = std::int64_t(FChunkBase);
    const auto last = std::int64_t(FChunkBase + FChunks.size()) - 1;
    // The origin group is clamped because its lines may have been dropped since the step began.
    const std::int64_t origin = std::clamp(std::int64_t(ChunkOf(FStep.From.Seq)), first, last);
    std::int64_t chunk = FStep.Chunk;
    if (chunk < first || chunk > last) {
        if (FStep.Wrapped) {
            FStep.Active = false; // around once: no match anywhere
            return 1;
        }
        // around the end (or the start)
        FStep.Wrapped = true;
        // The first time past either end, the step goes on from the other end.
        chunk = FStep.Forward ? first : last;
    }
    // After wrapping, the origin group is looked at once more, now without bound, so a match
    // before From in it is found; with a single match overall, the step lands on it again.
    if (FStep.Wrapped && (FStep.Forward ? chunk > origin : chunk < origin)) {
        FStep.Active = false; // no match anywhere
        return 1;
    }
    FStep.Chunk = chunk + (FStep.Forward ? 1 : -1);
    const auto c = std::uint64_t(chunk);
    // A group known to hold no match is skipped, at the cost of one line of budget.
    if (ChunkCounted(c) && ChunkAt(c).Count == 0)
        return 1;
    const qsizetype lines = qsizetype(ChunkEnd(c) - ChunkStart(c)) + 1;
    const std::vector<TMatch> matches = ScanChunk(c);
    // in the group the step started from, only the matches past its start (before it going back)
    const bool bounded = !FStep.Wrapped && chunk == origin;
    const auto after = [this](const TMatch &m) {
        return std::tie(m.Seq, m.Start) > std::tie(FStep.From.Seq, FStep.From.Column);
    };
    const auto before = [this](const TMatch &m) {
        return std::tie(m.Seq, m.Start) < std::tie(FStep.From.Seq, FStep.From.Column);
    };
    qsizetype found = -1;
    if (FStep.Forward) {
        for (std::size_t i = 0; i < matches.size() && found < 0; ++i) {
            if (!bounded || after(matches[i]))
                found = qsizetype(i);
        }
    } else {
        for (std::size_t i = matches.size(); i-- > 0 && found < 0;) {
            if (!bounded || before(matches[i]))
                found = qsizetype(i);
        }
    }
    if (found >= 0) {
        FStep.Active = false;
        // Matches come from the whole group in order, so the index in the vector is the count of
        // the group's matches before this one.
        GoToMatch(matches[std::size_t(found)], found);
    }
    return lines;
}
