/*
 * Converts between bytes and text in the code page described in the header, and picks UTF-8 or
 * that code page for received bytes. AnsiToText maps each byte to one character and ToAnsi maps it
 * back through kHigh, so every byte survives the round trip; the received-text functions build on
 * both.
 */
#include "common/Ansi.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

// Characters of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Direct for the ranges where the code page equals Latin-1; otherwise a linear search of kHigh,
// where entry index i gives byte 0x80 + i, and '?' when no entry matches.
char ToAnsi(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QString AnsiToText(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b));
    }
    return text;
}

QString AnsiToText(const QByteArray &bytes)
{
    return AnsiToText(bytes.constData(), bytes.size());
}

QByteArray TextToAnsi(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    const QChar *in = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = ToAnsi(in[i].unicode());
    return bytes;
}

QString ReceivedToText(QByteArrayView Bytes, TTextEncoding *Encoding)
{
    // Pure ASCII, including empty input, skips decoding and is reported as Windows-1252.
    const bool ascii =
        std::all_of(Bytes.begin(), Bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(Bytes);
        // Any invalid sequence rejects UTF-8 for the whole input: the lone byte 0xE9 fails and
        // falls through to the code page, giving U+00E9, while 0xC3 0xA9 decodes as UTF-8 to that
        // same character.
        if (!utf8.hasError()) {
            if (Encoding)
                *Encoding = TTextEncoding::Utf8;
            return text;
        }
    }
    if (Encoding)
        *Encoding = TTextEncoding::Windows1252;
    return AnsiToText(Bytes.data(), Bytes.size());
}

QByteArray TextToStoredBytes(const QString &Text, TTextEncoding Encoding)
{
    if (Encoding == TTextEncoding::Windows1252) {
        // The same test as ToAnsi, so when it passes TextToAnsi produces no "?".
        const bool fits = std::all_of(Text.begin(), Text.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return u < 0x80 || (u >= 0xA0 && u <= 0xFF) || std::find(kHigh.begin(), kHigh.end(), u) != kHigh.end();
        });
        if (fits)
            return TextToAnsi(Text);
    }
    return Text.toUtf8();
}
