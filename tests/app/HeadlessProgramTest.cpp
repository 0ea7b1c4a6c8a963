// The program without a window (--headless), started as a service would start it, with a throwaway HOME, runtime
// folder and settings file.
#include "app/SingleInstance.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "support/MonitorSim.h"
#include "support/ProgramProcesses.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 30000;

class HeadlessProgram : public ::testing::Test
{
protected:
    TTempHome Home;
    QTemporaryDir Runtime;
    TProgramProcesses Processes;

    // Writes the settings file with one active connection to Port on this machine.
    void WriteSettings(quint16 Port)
    {
        TMainConfig config;
        config.Load();
        config.LogToFile = true;
        config.LogToFilePath.clear();
        config.ConsolePerConnection = true;
        TConnection *c = config.Connections.Add();
        c->Active = true;
        c->Name = u"A"_s;
        c->Host = u"127.0.0.1"_s;
        c->MonitorPort = QString::number(Port);
        c->MonitorUser = u"mon"_s;
        c->MonitorPass = EncryptPassword(u"secret"_s, u"mon"_s);
        ASSERT_TRUE(config.Save(TMainConfig::TSaveReport::StdErr));
    }

    QProcess &Start(const QStringList &Arguments) { return Processes.Start(Home.Path(), Runtime.path(), Arguments); }

    // Waits until the program of the settings folder answers what it is: "shown" (with a window) or "headless".
    bool WaitUntilAnswering(const QByteArray &Kind)
    {
        return TProgramProcesses::WaitForAnswer(TSingleInstance(Home.ConfigDir(), Runtime.path()).SocketPath(), "query",
                                                Kind, Wait);
    }

    // Standard error of Process so far, kept in Seen.
    static bool WaitForError(QProcess &Process, QString &Seen, const QString &Text)
    {
        return QTest::qWaitFor(
            [&] {
                Seen += QString::fromLocal8Bit(Process.readAllStandardError());
                return Seen.contains(Text);
            },
            Wait);
    }

    // A start that is refused: exit code 1 and the line on standard error.
    void ExpectRefused(const QStringList &Arguments, const QString &Text)
    {
        QProcess &process = Start(Arguments);
        ASSERT_TRUE(process.waitForFinished(Wait));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(Text));
    }

    static void Terminate(QProcess &Process) { TProgramProcesses::Terminate(Process, Wait); }

    QString LogText() const
    {
        QFile f(Home.ConfigDir() + u"A.log"_s);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(HeadlessProgram, WatchesTheServersWritesTheLogFilesAndEndsCleanlyOnSigterm)
{
    TMonitorSimOptions options;
    options.Rate = 50;
    TMonitorSim sim(options);
    ASSERT_TRUE(sim.Running()) << sim.Error().toStdString();
    WriteSettings(sim.Port());
    QFile settings(Home.ConfigDir() + u"config.xml"_s);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    settings.close();

    QProcess &program = Start({u"--headless"_s, u"--metrics"_s, u"off"_s});
    QString seen;
    ASSERT_TRUE(WaitForError(program, seen, u"sentrel: A: answering at 127.0.0.1:%1\n"_s.arg(sim.Port())))
        << seen.toStdString();
    EXPECT_TRUE(seen.startsWith(u"sentrel: A: connecting to 127.0.0.1:%1\n"_s.arg(sim.Port()))) << seen.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogText().count(u"[LOG"_s) >= 10; }, Wait))
        << QDir(Home.ConfigDir()).entryList().join(u' ').toStdString() << "\n"
        << LogText().toStdString();

    Terminate(program);
    EXPECT_TRUE(sim.WaitForText(u"exit"_s));
    seen += QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(seen.contains(u"sentrel: A: disconnected\n"_s)) << seen.toStdString();
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), written);
}

TEST_F(HeadlessProgram, NothingToWatchOrABadEndpointEndsAtOnce)
{
    ExpectRefused({u"--headless"_s, u"--metrics"_s, u"off"_s}, u"sentrel: no active connection"_s);
    // an address of no interface of this machine
    ExpectRefused({u"--headless"_s, u"--metrics"_s, u"192.0.2.1:0"_s},
                  u"sentrel: metrics: cannot listen at 192.0.2.1:0"_s);
    EXPECT_FALSE(QFile::exists(Home.ConfigDir() + u"config.xml"_s));
}

TEST_F(HeadlessProgram, OneProgramPerSettingsFolderWhateverItsKind)
{
    WriteSettings(9);
    const QStringList headless{u"--headless"_s, u"--metrics"_s, u"off"_s};

    QProcess &windowed = Start({});
    ASSERT_TRUE(WaitUntilAnswering("windowed"));
    ExpectRefused(headless, u"--headless is not started beside it"_s);
    Terminate(windowed);

    QProcess &running = Start(headless);
    ASSERT_TRUE(WaitUntilAnswering("headless"));
    ExpectRefused(headless, u"a second one is not started"_s);
    // a start with a window says so on standard error, then in a message box that waits for its user
    QProcess &refused = Start({});
    QString seen;
    EXPECT_TRUE(WaitForError(refused, seen, u"Sentrel already runs without a window (--headless)"_s));
    EXPECT_EQ(refused.state(), QProcess::Running);
    refused.kill();
    refused.waitForFinished(Wait);
    Terminate(running);
}
