#include "logging/LogNames.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool IsDigits(QStringView Text)
{
    return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Collides with none of Others (skipping the entry at Self).
bool Free(const QString &Name, const QStringList &Others, qsizetype Self = -1)
{
    for (qsizetype i = 0; i < Others.size(); ++i)
        if (i != Self && LogNamesCollide(Name, Others.at(i)))
            return false;
    return true;
}

// Base followed by "(n)" for the first n from 2 on that collides with no name of either list. The ")" at the end
// means no name can be the candidate plus digits the other way round, so each name rules out one n at most.
QString FreeName(const QString &Base, const QStringList &Given, const QStringList &Original)
{
    for (qsizetype n = 2;; ++n) {
        const QString candidate = Base + u'(' + QString::number(n) + u')';
        if (Free(candidate, Given) && Free(candidate, Original))
            return candidate;
    }
}

} // namespace

QString SafeLogName(const QString &Name)
{
    QString result;
    result.reserve(Name.size());
    for (const QChar c : Name) {
        const bool unsafe = c.unicode() < 0x20 || c.unicode() == 0x7F || u"/\\:*?\"<>|"_s.contains(c);
        result += unsafe ? u'_' : c;
    }
    if (std::all_of(result.begin(), result.end(), [](QChar c) { return c == u'.'; }))
        result.prepend(u'_');
    return result;
}

bool LogNamesCollide(const QString &A, const QString &B)
{
    if (A == B)
        return true;
    const QString &shorter = A.size() < B.size() ? A : B;
    const QString &longer = A.size() < B.size() ? B : A;
    return longer.startsWith(shorter) && IsDigits(QStringView(longer).mid(shorter.size()));
}

QStringList ConnectionLogNames(const QStringList &Names)
{
    QStringList original;
    original.reserve(Names.size());
    for (const QString &name : Names)
        original << SafeLogName(name);
    // keeps its name: collides with no other, or is the first of equal names that nothing extends
    QList<bool> renamed(original.size(), false);
    for (qsizetype i = 0; i < original.size(); ++i) {
        for (qsizetype j = 0; j < original.size() && !renamed[i]; ++j) {
            if (i == j)
                continue;
            const bool extended =
                original.at(j).size() > original.at(i).size() && LogNamesCollide(original.at(i), original.at(j));
            renamed[i] = extended || (original.at(j) == original.at(i) && j < i);
        }
    }
    QStringList given;
    given.reserve(original.size());
    for (qsizetype i = 0; i < original.size(); ++i)
        if (!renamed[i])
            given << original.at(i);
    QStringList result = original;
    for (qsizetype i = 0; i < original.size(); ++i) {
        if (renamed[i]) {
            result[i] = FreeName(original.at(i), given, original);
            given << result.at(i);
        }
    }
    return result;
}

QString SharedLogName(const QStringList &Names)
{
    const QStringList given = ConnectionLogNames(Names);
    const QString name = u"SharedConsole"_s;
    return Free(name, given) ? name : FreeName(name, given, given);
}
