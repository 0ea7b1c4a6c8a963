/*
 * Tests TChannelNames, a sorted list of channel entries used to rewrite log lines that carry a
 * channel number. LoadFromFile fills the list from a file while letting events run. ChannelInfo
 * finds a number in one of three shapes, builds a caid:ident:sid key, and appends either the name
 * of the first entry containing the key or a breakdown of the fields. MyFind does the lookup by
 * plain scan or through the colon-separated texts, selected by SetLiteral, with a cache of recent
 * keys that changes of the list empty. ChannelStrToInt and MatchChannelShape3 are tested on their
 * own, the latter against the regex from ChannelShape3Pattern.
 */
#include "console/ChannelNames.h"

#include "support/TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

namespace {

// The file always gets the same name inside the given folder; an empty path comes back when it
// cannot be opened.
QString WriteFile(const QTemporaryDir &Dir, const QByteArray &Bytes)
{
    const QString name = Dir.filePath(QStringLiteral("CCcam.channelinfo"));
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(Bytes);
    return name;
}

// Collects the entries in index order, which is the sorted order.
QStringList Entries(const TChannelNames &Info)
{
    QStringList list;
    for (int i = 0; i < Info.Count(); ++i)
        list << Info.Strings(i);
    return list;
}

TEST(ChannelInfoTest, LoadKeepsTrimmedDistinctLinesSortedWithoutRegardToCase)
{
    struct TCase
    {
        const char *Name;
        QByteArray File;
        QStringList Expected;
    };
    // Comment lines starting with # after optional blanks, and blank lines, are dropped, and other
    // lines are trimmed. A line equal to an earlier one but for case is not stored. Order ignores
    // case, so B2 sorts between b and C. Bytes are read as Windows-1252, where 0xE9 is é and 0x80
    // is €.
    const TCase cases[] = {
        {"comment, empty and padded line",
         "# comment\r\n\r\n  \t0D05:000004:0064 \"Channel A\"  \r\n",
         {QStringLiteral("0D05:000004:0064 \"Channel A\"")}},
        {"blank-only lines, a comment after blanks", "   \n\t\n   # comment\n", {}},
        {"lines differing only in case are stored once, the first read wins",
         "0d05:000004:0064 \"x\"\n0D05:000004:0064 \"X\"\n",
         {QStringLiteral("0d05:000004:0064 \"x\"")}},
        {"sorted without regard to case",
         "b\nC\na\nB2\n",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B2"), QStringLiteral("C")}},
        {"Windows-1252 text, last line without line end",
         "\xe9t\xe9 \x80",
         {QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        TChannelNames info;
        info.LoadFromFile(WriteFile(dir, c.File));
        EXPECT_EQ(Entries(info), c.Expected);
    }
}

TEST(ChannelInfoTest, ReloadWithMissingFileEmptiesTheList)
{
    QTemporaryDir dir;
    TChannelNames info;
    info.LoadFromFile(WriteFile(dir, "a\nb\n"));
    ASSERT_EQ(info.Count(), 2);
    // A file that cannot be read leaves the list empty, and with no entries a shape 2 line is left
    // unchanged, as in the matching rewrite case.
    info.LoadFromFile(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(info.Count(), 0);
    QString line = QStringLiteral("x 0D05&000004/0064");
    info.ChannelInfo(line);
    EXPECT_EQ(line, QStringLiteral("x 0D05&000004/0064"));
}

TEST(ChannelInfoTest, EventsAreProcessedWhileLoading)
{
    QTemporaryDir dir;
    QByteArray file;
    for (int i = 0; i < 50; ++i)
        file += QByteArray::number(1000 + i) + "\n";
    TChannelNames info;
    int seen = -1;
    // A zero-delay timer fires only while events are processed. Seen at 0 or more shows it ran
    // during LoadFromFile, and below 50 shows the load had not finished by then.
    QTimer::singleShot(0, [&] { seen = info.Count(); });
    info.LoadFromFile(WriteFile(dir, file));
    EXPECT_GE(seen, 0);
    EXPECT_LT(seen, 50);
    EXPECT_EQ(info.Count(), 50);
}

TEST(ChannelInfoTest, LoadStartedWhileLoadingReplacesTheOneInProgress)
{
    QTemporaryDir dir1;
    QTemporaryDir dir2;
    const QString first = WriteFile(dir1, "a1\na2\na3\na4\n");
    const QString second = WriteFile(dir2, "b1\nb2\n");
    TChannelNames info;
    // The second load starts from the event processing inside the first; the result holds only b1
    // and b2, nothing of a1 to a4.
    QTimer::singleShot(0, [&] { info.LoadFromFile(second); });
    info.LoadFromFile(first);
    EXPECT_EQ(Entries(info), (QStringList{QStringLiteral("b1"), QStringLiteral("b2")}));
}

// One row of the rewrite table: entries to add, a log line, and the line expected after
// ChannelInfo.
struct TRewriteCase
{
    const char *Name;
    QStringList List; // entries; empty: no entries
    QString Line;
    QString Expected;
};

// A is found by the key 0D05:000004:0064. The key of Other, 0100:000000:0001, appears in no line
// of the table, so with Other alone a line falls back to the field breakdown.
const QString A = QStringLiteral("0D05:000004:0064 \"Channel A\"");
const QString Other = QStringLiteral("0100:000000:0001 \"Other\"");

// Shape 1 is caid&ident/pid/sid and shape 2 caid&ident/sid, in upper-case hex with & or @; the key
// leaves out the pid, and shape 2 shows pid 0000. Shape 3 is 0x caid (ident) then sid 0x sid; its
// key pads caid, ident and sid to 4, 6 and 4 lower-case hex digits and its pid is empty, hence the
// two blanks. A found entry adds " - " and the text between its first two quotes, all text after a
// lone quote, or the whole entry.
const TRewriteCase RewriteCases[] = {
    {"shape 1 found",
     {A, Other},
     QStringLiteral("c (0D05&000004/0000/0064) ok"),
     QStringLiteral("c (0D05&000004/0000/0064) ok - Channel A")},
    {"shape 1 pid is not part of the key",
     {A},
     QStringLiteral("0D05&000004/1234/0064"),
     QStringLiteral("0D05&000004/1234/0064 - Channel A")},
    {"shape 1 fallback",
     {Other},
     QStringLiteral("0D05&000004/1FFF/0064"),
     QStringLiteral("0D05&000004/1FFF/0064 - caid: 0D05 ident: 000004 pid: 1FFF sid: 0064")},
    {"shape 2 with empty list passes", {}, QStringLiteral("x 0D05&000004/0064"), QStringLiteral("x 0D05&000004/0064")},
    {"shape 2 fallback",
     {Other},
     QStringLiteral("x 0D05&000004/0064"),
     QStringLiteral("x 0D05&000004/0064 - caid: 0D05 ident: 000004 pid: 0000 sid: 0064")},
    {"shape 2 found",
     {Other, A},
     QStringLiteral("x 0D05&000004/0064"),
     QStringLiteral("x 0D05&000004/0064 - Channel A")},
    {"lower-case hex matches neither shape 1 nor 2",
     {Other},
     QStringLiteral("x 0d05&000004/0064"),
     QStringLiteral("x 0d05&000004/0064")},
    {"lower-case shape 1 neither",
     {Other},
     QStringLiteral("x 0d05&000004/0000/0064"),
     QStringLiteral("x 0d05&000004/0000/0064")},
    {"shape 3 fallback has two blanks after pid:",
     {Other},
     QStringLiteral("ecm 0x500(4) from r sid 0x64 ok"),
     QStringLiteral("ecm 0x500(4) from r sid 0x64 ok - caid: 0500 ident: 000004 pid:  sid: 0064")},
    {"shape 3 found in lower case",
     {QStringLiteral("0500:000004:0064 \"Three\"")},
     QStringLiteral("0x500(4) sid 0x64"),
     QStringLiteral("0x500(4) sid 0x64 - Three")},
    {"shape 3 hexadecimal ident",
     {Other},
     QStringLiteral("0x1801(0x1A) sid:0xa4"),
     QStringLiteral("0x1801(0x1A) sid:0xa4 - caid: 1801 ident: 00001a pid:  sid: 00a4")},
    {"lower-case hex line rewritten through shape 3 only",
     {Other},
     QStringLiteral("0d05&000004/0064 0x500(4) sid 0x64"),
     QStringLiteral("0d05&000004/0064 0x500(4) sid 0x64 - caid: 0500 ident: 000004 pid:  sid: 0064")},
    {"no quote: whole entry is the name",
     {QStringLiteral("0D05:000004:0064 plain")},
     QStringLiteral("0D05&000004/0064"),
     QStringLiteral("0D05&000004/0064 - 0D05:000004:0064 plain")},
    {"one quote: everything after it",
     {QStringLiteral("0D05:000004:0064 \"Half")},
     QStringLiteral("0D05&000004/0064"),
     QStringLiteral("0D05&000004/0064 - Half")},
    {"first sorting entry wins",
     {QStringLiteral("b 0D05:000004:0064 \"B\""), QStringLiteral("A 0D05:000004:0064 \"A\"")},
     QStringLiteral("0D05&000004/0064"),
     QStringLiteral("0D05&000004/0064 - A")},
    {"containment, not equality",
     {QStringLiteral("10D05:000004:00641 \"Longer\"")},
     QStringLiteral("0D05&000004/0064"),
     QStringLiteral("0D05&000004/0064 - Longer")},
    {"key compared without regard to case",
     {QStringLiteral("0d05:000004:0064 \"lower\"")},
     QStringLiteral("0D05&000004/0064"),
     QStringLiteral("0D05&000004/0064 - lower")},
    {"@ shape 1",
     {A},
     QStringLiteral("c (0D05@000004/0000/0064) ok"),
     QStringLiteral("c (0D05@000004/0000/0064) ok - Channel A")},
    {"@ shape 2 fallback",
     {Other},
     QStringLiteral("0D05@000004/0064"),
     QStringLiteral("0D05@000004/0064 - caid: 0D05 ident: 000004 pid: 0000 sid: 0064")},
    {"& form wins over an earlier @ form",
     {Other},
     QStringLiteral("0D05@000004/0064 0100&000000/0002"),
     QStringLiteral("0D05@000004/0064 0100&000000/0002 - caid: 0100 ident: 000000 pid: 0000 sid: 0002")},
    {"no channel number", {A}, QStringLiteral("plain text"), QStringLiteral("plain text")},
    {"empty line", {A}, QString(), QString()},
};

TEST(ChannelInfoTest, RewriteTableInBothModes)
{
    // Every case must give the same output in both lookup modes.
    for (const bool literal : {false, true}) {
        for (const auto &c : RewriteCases) {
            SCOPED_TRACE(std::string(c.Name) + (literal ? " (literal)" : ""));
            TChannelNames info;
            info.SetLiteral(literal);
            for (const auto &e : c.List)
                info.Add(e);
            QString line = c.Line;
            info.ChannelInfo(line);
            EXPECT_EQ(line, c.Expected);
        }
    }
}

// A channel number met again is rewritten as before, until the list changes.
TEST(ChannelInfoTest, RewritesFollowChangesOfTheList)
{
    TChannelNames info;
    info.Add(Other);
    const QString line = QStringLiteral("c (0D05@000004/0000/0064) ok");
    const QString unknown = line + QStringLiteral(" - caid: 0D05 ident: 000004 pid: 0000 sid: 0064");
    for (int i = 0; i < 2; ++i) {
        QString l = line;
        info.ChannelInfo(l);
        EXPECT_EQ(l, unknown);
    }
    // Adding A makes the same line find Channel A, so the fallback result from before the Add is
    // not reused; after Clear and Add(Other) it falls back again.
    info.Add(A);
    QString named = line;
    info.ChannelInfo(named);
    EXPECT_EQ(named, line + QStringLiteral(" - Channel A"));
    info.Clear();
    info.Add(Other);
    QString again = line;
    info.ChannelInfo(again);
    EXPECT_EQ(again, unknown);
}

TEST(ChannelInfoTest, ConversionErrorLeavesTheLineUnchanged)
{
    const QString lines[] = {
        QStringLiteral("0x500(abc) sid 0x64"),       // letters in the parentheses
        QStringLiteral("0x500(4 and sid 0x64"),      // no closing parenthesis
        QStringLiteral("0x500(4) sidney, sid 0x64"), // the first "sid" is not followed by a number
    };
    for (const auto &original : lines) {
        SCOPED_TRACE(original.toStdString());
        TChannelNames info;
        info.Add(Other);
        QString line = original;
        // The line must be untouched after the throw.
        EXPECT_THROW(info.ChannelInfo(line), EConvertError);
        EXPECT_EQ(line, original);
    }
}

TEST(ChannelInfoTest, IntegerReading)
{
    struct TCase
    {
        QString Text;
        bool Ok;
        qint32 Value;
    };
    // Leading blanks are allowed, but a leading tab and trailing blanks are not. Then comes one
    // optional sign and either decimal digits or hex after 0x, 0X, x, X or $. Hex takes any 32-bit
    // pattern, so $FFFFFFFF is -1. Decimal must fit in qint32: 2147483648 fails and -2147483648
    // does not.
    const TCase cases[] = {
        {QStringLiteral("4"), true, 4},
        {QStringLiteral("  -12"), true, -12},
        {QStringLiteral("+7"), true, 7},
        {QStringLiteral("0x1A"), true, 26},
        {QStringLiteral("0X1a"), true, 26},
        {QStringLiteral("x10"), true, 16},
        {QStringLiteral("X10"), true, 16},
        {QStringLiteral("$ff"), true, 255},
        {QStringLiteral(" -$10"), true, -16},
        {QStringLiteral("$FFFFFFFF"), true, -1},
        {QStringLiteral("2147483647"), true, 2147483647},
        {QStringLiteral("-2147483648"), true, -2147483647 - 1},
        {QStringLiteral("2147483648"), false, 0},
        {QStringLiteral("$100000000"), false, 0},
        {QString(), false, 0},
        {QStringLiteral(" "), false, 0},
        {QStringLiteral("0x"), false, 0},
        {QStringLiteral("12 "), false, 0},
        {QStringLiteral("1a"), false, 0},
        {QStringLiteral("\t5"), false, 0},
        {QStringLiteral("--5"), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        if (c.Ok) {
            EXPECT_EQ(ChannelStrToInt(c.Text), c.Value);
        } else {
            EXPECT_THROW(ChannelStrToInt(c.Text), EConvertError);
        }
    }
}

TEST(ChannelInfoTest, MyFindScansFromTheFirstEntryAndForgetsResultsWhenTheListChanges)
{
    for (const bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal" : "indexed");
        TChannelNames info;
        info.SetLiteral(literal);
        info.Add(QStringLiteral("m 0100:000000:0002 \"M\""));
        int index = 7;
        // A miss sets index to -1, here replacing 7.
        EXPECT_FALSE(info.MyFind(QStringLiteral("0100:000000:0001"), index));
        EXPECT_EQ(index, -1);
        EXPECT_FALSE(info.MyFind(QString(), index));
        // "M 0100" finds "m 0100:000000:0002 …" because case is ignored.
        EXPECT_TRUE(info.MyFind(QStringLiteral("M 0100"), index));
        EXPECT_EQ(index, 0);
        info.Add(QStringLiteral("z 0100:000000:0001 \"Z\""));
        // The list is now the m entry and the z entry, so the key is in entry 1.
        EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0001"), index));
        EXPECT_EQ(index, 1);
        info.Add(QStringLiteral("a 0100:000000:0001 \"A\""));
        // The a entry sorts first and moves the match to 0, so the result looked up before this
        // Add is not used.
        EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0001"), index));
        EXPECT_EQ(index, 0);
        // a key never spans two entries
        EXPECT_FALSE(info.MyFind(QStringLiteral("\"a\"\nm"), index));
        EXPECT_FALSE(info.MyFind(QStringLiteral("\"\nm"), index));
    }
}

// Keys with colons are looked up through the texts between two colons of the entries; the answer must still be
// the first entry that contains the key anywhere, as the plain scan gives.
TEST(ChannelInfoTest, KeysWithColonsFindTheFirstEntryThatContainsThem)
{
    const QStringList entries{
        QStringLiteral("0D05:000004:0064 \"A\""),
        QStringLiteral("10D05:000004:00641 \"Longer numbers\""),
        QStringLiteral("b 0100:000000:0001 \"Two: colons:here\""),
        QStringLiteral("c 0100::0001 \"Empty ident\""),
        QStringLiteral("d x:y:z:y:w \"Token twice\""),
        QStringLiteral("e 0500:000004:0064"),
        QStringLiteral("F 0d05:000004:0064 \"Upper\""),
    };
    const QStringList keys{
        QStringLiteral("0d05:000004:0064"),
        QStringLiteral("d05:000004:006"),
        QStringLiteral("0D05:000004:00641"),
        QStringLiteral("5:000004:0"),
        QStringLiteral("0100::0001"),
        QStringLiteral(":0"),
        QStringLiteral("two: colons:h"),
        QStringLiteral(" colons:here"),
        QStringLiteral("y:z:y"),
        QStringLiteral("z:y:w"),
        QStringLiteral("::"),
        QStringLiteral("0500:000004:0065"),
        QStringLiteral("4:0064 \"a"),
        QStringLiteral("0064 \"A\"\nb"),
        QStringLiteral(":000004:"),
    };
    TChannelNames indexed;
    TChannelNames literal;
    literal.SetLiteral(true);
    for (const QString &e : entries) {
        indexed.Add(e);
        literal.Add(e);
    }
    // The literal instance serves as the plain scan. Both outputs start at -2, so an index left
    // unset by MyFind shows as a mismatch.
    int found = 0;
    for (const QString &key : keys) {
        int expected = -2;
        int index = -2;
        literal.MyFind(key, expected);
        indexed.MyFind(key, index);
        EXPECT_EQ(index, expected) << key.toStdString();
        found += expected >= 0 ? 1 : 0;
    }
    EXPECT_GE(found, 10); // most keys are there, so the comparison is not only of misses
}

// The scan for shape 3 against the pattern itself: same match, same place, same text.
void ExpectSameShape3Match(const QByteArray &Line)
{
    // Static, so the pattern is built once for all calls; the scan must agree on all four fields,
    // including where the match starts and its length.
    static const TRegex pattern(ChannelShape3Pattern());
    const TRegexMatch expected = pattern.MatchUtf8(Line);
    const TRegexMatch scanned = MatchChannelShape3(Line);
    EXPECT_EQ(scanned.Matched, expected.Matched) << Line.toStdString();
    EXPECT_EQ(scanned.Start, expected.Start) << Line.toStdString();
    EXPECT_EQ(scanned.Length, expected.Length) << Line.toStdString();
    EXPECT_EQ(scanned.Text, expected.Text) << Line.toStdString();
}

TEST(ChannelInfoTest, Shape3ScanFindsWhatThePatternFinds)
{
    const char *const lines[] = {
        "ecm 0x500(4) from r sid 0x64 ok",
        "0x500(4) sid 0x64",
        "0x1801(0x1A) sid:0xa4",
        "0x500(4) sid 0x64 and later sid:0x65 too", // the last "sid" of the line
        "0x500(4) sid 0x64a1",                      // four digits: no word end after 1 to 3
        "0x500(4) sid 0x64g",                       // a letter after the digits
        "0x500(4) sid 0x6_",                        // "_" is a digit here and a word character
        "0x500(4) sid 0x6-",                        // one digit, then a word end
        "0x500(4) sid 0x0",                         // no leading zero
        "x0x500(4) sid 0x64",                       // no word start before "0x": the next start
        "_0x500(4) 0x7(1) sid 0x64",
        "0x0(4) sid 0x64",    // "0x0" is not a start
        "0x1234(4) sid 0x64", // four digits before "("
        "0x500 (4) sid 0x64", // blank before "("
        "0x500(4)\nsid 0x64", // the line ends between the parts
        "0x500(4) sid\n0x64",
        "0x500(4)\rx\n0x600(5) sid 0x64", // the second line matches
        "0x500(4) sid\xC3\xA9"
        "0x64", // any one character after "sid", also a two-byte one
        "0x500(4) sid\xE2\x80\xA8"
        "0x64", // but no line end (U+2028)
        "0x500(4) sid\xC2\x85"
        "0x64", // U+0085
        "\xC3\xA9"
        "0x500(4) sid 0x64", // a non-ASCII character before the start is no word character
        "0xa(0xb(sid 0xc) sid 0xd",
        "sid 0x64 0x500(4)", // wrong order
        "0x500(4sid 0x64",
        "",
        "plain text",
    };
    for (const char *line : lines)
        ExpectSameShape3Match(QByteArray(line));

    // Recorded server lines.
    for (const QString &name : {QStringLiteral("oscam-plain-session.txt"), QStringLiteral("oscam-syslog.txt")}) {
        const QByteArray data = ReadTestData(name);
        ASSERT_FALSE(data.isEmpty()) << name.toStdString();
        for (const QByteArray &line : data.split('\n'))
            ExpectSameShape3Match(line);
    }

    // Random lines made of the pieces that matter.
    const char *const pieces[] = {"0x",       "sid",  " ",      "(", ")", "a", "f",  "g",  "_",        "0",
                                  "1",        "9",    "A",      "x", "s", ":", "\n", "\r", "\xC3\xA9", "\xE2\x80\xA8",
                                  "\xC2\x85", "0x5(", " sid 0x"};
    // A fixed seed gives the same 20000 lines on every run.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> count(1, 40);
    for (int i = 0; i < 20000; ++i) {
        QByteArray line;
        for (int n = count(random); n > 0; --n)
            line += pieces[piece(random)];
        ExpectSameShape3Match(line);
        // The first mismatch stops the loop, so one fault is not reported thousands of times.
        if (HasFailure())
            break;
    }
}

TEST(ChannelInfoTest, Shape3OnCraftedLongLines)
{
    // Many starts and no end: the pattern backtracks over the rest of the line from each start.
    QByteArray starts;
    while (starts.size() < 8192)
        starts += "0xa(";
    ExpectSameShape3Match(starts);
    ExpectSameShape3Match(starts + " sid 0x64");
    // One closed start followed by over a thousand " sid 0x1" parts.
    QByteArray sids = "0xa(1)";
    while (sids.size() < 8192)
        sids += " sid 0x1";
    ExpectSameShape3Match(sids);

    // A whole datagram of them: the match runs from the first start to the end.
    QByteArray datagram;
    // 65536 bytes make 16384 starts. Without a sid there is no match; with " sid 0x64" added, the
    // match runs from byte 0 to the end.
    while (datagram.size() < 65536)
        datagram += "0xa(";
    EXPECT_FALSE(MatchChannelShape3(datagram).Matched);
    datagram += " sid 0x64";
    const TRegexMatch m = MatchChannelShape3(datagram);
    EXPECT_TRUE(m.Matched);
    EXPECT_EQ(m.Start, 0);
    EXPECT_EQ(m.Length, datagram.size());

    TChannelNames info;
    info.Add(QStringLiteral("000a:00000a:0064 \"Ten\""));
    QString line = QString::fromUtf8(datagram);
    EXPECT_THROW(info.ChannelInfo(line), EConvertError); // "a(0xa(..." is no number
    // The closed start 0xa(10) comes before the 2048 open ones, and the match runs from it to the
    // sid. This gives caid 000a, ident 10 as 00000a and sid 0064, which the entry Ten contains.
    line = QStringLiteral("0xa(10) ") + QString::fromUtf8(starts) + QStringLiteral(" sid 0x64");
    const QString original = line;
    info.ChannelInfo(line);
    EXPECT_EQ(line, original + QStringLiteral(" - Ten"));
}

TEST(ChannelInfoTest, LookupResultsAreKeptForTheKeysUsedLast)
{
    TChannelNames info;
    info.Add(QStringLiteral("0100:000000:0001 \"One\""));
    info.Add(QStringLiteral("0100:000000:0002 \"Two\""));
    // Lines that each name another channel: the cache stops at its capacity.
    for (int i = 0; i < 20000; ++i) {
        // i in four upper-case hex digits gives sids 0000 to 4E1F, each a new key. Each lookup is
        // kept, so the count climbs to the default capacity and stays there.
        QString line = QStringLiteral("x 0100&000000/%1").arg(i, 4, 16, QLatin1Char('0')).toUpper();
        info.ChannelInfo(line);
        ASSERT_LE(info.LookupCacheCount(), TChannelNames::DefaultLookupCacheCapacity);
    }
    EXPECT_EQ(info.LookupCacheCount(), TChannelNames::DefaultLookupCacheCapacity);

    // The key used least recently goes first; results stay those of a scan.
    info.SetLookupCacheCapacity(2);
    EXPECT_EQ(info.LookupCacheCount(), 2);
    int index = -1;
    EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0001"), index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0002"), index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0001"), index));  // used again: now the newest
    // Misses are kept too: the cache now holds 0001 and 0003, and 0002, used least recently,
    // leaves.
    EXPECT_FALSE(info.MyFind(QStringLiteral("0100:000000:0003"), index)); // pushes out ...0002
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(info.LookupCached(QStringLiteral("0100:000000:0001")));
    EXPECT_FALSE(info.LookupCached(QStringLiteral("0100:000000:0002")));
    EXPECT_TRUE(info.LookupCached(QStringLiteral("0100:000000:0003")));
    EXPECT_EQ(info.LookupCacheCount(), 2);
    // Finding 0002 again pushes out 0001, which is now older than 0003.
    EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0002"), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(info.LookupCached(QStringLiteral("0100:000000:0001")));
    // A change of the list forgets everything.
    info.Add(QStringLiteral("0000 0100:000000:0002 \"First\""));
    EXPECT_EQ(info.LookupCacheCount(), 0);
    EXPECT_TRUE(info.MyFind(QStringLiteral("0100:000000:0002"), index));
    EXPECT_EQ(index, 0);
}

} // namespace
