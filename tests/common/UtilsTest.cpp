/*
 * Tests the string helpers and the autostart entry functions: splitting a line into fields at a
 * separator, showing control characters visibly, quoting a path for a desktop entry's Exec key,
 * and adding, finding and removing autostart entries. Each autostart test builds a TTempHome, so
 * every path resolves under a throwaway home, and steers the user and system folders through
 * XDG_CONFIG_HOME and XDG_CONFIG_DIRS. ReadText and WriteText let a test inspect or replace an
 * entry file directly.
 */
#include "common/Utils.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One ExtractToken case: the input, the expected result, and what the token and the input must
// hold afterwards, since the call takes the field off its first argument.
struct TTokenCase
{
    QString S;
    bool Result;
    QString Token;
    QString Rest;
};

// An unreadable or missing file gives an empty string, so its first line then differs from any
// expected header.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool WriteText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when every byte was written; WriteOnly truncates, so the new content fully
    // replaces the old.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QString AppName = u"Karvel - Sentrel"_s;

} // namespace

TEST(ExtractToken, CutsOneFieldOffTheFront)
{
    // With a separator, the token is the text before it, untouched, and the rest is trimmed of
    // blanks and control characters such as \x01, so "   a |  b | c  " gives "   a " and "b | c".
    // Without one, the whole input is trimmed into the token and the input is emptied. Only an
    // empty input returns false, and even then the token is overwritten, which is why it starts as
    // "old".
    const TTokenCase cases[] = {
        {u""_s, false, u""_s, u""_s},
        {u"abc"_s, true, u"abc"_s, u""_s},
        {u"  abc \t\r\n"_s, true, u"abc"_s, u""_s},
        {u"a|b"_s, true, u"a"_s, u"b"_s},
        {u"   a |  b | c  "_s, true, u"   a "_s, u"b | c"_s},
        {u"|x"_s, true, u""_s, u"x"_s},
        {u"||x"_s, true, u""_s, u"|x"_s},
        {u"x|"_s, true, u"x"_s, u""_s},
        {u"x| \x01 y \x01"_s, true, u"x"_s, u"y"_s},
        {u" \t "_s, true, u""_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.S.toStdString());
        QString s = c.S;
        QString token = u"old"_s;
        EXPECT_EQ(ExtractToken(s, token, u"|"_s), c.Result);
        EXPECT_EQ(token, c.Token);
        EXPECT_EQ(s, c.Rest);
    }
}

TEST(ExtractToken, WalksEveryFieldOfALine)
{
    QString s = u" 78E894D|p|3| loopcccam |  x"_s;
    QStringList fields;
    QString token;
    // The loop ends only once the input is empty. The first field keeps its leading blank, inner
    // fields lose theirs because each rest is trimmed, and the last field, found without a
    // separator, is trimmed on both sides.
    while (ExtractToken(s, token, u"|"_s))
        fields << token;
    EXPECT_EQ(fields, (QStringList{u" 78E894D"_s, u"p"_s, u"3"_s, u"loopcccam "_s, u"x"_s}));
}

TEST(VisibleControls, EveryControlCharacterIsShownOnTheSameLine)
{
    const struct
    {
        const char *Name;
        QString Text;
        QString Shown;
    } cases[] = {
        {"plain text as it is", QStringLiteral("a\\b c\u00E9\u20AC"), QStringLiteral("a\\b c\u00E9\u20AC")},
        {"tab stays", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        {"forged line", QStringLiteral("real\nServer1: [LOG000] forged line"),
         QStringLiteral("real\\nServer1: [LOG000] forged line")},
        {"carriage return", QStringLiteral("a\r\nb\r"), QStringLiteral("a\\r\\nb\\r")},
        {"details reply", QStringLiteral("[DS9000]70D632FE|[\x01--CCC]70D632FE"),
         QStringLiteral("[DS9000]70D632FE|[\\x01--CCC]70D632FE")},
        {"nul, escape, DEL", QString(QChar(0)) + QStringLiteral("\x1B\x7F"), QStringLiteral("\\x00\\x1B\\x7F")},
        {"C1 controls", QStringLiteral("\u0081\u0085\u009F\u00A0"), QStringLiteral("\\x81\\x85\\x9F\u00A0")},
        {"separators", QStringLiteral("a\u2028b\u2029"), QStringLiteral("a\\u2028b\\u2029")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // In the forged-line case the newline, once escaped, can no longer start a console line of
        // its own that reads like another server's log entry.
        EXPECT_EQ(VisibleControls(c.Text), c.Shown);
    }
}

TEST(DesktopExecValue, QuotesReservedCharactersAndEscapes)
{
    // Two escaping layers show in the expectations. A path with a blank, quote, apostrophe, dollar
    // or backslash is wrapped in double quotes, and each quote, dollar and backslash inside gets a
    // backslash; the value's string escaping then doubles every backslash. So $ ends as \\$, one
    // backslash as four, and a quote as \\". A percent sign is doubled whether or not the path is
    // quoted, and = needs no quoting.
    const struct
    {
        QString Path;
        QString Exec;
    } cases[] = {
        {u"/usr/bin/sentrel"_s, u"/usr/bin/sentrel"_s},
        {u"/opt/my apps/sentrel"_s, u"\"/opt/my apps/sentrel\""_s},
        {u"/opt/a$b"_s, u"\"/opt/a\\\\$b\""_s},
        {u"/opt/a\\b"_s, u"\"/opt/a\\\\\\\\b\""_s},
        {u"/opt/a\"b"_s, u"\"/opt/a\\\\\"b\""_s},
        {u"/opt/it's"_s, u"\"/opt/it's\""_s},
        {u"/opt/100%"_s, u"/opt/100%%"_s},
        {u"/opt/a b%"_s, u"\"/opt/a b%%\""_s},
        {u"/opt/x=y"_s, u"/opt/x=y"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(DesktopExecValue(c.Path), c.Exec);
    }
}

// Kinds 0 and 1 both name the user's entry under the home's .config/autostart, with the blanks
// dropped from the name. Before an add, checking and removing report false and create no folder.
TEST(Autostart, UserEntryIsAddedFoundAndRemoved)
{
    TTempHome home;
    const QString expected = home.Path() + u"/.config/autostart/Karvel-Sentrel.desktop"_s;
    EXPECT_EQ(AutostartFilePath(AppName, 0), expected);
    EXPECT_EQ(AutostartFilePath(AppName, 1), expected);
    EXPECT_FALSE(IsInAutostart(AppName, 0));
    EXPECT_FALSE(RemoveFromAutostart(AppName, 0));
    EXPECT_FALSE(QFileInfo::exists(home.Path() + u"/.config/autostart"_s));

    // The path holds a blank, so the Exec line carries it in quotes; the add also creates the
    // missing folder.
    ASSERT_TRUE(AddToAutostart(AppName, u"/opt/sentrel dir/sentrel"_s, 0));
    const QStringList lines = ReadText(expected).split(u'\n');
    EXPECT_EQ(lines.value(0), u"[Desktop Entry]"_s);
    EXPECT_TRUE(lines.contains(u"Type=Application"_s));
    EXPECT_TRUE(lines.contains(u"Name=Karvel - Sentrel"_s));
    EXPECT_TRUE(lines.contains(u"Exec=\"/opt/sentrel dir/sentrel\""_s));
    EXPECT_TRUE(IsInAutostart(AppName, 0));
    EXPECT_TRUE(IsInAutostart(AppName, 1));

    // Adding again rewrites the entry; each argument is quoted on its own.
    ASSERT_TRUE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 0, {u"--config-dir"_s, u"/home/a b/100%/"_s}));
    // The argument's blank forces quotes and its percent sign is doubled, while the plain option
    // stays bare.
    EXPECT_TRUE(ReadText(expected).split(u'\n').contains(u"Exec=/usr/bin/sentrel --config-dir \"/home/a b/100%%/\""_s));
    ASSERT_TRUE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 0));
    EXPECT_TRUE(ReadText(expected).split(u'\n').contains(u"Exec=/usr/bin/sentrel"_s));

    // The first removal deletes the file and reports true; the second has nothing left to delete.
    EXPECT_TRUE(RemoveFromAutostart(AppName, 0));
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_FALSE(IsInAutostart(AppName, 0));
    EXPECT_FALSE(RemoveFromAutostart(AppName, 0));
}

TEST(Autostart, HonoursXdgConfigHomeAndIgnoresARelativeOne)
{
    TTempHome home;
    // An absolute XDG_CONFIG_HOME replaces the home's .config as the user folder; the relative
    // value set below is not used, and the path falls back to .config.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.Path() + u"/cfg"_s));
    EXPECT_EQ(AutostartFilePath(AppName, 0), home.Path() + u"/cfg/autostart/Karvel-Sentrel.desktop"_s);
    ASSERT_TRUE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 0));
    EXPECT_TRUE(QFileInfo::exists(home.Path() + u"/cfg/autostart/Karvel-Sentrel.desktop"_s));

    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(AutostartFilePath(AppName, 0), home.Path() + u"/.config/autostart/Karvel-Sentrel.desktop"_s);
}

TEST(Autostart, SystemKindsUseTheFirstAbsoluteConfigDirAndNeverCreateIt)
{
    TTempHome home;
    const QString sys = home.Path() + u"/sys"_s;
    // The list starts with a relative entry and an empty one, and both are skipped, so sys is the
    // first usable folder, ahead of /other.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(u"rel/dir::"_s + sys + u":/other"_s));
    for (int kind = 2; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(AutostartFilePath(AppName, kind), sys + u"/autostart/Karvel-Sentrel.desktop"_s);
        // The system autostart folder does not exist and is never created, so adding fails for
        // every system kind and sys stays absent.
        EXPECT_FALSE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, kind));
    }
    EXPECT_FALSE(QFileInfo::exists(sys));

    ASSERT_TRUE(QDir().mkpath(sys + u"/autostart"_s));
    // Once the folder exists, all system kinds share one entry: it is added as kind 4, found as
    // kind 2 and removed as kind 5, while the user kind 0 does not see it.
    EXPECT_TRUE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 4));
    EXPECT_TRUE(IsInAutostart(AppName, 2));
    EXPECT_FALSE(IsInAutostart(AppName, 0));
    EXPECT_TRUE(RemoveFromAutostart(AppName, 5));

    qunsetenv("XDG_CONFIG_DIRS");
    // With XDG_CONFIG_DIRS unset, the system kinds fall back to /etc/xdg. Only the path is asked
    // for here, so nothing is written there.
    EXPECT_EQ(AutostartFilePath(AppName, 3), u"/etc/xdg/autostart/Karvel-Sentrel.desktop"_s);
}

TEST(Autostart, KindsOutsideZeroToFiveDoNothing)
{
    TTempHome home;
    // Outside 0 to 5 the path is empty and every operation reports false without touching the
    // disk, so not even .config is created.
    for (int kind : {-1, 6, 7, 100}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(AutostartFilePath(AppName, kind).isEmpty());
        EXPECT_FALSE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, kind));
        EXPECT_FALSE(IsInAutostart(AppName, kind));
        EXPECT_FALSE(RemoveFromAutostart(AppName, kind));
    }
    EXPECT_FALSE(QFileInfo::exists(home.Path() + u"/.config"_s));
}

TEST(Autostart, NamesCannotLeaveTheFolder)
{
    TTempHome home;
    // Slashes and blanks are dropped, so "../../x y/z" becomes "....xyz" inside the autostart
    // folder. A name that ends as ".." or as nothing gives an empty path, and adding under it
    // fails.
    EXPECT_EQ(AutostartFilePath(u"../../x y/z"_s, 0), home.Path() + u"/.config/autostart/....xyz.desktop"_s);
    EXPECT_TRUE(AutostartFilePath(u".."_s, 0).isEmpty());
    EXPECT_TRUE(AutostartFilePath(u" / "_s, 0).isEmpty());
    EXPECT_FALSE(AddToAutostart(u"/"_s, u"/usr/bin/sentrel"_s, 0));
}

TEST(Autostart, HiddenEntryDoesNotCount)
{
    TTempHome home;
    ASSERT_TRUE(AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 0));
    const QString path = AutostartFilePath(AppName, 0);
    // Only an uncommented Hidden=true in the [Desktop Entry] group hides the entry, with blanks
    // around = allowed. Hidden=false, a commented key, the key under another group, and an empty
    // file all leave it counted, because the file still exists.
    const struct
    {
        QByteArray Content;
        bool InAutostart;
    } cases[] = {
        {"[Desktop Entry]\nName=Karvel - Sentrel\nHidden=true\n", false},
        {"[Desktop Entry]\nName=Karvel - Sentrel\nHidden = true\n", false},
        {"[Desktop Entry]\nName=Karvel - Sentrel\nHidden=false\n", true},
        {"[Desktop Entry]\nName=Karvel - Sentrel\n#Hidden=true\n", true},
        {"[Desktop Entry]\nName=Karvel - Sentrel\n[Other]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Content.toStdString());
        ASSERT_TRUE(WriteText(path, c.Content));
        EXPECT_EQ(IsInAutostart(AppName, 0), c.InAutostart);
    }
}

TEST(Autostart, UnwritableFolderChangesNothingAndRaisesNothing)
{
    TTempHome home;
    // A file where the configuration folder should be: the autostart folder can be neither made nor written,
    // whatever the rights of the user running the test.
    const QString blocker = home.Path() + u"/blocked"_s;
    ASSERT_TRUE(WriteText(blocker, "not a folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    bool added = true;
    // The failure must appear as a false result rather than an exception, and the blocking file
    // must keep its text.
    EXPECT_NO_THROW(added = AddToAutostart(AppName, u"/usr/bin/sentrel"_s, 0));
    EXPECT_FALSE(added);
    EXPECT_FALSE(IsInAutostart(AppName, 0));
    EXPECT_FALSE(RemoveFromAutostart(AppName, 0));
    EXPECT_EQ(ReadText(blocker), u"not a folder"_s);
}
