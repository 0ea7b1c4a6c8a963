#pragma once

#include "common/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>

// Regular expressions of the program: PCRE2 patterns compiled in UTF-8 mode with the newline convention ANY,
// case-sensitive; a match never is the empty string; only the first match in a subject counts. Patterns are
// JIT-compiled when the library supports it. Every pattern and subject of the program goes through TRegex.
//
// Long subjects: JIT code runs on a stack of up to TRegex::JitStackMax bytes per thread (the library's own
// default of 32 KB fails patterns such as "(?:\w|\s)+failed" from about 1,400 characters on); a subject that
// needs even more is matched again by the interpreter. Only a failure of both, or one of the limits below, is an
// error.
//
// Work per match: a pattern the user typed may backtrack without end on some lines ("(a+)+$"). The match limit
// (TRegex::MatchLimit, a hundredth of the library's default) stops such a match after about a millisecond of
// JIT code (a few in the interpreter) instead of tens or hundreds; the depth limit (TRegex::DepthLimit) bounds
// the interpreter's backtracking memory. Both leave room for the longest line a datagram can carry with the
// patterns people write for log lines.
//
// The library counts the match limit afresh at each position where it tries the pattern, so a pattern that
// scans the rest of the line from every position ("(?:\w|\s)+failed") costs the square of the line's length
// without ever reaching it: about 60 ms on a line of 6,000 characters, four times that at twice the length. A
// match given a time budget (BudgetMs) gives up once the budget is spent: it runs the pattern compiled a second
// time with a callout at its start, which the library calls at every position it tries, and that callout looks
// at the clock. A match without a budget runs the pattern as typed (the callout would cost it up to a fifth).

// A pattern that does not compile, or a match that the library gave up on (for example a match limit).
// Message() is PCRE2's own error text (for a match error followed by the subject's length, "... on a line of
// 1507 characters"); ErrorOffset() the position in the pattern (UTF-16 units) where compiling stopped, or -1 for
// a match error.
class ERegex final : public Exception
{
public:
    ERegex(const QString &Message, qsizetype ErrorOffset) : Exception(Message), FErrorOffset(ErrorOffset) {}
    qsizetype ErrorOffset() const { return FErrorOffset; }

private:
    qsizetype FErrorOffset;
};

// The first match of a pattern in a subject.
struct TRegexMatch
{
    bool Matched = false;
    qsizetype Start = -1; // offset of the match in the UTF-8 subject (bytes)
    qsizetype Length = 0; // length of the match in the UTF-8 subject (bytes)
    QString Text;         // the matched text
};

// UTF-8 made from a QString, so valid UTF-8 by construction (Qt writes "?" for a lone surrogate): patterns match
// it without checking its encoding again, which matters for a line that meets many patterns.
class TUtf8Text final
{
public:
    explicit TUtf8Text(const QString &Text) : FBytes(Text.toUtf8()) {}
    const QByteArray &Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// One compiled pattern. Immutable after construction (its timed form is made once, on any thread), so one object
// can be shared (see TRegexCache); the per-match scratch space lives with the calling thread.
class TRegex final
{
public:
    // Compiles Pattern (converted to UTF-8). Throws ERegex with PCRE2's message and the error offset.
    explicit TRegex(const QString &Pattern);
    ~TRegex();
    TRegex(const TRegex &) = delete;
    TRegex &operator=(const TRegex &) = delete;

    // The largest JIT stack a match may use, per thread.
    static constexpr std::size_t JitStackMax = std::size_t(4) * 1024 * 1024;
    // The library's match limit and depth limit for every match (see above); a pattern may lower them with
    // (*LIMIT_MATCH=n) and (*LIMIT_DEPTH=n), never raise them.
    static constexpr unsigned MatchLimit = 100000;
    static constexpr unsigned DepthLimit = 100000;

    QString Pattern() const { return FPattern; }
    // True when the pattern runs as JIT code.
    bool IsJit() const { return FJit; }

    // True when the pattern matches somewhere in Subject with a non-empty match. Throws ERegex when the
    // library reports an error other than "no match".
    bool Matches(const QString &Subject) const { return MatchesUtf8(Subject.toUtf8()); }
    // The same for a subject already in UTF-8 (convert a line once when it meets many patterns).
    // BudgetMs > 0: gives up (ERegex "gave up after <n> ms on a line of <m> characters") once the match took
    // that long.
    bool MatchesUtf8(const QByteArray &Utf8Subject, int BudgetMs = 0) const;
    // The first non-empty match and its text.
    TRegexMatch Match(const QString &Subject) const { return MatchUtf8(Subject.toUtf8()); }
    TRegexMatch MatchUtf8(const QByteArray &Utf8Subject, int BudgetMs = 0) const;
    // The same for text known to be valid UTF-8, without checking it again.
    bool Matches(const TUtf8Text &Subject, int BudgetMs = 0) const;
    TRegexMatch Match(const TUtf8Text &Subject) const;

private:
    int Exec(const QByteArray &Utf8Subject, std::size_t *Start, std::size_t *End, bool Valid = false,
             int BudgetMs = 0) const;
    TRegexMatch MatchBytes(const QByteArray &Utf8Subject, bool Valid, int BudgetMs = 0) const;

    QString FPattern;
    void *FCode = nullptr; // pcre2_code_8
    bool FJit = false;
    // The pattern with the callout that keeps a budget, compiled when first needed (null: it did not compile).
    const void *TimedCode() const;
    mutable std::once_flag FTimedOnce;
    mutable void *FTimedCode = nullptr;
};

// Compiled patterns by pattern text, so that a pattern met again (the console filter, the highlight rules, the
// channel-number shapes) is not compiled again. A pattern that fails to compile is remembered as such and
// raises the same ERegex each time. Holds at most Capacity patterns; when full it starts afresh.
//
// It also remembers, per pattern, the last match error that a user of the pattern met (NoteMatchError), so that
// the places where patterns are entered can show it like a compile error.
class TRegexCache final
{
public:
    explicit TRegexCache(int Capacity = 256) : FCapacity(Capacity) {}

    // The compiled pattern for Pattern; throws ERegex when it does not compile.
    std::shared_ptr<const TRegex> Get(const QString &Pattern);
    int Count() const { return int(FEntries.size()); }
    void Clear()
    {
        FEntries.clear();
        FMatchErrors.clear();
    }

    // Records the message of a match error of Pattern (ERegex with ErrorOffset() -1); empty forgets it.
    void NoteMatchError(const QString &Pattern, const QString &Message);
    // The last match error recorded for Pattern; empty when none.
    QString MatchError(const QString &Pattern) const { return FMatchErrors.value(Pattern); }

private:
    struct TEntry
    {
        std::shared_ptr<const TRegex> Regex;
        QString Error;
        qsizetype ErrorOffset = -1;
    };
    int FCapacity;
    QHash<QString, TEntry> FEntries;
    QHash<QString, QString> FMatchErrors;
};

// The program's shared cache (main thread only).
TRegexCache &GlobalRegexCache();
