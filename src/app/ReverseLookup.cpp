/*
 * Caches host names per address. ReverseLookup answers from the table at once and calls Start for
 * a new or stale entry. Start counts the lookup and hands it to the resolver, whose callback
 * reaches Answer. Answer fills the entry, sets its expiry and emits Resolved.
 */
#include "app/ReverseLookup.h"

#include "app/SyslogMessage.h"

#include <QHostInfo>

namespace {

void HostInfoResolver(const QString &Address, QObject *Context, TReverseLookup::TDone Done)
{
    QHostInfo::lookupHost(Address, Context, [Address, Done = std::move(Done)](const QHostInfo &Info) {
        // A failed lookup, or one that only echoes the address back, becomes an empty name, so
        // callers show the address.
        const QString name = Info.error() == QHostInfo::NoError ? Info.hostName() : QString();
        Done(name == Address ? QString() : name);
    });
}

} // namespace

TReverseLookup::TReverseLookup(QObject *Parent, int KeepMs, TResolver Resolver)
    : QObject(Parent), FKeepMs(KeepMs), FResolver(Resolver ? std::move(Resolver) : TResolver(HostInfoResolver))
{}

QString TReverseLookup::ReverseLookup(const QString &Address)
{
    if (Address.trimmed().isEmpty() || !IsIPAddress(Address))
        return Address;
    auto it = FEntries.find(Address);
    if (it == FEntries.end()) {
        // When full, expired and never-answered idle entries are dropped first; if still full, the
        // address is shown unremembered.
        if (FEntries.size() >= MaxEntries)
            DropExpired();
        if (FEntries.size() >= MaxEntries)
            return Address;
        it = FEntries.insert(Address, TEntry{});
    }
    TEntry &entry = it.value();
    // A pending entry starts no second lookup; a stale answer is still returned while its refresh
    // runs.
    if (!entry.Pending && (!entry.Answered || entry.Expires.hasExpired()))
        Start(Address, entry);
    return entry.Answered && !entry.Name.isEmpty() ? entry.Name : Address;
}

void TReverseLookup::Start(const QString &Address, TEntry &Entry)
{
    if (FPending >= MaxPending)
        return;
    Entry.Pending = true;
    ++FPending;
    FResolver(Address, this, [this, Address](const QString &Name) { Answer(Address, Name); });
}

void TReverseLookup::Answer(const QString &Address, const QString &Name)
{
    --FPending;
    TEntry &entry = FEntries[Address];
    entry.Pending = false;
    entry.Answered = true;
    entry.Name = Name;
    entry.Expires = QDeadlineTimer(FKeepMs);
    Q_EMIT Resolved(Address, Name.isEmpty() ? Address : Name);
}

void TReverseLookup::DropExpired()
{
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if (!it->Pending && (!it->Answered || it->Expires.hasExpired()))
            it = FEntries.erase(it);
        else
            ++it;
    }
}
