/*
 * Tests TSingleInstance, which keeps one primary process per settings folder. Start takes a lock
 * file and listens on a local socket in a runtime folder. A later start for the same folder,
 * however it is spelled, becomes Secondary after the primary answers it, and it learns the
 * primary's kind. The primary emits ActivationRequested only when both starts are windowed. Also
 * covered: the folder-derived InstanceName, a lock and socket left by a crash, NoAnswer when a
 * live holder never answers, the peer user check, and which private folder is used when no runtime
 * folder is given. StartElsewhere runs the later start on a thread while this thread's event loop
 * serves the primary.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace {

struct TInstanceFixture
{
    // Temporary folders removed when the fixture goes, so each fixture starts with no lock or
    // socket.
    QTemporaryDir Runtime;
    QTemporaryDir Config;

    // A path under Config. It is not created here.
    QString Folder(const QString &Name = QStringLiteral("settings")) const { return Config.filePath(Name); }

    // Start() of a later start run on a thread of its own, while this thread's event loop lets the first answer.
    // Kind: the later start's; Running: the running one's kind as the later start learnt it.
    TSingleInstance::TRole StartElsewhere(const QString &ForFolder, int TimeoutMs = 10000,
                                          TSingleInstance::TKind Kind = TSingleInstance::TKind::Windowed,
                                          TSingleInstance::TKind *Running = nullptr)
    {
        // Atomic because the thread writes it while this thread polls it.
        std::atomic<bool> done = false;
        TSingleInstance::TRole role = TSingleInstance::TRole::NoAnswer;
        // The thread writes role and *Running by reference. They are read only after the join
        // below, which orders those writes before the reads.
        std::thread later([&] {
            TSingleInstance instance(ForFolder, Runtime.path());
            instance.SetKind(Kind);
            // Start blocks its thread until the primary answers, and the primary can answer only
            // through this thread's event loop. That is why qWaitFor comes before the join.
            role = instance.Start(TimeoutMs);
            if (Running)
                *Running = instance.RunningKind();
            done = true;
        });
        // The extra 10 s beyond TimeoutMs lets a Start that times out still finish before the wait
        // gives up.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, TimeoutMs + 10000);
        // Joined in every case, because the thread refers to locals of this frame.
        later.join();
        EXPECT_TRUE(finished);
        return role;
    }
};

// True only when something accepts a connection on the path within 2 s. A socket file with no
// listener gives false.
bool Connectable(const QString &SocketPath)
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath);
    return socket.waitForConnected(2000);
}

} // namespace

// InstanceName must carry this user's uid and be the same for every spelling that reaches the same
// folder: a trailing slash, a relative path, ".." or a symbolic link.
TEST(SingleInstance, OneNamePerFolderWhateverItsSpelling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real/settings")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("link"))));
    const QString name = TSingleInstance::InstanceName(dir.filePath(QStringLiteral("real/settings")));
    EXPECT_TRUE(name.startsWith(QStringLiteral("sentrel-%1-").arg(getuid()))) << name.toStdString();

    // The relative spellings resolve against the current folder, so it is moved into the temporary
    // folder and moved back afterwards.
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const char *spelling : {"real/settings/", "real/settings", "./real/../real/settings", "link/settings/"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(TSingleInstance::InstanceName(QString::fromUtf8(spelling)), name);
    }
    // A folder that does not exist yet resolves through its existing parents.
    EXPECT_EQ(TSingleInstance::InstanceName(QStringLiteral("link/new")),
              TSingleInstance::InstanceName(dir.filePath(QStringLiteral("real/new"))));
    // A parent, a child and a sibling reached through the link must all give other names.
    for (const char *other : {"real", "real/settings/sub", "link/other"}) {
        SCOPED_TRACE(other);
        EXPECT_NE(TSingleInstance::InstanceName(QString::fromUtf8(other)), name);
    }
    QDir::setCurrent(oldCurrent);
}

TEST(SingleInstance, ALaterStartForTheSameFolderHasTheWindowShownAndAnotherFolderRunsOnItsOwn)
{
    TInstanceFixture f;
    // Held in an optional so the first instance can be destroyed partway through and its clean-up
    // checked.
    std::optional<TSingleInstance> first(std::in_place, f.Folder(), f.Runtime.path());
    // The spy is attached before Start, so no request can be missed.
    QSignalSpy requests(&*first, &TSingleInstance::ActivationRequested);
    ASSERT_EQ(first->Start(), TSingleInstance::TRole::Primary);
    EXPECT_TRUE(QFileInfo::exists(first->LockFilePath()));
    EXPECT_TRUE(QFileInfo::exists(first->SocketPath()));
    EXPECT_EQ(QFileInfo(first->LockFilePath()).path(), f.Runtime.path());

    // Each later start adds exactly one activation request.
    EXPECT_EQ(f.StartElsewhere(f.Folder()), TSingleInstance::TRole::Secondary);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(f.StartElsewhere(f.Folder() + QStringLiteral("/")), TSingleInstance::TRole::Secondary);
    EXPECT_EQ(requests.count(), 2);

    {
        // Another folder gets its own Primary and sends nothing to the first. It releases its lock
        // when this scope ends.
        TSingleInstance other(f.Folder(QStringLiteral("other")), f.Runtime.path());
        EXPECT_EQ(other.Start(), TSingleInstance::TRole::Primary);
    }
    EXPECT_EQ(requests.count(), 2);

    // The first one's end frees the folder for the next start.
    const QString lock = first->LockFilePath();
    const QString socket = first->SocketPath();
    // The destructor removes both the lock file and the socket file, so the next start becomes
    // Primary.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_FALSE(QFileInfo::exists(socket));
    TSingleInstance next(f.Folder(), f.Runtime.path());
    EXPECT_EQ(next.Start(), TSingleInstance::TRole::Primary);
}

// Every later start learns the running kind. Only a windowed start meeting a windowed primary
// produces an activation request.
TEST(SingleInstance, EachStartLearnsTheRunningKindAndOnlyAWindowAsksForTheWindow)
{
    using TKind = TSingleInstance::TKind;
    const struct
    {
        TKind First;
        TKind Later;
        int Shown; // activation requests the first one saw
    } cases[] = {
        {TKind::Windowed, TKind::Windowed, 1},
        {TKind::Windowed, TKind::Headless, 0},
        {TKind::Headless, TKind::Windowed, 0},
        {TKind::Headless, TKind::Headless, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.First) << " then " << int(c.Later));
        // A fresh fixture for each case, so no case meets another case's lock.
        TInstanceFixture f;
        TSingleInstance first(f.Folder(), f.Runtime.path());
        first.SetKind(c.First);
        QSignalSpy requests(&first, &TSingleInstance::ActivationRequested);
        ASSERT_EQ(first.Start(), TSingleInstance::TRole::Primary);
        // Preset to the kind the primary is not, so matching c.First proves StartElsewhere wrote
        // it.
        TKind running = c.First == TKind::Windowed ? TKind::Headless : TKind::Windowed;
        EXPECT_EQ(f.StartElsewhere(f.Folder(), 10000, c.Later, &running), TSingleInstance::TRole::Secondary);
        EXPECT_EQ(running, c.First);
        EXPECT_EQ(requests.count(), c.Shown);
    }
}

// Builds the leftovers of a crash by hand, a lock file naming an ended process and a socket file
// with no listener, and expects Start to take over both.
TEST(SingleInstance, ALockAndSocketLeftByACrashDoNotBlockTheNextStart)
{
    TInstanceFixture f;
    TSingleInstance instance(f.Folder(), f.Runtime.path());

    // A lock file as a crashed start leaves it: the same lines, but the process is gone.
    QByteArray lockLines;
    {
        // A real QLockFile writes lines in its own format. Reading them back gives the exact
        // layout, and the lock is released when this scope ends.
        QLockFile sample(f.Runtime.filePath(QStringLiteral("sample.lock")));
        ASSERT_TRUE(sample.tryLock(0));
        QFile file(f.Runtime.filePath(QStringLiteral("sample.lock")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        lockLines = file.readAll();
    }
    // The child exits at once and waitpid reaps it, so its pid names a process that has ended.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // The first line, the pid, is replaced by the ended child's pid. The rest is kept from the
    // first newline on.
    lockLines = QByteArray::number(gone) + lockLines.mid(lockLines.indexOf('\n'));
    QFile lock(instance.LockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(lockLines);
    lock.close();

    // A socket file nobody listens on.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(instance.SocketPath());
    // sun_path must also hold the terminating zero. The address was zero-initialised, so the copy
    // leaves that zero in place.
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFileInfo::exists(instance.SocketPath()));
    ASSERT_FALSE(Connectable(instance.SocketPath()));

    // Both leftovers are taken over. The new socket accepts connections and answers a later start.
    ASSERT_EQ(instance.Start(), TSingleInstance::TRole::Primary);
    EXPECT_TRUE(Connectable(instance.SocketPath()));
    QSignalSpy requests(&instance, &TSingleInstance::ActivationRequested);
    EXPECT_EQ(f.StartElsewhere(f.Folder()), TSingleInstance::TRole::Secondary);
    EXPECT_EQ(requests.count(), 1);
}

// This process holds the lock through QLockFile without listening. Start(300) waits 300 ms,
// reports NoAnswer, leaves the lock and creates no socket.
TEST(SingleInstance, AHolderThatNeverAnswersIsReportedAndItsLockKept)
{
    TInstanceFixture f;
    TSingleInstance instance(f.Folder(), f.Runtime.path());
    // Held by a live process (this one) that does not listen.
    QLockFile held(instance.LockFilePath());
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(instance.Start(300), TSingleInstance::TRole::NoAnswer);
    EXPECT_TRUE(QFileInfo::exists(instance.LockFilePath()));
    EXPECT_FALSE(QFileInfo::exists(instance.SocketPath()));
}

// The far end of a socketpair is this process, so it is the same user. An invalid descriptor gives
// false.
TEST(SingleInstance, PeerCheckKnowsThisUser)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(PeerIsSameUser(-1));
}

// Another local user must not be able to hold or fake the lock (and so stop the start, or answer for it): without
// a runtime folder the lock and the socket live in "<temp>/sentrel-<uid>" made with mode 0700, and a folder of that
// name that someone else prepared is not used. The squatted name of the shared temporary folder is ignored.
TEST(SingleInstance, TheLockLivesOnlyInAFolderNoOtherUserCanEnter)
{
    // What is already at the private folder's path before the instance looks for it.
    enum class TPrepared
    {
        Nothing,
        SymbolicLink,
        OpenToOthers,
        OtherUsersFolder,
    };
    const struct
    {
        const char *Name;
        TPrepared Prepared;
        // Whether "<temp>/sentrel-<uid>" is expected to hold the lock. Otherwise the lock is
        // expected in the settings folder itself.
        bool OwnFolderUsed;
    } cases[] = {
        {"nothing there", TPrepared::Nothing, true},
        {"a symbolic link", TPrepared::SymbolicLink, false},
        {"a folder open to others", TPrepared::OpenToOthers, false},
        {"another user's folder", TPrepared::OtherUsersFolder, false},
    };
    // Saved so that the environment can be restored after all cases.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir tmp;
        QTemporaryDir config;
        // Lies under this case's own TMPDIR, so cases do not share it.
        const QString own = tmp.filePath(QStringLiteral("sentrel-%1").arg(getuid()));
        switch (c.Prepared) {
        case TPrepared::Nothing:
            break;
        case TPrepared::SymbolicLink:
            ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("elsewhere")));
            ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("elsewhere")), own));
            break;
        case TPrepared::OpenToOthers:
            ASSERT_EQ(mkdir(QFile::encodeName(own).constData(), 0777), 0);
            ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0777), 0);
            break;
        case TPrepared::OtherUsersFolder:
            ASSERT_EQ(mkdir(QFile::encodeName(own).constData(), 0700), 0);
            // Handing a folder to another uid fails unless the test runs as root, and the case is
            // then skipped.
            if (chown(QFile::encodeName(own).constData(), 65534, 65534) != 0)
                continue; // only root can give a folder away
            break;
        }
        // TMPDIR is pointed at this case's folder and the runtime variable is removed, so the
        // instance has to choose its folder under the temporary path.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        // what another user could plant when the lock lived in the shared temporary folder itself
        QFile squatted(tmp.filePath(TSingleInstance::InstanceName(config.path()) + QStringLiteral(".lock")));
        ASSERT_TRUE(squatted.open(QIODevice::WriteOnly));
        squatted.close();
        {
            // The one-argument constructor gives no runtime folder, so the environment decides
            // where the lock goes.
            TSingleInstance instance(config.path());
            const QString expected = c.OwnFolderUsed ? own : config.path();
            EXPECT_EQ(QFileInfo(instance.LockFilePath()).path().toStdString(), expected.toStdString());
            EXPECT_EQ(instance.Start(3000), TSingleInstance::TRole::Primary);
            EXPECT_TRUE(QFileInfo::exists(instance.LockFilePath()));
            EXPECT_TRUE(Connectable(instance.SocketPath()));
        }
        if (c.OwnFolderUsed) {
            // The own folder may carry no permission bits beyond those of its owner.
            EXPECT_EQ(QFileInfo(own).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                      QFileDevice::Permissions());
        }
        if (c.Prepared == TPrepared::OpenToOthers) {
            // A folder the instance did not create keeps its permissions.
            EXPECT_TRUE(QFileInfo(own).permissions() & QFile::WriteOther); // never changed
        }
    }
    // a runtime folder open to others is passed over as well
    QTemporaryDir runtime;
    QTemporaryDir config;
    // A runtime folder writable by everyone is not used either.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_NE(QFileInfo(TSingleInstance(config.path()).LockFilePath()).path().toStdString(),
              runtime.path().toStdString());
    qputenv("TMPDIR", oldTmp);
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}
