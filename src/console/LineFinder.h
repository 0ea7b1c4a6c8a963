#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QTimer;
class TConsoleModel;
class TRegex;

// Find over the displayed lines of a console's model: the find text and its options, the count of its matches over
// every displayed row and the way to the next or previous match. No widget: a view shows what it says.
//
// The lines are taken in groups of ChunkLines lines (by sequence number). The matches are counted group by group
// in slices of a few milliseconds across turns of the event loop (a timer of its own), so a million lines never
// hold the window; the count follows the model as lines arrive, go (the line limit) and are decided again (the
// filter, the lock), and waits while a redisplay is under way. Next and previous look group by group from a match
// or a row, skip the groups counted without a match, and go around the end (or start) once; a step that does not
// end in its first slice goes on in the next ones. Main thread only; the model must outlive the finder.
class TLineFinder final : public QObject
{
    Q_OBJECT

public:
    // A match: the line, and the column and length in its displayed text.
    struct TMatch
    {
        std::uint64_t Seq = 0;
        int Start = 0;
        int Length = 0;
    };

    explicit TLineFinder(TConsoleModel *Model, QObject *Parent = nullptr);
    ~TLineFinder() override;

    // Sets what to find: Text literally or as a PCRE2 pattern (Pattern), the case ignored unless MatchCase; empty
    // text finds nothing. The count starts afresh, its first slice at once; a pattern that does not compile leaves
    // its message in Error() and finds nothing.
    void SetFind(const QString &Text, bool Pattern, bool MatchCase);
    const QString &Text() const { return FText; }
    const QString &Error() const { return FError; }
    // Whether there is something to find (a text, and no error).
    bool Active() const { return !FText.isEmpty() && FError.isEmpty(); }

    // The matches in a line's displayed text, in order, as (column, length) pairs.
    QList<QPair<int, int>> Matches(const QString &Text) const;

    // Matches of the displayed lines counted so far; the count is final once Counted().
    qsizetype MatchCount() const { return FMatchTotal; }
    bool Counted() const;
    // The text that says the count: empty with nothing to find, the pattern's error, "counting…" while the displayed
    // lines are decided again, "counting… N so far" or "I of N so far, counting…" while counting, then "No matches",
    // "1 match", "N matches" or "I of N".
    QString CountText() const;

    // The current match (the last one a step went to), until its line goes or the count starts afresh.
    bool HasCurrent() const { return FCurrent.Valid; }
    const TMatch &Current() const { return FCurrent; }
    // The index of the current match among all matches (-1 for none, or while the matches before it are not counted).
    qsizetype CurrentIndex() const;

    // Looks for the next (Forward) or previous match: strictly after (before) the current match, or else from the
    // row FromRow on (its first match, forward; its last, backward). The first slice runs at once; MatchFound
    // tells where the step ended, and a step around every line without a match ends without it.
    void Step(bool Forward, qsizetype FromRow);
    // A step still under way.
    bool Searching() const { return FStep.Active; }

    // Work in slices: at most Lines lines per slice (0: as many as fit in a few milliseconds), matches counted in
    // groups of ChunkLines lines. For tests and benchmarks; the matches are counted afresh.
    void SetSlices(qsizetype Lines, int ChunkLines);

Q_SIGNALS:
    // The count (or its state) may have changed.
    void CountChanged();
    // A step went to a match: Current() is it.
    void MatchFound();

private:
    // The matches counted in the lines of one group (lines ChunkLines * i to ChunkLines * (i + 1) - 1): those
    // displayed before CountedTo.
    struct TChunk
    {
        std::uint64_t CountedTo = 0;
        qsizetype Count = 0;
    };
    // The current match, and how many matches of its group come before it.
    struct TCurrentMatch : TMatch
    {
        bool Valid = false;
        qsizetype InChunk = 0;
    };
    // A place in the text: a line and a column of its displayed text.
    struct TPos
    {
        std::uint64_t Seq = 0;
        int Column = 0;
    };
    // A step that goes on across turns of the event loop: strictly after (or before) From, group by group, around
    // the end (or start) once.
    struct TStep
    {
        bool Active = false;
        bool Forward = true;
        bool Wrapped = false;
        TPos From;
        std::int64_t Chunk = 0; // the group to look at next
    };

    // The model's signals.
    void LineAppended(std::uint64_t Seq, bool Displayed);
    void LinesDropping(std::uint64_t First);
    void RowsReset();
    void RedisplayStepDone();

    bool Redisplaying() const;
    void ScheduleWork();
    void DoWork();
    template <typename F> void ForEachMatch(const QString &Text, F &&OnMatch) const;
    qsizetype CountMatches(const QString &Text) const;
    void ResetCount();
    std::uint64_t ChunkOf(std::uint64_t Seq) const { return Seq / std::uint64_t(FChunkLines); }
    std::uint64_t ChunkStart(std::uint64_t Chunk) const;
    std::uint64_t ChunkEnd(std::uint64_t Chunk) const;
    // Makes the groups cover every line held.
    void EnsureChunks();
    // Drops the groups before Chunk with their counts (with none left, the groups start at Chunk).
    void DropChunksBefore(std::uint64_t Chunk);
    TChunk &ChunkAt(std::uint64_t Chunk) { return FChunks[std::size_t(Chunk - FChunkBase)]; }
    bool ChunkCounted(std::uint64_t Chunk) const;
    // Every match of a group's displayed lines, in order; counts the group.
    std::vector<TMatch> ScanChunk(std::uint64_t Chunk);
    // The first group not counted yet (the end of the groups when all are).
    std::uint64_t FirstUncountedChunk() const;
    // Takes the step one group further; returns the lines it looked at.
    qsizetype StepChunk();
    void GoToMatch(const TMatch &Match, qsizetype InChunk);

    TConsoleModel *FModel;
    QTimer *FWorkTimer = nullptr;
    qsizetype FSliceLines = 0;

    QString FText;
    bool FPattern = false;
    bool FMatchCase = false;
    QString FError;
    std::shared_ptr<const TRegex> FRegex;

    int FChunkLines = 1024;
    std::deque<TChunk> FChunks;
    std::uint64_t FChunkBase = 0; // the group of FChunks.front()
    qsizetype FMatchTotal = 0;
    TCurrentMatch FCurrent;
    TStep FStep;
};
