// The names of the consoles' log files: safe in the folder, and never one that another's rotation takes.
#include "logging/LogNames.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each case pairs a given name with the expected file name. Slashes, backslashes, colons and the
// other special characters in these cases, a tab included, become underscores. A name made only of
// dots gets a leading underscore, an empty name becomes one underscore, and letters outside ASCII
// are kept.
TEST(LogNames, SafeNamesStayInTheFolder)
{
    const struct
    {
        QString Name;
        QString Expected;
    } cases[] = {
        {u"Server"_s, u"Server"_s},
        {u"osc 1.example"_s, u"osc 1.example"_s},
        {u"../up"_s, u".._up"_s},
        {u".."_s, u"_.."_s},
        {u"."_s, u"_."_s},
        {QString(), u"_"_s},
        {u"/etc/passwd"_s, u"_etc_passwd"_s},
        {u"c:\\d*?\"<>|"_s, u"c__d______"_s},
        {u"tab\there"_s, u"tab_here"_s},
        {u"Caf\u00e9"_s, u"Caf\u00e9"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(SafeLogName(c.Name), c.Expected);
    }
}

TEST(LogNames, CollideWhenEqualOrOneIsTheOtherFollowedByDigits)
{
    const struct
    {
        QString A, B;
        bool Expected;
    } cases[] = {
        {u"osc"_s, u"osc"_s, true},     {u"osc"_s, u"osc1"_s, true},   {u"osc12"_s, u"osc"_s, true},
        {u"Sat"_s, u"Sat01"_s, true},   {u"osc"_s, u"osc_1"_s, false}, {u"osc"_s, u"osc1a"_s, false},
        {u"osc"_s, u"os1"_s, false},    {u"osc"_s, u"OSC"_s, false},   {u"osc(2)"_s, u"osc(2)1"_s, true},
        {u"osc(2)"_s, u"osc"_s, false},
    };
    // Both argument orders are checked because a collision must be symmetric. Case counts, so osc
    // and OSC do not collide, and only a tail made wholly of digits counts, so osc_1 and osc1a do
    // not collide with osc.
    for (const auto &c : cases) {
        SCOPED_TRACE((c.A + u" / "_s + c.B).toStdString());
        EXPECT_EQ(LogNamesCollide(c.A, c.B), c.Expected);
        EXPECT_EQ(LogNamesCollide(c.B, c.A), c.Expected);
    }
}

TEST(LogNames, OnlyANameThatAnotherExtendsByDigitsIsRenamedAndTheResultIsUniqueAndStable)
{
    const struct
    {
        QStringList Names;
        QStringList Expected;
    } cases[] = {
        {{u"Server"_s, u"Server2"_s}, {u"Server(2)"_s, u"Server2"_s}},
        {{u"Server1"_s, u"Server2"_s, u"Other"_s}, {u"Server1"_s, u"Server2"_s, u"Other"_s}},
        {{u"osc"_s, u"osc1"_s}, {u"osc(2)"_s, u"osc1"_s}},
        {{u"osc1"_s, u"osc"_s}, {u"osc1"_s, u"osc(2)"_s}},
        // a third name that equals the new one keeps it; the renamed one takes the next
        {{u"osc"_s, u"osc1"_s, u"osc(2)"_s}, {u"osc(3)"_s, u"osc1"_s, u"osc(2)"_s}},
        // and one that extends it by digits rules that out as well
        {{u"osc"_s, u"osc1"_s, u"osc(2)7"_s}, {u"osc(3)"_s, u"osc1"_s, u"osc(2)7"_s}},
        {{u"osc"_s, u"osc1"_s, u"osc12"_s}, {u"osc(2)"_s, u"osc1(2)"_s, u"osc12"_s}},
        // equal once made safe, or equal as given: the later one is renamed
        {{u"a/b"_s, u"a:b"_s}, {u"a_b"_s, u"a_b(2)"_s}},
        {{u"x"_s, u"x"_s, u"x"_s}, {u"x"_s, u"x(2)"_s, u"x(3)"_s}},
        {{}, {}},
    };
    // In the osc, osc1, osc12 case, osc1 is extended by osc12, so it is renamed to osc1(2) as
    // well, while osc takes osc(2), which nothing else uses.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Names.join(u", "_s).toStdString());
        const QStringList names = ConnectionLogNames(c.Names);
        EXPECT_EQ(names, c.Expected);
        // A second call with the same input must give the same list, and no two of the resulting
        // names may collide.
        EXPECT_EQ(ConnectionLogNames(c.Names), names);
        for (qsizetype i = 0; i < names.size(); ++i)
            for (qsizetype j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(LogNamesCollide(names[i], names[j])) << i << " " << j;
    }
}

TEST(LogNames, TheSharedConsoleHasANameNoConnectionTakes)
{
    // SharedConsole1 extends SharedConsole by digits, so the shared name moves to the first
    // numbered form that no connection name takes or extends.
    EXPECT_EQ(SharedLogName({u"A"_s, u"B"_s}), u"SharedConsole"_s);
    EXPECT_EQ(SharedLogName({u"SharedConsole1"_s}), u"SharedConsole(2)"_s);
    EXPECT_EQ(SharedLogName({u"SharedConsole"_s, u"SharedConsole(2)"_s}), u"SharedConsole(3)"_s);
}

} // namespace
