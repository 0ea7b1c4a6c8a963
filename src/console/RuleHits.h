#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class THighlightRule;

// What the highlight rules matched since the program started, for every console: each rule's count of matching
// lines and the time of its last match, keyed by the rule's run-time identity (THighlightRule::Id), so a count
// follows its rule through renames, moves and edits of other rules and is kept for nothing else. Only lines taken
// in are counted, never the kept lines decided again (a filter change, the end of the lock). The consoles record
// (TConsoleModel), the settings dialog reads. Not stored. Main thread only.
class TRuleHits final : public QObject
{
    Q_OBJECT

public:
    struct THits
    {
        qint64 Count = 0;
        qint64 Last = 0; // ms since the epoch of the last match; 0 before the first
    };
    // ms since the epoch: cheap enough for every matching line
    using TClock = std::function<qint64()>;

    // Counts a match of Rule on Line ("<origin>: <text>" as the rules see it) from Origin; a rule that notifies
    // raises Matched.
    void Record(const THighlightRule &Rule, const QString &Origin, const QString &Line);
    THits Hits(quint64 RuleId) const { return FHits.value(RuleId); }
    // Forgets the count of one rule (its pattern changed) or of all.
    void Reset(quint64 RuleId) { FHits.remove(RuleId); }
    void Clear() { FHits.clear(); }
    // Where the time of a match comes from (tests give a fake clock); the system's clock by default.
    void SetClock(TClock Value) { FClock = std::move(Value); }

    // "no hits", "1 hit, last 14:02:11", "1,234 hits, last 14:02:11": the local time alone for a match of Today,
    // with the date ("2025/01/31 14:02:11") for an older one.
    static QString Text(const THits &Hits, const QDate &Today = QDate::currentDate());

Q_SIGNALS:
    // A rule that notifies matched Line from Origin.
    void Matched(const QString &RuleName, const QString &Origin, const QString &Line);

private:
    QHash<quint64, THits> FHits;
    TClock FClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

// The one registry of the program, living as long as it.
TRuleHits &RuleHits();
