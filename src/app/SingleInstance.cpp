#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A start with a window asks for the running one's window, one without a window only asks what runs. The answer
// says what runs: a program with a window that has shown it, or the kind of the one that runs.
const QByteArray Request = "activate\n";
const QByteArray Query = "query\n";
const QByteArray Answer = "shown\n";
const QByteArray WindowedAnswer = "windowed\n";
const QByteArray HeadlessAnswer = "headless\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 MaxRequest = 64;

// True when Path is a folder (not a symbolic link) of this user that no other user may enter or change: the
// only kind of folder whose lock file and socket another local user cannot plant or replace.
bool PrivateFolder(const QString &Path)
{
    struct stat info
    {};
    if (Path.isEmpty() || lstat(QFile::encodeName(Path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Where the lock and the socket live: the given folder, else $XDG_RUNTIME_DIR, else "<temp>/sentrel-<uid>"
// (made with mode 0700), each only while PrivateFolder holds for it; else the configuration folder itself, which
// the program made for this user.
QString ChooseRuntimeFolder(const QString &Given, const QString &ConfigFolder)
{
    if (!Given.isEmpty())
        return PrivateFolder(Given) ? QDir::cleanPath(Given) : QDir::cleanPath(ConfigFolder);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && PrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    const QString own = QDir::cleanPath(QDir::tempPath()) + u"/sentrel-%1"_s.arg(getuid());
    // an existing folder of that name is checked, never changed: it may be another user's
    mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    if (PrivateFolder(own))
        return own;
    qWarning("sentrel: %s is not a private folder of this user; the lock of the settings folder is kept there instead",
             qUtf8Printable(own));
    QDir().mkpath(ConfigFolder);
    return QDir::cleanPath(ConfigFolder);
}

// Folder made absolute, with symbolic links resolved for the part of it that exists.
QString ResolvedPath(const QString &Folder)
{
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(Folder));
    QString rest;
    while (!QFileInfo::exists(path)) {
        const QFileInfo info(path);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + u'/' + rest;
        if (info.path() == path)
            break;
        path = info.path();
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        path = canonical;
    return rest.isEmpty() ? path : QDir::cleanPath(path + u'/' + rest);
}

} // namespace

bool PeerIsSameUser(qintptr Descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(Descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == getuid();
}

TSingleInstance::TSingleInstance(const QString &Folder, const QString &RuntimeFolder, QObject *Parent)
    : QObject(Parent), FFolder(Folder), FRuntimeFolder(ChooseRuntimeFolder(RuntimeFolder, Folder))
{}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close(); // removes the socket file
    if (FLock)
        FLock->unlock();
}

QString TSingleInstance::InstanceName(const QString &Folder)
{
    const QByteArray digest =
        QCryptographicHash::hash(ResolvedPath(Folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return u"sentrel-%1-%2"_s.arg(getuid()).arg(QString::fromLatin1(digest));
}

QString TSingleInstance::LockFilePath() const
{
    return FRuntimeFolder + u'/' + InstanceName(FFolder) + u".lock"_s;
}

QString TSingleInstance::SocketPath() const
{
    return FRuntimeFolder + u'/' + InstanceName(FFolder) + u".socket"_s;
}

TSingleInstance::TRole TSingleInstance::Start(int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    FLock = std::make_unique<QLockFile>(LockFilePath());
    // Never stale by age: only a lock whose process is gone is taken over.
    FLock->setStaleLockTime(0);
    for (;;) {
        if (FLock->tryLock(0)) {
            Listen();
            return TRole::Primary;
        }
        if (FLock->error() == QLockFile::PermissionError || FLock->error() == QLockFile::UnknownError) {
            // The runtime folder is unusable: run on our own rather than not at all.
            qWarning("sentrel: cannot create the lock file %s; running without the check for a second start",
                     qUtf8Printable(LockFilePath()));
            FLock.reset();
            return TRole::Primary;
        }
        // The holder may still be starting up (not listening yet) or just ending (the lock is about to go).
        const TAsk ask = AskRunning(deadline);
        if (ask == TAsk::Answered) {
            FLock.reset();
            return TRole::Secondary;
        }
        if (ask == TAsk::Refused || deadline.hasExpired()) {
            FLock.reset();
            return TRole::NoAnswer;
        }
        QThread::msleep(50);
    }
}

void TSingleInstance::Listen()
{
    // A socket left by a crashed predecessor would make listen fail.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    if (!FServer->listen(SocketPath())) {
        qWarning("sentrel: cannot listen on %s (%s); a second start will not find this one",
                 qUtf8Printable(SocketPath()), qUtf8Printable(FServer->errorString()));
    }
}

TSingleInstance::TAsk TSingleInstance::AskRunning(const QDeadlineTimer &Deadline)
{
    const auto remaining = [&Deadline] { return int(std::clamp<qint64>(Deadline.remainingTime(), 1, 1000)); };
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(remaining()))
        return TAsk::Again;
    if (!PeerIsSameUser(socket.socketDescriptor()))
        return TAsk::Refused;
    socket.write(FKind == TKind::Windowed ? Request : Query);
    if (!socket.waitForBytesWritten(remaining()))
        return TAsk::Again;
    QByteArray reply;
    while (!reply.contains('\n') && !Deadline.hasExpired() && socket.waitForReadyRead(remaining()))
        reply += socket.readAll();
    if (reply == Answer || reply == WindowedAnswer) {
        FRunningKind = TKind::Windowed;
        return TAsk::Answered;
    }
    if (reply == HeadlessAnswer) {
        FRunningKind = TKind::Headless;
        return TAsk::Answered;
    }
    return TAsk::Again;
}

void TSingleInstance::AcceptConnections()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        ReadRequest(socket);
    }
}

void TSingleInstance::ReadRequest(QLocalSocket *Socket)
{
    if (!Socket->canReadLine()) {
        if (Socket->bytesAvailable() > MaxRequest)
            Socket->abort();
        return;
    }
    const QByteArray line = Socket->readLine(MaxRequest);
    if (line == Request || line == Query) {
        if (FKind == TKind::Headless) {
            Socket->write(HeadlessAnswer);
        } else if (line == Request) {
            Q_EMIT ActivationRequested();
            Socket->write(Answer);
        } else {
            Socket->write(WindowedAnswer);
        }
        Socket->flush();
    }
    Socket->disconnectFromServer();
}
