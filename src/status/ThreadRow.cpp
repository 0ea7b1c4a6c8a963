/*
 * Reads a status reply line into a TThreadRow of numbers and texts, and derives from its fields a
 * reader's card state, a response time and whether a login was never active.
 */
#include "status/ThreadRow.h"

#include "common/Utils.h"
#include "status/StatusParser.h"

namespace {

// 2000-01-01 00:00 UTC: an idle time from here on is the clock itself, not a time since an exchange.
constexpr qint64 ClockEpochFloor = 946684800;

// A decimal whole number with an optional sign, read in place; Fallback when the text is no such number.
qint64 ToNumber(QStringView Text, qint64 Fallback = 0)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) {
        negative = Text[i] == u'-';
        ++i;
    }
    // At most 18 digits are read, so the sum stays below the 64-bit limit; "", "-", "1x" and 19
    // digits all give Fallback.
    if (i == Text.size() || Text.size() - i > 18)
        return Fallback;
    qint64 number = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9')
            return Fallback;
        number = number * 10 + (c - u'0');
    }
    return negative ? -number : number;
}

TThreadKind KindOf(QChar Letter)
{
    switch (Letter.unicode()) {
    case u's':
        return TThreadKind::Server;
    case u'r':
        return TThreadKind::Reader;
    case u'p':
        return TThreadKind::Proxy;
    case u'c':
        return TThreadKind::Client;
    case u'm':
        return TThreadKind::Monitor;
    case u'h':
        return TThreadKind::Http;
    default:
        return TThreadKind::Other;
    }
}

} // namespace

TCardState TThreadRow::CardState() const
{
    // For a reader the last field holds a card state from 10 to 14, mapped to 0 to 4 (12 gives
    // TCardState(2)); any other value gives NotAReader.
    if (Kind != TThreadKind::Reader || Last < 10 || Last > 14)
        return TCardState::NotAReader;
    return TCardState(Last - 10);
}

qint64 TThreadRow::ResponseMs() const
{
    return Kind == TThreadKind::Reader ? -1 : Last;
}

bool TThreadRow::NeverActiveSinceLogin() const
{
    // Example: idle 1700000000 with online 30 is true; idle 40 with online 30 is false because 40
    // is below the floor.
    return IdleSeconds > OnlineSeconds && IdleSeconds >= ClockEpochFloor;
}

TThreadRow ParseThreadRow(QStringView Line)
{
    TThreadRow row;
    const std::array<QStringView, 24> f = CutStatusLine(Line);
    // 24 fields are 23 bars after the prefix
    const qsizetype bracket = Line.indexOf(u']');
    // Without a "]" indexOf gives -1 and the bars of the whole line are counted.
    row.Valid = Line.mid(bracket + 1).count(u'|') >= 23;

    // Unlike the table's first column, the thread id is trimmed here.
    row.Tid = TrimBlanks(f[0]).toString();
    if (!f[1].isEmpty()) {
        row.KindLetter = f[1][0];
        // An "l" row maps to Other here, though StatusTypeName names it.
        row.Kind = KindOf(row.KindLetter);
    }
    row.Number = int(ToNumber(f[2]));
    row.Label = f[3].toString();
    row.AU = int(ToNumber(f[4]));
    row.Crypted = f[5].startsWith(u'1');
    row.Address = f[6].toString();
    row.Port = int(ToNumber(f[7]));
    row.Protocol = f[8].toString();
    row.LoginDate = TrimBlanks(f[9]).toString();
    row.LoginTime = TrimBlanks(f[10]).toString();
    row.OnlineSeconds = ToNumber(f[11]);
    row.CaidSrvid = f[12].toString();
    row.Channel = f[13].toString();
    row.IdleSeconds = ToNumber(f[14]);
    row.Connection = int(ToNumber(f[15]));
    row.EcmFound = ToNumber(f[16]);
    row.EcmNotFound = ToNumber(f[17]);
    row.EcmCache = ToNumber(f[18]);
    row.EcmIgnored = ToNumber(f[19]);
    row.EcmTimeouts = ToNumber(f[20]);
    row.EmmOk = ToNumber(f[21]);
    row.EmmNotOk = ToNumber(f[22]);
    row.Last = ToNumber(f[23]);
    return row;
}
