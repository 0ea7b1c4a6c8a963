#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running program per configuration folder. The first start for a folder takes a lock file and listens on a
// local socket; a later start for the same folder (same user) finds the lock held, asks the running program over
// the socket to bring its window to the front, and ends. A start tells its kind (with a window or without one) and
// learns the running one's: only a start with a window asks a running one with a window to show it. Both live in a
// folder that only this user may enter (the user's runtime folder $XDG_RUNTIME_DIR, else "<temp>/sentrel-<uid>" made
// with mode 0700, else the configuration folder), so that no other local user can hold or fake them, under a name made
// of the user id and a digest of the folder's path. A lock left by a program that crashed belongs to no running process
// and is taken over, together with its socket. Each side accepts only a peer of the same user. Main thread only.
class TSingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class TRole
    {
        // The first start: the lock is held and requests are answered until the object is destroyed.
        Primary,
        // Another start runs for the folder and has answered (RunningKind); one with a window has shown it when this
        // start has a window too.
        Secondary,
        // Another start holds the lock but did not answer within the timeout.
        NoAnswer,
    };

    // Folder: the configuration folder (absolute). RuntimeFolder: where the lock and the socket live; empty
    // chooses as the class says. A folder that is a symbolic link, belongs to another user or is open to others is
    // never used: the configuration folder takes its place.
    explicit TSingleInstance(const QString &Folder, const QString &RuntimeFolder = QString(),
                             QObject *Parent = nullptr);
    ~TSingleInstance() override;

    // What a start is: the program with a window or without one (--headless).
    enum class TKind
    {
        Windowed,
        Headless,
    };
    // This start's kind, told to a later start and to a running one (Windowed unless set before Start).
    void SetKind(TKind Kind) { FKind = Kind; }
    TKind Kind() const { return FKind; }
    // The kind of the program that answered (after Start gave Secondary).
    TKind RunningKind() const { return FRunningKind; }

    // Decides the role. As Secondary it has sent the request and received the answer before it returns. Waits at
    // most TimeoutMs for a running program to answer (it may still be starting up).
    TRole Start(int TimeoutMs = 5000);

    // The name shared by the lock file and the socket: "sentrel-<uid>-<digest of the folder's path>". The path is
    // made absolute and resolved through symbolic links as far as it exists, so that two spellings of one folder
    // give one name.
    static QString InstanceName(const QString &Folder);
    QString LockFilePath() const;
    QString SocketPath() const;

Q_SIGNALS:
    // A later start with a window asked for the window (Primary with a window only). The answer goes back after
    // the handlers have run.
    void ActivationRequested();

private:
    enum class TAsk
    {
        Answered,
        Again,   // no answer yet: not listening yet, or ending
        Refused, // the socket belongs to another user
    };

    void Listen();
    // One attempt to reach the running program and have its window shown.
    TAsk AskRunning(const QDeadlineTimer &Deadline);
    void AcceptConnections();
    void ReadRequest(QLocalSocket *Socket);

    QString FFolder;
    QString FRuntimeFolder;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    TKind FKind = TKind::Windowed;
    TKind FRunningKind = TKind::Windowed;
};

// True when the process on the other end of the connected local socket Descriptor runs as this process's user.
bool PeerIsSameUser(qintptr Descriptor);
