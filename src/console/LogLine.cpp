#include "console/LogLine.h"

#include <iterator>

namespace {

// The words that tell how a message reads, the only place they are kept.
struct TSeverityWord
{
    QStringView Word; // lower case
    TLogSeverity Severity;
};
constexpr TSeverityWord SeverityWords[] = {
    {u"error", TLogSeverity::Error},      {u"failed", TLogSeverity::Error},      {u"invalid", TLogSeverity::Error},
    {u"rejected", TLogSeverity::Warning}, {u"not found", TLogSeverity::Warning}, {u"timeout", TLogSeverity::Warning},
};

// The first letters of the words, as bits by letter ('a' is bit 1).
constexpr unsigned FirstLetters = [] {
    unsigned bits = 0;
    for (const TSeverityWord &w : SeverityWords)
        bits |= 1u << (w.Word[0].unicode() & 31);
    return bits;
}();

bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

bool IsHexDigit(QChar C)
{
    return IsDigit(C) || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f');
}

bool IsWordChar(QChar C)
{
    const char16_t c = C.unicode();
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    return C.isLetterOrNumber();
}

char16_t AsciiLower(QChar C)
{
    const char16_t c = C.unicode();
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Reads Text from Pos on, moving Pos past what it read.
class TReader
{
public:
    explicit TReader(QStringView Text) : FText(Text) {}

    int Pos = 0;

    bool AtEnd() const { return Pos >= FText.size(); }
    QChar Peek(int Ahead = 0) const { return Pos + Ahead < FText.size() ? FText[Pos + Ahead] : QChar(); }
    bool Take(QStringView Literal)
    {
        if (!FText.mid(Pos).startsWith(Literal))
            return false;
        Pos += int(Literal.size());
        return true;
    }
    bool Take(QChar C)
    {
        if (Peek() != C || AtEnd())
            return false;
        ++Pos;
        return true;
    }
    // MinDigits to MaxDigits decimal digits; their value in Value.
    bool Number(int MinDigits, int MaxDigits, int &Value)
    {
        int n = 0;
        Value = 0;
        while (n < MaxDigits && !AtEnd() && IsDigit(Peek())) {
            Value = Value * 10 + (Peek().unicode() - u'0');
            ++Pos;
            ++n;
        }
        return n >= MinDigits;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && Peek() == u' ')
            ++Pos;
    }

private:
    QStringView FText;
};

// "YYYY/M/D HH:MM:SS" (month and day of one or two digits).
bool ReadDateTime(TReader &R, TLogLine &Line)
{
    const int dateStart = R.Pos;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!R.Number(4, 4, year) || !R.Take(u'/') || !R.Number(1, 2, month) || !R.Take(u'/') || !R.Number(1, 2, day))
        return false;
    Line.Date = TLogSpan{dateStart, R.Pos - dateStart};
    Line.DateValue = (year * 100 + month) * 100 + day;
    if (!R.Take(u' '))
        return false;
    const int timeStart = R.Pos;
    int value = 0;
    if (!R.Number(2, 2, value) || !R.Take(u':') || !R.Number(2, 2, value) || !R.Take(u':') || !R.Number(2, 2, value))
        return false;
    Line.Time = TLogSpan{timeStart, R.Pos - timeStart};
    return true;
}

// "TTTTTTTT t " (or "TTTTTTTT  " for a thread the server knows no type of; the id may be padded with blanks), then an
// optional "(module)" and the message. Without a thread id the rest is the message. Always succeeds.
void ReadServerText(QStringView Text, TReader &R, TLogLine &Line)
{
    const int start = R.Pos;
    // eight places, the digits padded with zeros (or blanks, as the status reply pads them)
    int blanks = 0;
    while (blanks < 7 && R.Peek(blanks) == u' ')
        ++blanks;
    int hex = blanks;
    while (hex < 8 && IsHexDigit(R.Peek(hex)))
        ++hex;
    const bool thread =
        hex == 8 && R.Peek(8) == u' ' && R.Pos + 9 < Text.size() && (R.Peek(10) == u' ' || R.Pos + 10 == Text.size());
    if (thread) {
        Line.ThreadId = TLogSpan{R.Pos + blanks, 8 - blanks};
        const QChar letter = R.Peek(9);
        if (letter != u' ') {
            Line.TypeLetter = TLogSpan{R.Pos + 9, 1};
            Line.Type = LogLineTypeOf(letter);
        }
        R.Pos += 10;
        R.SkipBlanks();
        // "(module) ", the module right-aligned in ten places: no blank inside it
        if (R.Peek() == u'(') {
            int close = R.Pos + 1;
            while (close < Text.size() && Text[close] != u')' && Text[close] != u' ' && Text[close] != u'(')
                ++close;
            if (close < Text.size() && Text[close] == u')' && close > R.Pos + 1 &&
                (close + 1 == Text.size() || Text[close + 1] == u' ')) {
                Line.Module = TLogSpan{R.Pos + 1, close - R.Pos - 1};
                R.Pos = close + 1;
                R.SkipBlanks();
                if (Line.Module.Of(Text) == u"-" && Text.mid(R.Pos).startsWith(u"-- Skipped ")) {
                    Line.Skipped = true;
                    Line.Module = TLogSpan{};
                }
            }
        }
    } else {
        R.Pos = start;
    }
    Line.Message = TLogSpan{R.Pos, int(Text.size()) - R.Pos};
}

} // namespace

TLogLineType LogLineTypeOf(QChar Letter)
{
    switch (Letter.unicode()) {
    case u's':
        return TLogLineType::Server;
    case u'r':
        return TLogLineType::Reader;
    case u'p':
        return TLogLineType::Proxy;
    case u'c':
        return TLogLineType::Client;
    case u'm':
        return TLogLineType::Monitor;
    case u'h':
        return TLogLineType::Http;
    default:
        return TLogLineType::Other;
    }
}

QStringView LogLineTypeWord(TLogLineType Type)
{
    switch (Type) {
    case TLogLineType::Server:
        return u"server";
    case TLogLineType::Reader:
        return u"reader";
    case TLogLineType::Proxy:
        return u"proxy";
    case TLogLineType::Client:
        return u"client";
    case TLogLineType::Monitor:
        return u"monitor";
    case TLogLineType::Http:
        return u"http";
    case TLogLineType::None:
    case TLogLineType::Other:
        break;
    }
    return {};
}

bool ParseLogLine(QStringView Text, TLogLine &Line)
{
    Line = TLogLine{};
    TReader r(Text);
    if (r.Take(u"[LOG")) {
        const int start = r.Pos;
        int counter = 0;
        if (!r.Number(1, 6, counter) || !r.Take(u']'))
            return false;
        Line.Counter = TLogSpan{start, r.Pos - 1 - start};
        if (!ReadDateTime(r, Line) || !r.Take(u' '))
            return false;
        ReadServerText(Text, r, Line);
        return true;
    }
    if (r.Take(u"[SYSLOG]")) {
        Line.Syslog = true;
        if (!ReadDateTime(r, Line) || !r.Take(u' '))
            return false;
        const int process = r.Pos;
        while (!r.AtEnd() && r.Peek() != u' ')
            ++r.Pos;
        Line.Process = TLogSpan{process, r.Pos - process};
        if (!r.Take(u' '))
            return false;
        ReadServerText(Text, r, Line);
        if (!Line.ThreadId.Present() && Line.Process.Present()) {
            // not OSCam's: the process name is part of what the line says
            Line.Message = TLogSpan{process, int(Text.size()) - process};
        }
        return true;
    }
    return false;
}

TLogSeverity LogSeverity(QStringView Message)
{
    // one pass: at the start of each word, the words that begin with its letter
    TLogSeverity result = TLogSeverity::Normal;
    const char16_t *text = Message.utf16();
    const qsizetype size = Message.size();
    bool inWord = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        const bool wordChar = IsWordChar(QChar(c));
        const bool start = wordChar && !inWord;
        inWord = wordChar;
        const char16_t first = AsciiLower(QChar(c));
        if (!start || first < u'a' || first > u'z' || !(FirstLetters & (1u << (first & 31))))
            continue;
        for (const TSeverityWord &w : SeverityWords) {
            const qsizetype length = w.Word.size();
            if (w.Word[0] != first || w.Severity <= result || size - i < length)
                continue;
            qsizetype k = 1;
            while (k < length && AsciiLower(QChar(text[i + k])) == w.Word[k].unicode())
                ++k;
            if (k < length)
                continue;
            qsizetype end = i + k;
            if (end < size && AsciiLower(QChar(text[end])) == u's')
                ++end; // "errors", "timeouts"
            if (end < size && IsWordChar(QChar(text[end])))
                continue;
            result = w.Severity;
            if (result == TLogSeverity::Error)
                return result;
        }
    }
    return result;
}
