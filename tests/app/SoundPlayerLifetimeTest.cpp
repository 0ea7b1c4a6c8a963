// The end of a process that played a highlight rule's sound. A sound effect that outlives the application
// object corrupts the heap when Qt Multimedia is torn down, so the process aborts at its very end (after every
// test has passed); only a second process can see that, which is what these tests run.
#include "app/QtSoundPlayer.h"
#include "common/SoundPlayer.h"
#include "config/MainConfig.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const char ChildVariable[] = "SENTREL_SOUND_LIFETIME_CHILD";

// Writes a valid PCM wave file of 0.1 s of silence.
bool WriteSilentWave(const QString &FileName)
{
    const QByteArray samples(1600, '\0'); // 800 samples of 16 bits at 8 kHz, mono
    QByteArray header;
    const auto u32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(char(v >> (8 * i)));
    };
    const auto u16 = [&header](quint16 v) {
        header.append(char(v));
        header.append(char(v >> 8));
    };
    header.append("RIFF");
    u32(quint32(36 + samples.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(8000);  // samples per second
    u32(16000); // bytes per second
    u16(2);     // bytes per sample frame
    u16(16);    // bits per sample
    header.append("data");
    u32(quint32(samples.size()));
    QFile file(FileName);
    return file.open(QIODevice::WriteOnly) && file.write(header + samples) == header.size() + samples.size();
}

} // namespace

// Run only as the second process of the test below: plays a rule's sound the way the program does, with the Qt
// Multimedia player created and installed inside the application's lifetime and released before it ends, and
// with no player installed at all (before the program installs its own, and after it released it).
TEST(SoundPlayerLifetime, ChildPlaysARulesSound)
{
    if (!qEnvironmentVariableIsSet(ChildVariable))
        GTEST_SKIP() << "runs as the second process of SoundPlayerLifetime.ProcessEndsCleanlyAfterARulePlayedASound";
    TTempHome home;
    const QString wave = home.Path() + QStringLiteral("/rule.wav");
    ASSERT_TRUE(WriteSilentWave(wave));
    THighlightRule rule;
    rule.SetSound(wave);
    ASSERT_EQ(rule.Sound(), wave);

    // Each sound is given time to load and start. A player that outlives the application made the process abort
    // at its end in our runs when its effect was the first one the process created, so nothing plays before.
    rule.PlaySound(); // nothing installed yet
    QTest::qWait(300);
    {
        TQtSoundPlayer player;
        SetSoundPlayer(&player);
        rule.PlaySound();
        QTest::qWait(300);
        rule.PlaySound();
        SetSoundPlayer(nullptr);
    }
    rule.PlaySound(); // nothing installed any more
    QTest::qWait(300);
}

TEST(SoundPlayerLifetime, ProcessEndsCleanlyAfterARulePlayedASound)
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        GTEST_SKIP();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SoundPlayerLifetime.ChildPlaysARulesSound")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
