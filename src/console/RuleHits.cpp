/*
 * Keeps the highlight-rule hit registry. Record adds a match to the rule's count and time, and
 * raises Matched for a rule that notifies. Text turns the counts into the settings dialog's words.
 * RuleHits returns one function-local static instance.
 */
#include "console/RuleHits.h"

#include "config/MainConfig.h"

#include <QLocale>

using namespace Qt::StringLiterals;

void TRuleHits::Record(const THighlightRule &Rule, const QString &Origin, const QString &Line)
{
    // operator[] creates a zeroed entry on a rule's first match, so its Count goes from 0 to 1
    // here.
    THits &hits = FHits[Rule.Id()];
    ++hits.Count;
    hits.Last = FClock();
    if (Rule.Notify)
        Q_EMIT Matched(Rule.Name, Origin, Line);
}

QString TRuleHits::Text(const THits &Hits, const QDate &Today)
{
    if (Hits.Count == 0)
        return u"no hits"_s;
    // the program's texts are English, and so are their numbers
    const QString count = QLocale(QLocale::English).toString(Hits.Count);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(Hits.Last);
    const QString last = time.toString(time.date() == Today ? u"hh:mm:ss"_s : u"yyyy/MM/dd hh:mm:ss"_s);
    return (Hits.Count == 1 ? u"1 hit"_s : count + u" hits"_s) + u", last "_s + last;
}

TRuleHits &RuleHits()
{
    static TRuleHits Instance;
    return Instance;
}
