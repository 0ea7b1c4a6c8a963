#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Host names for the senders of syslog messages without ever blocking the caller. The first request for an
// IPv4 address (IsIPAddress) starts a lookup off the main thread and returns the address itself; once the answer
// is in, requests return the name (or the address when there is none) for KeepMs milliseconds, after which the
// next request starts a fresh lookup and keeps returning the old answer until the new one arrives. Anything that
// is not an IPv4 address text (IPv6 senders, blank text) is returned unchanged. Main thread only.
class TReverseLookup final : public QObject
{
    Q_OBJECT

public:
    // Done receives the host name, or an empty text when there is none. It must be called on the thread of
    // Context, and never once Context is destroyed.
    using TDone = std::function<void(const QString &Name)>;
    using TResolver = std::function<void(const QString &Address, QObject *Context, TDone Done)>;

    // Resolver defaults to QHostInfo's reverse lookup; tests pass their own.
    explicit TReverseLookup(QObject *Parent = nullptr, int KeepMs = 5 * 60 * 1000, TResolver Resolver = {});

    // The name to show for Address at this moment.
    QString ReverseLookup(const QString &Address);

    // Lookups that have been started and not yet answered.
    int Pending() const { return FPending; }

    // At most this many lookups run at once; a request beyond them shows the address and tries again later.
    static constexpr int MaxPending = 16;
    // Addresses remembered at most; when full, expired answers are dropped and new addresses are shown as they are.
    static constexpr int MaxEntries = 1024;

Q_SIGNALS:
    // An answer arrived; Name is the address itself when there is no name.
    void Resolved(const QString &Address, const QString &Name);

private:
    struct TEntry
    {
        QString Name; // empty until the first answer arrives
        bool Answered = false;
        bool Pending = false;
        QDeadlineTimer Expires;
    };

    void Start(const QString &Address, TEntry &Entry);
    void Answer(const QString &Address, const QString &Name);
    void DropExpired();

    int FKeepMs;
    TResolver FResolver;
    QHash<QString, TEntry> FEntries;
    int FPending = 0;
};
