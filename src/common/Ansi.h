#pragma once

#include <QByteArray>
#include <QString>

// The 8-bit code page of the monitor wire, the log files, the channel list and the rule exchange file:
// Windows-1252, with the five bytes it leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) mapped to the C1
// controls of the same value, so that every byte 0..255 survives bytes -> text -> bytes.

// Bytes to text; never fails.
QString AnsiToText(const QByteArray &bytes);
QString AnsiToText(const char *data, qsizetype size);

// Text to bytes, one byte per UTF-16 unit; a character the code page lacks becomes "?".
QByteArray TextToAnsi(const QString &text);
