#include "app/SyslogMessage.h"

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

    const QByteArray head = Datagram.left(SyslogParsedBytes);
    QString text;
    text.reserve(head.size());
    for (const char byte : head) {
        const auto b = static_cast<unsigned char>(byte);
        text += QChar(b > 127 ? u'?' : char16_t(b));
    }

    qsizetype pos = PriorityLength(text, message.Priority);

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
    while (!content.isEmpty() && (content.back() == u'\n' || content.back() == u'\r' || content.back() == u'\0'))
        content.chop(1);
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
