#include "common/Regex.h"

#include <gtest/gtest.h>

namespace {

struct TMatchCase
{
    const char *Pattern;
    const char *Subject; // UTF-8
    bool Matched;
    const char *Text; // first match (UTF-8)
};

const TMatchCase MatchCases[] = {
    // case-sensitive
    {"ab", "xxabyy", true, "ab"},
    {"ab", "xxAByy", false, ""},
    // the first match counts
    {"[0-9]+", "a12b345", true, "12"},
    // empty matches are rejected: x* must find the first non-empty run
    {"x*", "abxxc", true, "xx"},
    {"x*", "abc", false, ""},
    {"^", "abc", false, ""},
    // UTF-8 mode: a dot is one character, not one byte
    {"\xC3\xA9.", "caf\xC3\xA9\xE2\x82\xAC!", true, "\xC3\xA9\xE2\x82\xAC"},
    // newline ANY: $ before CR, LF, CR LF and the other Unicode line ends
    {"b$", "ab\r", true, "b"},
    {"b$", "ab\rc", false, ""},
    {"(?m)b$", "ab\ncd", true, "b"},
    {"(?m)b$", "ab\r\ncd", true, "b"},
    {"(?m)^c",
     "ab\xC2\x85"
     "cd",
     true, "c"},
    {"b.c", "ab\rcd", false, ""},
    // \b and \d stay ASCII
    {"\\d+",
     "x\xD9\xA3"
     "7",
     true, "7"},
    // the channel-number shapes
    {"([0-9]|[A-F]){4}&([0-9]|[A-F]){6}\\/([0-9]|[A-F]){4}", "s 0D05&000004/0064 x", true, "0D05&000004/0064"},
    {"([0-9]|[A-F]){4}&([0-9]|[A-F]){6}\\/([0-9]|[A-F]){4}", "s 0d05&000004/0064 x", false, ""},
    // settings that only the start of a pattern may hold still work there
    {"(*CRLF)b$", "ab\r", false, ""},
    {"(*CRLF)b$", "ab\r\n", true, "b"},
    {"(*LIMIT_MATCH=50)(*NO_JIT)x+", "axxb", true, "xx"},
    {"(?x) x y # a comment", "axyb", true, "xy"},
    {"x|^a", "ab", true, "a"},
};

TEST(RegexTest, MatchTable)
{
    for (const auto &c : MatchCases) {
        SCOPED_TRACE(std::string(c.Pattern) + " / " + c.Subject);
        const TRegex regex(QString::fromUtf8(c.Pattern));
        const QString subject = QString::fromUtf8(c.Subject);
        EXPECT_EQ(regex.Matches(subject), c.Matched);
        const TRegexMatch m = regex.Match(subject);
        EXPECT_EQ(m.Matched, c.Matched);
        EXPECT_EQ(m.Text, QString::fromUtf8(c.Text));
        if (m.Matched) {
            EXPECT_EQ(subject.toUtf8().mid(m.Start, m.Length), QByteArray(c.Text));
        }
        // text converted once and matched without a second check of its encoding: the same answers
        const TUtf8Text utf8(subject);
        EXPECT_EQ(regex.Matches(utf8), c.Matched);
        const TRegexMatch u = regex.Match(utf8);
        EXPECT_EQ(u.Matched, m.Matched);
        EXPECT_EQ(u.Start, m.Start);
        EXPECT_EQ(u.Text, m.Text);
        // a time budget changes no answer
        EXPECT_EQ(regex.Matches(utf8, 1000), c.Matched);
        EXPECT_EQ(regex.MatchUtf8(subject.toUtf8(), 1000).Text, m.Text);
    }
}

// Text with lone surrogates (a QString can hold them) is valid UTF-8 once converted: they become "?".
TEST(RegexTest, TextWithLoneSurrogatesIsMatchedAsQuestionMarks)
{
    QString subject = QStringLiteral("a");
    subject += QChar(0xD800);
    subject += QStringLiteral("b\u00e9");
    subject += QChar(0xDC00);
    const TUtf8Text utf8(subject);
    EXPECT_EQ(utf8.Bytes(), QByteArray("a?b\xC3\xA9?"));
    const TRegexMatch m = TRegex(QStringLiteral("b.\\?$")).Match(utf8);
    EXPECT_TRUE(m.Matched);
    EXPECT_EQ(m.Text, QStringLiteral("b\u00e9?"));
}

TEST(RegexTest, CompileErrorCarriesMessageAndOffset)
{
    try {
        TRegex regex(QStringLiteral("ab(cd"));
        FAIL() << "compiled";
    } catch (const ERegex &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("missing closing parenthesis"))) << e.what();
        EXPECT_EQ(e.ErrorOffset(), 5);
    }
    // the offset counts characters of the pattern, not UTF-8 bytes
    try {
        TRegex regex(QStringLiteral(u"\u00e9\u00e9[a"));
        FAIL() << "compiled";
    } catch (const ERegex &e) {
        EXPECT_EQ(e.ErrorOffset(), 4);
    }
}

TEST(RegexTest, JitIsUsedWhenAvailable)
{
    const TRegex regex(QStringLiteral("a+b"));
    // The Debian library is built with JIT support; whichever way, matching gives the same result.
    EXPECT_TRUE(regex.IsJit());
    EXPECT_TRUE(regex.Matches(QStringLiteral("xaab")));
}

TEST(RegexTest, CacheReturnsTheSameCompiledPatternAndRemembersFailures)
{
    TRegexCache cache(3);
    const auto a = cache.Get(QStringLiteral("a"));
    EXPECT_EQ(cache.Get(QStringLiteral("a")).get(), a.get());
    EXPECT_NE(cache.Get(QStringLiteral("A")).get(), a.get());
    EXPECT_THROW(cache.Get(QStringLiteral("(")), ERegex);
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_THROW(cache.Get(QStringLiteral("(")), ERegex);
    EXPECT_EQ(cache.Count(), 3);
    // full: starts afresh; an entry handed out earlier stays usable
    const auto b = cache.Get(QStringLiteral("b"));
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_TRUE(a->Matches(QStringLiteral("xa")));
    EXPECT_TRUE(b->Matches(QStringLiteral("xb")));
}

// A line of words and blanks of exactly Length characters ending in Tail.
QString WordLine(qsizetype Length, const QString &Tail)
{
    QString line;
    while (line.size() < Length - Tail.size())
        line += QStringLiteral("word ");
    line.truncate(Length - Tail.size());
    return line + Tail;
}

TEST(RegexTest, RepeatedGroupsMatchOnLongLines)
{
    // 32 KB of JIT stack end at about 1,400 characters for this pattern; the longest text a datagram can carry
    // (65,507 bytes) still matches; 400,000 characters are beyond the work a match may take.
    const TRegex regex(QStringLiteral("(?:\\w|\\s)+failed"));
    const struct
    {
        qsizetype Length;
        bool Failed;
    } cases[] = {{1507, true}, {1507, false}, {5000, true}, {5000, false}, {65507, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Length) + (c.Failed ? " failed" : " passed"));
        const QString line = WordLine(c.Length, c.Failed ? QStringLiteral(" failed") : QStringLiteral(" passed"));
        ASSERT_EQ(line.size(), c.Length);
        EXPECT_EQ(regex.Matches(line), c.Failed);
        const TRegexMatch m = regex.Match(line);
        EXPECT_EQ(m.Matched, c.Failed);
        if (c.Failed) {
            EXPECT_EQ(m.Start, 0);
            EXPECT_EQ(m.Length, c.Length);
        }
    }
}

TEST(RegexTest, MatchLimitIsAnErrorWithTheLineLength)
{
    const TRegex regex(QStringLiteral("^(\\w+\\s?)*$"));
    const QString line = QString(30, QLatin1Char('a')) + QStringLiteral("!");
    try {
        regex.Matches(line);
        FAIL() << "no error";
    } catch (const ERegex &e) {
        EXPECT_EQ(e.ErrorOffset(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("match limit exceeded on a line of 31 characters"));
    }
    // The same pattern on a short line is fine.
    EXPECT_TRUE(regex.Matches(QStringLiteral("a b c")));
}

// A pattern that backtracks without end gives up after a bounded amount of work (about a millisecond), not after
// the library's default of ten million steps (tens of milliseconds per line, for every rule and every line): a
// match that the default limit let run for a million steps is an error here, in both engines.
TEST(RegexTest, BacktrackingWithoutEndIsStoppedEarly)
{
    const QString line = QStringLiteral("[LOG000]") + QString(20, QLatin1Char('a')) + QStringLiteral("!");
    const TRegex regex(QStringLiteral("(a+)+$"));
    const TRegex interpreted(QStringLiteral("(*NO_JIT)(a+)+$"));
    for (const TRegex *r : {&regex, &interpreted}) {
        SCOPED_TRACE(r->Pattern().toStdString());
        try {
            r->Matches(line);
            FAIL() << "no error";
        } catch (const ERegex &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("match limit exceeded on a line of 29 characters"));
        }
    }
    // a pattern cannot raise the limit for itself
    EXPECT_THROW(TRegex(QStringLiteral("(*LIMIT_MATCH=10000000)(a+)+$")).Matches(line), ERegex);
    EXPECT_FALSE(regex.Matches(QStringLiteral("[LOG000]aaaa!")));
}

// The match limit counts afresh at every position the pattern is tried, so a pattern that scans the rest of the
// line from each position costs the square of its length without reaching the limit (seconds on the longest
// lines); a match with a budget gives up once it is spent, and finds what it finds within it.
TEST(RegexTest, AMatchWithABudgetGivesUpOnceItIsSpent)
{
    const TRegex regex(QStringLiteral("(?:\\w|\\s)+failed"));
    const QString passed = WordLine(20000, QStringLiteral(" passed"));
    try {
        regex.Matches(TUtf8Text(passed), 20);
        FAIL() << "no error";
    } catch (const ERegex &e) {
        EXPECT_EQ(e.ErrorOffset(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("gave up after 20 ms on a line of 20000 characters"));
    }
    EXPECT_THROW(regex.MatchUtf8(passed.toUtf8(), 20), ERegex);
    // the same pattern finds its match at once on the failing line
    EXPECT_TRUE(regex.Matches(TUtf8Text(WordLine(20000, QStringLiteral(" failed"))), 20));
    // the budget is the match's only: the next match without one is not cut short
    EXPECT_TRUE(regex.Matches(WordLine(3000, QStringLiteral(" failed"))));
    EXPECT_FALSE(regex.Matches(WordLine(1000, QStringLiteral(" passed"))));
}

TEST(RegexTest, CacheRemembersMatchErrorsPerPattern)
{
    TRegexCache cache(2);
    EXPECT_TRUE(cache.MatchError(QStringLiteral("a")).isEmpty());
    cache.NoteMatchError(QStringLiteral("a"), QStringLiteral("match limit exceeded"));
    cache.NoteMatchError(QStringLiteral("b"), QStringLiteral("other"));
    EXPECT_EQ(cache.MatchError(QStringLiteral("a")), QStringLiteral("match limit exceeded"));
    EXPECT_EQ(cache.MatchError(QStringLiteral("b")), QStringLiteral("other"));
    cache.NoteMatchError(QStringLiteral("b"), QString());
    EXPECT_TRUE(cache.MatchError(QStringLiteral("b")).isEmpty());
    // bounded like the patterns: full, it starts afresh
    cache.NoteMatchError(QStringLiteral("c"), QStringLiteral("x"));
    cache.NoteMatchError(QStringLiteral("d"), QStringLiteral("y"));
    EXPECT_TRUE(cache.MatchError(QStringLiteral("a")).isEmpty());
    EXPECT_EQ(cache.MatchError(QStringLiteral("d")), QStringLiteral("y"));
    cache.Clear();
    EXPECT_TRUE(cache.MatchError(QStringLiteral("d")).isEmpty());
}

} // namespace
