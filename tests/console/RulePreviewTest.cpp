// A pattern tried on a console's newest lines, as the rule editor shows it.
#include "console/RulePreview.h"

#include "common/Colors.h"
#include "config/MainConfig.h"
#include "console/ConsoleLine.h"
#include "console/ConsoleModel.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each text gets its origin and ": " in front, the way a console line reads.
std::vector<TRuleSample> Samples(const QString &Origin, const QStringList &Texts)
{
    std::vector<TRuleSample> lines;
    for (const QString &text : Texts)
        lines.push_back({Origin, Origin + u": "_s + text});
    return lines;
}

TEST(RulePreview, CountsTheMatchesAndShowsTheFirstOnes)
{
    // 1,000 lines, a match in every 80th
    std::vector<TRuleSample> lines;
    // i % 80 == 7 holds for 7, 87, ... 967, which is 13 lines, since the next one, 1047, is past
    // 999.
    for (int i = 0; i < 1000; ++i)
        lines.push_back({u"A"_s, u"A: line %1 %2"_s.arg(i).arg(i % 80 == 7 ? u"failed"_s : u"ok"_s)});
    // The last argument caps Shown at 3, so only the first three matches are listed, oldest first.
    const TRulePreview preview = PreviewRule(u"fail(ed)?"_s, {}, lines, 3);
    EXPECT_TRUE(preview.Error.isEmpty());
    EXPECT_TRUE(preview.Tried);
    EXPECT_EQ(preview.Lines, 1000);
    EXPECT_EQ(preview.Matched, 13);
    // The line count is printed with a thousands separator.
    EXPECT_EQ(preview.Text(), u"matches 13 of the last 1,000 lines"_s);
    EXPECT_EQ(preview.Shown, (QStringList{u"A: line 7 failed"_s, u"A: line 87 failed"_s, u"A: line 167 failed"_s}));
}

TEST(RulePreview, TextsForEveryOutcome)
{
    // A long run of a's ending in b, on which "(a+)+$" backtracks until the preview gives up on
    // the line.
    const std::vector<TRuleSample> one = Samples(u"A"_s, {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"_s});
    const struct
    {
        const char *Name;
        QString Pattern;
        std::vector<TRuleSample> Lines;
        QString Error;
        QString Text;
    } cases[] = {
        {"empty pattern", QString(), one, QString(), QString()},
        {"does not compile", u"bad(["_s, one, u"missing terminating ] for character class (at 5)"_s, QString()},
        {"no lines", u"a"_s, {}, QString(), u"no lines to try it on"_s},
        {"one line", u"b$"_s, one, QString(), u"matches 1 of the last 1 line"_s},
        {"gave up", u"(a+)+$"_s, one, QString(), u"matches 0 of the last 1 line (gave up on 1)"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Called with the default count of shown lines.
        const TRulePreview preview = PreviewRule(c.Pattern, {}, c.Lines);
        EXPECT_EQ(preview.Error, c.Error);
        EXPECT_EQ(preview.Text(), c.Text);
    }
}

// A rule limited to server B matches only lines whose origin is B; the line from the syslog origin
// is left out like A's, yet all four lines are counted as tried.
TEST(RulePreview, ALimitedRuleMatchesTheLinesOfItsServersOnly)
{
    std::vector<TRuleSample> lines = Samples(u"A"_s, {u"error 1"_s, u"error 2"_s});
    for (const TRuleSample &sample : Samples(u"B"_s, {u"error 3"_s}))
        lines.push_back(sample);
    lines.push_back({u"192.0.2.7"_s, u"192.0.2.7: error from syslog"_s});
    EXPECT_EQ(PreviewRule(u"error"_s, {u"B"_s}, lines).Text(), u"matches 1 of the last 4 lines"_s);
    EXPECT_EQ(PreviewRule(u"error"_s, {u"B"_s}, lines).Shown, QStringList{u"B: error 3"_s});
    EXPECT_EQ(PreviewRule(u"error"_s, {}, lines).Matched, 4);
}

class RecentRuleLinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The config is loaded and made global before the model is built, and the model is built
        // after ConsoleMaxLine is changed.
        Config = std::make_unique<TMainConfig>();
        Config->Load();
        GlobalConfig = Config.get();
        GlobalConfig->ConsoleMaxLine = 0;
        Model = std::make_unique<TConsoleModel>();
    }
    void TearDown() override
    {
        // The model goes first, while GlobalConfig is still set, and only then is the global
        // cleared.
        Model.reset();
        GlobalConfig = nullptr;
    }

    TTempHome Home;
    std::unique_ptr<TMainConfig> Config;
    std::unique_ptr<TConsoleModel> Model;
};

// Markers, notices and the console's own "> status" line are left out. A line shown filtered reads
// as "A(filtered)", and a line hidden by the filter is still included.
TEST_F(RecentRuleLinesTest, TheNewestKeptLinesAsTheRulesSeeThemWithoutTheConsolesOwn)
{
    Model->AddLine(u"A"_s, u"first"_s);
    Model->AddLine(u"B"_s, u"second"_s);
    Model->AddMarker(u"*** marker"_s, clRed);
    Model->AddNotice(u"notice"_s);
    Model->AppendLine(QString(), "> status", TFont(), ConsoleLine::Muted, true);
    Model->SetFilter(u"third|fourth"_s);
    Model->AddLine(u"A"_s, u"third"_s); // displayed in the filtered form
    Model->AddLine(u"B"_s, u"hidden by the filter"_s);
    Model->FinishRedisplay();

    // A count of 3 keeps the newest three in oldest-first order; without a count, all four server
    // lines come back.
    const auto lines = RecentRuleLines(*Model, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Origin, u"B"_s);
    EXPECT_EQ(lines[0].Line, u"B: second"_s);
    EXPECT_EQ(lines[1].Origin, u"A"_s);
    EXPECT_EQ(lines[1].Line, u"A(filtered): third"_s);
    EXPECT_EQ(lines[2].Line, u"B: hidden by the filter"_s);
    EXPECT_EQ(RecentRuleLines(*Model).size(), 4u);
}

} // namespace
