#pragma once

#include "common/Exception.h"
#include "common/Regex.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>
#include <utility>

// Reads an integer the way channel numbers are written: decimal, or hexadecimal after "0x", "0X", "x", "X" or
// "$"; leading blanks and one sign are accepted, anything else (also trailing text or an empty text) raises
// EConvertError (common/Colors.h). Hexadecimal values up to $FFFFFFFF wrap into the 32-bit range; decimal ones must fit
// it.
qint32 ChannelStrToInt(const QString &S);

// The third channel-number shape, "0x500(4) ... sid 0x64", as a PCRE2 pattern.
QString ChannelShape3Pattern();

// The first match of ChannelShape3Pattern() in a UTF-8 line, found in time linear in the line's length (the
// pattern itself backtracks over the rest of the line from every "0x..(" it meets, quadratic on long lines);
// always the same result as the pattern.
TRegexMatch MatchChannelShape3(const QByteArray &Utf8Line);

// The lines of a CCcam.channelinfo file, sorted without regard to case, each distinct line once, and the
// rewrite of log lines that name a channel by its numbers. Main thread only.
//
// Lookups are answered from lower-cased copies of the entries kept beside them and remembered per key until
// the list changes, for the LookupCacheCapacity keys used last; the results are those of a plain scan from the
// first entry.
class TChannelNames final
{
public:
    TChannelNames();
    ~TChannelNames();
    TChannelNames(const TChannelNames &) = delete;
    TChannelNames &operator=(const TChannelNames &) = delete;

    // Replaces the entries with the usable lines of FileName (Windows-1252): each line trimmed of characters up
    // to 32 at both ends, empty lines and lines starting with "#" skipped. A missing file leaves the list
    // empty. Pending events are processed before each line, so lookups may meet a partly filled list; a load
    // started from inside those events ends the one in progress. A read error is raised (Exception) after the
    // file was closed; the lines read before it stay.
    void LoadFromFile(const QString &FileName);

    // Index of the first entry (in sorted order) that contains S, ignoring the case of ASCII letters; false and
    // -1 when none does (also for an empty S).
    bool MyFind(const QString &S, int &Index);

    // Appends " - " and the channel name, or the decoded numbers, to a log line that names a channel by its
    // numbers; leaves other lines, and every line while the list is empty, unchanged. A channel number that does
    // not convert raises EConvertError and leaves ALine unchanged.
    void ChannelInfo(QString &ALine);

    // Sorted insertion; a line equal (without regard to case) to an entry is ignored. False when ignored.
    bool Add(const QString &S);
    void Clear();
    int Count() const { return int(FEntries.size()); }
    const QString &Strings(int Index) const { return FEntries.at(Index); }

    // Reference mode for comparisons and benchmarks: compile the patterns at every call and scan the list
    // lower-casing every entry at every lookup, exactly as the plain design does. Results are the same.
    void SetLiteral(bool Value) { FLiteral = Value; }

    // Keys whose lookup results are remembered at most (the ones used last); at least 1.
    static constexpr int DefaultLookupCacheCapacity = 10000;
    void SetLookupCacheCapacity(int Value);
    int LookupCacheCount() const { return int(FFound.size()); }
    // True when the result for S is remembered.
    bool LookupCached(const QString &S) const;

private:
    int CompareText(const QString &A, const QString &B) const;
    int FindLiteral(const QString &LowerKey) const;
    int FindIndexed(const QString &LowerKey);
    void RebuildJoined();

    QStringList FEntries;
    QStringList FLowerEntries;
    QCollator FCollator;
    // All lower-cased entries joined by line feeds, and where each one starts, for one search per key.
    QString FJoined;
    QList<qsizetype> FStarts;
    // For each text found between two neighbouring colons of a lower-cased entry, the entries holding it there, in
    // order: an entry that contains a key with two colons holds the key's text between them that way.
    QHash<QString, QList<int>> FBetweenColons;
    bool FJoinedDirty = true;
    // Lookup results, the key used last first; FFound points into it.
    std::list<std::pair<QString, int>> FRecent;
    QHash<QString, std::list<std::pair<QString, int>>::iterator> FFound;
    int FLookupCacheCapacity = DefaultLookupCacheCapacity;
    // What ChannelInfo appended for a shape and its channel number text (empty: nothing), until the list changes;
    // at most FLookupCacheCapacity of them.
    QHash<QString, QString> FRewrites;
    std::unique_ptr<TRegex> FShape1;
    std::unique_ptr<TRegex> FShape2;
    std::unique_ptr<TRegex> FShape1At;
    std::unique_ptr<TRegex> FShape2At;
    quint64 FLoadGeneration = 0;
    bool FLiteral = false;
};

// The one channel list of the program; created empty at start, freed at the end.
extern TChannelNames *GlobalChannelNames;
