/*
 * Emits every settings-section signal in one go; the single notifier is created on first use and
 * kept until the program ends.
 */
#include "config/SettingsChanges.h"

void TSettingsChanges::EmitAll()
{
    Q_EMIT ConsoleChanged();
    Q_EMIT LogFilesChanged();
    Q_EMIT RulesChanged();
    Q_EMIT ChannelNamesChanged();
    Q_EMIT SyslogChanged();
    Q_EMIT ConnectionsChanged();
    Q_EMIT MonitorChanged();
}

TSettingsChanges &SettingsChanges()
{
    static TSettingsChanges Instance;
    return Instance;
}
