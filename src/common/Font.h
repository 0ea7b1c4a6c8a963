#pragma once

#include "common/Colors.h"

#include <QFont>
#include <QString>

// Character-set numbers of the stored font attribute `Charset`.
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;

enum class TFontPitch
{
    fpDefault,
    fpVariable,
    fpFixed
};

enum class TFontQuality
{
    fqDefault,
    fqDraft,
    fqProof,
    fqNonAntialiased,
    fqAntialiased,
    fqClearType,
    fqClearTypeNatural
};

// Members of a font's style set, as bits of TFontStyles.
enum TFontStyle : unsigned
{
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8
};
using TFontStyles = unsigned;

// A font as the configuration stores it: nine attributes. `Height` (pixels, negative for a character height)
// is not kept on its own: it is derived from `Size` (points) at the screen's logical resolution, and setting
// it sets `Size`. A default TFont is the program's default font: "Tahoma", 8 points, clBlack, no style.
struct TFont
{
    int Charset = DEFAULT_CHARSET; // 0..255, the character-set number
    TColor Color = clBlack;
    QString Name = QStringLiteral("Tahoma");
    int Orientation = 0; // tenths of a degree
    TFontPitch Pitch = TFontPitch::fpDefault;
    int Size = 8; // points
    TFontStyles Style = 0;
    TFontQuality Quality = TFontQuality::fqDefault;

    // -(Size x pixels per inch / 72), to the nearest whole number.
    int Height() const;
    // Sets Size from a height in pixels at the screen's resolution.
    void SetHeight(int height);

    bool HasStyle(TFontStyle style) const { return (Style & style) != 0; }
    void SetStyle(TFontStyle style, bool on) { Style = on ? (Style | style) : (Style & ~static_cast<unsigned>(style)); }

    // The QFont to show text with (the colour is not part of it: use ColorToQColor(Color)).
    QFont ToQFont() const;
    // A font from a QFont chosen by the user; the colour is given separately.
    static TFont FromQFont(const QFont &font, TColor color = clBlack);

    bool operator==(const TFont &other) const = default;
};

// Logical pixels per inch of the primary screen; 96 without a screen or a GUI application.
int ScreenPixelsPerInch();

// The font text form "%s,%d,%d%d%d%d,%s": name, size in points, the digits of bold, italic, underline and
// strike-out, and the colour text form of the colour. "Tahoma,8,0000,clBlack" for the default font.
QString FontToText(const TFont &font);

// Changes the font to the one described by the font text form. An empty text changes nothing. Each part
// changes the font as soon as it is read, so a failure leaves the earlier parts changed. Throws EConvertError:
// "Invalid string to font conversion" for a missing comma or a style part that is not four characters, the
// integer conversion error for a size that is not a whole number, and the colour conversion error.
void TextToFont(const QString &text, TFont &font);
