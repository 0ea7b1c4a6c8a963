#include "app/SingleInstance.h"
#include "support/ProgramProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The program itself, started as a user would, with a throwaway HOME and runtime folder.
namespace {

class ProgramStart : public ::testing::Test
{
protected:
    QTemporaryDir Home;
    QTemporaryDir Runtime;
    TProgramProcesses Processes;

    QString DefaultFolder() const { return Home.path() + QStringLiteral("/.Karvel/Sentrel/"); }

    QString SocketPath(const QString &Folder) const { return TSingleInstance(Folder, Runtime.path()).SocketPath(); }

    QProcess &Start(const QStringList &Arguments = {})
    {
        return Processes.Start(Home.path(), Runtime.path(), Arguments);
    }

    // Waits until the program that owns Folder answers a request on its socket. The answer comes from its event
    // loop, so by then it also ends cleanly on SIGTERM.
    bool WaitUntilAnswering(const QString &Folder)
    {
        return TProgramProcesses::WaitForAnswer(SocketPath(Folder), "activate", "shown", 30000);
    }

    // A start that should find the running one: it ends with exit code 0 after the answer. The time it took is
    // recorded with the test's results.
    void ExpectShownByASecondStart(const QStringList &Arguments = {})
    {
        QElapsedTimer timer;
        timer.start();
        QProcess &second = Start(Arguments);
        ASSERT_TRUE(second.waitForFinished(30000));
        const qint64 elapsed = timer.elapsed();
        RecordProperty("second_start_ms", std::to_string(elapsed));
        std::printf("second start ended after %lld ms\n", static_cast<long long>(elapsed));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    }

    static void Terminate(QProcess &Process) { TProgramProcesses::Terminate(Process, 30000); }

    static QStringList Entries(const QString &Folder)
    {
        QStringList result;
        QDir dir(Folder);
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            result << info.fileName();
        return result;
    }
};

} // namespace

TEST_F(ProgramStart, ASecondStartShowsTheRunningWindowAndEndsAndACrashDoesNotBlockTheNext)
{
    QProcess &first = Start();
    ASSERT_TRUE(WaitUntilAnswering(DefaultFolder()));
    ExpectShownByASecondStart();
    EXPECT_EQ(first.state(), QProcess::Running);

    // --new-instance starts anyway: it does not end on its own.
    QProcess &anyway = Start({QStringLiteral("--new-instance")});
    EXPECT_FALSE(anyway.waitForFinished(2000));
    anyway.kill();
    ASSERT_TRUE(anyway.waitForFinished(30000));

    first.kill(); // SIGKILL: the lock file and the socket stay behind
    ASSERT_TRUE(first.waitForFinished(30000));
    const QString socket = SocketPath(DefaultFolder());
    EXPECT_TRUE(QFileInfo::exists(socket));

    QProcess &next = Start();
    ASSERT_TRUE(WaitUntilAnswering(DefaultFolder()));
    ExpectShownByASecondStart();
    Terminate(next);
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_EQ(Entries(Runtime.path()), QStringList());
    EXPECT_TRUE(QFileInfo::exists(DefaultFolder() + QStringLiteral("config.xml")));
}

TEST_F(ProgramStart, AConfigDirIsASettingsFolderOfItsOwn)
{
    const QString portable = Home.path() + QStringLiteral("/portable/");
    QProcess &inPortable = Start({QStringLiteral("--config-dir"), QStringLiteral("portable")});
    ASSERT_TRUE(WaitUntilAnswering(portable));
    // The same folder, spelled differently, finds it; the default folder is another one.
    ExpectShownByASecondStart({QStringLiteral("--config-dir=") + portable});
    QProcess &inHome = Start();
    ASSERT_TRUE(WaitUntilAnswering(DefaultFolder()));
    EXPECT_EQ(inPortable.state(), QProcess::Running);
    Terminate(inPortable);
    Terminate(inHome);
    EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("config.xml")));
    EXPECT_TRUE(QFileInfo::exists(DefaultFolder() + QStringLiteral("config.xml")));
    EXPECT_EQ(QFileInfo(portable).permissions().toInt() & 0x0077, 0);
}

TEST_F(ProgramStart, VersionAndBadCommandLinesWriteNothing)
{
    QFile file(Home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList homeBefore = Entries(Home.path());
    struct TCase
    {
        QStringList Arguments;
        int ExitCode;
        QByteArray Out;
        QByteArray ErrStart;
    };
    const TCase cases[] = {
        {{QStringLiteral("--version")}, 0, "Sentrel 0.1.9\n", ""},
        {{QStringLiteral("--frobnicate")}, 2, "", "sentrel: Unknown option 'frobnicate'."},
        {{QStringLiteral("--minimized"), QStringLiteral("--config-dir"), QStringLiteral("file/sub")},
         2,
         "",
         "sentrel: cannot use \""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        QProcess &process = Start(c.Arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.ExitCode);
        EXPECT_EQ(process.readAllStandardOutput(), c.Out);
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.ErrStart)) << err.toStdString();
        // One line, or nothing.
        EXPECT_EQ(err.count('\n'), c.ErrStart.isEmpty() ? 0 : 1) << err.toStdString();
        EXPECT_TRUE(err.isEmpty() || err.endsWith('\n'));
        EXPECT_EQ(Entries(Home.path()), homeBefore);
        EXPECT_EQ(Entries(Runtime.path()), QStringList());
    }
}
