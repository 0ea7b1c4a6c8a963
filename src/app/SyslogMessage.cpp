#include "app/SyslogMessage.h"

#include "common/Ansi.h"
#include "common/Utils.h"

#include <QDate>
#include <QTime>

#include <array>

using namespace Qt::StringLiterals;

namespace {

bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return IsDigit(c) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

int TwoDigits(const QString &Text, qsizetype At)
{
    if (!IsDigit(Text.at(At)) || !IsDigit(Text.at(At + 1)))
        return -1;
    return (Text.at(At).unicode() - u'0') * 10 + (Text.at(At + 1).unicode() - u'0');
}

void DropLineEnds(QString &Content)
{
    while (!Content.isEmpty() && (Content.back() == u'\n' || Content.back() == u'\r' || Content.back() == u'\0'))
        Content.chop(1);
}

// Length of a valid "<n>" part at the start of Text (n: one to three digits, at most 191), 0 when there is none.
qsizetype PriorityLength(const QString &Text, int &Priority)
{
    if (!Text.startsWith(u'<'))
        return 0;
    int value = 0;
    qsizetype i = 1;
    for (; i < Text.size() && i <= 4 && IsDigit(Text.at(i)); ++i)
        value = value * 10 + (Text.at(i).unicode() - u'0');
    if (i == 1 || i > 4 || i >= Text.size() || Text.at(i) != u'>' || value > 191)
        return 0;
    Priority = value;
    return i + 1;
}

// Reads "Mmm dd hh:mm:ss " at Pos; false when the 16 characters are not a valid timestamp of that year.
bool ReadTimestamp(const QString &Text, qsizetype Pos, int Year, QDateTime &Timestamp)
{
    static const std::array<QString, 12> months = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                                   u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    if (Text.size() - Pos < 16)
        return false;
    const QString t = Text.mid(Pos, 16);
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (t.startsWith(months[i]))
            month = i + 1;
    }
    if (month == 0 || t.at(3) != u' ' || t.at(6) != u' ' || t.at(9) != u':' || t.at(12) != u':' || t.at(15) != u' ')
        return false;
    int day = -1;
    if (t.at(4) == u' ')
        day = IsDigit(t.at(5)) ? t.at(5).unicode() - u'0' : -1;
    else
        day = TwoDigits(t, 4);
    const int hour = TwoDigits(t, 7);
    const int minute = TwoDigits(t, 10);
    const int second = TwoDigits(t, 13);
    const QDate date(Year, month, day);
    const QTime time(hour, minute, second);
    if (day < 1 || hour < 0 || minute < 0 || second < 0 || !date.isValid() || !time.isValid())
        return false;
    Timestamp = QDateTime(date, time);
    if (!Timestamp.isValid()) {
        // A local time skipped when the clocks went forward: the sender's clock had not moved yet. Keep the time
        // as written, at the offset in force before the change.
        const QDateTime dayBefore(date.addDays(-1), time);
        Timestamp = QDateTime(date, time, Qt::OffsetFromUTC, dayBefore.isValid() ? dayBefore.offsetFromUtc() : 0);
    }
    return true;
}

// Reads an RFC 5424 header field at Pos: "-" (nil, read as empty) or 1 to MaxLength printable ASCII characters,
// followed by a blank; false when there is none.
bool ReadHeaderField(const QString &Text, qsizetype &Pos, qsizetype MaxLength, QString &Field)
{
    const qsizetype blank = Text.indexOf(u' ', Pos);
    if (blank <= Pos || blank - Pos > MaxLength)
        return false;
    for (qsizetype i = Pos; i < blank; ++i) {
        const char16_t c = Text.at(i).unicode();
        if (c < 33 || c > 126)
            return false;
    }
    Field = Text.mid(Pos, blank - Pos);
    if (Field == u"-"_s)
        Field.clear();
    Pos = blank + 1;
    return true;
}

// Reads Count digits at Pos as a number; -1 when one of them is no digit.
int Digits(const QString &Text, qsizetype Pos, int Count)
{
    if (Pos + Count > Text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < Count; ++i) {
        if (!IsDigit(Text.at(Pos + i)))
            return -1;
        value = value * 10 + (Text.at(Pos + i).unicode() - u'0');
    }
    return value;
}

// An RFC 5424 timestamp, "yyyy-MM-ddThh:mm:ss", an optional "." and 1 to 6 digits, then "Z" or "+hh:mm"/"-hh:mm";
// an invalid QDateTime when Text is not one.
QDateTime ReadIsoTimestamp(const QString &Text)
{
    if (Text.size() < 20 || Text.at(4) != u'-' || Text.at(7) != u'-' || Text.at(10) != u'T' || Text.at(13) != u':' ||
        Text.at(16) != u':')
        return {};
    const QDate date(Digits(Text, 0, 4), Digits(Text, 5, 2), Digits(Text, 8, 2));
    const int hour = Digits(Text, 11, 2);
    const int minute = Digits(Text, 14, 2);
    const int second = Digits(Text, 17, 2);
    if (!date.isValid() || hour < 0 || minute < 0 || second < 0 || !QTime::isValid(hour, minute, second, 0))
        return {};
    qsizetype pos = 19;
    int millisecond = 0;
    if (Text.at(pos) == u'.') {
        qsizetype digits = 0;
        for (++pos; pos < Text.size() && IsDigit(Text.at(pos)); ++pos, ++digits) {
            if (digits < 3)
                millisecond = millisecond * 10 + (Text.at(pos).unicode() - u'0');
        }
        if (digits < 1 || digits > 6)
            return {};
        for (; digits < 3; ++digits)
            millisecond *= 10;
    }
    int offset = 0;
    const QString zone = Text.mid(pos);
    if (zone == u"Z"_s) {
        offset = 0;
    } else {
        const int zoneHour = Digits(zone, 1, 2);
        const int zoneMinute = Digits(zone, 4, 2);
        if (zone.size() != 6 || (zone.at(0) != u'+' && zone.at(0) != u'-') || zone.at(3) != u':' || zoneHour < 0 ||
            zoneHour > 23 || zoneMinute < 0 || zoneMinute > 59)
            return {};
        offset = (zoneHour * 60 + zoneMinute) * 60 * (zone.at(0) == u'-' ? -1 : 1);
    }
    return QDateTime(date, QTime(hour, minute, second, millisecond), Qt::OffsetFromUTC, offset).toLocalTime();
}

// Reads RFC 5424 structured data at Pos: "-", or one or more "[...]" elements, where a quoted parameter value may
// hold "]" and escape characters with "\". False when it is neither.
bool ReadStructuredData(const QString &Text, qsizetype &Pos, QString &Data)
{
    if (Pos < Text.size() && Text.at(Pos) == u'-') {
        ++Pos;
        Data.clear();
        return true;
    }
    const qsizetype start = Pos;
    while (Pos < Text.size() && Text.at(Pos) == u'[') {
        bool quoted = false;
        for (++Pos;; ++Pos) {
            if (Pos >= Text.size())
                return false;
            const QChar c = Text.at(Pos);
            if (quoted && c == u'\\')
                ++Pos;
            else if (c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u']')
                break;
        }
        ++Pos;
    }
    if (Pos == start)
        return false;
    Data = Text.mid(start, Pos - start);
    return true;
}

// Reads Text after the priority part (at Pos) as the rest of an RFC 5424 message; false, with Message untouched,
// when it is not one.
bool ReadRfc5424(const QString &Text, qsizetype Pos, TSyslogMessage &Message)
{
    // VERSION: a digit other than 0 and up to two more digits, then a blank
    qsizetype pos = Pos;
    if (pos >= Text.size() || !IsDigit(Text.at(pos)) || Text.at(pos) == u'0')
        return false;
    while (pos < Text.size() && pos - Pos < 3 && IsDigit(Text.at(pos)))
        ++pos;
    if (pos >= Text.size() || Text.at(pos) != u' ')
        return false;
    ++pos;
    TSyslogMessage m = Message;
    QString timestamp;
    if (!ReadHeaderField(Text, pos, 64, timestamp) || !ReadHeaderField(Text, pos, 255, m.Host) ||
        !ReadHeaderField(Text, pos, 48, m.Process) || !ReadHeaderField(Text, pos, 128, m.Pid) ||
        !ReadHeaderField(Text, pos, 32, m.MsgId) || !ReadStructuredData(Text, pos, m.StructuredData))
        return false;
    if (!timestamp.isEmpty()) {
        m.Timestamp = ReadIsoTimestamp(timestamp);
        if (!m.Timestamp.isValid())
            return false;
        m.HasTimestamp = true;
    }
    if (pos < Text.size() && Text.at(pos) != u' ')
        return false;
    QString content = Text.mid(pos + 1);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    m.Content = content;
    Message = m;
    return true;
}

// The text the parser reads: the first SyslogParsedBytes bytes of Datagram, read as ReceivedToText reads the whole
// datagram (a UTF-8 character that the limit would cut is left out).
QString ParsedText(const QByteArray &Datagram, TTextEncoding &Encoding)
{
    const QString whole = ReceivedToText(Datagram, &Encoding);
    if (Datagram.size() <= SyslogParsedBytes)
        return whole;
    if (Encoding == TTextEncoding::Windows1252)
        return whole.left(SyslogParsedBytes);
    qsizetype end = SyslogParsedBytes;
    while (end > 0 && (static_cast<unsigned char>(Datagram.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(Datagram.constData(), end);
}

} // namespace

QString SyslogPeerText(const QHostAddress &Sender)
{
    bool isIPv4 = false;
    const quint32 v4 = Sender.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(v4).toString();
    QHostAddress plain(Sender);
    plain.setScopeId(QString());
    return plain.toString();
}

TSyslogMessage ParseSyslogMessage(const QByteArray &Datagram, const QHostAddress &Sender, const QDateTime &Received)
{
    TSyslogMessage message;
    message.Peer = SyslogPeerText(Sender);

    const QString text = ParsedText(Datagram, message.Encoding);

    qsizetype pos = PriorityLength(text, message.Priority);
    if (pos > 0 && ReadRfc5424(text, pos, message)) {
        if (!message.HasTimestamp)
            message.Timestamp = Received;
        DropLineEnds(message.Content);
        return message;
    }

    message.HasTimestamp = ReadTimestamp(text, pos, Received.date().year(), message.Timestamp);
    if (message.HasTimestamp) {
        pos += 16;
        const qsizetype blank = text.indexOf(u' ', pos);
        if (blank > pos) {
            const QString word = text.mid(pos, blank - pos);
            if (!word.contains(u':')) {
                message.Host = word;
                pos = blank + 1;
            }
        }
    } else {
        message.Timestamp = Received;
    }

    qsizetype end = pos;
    while (end < text.size() && end - pos < 32 && IsAlnum(text.at(end)))
        ++end;
    message.Process = text.mid(pos, end - pos);
    pos = end;

    if (!message.Process.isEmpty() && pos < text.size() && text.at(pos) == u'[') {
        const qsizetype close = text.indexOf(u']', pos + 1);
        if (close > 0) {
            message.Pid = text.mid(pos + 1, close - pos - 1);
            pos = close + 1;
        }
    }

    QString content = text.mid(pos);
    if (content.startsWith(u": "_s))
        content.remove(0, 2);
    else if (content.startsWith(u':') || content.startsWith(u' '))
        content.remove(0, 1);
    DropLineEnds(content);
    message.Content = content;
    return message;
}

QString SyslogConsoleLine(const TSyslogMessage &Message)
{
    return u"[SYSLOG]"_s + Message.Timestamp.toString(u"yyyy/M/d hh:mm:ss"_s) + u' ' + Message.Process + u' ' +
           Message.Content;
}

bool SyslogProcessAdmitted(const QString &Processes, const QString &Process)
{
    if (TrimBlanks(Processes).isEmpty())
        return true;
    return !Process.isEmpty() && Processes.contains(Process, Qt::CaseSensitive);
}

bool IsIPAddress(const QString &Text)
{
    int dots = 0;
    for (const QChar c : Text) {
        if (c == u'.')
            ++dots;
        else if (!IsDigit(c))
            return false;
    }
    return dots == 3;
}
