#pragma once

#include <QObject>

// Tells the parts of the program that follow the settings which section of GlobalConfig changed. Whoever changes
// a section and keeps the change (the settings dialog's Ok, a rule import) emits its signal once, after the
// change is in GlobalConfig; the followers apply it at once. Main thread only.
class TSettingsChanges final : public QObject
{
    Q_OBJECT

public:
    // Emits every signal, for a change that may touch any section.
    void EmitAll();

Q_SIGNALS:
    // The console's look: font, background colour, the line limit.
    void ConsoleChanged();
    // The log files: logging on or off, the folder, the size of a file and the number of history files.
    void LogFilesChanged();
    // The highlight rules.
    void RulesChanged();
    // The channel name file.
    void ChannelNamesChanged();
    // The syslog relay: on or off, its port, its process filter, name resolution.
    void SyslogChanged();
    // The list of connections.
    void ConnectionsChanged();
    // The watching of the servers: status poll interval, alert thresholds, client alerts, desktop notifications, the
    // Prometheus metrics (on or off, their address).
    void MonitorChanged();
};

// The one instance, living as long as the program.
TSettingsChanges &SettingsChanges();
