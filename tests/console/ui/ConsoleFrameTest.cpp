#include "console/ui/ConsoleFrame.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleView.h"
#include "protocol/MonitorLink.h"
#include "support/MonitorSim.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TempHome.h"

#include <QApplication>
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
        Frame->Model()->SetLogName(QStringLiteral("A"));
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
    // The frame of these tests shows every link of the hub: it logs to the shared console's file.
    QStringList LogLines(const QString &Name = QStringLiteral("SharedConsole.log")) const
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
        rule->OwnFont = true;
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
    EXPECT_EQ(Frame->btnRaw->text(), QStringLiteral("Raw"));
    EXPECT_TRUE(Frame->btnRaw->isCheckable());
    EXPECT_FALSE(Frame->btnRaw->isChecked());
    EXPECT_TRUE(Frame->edtCommand->text().isEmpty());
    EXPECT_EQ(Frame->edtCommand->placeholderText(), QStringLiteral("command, for example: status"));
    EXPECT_TRUE(Frame->btnConfig->isHidden());
    EXPECT_TRUE(Frame->Memo->isReadOnly());
    EXPECT_TRUE(Frame->Links().empty());
    EXPECT_FALSE(Frame->Syslog());
    // no server: no level
    EXPECT_EQ(Frame->Label1->text(), QStringLiteral("Debug Level"));
    EXPECT_EQ(Frame->cmbDebugLevel->text(), QStringLiteral("unknown"));
    EXPECT_EQ(Frame->cmbDebugLevel->toolTip(), QStringLiteral("Debug level: no server connected"));
}

TEST(ConsoleFrameDebugLevel, LevelsInWords)
{
    const struct
    {
        int Level;
        QString Text;
    } cases[] = {
        {-1, QStringLiteral("unknown")},
        {0, QStringLiteral("none")},
        {1, QStringLiteral("trace")},
        {72, QStringLiteral("client, EMM")},
        {8192, QStringLiteral("CW cache")},
        {300, QStringLiteral("reader, client, device, load balancer")},
        {16384 + 2, QStringLiteral("ATR, 16384")},
        {65535, QStringLiteral("all")},
        {65535 + 65536, QStringLiteral("all")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TConsoleFrame::DebugLevelText(c.Level).toStdString(), c.Text.toStdString()) << c.Level;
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
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("cmbDebugLevel"), QStringLiteral("edtFilter"), QStringLiteral("btnLock"),
                           QStringLiteral("btnRaw"), QStringLiteral("btnStatus"), QStringLiteral("btnVersion"),
                           QStringLiteral("edtCommand"), QStringLiteral("btnSend"), QStringLiteral("Memo")}));
}

// The filter box sets the model's filter (its outcomes: ConsoleModelTest); an invalid pattern is marked in the box
// and said beside it, and every line is displayed until it is fixed.
TEST_F(MonitorTest, FilterBoxSetsTheFilterAndMarksAnInvalidPattern)
{
    Frame->edtFilter->setText(QStringLiteral("a.$"));
    EXPECT_EQ(Frame->Model()->Filter(), QStringLiteral("a.$"));
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("x ab"));
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("x ba"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A(filtered): x ab")});
    EXPECT_TRUE(Frame->lblFilterError->isHidden());

    Frame->edtFilter->setText(QStringLiteral("(ab"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("A: x ab"), QStringLiteral("A: x ba")}));
    EXPECT_TRUE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().contains(QStringLiteral("missing closing parenthesis")));
    EXPECT_FALSE(Frame->lblFilterError->isHidden());
    EXPECT_EQ(Frame->lblFilterError->text(),
              QStringLiteral("Filter: invalid pattern: missing closing parenthesis (at 3); every line is shown until "
                             "the pattern is fixed"));
    Frame->edtFilter->setText(QStringLiteral("(ab)"));
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().isEmpty());
    EXPECT_TRUE(Frame->lblFilterError->isHidden());
}

TEST_F(MonitorTest, AFilterThatGivesUpOnALineIsMarkedLikeOneThatDoesNotCompile)
{
    GlobalRegexCache().Clear();
    // Nested repetition on a long run of letters exceeds the library's match limit.
    const QString runaway = QString(30, QLatin1Char('a')) + QStringLiteral("!");
    Frame->edtFilter->setText(QStringLiteral("^(\\w+\\s?)*$"));
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_NO_THROW(Frame->DoLog(QStringLiteral("A"), runaway));
    EXPECT_TRUE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_EQ(Frame->edtFilter->toolTip(), QStringLiteral("match limit exceeded on a line of 31 characters"));
    EXPECT_EQ(Frame->lblFilterError->text(), QStringLiteral("match limit exceeded on a line of 31 characters"));
    Frame->edtFilter->setText(QStringLiteral("b"));
    EXPECT_FALSE(Frame->edtFilter->property("patternError").toBool());
    EXPECT_TRUE(Frame->edtFilter->toolTip().isEmpty());
    GlobalRegexCache().Clear();
}

TEST_F(MonitorTest, ALogFileThatCannotBeWrittenIsReportedOnceAndTriedAgainLater)
{
    // a full disk: every write to the file fails
    const QString log = Home.ConfigDir() + QStringLiteral("SharedConsole.log");
    QFile::remove(log);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), log));
    Frame->Model()->LogRetryInterval = 60000;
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
    EXPECT_NO_THROW(Frame->DoLog(QStringLiteral("A"), QStringLiteral("one")));
    EXPECT_NO_THROW(Frame->DoLog(QStringLiteral("A"), QStringLiteral("two")));
    EXPECT_EQ(Lines(), (QStringList{failed, QStringLiteral("Monitor: Try to connect A (127.0.0.1)"),
                                    QStringLiteral("A: one"), QStringLiteral("A: two")}));

    // room again: the file is not tried before the interval has passed, then once, with one line saying so
    QFile::remove(log);
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("three"));
    EXPECT_FALSE(QFile::exists(log));
    Frame->Model()->LogRetryInterval = 0;
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("four"));
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("five"));
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("A: four"), QStringLiteral("A: five")}));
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
    // a server whose host name never resolved had no session: nothing to end, nothing to say
    c.Name = QStringLiteral("B");
    c.Host = QStringLiteral("sentrel-test.invalid");
    AddConnection(c);
    Hub.Clear();
    const QStringList lines = Lines();
    const QStringList buffer = lines.filter(QStringLiteral("sysctl -w net.core.rmem_max=2147483647"));
    ASSERT_EQ(buffer.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(buffer.at(0).startsWith(QStringLiteral("Monitor: The system granted a receive buffer of ")));
    EXPECT_TRUE(lines.filter(QStringLiteral("exit")).isEmpty()) << lines.join(u'\n').toStdString();
}

// The view paints each line in the font and colour of its format in the model (the rules: ConsoleModelTest).
TEST_F(MonitorTest, ViewShowsTheFormatsOfTheLines)
{
    AddRule(QStringLiteral("alpha"), clBlue);
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("alpha"));
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("gamma"));
    Frame->DoMarker(QStringLiteral("*** marker"), clRed);
    EXPECT_EQ(Lines(),
              (QStringList{QStringLiteral("A: alpha"), QStringLiteral("A: gamma"), QStringLiteral("*** marker")}));
    EXPECT_EQ(LineFormat(0).foreground().color(), ColorToQColor(clBlue));
    EXPECT_EQ(LineFormat(0).font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(LineFormat(1).foreground().color(), Frame->Memo->palette().color(QPalette::Text));
    // a marker keeps its colour, made readable on the console's background
    EXPECT_EQ(LineFormat(2).foreground().color(),
              TConsoleColors(Frame->Memo->palette()).Readable(ColorToQColor(clRed)));
    EXPECT_EQ(LineFormat(2).fontWeight(), QFont::Bold);
}

// The console's font and background follow the settings when their section changes.
TEST_F(MonitorTest, ViewFollowsTheConsoleSettings)
{
    GlobalConfig->ConsoleColors = TConsoleColorSource::Custom;
    GlobalConfig->ConsoleBackground = clYellow;
    GlobalConfig->ConsoleFont.Name = QStringLiteral("Courier");
    Q_EMIT SettingsChanges().ConsoleChanged();
    EXPECT_EQ(Frame->Memo->palette().color(QPalette::Base), ColorToQColor(clYellow));
    EXPECT_EQ(Frame->Memo->font().family(), QStringLiteral("Courier"));
}

// The health on the bar reads on the bar's background of a light and of a dark desktop.
TEST_F(MonitorTest, HealthOnTheBarReadsOnLightAndDarkPalettes)
{
    const QPalette original = QApplication::palette();
    for (const QColor &window : {QColor(0xef, 0xef, 0xef), QColor(0x31, 0x36, 0x3b)}) {
        SCOPED_TRACE(window.name().toStdString());
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        Frame->ShowHealth();
        const QRegularExpressionMatch colour =
            QRegularExpression(QStringLiteral("color:(#[0-9a-f]{6})")).match(Frame->lblHealth->text());
        ASSERT_TRUE(colour.hasMatch()) << Frame->lblHealth->text().toStdString();
        const QColor background = Frame->lblHealth->palette().color(Frame->lblHealth->backgroundRole());
        EXPECT_EQ(background, window);
        EXPECT_GE(ContrastRatio(QColor::fromString(colour.captured(1)), background), TConsoleColors::MinContrast)
            << colour.captured(1).toStdString();
    }
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
}

// The view is complete when control is back in the event loop, and shows the newest line (the limit itself:
// ConsoleModelTest).
TEST_F(MonitorTest, LineLimitLeavesTheNewestLineOnTheScreen)
{
    Frame->resize(400, 120);
    Frame->show();
    GlobalConfig->ConsoleMaxLine = 50;
    Q_EMIT SettingsChanges().ConsoleChanged();
    for (int i = 1; i <= 80; ++i)
        Frame->DoLog(QStringLiteral("A"), QString::number(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->Memo->RowCount(), 50);
    EXPECT_EQ(Frame->Memo->RowText(Frame->Memo->RowCount() - 1), QStringLiteral("A: 80"));
    // the newest line is on the screen
    EXPECT_GT(Frame->Memo->FirstVisibleRow(), 0);
    EXPECT_EQ(Frame->Memo->FirstVisibleRow() + Frame->Memo->VisibleRows(), 50);
    EXPECT_TRUE(Frame->Memo->updatesEnabled());
    // "Clear", then new lines: the limit counts from the cleared state
    Frame->mnuClear->trigger();
    Frame->DoLog(QStringLiteral("A"), QStringLiteral("new"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("A: new")});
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
    QFile::remove(Home.ConfigDir() + QStringLiteral("SharedConsole.log"));

    Q_EMIT client->DataReceived(QStringLiteral("[IS0000]status line"), TTextEncoding::Windows1252);
    auto status = std::make_unique<TRecordingStatus>(Hub);
    Q_EMIT client->DataReceived(QStringLiteral("[IB0000]to the window"), TTextEncoding::Windows1252);
    Q_EMIT client->DataReceived(QStringLiteral("[LOG000]shown"), TTextEncoding::Windows1252);
    TMonitorLink stranger;
    Q_EMIT Hub.LogLine(&stranger, QStringLiteral("[LOG000]dropped"),
                       TTextEncoding::Windows1252); // not a link of the hub
    const auto received = status->Received;
    status.reset();

    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("S: [IS0000]status line"), QStringLiteral("S: [LOG000]shown")}));
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("S: [IS0000]status line"), QStringLiteral("S: [LOG000]shown")}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].first, client);
    EXPECT_EQ(received[0].second, QStringLiteral("[IB0000]to the window"));
}

TEST_F(MonitorTest, SharedConsoleLogsToAFileOfItsOwnWithTheOriginOfEachLineAndReportsSyslog)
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
    QFile::remove(Home.ConfigDir() + QStringLiteral("SharedConsole.log"));
    AddConnection(a);
    AddConnection(b);
    EXPECT_TRUE(Frame->Syslog());
    ASSERT_EQ(Hub.Links().size(), 2u);
    Q_EMIT Hub.Links()[0]->DataReceived(QStringLiteral("from a"), TTextEncoding::Windows1252);
    Q_EMIT Hub.Links()[1]->DataReceived(QStringLiteral("from b"), TTextEncoding::Windows1252);
    // not the file of the connection added last: one of its own, each line with its origin
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("Monitor: Try to connect A (127.0.0.1)"),
                                       QStringLiteral("Monitor: Try to connect B (127.0.0.1)"),
                                       QStringLiteral("A: from a"), QStringLiteral("B: from b")}));
    EXPECT_EQ(LogLines(QStringLiteral("B.log")), QStringList{QStringLiteral("<no file>")});
    EXPECT_EQ(LogLines(QStringLiteral("A.log")), QStringList{QStringLiteral("<no file>")});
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
                return l.startsWith(QStringLiteral("Sim: ")) && l.contains(QStringLiteral("version=2.26.05-11960"));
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
    Frame->Model()->SetLogName(QStringLiteral("B"));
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
    Q_EMIT SettingsChanges().ConsoleChanged();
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
        EXPECT_EQ(format.foreground().color(), TConsoleColors(Frame->Memo->palette()).Readable(ColorToQColor(clRed)));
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
        const QStringList logged = LogLines();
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

// At 640 px, with the application's font and with one half as large again, every control of the bar has at least
// the size it asks for (the debug control shows its whole text), lies inside the bar and overlaps no other.
TEST_F(MonitorTest, BarControlsAreWholeWhenNarrowAndWithALargeFont)
{
    const QFont normal = QApplication::font();
    struct TRestoreFont
    {
        QFont Font;
        ~TRestoreFont() { QApplication::setFont(Font); }
    } restore{normal};
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = normal;
        if (normal.pointSizeF() > 0)
            font.setPointSizeF(normal.pointSizeF() * scale);
        else
            font.setPixelSize(int(normal.pixelSize() * scale));
        QApplication::setFont(font);
        TConsoleFrame frame(nullptr, &Hub);
        frame.lblHealth->setText(QStringLiteral("not connected (10 of 10)"));
        frame.resize(640, 400);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QCoreApplication::processEvents();
        ASSERT_EQ(frame.width(), 640);
        QList<QWidget *> controls;
        for (QWidget *w : frame.pnlTop->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                controls << w;
        }
        ASSERT_GE(controls.size(), 10);
        for (int i = 0; i < controls.size(); ++i) {
            QWidget *w = controls[i];
            const std::string name = w->objectName().toStdString();
            const bool shrinks = w->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag;
            const QSize least = shrinks ? w->minimumSizeHint() : w->sizeHint();
            EXPECT_GE(w->width(), least.width()) << name;
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
            EXPECT_TRUE(frame.pnlTop->rect().contains(w->geometry())) << name;
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(w->geometry().intersects(controls[j]->geometry()))
                    << name << " / " << controls[j]->objectName().toStdString();
        }
        EXPECT_LE(frame.pnlTop->geometry().bottom(), frame.Memo->geometry().top());
    }
}
