#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

// One entitlement of a local reader's card, from a line of its details reply.
struct TEntitlement
{
    bool Active = false; // "active " / "expired" as the server judged it
    QString Type;
    QString Caid;
    QString Provid;
    QString Id;
    QString Class;
    QString Start;    // as sent: "2026-01-01 00:00 +0100"
    QString Expire;   // as sent
    QDate ExpireDate; // the date part of Expire (invalid when it does not read)
    QString Name;
};

// What a "details <tid>" reply says, parsed. A reply is the lines of one thread id from the first line ("[DB" or
// "[DS") to the last ("[DE" or "[DS").
struct TThreadDetails
{
    enum class TKind
    {
        Empty,  // nothing received yet
        Server, // key=value lines (the server thread: Version, System, DebugLevel, ...)
        Reader, // a local reader: card system, serial, ATR, entitlements
        Thread, // another thread: its status line
        Error,  // "Invalid TID", "Reader do not exist or it is not started."
        Other   // any other text
    };
    TKind Kind = TKind::Empty;
    QString Tid;
    // Server: the key=value pairs in order. Reader: "Cardsystem", "Reader", "ValidTo", "HexSerial", "ATR".
    // Thread: the fields of its status line under the status column titles.
    QList<QPair<QString, QString>> Fields;
    QList<TEntitlement> Entitlements;
    // The reader said "No entitlements for the reader."
    bool NoEntitlements = false;
    QString Error;
    // The texts after "<tid>|" as received, control characters removed.
    QStringList Lines;
    // Value of a field by name (empty when missing).
    QString Field(const QString &Key) const;
};

// Parses the lines of one details reply (as received, with their "[D....]" prefix).
TThreadDetails ParseDetailsReply(const QStringList &Lines);

// "version=2.26.05-11960, system=x86_64-linux-gnu": Version and System; false for another text.
bool ParseVersionReply(QStringView Line, QString &Version, QString &System);
