/*
 * Formats an alert or its resolution as one marker line, its time in local time.
 */
#include "status/Alert.h"

#include <QDateTime>

QString AlertMarkerText(const TAlert &Alert)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(Alert.Time).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    return QStringLiteral("*** %1: %2 %3: %4")
        .arg(Alert.Server, time, Alert.Resolution ? QStringLiteral("resolved") : QStringLiteral("alert"), Alert.Text);
}
