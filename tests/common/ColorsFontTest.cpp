/*
 * Tests the colour names and their values, the text form of a colour (a name or a $hex number),
 * and conversion to and from QColor. It also covers the TFont defaults, its comma-separated text
 * form and its size-to-height conversion at 96 pixels per inch. Last, it checks the words the
 * settings show for a font and a colour.
 */
#include "common/Colors.h"
#include "common/DisplayTexts.h"
#include "common/Font.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Names are lowercased before counting, so two names that differ only in case would show up as
// fewer than 52.
TEST(ColorsTest, FiftyTwoNamesEachWithItsOwnValue)
{
    QSet<QString> names;
    QSet<TColor> values;
    for (const TColorName &entry : ColorNames) {
        names.insert(QString::fromLatin1(entry.Name).toLower());
        values.insert(entry.Value);
        QString name;
        // ColorToIdent must give back the exact spelling from the table, not just any spelling
        // that matches.
        ASSERT_TRUE(ColorToIdent(entry.Value, name));
        EXPECT_EQ(name, QString::fromLatin1(entry.Name));
    }
    EXPECT_EQ(names.size(), 52);
    EXPECT_EQ(values.size(), 52);
}

TEST(ColorsTest, EveryNameHasItsPublishedValue)
{
    const struct
    {
        const char *Name;
        quint32 Value;
    } table[] = {
        {"clBlack", 0x00000000U},
        {"clMaroon", 0x00000080U},
        {"clGreen", 0x00008000U},
        {"clOlive", 0x00008080U},
        {"clNavy", 0x00800000U},
        {"clPurple", 0x00800080U},
        {"clTeal", 0x00808000U},
        {"clGray", 0x00808080U},
        {"clSilver", 0x00C0C0C0U},
        {"clRed", 0x000000FFU},
        {"clLime", 0x0000FF00U},
        {"clYellow", 0x0000FFFFU},
        {"clBlue", 0x00FF0000U},
        {"clFuchsia", 0x00FF00FFU},
        {"clAqua", 0x00FFFF00U},
        {"clWhite", 0x00FFFFFFU},
        {"clMoneyGreen", 0x00C0DCC0U},
        {"clSkyBlue", 0x00F0CAA6U},
        {"clCream", 0x00F0FBFFU},
        {"clMedGray", 0x00A4A0A0U},
        {"clActiveBorder", 0xFF00000AU},
        {"clActiveCaption", 0xFF000002U},
        {"clAppWorkSpace", 0xFF00000CU},
        {"clBackground", 0xFF000001U},
        {"clBtnFace", 0xFF00000FU},
        {"clBtnHighlight", 0xFF000014U},
        {"clBtnShadow", 0xFF000010U},
        {"clBtnText", 0xFF000012U},
        {"clCaptionText", 0xFF000009U},
        {"clDefault", 0x20000000U},
        {"clGradientActiveCaption", 0xFF00001BU},
        {"clGradientInactiveCaption", 0xFF00001CU},
        {"clGrayText", 0xFF000011U},
        {"clHighlight", 0xFF00000DU},
        {"clHighlightText", 0xFF00000EU},
        {"clHotLight", 0xFF00001AU},
        {"clInactiveBorder", 0xFF00000BU},
        {"clInactiveCaption", 0xFF000003U},
        {"clInactiveCaptionText", 0xFF000013U},
        {"clInfoBk", 0xFF000018U},
        {"clInfoText", 0xFF000017U},
        {"clMenu", 0xFF000004U},
        {"clMenuBar", 0xFF00001EU},
        {"clMenuHighlight", 0xFF00001DU},
        {"clMenuText", 0xFF000007U},
        {"clNone", 0x1FFFFFFFU},
        {"clScrollBar", 0xFF000000U},
        {"cl3DDkShadow", 0xFF000015U},
        {"cl3DLight", 0xFF000016U},
        {"clWindow", 0xFF000005U},
        {"clWindowFrame", 0xFF000006U},
        {"clWindowText", 0xFF000008U},
    };
    for (const auto &entry : table) {
        SCOPED_TRACE(entry.Name);
        TColor color = 0;
        ASSERT_TRUE(IdentToColor(QString::fromLatin1(entry.Name), color));
        EXPECT_EQ(static_cast<quint32>(color), entry.Value);
        EXPECT_EQ(ColorToString(color), QString::fromLatin1(entry.Name));
    }
}

// A value without a name is written as '$' and eight uppercase hex digits. 0xFF000019 lies among
// the 0xFF00.... values but has no name, so it too is written as hex.
TEST(ColorsTest, TextFormWritesNamesOrDollarHex)
{
    const struct
    {
        TColor Color;
        const char *Text;
    } cases[] = {
        {clBlack, "clBlack"},           {clWhite, "clWhite"},      {static_cast<TColor>(0xFF00000F), "clBtnFace"},
        {0x1FFFFFFF, "clNone"},         {0x20000000, "clDefault"}, {static_cast<TColor>(0xFF000019), "$FF000019"},
        {0x00123456, "$00123456"},      {0x00ABCDEF, "$00ABCDEF"}, {clMedGray, "clMedGray"},
        {cl3DDkShadow, "cl3DDkShadow"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ColorToString(c.Color), QString::fromLatin1(c.Text));
        EXPECT_EQ(StringToColor(QString::fromLatin1(c.Text)), c.Color);
    }
}

// TColor is signed 32-bit, so "$FFFFFFFF" reads as -1. In decimal, "-16777201" is 0xFF00000F,
// which is clBtnFace, and "1193046" is 0x00123456.
TEST(ColorsTest, TextFormReadsNamesInAnyCaseAndNumbers)
{
    const struct
    {
        const char *Text;
        TColor Color;
    } cases[] = {
        {"clred", clRed},          {"CLBLUE", clBlue},         {"$00FF0000", clBlue}, {"$ff", 0xFF},
        {"1193046", 0x00123456},   {"-16777201", clBtnFace},   {"$FFFFFFFF", -1},     {"0", clBlack},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(StringToColor(QString::fromLatin1(c.Text)), c.Color);
    }
    // Each of these throws: an empty string, an unknown name, a bare '$', nine hex digits,
    // trailing letters, one past INT32_MAX, a C-style 0x prefix, and a non-hex digit.
    for (const char *bad : {"", "red", "$", "$1FFFFFFFF", "12x", "2147483648", "0x10", "$G0"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StringToColor(QString::fromLatin1(bad)), EConvertError);
    }
}

TEST(ColorsTest, DirectColoursBecomeRgb)
{
    // Red is taken from the low byte: 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(ColorToQColor(0x00123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ColorToQColor(clRed), QColor(Qt::red));
    EXPECT_EQ(QColorToColor(QColor(0x56, 0x34, 0x12)), 0x00123456);
    // A system colour resolves to a valid QColor. clNone and clDefault give an invalid QColor,
    // which leaves the choice to the caller.
    EXPECT_TRUE(ColorToQColor(clWindow).isValid());
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_FALSE(ColorToQColor(clDefault).isValid());
}

TEST(FontTest, DefaultFontAndItsTextForm)
{
    TFont font;
    EXPECT_EQ(font.Name, QStringLiteral("Tahoma"));
    EXPECT_EQ(font.Size, 8);
    EXPECT_EQ(font.Color, clBlack);
    EXPECT_EQ(font.Charset, DEFAULT_CHARSET);
    // The text form is name, size, four style digits and colour. From the cases below, the digits
    // stand for bold, italic, underline and strike-out, in that order.
    EXPECT_EQ(FontToText(font), QStringLiteral("Tahoma,8,0000,clBlack"));
    font.Style = fsBold | fsUnderline;
    EXPECT_EQ(FontToText(font), QStringLiteral("Tahoma,8,1010,clBlack"));
    font.Style = fsItalic | fsStrikeOut;
    font.Color = 0x00123456;
    font.Size = 12;
    EXPECT_EQ(FontToText(font), QStringLiteral("Tahoma,12,0101,$00123456"));
    // Place markers in a name are text like any other.
    font.Name = QStringLiteral("Mono %1%2 %7");
    EXPECT_EQ(FontToText(font), QStringLiteral("Mono %1%2 %7,12,0101,$00123456"));
    TFont back;
    TextToFont(FontToText(font), back);
    EXPECT_EQ(back.Name, font.Name);
}

TEST(FontTest, HeightFollowsSizeAtNinetySixPixelsPerInch)
{
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    const struct
    {
        int Size;
        int Height;
    } cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Size);
        TFont font;
        font.Size = c.Size;
        EXPECT_EQ(font.Height(), c.Height);
        TFont back;
        back.SetHeight(c.Height);
        EXPECT_EQ(back.Size, c.Size);
    }
}

TEST(FontTest, TextToFontTable)
{
    struct TCase
    {
        const char *Text;
        const char *Error; // nullptr: accepted
        const char *After; // FontToText of the font afterwards (from the default font)
    };
    // Only the character '1' sets a style flag, so "0x1y" gives 0010. An empty name keeps Tahoma,
    // and an unknown colour name is read as an integer, which gives that error message. The After
    // column shows that fields read before the error stay in the font: "Arial,9,1000,nocolour"
    // keeps Arial, 9 and bold.
    const TCase cases[] = {
        {"Tahoma,8,1000,clRed", nullptr, "Tahoma,8,1000,clRed"},
        {"Tahoma,8,0000,$00123456", nullptr, "Tahoma,8,0000,$00123456"},
        {"Tahoma,8,0000,clred", nullptr, "Tahoma,8,0000,clRed"},
        {"Arial,12,1111,clNavy", nullptr, "Arial,12,1111,clNavy"},
        {",10,0x1y,1193046", nullptr, "Tahoma,10,0010,$00123456"},
        {"", nullptr, "Tahoma,8,0000,clBlack"},
        {"Tahoma,8,100,clRed", "Invalid string to font conversion", "Tahoma,8,0000,clBlack"},
        {"Arial", "Invalid string to font conversion", "Tahoma,8,0000,clBlack"},
        {"Arial,9", "Invalid string to font conversion", "Arial,8,0000,clBlack"},
        {"Arial,x,0000,clRed", "'x' is not a valid integer value", "Arial,8,0000,clBlack"},
        {"Arial,9,1000,nocolour", "'nocolour' is not a valid integer value", "Arial,9,1000,clBlack"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        TFont font;
        if (c.Error == nullptr) {
            TextToFont(QString::fromLatin1(c.Text), font);
        } else {
            // EConvertError is caught by type, so any other exception escapes and fails the test.
            try {
                TextToFont(QString::fromLatin1(c.Text), font);
                ADD_FAILURE() << "no exception";
            } catch (const EConvertError &e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.Error));
            }
        }
        EXPECT_EQ(FontToText(font), QString::fromLatin1(c.After));
    }
}

TEST(FontTest, QFontConversionKeepsNameSizeAndStyle)
{
    TFont font;
    font.Name = QStringLiteral("DejaVu Sans Mono");
    font.Size = 11;
    font.Style = fsBold | fsStrikeOut;
    font.Pitch = TFontPitch::fpFixed;
    // ToQFont carries the point size straight over, as 11 stays 11.
    const QFont qfont = font.ToQFont();
    EXPECT_EQ(qfont.family(), font.Name);
    EXPECT_EQ(qfont.pointSize(), 11);
    EXPECT_TRUE(qfont.bold());
    EXPECT_FALSE(qfont.italic());
    EXPECT_TRUE(qfont.strikeOut());
    // A QFont has no colour, so FromQFont takes one separately. The result must equal the original
    // font in every compared field, with only the colour replaced.
    const TFont back = TFont::FromQFont(qfont, clMaroon);
    EXPECT_EQ(back, [&] {
        TFont expected = font;
        expected.Color = clMaroon;
        return expected;
    }());
}

} // namespace

// What the settings show of a stored font and colour: words, not the stored text forms.
TEST(ColorsFont, DisplayTexts)
{
    TFont styled;
    styled.Name = QStringLiteral("Courier New");
    styled.Size = 11;
    styled.SetStyle(fsBold, true);
    styled.SetStyle(fsStrikeOut, true);
    // The display text is the name, the size with "pt", then each set style as a word.
    EXPECT_EQ(FontDisplayText(TFont()), QStringLiteral("Tahoma 8 pt"));
    EXPECT_EQ(FontDisplayText(styled), QStringLiteral("Courier New 11 pt, bold, strike-out"));
    const struct
    {
        TColor Color;
        const char *Text;
    } colours[] = {
        {clNavy, "Navy (#000080)"}, {clWhite, "White (#FFFFFF)"}, {0x00FF5500, "#0055FF"},
        {clNone, "None"},           {clDefault, "Default"},
    };
    for (const auto &c : colours) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ColorDisplayText(c.Color), QString::fromLatin1(c.Text));
    }
    // a system colour is named and shows what it stands for
    EXPECT_TRUE(ColorDisplayText(clWindow).startsWith(QStringLiteral("Window (#")));
}
