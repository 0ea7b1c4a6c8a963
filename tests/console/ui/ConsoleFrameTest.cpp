#include "console/ui/ConsoleFrame.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleView.h"
#include "logging/RotatingLogFile.h"
#include "protocol/MonitorLink.h"
#include "support/MonitorSim.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A connection named "Sim" to the simulator's default account, its password stored as the settings keep it.
TConnection SimConnection(const TMonitorSim &Sim)
{
    TConnection c;
    c.Name = QStringLiteral("Sim");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = Sim.PortText();
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    return c;
}

// Stands in for the status window: the hub's status receiver, recording its status lines.
class TRecordingStatus final : public QObject
{
public:
    explicit TRecordingStatus(TLinkHub &Hub)
    {
        Hub.SetStatusReceiver(this);
        connect(&Hub, &TLinkHub::StatusLine, this,
                [this](TMonitorLink *Link, const QString &Value) { Received << qMakePair(Link, Value); });
    }
    QList<QPair<TMonitorLink *, QString>> Received;
};

class MonitorTest : public ::testing::Test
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
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Hub.ConnectWait = 20;
        Frame->LogWriter()->SetLogFileName(QStringLiteral("A.log"));
    }
    void TearDown() override
    {
        Frame.reset();
        Hub.Clear();
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    QStringList Lines() const
    {
        Frame->FlushConsole();
        return Frame->Memo->DisplayedLines();
    }
    QTextCharFormat LineFormat(int Index) const
    {
        Frame->FlushConsole();
        return Frame->Memo->RowFormat(Index);
    }
    QStringList LogLines(const QString &Name = QStringLiteral("A.log")) const
    {
        // the log file has every line once the turn of the event loop ends (one pass of the loop may leave the
        // posted events for the next one)
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile f(Home.ConfigDir() + Name);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        QString text = QString::fromLatin1(f.readAll());
        if (!text.endsWith(QStringLiteral("\r\n")))
            return {QStringLiteral("<bad end>")};
        text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }
    THighlightRule *AddRule(const QString &Pattern, TColor Color, bool Hide = false, const QString &Sound = {})
    {
        THighlightRule *rule = GlobalConfig->RegularExpressions.Add();
        rule->Name = Pattern;
        rule->RegularExpression = Pattern;
        rule->Font.Color = Color;
        rule->Font.Name = QStringLiteral("Courier");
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
    // Adds the link of Connection to the hub and connects it, as the main window does, and waits for the end of its
    // connect wait.
    void AddConnection(const TConnection &Connection)
    {
        TMonitorLink *link = Hub.AddLink(Connection);
        Hub.ConnectLink(link);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
    }

    TLinkHub Hub;
    std::unique_ptr<TConsoleFrame> Frame;
};

TEST_F(MonitorTest, ControlsOfTheBar)
{
    EXPECT_EQ(Frame->btnLock->text(), QStringLiteral("Lock"));
    EXPECT_TRUE(Frame->edtCommand->text().isEmpty());
    EXPECT_EQ(Frame->edtCommand->placeholderText(), QStringLiteral("command, for example: status"));
    EXPECT_TRUE(Frame->btnConfig->isHidden());
    EXPECT_TRUE(Frame->Memo->isReadOnly());
    EXPECT_TRUE(Frame->Links().empty());
    EXPECT_FALSE(Frame->Syslog());
    EXPECT_EQ(TConsoleFrame::DebugLevelValue(4), 8);
    EXPECT_EQ(TConsoleFrame::DebugLevelValue(8), 255);
    EXPECT_EQ(TConsoleFrame::DebugLevelValue(-1), 0);
}

TEST_F(MonitorTest, TabOrderRunsAlongTheBarThenToTheView)
{
    QStringList order;
    QWidget *w = Frame->cmbDebugLevel;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(Frame.get()) && Frame->isAncestorOf(w))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != Frame->cmbDebugLevel);
    EXPECT_EQ(order, (QStringList{QStringLiteral("cmbDebugLevel"), QStringLiteral("edtFilter"),
                                  QStringLiteral("btnLock"), QStringLiteral("btnStatus"), QStringLiteral("btnVersion"),
                                  QStringLiteral("edtCommand"), QStringLiteral("btnSend"), QStringLiteral("Memo")}));
}

TEST_F(MonitorTest, FilterOutcomesAndTheBareTextInTheLogFile)
{
    struct TCase
    {
        const char *Name;
        QString Filter;
        QString Text;
        QStringList Shown;
    };
    const TCase cases[] = {
        {"no filter", QString(), QStringLiteral("x ab"), {QStringLiteral("A: x ab")}},
        {"matching filter", QStringLiteral("a.$"), QStringLiteral("x ab"), {QStringLiteral("A(filtered): x ab")}},
        {"filter not matching", QStringLiteral("zz"), QStringLiteral("x ab"), {}},
        {"filter is case-sensitive", QStringLiteral("ab"), QStringLiteral("x AB"), {}},
        {"filter does not see the origin", QStringLiteral("^A"), QStringLiteral("line"), {}},
        {"origin inside the text passes",
         QStringLiteral("A"),
         QStringLiteral("from A"),
         {QStringLiteral("A(filtered): from A")}},
        {"invalid filter displays every line and raises nothing",
         QStringLiteral("(ab"),
         QStringLiteral("x ab"),
         {QStringLiteral("A: x ab")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->LogWriter()->SetLogFileName(QStringLiteral("A.log"));
        QFile::remove(Home.ConfigDir() + QStringLiteral("A.log"));
        Frame->edtFilter->setText(c.Filter);
        EXPECT_NO_THROW(Frame->DoLog(nullptr, QStringLiteral("A"), c.Text));
        EXPECT_EQ(Lines(), c.Shown);
        EXPECT_EQ(LogLines(), QStringList{c.Text});
    }
    // the invalid filter is marked in the box
    EXPECT_TRUE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().contains(QStringLiteral("missing closing parenthesis")));
    Frame->edtFilter->setText(QStringLiteral("(ab)"));
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().isEmpty());
}

TEST_F(MonitorTest, RulesAndFilterMatchLongLines)
{
    // A line of 1,507 characters is beyond what 32 KB of JIT stack allow this pattern.
    const QString pattern = QStringLiteral("(?:\\w|\\s)+failed");
    QString text;
    while (text.size() < 1500)
        text += QStringLiteral("word ");
    text.truncate(1500);
    text += QStringLiteral(" failed");
    ASSERT_EQ(text.size(), 1507);
    for (const bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal" : "per turn");
        GlobalConfig->RegularExpressions.Clear();
        AddRule(pattern, clRed, true, QStringLiteral("hide.wav"));
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->SetLiteral(literal);
        Player.Played.clear();
        Frame->DoLog(nullptr, QStringLiteral("A"), text);
        Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("short"));
        EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: short")});
        EXPECT_EQ(Player.Played, QStringList{SoundPath(QStringLiteral("hide.wav"))});

        GlobalConfig->RegularExpressions.Clear();
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->SetLiteral(literal);
        Frame->edtFilter->setText(pattern);
        Frame->DoLog(nullptr, QStringLiteral("A"), text);
        Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("short"));
        EXPECT_EQ(Lines(), QStringList{QStringLiteral("A(filtered): ") + text});
        EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    }
}

TEST_F(MonitorTest, PatternsThatGiveUpOnALineAreMarkedLikeOnesThatDoNotCompile)
{
    GlobalRegexCache().Clear();
    // Nested repetition on a long run of letters exceeds the library's match limit.
    const QString runaway = QString(30, QLatin1Char('a')) + QStringLiteral("!");
    const QString filter = QStringLiteral("^(\\w+\\s?)*$");
    Frame->edtFilter->setText(filter);
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_NO_THROW(Frame->DoLog(nullptr, QStringLiteral("A"), runaway));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("a b"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A(filtered): a b")});
    EXPECT_EQ(LogLines(), (QStringList{runaway, QStringLiteral("a b")}));
    EXPECT_TRUE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_EQ(Frame->edtFilter->toolTip(), QStringLiteral("match limit exceeded on a line of 31 characters"));
    Frame->edtFilter->setText(QStringLiteral("b"));
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().isEmpty());

    // A rule that gives up is passed over like one that does not compile; the next rule decides. The console
    // says so the first time, in the view and the log file.
    Frame->edtFilter->clear();
    const QString rule = QStringLiteral("(\\w+\\s?)*$");
    AddRule(rule, clRed, true)->Name = QStringLiteral("Runaway");
    AddRule(QStringLiteral("!"), clBlue);
    Frame->DoLog(nullptr, QStringLiteral("A"), runaway);
    Frame->DoLog(nullptr, QStringLiteral("A"), runaway + runaway);
    const QString marker = QStringLiteral(
        "*** Highlight rule \"Runaway\" is passed over: match limit exceeded on a line of 34 characters");
    // (the lines kept while the filter was on come back when it is cleared)
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("A: ") + runaway, QStringLiteral("A: a b"), marker,
                                    QStringLiteral("A: ") + runaway, QStringLiteral("A: ") + runaway + runaway}));
    EXPECT_EQ(LineFormat(2).foreground().color(), ColorToQColor(clRed));
    EXPECT_EQ(LineFormat(3).foreground().color(), ColorToQColor(clBlue));
    EXPECT_EQ(LineFormat(4).foreground().color(), ColorToQColor(clBlue));
    // the file has every line before the rules see it, so the marker follows the line it speaks of
    EXPECT_EQ(LogLines().mid(2), (QStringList{runaway, marker, runaway + runaway}));
    EXPECT_EQ(GlobalRegexCache().MatchError(rule), QStringLiteral("match limit exceeded on a line of 65 characters"));
    GlobalRegexCache().Clear();
}

TEST_F(MonitorTest, OneMessageIsOneLineWhateverControlCharactersItHolds)
{
    // a syslog message with a line feed that tries to pass for a line of a server
    Frame->DoLog(nullptr, QStringLiteral("10.0.0.9"),
                 QStringLiteral("[SYSLOG]2026/12/5 11:33:45 oscam real\r\nServer1: [LOG000] forged line"));
    // a details reply of the server, which carries a 0x01 byte
    Frame->DoLog(nullptr, QStringLiteral("Sim"), QStringLiteral("[DS9000]70D632FE|[\x01--CCC]70D632FE|p|1"));
    const QStringList shown = {
        QStringLiteral("10.0.0.9: [SYSLOG]2026/12/5 11:33:45 oscam real\\r\\nServer1: [LOG000] forged line"),
        QStringLiteral("Sim: [DS9000]70D632FE|[\\x01--CCC]70D632FE|p|1"),
    };
    EXPECT_EQ(Lines(), shown);
    EXPECT_EQ(Frame->Memo->RowCount(), 2);
    EXPECT_EQ(LogLines(),
              (QStringList{QStringLiteral("[SYSLOG]2026/12/5 11:33:45 oscam real\\r\\nServer1: [LOG000] forged line"),
                           QStringLiteral("[DS9000]70D632FE|[\\x01--CCC]70D632FE|p|1")}));
}

TEST_F(MonitorTest, ALogFileThatCannotBeWrittenIsReportedOnceAndTriedAgainLater)
{
    // a full disk: every write to the file fails
    const QString log = Home.ConfigDir() + QStringLiteral("A.log");
    QFile::remove(log);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), log));
    Frame->LogRetryInterval = 60000;
    const QString failed = QStringLiteral("Monitor: cannot write %1: No space left on device").arg(log);

    // the connect action goes on past its first line
    TConnection c;
    c.Name = QStringLiteral("A");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = QStringLiteral("9");
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    EXPECT_NO_THROW(AddConnection(c));
    ASSERT_EQ(Hub.Links().size(), 1u);
    EXPECT_TRUE(Hub.Links()[0]->Connected());
    EXPECT_NO_THROW(Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("one")));
    EXPECT_NO_THROW(Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("two")));
    EXPECT_EQ(Lines(), (QStringList{failed, QStringLiteral("Monitor: Try to connect A (127.0.0.1)"),
                                    QStringLiteral("A: one"), QStringLiteral("A: two")}));

    // room again: the file is not tried before the interval has passed, then once, with one line saying so
    QFile::remove(log);
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("three"));
    EXPECT_FALSE(QFile::exists(log));
    Frame->LogRetryInterval = 0;
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("four"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("five"));
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("four"), QStringLiteral("five")}));
    EXPECT_EQ(Lines().mid(4),
              (QStringList{QStringLiteral("A: three"), QStringLiteral("Monitor: writing %1 again").arg(log),
                           QStringLiteral("A: four"), QStringLiteral("A: five")}));
}

TEST_F(MonitorTest, LinkNoticesReachTheConsole)
{
    // a receive buffer smaller than wanted is reported once per console
    Hub.ReceiveBufferWanted = std::numeric_limits<int>::max(); // more than any system grants
    TConnection c;
    c.Name = QStringLiteral("A");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = QStringLiteral("9");
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    AddConnection(c);
    // a server whose host name never resolved cannot be told "exit", and the console says so
    c.Name = QStringLiteral("B");
    c.Host = QStringLiteral("sentrel-test.invalid");
    AddConnection(c);
    Hub.Clear();
    const QStringList lines = Lines();
    const QStringList buffer = lines.filter(QStringLiteral("sysctl -w net.core.rmem_max=2147483647"));
    ASSERT_EQ(buffer.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(buffer.at(0).startsWith(QStringLiteral("Monitor: The system granted a receive buffer of ")));
    EXPECT_EQ(lines.filter(QStringLiteral("not sent")),
              QStringList{QStringLiteral(
                  "Monitor: \"exit\" not sent to B: no address of sentrel-test.invalid was ever found")});
}

TEST_F(MonitorTest, NothingIsLoggedWhenFileLoggingIsOff)
{
    GlobalConfig->LogToFile = false;
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: x")});
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("<no file>")});
}

TEST_F(MonitorTest, LockHidesLogAndSyslogLinesOnlyAndStillLogsThem)
{
    Frame->btnLock->click();
    EXPECT_EQ(Frame->btnLock->text(), QStringLiteral("Unlock"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("[LOG000]a"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("[SYSLOG]b"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("[log000]c"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("[V-0000]version=1"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("Monitor: Console locked"), QStringLiteral("A: [log000]c"),
                                    QStringLiteral("A: [V-0000]version=1")}));
    Frame->btnLock->click();
    EXPECT_EQ(Frame->btnLock->text(), QStringLiteral("Lock"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("[LOG001]d"));
    // the lines held back while locked are displayed in their place once unlocked
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("Monitor: Console locked"), QStringLiteral("A: [LOG000]a"),
                                    QStringLiteral("A: [SYSLOG]b"), QStringLiteral("A: [log000]c"),
                                    QStringLiteral("A: [V-0000]version=1"), QStringLiteral("Monitor: Console unlocked"),
                                    QStringLiteral("A: [LOG001]d")}));
    EXPECT_EQ(LogLines(),
              (QStringList{QStringLiteral("Console locked"), QStringLiteral("[LOG000]a"), QStringLiteral("[SYSLOG]b"),
                           QStringLiteral("[log000]c"), QStringLiteral("[V-0000]version=1"),
                           QStringLiteral("Console unlocked"), QStringLiteral("[LOG001]d")}));
}

TEST_F(MonitorTest, FirstMatchingRuleGivesFontAndSoundOnly)
{
    AddRule(QStringLiteral("(bad"), clRed, true, QStringLiteral("bad.wav"));
    AddRule(QStringLiteral("alpha"), clBlue, false, QStringLiteral("first.wav"));
    AddRule(QStringLiteral("alpha|beta"), clGreen, false, QStringLiteral("second.wav"));
    AddRule(QStringLiteral("^B: "), clMaroon);
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("alpha"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("beta"));
    Frame->DoLog(nullptr, QStringLiteral("B"), QStringLiteral("gamma")); // the rule sees the origin
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("gamma"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("A: alpha"), QStringLiteral("A: beta"), QStringLiteral("B: gamma"),
                                    QStringLiteral("A: gamma")}));
    EXPECT_EQ(Player.Played,
              (QStringList{SoundPath(QStringLiteral("first.wav")), SoundPath(QStringLiteral("second.wav"))}));
    EXPECT_EQ(LineFormat(0).foreground().color(), ColorToQColor(clBlue));
    EXPECT_EQ(LineFormat(0).font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(LineFormat(1).foreground().color(), ColorToQColor(clGreen));
    EXPECT_EQ(LineFormat(2).foreground().color(), ColorToQColor(clMaroon));
    EXPECT_EQ(LineFormat(3).foreground().color(), ColorToQColor(GlobalConfig->ConsoleFont.Color));
}

TEST_F(MonitorTest, HidingRuleStillPlaysItsSoundAndTheLineIsLogged)
{
    AddRule(QStringLiteral("secret"), clRed, true, QStringLiteral("hide.wav"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("a secret line"));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("open"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: open")});
    EXPECT_EQ(Player.Played, QStringList{SoundPath(QStringLiteral("hide.wav"))});
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("a secret line"), QStringLiteral("open")}));
}

TEST_F(MonitorTest, LineLimit)
{
    struct TCase
    {
        int MaxLine;
        bool FlushEachLine;
        bool Literal;
        QStringList Expected;
    };
    const QStringList all = {QStringLiteral("A: 1"), QStringLiteral("A: 2"), QStringLiteral("A: 3"),
                             QStringLiteral("A: 4"), QStringLiteral("A: 5")};
    const TCase cases[] = {
        {3, false, false, all.mid(2)}, {3, true, false, all.mid(2)}, {3, false, true, all.mid(2)},
        {0, false, false, all},        {-1, true, false, all},       {0, false, true, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.MaxLine << " flush " << c.FlushEachLine << " literal " << c.Literal);
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->SetLiteral(c.Literal);
        GlobalConfig->ConsoleMaxLine = c.MaxLine;
        for (int i = 1; i <= 5; ++i) {
            Frame->DoLog(nullptr, QStringLiteral("A"), QString::number(i));
            if (c.FlushEachLine)
                QCoreApplication::processEvents();
        }
        EXPECT_EQ(Lines(), c.Expected);
    }
    // the view is complete when control is back in the event loop, and shows the newest line
    Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
    Frame->resize(400, 120);
    Frame->show();
    GlobalConfig->ConsoleMaxLine = 50;
    for (int i = 1; i <= 80; ++i)
        Frame->DoLog(nullptr, QStringLiteral("A"), QString::number(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->Memo->RowCount(), 50);
    EXPECT_EQ(Frame->Memo->RowText(Frame->Memo->RowCount() - 1), QStringLiteral("A: 80"));
    // the newest line is on the screen
    EXPECT_GT(Frame->Memo->FirstVisibleRow(), 0);
    EXPECT_EQ(Frame->Memo->FirstVisibleRow() + Frame->Memo->VisibleRows(), 50);
    EXPECT_TRUE(Frame->Memo->updatesEnabled());
    // "Clear", then new lines: the limit counts from the cleared state
    Frame->mnuClear->trigger();
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("new"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: new")});
}

TEST_F(MonitorTest, ChannelNamesAreAppendedBeforeLoggingAndShowing)
{
    Channels.Add(QStringLiteral("0D05:000004:0064 \"Channel A\""));
    Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("ecm 0D05@000004/0000/0064"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: ecm 0D05@000004/0000/0064 - Channel A")});
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("ecm 0D05@000004/0000/0064 - Channel A")});
    // a channel number that does not convert leaves the line unchanged; it is still logged and shown
    EXPECT_NO_THROW(Frame->DoLog(nullptr, QStringLiteral("A"), QStringLiteral("0x500(zz) sid 0x64")));
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("ecm 0D05@000004/0000/0064 - Channel A"),
                                       QStringLiteral("0x500(zz) sid 0x64")}));
    EXPECT_EQ(Lines().constLast(), QStringLiteral("A: 0x500(zz) sid 0x64"));
}

TEST_F(MonitorTest, LiteralAndPerTurnProcessingGiveTheSameResult)
{
    Channels.Add(QStringLiteral("0D05:000004:0064 \"Channel A\""));
    AddRule(QStringLiteral("(broken"), clRed);
    AddRule(QStringLiteral("hide"), clRed, true);
    AddRule(QStringLiteral("[0-9]{3}"), clBlue);
    AddRule(QStringLiteral("B:"), clGreen);
    GlobalConfig->ConsoleMaxLine = 7;
    const auto run = [&](bool Literal) {
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Frame->SetLiteral(Literal);
        Channels.SetLiteral(Literal);
        Frame->LogWriter()->SetLogFileName(Literal ? QStringLiteral("L.log") : QStringLiteral("F.log"));
        Frame->edtFilter->setText(QStringLiteral("x"));
        for (int i = 0; i < 40; ++i) {
            if (i == 20)
                Frame->edtFilter->clear();
            const QString from = i % 3 ? QStringLiteral("A") : QStringLiteral("B");
            const QString text = QStringLiteral("%1 x%2 %3 0D05&000004/%4")
                                     .arg(i)
                                     .arg(i * 37)
                                     .arg(i % 5 ? u"" : u"hide")
                                     .arg(i, 4, 10, QLatin1Char('0'));
            Frame->DoLog(nullptr, from, text);
            if (i % 7 == 0)
                QCoreApplication::processEvents();
        }
        QStringList result = Lines();
        for (int i = 0; i < result.size(); ++i)
            result[i] += u' ' + LineFormat(i).foreground().color().name();
        return result;
    };
    const QStringList literal = run(true);
    const QStringList fast = run(false);
    EXPECT_EQ(literal.size(), 7);
    EXPECT_EQ(fast, literal);
    EXPECT_EQ(LogLines(QStringLiteral("F.log")), LogLines(QStringLiteral("L.log")));
    EXPECT_EQ(LogLines(QStringLiteral("F.log")).size(), 40);
}

TEST_F(MonitorTest, StatusLinesGoOnlyToAnOpenStatusWindow)
{
    TConnection c;
    c.Name = QStringLiteral("S");
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = QStringLiteral("9"); // nothing answers; UDP still counts as connected
    AddConnection(c);
    ASSERT_EQ(Hub.Links().size(), 1u);
    TMonitorLink *client = Hub.Links()[0];
    Frame->mnuClear->trigger();
    QFile::remove(Home.ConfigDir() + QStringLiteral("S.log"));

    Q_EMIT client->DataReceived(QStringLiteral("[IS0000]status line"));
    auto status = std::make_unique<TRecordingStatus>(Hub);
    Q_EMIT client->DataReceived(QStringLiteral("[IB0000]to the window"));
    Q_EMIT client->DataReceived(QStringLiteral("[LOG000]shown"));
    TMonitorLink stranger;
    Q_EMIT Hub.LogLine(&stranger, QStringLiteral("[LOG000]dropped")); // not a link of the hub
    const auto received = status->Received;
    status.reset();

    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("S: [IS0000]status line"), QStringLiteral("S: [LOG000]shown")}));
    EXPECT_EQ(LogLines(QStringLiteral("S.log")),
              (QStringList{QStringLiteral("[IS0000]status line"), QStringLiteral("[LOG000]shown")}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].first, client);
    EXPECT_EQ(received[0].second, QStringLiteral("[IB0000]to the window"));
}

TEST_F(MonitorTest, SharedConsoleLogsToTheLastConnectionAndReportsSyslog)
{
    GlobalConfig->LogToFilePath = QStringLiteral("\\"); // an empty folder as the settings store it
    TConnection a;
    a.Name = QStringLiteral("A");
    a.Host = QStringLiteral("127.0.0.1");
    a.MonitorPort = QStringLiteral("9");
    a.Syslog = true;
    TConnection b = a;
    b.Name = QStringLiteral("B");
    b.Syslog = false;
    QFile::remove(Home.ConfigDir() + QStringLiteral("A.log"));
    AddConnection(a);
    AddConnection(b);
    EXPECT_TRUE(Frame->Syslog());
    ASSERT_EQ(Hub.Links().size(), 2u);
    Q_EMIT Hub.Links()[0]->DataReceived(QStringLiteral("from a"));
    Q_EMIT Hub.Links()[1]->DataReceived(QStringLiteral("from b"));
    EXPECT_EQ(LogLines(QStringLiteral("B.log")), (QStringList{QStringLiteral("Try to connect B (127.0.0.1)"),
                                                              QStringLiteral("from a"), QStringLiteral("from b")}));
    EXPECT_EQ(LogLines(QStringLiteral("A.log")), QStringList{QStringLiteral("Try to connect A (127.0.0.1)")});
    EXPECT_TRUE(Lines().contains(QStringLiteral("A: from a")));
    EXPECT_TRUE(Lines().contains(QStringLiteral("B: from b")));

    // Syslog is false when neither connection is marked
    Frame.reset();
    Hub.Clear();
    Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
    a.Syslog = false;
    AddConnection(a);
    AddConnection(b);
    EXPECT_FALSE(Frame->Syslog());
}

TEST_F(MonitorTest, AddConnectionAgainstTheSimulator)
{
    TMonitorSim sim;
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    const TConnection c = SimConnection(sim);
    AddConnection(c);
    EXPECT_EQ(Lines().value(0), QStringLiteral("Monitor: Try to connect Sim (127.0.0.1)"));
    EXPECT_TRUE(sim.WaitForText(QStringLiteral("version")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList lines = Lines();
            return std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
                return l.startsWith(QStringLiteral("Sim: ")) && l.contains(QStringLiteral("version=2.26.05-sim"));
            });
        },
        5000));
    EXPECT_FALSE(Lines().join(u'\n').contains(QStringLiteral("Connection failed")));
    EXPECT_EQ(Frame->Links().size(), 1u);
}

TEST_F(MonitorTest, AddConnectionErrorsReachTheCallerAfterTheClientWasRegistered)
{
    TConnection badPort;
    badPort.Name = QStringLiteral("P");
    badPort.Host = QStringLiteral("127.0.0.1");
    badPort.MonitorPort = QStringLiteral("98x");
    EXPECT_THROW(AddConnection(badPort), EConvertError);
    EXPECT_EQ(Hub.Links().size(), 1u);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("Monitor: Try to connect P (127.0.0.1)")});

    Frame->mnuClear->trigger();
    TConnection badPass = badPort;
    badPass.MonitorPort = QStringLiteral("988");
    badPass.MonitorUser = QStringLiteral("mon");
    badPass.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("other user"));
    try {
        AddConnection(badPass);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data"));
    }
    EXPECT_EQ(Hub.Links().size(), 2u);
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_FALSE(Hub.Links()[1]->Connected());
}

} // namespace

TEST_F(MonitorTest, ConsoleDestroyedWhileConnectingOrWhileLinesArriveIsSafe)
{
    TMonitorSimOptions options;
    options.Rate = 3000; // a stream the console keeps up with
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    const TConnection c = SimConnection(sim);

    // the main window rebuilds its consoles while the link waits to connect
    Hub.ConnectWait = 300;
    Hub.ConnectLink(Hub.AddLink(c));
    Frame.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
    EXPECT_TRUE(sim.WaitForText(QStringLiteral("version")));
    Hub.Clear();

    // a console receiving a stream of lines is destroyed between two of them
    Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
    Hub.ConnectWait = 20;
    Frame->LogWriter()->SetLogFileName(QStringLiteral("B.log"));
    Hub.Clear();
    AddConnection(c);
    Hub.Links().at(0)->Send(QStringLiteral("log on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->Memo->RowCount() > 200; }, 10000));
    Frame.reset();
    Hub.Clear();
    EXPECT_TRUE(sim.WaitForText(QStringLiteral("exit")));
    // the lines still on their way find no console and no client
    QCoreApplication::processEvents();
}

TEST_F(MonitorTest, ViewIsPaintedWhileAStreamKeepsItBusy)
{
    TMonitorSimOptions options;
    options.Rate = 0; // endless, as fast as possible
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    const TConnection c = SimConnection(sim);
    GlobalConfig->ConsoleMaxLine = 500;
    Frame->resize(800, 300);
    Frame->show();
    Hub.ConnectWait = 20;
    AddConnection(c);

    // counts the paintings of the view
    struct TPaintCounter final : QObject
    {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *Event) override
        {
            Count += Event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    QScrollBar *bar = Frame->Memo->verticalScrollBar();
    Frame->Memo->viewport()->installEventFilter(&counter);
    Hub.Links().at(0)->Send(QStringLiteral("log on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->Memo->RowCount() >= 500 && bar->isVisible(); }, 10000));
    counter.Count = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.Count >= 3; }, 5000)) << counter.Count;
    Frame.reset();
}

// A server that stops and comes back, for a plain and an encrypted link: a marker line for every change of the
// link's health, in the view (bold, red for "no answer") and in the log file, the bar label following the state,
// the link picked up again without user action, and the text already shown kept.
// The keep-alive interval of 100 ms scales the health times by 1/10 (no answer after 500 ms).
TEST_F(MonitorTest, HealthChangesWriteMarkerLinesAndTheBarLabelFollows)
{
    for (const bool crypted : {false, true}) {
        const QString name = crypted ? QStringLiteral("Enc") : QStringLiteral("Sim");
        SCOPED_TRACE(name.toStdString());
        Frame.reset();
        Hub.Clear();
        Frame = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        Hub.ConnectWait = 20;
        Hub.KeepAliveInterval = 100;
        TMonitorSimOptions options;
        options.Rate = 20;
        TMonitorSim sim(options);
        ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
        TConnection connection = SimConnection(sim);
        connection.Name = name;
        connection.MonitorCrypted = crypted;
        AddConnection(connection);
        const QString where = QStringLiteral("127.0.0.1:") + sim.PortText();
        const QString marker = QStringLiteral("*** %1: ").arg(name);
        const QString logLine = name + QStringLiteral(": [LOG");
        const auto indexOf = [&](const QString &Part) {
            const QStringList lines = Lines();
            for (int i = 0; i < lines.size(); ++i) {
                if (lines.at(i).startsWith(marker) && lines.at(i).contains(Part))
                    return i;
            }
            return -1;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexOf(QStringLiteral(" answering at ") + where) >= 0; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines().filter(logLine).size() >= 3; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Frame->lblHealth->text().endsWith(QStringLiteral("live")); }, 3000))
            << Frame->lblHealth->text().toStdString();
        EXPECT_TRUE(Frame->lblHealth->toolTip().startsWith(name + QStringLiteral(": live, last text ")));

        ASSERT_TRUE(sim.Pause());
        const QString noAnswer = QStringLiteral(" no answer from %1 for 1 s (check: %2")
                                     .arg(where, crypted ? QStringLiteral("user and password")
                                                         : QStringLiteral("the server's nocrypt list"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexOf(noAnswer) >= 0; }, 10000))
            << Lines().join(u'\n').toStdString();
        const int shownBefore = int(Lines().filter(logLine).size());
        // "*** Sim: 2026/12/15 21:50:03 no answer from ...": the time as the server writes it
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^\\*\\*\\* %1: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d no answer").arg(name))
                        .match(Lines().at(indexOf(noAnswer)))
                        .hasMatch());
        const QTextCharFormat format = LineFormat(indexOf(noAnswer));
        EXPECT_EQ(format.foreground().color(), ColorToQColor(clRed));
        EXPECT_EQ(format.fontWeight(), QFont::Bold);
        Frame->ShowHealth();
        EXPECT_TRUE(Frame->lblHealth->text().endsWith(QStringLiteral("no answer")));
        EXPECT_TRUE(Frame->lblHealth->toolTip().startsWith(name + QStringLiteral(": no answer for ")));

        // the server comes back: picked up within 10 keep-alive intervals (plus room for a loaded machine)
        ASSERT_TRUE(sim.Resume());
        QElapsedTimer back;
        back.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexOf(QStringLiteral(" answering again after ")) >= 0; }, 10000));
        EXPECT_LE(back.elapsed(), 10 * 100 + 1500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines().filter(logLine).size() >= shownBefore + 3; }, 10000));
        EXPECT_EQ(Lines().value(0), QStringLiteral("Monitor: Try to connect %1 (127.0.0.1)").arg(name)); // kept
        EXPECT_EQ(LineFormat(indexOf(QStringLiteral(" answering again after "))).foreground().color(),
                  ColorToQColor(clGreen));

        // the log file holds the marker lines as shown, among the server's lines
        const QStringList logged = LogLines(name + QStringLiteral(".log"));
        const QStringList markers = logged.filter(QRegularExpression(QStringLiteral("^\\*\\*\\* %1: ").arg(name)));
        ASSERT_EQ(markers.size(), 3) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(markers.at(0).contains(QStringLiteral(" answering at ") + where));
        EXPECT_TRUE(markers.at(1).contains(noAnswer));
        EXPECT_TRUE(markers.at(2).contains(QStringLiteral(" answering again after ")));
        EXPECT_GE(logged.filter(QStringLiteral("[LOG")).size(), shownBefore);
    }
}

// At the least width the console allows, no two controls of the bar overlap, whatever the health label says; the
// filter and command boxes are the ones that shrink.
TEST_F(MonitorTest, BarControlsNeverOverlapAtTheLeastWidth)
{
    Frame->show();
    for (const QString &health : {QStringLiteral("live"), QStringLiteral("not connected (10 of 10)")}) {
        SCOPED_TRACE(health.toStdString());
        Frame->lblHealth->setText(health);
        Frame->resize(Frame->minimumSizeHint().width(), 300);
        QCoreApplication::processEvents();
        Frame->resize(Frame->minimumSize().expandedTo(Frame->minimumSizeHint()).width(), 300);
        QTest::qWait(20);
        EXPECT_LE(Frame->width(), Frame->minimumSizeHint().width() + 1);
        QList<QWidget *> controls;
        for (QWidget *w : Frame->pnlTop->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                controls << w;
        }
        ASSERT_GE(controls.size(), 10);
        for (int i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(Frame->pnlTop->rect().contains(controls[i]->geometry()))
                << controls[i]->objectName().toStdString();
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " / " << controls[j]->objectName().toStdString();
        }
    }
    EXPECT_LT(Frame->edtFilter->width(), 121);
}
