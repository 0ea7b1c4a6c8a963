#pragma once

#include <QObject>
#include <QString>

// What a console needs of the status window: it hands over every received line that contains "[I" while a
// status window exists. The status window implements it and sets StatusWindow while it lives.
class IStatusSink
{
public:
    virtual ~IStatusSink() = default;
    // A status reply line received by the monitor client Sender (main thread).
    virtual void DoRecvData(QObject *Sender, const QString &Value) = 0;
};

// The open status window, or nullptr while none is open.
extern IStatusSink *StatusWindow;
