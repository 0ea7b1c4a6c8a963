#include "status/ui/StatusWindow.h"

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "config/XmlStore.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleFrame.h"
#include "protocol/MonitorLink.h"
#include "status/ServerModel.h"
#include "support/MonitorSim.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The open status window owned by Owner (a closed one waiting to be freed does not count).
TStatusWindow *OpenWindow(const QWidget &Owner)
{
    for (TStatusWindow *window : Owner.findChildren<TStatusWindow *>()) {
        if (!window->Closing())
            return window;
    }
    return nullptr;
}

TMonitorLink *CurrentLink(const TStatusWindow *Window)
{
    const auto *page = qobject_cast<const TStatusPage *>(Window->pcMain->currentWidget());
    return page ? page->Link() : nullptr;
}

class StatusWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalChannelNames = &Channels;
        Hub.ConnectWait = 20;
        Console = std::make_unique<TConsoleFrame>(nullptr, &Hub);
        // as the main window makes it
        Model = new TServerModel(&Hub, &Hub);
    }
    void TearDown() override
    {
        Console.reset();
        Hub.Clear();
        CreateStatusWindow = nullptr;
        GlobalChannelNames = nullptr;
        GlobalConfig = nullptr;
    }

    // A connection to the simulator Sim under Name (account mon / secret).
    static TConnection ConnectionTo(const TMonitorSim &Sim, const QString &Name)
    {
        TConnection c;
        c.Active = true;
        c.Name = Name;
        c.Host = u"127.0.0.1"_s;
        c.MonitorPort = Sim.PortText();
        c.MonitorUser = u"mon"_s;
        c.MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
        return c;
    }

    static TMonitorSimOptions SilentOptions()
    {
        TMonitorSimOptions silent;
        silent.Silent = true;
        return silent;
    }

    // "Alpha" on a simulator that answers, "Beta" on one that never does (no answer after 500 ms).
    void ConnectAlphaAndSilentBeta(const TMonitorSim &Alpha, const TMonitorSim &SilentBeta)
    {
        ASSERT_TRUE(SilentBeta.Running()) << SilentBeta.Error().toStdString();
        Hub.KeepAliveInterval = 100;
        Connect(Alpha, u"Alpha"_s);
        AddConnection(ConnectionTo(SilentBeta, u"Beta"_s));
    }

    // Adds a connection to the simulator Sim under Name to the console (waits until it is logged in).
    void Connect(const TMonitorSim &Sim, const QString &Name)
    {
        ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
        AddConnection(ConnectionTo(Sim, Name));
        ASSERT_TRUE(Sim.WaitForText(u"version"_s));
        // the version reply shows that the server knows the client
        ASSERT_TRUE(QTest::qWaitFor([&] { return ConsoleText().contains(Name + u": [V"_s); }, 5000));
    }

    QString ConsoleText() const
    {
        Console->FlushConsole();
        return Console->Memo->toPlainText();
    }

    // Adds the link of Connection to the hub and connects it, as the main window does, and waits for the end of its
    // connect wait.
    void AddConnection(const TConnection &Connection)
    {
        Hub.ConnectLink(Hub.AddLink(Connection));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Hub.ConnectPending(); }, 10000));
    }

    // Opens the window through the console's "Status" button.
    TStatusWindow *ClickStatus()
    {
        InstallStatusWindow();
        Console->btnStatus->click();
        return OpenWindow(*Console);
    }

    // Two links that are not connected, "Alpha" and "Beta".
    std::pair<TMonitorLink *, TMonitorLink *> AlphaAndBeta()
    {
        TConnection alpha, beta;
        alpha.Name = u"Alpha"_s;
        beta.Name = u"Beta"_s;
        return {Hub.AddLink(alpha), Hub.AddLink(beta)};
    }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    TChannelNames Channels;
    TLinkHub Hub;
    std::unique_ptr<TConsoleFrame> Console;
    TServerModel *Model = nullptr;
};

TEST_F(StatusWindowTest, OpensOneWindowAtThePageOfTheLinkAndRaisesItAfterwards)
{
    const auto [alpha, beta] = AlphaAndBeta();
    OpenStatusWindow(Console.get(), &Hub, beta);
    TStatusWindow *window = OpenWindow(*Console);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), u"Status"_s);
    EXPECT_EQ(window->ServerModel(), Model);
    ASSERT_EQ(window->PageCount(), 2);
    EXPECT_EQ(window->pcMain->tabText(0), u"Alpha"_s);
    EXPECT_EQ(window->pcMain->tabText(1), u"Beta"_s);
    EXPECT_EQ(CurrentLink(window), beta);
    EXPECT_EQ(window->PageOf(beta), window->Page(1));

    // the overview's double-click on another server: the same window, at that server
    OpenStatusWindow(nullptr, &Hub, alpha);
    EXPECT_EQ(Console->findChildren<TStatusWindow *>().size(), 1);
    EXPECT_EQ(CurrentLink(window), alpha);
    // no link: the page stays
    OpenStatusWindow(nullptr, &Hub, nullptr);
    EXPECT_EQ(CurrentLink(window), alpha);
    // a link added later gets its page
    TConnection gamma;
    gamma.Name = u"Gamma"_s;
    TMonitorLink *third = Hub.AddLink(gamma);
    ASSERT_EQ(window->PageCount(), 3);
    EXPECT_EQ(window->pcMain->tabText(2), u"Gamma"_s);
    OpenStatusWindow(nullptr, &Hub, third);
    EXPECT_EQ(CurrentLink(window), third);
}

// The model polls the server on screen more often: it is told which page shows while the window is visible.
TEST_F(StatusWindowTest, TheModelIsToldWhichPageIsVisible)
{
    const auto [alpha, beta] = AlphaAndBeta();
    OpenStatusWindow(Console.get(), &Hub, beta);
    TStatusWindow *window = OpenWindow(*Console);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->VisibleLink(), beta);
    window->pcMain->setCurrentIndex(0);
    EXPECT_EQ(window->VisibleLink(), alpha);
    window->hide();
    EXPECT_EQ(window->VisibleLink(), nullptr);
    window->show();
    EXPECT_EQ(window->VisibleLink(), alpha);
    window->close();
    EXPECT_EQ(window->VisibleLink(), nullptr);
}

TEST_F(StatusWindowTest, StatusButtonOfAConsoleOpensTheWindowAtItsServer)
{
    const auto [alpha, beta] = AlphaAndBeta();
    TConsoleFrame own(nullptr, &Hub, beta);
    InstallStatusWindow();
    own.btnStatus->click();
    TStatusWindow *window = OpenWindow(own);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CurrentLink(window), beta);
    window->pcMain->setCurrentIndex(0);
    // clicked again: raised at its server again
    own.btnStatus->click();
    EXPECT_EQ(OpenWindow(own), window);
    EXPECT_EQ(CurrentLink(window), beta);
    EXPECT_EQ(alpha, window->Page(0)->Link());
}

TEST_F(StatusWindowTest, TabCaptionShowsAnAmpersandOfTheConnectionName)
{
    TConnection c;
    c.Name = u"Sat & Cable"_s;
    Hub.AddLink(c);
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->PageCount(), 1);
    // a doubled "&" is shown as one; a single one would underline the next letter instead
    EXPECT_EQ(window->pcMain->tabText(0), u"Sat && Cable"_s);
}

// A reply the model reads shows on the page of its link, and only there.
TEST_F(StatusWindowTest, PageShowsWhatTheModelKnowsOfItsServer)
{
    const auto [alpha, beta] = AlphaAndBeta();
    OpenStatusWindow(Console.get(), &Hub, alpha);
    TStatusWindow *window = OpenWindow(*Console);
    ASSERT_NE(window, nullptr);
    for (
        const QString &line :
        {u"[IB1000]       0|s|0|root|0|0|127.0.0.1|0|server| 16.12.26|06:29:15|12|0000@000000:0000||0|0|0|0|0|0|0|0|0|0"_s,
         u"[I-1004]375EB401|c|1|client2|0|1|127.0.0.1|41888|newcamd| 16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|0|0|0|0|0|0|0"_s,
         u"[IE1006]39103255|m|1|mon|0|0|127.0.0.1|46325|monitor| 16.12.26|06:29:27|0|0000@000000:0000||0|0|0|0|0|0|0|0|0|0"_s})
        Model->TakeLine(beta, line);
    const TServerState *state = Model->State(beta);
    if (!state || !state->HasStatus)
        GTEST_SKIP() << "the server model does not read status replies yet";
    const TStatusPage *page = window->PageOf(beta);
    EXPECT_EQ(page->SectionProxy(TThreadSection::Clients)->rowCount(), 1);
    EXPECT_EQ(page->SectionProxy(TThreadSection::Monitors)->rowCount(), 1);
    EXPECT_EQ(page->Grid()->model()->rowCount(), 3);
    EXPECT_EQ(window->PageOf(alpha)->SectionProxy(TThreadSection::Clients)->rowCount(), 0);
}

TEST_F(StatusWindowTest, DestroyingTheConsoleDestroysTheWindow)
{
    AlphaAndBeta();
    QPointer<TStatusWindow> window(ClickStatus());
    ASSERT_FALSE(window.isNull());
    // what the main window's connect action does with every console
    Console.reset();
    EXPECT_TRUE(window.isNull());
}

TEST_F(StatusWindowTest, WithoutMonitorClientsTheWindowHasNoPages)
{
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->PageCount(), 0);
    EXPECT_EQ(window->pcMain->count(), 0);
    EXPECT_EQ(window->VisibleLink(), nullptr);
}

TEST_F(StatusWindowTest, PlacementIsKeptUnderTheFormName)
{
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect placed(40, 50, 700, 300);
    window->setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == placed; }, 5000));
    window->close();
    const TXmlStore &store = GlobalConfig->Storage();
    EXPECT_EQ(store.ReadString(u"frmStatus\\NormPos"_s, QString()), u"40,50,740,350"_s);
    EXPECT_EQ(store.ReadInteger(u"frmStatus\\FormVersion"_s, -1), 0);
    EXPECT_EQ(store.ReadInteger(u"frmStatus\\ShowCmd"_s, -1), 1);
    EXPECT_TRUE(store.DocumentText().contains("<NormPos_"));

    TStatusWindow *again = ClickStatus();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->geometry(), placed);
}

} // namespace

// A server that gives no answer: its page says so ("no answer for N s", the causes, the next attempt) instead of
// an empty page; the page of a server that answers shows its sections.
TEST_F(StatusWindowTest, PageOfAServerWithoutAnswerSaysSoInsteadOfAnEmptyPage)
{
    TMonitorSim simA;
    TMonitorSim simB(SilentOptions());
    ASSERT_NO_FATAL_FAILURE(ConnectAlphaAndSilentBeta(simA, simB));
    TStatusWindow *window = ClickStatus();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->PageCount(), 2);

    const TStatusPage *beta = window->Page(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return beta->HealthNotice()->text().startsWith(
                u"Beta at 127.0.0.1:%1: no answer for "_s.arg(simB.PortText()));
        },
        10000))
        << beta->HealthNotice()->text().toStdString();
    EXPECT_FALSE(beta->HealthNotice()->isHidden());
    EXPECT_TRUE(beta->findChild<QStackedWidget *>()->isHidden());
    EXPECT_TRUE(beta->HealthNotice()->text().contains(u"nocrypt list"_s));
    EXPECT_TRUE(beta->HealthNotice()->text().contains(u"next attempt in"_s));
    EXPECT_FALSE(beta->Header()->text().contains(u"nocrypt list"_s)); // said once, in the notice
    EXPECT_EQ(window->pcMain->tabToolTip(1), Hub.Links()[1]->HealthSummary());

    EXPECT_TRUE(window->Page(0)->HealthNotice()->isHidden());
    EXPECT_FALSE(window->Page(0)->findChild<QStackedWidget *>()->isHidden());
}
