// The console's lines without a window: what a line goes through as it comes in (controls, channel names, the log
// file and its retry, lock, filter, highlight rules and their sounds, marker lines, notices), the line limit, and
// the kept lines decided again when the filter changes or the lock ends.
#include "console/ConsoleModel.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ChannelNames.h"
#include "console/RuleHits.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class ConsoleModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalConfig->ConsoleMaxLine = 0;
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFilePath.clear();
        GlobalChannelNames = &Channels;
        NewModel();
    }
    void TearDown() override
    {
        RuleHits().Clear();
        RuleHits().SetClock([] { return QDateTime::currentMSecsSinceEpoch(); });
        Model.reset();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }
    void NewModel(const QString &LogName = u"A"_s)
    {
        Model = std::make_unique<TConsoleModel>();
        Model->SetLogName(LogName);
    }
    void Log(const QString &Text, const QString &From = u"A"_s) { Model->AddLine(From, Text); }

    // The displayed lines once the redisplay and the line limit are through.
    QStringList Lines() const
    {
        Model->FinishRedisplay();
        Model->Flush();
        QStringList lines;
        const TLineStore &store = Model->Store();
        for (qsizetype row = 0; row < store.RowCount(); ++row)
            lines << Model->LineText(store.RowSeq(row));
        return lines;
    }
    // The font (and colour) a displayed row is shown in.
    TFont RowFont(qsizetype Row) const
    {
        Lines();
        const TLineStore &store = Model->Store();
        return Model->FormatFont(store.Format(store.RowSeq(Row)));
    }
    QStringList LogLines(const QString &Name = u"A.log"_s) const
    {
        // the log file has every line once the turn of the event loop ends
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile f(Name.startsWith(u'/') ? Name : Home.ConfigDir() + Name);
        if (!f.open(QIODevice::ReadOnly))
            return {u"<no file>"_s};
        QString text = QString::fromLatin1(f.readAll());
        if (!text.endsWith(u"\r\n"_s))
            return {u"<bad end>"_s};
        text.chop(2);
        return text.split(u"\r\n"_s);
    }
    THighlightRule *AddRule(const QString &Pattern, TColor Color, bool Hide = false, const QString &Sound = {})
    {
        THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
        rule->Name = Pattern;
        rule->RegularExpression = Pattern;
        rule->Font.Color = Color;
        rule->Font.Name = u"Courier"_s;
        rule->Hide = Hide;
        if (!Sound.isEmpty()) {
            const QString file = Home.Path() + u'/' + Sound;
            QFile(file).open(QIODevice::WriteOnly);
            rule->SetSound(file);
        }
        return rule;
    }
    QString SoundPath(const QString &Name) const { return Home.Path() + u'/' + Name; }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    TRecordingPlayer Player;
    std::unique_ptr<TConsoleModel> Model;
};

TEST_F(ConsoleModelTest, FilterOutcomesAndTheBareTextInTheLogFile)
{
    struct TCase
    {
        const char *Name;
        QString Filter;
        QString Text;
        QStringList Shown;
    };
    const TCase cases[] = {
        {"no filter", QString(), u"x ab"_s, {u"A: x ab"_s}},
        {"matching filter", u"a.$"_s, u"x ab"_s, {u"A(filtered): x ab"_s}},
        {"filter not matching", u"zz"_s, u"x ab"_s, {}},
        {"filter is case-sensitive", u"ab"_s, u"x AB"_s, {}},
        {"filter does not see the origin", u"^A"_s, u"line"_s, {}},
        {"origin inside the text passes", u"A"_s, u"from A"_s, {u"A(filtered): from A"_s}},
        {"invalid filter displays every line and raises nothing", u"(ab"_s, u"x ab"_s, {u"A: x ab"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Home.ConfigDir() + u"A.log"_s);
        NewModel();
        Model->SetFilter(c.Filter);
        EXPECT_NO_THROW(Log(c.Text));
        EXPECT_EQ(Lines(), c.Shown);
        EXPECT_EQ(LogLines(), QStringList{c.Text});
    }
    QString error;
    QString message;
    Model->FilterState(error, message);
    EXPECT_EQ(error, u"missing closing parenthesis (at 3)"_s);
    EXPECT_EQ(message, u"Invalid pattern: missing closing parenthesis"_s);
    QSignalSpy changed(Model.get(), &TConsoleModel::FilterStateChanged);
    Model->SetFilter(u"(ab)"_s);
    EXPECT_EQ(changed.size(), 1);
    Model->FilterState(error, message);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(message.isEmpty());
}

TEST_F(ConsoleModelTest, RulesAndFilterMatchLongLines)
{
    // A line of 1,507 characters is beyond what 32 KB of JIT stack allow this pattern.
    const QString pattern = u"(?:\\w|\\s)+failed"_s;
    QString text;
    while (text.size() < 1500)
        text += u"word "_s;
    text.truncate(1500);
    text += u" failed"_s;
    ASSERT_EQ(text.size(), 1507);
    AddRule(pattern, clRed, true, u"hide.wav"_s);
    Log(text);
    Log(u"short"_s);
    EXPECT_EQ(Lines(), QStringList{u"A: short"_s});
    EXPECT_EQ(Player.Played, QStringList{SoundPath(u"hide.wav"_s)});

    GlobalConfig->RegularExpressions.Clear();
    NewModel();
    Model->SetFilter(pattern);
    Log(text);
    Log(u"short"_s);
    EXPECT_EQ(Lines(), QStringList{u"A(filtered): "_s + text});
    QString error;
    QString message;
    Model->FilterState(error, message);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(ConsoleModelTest, PatternsThatGiveUpOnALineAreMarkedLikeOnesThatDoNotCompile)
{
    GlobalRegexCache().Clear();
    // Nested repetition on a long run of letters exceeds the library's match limit.
    const QString runaway = QString(30, u'a') + u"!"_s;
    Model->SetFilter(u"^(\\w+\\s?)*$"_s);
    QSignalSpy changed(Model.get(), &TConsoleModel::FilterStateChanged);
    EXPECT_NO_THROW(Log(runaway));
    EXPECT_EQ(changed.size(), 1);
    Log(u"a b"_s);
    EXPECT_EQ(Lines(), QStringList{u"A(filtered): a b"_s});
    EXPECT_EQ(LogLines(), (QStringList{runaway, u"a b"_s}));
    QString error;
    QString message;
    Model->FilterState(error, message);
    EXPECT_EQ(error, u"match limit exceeded on a line of 31 characters"_s);
    EXPECT_EQ(message, error);

    // A rule that gives up is passed over like one that does not compile; the next rule decides. The console
    // says so the first time, in the store and the log file.
    Model->SetFilter(QString());
    const QString rule = u"(\\w+\\s?)*$"_s;
    AddRule(rule, clRed, true)->Name = u"Runaway"_s;
    AddRule(u"!"_s, clBlue);
    Log(runaway);
    Log(runaway + runaway);
    const QString marker =
        u"*** Highlight rule \"Runaway\" is passed over: match limit exceeded on a line of 34 characters"_s;
    // (the lines kept while the filter was on come back when it is cleared)
    EXPECT_EQ(Lines(),
              (QStringList{u"A: "_s + runaway, u"A: a b"_s, marker, u"A: "_s + runaway, u"A: "_s + runaway + runaway}));
    EXPECT_EQ(RowFont(2).Color, clRed);
    EXPECT_TRUE(RowFont(2).HasStyle(fsBold));
    EXPECT_EQ(RowFont(3).Color, clBlue);
    EXPECT_EQ(RowFont(4).Color, clBlue);
    // the file has every line before the rules see it, so the marker follows the line it speaks of
    EXPECT_EQ(LogLines().mid(2), (QStringList{runaway, marker, runaway + runaway}));
    EXPECT_EQ(GlobalRegexCache().MatchError(rule), u"match limit exceeded on a line of 65 characters"_s);
    GlobalRegexCache().Clear();
}

TEST_F(ConsoleModelTest, OneMessageIsOneLineWhateverControlCharactersItHolds)
{
    // a syslog message with a line feed that tries to pass for a line of a server
    Log(u"[SYSLOG]2026/12/5 11:33:45 oscam real\r\nServer1: [LOG000] forged line"_s, u"10.0.0.9"_s);
    // a details reply of the server, which carries a 0x01 byte
    Log(u"[DS9000]70D632FE|[\x01--CCC]70D632FE|p|1"_s, u"Sim"_s);
    // and an origin with a control character
    Log(u"x"_s, u"B\rC"_s);
    EXPECT_EQ(Lines(),
              (QStringList{u"10.0.0.9: [SYSLOG]2026/12/5 11:33:45 oscam real\\r\\nServer1: [LOG000] forged line"_s,
                           u"Sim: [DS9000]70D632FE|[\\x01--CCC]70D632FE|p|1"_s, u"B\\rC: x"_s}));
    EXPECT_EQ(LogLines(), (QStringList{u"[SYSLOG]2026/12/5 11:33:45 oscam real\\r\\nServer1: [LOG000] forged line"_s,
                                       u"[DS9000]70D632FE|[\\x01--CCC]70D632FE|p|1"_s, u"x"_s}));
}

TEST_F(ConsoleModelTest, ALogFileThatCannotBeWrittenIsReportedOnceAndTriedAgainLater)
{
    // a full disk: every write to the file fails
    const QString log = Home.ConfigDir() + u"A.log"_s;
    QFile::remove(log);
    ASSERT_TRUE(QFile::link(u"/dev/full"_s, log));
    Model->LogRetryInterval = 60000;
    EXPECT_NO_THROW(Log(u"one"_s));
    EXPECT_NO_THROW(Log(u"two"_s));
    EXPECT_EQ(Lines(),
              (QStringList{u"Monitor: cannot write %1: No space left on device"_s.arg(log), u"A: one"_s, u"A: two"_s}));

    // room again: the file is not tried before the interval has passed, then once, with one line saying so
    QFile::remove(log);
    Log(u"three"_s);
    EXPECT_FALSE(QFile::exists(log));
    Model->LogRetryInterval = 0;
    Log(u"four"_s);
    Log(u"five"_s);
    EXPECT_EQ(LogLines(), (QStringList{u"four"_s, u"five"_s}));
    EXPECT_EQ(Model->LinesLogged(), 2u); // only what the file took
    EXPECT_EQ(Lines().mid(3),
              (QStringList{u"A: three"_s, u"Monitor: writing %1 again"_s.arg(log), u"A: four"_s, u"A: five"_s}));
}

TEST_F(ConsoleModelTest, LogFileSettingsApplyWhenTheirSectionChanges)
{
    GlobalConfig->LogToFile = false;
    Log(u"not yet"_s); // the change is not announced yet
    Q_EMIT SettingsChanges().LogFilesChanged();
    Log(u"x"_s);
    EXPECT_EQ(Lines(), (QStringList{u"A: not yet"_s, u"A: x"_s}));
    EXPECT_EQ(LogLines(), QStringList{u"not yet"_s});

    // logging on again, into another folder
    GlobalConfig->LogToFile = true;
    GlobalConfig->LogToFilePath = Home.Path() + u"/"_s;
    Q_EMIT SettingsChanges().LogFilesChanged();
    Log(u"y"_s);
    EXPECT_EQ(Model->LogFileName(), Home.Path() + u"/A.log"_s);
    EXPECT_EQ(LogLines(Home.Path() + u"/A.log"_s), QStringList{u"y"_s});
}

// Every log file of the folder with the sources of its lines ("<source> #<n>").
QMap<QString, QSet<QString>> SourcesByFile(const QString &Folder)
{
    QMap<QString, QSet<QString>> result;
    for (const QString &name : QDir(Folder).entryList({u"*.log"_s}, QDir::Files)) {
        QFile f(Folder + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                result[name].insert(QString::fromLatin1(line.left(line.indexOf(" #"))));
    }
    return result;
}

TEST_F(ConsoleModelTest, ConnectionsWhoseNamesDifferByDigitsNeverShareOrRotateEachOthersFiles)
{
    // "osc1.log" is also what "osc.log" turns into when it is rotated; "osc12" likewise for "osc1"
    GlobalConfig->LogToFileMaxSize = 1;
    GlobalConfig->LogToFileMaxHistory = 3;
    const QStringList names{u"osc1"_s, u"osc"_s, u"osc12"_s, u"Other"_s};
    for (const QString &name : names)
        GlobalConfig->Connections.Add()->Name = name;
    std::vector<std::unique_ptr<TConsoleModel>> models;
    for (const QString &name : names) {
        models.push_back(std::make_unique<TConsoleModel>());
        models.back()->SetLogName(name);
    }
    for (int n = 0; n < 300; ++n) {
        for (std::size_t i = 0; i < models.size(); ++i)
            models[i]->AddLine(names[int(i)], u"%1 #%2 ........................"_s.arg(names[int(i)]).arg(n));
        if (n % 7 == 0)
            QCoreApplication::processEvents();
    }
    models.clear(); // every line written
    const auto sources = SourcesByFile(Home.ConfigDir());
    QSet<QString> seen;
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
        seen += it.value();
    }
    EXPECT_EQ(seen, QSet<QString>(names.begin(), names.end()));
    // each keeps its live file and its history files 1 to MaxHistory + 1, and the usual name where nothing collides
    for (const QString &name : names) {
        int files = 0;
        for (auto it = sources.begin(); it != sources.end(); ++it)
            files += it.value().contains(name) ? 1 : 0;
        EXPECT_EQ(files, 5) << name.toStdString();
    }
    EXPECT_EQ(sources.value(u"Other.log"_s), QSet<QString>{u"Other"_s});
    EXPECT_EQ(sources.value(u"osc12.log"_s), QSet<QString>{u"osc12"_s});
}

TEST_F(ConsoleModelTest, ConnectionNamesNeverLeadALogFileOutOfTheLogFolder)
{
    const QString folder = Home.Path() + u"/logs/"_s;
    QDir().mkpath(folder);
    GlobalConfig->LogToFilePath = folder;
    for (const QString &name : {u"../up"_s, u".."_s, u"a/b"_s, u"c:d"_s, u"/abs"_s}) {
        SCOPED_TRACE(name.toStdString());
        GlobalConfig->Connections.Add()->Name = name;
        NewModel(name);
        const QString file = Model->LogFileName();
        EXPECT_EQ((QFileInfo(file).absolutePath() + u'/').toStdString(), folder.toStdString());
        EXPECT_FALSE(QFileInfo(file).fileName().contains(u':'));
        Log(u"x"_s);
        Model.reset();
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

TEST_F(ConsoleModelTest, TheSharedConsoleLogsToAFileOfItsOwnWithTheOriginOfEachLine)
{
    GlobalConfig->Connections.Add()->Name = u"A"_s;
    GlobalConfig->Connections.Add()->Name = u"B"_s;
    Model = std::make_unique<TConsoleModel>();
    Model->SetShared(true);
    Model->SetLogName(u"A"_s);
    Model->SetLogName(u"B"_s); // the last link added no longer names the file
    Log(u"one"_s, u"A"_s);
    Log(u"two"_s, u"B"_s);
    Model->AddMarker(u"*** B: marker"_s, 0);
    EXPECT_EQ(QFileInfo(Model->LogFileName()).fileName().toStdString(), "SharedConsole.log");
    EXPECT_EQ(LogLines(u"SharedConsole.log"_s), (QStringList{u"A: one"_s, u"B: two"_s, u"*** B: marker"_s}));
    EXPECT_EQ(LogLines(u"B.log"_s), QStringList{u"<no file>"_s});
}

TEST_F(ConsoleModelTest, LockHoldsBackLogAndSyslogLinesOnlyAndStillLogsThem)
{
    QSignalSpy shown(Model.get(), &TConsoleModel::HeldLinesShown);
    Model->SetLocked(true);
    EXPECT_TRUE(Model->Locked());
    Log(u"[LOG000]a"_s);
    Log(u"[SYSLOG]b"_s);
    Log(u"[log000]c"_s);
    Log(u"[V-0000]version=1"_s);
    EXPECT_EQ(Lines(), (QStringList{u"Monitor: Console locked"_s, u"A: [log000]c"_s, u"A: [V-0000]version=1"_s}));
    Model->SetLocked(false);
    Log(u"[LOG001]d"_s);
    // the lines held back while locked are displayed in their place once unlocked
    EXPECT_EQ(Lines(),
              (QStringList{u"Monitor: Console locked"_s, u"A: [LOG000]a"_s, u"A: [SYSLOG]b"_s, u"A: [log000]c"_s,
                           u"A: [V-0000]version=1"_s, u"Monitor: Console unlocked"_s, u"A: [LOG001]d"_s}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<qsizetype>(), 2);
    EXPECT_EQ(Model->Store().RowOf(shown.at(0).at(1).value<std::uint64_t>()), 1);
    EXPECT_EQ(LogLines(), (QStringList{u"Console locked"_s, u"[LOG000]a"_s, u"[SYSLOG]b"_s, u"[log000]c"_s,
                                       u"[V-0000]version=1"_s, u"Console unlocked"_s, u"[LOG001]d"_s}));
    // nothing held: nothing to tell
    Model->SetLocked(true);
    Model->SetLocked(false);
    EXPECT_EQ(shown.size(), 1);
}

// Many held lines are decided in slices across turns of the event loop when the lock ends, not in one call: the
// count of lines shown comes once they all are.
TEST_F(ConsoleModelTest, UnlockDecidesHeldLinesInSlices)
{
    QSignalSpy shown(Model.get(), &TConsoleModel::HeldLinesShown);
    Log(u"before"_s);
    Model->SetLocked(true);
    for (int i = 0; i < 100; ++i)
        Log(u"[LOG000]line %1%2"_s.arg(i).arg(i % 4 ? u"" : u" hide"));
    Model->SetFilter(u"^(?!.*hide).+"_s);
    Model->FinishRedisplay();
    Model->SetSliceLines(10);
    Model->SetLocked(false);
    EXPECT_TRUE(Model->Redisplaying());
    EXPECT_TRUE(shown.isEmpty());
    Log(u"after"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Model->Redisplaying(); }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<qsizetype>(), 75);
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 79);
    EXPECT_EQ(lines.at(0), u"A(filtered): before"_s);
    EXPECT_EQ(lines.at(2), u"A(filtered): [LOG000]line 1"_s);
    EXPECT_EQ(lines.at(76), u"A(filtered): [LOG000]line 99"_s);
    EXPECT_EQ(lines.at(77), u"Monitor(filtered): Console unlocked"_s);
    EXPECT_EQ(lines.at(78), u"A(filtered): after"_s);
    EXPECT_EQ(Model->Store().RowOf(shown.at(0).at(1).value<std::uint64_t>()), 2);
}

TEST_F(ConsoleModelTest, FirstMatchingRuleGivesFontAndSoundOnly)
{
    AddRule(u"(bad"_s, clRed, true, u"bad.wav"_s);
    AddRule(u"alpha"_s, clBlue, false, u"first.wav"_s);
    AddRule(u"alpha|beta"_s, clGreen, false, u"second.wav"_s);
    AddRule(u"^B: "_s, clMaroon);
    Log(u"alpha"_s);
    Log(u"beta"_s);
    Log(u"gamma"_s, u"B"_s); // the rule sees the origin
    Log(u"gamma"_s);
    EXPECT_EQ(Lines(), (QStringList{u"A: alpha"_s, u"A: beta"_s, u"B: gamma"_s, u"A: gamma"_s}));
    EXPECT_EQ(Player.Played, (QStringList{SoundPath(u"first.wav"_s), SoundPath(u"second.wav"_s)}));
    EXPECT_EQ(RowFont(0).Color, clBlue);
    EXPECT_EQ(RowFont(1).Color, clGreen);
    EXPECT_EQ(RowFont(2).Color, clMaroon);
    EXPECT_EQ(RowFont(3), TConsoleModel::PlainFormat());
}

// A line without a rule, a notice and a marker are kept in the console's font as it is when they are drawn (an
// empty name, size 0, the console's text colour), not in a copy of the font of the moment: a change of the console
// font needs no new format.
TEST_F(ConsoleModelTest, OrdinaryLinesNoticesAndMarkersTakeTheConsoleFontWhenDrawn)
{
    Log(u"alpha"_s);
    Model->AddNotice(u"note"_s);
    Model->AddMarker(u"*** marker"_s, clRed);
    EXPECT_EQ(Lines(), (QStringList{u"A: alpha"_s, u"Monitor: note"_s, u"*** marker"_s}));
    for (const int row : {0, 1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(RowFont(row).Name.isEmpty());
        EXPECT_EQ(RowFont(row).Size, 0);
    }
    EXPECT_EQ(RowFont(0), TConsoleModel::PlainFormat());
    EXPECT_EQ(RowFont(1), TConsoleModel::PlainFormat());
    EXPECT_EQ(RowFont(0).Color, clDefault);
    EXPECT_EQ(RowFont(2).Color, clRed);
    EXPECT_TRUE(RowFont(2).HasStyle(fsBold));

    const qsizetype formats = Model->FormatCount();
    GlobalConfig->ConsoleFont.Name = u"Courier"_s;
    GlobalConfig->ConsoleFont.Size = 20;
    Q_EMIT SettingsChanges().ConsoleChanged();
    Log(u"beta"_s);
    EXPECT_EQ(RowFont(3), TConsoleModel::PlainFormat());
    EXPECT_EQ(Model->FormatCount(), formats);
}

TEST_F(ConsoleModelTest, HidingRuleStillPlaysItsSoundAndTheLineIsLogged)
{
    AddRule(u"secret"_s, clRed, true, u"hide.wav"_s);
    Log(u"a secret line"_s);
    Log(u"open"_s);
    EXPECT_EQ(Lines(), QStringList{u"A: open"_s});
    EXPECT_EQ(Player.Played, QStringList{SoundPath(u"hide.wav"_s)});
    EXPECT_EQ(LogLines(), (QStringList{u"a secret line"_s, u"open"_s}));
}

TEST_F(ConsoleModelTest, MarkerLinesPassLockFilterAndRulesAndAreLogged)
{
    AddRule(u"\\*\\*\\*"_s, clBlue, true);
    Model->SetFilter(u"nothing"_s);
    Model->SetLocked(true);
    Model->AddMarker(u"*** Sim: live"_s, clGreen);
    EXPECT_EQ(Lines(), QStringList{u"*** Sim: live"_s});
    EXPECT_EQ(RowFont(0).Color, clGreen);
    EXPECT_TRUE(RowFont(0).HasStyle(fsBold));
    EXPECT_EQ(LogLines(), (QStringList{u"Console locked"_s, u"*** Sim: live"_s}));
}

// The echo of a command is the user's own line: muted, past a hiding rule, the filter and the lock (also once the
// filter changes and the kept lines are decided again), and not written to the server's log file.
TEST_F(ConsoleModelTest, CommandEchoIsMutedPassesLockFilterAndRulesAndIsNotLogged)
{
    AddRule(u"status"_s, clBlue, true);
    Model->SetLocked(true);
    Model->SetFilter(u"nothing"_s);
    Model->AddEcho(u"status"_s);
    Log(u"[LOG000]held"_s);
    Model->SetFilter(u"nothing either"_s);
    EXPECT_EQ(Lines(), QStringList{u"> status"_s});
    const TLineStore &store = Model->Store();
    EXPECT_TRUE(store.Flags(store.RowSeq(0)) & ConsoleLine::Muted);
    EXPECT_EQ(RowFont(0).Color, Model->BaseFont().Color);
    EXPECT_EQ(LogLines(), (QStringList{u"Console locked"_s, u"[LOG000]held"_s}));
}

TEST_F(ConsoleModelTest, LineLimit)
{
    struct TCase
    {
        int MaxLine;
        bool TurnEachLine;
        QStringList Expected;
    };
    const QStringList all = {u"A: 1"_s, u"A: 2"_s, u"A: 3"_s, u"A: 4"_s, u"A: 5"_s};
    const TCase cases[] = {
        {3, false, all.mid(2)},
        {3, true, all.mid(2)},
        {0, false, all},
        {-1, true, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.MaxLine << " turn " << c.TurnEachLine);
        NewModel();
        GlobalConfig->ConsoleMaxLine = c.MaxLine;
        Q_EMIT SettingsChanges().ConsoleChanged();
        QSignalSpy dropping(Model.get(), &TConsoleModel::LinesDropping);
        for (int i = 1; i <= 5; ++i) {
            Log(QString::number(i));
            if (c.TurnEachLine)
                QCoreApplication::processEvents();
        }
        EXPECT_EQ(Lines(), c.Expected);
        EXPECT_EQ(Model->Store().Count(), c.Expected.size());
        EXPECT_EQ(dropping.isEmpty(), c.MaxLine <= 0);
    }
    // "Clear", then new lines: the limit counts from the cleared state
    Model->Clear();
    Log(u"new"_s);
    EXPECT_EQ(Lines(), QStringList{u"A: new"_s});
}

TEST_F(ConsoleModelTest, ConsoleSettingsApplyWhenTheirSectionChanges)
{
    QSignalSpy look(Model.get(), &TConsoleModel::LookChanged);
    GlobalConfig->ConsoleColors = TConsoleColorSource::Custom;
    GlobalConfig->ConsoleFont.Color = clNavy;
    GlobalConfig->ConsoleBackground = clYellow;
    Log(u"before"_s);
    EXPECT_EQ(look.size(), 0);
    Q_EMIT SettingsChanges().ConsoleChanged();
    EXPECT_EQ(look.size(), 1);
    EXPECT_EQ(Model->Background(), clYellow);
    Log(u"after"_s);
    // the lines before and after are both in the console's font, now navy
    EXPECT_EQ(Model->BaseFont().Color, clNavy);
    EXPECT_EQ(RowFont(0), TConsoleModel::PlainFormat());
    EXPECT_EQ(RowFont(1), TConsoleModel::PlainFormat());
    Q_EMIT SettingsChanges().ConsoleChanged(); // nothing changed
    EXPECT_EQ(look.size(), 1);
}

// With the desktop's colours a line takes the console's text colour (the view's palette), and with a fresh file's
// font the console's family and size (the desktop's fixed-width font); with the user's colours, the font as chosen.
TEST_F(ConsoleModelTest, DesktopColoursLeaveTheTextColourAndAnUntouchedFontToTheView)
{
    TFont courier;
    courier.Name = u"Courier"_s;
    courier.Size = 11;
    courier.Color = clNavy;
    TFont desktopFont;
    desktopFont.Name.clear();
    desktopFont.Size = 0;
    desktopFont.Color = clDefault;
    TFont courierInTextColour = courier;
    courierInTextColour.Color = clDefault;
    struct TCase
    {
        TConsoleColorSource Source;
        TFont Chosen;
        TFont Shown;
    };
    const TCase cases[] = {
        {TConsoleColorSource::Desktop, TFont(), desktopFont},
        {TConsoleColorSource::Desktop, courier, courierInTextColour},
        {TConsoleColorSource::Custom, TFont(), TFont()},
        {TConsoleColorSource::Custom, courier, courier},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Source));
        SCOPED_TRACE(c.Chosen.Name.toStdString());
        GlobalConfig->ConsoleColors = c.Source;
        GlobalConfig->ConsoleFont = c.Chosen;
        Q_EMIT SettingsChanges().ConsoleChanged();
        EXPECT_EQ(Model->DesktopColors(), c.Source == TConsoleColorSource::Desktop);
        EXPECT_EQ(Model->BaseFont(), c.Shown);
        // lines are kept in the console's font as it is when they are drawn, whichever the colours
        Log(u"line"_s);
        EXPECT_EQ(RowFont(Model->Store().RowCount() - 1), TConsoleModel::PlainFormat());
        // a marker keeps its own colour, in the console's font
        Model->AddMarker(u"*** marker"_s, clRed);
        const TFont marker = RowFont(Model->Store().RowCount() - 1);
        EXPECT_EQ(marker.Color, clRed);
        EXPECT_TRUE(marker.Name.isEmpty());
        EXPECT_EQ(marker.Size, 0);
    }
}

TEST_F(ConsoleModelTest, ChannelNamesAreAppendedBeforeLoggingAndShowing)
{
    Channels.Add(u"0D05:000004:0064 \"Channel A\""_s);
    Log(u"ecm 0D05@000004/0000/0064"_s);
    EXPECT_EQ(Lines(), QStringList{u"A: ecm 0D05@000004/0000/0064 - Channel A"_s});
    EXPECT_EQ(LogLines(), QStringList{u"ecm 0D05@000004/0000/0064 - Channel A"_s});
    // a channel number that does not convert leaves the line unchanged; it is still logged and shown
    EXPECT_NO_THROW(Log(u"0x500(zz) sid 0x64"_s));
    EXPECT_EQ(LogLines(), (QStringList{u"ecm 0D05@000004/0000/0064 - Channel A"_s, u"0x500(zz) sid 0x64"_s}));
    EXPECT_EQ(Lines().constLast(), u"A: 0x500(zz) sid 0x64"_s);
}

// The log file keeps each line in the bytes it was received in: nothing becomes "?".
TEST_F(ConsoleModelTest, TheLogFileKeepsTheBytesAsReceived)
{
    struct TCase
    {
        QByteArray Received;
    };
    const TCase cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e"},                        // UTF-8
        {"\xD0\x9F\xD1\x80\xD0\xB8"}, // UTF-8 outside Windows-1252
        {"Gr\xFC\xDF"
         "e \x80"}, // Windows-1252
        {"plain"},
    };
    QByteArray expected;
    for (const auto &c : cases) {
        TTextEncoding encoding = TTextEncoding::Windows1252;
        const QString text = ReceivedToText(c.Received, &encoding);
        Model->AddLine(u"A"_s, text, encoding);
        expected += c.Received + "\r\n";
    }
    LogLines();
    QFile f(Home.ConfigDir() + u"A.log"_s);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

// Lines taken in a few per turn of the event loop, with a filter change among them, end as the same lines, in the
// same formats, as lines brought up to date one by one.
TEST_F(ConsoleModelTest, LinesTakenInPerTurnEndAsLinesTakenInOneByOne)
{
    Channels.Add(u"0D05:000004:0064 \"Channel A\""_s);
    AddRule(u"(broken"_s, clRed);
    AddRule(u"hide"_s, clRed, true);
    AddRule(u"[0-9]{3}"_s, clBlue);
    AddRule(u"B:"_s, clGreen);
    GlobalConfig->ConsoleMaxLine = 7;
    const auto run = [&](bool OneByOne) {
        NewModel(OneByOne ? u"L"_s : u"F"_s);
        Model->SetSliceLines(OneByOne ? 0 : 3);
        Model->SetFilter(u"x"_s);
        for (int i = 0; i < 40; ++i) {
            if (i == 20)
                Model->SetFilter(QString());
            const QString from = i % 3 ? u"A"_s : u"B"_s;
            const QString text = u"%1 x%2 %3 0D05&000004/%4"_s.arg(i)
                                     .arg(i * 37)
                                     .arg(i % 5 ? u"" : u"hide")
                                     .arg(i, 4, 10, QLatin1Char('0'));
            Log(text, from);
            if (OneByOne) {
                Model->FinishRedisplay();
                Model->Flush();
            } else if (i % 7 == 0) {
                QCoreApplication::processEvents();
            }
        }
        QStringList result = Lines();
        for (int i = 0; i < result.size(); ++i)
            result[i] += u' ' + ColorToQColor(RowFont(i).Color).name();
        return result;
    };
    const QStringList oneByOne = run(true);
    const QStringList perTurn = run(false);
    EXPECT_EQ(oneByOne.size(), 7);
    EXPECT_EQ(perTurn, oneByOne);
    EXPECT_EQ(LogLines(u"F.log"_s), LogLines(u"L.log"_s));
    EXPECT_EQ(LogLines(u"F.log"_s).size(), 40);
}

// A new filter decides the kept lines in slices across turns of the event loop, the pivot first; lines that come
// in meanwhile are decided in their turn.
TEST_F(ConsoleModelTest, FilterChangeDecidesTheKeptLinesInSlices)
{
    for (int i = 0; i < 100; ++i)
        Log(u"line %1%2"_s.arg(i).arg(i % 2 ? u" odd" : u""));
    // (a slice catches up with the lines taken in since the last one: none after this)
    Model->SetFilter(u"line"_s);
    Model->FinishRedisplay();
    Model->SetSliceLines(10);
    QObject::connect(Model.get(), &TConsoleModel::AboutToRedisplay, Model.get(),
                     [this] { Model->SetRedisplayPivot(50); });
    QSignalSpy reset(Model.get(), &TConsoleModel::RowsReset);
    QSignalSpy steps(Model.get(), &TConsoleModel::RedisplayStepDone);
    Model->SetFilter(u"odd"_s);
    EXPECT_EQ(reset.size(), 1);
    ASSERT_TRUE(Model->Redisplaying());
    // the first slice: the lines from the pivot on
    ASSERT_GT(Model->Store().RowCount(), 0);
    EXPECT_EQ(Model->LineText(Model->Store().RowSeq(0)), u"A(filtered): line 51 odd"_s);
    Log(u"new odd"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Model->Redisplaying(); }));
    EXPECT_GT(steps.size(), 3);
    const QStringList lines = Lines();
    EXPECT_EQ(lines.size(), 51);
    EXPECT_EQ(lines.first(), u"A(filtered): line 1 odd"_s);
    EXPECT_EQ(lines.last(), u"A(filtered): new odd"_s);
}

} // namespace

// A rule whose pattern keeps giving up (the match limit, or too long on a long line) is passed over from its third
// such line on, costing nothing, and says so once; changed rules give it a fresh chance.
TEST_F(ConsoleModelTest, ARuleThatKeepsGivingUpIsPassedOverUntilTheRulesChange)
{
    GlobalRegexCache().Clear();
    struct TCase
    {
        const char *Name;
        QString Pattern;
        QString Failing; // a line the pattern gives up on
    };
    QString longLine;
    while (longLine.size() < 6000)
        longLine += u"word "_s;
    const TCase cases[] = {
        {"match limit", u"(a+)+$|ok"_s, u"[LOG000]"_s + QString(20, u'a') + u"!"_s},
        // every start position scans the rest of the line: far beyond the time a long line may take
        {"time on a long line", u"(?:\\w|\\s)+failed|ok"_s, longLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        GlobalConfig->RegularExpressions.Clear();
        Q_EMIT SettingsChanges().RulesChanged();
        NewModel();
        AddRule(c.Pattern, clRed)->Name = u"Slow"_s;
        for (int i = 0; i < TConsoleModel::RuleFailureLimit; ++i)
            Log(c.Failing);
        Log(u"ok"_s);
        // a marker comes before the line it speaks of: marker, line, line, marker, line, "ok"
        const QStringList lines = Lines();
        ASSERT_EQ(lines.size(), TConsoleModel::RuleFailureLimit + 3);
        EXPECT_TRUE(lines.at(0).startsWith(u"*** Highlight rule \"Slow\" is passed over: "_s))
            << lines.at(0).left(100).toStdString();
        EXPECT_TRUE(lines.at(3).startsWith(
            u"*** Highlight rule \"Slow\" is passed over from now on: it gave up on 3 lines ("_s))
            << lines.at(3).left(100).toStdString();
        // the rule is not even tried on the next line, which it would match
        EXPECT_EQ(lines.constLast(), u"A: ok"_s);
        EXPECT_NE(RowFont(lines.size() - 1).Color, clRed);

        Q_EMIT SettingsChanges().RulesChanged();
        Log(u"ok"_s);
        EXPECT_EQ(RowFont(Lines().size() - 1).Color, clRed);
        GlobalRegexCache().Clear();
    }
}

TEST_F(ConsoleModelTest, RulesCountTheirMatchesAsLinesComeInAcrossEveryConsole)
{
    qint64 now = 1'000'000;
    RuleHits().SetClock([&now] { return now; });
    const THighlightRule *errors = AddRule(u"error"_s, clRed);
    const THighlightRule *warnings = AddRule(u"warn"_s, clYellow, true);
    Log(u"error one"_s);
    Log(u"warn and error"_s); // the first matching rule takes the line
    Log(u"warn hidden"_s);
    now += 5000;
    TConsoleModel other; // another console counts into the same registry
    other.AddLine(u"B"_s, u"error two"_s);
    EXPECT_EQ(RuleHits().Hits(errors->Id()).Count, 3);
    EXPECT_EQ(RuleHits().Hits(errors->Id()).Last, now);
    EXPECT_EQ(RuleHits().Hits(warnings->Id()).Count, 1); // a rule that hides its lines counts them
    EXPECT_EQ(RuleHits().Hits(warnings->Id()).Last, now - 5000);

    // deciding the kept lines again (a filter, the end of the lock) counts nothing; a line held back by the lock is
    // not counted when it is shown later
    Model->SetFilter(u"error"_s);
    Lines();
    Model->SetFilter(QString());
    Model->SetLocked(true);
    Log(u"[LOG] error while locked"_s);
    Model->SetLocked(false);
    EXPECT_EQ(Lines().constLast(), u"Monitor: Console unlocked"_s);
    EXPECT_EQ(RuleHits().Hits(errors->Id()).Count, 3);
    EXPECT_EQ(RuleHits().Hits(warnings->Id()).Count, 1);
}

TEST_F(ConsoleModelTest, ARuleLimitedToServersMatchesOnlyTheirLines)
{
    THighlightRule *onB = AddRule(u"error"_s, clRed);
    onB->Servers = {u"B"_s};
    AddRule(u"error"_s, clBlue); // every server
    Log(u"error"_s, u"A"_s);
    Log(u"error"_s, u"B"_s);
    Log(u"error"_s, u"b"_s);         // names compare as connection names do
    Log(u"error"_s, u"192.0.2.7"_s); // a syslog sender
    const TColor expected[] = {clBlue, clRed, clRed, clBlue};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(RowFont(row).Color, expected[row]) << row;
    // and so when the kept lines are decided again
    Model->SetFilter(u"err"_s);
    ASSERT_EQ(Lines().size(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(RowFont(row).Color, expected[row]) << row;
    EXPECT_EQ(RuleHits().Hits(onB->Id()).Count, 2);
}

TEST_F(ConsoleModelTest, ANotifyingRuleTellsItsMatchesAsLinesComeIn)
{
    AddRule(u"quiet"_s, clBlue);
    THighlightRule *alarm = AddRule(u"alarm"_s, clRed, true);
    alarm->Name = u"Alarm"_s;
    alarm->Notify = true;
    QSignalSpy matched(&RuleHits(), &TRuleHits::Matched);
    Log(u"alarm one"_s);
    Log(u"quiet alarm"_s, u"B"_s); // an earlier rule takes it: nothing to notify
    Log(u"quiet"_s);
    Log(u"alarm two"_s, u"B"_s);
    ASSERT_EQ(matched.size(), 2);
    EXPECT_EQ(matched[0], (QVariantList{u"Alarm"_s, u"A"_s, u"A: alarm one"_s}));
    EXPECT_EQ(matched[1], (QVariantList{u"Alarm"_s, u"B"_s, u"B: alarm two"_s}));
    Model->SetFilter(u"alarm"_s);
    Lines();
    EXPECT_EQ(matched.size(), 2);
}

TEST_F(ConsoleModelTest, RulesTakeTheConsolesFamilyAndSizeUnlessTheyHaveTheirOwn)
{
    THighlightRule *follows = AddRule(u"plain"_s, clRed);
    follows->Font.Style = fsBold;
    follows->Font.Size = 14;
    THighlightRule *own = AddRule(u"own"_s, clBlue);
    own->Font.Size = 14;
    own->OwnFont = true;
    Log(u"plain"_s);
    Log(u"own"_s);
    TFont console = follows->Font;
    console.Name.clear(); // drawn in the console's family and size, which the view follows
    console.Size = 0;
    EXPECT_EQ(RowFont(0), console);
    EXPECT_EQ(RowFont(1), own->Font);
}

// A console nobody sees keeps no line: the log file is all it does, and it says which lines the file took.
TEST_F(ConsoleModelTest, AConsoleThatKeepsNoLinesOnlyWritesTheLogFile)
{
    AddRule(u"beep"_s, clRed, false, u"beep.wav"_s);
    Model->SetKeepLines(false);
    EXPECT_TRUE(Model->AddLine(u"A"_s, u"a beep line"_s));
    Model->AddMarker(u"*** A: alert"_s, clRed);
    QSignalSpy notices(Model.get(), &TConsoleModel::NoticeAdded);
    Model->AddNotice(u"said"_s);
    EXPECT_EQ(Lines(), QStringList());
    EXPECT_EQ(Model->Store().Count(), 0);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(Player.Played.isEmpty());
    EXPECT_EQ(LogLines(), (QStringList{u"a beep line"_s, u"*** A: alert"_s}));

    // a line the file does not take is said so: logging off, or a file that cannot be written
    GlobalConfig->LogToFile = false;
    Q_EMIT SettingsChanges().LogFilesChanged();
    EXPECT_FALSE(Model->AddLine(u"A"_s, u"unlogged"_s));
    GlobalConfig->LogToFile = true;
    Q_EMIT SettingsChanges().LogFilesChanged();
    Model->LogRetryInterval = 60000;
    ASSERT_TRUE(QFile::link(u"/dev/full"_s, Home.ConfigDir() + u"Full.log"_s));
    Model->SetLogName(u"Full"_s);
    EXPECT_FALSE(Model->AddLine(u"A"_s, u"lost"_s));
    EXPECT_EQ(notices.count(), 2);
}
