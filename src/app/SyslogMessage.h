#pragma once

#include "common/Ansi.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

// One syslog message as the receiver delivers it, read from a datagram after RFC 5424 or RFC 3164.
struct TSyslogMessage
{
    int Priority = -1;         // the priority number, -1 when the datagram had no valid priority part
    bool HasTimestamp = false; // false: the datagram had no valid timestamp and Timestamp is the time of receipt
    QDateTime Timestamp;       // local time; a time skipped by a change to summer time keeps its fields as written
    QString Host;              // empty when none was read
    QString Process;           // RFC 3164: leading ASCII letters and digits of the message, at most 32; RFC 5424: the
                               // APP-NAME (at most 48 printable ASCII characters); may be empty
    QString Pid;               // the text in square brackets after the process name, or the PROCID; empty when none
    QString MsgId;             // RFC 5424 only: the MSGID; empty when none
    QString StructuredData;    // RFC 5424 only: the structured data as written ("[id a=\"b\"]..."); empty when none
    QString Content;           // the rest of the message (RFC 5424: the MSG, without its byte-order mark)
    QString Peer;              // the sender's address as text
    TTextEncoding Encoding = TTextEncoding::Windows1252; // how the datagram was written (see ReceivedToText)
};

// Bytes read from one datagram at most; the parser looks at the first SyslogParsedBytes of them.
inline constexpr qsizetype SyslogMaxDatagram = 8192;
inline constexpr qsizetype SyslogParsedBytes = 1024;

// Reads a datagram: the first 1024 bytes as text, UTF-8 when the whole datagram is valid UTF-8, else Windows-1252
// (ReceivedToText; a UTF-8 character is never cut at the 1024th byte). A message after RFC 5424 ("<n>1 " followed
// by timestamp, host, app-name, procid, msgid, each "-" when nil, then structured data, "-" or "[..]" elements, and
// an optional blank and MSG) gives its fields; its timestamp ("2026-12-15T11:33:34.123+01:00", "Z" for UTC) is
// taken to local time. Any other datagram, and one whose RFC 5424 header is not well formed, is read after
// RFC 3164: an optional "<n>" priority, an
// optional "Mmm dd hh:mm:ss " timestamp (the day written "05" or " 5", taken in the year of Received), then a
// host name unless the word holds ":", the process name, an optional "[pid]", and the content after one leading
// ": ", ":" or blank. Line ends at the end of the content are dropped. Without a valid timestamp Received is the
// timestamp and no host name is read. Never fails.
TSyslogMessage ParseSyslogMessage(const QByteArray &Datagram, const QHostAddress &Sender, const QDateTime &Received);

// The sender's address as shown: dotted IPv4 (also for an IPv4 address mapped into IPv6), else the IPv6 text.
QString SyslogPeerText(const QHostAddress &Sender);

// The console line of a message: "[SYSLOG]" + time as "yyyy/m/d hh:mm:ss" + " " + process + " " + content.
QString SyslogConsoleLine(const TSyslogMessage &Message);

// True when a message of this process passes the process list: a blank list admits every message, otherwise the
// process name must occur in the list (case-sensitive substring; an empty name never does).
bool SyslogProcessAdmitted(const QString &Processes, const QString &Process);

// True when Text consists only of ASCII digits and dots and holds exactly three dots.
bool IsIPAddress(const QString &Text);
