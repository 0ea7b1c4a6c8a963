/*
 * Gathers a console's newest lines as the highlight rules see them, and tries a pattern on them
 * the way the console would. RecentRuleLines walks the model's store from newest to oldest,
 * skipping raw and muted lines, and reverses the result. PreviewRule compiles the pattern through
 * the shared regex cache and counts the lines tried, matched and given up on, all under one time
 * budget. Text turns those counts into the rule editor's summary.
 */
#include "console/RulePreview.h"

#include "common/Regex.h"
#include "config/MainConfig.h"
#include "console/ConsoleLine.h"
#include "console/ConsoleModel.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

std::vector<TRuleSample> RecentRuleLines(const TConsoleModel &Model, int Max)
{
    const TLineStore &store = Model.Store();
    std::vector<TRuleSample> lines;
    // seq starts at EndSeq and is decremented before use, so FirstSeq is the last one read. A
    // negative Max counts as 0 and collects nothing.
    for (std::uint64_t seq = store.EndSeq(); seq > store.FirstSeq() && lines.size() < std::size_t(std::max(Max, 0));) {
        --seq;
        if (store.Flags(seq) & (ConsoleLine::Raw | ConsoleLine::Muted))
            continue;
        lines.push_back({store.OriginName(store.Origin(seq)), Model.LineText(seq)});
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

QString TRulePreview::Text() const
{
    if (!Tried)
        return QString();
    if (Lines == 0)
        return u"no lines to try it on"_s;
    // the program's texts are English, and so are their numbers
    const QLocale english(QLocale::English);
    QString text = u"matches %1 of the last %2"_s.arg(english.toString(Matched), english.toString(Lines)) +
                   (Lines == 1 ? u" line"_s : u" lines"_s);
    if (GaveUp > 0)
        text += u" (gave up on %1)"_s.arg(english.toString(GaveUp));
    return text;
}

TRulePreview PreviewRule(const QString &Pattern, const QStringList &Servers, const std::vector<TRuleSample> &Lines,
                         int MaxShown, int BudgetMs)
{
    TRulePreview preview;
    if (Pattern.isEmpty())
        return preview;
    std::shared_ptr<const TRegex> regex;
    try {
        regex = GlobalRegexCache().Get(Pattern);
    } catch (const ERegex &e) {
        preview.Error = u"%1 (at %2)"_s.arg(e.Message()).arg(e.ErrorOffset());
        return preview;
    }
    preview.Tried = true;
    QElapsedTimer clock;
    clock.start();
    for (const TRuleSample &sample : Lines) {
        // The budget is checked before a line is counted, so Lines tells how far the try came. A
        // line past the budget is neither tried nor counted.
        if (clock.elapsed() > BudgetMs)
            break;
        ++preview.Lines;
        // An empty line, or one from a server outside Servers, counts as tried but can never
        // match.
        if (sample.Line.isEmpty() || !THighlightRule::InScope(Servers, sample.Origin))
            continue;
        const TUtf8Text subject(sample.Line);
        bool matched = false;
        try {
            matched = regex->Matches(subject, TConsoleModel::PatternBudgetMs(subject.Bytes().size()));
        } catch (const ERegex &) {
            // A match that gives up leaves matched false, so the line counts in GaveUp and not in
            // Matched.
            ++preview.GaveUp;
        }
        if (!matched)
            continue;
        ++preview.Matched;
        if (preview.Shown.size() < MaxShown)
            preview.Shown << sample.Line;
    }
    return preview;
}
