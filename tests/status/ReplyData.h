#pragma once

#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "support/TestData.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// The lines of a section of a recorded reply file (tests/data): for "status-replies.txt" and "A" the datagrams
// under "## A." up to the next section, without notes ("#" lines) and blank lines. Section empty: every such line.
inline QStringList ReplyLines(const QString &File, const QString &Section = {})
{
    QStringList lines;
    bool inside = Section.isEmpty();
    for (const QString &line : QString::fromUtf8(ReadTestData(File)).split(u'\n')) {
        if (line.startsWith(QStringLiteral("## ")))
            inside = Section.isEmpty() || line.startsWith(QStringLiteral("## ") + Section + u'.');
        else if (inside && !line.startsWith(u'#') && !line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// An active connection Name to 127.0.0.1:Port as the simulator's account mon / secret.
inline TConnection Connection(const QString &Name, const QString &Port = QStringLiteral("1"))
{
    TConnection c;
    c.Active = true;
    c.Name = Name;
    c.Host = QStringLiteral("127.0.0.1");
    c.MonitorPort = Port;
    c.MonitorUser = QStringLiteral("mon");
    c.MonitorPass = EncryptPassword(QStringLiteral("secret"), QStringLiteral("mon"));
    return c;
}

// One row of a made-up status reply.
struct TRow
{
    QString Tid;
    char Kind = 'c';
    QString Label;
    qint64 Online = 100;
    qint64 Idle = 1;
    qint64 Found = 0, NotFound = 0, Cache = 0, Timeouts = 0;
    qint64 Last = 0; // response ms, or 10 + card state for a reader
    qint64 EmmOk = 0, EmmNotOk = 0;
};

// A status reply as the server sends it: "[IB" first, "[I-" middle, "[IE" last, "[IS" alone.
inline QStringList Reply(const std::vector<TRow> &Rows)
{
    QStringList lines;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        const TRow &r = Rows[i];
        const char *place = Rows.size() == 1 ? "S" : i == 0 ? "B" : i + 1 == Rows.size() ? "E" : "-";
        lines << QStringLiteral(
                     "[I%1%2]%3|%4|1|%5|0|1|127.0.0.1|4000|cccam| 16.12.26|06:29:16|%6|FFFE@FFFFFE:FFFE||%7|0|"
                     "%8|%9|%10|0|%11|%12|%13|%14")
                     .arg(QLatin1String(place))
                     .arg(1000 + i)
                     .arg(r.Tid.rightJustified(8), QChar::fromLatin1(r.Kind), r.Label)
                     .arg(r.Online)
                     .arg(r.Idle)
                     .arg(r.Found)
                     .arg(r.NotFound)
                     .arg(r.Cache)
                     .arg(r.Timeouts)
                     .arg(r.EmmOk)
                     .arg(r.EmmNotOk)
                     .arg(r.Last);
    }
    return lines;
}

// Test failures show texts as text.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}
