/*
 * Tests the conversion between bytes in the Windows-1252 code page and QString. It also covers how
 * received bytes are decoded: as UTF-8 when the whole buffer is valid UTF-8, otherwise as
 * Windows-1252. Finally it checks how text is turned back into the bytes that are stored, in
 * whichever encoding was chosen.
 */
#include "common/Ansi.h"

#include <gtest/gtest.h>

// Even the five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90 and 0x9D) must
// map to a character and back. They map to the control character of the same number, as the table
// below shows.
TEST(Ansi, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = AnsiToText(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(TextToAnsi(text), all);
}

TEST(Ansi, MapsTheWindows1252Table)
{
    struct TCase
    {
        unsigned char Byte;
        char16_t Char;
    };
    // Only bytes 0x80 to 0x9F differ from Latin-1, for example 0x80 to the euro sign and 0x9F to
    // U+0178. Bytes from 0xA0 up map to the character of the same number.
    const TCase cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Byte);
        const QByteArray byte(1, static_cast<char>(c.Byte));
        EXPECT_EQ(AnsiToText(byte), QString(QChar(c.Char)));
        EXPECT_EQ(TextToAnsi(QString(QChar(c.Char))), byte);
    }
}

TEST(Ansi, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // Both the Cyrillic and the CJK character lack a byte, so each becomes one '?'.
    EXPECT_EQ(TextToAnsi(QStringLiteral("a\u0416b\u4E2D")), QByteArray("a?b?"));
    // A character outside the BMP is two UTF-16 units, each unknown.
    EXPECT_EQ(TextToAnsi(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("??"));
    // U+0100 is the first character past the Latin-1 range.
    EXPECT_EQ(TextToAnsi(QStringLiteral("\u0100")), QByteArray("?"));
}

TEST(Ansi, ReceivedTextIsUtf8WhenValidElseWindows1252)
{
    struct TCase
    {
        QByteArray Bytes;
        QString Text;
        TTextEncoding Encoding;
    };
    // Pure ASCII is valid UTF-8 but is still reported as Windows1252. Utf8 is reported only when
    // the bytes hold at least one valid multi-byte sequence. The last case shows that a single
    // invalid byte makes the whole buffer Windows-1252.
    const TCase cases[] = {
        {"plain", QStringLiteral("plain"), TTextEncoding::Windows1252},
        {"M\xC3\xBCller", QStringLiteral("M\u00FCller"), TTextEncoding::Utf8},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         QStringLiteral("Gr\u00FC\u00DF"
                        "e"),
         TTextEncoding::Utf8},
        {"\xD0\x9F\xD1\x80\xD0\xB8", QStringLiteral("\u041F\u0440\u0438"), TTextEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "a",
         QStringLiteral("\uFEFF"
                        "a"),
         TTextEncoding::Utf8},
        // not UTF-8: one character per byte
        {"M\xFCller \x80", QStringLiteral("M\u00FCller \u20AC"), TTextEncoding::Windows1252},
        {"\xC3", QStringLiteral("\u00C3"), TTextEncoding::Windows1252},                     // cut sequence
        {"\xC0\xAF", QStringLiteral("\u00C0\u00AF"), TTextEncoding::Windows1252},           // overlong "/"
        {"\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u20AC"), TTextEncoding::Windows1252}, // a surrogate
        {"\xC3\xBC\xFC", QStringLiteral("\u00C3\u00BC\u00FC"), TTextEncoding::Windows1252}, // decided as a whole
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bytes.toHex().toStdString());
        // The encoding starts at the opposite of the expected value, so each case proves that
        // ReceivedToText writes it.
        TTextEncoding encoding = c.Encoding == TTextEncoding::Utf8 ? TTextEncoding::Windows1252 : TTextEncoding::Utf8;
        EXPECT_EQ(ReceivedToText(c.Bytes, &encoding), c.Text);
        EXPECT_EQ(encoding, c.Encoding);
        // stored, the text gives back the bytes received
        EXPECT_EQ(TextToStoredBytes(c.Text, c.Encoding), c.Bytes);
    }
}

TEST(Ansi, StoredBytesNeverLoseACharacter)
{
    // A line whose characters all exist in Windows-1252 stays one byte per character: é becomes
    // 0xE9 and € becomes 0x80.
    EXPECT_EQ(TextToStoredBytes(QStringLiteral("caf\u00E9 \u20AC"), TTextEncoding::Windows1252),
              QByteArray("caf\xE9 \x80"));
    // a character Windows-1252 lacks makes the whole line UTF-8
    EXPECT_EQ(TextToStoredBytes(QStringLiteral("caf\u00E9 \u041F"), TTextEncoding::Windows1252),
              QByteArray("caf\xC3\xA9 \xD0\x9F"));
    // When the stored encoding is Utf8, the text is written as UTF-8 even though é alone would fit
    // in Windows-1252.
    EXPECT_EQ(TextToStoredBytes(QStringLiteral("caf\u00E9"), TTextEncoding::Utf8), QByteArray("caf\xC3\xA9"));
}
