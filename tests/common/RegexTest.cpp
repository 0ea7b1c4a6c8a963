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
    }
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

} // namespace
