/*
 * Tests the validation functions behind the settings dialog. Each returns the first problem found,
 * as a message plus the field it belongs to, or nothing when the input is acceptable. Connection,
 * rule and watch-setting cases start from one good input and change a few members, so they show
 * which check wins when several fail. Further tests cover the limit on the number of connections,
 * and pattern error texts that come from the regex compiler or from match errors noted in the
 * global regex cache.
 */
#include "config/SettingsChecks.h"

#include "common/Regex.h"
#include "config/MainConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;

// Lets gtest print a problem as its text and numeric field in failure messages instead of raw
// bytes.
void PrintTo(const TSettingsProblem &Problem, std::ostream *Out)
{
    *Out << '"' << Problem.Text.toStdString() << "\" in field " << static_cast<int>(Problem.Field);
}

namespace {

// Passes every connection check; the last member marks the entry as new, which enables the
// taken-name check.
TConnectionInput GoodConnection()
{
    return {u"Server2"_s, u"server.lan"_s, u"988"_s, u"admin"_s, u"secret"_s, true};
}

TEST(SettingsChecks, ConnectionProblemsInTheOrderTheUserIsToldAboutThem)
{
    TConnections existing;
    existing.Add()->Name = u"Server1"_s;
    using F = TSettingsField;
    // The expected text includes the \n\r pair exactly as the check returns it.
    const QString taken = u"A connection with this name already exists.\n\rPlease choose another name"_s;
    // One message covers zero, values above 65535 and text that is not a number.
    const QString badPort = u"The port must be a number from 1 to 65535"_s;
    // Cases follow the check order: empty name, name over 64 characters, blank host, empty port,
    // port outside 1..65535, user, password, and last a name already used. That name is compared
    // ignoring case, and only for a new entry. A name of blanks passes; a host of blanks does not.
    const struct
    {
        const char *What;
        std::function<void(TConnectionInput &)> Change;
        std::optional<TSettingsProblem> Expected;
    } cases[] = {
        {"complete", [](TConnectionInput &) {}, std::nullopt},
        {"no name, no host", [](TConnectionInput &i) { i.Name.clear(), i.Host.clear(); },
         TSettingsProblem{u"Please insert a connection name"_s, F::ConnectionName}},
        {"name of 64", [](TConnectionInput &i) { i.Name = QString(64, u'n'); }, std::nullopt},
        {"name of 65", [](TConnectionInput &i) { i.Name = QString(65, u'n'); },
         TSettingsProblem{u"A connection name may have at most 64 characters"_s, F::ConnectionName}},
        {"name of blanks", [](TConnectionInput &i) { i.Name = u"  "_s; }, std::nullopt},
        {"no host", [](TConnectionInput &i) { i.Host.clear(); },
         TSettingsProblem{u"Please insert a hostname or ip address"_s, F::ConnectionHost}},
        {"host of blanks", [](TConnectionInput &i) { i.Host = u" \t  "_s; },
         TSettingsProblem{u"Please insert a hostname or ip address"_s, F::ConnectionHost}},
        {"no port, no user", [](TConnectionInput &i) { i.Port.clear(), i.User.clear(); },
         TSettingsProblem{u"Please insert a port"_s, F::ConnectionPort}},
        {"port 0", [](TConnectionInput &i) { i.Port = u"0"_s; }, TSettingsProblem{badPort, F::ConnectionPort}},
        {"port 1", [](TConnectionInput &i) { i.Port = u"1"_s; }, std::nullopt},
        {"port 65535", [](TConnectionInput &i) { i.Port = u"65535"_s; }, std::nullopt},
        {"port 65536", [](TConnectionInput &i) { i.Port = u"65536"_s; }, TSettingsProblem{badPort, F::ConnectionPort}},
        {"port x", [](TConnectionInput &i) { i.Port = u"x"_s; }, TSettingsProblem{badPort, F::ConnectionPort}},
        {"no user, no password", [](TConnectionInput &i) { i.User.clear(), i.Password.clear(); },
         TSettingsProblem{u"Please insert a username"_s, F::ConnectionUser}},
        {"no password", [](TConnectionInput &i) { i.Password.clear(); },
         TSettingsProblem{u"Please insert a password"_s, F::ConnectionPassword}},
        {"taken name, other case", [](TConnectionInput &i) { i.Name = u"SERVER1"_s; },
         TSettingsProblem{taken, F::ConnectionName}},
        {"taken name, no password", [](TConnectionInput &i) { i.Name = u"Server1"_s, i.Password.clear(); },
         TSettingsProblem{u"Please insert a password"_s, F::ConnectionPassword}},
        {"edited entry takes a taken name",
         [](TConnectionInput &i) {
             i.Name = u"Server1"_s;
             i.IsNew = false;
         },
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TConnectionInput input = GoodConnection();
        // Each case changes its own copy of the good input, so only its changes can cause a
        // problem.
        c.Change(input);
        EXPECT_EQ(CheckConnection(input, existing), c.Expected);
    }
}

TEST(SettingsChecks, RuleProblemsInTheOrderTheUserIsToldAboutThem)
{
    THighlightRules existing;
    existing.Add()->Name = u"Errors"_s;
    using F = TSettingsField;
    const QString taken = u"A regex with this name already exists.\n\rPlease choose another name"_s;
    // The name is checked first, an empty pattern wins over a taken name, and a pattern that fails
    // to compile is reported before a missing server choice. The third member marks a new rule;
    // when the fourth is false, the server list must not be empty.
    const struct
    {
        const char *What;
        TRuleInput Input;
        std::optional<TSettingsProblem> Expected;
    } cases[] = {
        {"complete", {u"Warnings"_s, u"warn"_s, true, true, {}}, std::nullopt},
        {"nothing",
         {QString(), QString(), true, true, {}},
         TSettingsProblem{u"Please insert a regex name"_s, F::RuleName}},
        {"no pattern",
         {u"ERRORS"_s, QString(), true, true, {}},
         TSettingsProblem{u"Please insert a regex"_s, F::RulePattern}},
        {"taken name", {u"ERRORS"_s, u"error"_s, true, true, {}}, TSettingsProblem{taken, F::RuleName}},
        {"edited rule takes a taken name", {u"errors"_s, u"error"_s, false, true, {}}, std::nullopt},
        {"pattern that does not compile",
         {u"Broken"_s, u"bad(["_s, true, true, {}},
         TSettingsProblem{u"The regular expression is not valid: missing terminating ] for character class (at 5)"_s,
                          F::RulePattern}},
        {"some servers", {u"Warnings"_s, u"warn"_s, true, false, {u"A"_s}}, std::nullopt},
        {"no server at all",
         {u"Warnings"_s, u"warn"_s, true, false, {}},
         TSettingsProblem{u"Please choose the servers of the rule"_s, F::RuleServers}},
        {"a pattern before the servers",
         {u"Warnings"_s, u"bad(["_s, true, false, {}},
         TSettingsProblem{u"The regular expression is not valid: missing terminating ] for character class (at 5)"_s,
                          F::RulePattern}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CheckRule(c.Input, existing), c.Expected);
    }
}

// Each number at, just inside and just outside its limits, and emptied.
TEST(SettingsChecks, WatchSettingsNumbersAtTheirLimits)
{
    // The four texts are poll interval, expiry warning days, not-found threshold and not-found
    // minimum, all within range.
    const TMonitorInput good{u"5"_s, u"14"_s, u"20"_s, u"20"_s};
    EXPECT_EQ(CheckMonitor(good), std::nullopt);
    // Limits shown: poll 1..3600, expiry 0..365, threshold 1..100, minimum 0..2147483647, the
    // largest int; an empty poll interval or minimum is refused.
    const struct
    {
        QString TMonitorInput::*Member;
        QString Text;
        std::optional<TSettingsField> Field; // nothing: accepted
    } cases[] = {
        {&TMonitorInput::PollInterval, u"1"_s, std::nullopt},
        {&TMonitorInput::PollInterval, u"3600"_s, std::nullopt},
        {&TMonitorInput::PollInterval, u"0"_s, TSettingsField::StatusPollInterval},
        {&TMonitorInput::PollInterval, u"3601"_s, TSettingsField::StatusPollInterval},
        {&TMonitorInput::PollInterval, QString(), TSettingsField::StatusPollInterval},
        {&TMonitorInput::ExpiryWarningDays, u"0"_s, std::nullopt},
        {&TMonitorInput::ExpiryWarningDays, u"365"_s, std::nullopt},
        {&TMonitorInput::ExpiryWarningDays, u"366"_s, TSettingsField::ExpiryWarningDays},
        {&TMonitorInput::ExpiryWarningDays, u"-1"_s, TSettingsField::ExpiryWarningDays},
        {&TMonitorInput::NotFoundThreshold, u"1"_s, std::nullopt},
        {&TMonitorInput::NotFoundThreshold, u"100"_s, std::nullopt},
        {&TMonitorInput::NotFoundThreshold, u"0"_s, TSettingsField::NotFoundThreshold},
        {&TMonitorInput::NotFoundThreshold, u"101"_s, TSettingsField::NotFoundThreshold},
        {&TMonitorInput::NotFoundMinimum, u"0"_s, std::nullopt},
        {&TMonitorInput::NotFoundMinimum, u"2147483647"_s, std::nullopt},
        {&TMonitorInput::NotFoundMinimum, u"-1"_s, TSettingsField::NotFoundMinimum},
        {&TMonitorInput::NotFoundMinimum, QString(), TSettingsField::NotFoundMinimum},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TMonitorInput input = good;
        // The member pointer swaps one text into a copy of the good input.
        input.*c.Member = c.Text;
        const auto problem = CheckMonitor(input);
        // Stops the test when acceptance differs, so the field is only read from a problem that is
        // present.
        ASSERT_EQ(problem.has_value(), c.Field.has_value());
        if (problem) {
            EXPECT_EQ(problem->Field, *c.Field);
        }
    }
    // the first problem in the order of the page
    EXPECT_EQ(CheckMonitor({QString(), u"x"_s, u"0"_s, u"-1"_s})->Field, TSettingsField::StatusPollInterval);
    // With the first two texts valid, the threshold of 0 is reported before the minimum of -1.
    EXPECT_EQ(CheckMonitor({u"5"_s, u"14"_s, u"0"_s, u"-1"_s})->Field, TSettingsField::NotFoundThreshold);
}

TEST(SettingsChecks, TheEleventhConnectionIsRefused)
{
    TConnections existing;
    // With one connection below MaxConnections a new one is still allowed; the refusal comes once
    // the list is full.
    for (int i = 0; i < TConnections::MaxConnections - 1; ++i)
        existing.Add();
    EXPECT_FALSE(CheckNewConnection(existing));
    existing.Add();
    EXPECT_EQ(CheckNewConnection(existing), u"The maximum number of 10 connections has been reached."_s);
}

TEST(SettingsChecks, PatternErrorsFromTheCompilerAndFromTheConsole)
{
    // The regex cache is global, so it is cleared before and after the test to keep noted errors
    // out of other tests.
    GlobalRegexCache().Clear();
    const QString runaway = u"(\\w+\\s?)*$"_s;
    // This pattern compiles, so the only error it can report is the match error noted here.
    GlobalRegexCache().NoteMatchError(runaway, u"match limit exceeded on a line of 34 characters"_s);
    // An empty pattern yields no error text.
    EXPECT_EQ(RulePatternError(QString()), QString());
    EXPECT_EQ(RulePatternError(u"(closed)"_s), QString());
    // Compiler messages end with an offset into the pattern, here 9, the length of the
    // nine-character text.
    EXPECT_EQ(RulePatternError(u"(unclosed"_s), u"missing closing parenthesis (at 9)"_s);
    EXPECT_EQ(RulePatternError(u"bad(["_s), u"missing terminating ] for character class (at 5)"_s);
    EXPECT_EQ(RulePatternError(runaway), u"match limit exceeded on a line of 34 characters"_s);
    GlobalRegexCache().Clear();
}

} // namespace
