#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TConnections;
class THighlightRules;

// The checks of the settings dialog's connection and rule editors, apart from the widgets: each takes what the
// editor's fields hold and gives the first problem found, in the order the user is told about them, with the
// message shown and the field that gets the focus; nothing when the entry may be stored.

// Longest connection name the connection editor accepts; longer names stored earlier still load.
inline constexpr int MaxConnectionNameLength = 64;

// The field a problem is about.
enum class TSettingsField
{
    ConnectionName,
    ConnectionHost,
    ConnectionPort,
    ConnectionUser,
    ConnectionPassword,
    RuleName,
    RulePattern,
    StatusPollInterval,
    ExpiryWarningDays,
    NotFoundThreshold,
    NotFoundMinimum,
    RuleServers,
};

struct TSettingsProblem
{
    QString Text; // shown in an information box
    TSettingsField Field;

    bool operator==(const TSettingsProblem &) const = default;
};

// What the connection editor holds at "Ok".
struct TConnectionInput
{
    QString Name;
    QString Host;
    QString Port; // the digits as they stand in the field; empty when the user removed them
    QString User;
    QString Password;
    bool IsNew = true; // a new connection: its name must not be taken (an edited one may take any name)
};

// What the rule editor holds at "Ok".
struct TRuleInput
{
    QString Name;
    QString Pattern;
    bool IsNew = true; // a new rule: its name must not be taken
    // the rule applies to every server, or to the servers named (at least one)
    bool AllServers = true;
    QStringList Servers;
};

// What the watch settings' number fields hold at "Ok": the digits as they stand, empty when the user removed them.
struct TMonitorInput
{
    QString PollInterval;      // seconds, 1 to MaxStatusPollInterval
    QString ExpiryWarningDays; // 0 to 365
    QString NotFoundThreshold; // percent, 1 to 100
    QString NotFoundMinimum;   // 0 or more
};
inline constexpr int MaxStatusPollInterval = 3600;

// Existing: the connections stored so far, for the name check.
std::optional<TSettingsProblem> CheckConnection(const TConnectionInput &Input, const TConnections &Existing);
// Existing: the rules stored so far, for the name check. A pattern that does not compile is refused with the
// compiler's message and the position (UTF-16 units from the start) where it stopped.
std::optional<TSettingsProblem> CheckRule(const TRuleInput &Input, const THighlightRules &Existing);
// The watch settings' numbers, each present and in its range.
std::optional<TSettingsProblem> CheckMonitor(const TMonitorInput &Input);

// Why a new connection cannot be started: the list is full. Nothing while there is room.
std::optional<QString> CheckNewConnection(const TConnections &Existing);

// Why a rule's pattern will not work: the compiler's message and position ("<message> (at <n>)") when it does not
// compile, the match error the console met with it (GlobalRegexCache) when one was noted, else empty. The rule
// editor shows this beside the pattern as it is typed.
QString RulePatternError(const QString &Pattern);
