/*
 * Holds console lines by a sequence number that only grows, packed into blocks of BlockLines
 * records whose texts share one byte buffer per block, so a line is found from its number by
 * division. FRows keeps the sorted numbers of the displayed lines; a redisplay rebuilds them a few
 * lines at a time, forward from FDecidedEnd and backward from FUndecidedEnd. Origin names are
 * interned to indexes with use counts, and freed slots are reused.
 */
#include "console/LineStore.h"

#include <algorithm>

TLineStore::TLineStore(int BlockLines) : FBlockLines(std::max(1, BlockLines)) {}

std::uint64_t TLineStore::Append(QByteArrayView Utf8Text, std::uint32_t Origin, std::uint16_t Format, TFlags Flags,
                                 bool Displayed)
{
    if (FBlocks.empty() || int(FBlocks.back().Records.size()) >= FBlockLines) {
        qsizetype reserve = 64 * qsizetype(FBlockLines);
        if (!FBlocks.empty()) {
            // a full block gives back its spare room; the next one starts at about its size
            FBlocks.back().Bytes.squeeze();
            // Example: a previous block using 80000 bytes reserves 90000 for the next.
            reserve = FBlocks.back().Bytes.size() + FBlocks.back().Bytes.size() / 8;
        } else {
            // The first block starts at the next number, so seq minus FBlockBase indexes records
            // across full blocks.
            FBlockBase = FEndSeq;
        }
        FBlocks.emplace_back();
        FBlocks.back().Bytes.reserve(reserve);
        FBlocks.back().Records.reserve(std::size_t(FBlockLines));
    }
    TBlock &block = FBlocks.back();
    block.Records.push_back(
        TRecord{std::uint32_t(block.Bytes.size()), std::uint32_t(Utf8Text.size()), Origin, Format, Flags});
    block.Bytes.append(Utf8Text);
    // Only indexes handed out by OriginIndex have a use count; others are stored as given.
    if (Origin < FOriginUses.size())
        ++FOriginUses[Origin];
    const std::uint64_t seq = FEndSeq++;
    // A line is placed among the rows only when forward deciding has reached it; otherwise
    // RedisplaySome decides it in its turn.
    if (FDecidedEnd == seq) {
        // (while a redisplay decides older lines from its pivot on, this line waits for its turn)
        if (Displayed)
            FRows.push_back(seq);
        FDecidedEnd = FEndSeq;
    }
    return seq;
}

qsizetype TLineStore::Trim()
{
    if (FLimit <= 0 || Count() <= FLimit)
        return 0;
    const qsizetype drop = Count() - FLimit;
    for (std::uint64_t seq = FFirstSeq; seq < FFirstSeq + std::uint64_t(drop); ++seq)
        ReleaseOrigin(Record(seq).Origin);
    FFirstSeq += std::uint64_t(drop);
    while (!FRows.empty() && FRows.front() < FFirstSeq)
        FRows.pop_front();
    // Forward deciding never has to look at a dropped line.
    FDecidedEnd = std::max(FDecidedEnd, FFirstSeq);
    // Only whole blocks before the first line go; a partly dropped block stays so indexing from
    // FBlockBase stays aligned.
    while (!FBlocks.empty() && FBlockBase + FBlocks.front().Records.size() <= FFirstSeq) {
        FBlockBase += FBlocks.front().Records.size();
        FBlocks.pop_front();
    }
    return drop;
}

void TLineStore::Clear()
{
    FBlocks.clear();
    FRows.clear();
    FOrigins.clear();
    FOriginIndex.clear();
    FOriginUses.clear();
    FFreeOrigins.clear();
    FLastOriginValid = false;
    // FEndSeq is kept, so numbers are never reused after a clear.
    FFirstSeq = FEndSeq;
    FBlockBase = FEndSeq;
    FUndecidedEnd = 0;
    FDecidedEnd = FEndSeq;
}

const TLineStore::TRecord &TLineStore::Record(std::uint64_t Seq) const
{
    const std::uint64_t index = Seq - FBlockBase;
    return FBlocks[std::size_t(index / std::uint64_t(FBlockLines))].Records[std::size_t(index % FBlockLines)];
}

TLineStore::TRecord &TLineStore::Record(std::uint64_t Seq)
{
    const std::uint64_t index = Seq - FBlockBase;
    return FBlocks[std::size_t(index / std::uint64_t(FBlockLines))].Records[std::size_t(index % FBlockLines)];
}

QByteArrayView TLineStore::Text(std::uint64_t Seq) const
{
    const std::uint64_t index = Seq - FBlockBase;
    const TBlock &block = FBlocks[std::size_t(index / std::uint64_t(FBlockLines))];
    const TRecord &r = block.Records[std::size_t(index % FBlockLines)];
    return QByteArrayView(block.Bytes.constData() + r.Offset, r.Length);
}

void TLineStore::SetFormat(std::uint64_t Seq, std::uint16_t Format, TFlags Flags)
{
    TRecord &r = Record(Seq);
    r.Format = Format;
    r.Flags = Flags;
}

qsizetype TLineStore::RowOf(std::uint64_t Seq) const
{
    return qsizetype(std::lower_bound(FRows.begin(), FRows.end(), Seq) - FRows.begin());
}

void TLineStore::Redisplay(const std::function<bool(std::uint64_t Seq)> &Displayed, std::uint64_t From)
{
    // A redisplay under way is finished first; Count() lines cover every undecided line in both
    // directions.
    if (Redisplaying())
        RedisplaySome(Count(), Displayed);
    From = std::max(From, FFirstSeq);
    while (!FRows.empty() && FRows.back() >= From)
        FRows.pop_back();
    for (std::uint64_t seq = From; seq < FEndSeq; ++seq) {
        if (Displayed(seq))
            FRows.push_back(seq);
    }
}

void TLineStore::BeginRedisplay(std::uint64_t Pivot)
{
    FRows.clear();
    // Both ends start at the pivot: lines from it onward are decided first, then those before it,
    // newest first.
    FUndecidedEnd = FDecidedEnd = std::clamp(Pivot, FFirstSeq, FEndSeq);
}

void TLineStore::BeginRedisplayFrom(std::uint64_t From)
{
    From = std::clamp(From, FFirstSeq, FEndSeq);
    while (!FRows.empty() && FRows.back() >= From)
        FRows.pop_back();
    FDecidedEnd = From;
    // Rows before From stay as decided, so there is nothing to decide backward.
    FUndecidedEnd = FFirstSeq;
}

bool TLineStore::RedisplaySome(qsizetype MaxLines, const std::function<bool(std::uint64_t Seq)> &Displayed)
{
    for (; FDecidedEnd < FEndSeq && MaxLines > 0; --MaxLines) {
        const std::uint64_t seq = FDecidedEnd++;
        if (Displayed(seq))
            FRows.push_back(seq);
    }
    for (; FUndecidedEnd > FFirstSeq && MaxLines > 0; --MaxLines) {
        const std::uint64_t seq = --FUndecidedEnd;
        if (Displayed(seq))
            FRows.push_front(seq);
    }
    return !Redisplaying();
}

std::uint32_t TLineStore::OriginIndex(const QString &Name)
{
    if (FLastOriginValid && Name == FLastOrigin)
        return FLastOriginIndex;
    const auto it = FOriginIndex.constFind(Name);
    std::uint32_t index = 0;
    if (it != FOriginIndex.constEnd()) {
        index = it.value();
    } else if (!FFreeOrigins.empty()) {
        index = FFreeOrigins.back();
        FFreeOrigins.pop_back();
        FOrigins[qsizetype(index)] = Name;
        FOriginIndex.insert(Name, index);
    } else {
        index = std::uint32_t(FOrigins.size());
        FOrigins << Name;
        FOriginUses.push_back(0);
        FOriginIndex.insert(Name, index);
    }
    FLastOrigin = Name;
    FLastOriginIndex = index;
    FLastOriginValid = true;
    return index;
}

void TLineStore::ReleaseOrigin(std::uint32_t Index)
{
    // A slot is freed only when its count goes from 1 to 0; unknown or unused indexes are ignored.
    if (Index >= FOriginUses.size() || FOriginUses[Index] == 0 || --FOriginUses[Index] > 0)
        return;
    FOriginIndex.remove(FOrigins.at(qsizetype(Index)));
    FOrigins[qsizetype(Index)].clear();
    FFreeOrigins.push_back(Index);
    if (FLastOriginIndex == Index)
        FLastOriginValid = false;
}

qsizetype TLineStore::MemoryBytes() const
{
    qsizetype bytes = 0;
    // Capacities are counted, so reserved but unused room is included.
    for (const TBlock &b : FBlocks)
        bytes += b.Bytes.capacity() + qsizetype(b.Records.capacity() * sizeof(TRecord));
    return bytes + qsizetype(FRows.size() * sizeof(std::uint64_t));
}
