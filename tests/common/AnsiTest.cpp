#include "common/Ansi.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(TextToAnsi(QStringLiteral("a\u0416b\u4E2D")), QByteArray("a?b?"));
    // A character outside the BMP is two UTF-16 units, each unknown.
    EXPECT_EQ(TextToAnsi(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("??"));
    EXPECT_EQ(TextToAnsi(QStringLiteral("\u0100")), QByteArray("?"));
}
