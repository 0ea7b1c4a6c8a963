#pragma once

#include "protocol/MonitorLink.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QTimer;

// True when the server answers Command (a monitor command as sent) with nothing by design: "log" (its lines are
// log lines), "exit", "shutdown", "restart", "reload", and "keepalive" (whose acknowledgement the link swallows).
// The verb is the text up to the first blank, compared as the server does, case-sensitive.
bool CommandAnswersNothing(const QString &Command);

// True when the received line Line of a link answers Command: a reply of the kind the server answers the verb with
// ("[A" login, "[I" status, "[D" details, "[V" version, "[U" getuser, "[S" setuser, setserver, commands, reread);
// for "debug", the "(monitor) all debug_level=N" log line it brings while the log is on, and, when it carries an
// argument, the DebugLevel line of the server thread's details (the console asks "details 0" after it, which
// answers also while the log is off); for a verb this program does not know, the first line of any reply (marked B
// or S) but those the program asks for on its own (login, keep-alive, status, details, version). Log lines
// ("[LOG") answer nothing else.
bool AnswersCommand(const QString &Command, QStringView Line);

// Waits for the reply of each command a console sends to one of its links, and tells once, ReplyWait ms after a
// command that got none, that none came (NoReply); a command the server answers with nothing by design
// (CommandAnswersNothing) and one sent while the link is not connected are not watched. A reply that answers a
// waiting command of a known verb (one AnswersCommand knows the reply of) answers no command of an unknown verb.
// Follows the received lines of a link only while a command of it waits. Main thread only; owned by its parent (the
// console).
class TCommandWatch final : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultReplyWait = 3000;

    explicit TCommandWatch(QObject *Parent = nullptr);
    ~TCommandWatch() override;

    // Milliseconds a command waits for its reply; production code keeps the default. Taken at Watch.
    int ReplyWait = DefaultReplyWait;

    // Starts waiting for Link's reply to Command, which was just sent to it.
    void Watch(TMonitorLink *Link, const QString &Command);
    // Commands waiting for their reply.
    qsizetype Waiting() const { return qsizetype(FWaiting.size()); }

    // The text of the notice for a command without reply: "no reply from <server> to '<cmd>' within 3 s" (the
    // wait in seconds).
    static QString NoReplyText(const QString &Server, const QString &Command, int WaitMs);

Q_SIGNALS:
    // Command, sent to Link, got no reply within ReplyWait ms. Once per command sent.
    void NoReply(TMonitorLink *Link, const QString &Command);

private:
    struct TWaiting;

    void LineReceived(TMonitorLink *Link, const QString &Text);
    void WaitOver(TWaiting *Waiting);
    void Forget(TMonitorLink *Link);
    // Stops following the lines of Link when no command of it waits any more.
    void FollowLink(TMonitorLink *Link);

    std::vector<std::unique_ptr<TWaiting>> FWaiting;
};
