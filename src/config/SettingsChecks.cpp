/*
 * Turns what an editor's fields hold at Ok into the first problem to report, or into nothing when
 * the entry may be kept. Each check lists its conditions in the order the user should hear about
 * them and returns the first one that failed. Rule patterns are compiled here only to learn
 * whether they compile, and the compiled regex is dropped. CheckNewConnection is separate and only
 * tells whether the connection list has room left.
 */
#include "config/SettingsChecks.h"

#include "common/Regex.h"
#include "config/MainConfig.h"

#include <limits>

using namespace Qt::StringLiterals;

std::optional<TSettingsProblem> CheckConnection(const TConnectionInput &Input, const TConnections &Existing)
{
    bool isNumber = false;
    // Parsed once, before the table, for both port rows. For example, "70000" parses but is above
    // 65535, and "8o" does not parse, so both fail the range row.
    const int port = Input.Port.toInt(&isNumber);
    // Every condition is evaluated as the table is built, but only the first failing row is
    // returned. So a name that is empty and also taken is reported as empty, and the duplicate row
    // comes last. An edited connection skips the name-taken test.
    const struct
    {
        bool Failed;
        QString Text;
        TSettingsField Field;
    } checks[] = {
        {Input.Name.isEmpty(), u"Please insert a connection name"_s, TSettingsField::ConnectionName},
        {Input.Name.size() > MaxConnectionNameLength,
         u"A connection name may have at most %1 characters"_s.arg(MaxConnectionNameLength),
         TSettingsField::ConnectionName},
        {Input.Host.trimmed().isEmpty(), u"Please insert a hostname or ip address"_s, TSettingsField::ConnectionHost},
        {Input.Port.isEmpty(), u"Please insert a port"_s, TSettingsField::ConnectionPort},
        {!isNumber || port < 1 || port > 65535, u"The port must be a number from 1 to 65535"_s,
         TSettingsField::ConnectionPort},
        {Input.User.isEmpty(), u"Please insert a username"_s, TSettingsField::ConnectionUser},
        {Input.Password.isEmpty(), u"Please insert a password"_s, TSettingsField::ConnectionPassword},
        {Input.IsNew && Existing.Exists(Input.Name),
         u"A connection with this name already exists.\n\rPlease choose another name"_s,
         TSettingsField::ConnectionName},
    };
    for (const auto &check : checks) {
        // Row order decides which problem is shown and which field gets the focus.
        if (check.Failed)
            return TSettingsProblem{check.Text, check.Field};
    }
    return std::nullopt;
}

std::optional<TSettingsProblem> CheckRule(const TRuleInput &Input, const THighlightRules &Existing)
{
    if (Input.Name.isEmpty())
        return TSettingsProblem{u"Please insert a regex name"_s, TSettingsField::RuleName};
    if (Input.Pattern.isEmpty())
        return TSettingsProblem{u"Please insert a regex"_s, TSettingsField::RulePattern};
    if (Input.IsNew && Existing.Exists(Input.Name))
        return TSettingsProblem{u"A regex with this name already exists.\n\rPlease choose another name"_s,
                                TSettingsField::RuleName};
    // a rule that does not compile would never match: it is not kept
    try {
        // Constructing the regex throws ERegex when the pattern does not compile, and the caught
        // error gives the message and offset.
        TRegex regex(Input.Pattern);
    } catch (const ERegex &e) {
        return TSettingsProblem{
            u"The regular expression is not valid: %1 (at %2)"_s.arg(e.Message()).arg(e.ErrorOffset()),
            TSettingsField::RulePattern};
    }
    // The server scope is checked only after the pattern compiles.
    if (!Input.AllServers && Input.Servers.isEmpty())
        return TSettingsProblem{u"Please choose the servers of the rule"_s, TSettingsField::RuleServers};
    return std::nullopt;
}

std::optional<QString> CheckNewConnection(const TConnections &Existing)
{
    // The test uses >=, so with 10 connections stored an eleventh is refused.
    if (Existing.Count() >= TConnections::MaxConnections)
        return u"The maximum number of %1 connections has been reached."_s.arg(TConnections::MaxConnections);
    return std::nullopt;
}

QString RulePatternError(const QString &Pattern)
{
    if (Pattern.isEmpty())
        return QString();
    try {
        // A compile error takes precedence: the cache's noted match error is consulted only for a
        // pattern that compiles.
        TRegex regex(Pattern);
        // compiles, but the console met a line it gave up on
        return GlobalRegexCache().MatchError(Pattern);
    } catch (const ERegex &e) {
        return u"%1 (at %2)"_s.arg(e.Message()).arg(e.ErrorOffset());
    }
}

std::optional<TSettingsProblem> CheckMonitor(const TMonitorInput &Input)
{
    const struct
    {
        // Refers to Input's strings rather than copying them; the table lives only for this call.
        const QString &Text;
        int Minimum;
        int Maximum;
        QString Problem;
        TSettingsField Field;
    } checks[] = {
        {Input.PollInterval, 1, MaxStatusPollInterval,
         u"The status poll interval must be a number of seconds from 1 to %1"_s.arg(MaxStatusPollInterval),
         TSettingsField::StatusPollInterval},
        {Input.ExpiryWarningDays, 0, 365, u"The entitlement warning must be a number of days from 0 to 365"_s,
         TSettingsField::ExpiryWarningDays},
        {Input.NotFoundThreshold, 1, 100, u"The not found threshold must be a percentage from 1 to 100"_s,
         TSettingsField::NotFoundThreshold},
        {Input.NotFoundMinimum, 0, std::numeric_limits<int>::max(),
         u"The not found minimum must be a number of ECMs, 0 or more"_s, TSettingsField::NotFoundMinimum},
    };
    for (const auto &check : checks) {
        bool isNumber = false;
        const int value = check.Text.toInt(&isNumber);
        // For example, "0" as the poll interval parses but is below its minimum of 1, so the poll
        // interval problem is returned.
        if (!isNumber || value < check.Minimum || value > check.Maximum)
            return TSettingsProblem{check.Problem, check.Field};
    }
    return std::nullopt;
}
