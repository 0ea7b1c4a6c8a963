#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TMonitorCore;
class TMonitorLink;
struct TAlert;

// The program without a window: a monitor core with consoles of its own (the log files, no lines kept) that tells
// what happens as one line per event, for standard error and so for the journal: each link change ("<server>:
// connecting to ...", "<server>: answering at ...", "<server>: no answer from ...", "<server>: connection failed
// (<host>)", "<server>: disconnected") and each alert and resolution ("<server>: alert: <what>", "<server>:
// resolved: <what>"), each line starting "sentrel: ". GlobalConfig must exist while it does. Main thread only.
class THeadlessMonitor final : public QObject
{
    Q_OBJECT

public:
    // Syslog priorities (sd-daemon) of the lines.
    enum TPriority
    {
        Error = 3,
        Warning = 4,
        Notice = 5,
        Info = 6,
    };
    // Output: where each line goes, with its priority; empty: WriteJournalLine.
    using TOutput = std::function<void(int Priority, const QString &Line)>;
    explicit THeadlessMonitor(TOutput Output = {}, QObject *Parent = nullptr);
    ~THeadlessMonitor() override;

    TMonitorCore *Core() const { return FCore; }
    // Opens the active connections of the settings and switches the syslog receiver on as they say. False, with
    // the reason in Error, when there is no active connection or a connection cannot be opened.
    bool Start(QString &Error);
    // Ends every link ("disconnected" for each that was connected; each sends "exit").
    void Stop();

    // The lines of one alert or resolution, and of a link change (the link's last change as it says it).
    static QString AlertLine(const TAlert &Alert);
    static QString LinkLine(const QString &Server, const QString &Text);

private:
    void Write(int Priority, const QString &Line);
    void LinkHealthChanged(TMonitorLink *Link);

    TOutput FOutput;
    TMonitorCore *FCore = nullptr;
};

// Writes Line to standard error, with the sd-daemon prefix of Priority ("<4>") when standard error is the
// journal's stream (JOURNAL_STREAM names it).
void WriteJournalLine(int Priority, const QString &Line);
