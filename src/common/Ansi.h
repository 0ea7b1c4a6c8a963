#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The 8-bit code page of the monitor wire, the log files, the channel list and the rule exchange file:
// Windows-1252, with the five bytes it leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) mapped to the C1
// controls of the same value, so that every byte 0..255 survives bytes -> text -> bytes.

// Bytes to text; never fails.
QString AnsiToText(const QByteArray &bytes);
QString AnsiToText(const char *data, qsizetype size);

// Text to bytes, one byte per UTF-16 unit; a character the code page lacks becomes "?".
QByteArray TextToAnsi(const QString &text);

// How a received text was written: in the code page above, or in UTF-8.
enum class TTextEncoding
{
    Windows1252,
    Utf8,
};

// Received bytes (a monitor line, a syslog message) to text, decided for the bytes as a whole: bytes that are valid
// UTF-8 and hold a byte above 127 are read as UTF-8, all others as Windows-1252 (plain ASCII is the same in both and
// counts as Windows-1252). A UTF-8 byte-order mark is kept as U+FEFF. Encoding, when given, tells which was used.
// Never fails.
QString ReceivedToText(QByteArrayView Bytes, TTextEncoding *Encoding = nullptr);

// The bytes a received text is stored as (log files): UTF-8 for a text received in UTF-8; Windows-1252 for one
// received so, unless it holds a character the code page lacks (a channel name added to it, say), which makes the
// whole text UTF-8 rather than lose the character to "?". A text that went through ReceivedToText unchanged gives
// back the bytes received.
QByteArray TextToStoredBytes(const QString &Text, TTextEncoding Encoding);
