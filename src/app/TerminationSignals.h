#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a logout, a shutdown, Ctrl+C in a terminal) into the Qt signal Received on the
// thread that created the object, so that the program can end as if its user had closed it. The handlers only
// write the signal number to a socket pair that a notifier reads. One instance at a time; the previous
// handlers come back when it is destroyed. Throws Exception when the socket pair cannot be created.
class TTerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TTerminationSignals(QObject *Parent = nullptr);
    ~TTerminationSignals() override;

Q_SIGNALS:
    void Received(int Signal);

private:
    void ReadSignals();

    QSocketNotifier *FNotifier = nullptr;
    struct sigaction FOldTerm = {};
    struct sigaction FOldInt = {};
};
