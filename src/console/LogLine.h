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

// A part of a line: its first character and its length, in UTF-16 code units of the text parsed. Length 0: the
// line has no such part.
struct TLogSpan
{
    int Start = 0;
    int Length = 0;

    bool Present() const { return Length > 0; }
    int End() const { return Start + Length; }
    QStringView Of(QStringView Text) const { return Text.mid(Start, Length); }
};

// A server's log line taken apart, as offsets into the text it was parsed from (nothing is copied):
//
//   [LOGnnn]YYYY/MM/DD HH:MM:SS TTTTTTTT t (module) message           (a line of the monitor link)
//   [SYSLOG]YYYY/M/D HH:MM:SS process TTTTTTTT t (module) message     (a line of the syslog relay)
//
// The thread id, type letter and module are absent where the line has none: OSCam writes some lines without a
// module, and a syslog line of another program has neither thread nor type (its message then starts at the process
// name, so nothing of the line is lost). A text that channel names were appended to ("... - Channel") parses the
// same, the name being part of the message.
struct TLogLine
{
    TLogSpan Counter;    // "nnn" of "[LOGnnn]"; absent on a syslog line
    TLogSpan Date;       // "YYYY/MM/DD" ("YYYY/M/D" on a syslog line)
    TLogSpan Time;       // "HH:MM:SS"
    TLogSpan Process;    // a syslog line's process name ("oscam"); may be empty
    TLogSpan ThreadId;   // the eight hexadecimal digits of the thread id
    TLogSpan TypeLetter; // "s", "r", "p", "c", "m", "h", ... (absent when the server wrote a blank)
    TLogSpan Module;     // the module without its parentheses ("reader")
    TLogSpan Message;    // the rest, without the blanks before it; may be empty
    TLogLineType Type = TLogLineType::None;
    bool Syslog = false;
    // The server's "-- Skipped N duplicated log lines --" (written with the module "-", which is not kept).
    bool Skipped = false;
    // The date as YYYYMMDD, to compare the dates of two lines whatever their padding.
    int DateValue = 0;
};

// Takes Text apart as a server's log line or a syslog line of the console (see TLogLine); false, with Line
// unspecified, when Text is neither. No allocation: cheap enough to run for every row painted.
bool ParseLogLine(QStringView Text, TLogLine &Line);

// The type of a type letter: s server, r reader, p proxy, c client, m monitor, h http, any other letter Other.
TLogLineType LogLineTypeOf(QChar Letter);
// The word the type column shows: "server", "reader", "proxy", "client", "monitor", "http"; for Other and None
// empty (the letter itself is shown for Other).
QStringView LogLineTypeWord(TLogLineType Type);

// How a message reads, by the words in it, found without regard to case as whole words (or their plural):
// "error", "failed" and "invalid" make an error, "rejected", "not found" and "timeout" a warning; an error wins over
// a warning. No allocation.
TLogSeverity LogSeverity(QStringView Message);
