#pragma once

#include <QStringView>

#include <cstdint>

// What kind of thread wrote a server's log line: the type letter after the thread id ("s", "r", "p", "c", "m",
// "h"), shown as a word in the console's type column.
enum class TLogLineType : std::uint8_t
{
    None, // not a server's log line (a syslog line, a reply, a line that does not parse)
    Server,
    Reader,
    Proxy,
    Client,
    Monitor,
    Http,
    Other // a letter the console does not know
};

// How a line reads: errors and warnings are drawn apart from the rest.
enum class TLogSeverity : std::uint8_t
{
    Normal,
    Warning,
    Error
};
