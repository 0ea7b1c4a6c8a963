/*
 * Turns one status reply line into text: CutStatusLine drops everything through the first "]" and
 * splits the rest at bars into 24 views, and ParseStatusLine copies them into a TStatus and
 * translates the kind letter, the crypted flag and the two durations. StatusColumnTitles and
 * StatusRowTexts map the 24 fields onto the 17 table columns in a different order, so both must
 * stay in step with each other and with any code that builds table rows the same way.
 */
#include "status/StatusParser.h"

#include "common/Utils.h"

#include <array>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Decimal whole number with an optional sign, nothing else; false when it does not fit 32 bits.
bool ToInt32(QStringView Text, int &Value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text.at(i) == u'-' || Text.at(i) == u'+')) {
        negative = Text.at(i) == u'-';
        ++i;
    }
    // A sign with no digits, or an empty text, is not a number.
    if (i == Text.size())
        return false;
    qint64 number = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c - u'0');
        // Stopping at 2147483648 keeps the 64-bit sum small and still lets "-2147483648" through;
        // a positive 2147483648 is refused below.
        if (number > 2147483648LL)
            return false;
    }
    if (negative)
        number = -number;
    if (number > 2147483647LL)
        return false;
    Value = static_cast<int>(number);
    return true;
}

// ExtractToken with "|" over a view: the text before the first bar (the whole rest trimmed of blanks when there
// is no bar), and the rest after the bar trimmed of blanks; an empty rest gives an empty token. Nothing is copied.
QStringView NextToken(QStringView &Rest)
{
    if (Rest.isEmpty())
        return {};
    // The token keeps the blanks in front of the bar ("a |b" gives "a "); only the rest is
    // trimmed, so the next token loses its leading blanks.
    const qsizetype pos = Rest.indexOf(u'|');
    if (pos < 0) {
        const QStringView token = TrimBlanks(Rest);
        Rest = {};
        return token;
    }
    const QStringView token = Rest.left(pos);
    Rest = TrimBlanks(Rest.mid(pos + 1));
    return token;
}

} // namespace

std::array<QStringView, 24> CutStatusLine(QStringView Line)
{
    QStringView rest = Line;
    // Without a "]" the whole line is cut.
    const qsizetype bracket = rest.indexOf(u']');
    if (bracket >= 0)
        rest = rest.mid(bracket + 1);
    // Fields the line does not reach stay empty views, because NextToken returns an empty token
    // once the rest is used up; text after the 24th field is ignored.
    std::array<QStringView, 24> fields;
    // a line is cut once, field by field, without copying what is left of it at each field
    for (QStringView &field : fields)
        field = NextToken(rest);
    return fields;
}

TStatus ParseStatusLine(const QString &Line)
{
    TStatus status;
    // The pointers follow the wire order (Channel is field 13, Idle field 14), which the indices
    // of CutStatusLine match.
    const std::array<QString *, 24> fields = {
        &status.TID,        &status.Type_,     &status.Id,       &status.Label_,    &status.AU,        &status.Crypted,
        &status.Address,    &status.Port,      &status.Protocol, &status.LoginDate, &status.LoginTime, &status.Online,
        &status.CAID_SRVID, &status.Channel,   &status.Idle,     &status.con,       &status.cwfound,   &status.cwnot,
        &status.cwcache,    &status.cwignored, &status.cwtout,   &status.emmok,     &status.emmnok,    &status.lrt};
    const std::array<QStringView, 24> cut = CutStatusLine(Line);
    for (std::size_t i = 0; i < fields.size(); ++i)
        *fields[i] = cut[i].toString();

    if (!status.Type_.isEmpty())
        status.Type_ = StatusTypeName(status.Type_);
    if (!status.Crypted.isEmpty())
        status.Crypted = CryptedToText(status.Crypted);
    // Online and Idle are always passed through; text that is no 32-bit number comes back
    // unchanged.
    status.Online = StatusDurationText(status.Online);
    status.Idle = StatusDurationText(status.Idle);
    return status;
}

QString StatusTypeName(QStringView Letter)
{
    if (Letter.isEmpty())
        return {};
    switch (Letter.at(0).unicode()) {
    case u'c':
        return u"client"_s;
    case u'h':
        return u"host"_s;
    case u'l':
        return u"logger"_s;
    case u'm':
        return u"monitor"_s;
    case u'p':
        return u"proxy"_s;
    case u'r':
        return u"reader"_s;
    case u's':
        return u"server"_s;
    default:
        return Letter.left(1).toString();
    }
}

QString CryptedToText(QStringView Letter)
{
    if (Letter.startsWith(u'1'))
        return u"yes"_s;
    if (Letter.startsWith(u'0'))
        return u"no"_s;
    return {};
}

QString StatusDurationText(QStringView Text)
{
    int seconds = 0;
    return ToInt32(Text, seconds) ? SecondsToDuration(seconds) : Text.toString();
}

QString SecondsToDuration(int Seconds)
{
    int d = 0, h = 0, m = 0, s = 0;
    // Example: 90061 gives d 1, h 1, m 1, s 1, printed as "1d 01:01:01"; 3661 gives "01:01:01".
    // Zero and negative numbers leave all parts zero.
    if (Seconds > 0) {
        d = Seconds / 86400;
        h = (Seconds / 3600) % 24;
        m = (Seconds / 60) % 60;
        s = Seconds % 60;
    }
    // The longest text, for 2147483647 seconds, is "24855d 03:14:07", well inside 32 characters.
    char text[32];
    const int n = d > 0 ? std::snprintf(text, sizeof text, "%dd %02d:%02d:%02d", d, h, m, s)
                        : std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return QString::fromLatin1(text, n);
}

QStringList StatusColumnTitles()
{
    // Column order differs from field order: Idle comes before ECM and EMM, and CAID:SRVID and
    // Channel come last.
    return {u"Thread ID"_s, u"Type"_s, u"Id"_s,       u"Label"_s,      u"AU"_s,         u"Crypted"_s,
            u"Address"_s,   u"Port"_s, u"Protocol"_s, u"Login Date"_s, u"Login Time"_s, u"Online"_s,
            u"Idle"_s,      u"ECM"_s,  u"EMM"_s,      u"CAID:SRVID"_s, u"Channel"_s};
}

QStringList StatusRowTexts(const TStatus &Status)
{
    // ECM shows found with not found in brackets, EMM ok with not ok.
    return {Status.TID,
            Status.Type_,
            Status.Id,
            Status.Label_,
            Status.AU,
            Status.Crypted,
            Status.Address,
            Status.Port,
            Status.Protocol,
            Status.LoginDate,
            Status.LoginTime,
            Status.Online,
            Status.Idle,
            u"%1 (%2)"_s.arg(Status.cwfound, Status.cwnot),
            u"%1 (%2)"_s.arg(Status.emmok, Status.emmnok),
            Status.CAID_SRVID,
            Status.Channel};
}
