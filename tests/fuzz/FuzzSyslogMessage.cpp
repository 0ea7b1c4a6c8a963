// Syslog datagrams: any datagram gives a message and a console line.
#include "FuzzSupport.h"
#include "app/SyslogMessage.h"
#include "common/Utils.h"

#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzEnsureApplication();
    static const QDateTime received(QDate(2026, 3, 29), QTime(2, 30, 0));
    const TSyslogMessage message =
        ParseSyslogMessage(FuzzBytes(data, size), QHostAddress(QHostAddress::LocalHost), received);
    FuzzCheck(message.Process.size() <= 48);
    FuzzCheck(message.Timestamp.isValid() || !message.HasTimestamp);
    const QString line = SyslogConsoleLine(message);
    FuzzCheck(line.startsWith(QStringLiteral("[SYSLOG]")));
    // One datagram is one line as the console shows and logs it.
    const QString shown = VisibleControls(line);
    FuzzCheck(!shown.contains(u'\r') && !shown.contains(u'\n'));
    SyslogProcessAdmitted(QStringLiteral("oscam"), message.Process);
    return 0;
}
