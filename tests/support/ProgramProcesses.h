#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The program itself (SENTREL_PROGRAM), started as a user would, with a HOME and runtime folder of the test's own,
// offscreen, and its update check sent to a closed port on this machine, never out. Whatever still runs when this
// goes is killed.
class TProgramProcesses
{
public:
    TProgramProcesses() = default;
    TProgramProcesses(const TProgramProcesses &) = delete;
    TProgramProcesses &operator=(const TProgramProcesses &) = delete;
    ~TProgramProcesses()
    {
        for (const auto &process : FStarted) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    QProcess &Start(const QString &Home, const QString &Runtime, const QStringList &Arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"XDG_CONFIG_HOME", "JOURNAL_STREAM", "no_proxy", "NO_PROXY"})
            env.remove(QString::fromLatin1(name));
        for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            env.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(Home);
        process->start(QStringLiteral(SENTREL_PROGRAM), Arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        FStarted.push_back(std::move(process));
        return *FStarted.back();
    }

    // Waits until the program listening on SocketPath (its single-instance socket) answers Request with the line
    // Answer. The answer comes from its event loop, so by then it also ends cleanly on SIGTERM.
    static bool WaitForAnswer(const QString &SocketPath, const QByteArray &Request, const QByteArray &Answer,
                              int Timeout)
    {
        return QTest::qWaitFor(
            [&] {
                QLocalSocket socket;
                socket.connectToServer(SocketPath);
                if (!socket.waitForConnected(100))
                    return false;
                socket.write(Request + '\n');
                QByteArray answer;
                while (!answer.contains('\n') && socket.waitForReadyRead(2000))
                    answer += socket.readAll();
                return answer == Answer + '\n';
            },
            Timeout);
    }

    // SIGTERM: the program ends normally with exit code 0.
    static void Terminate(QProcess &Process, int Timeout)
    {
        Process.terminate();
        ASSERT_TRUE(Process.waitForFinished(Timeout));
        EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Process.exitCode(), 0);
    }

private:
    std::vector<std::unique_ptr<QProcess>> FStarted;
};
