/*
 * Tests TRotatingLogFile and its FormatDateTime helper. Lines are built from parts that can be
 * switched on, written as single-byte text with CRLF endings and filtered by tag. Relative names
 * are placed in the configuration folder, files are rotated into numbered history files past
 * MaxSize, and new files are created readable by their owner only. Most tests point the writer at
 * a fresh temporary folder and read the bytes back. The write-behind tests run the Qt event loop
 * by hand, because waiting lines are written only when a turn ends or the writer closes its files
 * or is destroyed; the line-by-line writer is the reference they are compared with.
 */
#include "logging/RotatingLogFile.h"

#include "common/ConfigFolder.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <map>
#include <vector>

namespace {

// A missing file reads as a marker text, so a test can tell a file that was never created from one
// that is empty.
QByteArray ReadAll(const QString &Name)
{
    QFile f(Name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// FDir is declared before FLog, so FLog is destroyed first and can close or finish its files while
// the temporary folder still exists.
class LogToFileTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return FDir.filePath(Name); }

    QTemporaryDir FDir;
    TRotatingLogFile FLog;
};

// These are the defaults the other tests rely on: appending to LogFile.Txt, no line parts switched
// on, no size limit or history, and the c stamp pattern.
TEST_F(LogToFileTest, DefaultsAfterCreate)
{
    EXPECT_EQ(FLog.LogFileName(), QStringLiteral("LogFile.Txt"));
    EXPECT_FALSE(FLog.OverwriteExistingFile());
    EXPECT_FALSE(FLog.ClearonCreate());
    EXPECT_FALSE(FLog.IncDateTime());
    EXPECT_FALSE(FLog.IncPrefix());
    EXPECT_FALSE(FLog.IncSeparator());
    EXPECT_FALSE(FLog.IncSuffix());
    EXPECT_TRUE(FLog.Prefix().isEmpty());
    EXPECT_TRUE(FLog.Separator().isEmpty());
    EXPECT_TRUE(FLog.Suffix().isEmpty());
    EXPECT_EQ(FLog.MaxSize(), 0);
    EXPECT_EQ(FLog.MaxHistory(), 0);
    EXPECT_EQ(FLog.DateTimeFormatStr(), QStringLiteral("c"));
    EXPECT_TRUE(FLog.LoggingActive());
    EXPECT_TRUE(FLog.LogTags().isEmpty());
    EXPECT_TRUE(FLog.ArchiveActive());
}

// The expected bytes show each of the two non-ASCII characters written as one byte. An
// OpenFileCount of zero shows that a write without keep-open closes the file again.
TEST_F(LogToFileTest, AppendsWindows1252LinesWithCrLfAndClosesTheFile)
{
    FLog.SetLogFileName(Path(QStringLiteral("a.log")));
    FLog.WriteToLogFile(QStringLiteral(u"caf\u00e9 \u20ac"));
    FLog.WriteToLogFile(QStringLiteral("second"));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("a.log"))), QByteArray("caf\xe9 \x80\r\nsecond\r\n"));
    EXPECT_EQ(FLog.OpenFileCount(), 0);
}

// Parts appear in the order prefix, stamp, separator, text, suffix, each only when switched on,
// and the separator is written even without a stamp. Before and After are counts of empty lines
// around the text, and negative counts write none.
TEST_F(LogToFileTest, LineIsBuiltFromItsSwitchedOnParts)
{
    struct TCase
    {
        const char *Name;
        bool Prefix, Stamp, Separator, Suffix;
        int Before, After;
        QByteArray Expected;
    };
    const TCase cases[] = {
        {"text only", false, false, false, false, 0, 0, "T\r\n"},
        {"all parts", true, true, true, true, 0, 0, "P2024-03-05 07:08:09|TS\r\n"},
        {"prefix and suffix", true, false, false, true, 0, 0, "PTS\r\n"},
        {"separator without stamp", false, false, true, false, 0, 0, "|T\r\n"},
        {"empty lines around", false, false, false, false, 2, 1, "\r\n\r\nT\r\n\r\n"},
        {"negative spacing writes no empty lines", false, false, false, false, -1, -5, "T\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TRotatingLogFile log;
        log.SetLogFileName(Path(QString::fromLatin1(c.Name) + QStringLiteral(".log")));
        log.SetPrefix(QStringLiteral("P"));
        log.SetSeparator(QStringLiteral("|"));
        log.SetSuffix(QStringLiteral("S"));
        // Here mm between the year and the day stands for the month, and nn for the minutes.
        log.SetDateTimeFormatStr(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
        // A fixed clock keeps the stamp the same on every run.
        log.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
        log.SetIncPrefix(c.Prefix);
        log.SetIncDateTime(c.Stamp);
        log.SetIncSeparator(c.Separator);
        log.SetIncSuffix(c.Suffix);
        log.WriteToLogFile(QStringLiteral("T"), c.Before, c.After);
        EXPECT_EQ(ReadAll(log.LogFileName()), c.Expected);
    }
}

// A doubled letter gives a zero-padded field and a single letter an unpadded one. mm right after
// an hour means minutes, am/pm and A/P switch to a twelve-hour clock, and text in single or double
// quotes is copied as it stands.
TEST(FormatDateTimeTest, PatternTable)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    struct TCase
    {
        QString Format;
        QString Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), QStringLiteral("2024-03-05 14:07:09.045")},
        {QStringLiteral("d/m/yy h:n:s"), QStringLiteral("5/3/24 14:7:9")},
        {QStringLiteral("hh:mm"), QStringLiteral("14:07")},
        {QStringLiteral("h am/pm"), QStringLiteral("2 pm")},
        {QStringLiteral("hh A/P"), QStringLiteral("02 P")},
        {QStringLiteral("'yyyy' \"mm\" yyyy"), QStringLiteral("yyyy mm 2024")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Format.toStdString());
        EXPECT_EQ(FormatDateTime(c.Format, when), c.Expected);
    }
    // The c pattern follows the system locale: it gives the short date, leaves the time out at
    // midnight as the first check expects, and contains the hour otherwise.
    const QLocale locale = QLocale::system();
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
              locale.toString(QDate(2024, 3, 5), QLocale::ShortFormat));
    EXPECT_TRUE(
        FormatDateTime(QStringLiteral("c"), when).startsWith(locale.toString(when.date(), QLocale::ShortFormat)));
    EXPECT_TRUE(FormatDateTime(QStringLiteral("c"), when).contains(QStringLiteral("14")));
}

// An empty pattern is stored as c, so both the value read back and the stamped line show the c
// form.
TEST_F(LogToFileTest, EmptyStampPatternBehavesAsC)
{
    FLog.SetLogFileName(Path(QStringLiteral("c.log")));
    FLog.SetIncDateTime(true);
    FLog.SetDateTimeFormatStr(QString());
    const QDateTime when(QDate(2023, 12, 31), QTime(23, 59, 58));
    FLog.Now = [when] { return when; };
    FLog.WriteToLogFile(QStringLiteral("x"));
    EXPECT_EQ(FLog.DateTimeFormatStr(), QStringLiteral("c"));
    EXPECT_EQ(ReadAll(FLog.LogFileName()), FormatDateTime(QStringLiteral("c"), when).toLatin1() + "x\r\n");
}

// With no tags set, only All passes. Otherwise the tag must equal one of the set tags as a whole,
// ignoring case, so Deb does not match Debug, and an empty tag is never written.
TEST_F(LogToFileTest, TagsAreComparedWithoutRegardToCase)
{
    struct TCase
    {
        QString Tag;
        QStringList Tags;
        bool Written;
    };
    const TCase cases[] = {
        {QStringLiteral("All"), {}, true},
        {QStringLiteral("aLL"), {}, true},
        {QStringLiteral("Debug"), {}, false},
        {QStringLiteral("Debug"), {QStringLiteral("DEBUG")}, true},
        {QStringLiteral("debug"), {QStringLiteral("Info"), QStringLiteral("Debug")}, true},
        {QStringLiteral("Deb"), {QStringLiteral("Debug")}, false},
        {QString(), {}, false},
    };
    // Each case gets its own file, so a file written by one case cannot make a later case pass.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tag.toStdString());
        TRotatingLogFile log;
        const QString name = Path(QStringLiteral("tag%1.log").arg(n++));
        log.SetLogTags(c.Tags);
        log.WriteToLogFile(QStringLiteral("x"), 0, 0, false, c.Tag, name);
        EXPECT_EQ(QFileInfo::exists(name), c.Written);
    }
}

// With logging off, the writer creates no file and raises no OnBeforeWriteToLog.
TEST_F(LogToFileTest, InactiveLoggingCreatesNothingAndRaisesNoEvent)
{
    FLog.SetLogFileName(Path(QStringLiteral("off.log")));
    FLog.SetLoggingActive(false);
    int events = 0;
    FLog.OnBeforeWriteToLog = [&](const QString &, int, int, const QString &) { ++events; };
    FLog.WriteToLogFile(QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(FLog.LogFileName()));
    EXPECT_EQ(events, 0);
}

// The first write appends; once overwrite is on, each write replaces the whole file.
TEST_F(LogToFileTest, OverwriteKeepsOnlyTheLastLine)
{
    const QString name = Path(QStringLiteral("o.log"));
    FLog.SetLogFileName(name);
    FLog.WriteToLogFile(QStringLiteral("old"));
    FLog.SetOverwriteExistingFile(true);
    FLog.WriteToLogFile(QStringLiteral("one"));
    FLog.WriteToLogFile(QStringLiteral("two"));
    EXPECT_EQ(ReadAll(name), QByteArray("two\r\n"));
}

// TTempHome gives a private configuration folder, so the relative name resolves there. The before
// handler already sees the file existing, and the after handler reads the line with one empty line
// before it and two after it, as the arguments 1 and 2 ask.
TEST_F(LogToFileTest, EventsCarryTheValuesAndTheFullName)
{
    TTempHome home;
    QStringList seen;
    FLog.SetLogFileName(QStringLiteral("ev.log"));
    FLog.OnBeforeWriteToLog = [&](const QString &t, int b, int a, const QString &f) {
        seen << QStringLiteral("before %1 %2 %3 %4 %5").arg(t).arg(b).arg(a).arg(f).arg(QFileInfo::exists(f));
    };
    FLog.OnAfterWriteToLog = [&](const QString &t, int b, int a, const QString &f) {
        seen << QStringLiteral("after %1 %2 %3 %4 %5")
                    .arg(t, QString::number(b), QString::number(a), f, QString::fromLatin1(ReadAll(f)));
    };
    FLog.WriteToLogFile(QStringLiteral("x"), 1, 2);
    const QString full = home.ConfigDir() + QStringLiteral("ev.log");
    EXPECT_EQ(seen, (QStringList{QStringLiteral("before x 1 2 %1 1").arg(full),
                                 QStringLiteral("after x 1 2 %1 \r\nx\r\n\r\n\r\n").arg(full)}));
}

// Relative names, the default one included, go to the configuration folder rather than the current
// directory, which is moved elsewhere to show this. An absolute name is expanded unchanged.
TEST_F(LogToFileTest, RelativeNamesLiveInTheConfigurationFolder)
{
    TTempHome home;
    QTemporaryDir elsewhere;
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    TRotatingLogFile log;
    log.WriteToLogFile(QStringLiteral("default"));
    log.WriteToLogFile(QStringLiteral("named"), 0, 0, false, QStringLiteral("All"), QStringLiteral("Server.log"));
    // The current directory is put back before the checks, so a failing check cannot leave it
    // changed for later tests.
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(ReadAll(home.ConfigDir() + QStringLiteral("LogFile.Txt")), QByteArray("default\r\n"));
    EXPECT_EQ(ReadAll(home.ConfigDir() + QStringLiteral("Server.log")), QByteArray("named\r\n"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("LogFile.Txt"))));
    EXPECT_EQ(log.ExpandLogFileName(QStringLiteral("/var/x.log")), QStringLiteral("/var/x.log"));
}

TEST_F(LogToFileTest, RelativeNamesFollowAConfigurationFolderChosenAtStartUp)
{
    TTempHome home;
    // Not there yet: the first relative log file creates it.
    const QString chosen = Path(QStringLiteral("portable/settings"));
    SetConfigFolder(chosen);
    // TRestore resets the folder when the test leaves, even through a failed assertion, so later
    // tests see the default folder again.
    struct TRestore
    {
        ~TRestore() { SetConfigFolder(QString()); }
    } restore;
    TRotatingLogFile log;
    log.WriteToLogFile(QStringLiteral("named"), 0, 0, false, QStringLiteral("All"), QStringLiteral("Server.log"));
    EXPECT_EQ(log.ExpandLogFileName(QStringLiteral("a.log")), chosen + QStringLiteral("/a.log"));
    SetConfigFolder(QString());
    EXPECT_EQ(ReadAll(chosen + QStringLiteral("/Server.log")), QByteArray("named\r\n"));
    // The default configuration folder was never created, so nothing went there while the chosen
    // folder was set.
    EXPECT_FALSE(QFileInfo::exists(home.ConfigDir()));
    EXPECT_EQ(log.ExpandLogFileName(QStringLiteral("a.log")), home.ConfigDir() + QStringLiteral("a.log"));
}

// Rotation follows the write that makes the file exceed MaxSize. Two lines make 20 bytes, so a
// MaxSize of 21 or 20 keeps the file, while 19 moves all 20 bytes to history 1; zero and negative
// sizes set no limit.
TEST_F(LogToFileTest, RotatesOnlyPastMaxSize)
{
    // "12345678\r\n" is 10 bytes per line
    struct TCase
    {
        qint64 MaxSize;
        bool Rotated;
    };
    const TCase cases[] = {{21, false}, {20, false}, {19, true}, {0, false}, {-1, false}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.MaxSize);
        const QString name = Path(QStringLiteral("r%1.log").arg(n));
        // The history number goes before the extension, so r2.log rotates to r21.log.
        const QString first = Path(QStringLiteral("r%1").arg(n++) + QStringLiteral("1.log"));
        TRotatingLogFile log;
        log.SetLogFileName(name);
        log.SetMaxHistory(1);
        log.SetMaxSize(c.MaxSize);
        log.WriteToLogFile(QStringLiteral("12345678"));
        log.WriteToLogFile(QStringLiteral("12345678"));
        EXPECT_EQ(QFileInfo::exists(first), c.Rotated);
        EXPECT_EQ(QFileInfo::exists(name), !c.Rotated);
        if (c.Rotated) {
            EXPECT_EQ(QFileInfo(first).size(), 20);
        }
    }
}

TEST_F(LogToFileTest, HistoryRunsFromOneToMaxHistoryPlusOne)
{
    const QString name = Path(QStringLiteral("Server.log"));
    FLog.SetLogFileName(name);
    FLog.SetMaxSize(1);
    FLog.SetMaxHistory(3);
    for (int i = 1; i <= 7; ++i)
        FLog.WriteToLogFile(QStringLiteral("line %1").arg(i));
    // every write rotates: the newest line is in history 1, the oldest kept in history 4
    EXPECT_FALSE(QFileInfo::exists(name));
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ReadAll(Path(QStringLiteral("Server%1.log").arg(k))),
                  QStringLiteral("line %1\r\n").arg(8 - k).toLatin1());
    }
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Server5.log"))));
}

TEST_F(LogToFileTest, RotationCornerCases)
{
    // a name without extension gets the bare number
    FLog.SetMaxSize(1);
    FLog.SetMaxHistory(2);
    FLog.WriteToLogFile(QStringLiteral("x"), 0, 0, false, QStringLiteral("All"), Path(QStringLiteral("Plain")));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Plain1"))));
    // MaxHistory below 1: never rotated
    FLog.SetMaxHistory(0);
    FLog.WriteToLogFile(QStringLiteral("x"), 0, 0, false, QStringLiteral("All"), Path(QStringLiteral("h0.log")));
    FLog.WriteToLogFile(QStringLiteral("y"), 0, 0, false, QStringLiteral("All"), Path(QStringLiteral("h0.log")));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("h0.log"))), QByteArray("x\r\ny\r\n"));
    // ArchiveActive false: never rotated
    FLog.SetMaxHistory(2);
    FLog.SetArchiveActive(false);
    FLog.WriteToLogFile(QStringLiteral("x"), 0, 0, false, QStringLiteral("All"), Path(QStringLiteral("na.log")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("na1.log"))));
    // a file kept open is closed before it is rotated; the next write starts a new file
    FLog.SetArchiveActive(true);
    const QString kept = Path(QStringLiteral("k.log"));
    // Even with keep-open, this write exceeds MaxSize 1, so the file is rotated rather than left
    // open.
    FLog.WriteToLogFile(QStringLiteral("a"), 0, 0, true, QStringLiteral("All"), kept);
    EXPECT_FALSE(FLog.LogFileAlreadyOpen(kept));
    FLog.WriteToLogFile(QStringLiteral("b"), 0, 0, true, QStringLiteral("All"), kept);
    // With MaxHistory 2, writing b first moves k1.log, which holds a, to k2.log; b is then rotated
    // into k1.log.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("k2.log"))), QByteArray("a\r\n"));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("k1.log"))), QByteArray("b\r\n"));
}

// Rotation moves the history files that exist, whatever MaxHistory says: the largest values neither overflow
// nor make a rotation look at millions of names. Names that merely resemble history files stay untouched.
TEST_F(LogToFileTest, RotationMovesTheHistoryFilesThatExist)
{
    const struct
    {
        int MaxHistory;
        std::vector<std::pair<const char *, const char *>> After; // file name, content
    } cases[] = {
        {1, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h3"}, {"S10", "h10"}}},
        {3, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h2"}, {"S4", "h3"}, {"S10", "h10"}}},
        // History 10 is the oldest one kept (MaxHistory + 1) and makes room for history 9.
        {9, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h2"}, {"S4", "h3"}}},
        {10, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h2"}, {"S4", "h3"}, {"S11", "h10"}}},
        {200000, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h2"}, {"S4", "h3"}, {"S11", "h10"}}},
        {INT_MAX, {{"S1", "now"}, {"S2", "h1"}, {"S3", "h2"}, {"S4", "h3"}, {"S11", "h10"}}},
    };
    // Before each run the folder holds histories 1, 2, 3 and 10, plus S01 and Sx, whose names only
    // look like history files. With MaxHistory 1 only histories 1 and 2 are in range, so S1
    // replaces S2 while S3 and S10 stay. From MaxHistory 10 up, every existing history shifts by
    // one, S10 to S11.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.MaxHistory);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto file = [&](const char *name) {
            return dir.filePath(QString::fromLatin1(name) + QStringLiteral(".log"));
        };
        for (const auto &[name, content] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"S1", "h1"}, {"S2", "h2"}, {"S3", "h3"}, {"S10", "h10"}, {"S01", "h01"}, {"Sx", "hx"}}) {
            QFile f(file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        TRotatingLogFile log;
        log.SetLogFileName(file("S"));
        log.SetMaxSize(1);
        log.SetMaxHistory(c.MaxHistory);
        log.WriteToLogFile(QStringLiteral("now"));
        EXPECT_FALSE(QFileInfo::exists(file("S")));
        QStringList expected{QStringLiteral("S01.log"), QStringLiteral("Sx.log")};
        for (const auto &[name, content] : c.After) {
            expected << QString::fromLatin1(name) + QStringLiteral(".log");
            // Only the line written now ends in CRLF; the planted history files were written
            // without one.
            EXPECT_EQ(ReadAll(file(name)), QByteArray(content) + (QByteArray(content) == "now" ? "\r\n" : "")) << name;
        }
        expected.sort();
        // The folder must hold exactly the expected files: no extra file created and no moved file
        // left behind under its old name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
        EXPECT_EQ(ReadAll(file("S01")), QByteArray("h01"));
    }
}

// A keep-open write stays in the list of open files at index 0. CreateLogFile on the same name
// returns that index instead of opening the file twice, and a second keep-open write reuses the
// entry.
TEST_F(LogToFileTest, OpenFileList)
{
    const QString name = Path(QStringLiteral("open.log"));
    FLog.SetLogFileName(name);
    FLog.WriteToLogFile(QStringLiteral("a"), 0, 0, true);
    EXPECT_TRUE(FLog.LogFileAlreadyOpen(name));
    EXPECT_EQ(FLog.GetFileObjIndex(name), 0);
    EXPECT_EQ(FLog.CreateLogFile(), 0);
    FLog.WriteToLogFile(QStringLiteral("b"), 0, 0, true);
    EXPECT_EQ(FLog.OpenFileCount(), 1);
    // ClearLogFile on an open file only closes it
    FLog.ClearLogFile();
    EXPECT_EQ(FLog.OpenFileCount(), 0);
    EXPECT_EQ(ReadAll(name), QByteArray("a\r\nb\r\n"));
    // ... and empties a file that is not open
    FLog.ClearLogFile();
    EXPECT_EQ(ReadAll(name), QByteArray());
    FLog.ClearLogFile(Path(QStringLiteral("new.log")));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("new.log"))), QByteArray());
    // a relative name taken as it stands is not in the list of full names
    TTempHome home;
    FLog.CreateLogFile(QStringLiteral("rel.log"));
    EXPECT_FALSE(FLog.LogFileAlreadyOpen(QStringLiteral("rel.log")));
    // The list holds expanded names, and CloseLogFile expands the relative name before looking it
    // up, so the file is closed.
    EXPECT_TRUE(FLog.LogFileAlreadyOpen(home.ConfigDir() + QStringLiteral("rel.log")));
    FLog.CloseLogFile(QStringLiteral("rel.log"));
    EXPECT_EQ(FLog.OpenFileCount(), 0);
}

// A file in a missing folder, or a name that is a folder, cannot be opened: CreateLogFile returns
// -1, and writes throw nothing and raise no events.
TEST_F(LogToFileTest, UnopenableFileWritesNothingAndRaisesNothing)
{
    int events = 0;
    FLog.OnBeforeWriteToLog = [&](const QString &, int, int, const QString &) { ++events; };
    FLog.OnAfterWriteToLog = [&](const QString &, int, int, const QString &) { ++events; };
    const QString missingFolder = Path(QStringLiteral("no/such.log"));
    EXPECT_EQ(FLog.CreateLogFile(missingFolder), -1);
    EXPECT_NO_THROW(FLog.WriteToLogFile(QStringLiteral("x"), 0, 0, false, QStringLiteral("All"), missingFolder));
    EXPECT_NO_THROW(FLog.WriteToLogFile(QStringLiteral("x"), 0, 0, false, QStringLiteral("All"), FDir.path()));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(FLog.OpenFileCount(), 0);
}

// The link to /dev/full makes every write fail with no space left. The exception carries the name
// as given, the system's reason text and a message that joins both. This holds whether or not the
// file was to be kept open, and either way no file is left open.
TEST_F(LogToFileTest, AWriteErrorSaysWhichFileAndWhyAndLeavesItClosed)
{
    // a full disk: every write to the file fails
    const QString full = Path(QStringLiteral("full.log"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    for (bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen);
        try {
            FLog.WriteToLogFile(QStringLiteral("line"), 0, 0, keepOpen, QStringLiteral("All"), full);
            FAIL() << "no error";
        } catch (const ELogFileWrite &e) {
            EXPECT_EQ(e.FileName(), full);
            EXPECT_EQ(e.Reason(), QStringLiteral("No space left on device"));
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot write to \"%1\". No space left on device").arg(full));
        }
        EXPECT_EQ(FLog.OpenFileCount(), 0);
    }
    // once the file can be written, the next write opens it afresh
    QFile::remove(full);
    // With the link removed, the write creates an ordinary file and succeeds.
    FLog.WriteToLogFile(QStringLiteral("line"), 0, 0, false, QStringLiteral("All"), full);
    EXPECT_EQ(ReadAll(full), QByteArray("line\r\n"));
}

// Loaded empties the default file only when ClearonCreate is set. Emptying it does not turn on
// overwrite, so later lines still append.
TEST_F(LogToFileTest, LoadedClearsTheDefaultFileOnlyWithClearonCreate)
{
    const QString name = Path(QStringLiteral("l.log"));
    FLog.SetLogFileName(name);
    FLog.WriteToLogFile(QStringLiteral("keep"));
    FLog.Loaded();
    EXPECT_EQ(ReadAll(name), QByteArray("keep\r\n"));
    FLog.SetClearonCreate(true);
    FLog.Loaded();
    EXPECT_EQ(ReadAll(name), QByteArray());
    EXPECT_FALSE(FLog.OverwriteExistingFile());
    FLog.WriteToLogFile(QStringLiteral("a"));
    FLog.WriteToLogFile(QStringLiteral("b"));
    EXPECT_EQ(ReadAll(name), QByteArray("a\r\nb\r\n"));
}

} // namespace

namespace {

// Lets the turn of the event loop end (one pass of the loop may leave the posted events for the next one).
void EndTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Every file of a folder with its bytes.
std::map<QString, QByteArray> FolderFiles(const QString &Folder)
{
    std::map<QString, QByteArray> files;
    for (const QString &name : QDir(Folder).entryList(QDir::Files))
        files[name] = ReadAll(Folder + QLatin1Char('/') + name);
    return files;
}

// Lines of varied length into two files, with empty lines around some, in turns of the event loop of varied size.
void WriteSession(TRotatingLogFile &Log, const QString &Folder)
{
    // Counted across all turns: every fifth line goes to Other.log, every eleventh has one empty
    // line before it, every thirteenth has two after it, and lengths vary with line % 23.
    int line = 0;
    // The turn of size 0 ends a turn with nothing waiting.
    for (const int turn : {1, 7, 0, 30, 2, 64, 5, 1, 120}) {
        for (int i = 0; i < turn; ++i, ++line) {
            const QString text = QStringLiteral("line %1 ").arg(line) + QString(line % 23, QLatin1Char('x'));
            const QString file = Folder + (line % 5 == 0 ? QStringLiteral("/Other.log") : QStringLiteral("/A.log"));
            Log.WriteToLogFile(text, line % 11 == 0 ? 1 : 0, line % 13 == 0 ? 2 : 0, false, QStringLiteral("All"),
                               file);
        }
        EndTurn();
    }
}

// The same session is written once line by line and once write-behind, into separate folders. The
// two sets of files, history files included, must be identical byte for byte.
TEST(LogWriteBehindTest, FilesAreByteForByteThoseOfTheLineByLineWriter)
{
    const struct
    {
        const char *Name;
        qint64 MaxSize;
        int MaxHistory;
        bool Stamp;
    } cases[] = {
        {"no rotation", 0, 0, false},
        {"rotation every few lines", 97, 4, false},
        {"rotation with one history file", 300, 1, true},
        {"every line rotates", 1, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir lineByLine, behind;
        std::map<QString, QByteArray> expected, got;
        for (const bool writeBehind : {false, true}) {
            TRotatingLogFile log;
            log.SetWriteBehind(writeBehind);
            log.SetMaxSize(c.MaxSize);
            log.SetMaxHistory(c.MaxHistory);
            log.SetIncDateTime(c.Stamp);
            log.SetDateTimeFormatStr(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
            log.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
            const QString folder = writeBehind ? behind.path() : lineByLine.path();
            WriteSession(log, folder);
            (writeBehind ? got : expected) = FolderFiles(folder);
        }
        // The lower bound makes sure the rotation cases really produced history files, so the
        // equality is not met trivially; without history only A.log and Other.log exist.
        EXPECT_GT(expected.size(), c.MaxHistory > 0 ? 3u : 1u);
        EXPECT_EQ(got, expected);
    }
}

TEST(LogWriteBehindTest, EveryLineIsInTheFileWhenTheTurnEnds)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("A.log"));
    TRotatingLogFile log;
    log.SetWriteBehind(true);
    log.SetLogFileName(name);
    log.WriteToLogFile(QStringLiteral("one"));
    log.WriteToLogFile(QStringLiteral("two"));
    log.WriteToLogFile(QStringLiteral("three"));
    // the file stays open; the first line went out at once, the others wait for the end of the turn
    EXPECT_EQ(log.OpenFileCount(), 1);
    EXPECT_EQ(ReadAll(name), QByteArray("one\r\n"));
    EndTurn();
    EXPECT_EQ(ReadAll(name), QByteArray("one\r\ntwo\r\nthree\r\n"));
    log.WriteToLogFile(QStringLiteral("four"));
    EndTurn();
    EXPECT_EQ(ReadAll(name), QByteArray("one\r\ntwo\r\nthree\r\nfour\r\n"));
    // and when the writer goes, what waits is written
    log.WriteToLogFile(QStringLiteral("five"));
    {
        // Destroying this second writer at the end of the block writes its waiting lines six and
        // seven.
        TRotatingLogFile other;
        other.SetWriteBehind(true);
        other.SetLogFileName(name);
        other.WriteToLogFile(QStringLiteral("six"));
        other.WriteToLogFile(QStringLiteral("seven"));
    }
    // ClearLogFileList writes what still waits, so five lands after the lines of the writer
    // already destroyed.
    log.ClearLogFileList();
    EXPECT_EQ(ReadAll(name), QByteArray("one\r\ntwo\r\nthree\r\nfour\r\nsix\r\nseven\r\nfive\r\n"));
}

// A console that takes a second connection logs under the new name from then on: the old file is closed with
// its waiting lines written, instead of staying open for nothing.
TEST(LogWriteBehindTest, ANewFileNameClosesTheOldFile)
{
    QTemporaryDir dir;
    TRotatingLogFile log;
    log.SetWriteBehind(true);
    log.SetLogFileName(dir.filePath(QStringLiteral("A.log")));
    log.WriteToLogFile(QStringLiteral("a1"));
    log.WriteToLogFile(QStringLiteral("a2"));
    log.SetLogFileName(dir.filePath(QStringLiteral("B.log")));
    EXPECT_EQ(log.OpenFileCount(), 0);
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("A.log"))), QByteArray("a1\r\na2\r\n"));
    log.WriteToLogFile(QStringLiteral("b1"));
    // Setting the same name again keeps the open file open, with its waiting line.
    log.SetLogFileName(dir.filePath(QStringLiteral("B.log")));
    EXPECT_EQ(log.OpenFileCount(), 1);
    EndTurn();
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("B.log"))), QByteArray("b1\r\n"));
}

// The write-behind writer keeps the file open between turns. Once the file is moved or deleted,
// later lines go to a new file under the original name and not into the moved one.
TEST(LogWriteBehindTest, AFileMovedAwayOrDeletedIsOpenedAfreshUnderItsName)
{
    const struct
    {
        const char *Name;
        bool Delete;
    } cases[] = {{"moved away (log rotation)", false}, {"deleted", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("A.log"));
        const QString moved = dir.filePath(QStringLiteral("A.log.1"));
        TRotatingLogFile log;
        log.SetWriteBehind(true);
        log.SetLogFileName(name);
        log.WriteToLogFile(QStringLiteral("before 1"));
        log.WriteToLogFile(QStringLiteral("before 2"));
        EndTurn();
        if (c.Delete)
            ASSERT_TRUE(QFile::remove(name));
        else
            ASSERT_TRUE(QFile::rename(name, moved));
        log.WriteToLogFile(QStringLiteral("after 1"));
        log.WriteToLogFile(QStringLiteral("after 2"));
        EndTurn();
        EXPECT_EQ(ReadAll(name), QByteArray("after 1\r\nafter 2\r\n"));
        if (!c.Delete) {
            // The moved file holds only the lines written before the move.
            EXPECT_EQ(ReadAll(moved), QByteArray("before 1\r\nbefore 2\r\n"));
        }
        log.WriteToLogFile(QStringLiteral("after 3"));
        EndTurn();
        EXPECT_EQ(ReadAll(name), QByteArray("after 1\r\nafter 2\r\nafter 3\r\n"));
    }
}

// A file that takes the first line and then no more (the file size limit of the process stands for a disk that
// fills up): the failure at the end of the turn is raised by the next write, which opens the file afresh after it.
TEST(LogWriteBehindTest, AWriteThatFailsAtTheEndOfATurnIsRaisedByTheNextWrite)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("A.log"));
    TRotatingLogFile log;
    log.SetWriteBehind(true);
    log.SetLogFileName(name);
    log.WriteToLogFile(QStringLiteral("1234567890"));
    // The process's file size limit is lowered to 16 bytes: the 12 bytes already written fit and
    // the next line does not. SIGXFSZ is ignored, so exceeding the limit makes the write fail with
    // an error instead of ending the process.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log.WriteToLogFile(QStringLiteral("this line does not fit"));
    EndTurn();
    // The limit and the signal handler are restored before the checks, so a failing check cannot
    // leave them changed.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    // The failure at the end of the turn closed the file. The stored error comes out of the next
    // write, which writes nothing itself, and the write after that opens the file afresh.
    EXPECT_EQ(log.OpenFileCount(), 0);
    try {
        log.WriteToLogFile(QStringLiteral("not written either"));
        FAIL() << "no error";
    } catch (const ELogFileWrite &e) {
        EXPECT_EQ(e.FileName(), name);
        EXPECT_EQ(e.Reason(), QStringLiteral("File too large"));
    }
    log.WriteToLogFile(QStringLiteral("again"));
    EndTurn();
    EXPECT_TRUE(ReadAll(name).startsWith("1234567890\r\n"));
    EXPECT_TRUE(ReadAll(name).endsWith("again\r\n"));
    EXPECT_FALSE(ReadAll(name).contains("not written"));
}

} // namespace

// Log files hold user names and addresses: a new one (line by line, write-behind, after a rotation) is readable
// by its owner only, whatever the umask; an existing file keeps its mode.
TEST(LogFileMode, NewFilesAreTheOwnersOnly)
{
    // A umask of 0022 on its own would give new files mode 0644, so the expected 0600 cannot come
    // from the umask.
    const mode_t oldMask = umask(0022);
    QTemporaryDir dir;
    const auto modeOf = [](const QString &Name) {
        struct stat info
        {};
        return ::stat(QFile::encodeName(Name).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    for (const bool writeBehind : {false, true}) {
        SCOPED_TRACE(writeBehind);
        // The names are Server0.log and Server10.log, whose first histories are Server01.log and
        // Server101.log.
        const QString name = dir.filePath(QStringLiteral("Server%1.log").arg(int(writeBehind) * 10));
        TRotatingLogFile log;
        log.SetWriteBehind(writeBehind);
        log.SetLogFileName(name);
        // Two 10-byte lines exceed MaxSize 15, so the second write rotates the file.
        log.SetMaxSize(15);
        log.SetMaxHistory(2);
        for (int i = 0; i < 3; ++i) // the second line turns the file over, the third starts a new one
            log.WriteToLogFile(QStringLiteral("12345678"));
        // ClearLogFileList closes the files and writes what waits, so both files exist on disk
        // before their modes are read.
        log.ClearLogFileList();
        EXPECT_EQ(modeOf(name), 0600);
        EXPECT_EQ(modeOf(name.chopped(4) + QStringLiteral("1.log")), 0600);
    }
    const QString shared = dir.filePath(QStringLiteral("shared.log"));
    {
        QFile file(shared);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A file that already exists with mode 0644 must keep that mode after a write.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0644), 0);
    TRotatingLogFile log;
    log.SetLogFileName(shared);
    log.WriteToLogFile(QStringLiteral("line"));
    EXPECT_EQ(modeOf(shared), 0644);
    umask(oldMask);
}
