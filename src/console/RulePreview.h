#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TConsoleModel;

// A line as the highlight rules see it: Line is "<origin>: <text>" (or "<origin>(filtered): <text>"), Origin the
// origin alone (a connection's name, a syslog sender), for the rules limited to some servers.
struct TRuleSample
{
    QString Origin;
    QString Line;
};

// How many of a console's newest lines the rule editor tries a pattern on.
inline constexpr int RulePreviewLines = 1000;

// The newest Max lines Model keeps (displayed or not; not its markers, notices and command echoes, which no rule
// sees), oldest first, as the rules see them.
std::vector<TRuleSample> RecentRuleLines(const TConsoleModel &Model, int Max = RulePreviewLines);

// A pattern tried on lines the way the console tries a rule: through the program's regular expressions, with the
// console's time budget per line (TConsoleModel::PatternBudgetMs), only on the lines of Servers (empty: all).
struct TRulePreview
{
    bool Tried = false; // the pattern was tried (it is not empty and compiles)
    QString Error;      // why the pattern does not compile: "<message> (at <offset>)"; empty when it does
    int Lines = 0;      // lines tried
    int Matched = 0;    // of them matching
    int GaveUp = 0;     // of them the match gave up on (match limit, time budget): not counted as matching
    QStringList Shown;  // the first matching lines, oldest first

    // "matches 12 of the last 1,000 lines", with " (gave up on 3)" when matches gave up; "no lines to try it on"
    // without lines; empty when the pattern is empty or does not compile.
    QString Text() const;
};

// Tries Pattern on Lines (oldest first) and keeps the first MaxShown matching lines. The whole try stops after
// about BudgetMs (Lines then says how far it came), so a pattern that is slow on every line keeps the editor
// responsive.
TRulePreview PreviewRule(const QString &Pattern, const QStringList &Servers, const std::vector<TRuleSample> &Lines,
                         int MaxShown = 5, int BudgetMs = 300);
