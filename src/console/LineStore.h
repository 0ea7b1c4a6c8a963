#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// The lines a console holds: every line it took in, newest last, up to a line limit, whatever is displayed of
// them. Each line has a sequence number that never changes (the first line ever is 0), its text (kept as UTF-8
// in large shared blocks, so a line costs its bytes and 16 bytes more, and no allocation of its own), its
// origin (an index into a table of origin names), a format index of the caller's and a few flags.
//
// On top of the lines the store keeps the rows: the sequence numbers of the lines that are displayed, in order.
// Appending, dropping the oldest line and finding a row are constant time or logarithmic, so nothing here
// grows with the number of lines held. Not thread-safe; main thread only.
class TLineStore final
{
public:
    // Flags of a line, for the caller's use: the store gives them no meaning.
    using TFlags = std::uint8_t;

    explicit TLineStore(int BlockLines = 1024);

    // The line limit: at most Limit lines are held, the oldest go first (at Trim). 0 or less: no limit.
    void SetLimit(qsizetype Limit) { FLimit = Limit; }
    qsizetype Limit() const { return FLimit; }

    // Appends a line; Displayed adds it to the rows. Returns its sequence number.
    std::uint64_t Append(QByteArrayView Utf8Text, std::uint32_t Origin, std::uint16_t Format, TFlags Flags,
                         bool Displayed);
    // Drops the oldest lines beyond the limit; returns how many lines went.
    qsizetype Trim();
    // Drops every line and row; sequence numbers go on from where they were.
    void Clear();

    // Lines held: sequence numbers FirstSeq() to EndSeq() - 1.
    std::uint64_t FirstSeq() const { return FFirstSeq; }
    std::uint64_t EndSeq() const { return FEndSeq; }
    qsizetype Count() const { return qsizetype(FEndSeq - FFirstSeq); }
    bool Holds(std::uint64_t Seq) const { return Seq >= FFirstSeq && Seq < FEndSeq; }

    // The line Seq (which the store must hold).
    QByteArrayView Text(std::uint64_t Seq) const;
    std::uint32_t Origin(std::uint64_t Seq) const { return Record(Seq).Origin; }
    std::uint16_t Format(std::uint64_t Seq) const { return Record(Seq).Format; }
    TFlags Flags(std::uint64_t Seq) const { return Record(Seq).Flags; }
    void SetFormat(std::uint64_t Seq, std::uint16_t Format, TFlags Flags);

    // Rows: the displayed lines, oldest first.
    qsizetype RowCount() const { return qsizetype(FRows.size()); }
    std::uint64_t RowSeq(qsizetype Row) const { return FRows[std::size_t(Row)]; }
    // The first row whose line is Seq or newer (RowCount() when there is none).
    qsizetype RowOf(std::uint64_t Seq) const;
    // Decides again for every line held from From on whether it is displayed (Displayed may change the line's
    // format and flags through SetFormat); the rows of older lines stay. A redisplay in steps that is under way
    // is finished first.
    void Redisplay(const std::function<bool(std::uint64_t Seq)> &Displayed, std::uint64_t From = 0);
    // The same for every line held, in steps, from the line Pivot on first, then newest first the lines before it:
    // BeginRedisplay empties the rows, each RedisplaySome decides up to MaxLines more lines and returns true once
    // every line held is decided. Meanwhile the rows are those of the decided lines, lines UndecidedEnd() to
    // DecidedEnd() - 1; a line appended while the lines from Pivot on are not all decided is decided in its turn
    // by RedisplaySome (Append's Displayed is not used), later ones are decided by the caller as usual.
    void BeginRedisplay(std::uint64_t Pivot);
    // A redisplay in steps of the lines from From on only (the rows before it stay as they are), oldest first.
    void BeginRedisplayFrom(std::uint64_t From);
    bool RedisplaySome(qsizetype MaxLines, const std::function<bool(std::uint64_t Seq)> &Displayed);
    bool Redisplaying() const { return FDecidedEnd < FEndSeq || FUndecidedEnd > FFirstSeq; }
    std::uint64_t UndecidedEnd() const { return FUndecidedEnd; }
    std::uint64_t DecidedEnd() const { return FDecidedEnd; }

    // The index of an origin name, added when new. A name goes from the table when the last line held that
    // came from it goes, and its index is given to the next new name, so the table keeps to the origins of the
    // lines held (a syslog console meets any number of senders).
    std::uint32_t OriginIndex(const QString &Name);
    const QString &OriginName(std::uint32_t Index) const { return FOrigins.at(Index); }
    // Origin names in the table.
    qsizetype OriginCount() const { return FOrigins.size() - qsizetype(FFreeOrigins.size()); }

    // Bytes held for the lines and rows (not the origin table).
    qsizetype MemoryBytes() const;

private:
    struct TRecord
    {
        std::uint32_t Offset; // in the block's bytes
        std::uint32_t Length;
        std::uint32_t Origin;
        std::uint16_t Format;
        TFlags Flags;
    };
    struct TBlock
    {
        QByteArray Bytes;
        std::vector<TRecord> Records;
    };
    const TRecord &Record(std::uint64_t Seq) const;
    TRecord &Record(std::uint64_t Seq);

    int FBlockLines;
    qsizetype FLimit = 0;
    std::deque<TBlock> FBlocks;
    std::uint64_t FBlockBase = 0; // sequence number of the first record of FBlocks.front()
    std::uint64_t FFirstSeq = 0;
    std::uint64_t FEndSeq = 0;
    std::deque<std::uint64_t> FRows;
    // Lines FUndecidedEnd to FDecidedEnd - 1 are decided (all of them outside a redisplay in steps).
    std::uint64_t FUndecidedEnd = 0;
    std::uint64_t FDecidedEnd = 0;
    void ReleaseOrigin(std::uint32_t Index);

    QStringList FOrigins;
    QHash<QString, std::uint32_t> FOriginIndex;
    // lines held per origin index, and the indexes of names gone from the table
    std::vector<std::uint32_t> FOriginUses;
    std::vector<std::uint32_t> FFreeOrigins;
    // the origin asked for last (a stream of lines mostly comes from one origin)
    QString FLastOrigin;
    std::uint32_t FLastOriginIndex = 0;
    bool FLastOriginValid = false;
};
