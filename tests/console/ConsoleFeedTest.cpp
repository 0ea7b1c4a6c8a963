// What a console takes from the hub without a window: the lines and notices of the links it shows, the texts of
// their connecting, failing and disconnecting, and the count of their lines its log file took.
#include "console/ConsoleFeed.h"

#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "config/StoredPassword.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class ConsoleFeed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config.Load();
        GlobalConfig = &Config;
        // Logging is on with an empty folder, and LogLines reads from Home.ConfigDir(), so the log
        // files are expected there.
        GlobalConfig->LogToFile = true;
        GlobalConfig->LogToFilePath.clear();
        for (const QString &name : {u"A"_s, u"B"_s}) {
            TConnection *c = GlobalConfig->Connections.Add();
            c->Active = true;
            c->Name = name;
            c->Host = u"127.0.0.1"_s;
            c->MonitorPort = u"9"_s;
            c->MonitorUser = u"mon"_s;
            c->MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
            // Links keeps the hub's links in the order added: Links[0] is A, Links[1] is B.
            Links.push_back(Hub.AddLink(*c));
        }
    }
    // GlobalConfig points into this fixture's Config, which is destroyed with the fixture, so the
    // pointer is cleared here.
    void TearDown() override { GlobalConfig = nullptr; }

    QStringList LogLines(const QString &Name) const
    {
        // The log files are written through posted events, so those run first and the read sees
        // every line.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile f(Home.ConfigDir() + Name);
        if (!f.open(QIODevice::ReadOnly))
            return {u"<no file>"_s};
        QString text = QString::fromUtf8(f.readAll());
        // Dropping the final "\r\n" keeps an empty last entry out of the split: "a\r\nb\r\n" gives
        // {"a", "b"}.
        text.chop(2);
        return text.split(u"\r\n"_s);
    }

    TTempHome Home;
    TMainConfig Config;
    TLinkHub Hub;
    std::vector<TMonitorLink *> Links;
};

} // namespace

TEST_F(ConsoleFeed, EachConsoleTakesTheLinesOfItsLinksAndTheHubCountsThoseLogged)
{
    TConsoleModel ownModel;
    ownModel.SetKeepLines(false);
    // With SetKeepLines(false) this console keeps no lines, so A.log is all it produces.
    TConsoleFeed own(&Hub, Links[0], &ownModel);
    TConsoleModel sharedModel;
    // With no link given, the console shows every link of the hub.
    TConsoleFeed shared(&Hub, nullptr, &sharedModel);
    EXPECT_EQ(own.Links(), (std::vector<const TMonitorLink *>{Links[0]}));
    EXPECT_EQ(shared.Links(), (std::vector<const TMonitorLink *>{Links[0], Links[1]}));

    Q_EMIT Hub.Connecting(Links[0]);
    Q_EMIT Hub.LogLine(Links[0], u"a1"_s, TTextEncoding::Windows1252);
    Q_EMIT Hub.LogLine(Links[1], u"b1"_s, TTextEncoding::Windows1252);
    Q_EMIT Hub.Notice(Links[0], u"said"_s);
    Q_EMIT Hub.Failed(Links[1]);
    Q_EMIT Hub.Disconnecting(Links[0]);

    EXPECT_EQ(LogLines(u"A.log"_s),
              (QStringList{u"Try to connect A (127.0.0.1)"_s, u"a1"_s, u"said"_s, u"Disconnect A (127.0.0.1)"_s}));
    // The shared file prefixes each line: the link's name for its log lines, "Monitor" for notices
    // and connection events.
    EXPECT_EQ(LogLines(u"SharedConsole.log"_s),
              (QStringList{u"Monitor: Try to connect A (127.0.0.1)"_s, u"A: a1"_s, u"B: b1"_s, u"Monitor: said"_s,
                           u"Monitor: Connection failed B (127.0.0.1)"_s, u"Monitor: Disconnect A (127.0.0.1)"_s}));
    EXPECT_EQ(ownModel.Store().Count(), 0);
    // All six events reach the shared model, B's failure included.
    EXPECT_EQ(sharedModel.Store().Count(), 6);
    // a link's own lines only, once per file that took them
    EXPECT_EQ(Hub.LineCounts(Links[0]).Logged, 2u);
    EXPECT_EQ(Hub.LineCounts(Links[1]).Logged, 1u);

    // Logging off takes effect only once LogFilesChanged is emitted; then a2 reaches the model (7)
    // but no file, so Logged stays 2.
    GlobalConfig->LogToFile = false;
    Q_EMIT SettingsChanges().LogFilesChanged();
    Q_EMIT Hub.LogLine(Links[0], u"a2"_s, TTextEncoding::Windows1252);
    EXPECT_EQ(Hub.LineCounts(Links[0]).Logged, 2u);
    EXPECT_EQ(sharedModel.Store().Count(), 7);
}

TEST_F(ConsoleFeed, ALinkAddedLaterJoinsTheSharedConsoleAndItsSyslogMark)
{
    TConsoleModel model;
    TConsoleFeed shared(&Hub, nullptr, &model);
    EXPECT_FALSE(shared.Syslog());
    // C copies A's settings but is marked Syslog, which turns on the shared console's mark once it
    // joins.
    TConnection later = *GlobalConfig->Connections.Items(0);
    later.Name = u"C"_s;
    later.Syslog = true;
    TMonitorLink *c = Hub.AddLink(later);
    EXPECT_TRUE(shared.Shows(c));
    EXPECT_TRUE(shared.Syslog());
    Q_EMIT Hub.LogLine(c, u"c1"_s, TTextEncoding::Windows1252);
    // The file holds only C's line, the one line logged in this test.
    EXPECT_EQ(LogLines(u"SharedConsole.log"_s), QStringList{u"C: c1"_s});
}
