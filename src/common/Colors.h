#pragma once

#include "common/Exception.h"

#include <QColor>
#include <QString>
#include <QtGlobal>

// Colours as 32-bit values: $00BBGGRR for a direct colour, $FF0000nn for the system colour with index nn, and
// the two special values clNone and clDefault. Each of the 52 named values has exactly one name.
using TColor = qint32;

constexpr TColor MakeSystemColor(int index)
{
    return static_cast<TColor>(0xFF000000u | static_cast<quint32>(index));
}

constexpr TColor clBlack = 0x00000000;
constexpr TColor clMaroon = 0x00000080;
constexpr TColor clGreen = 0x00008000;
constexpr TColor clOlive = 0x00008080;
constexpr TColor clNavy = 0x00800000;
constexpr TColor clPurple = 0x00800080;
constexpr TColor clTeal = 0x00808000;
constexpr TColor clGray = 0x00808080;
constexpr TColor clSilver = 0x00C0C0C0;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clLime = 0x0000FF00;
constexpr TColor clYellow = 0x0000FFFF;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clFuchsia = 0x00FF00FF;
constexpr TColor clAqua = 0x00FFFF00;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clMoneyGreen = 0x00C0DCC0;
constexpr TColor clSkyBlue = 0x00F0CAA6;
constexpr TColor clCream = 0x00F0FBFF;
constexpr TColor clMedGray = 0x00A4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clScrollBar = MakeSystemColor(0x00);
constexpr TColor clBackground = MakeSystemColor(0x01);
constexpr TColor clActiveCaption = MakeSystemColor(0x02);
constexpr TColor clInactiveCaption = MakeSystemColor(0x03);
constexpr TColor clMenu = MakeSystemColor(0x04);
constexpr TColor clWindow = MakeSystemColor(0x05);
constexpr TColor clWindowFrame = MakeSystemColor(0x06);
constexpr TColor clMenuText = MakeSystemColor(0x07);
constexpr TColor clWindowText = MakeSystemColor(0x08);
constexpr TColor clCaptionText = MakeSystemColor(0x09);
constexpr TColor clActiveBorder = MakeSystemColor(0x0A);
constexpr TColor clInactiveBorder = MakeSystemColor(0x0B);
constexpr TColor clAppWorkSpace = MakeSystemColor(0x0C);
constexpr TColor clHighlight = MakeSystemColor(0x0D);
constexpr TColor clHighlightText = MakeSystemColor(0x0E);
constexpr TColor clBtnFace = MakeSystemColor(0x0F);
constexpr TColor clBtnShadow = MakeSystemColor(0x10);
constexpr TColor clGrayText = MakeSystemColor(0x11);
constexpr TColor clBtnText = MakeSystemColor(0x12);
constexpr TColor clInactiveCaptionText = MakeSystemColor(0x13);
constexpr TColor clBtnHighlight = MakeSystemColor(0x14);
constexpr TColor cl3DDkShadow = MakeSystemColor(0x15);
constexpr TColor cl3DLight = MakeSystemColor(0x16);
constexpr TColor clInfoText = MakeSystemColor(0x17);
constexpr TColor clInfoBk = MakeSystemColor(0x18);
constexpr TColor clHotLight = MakeSystemColor(0x1A);
constexpr TColor clGradientActiveCaption = MakeSystemColor(0x1B);
constexpr TColor clGradientInactiveCaption = MakeSystemColor(0x1C);
constexpr TColor clMenuHighlight = MakeSystemColor(0x1D);
constexpr TColor clMenuBar = MakeSystemColor(0x1E);

// The colour names in table order, with their values.
struct TColorName
{
    const char *Name;
    TColor Value;
};
extern const TColorName ColorNames[52];

// The name of a colour from the table; false when the value has none.
bool ColorToIdent(TColor color, QString &name);
// The value of a colour name, compared without regard to letter case; false when it is not in the table.
bool IdentToColor(const QString &name, TColor &color);

// Whole number in decimal (optional sign) or, after "$", in hexadecimal (up to 8 digits, taken as 32 bits).
// Throws EConvertError ("'x' is not a valid integer value") for any other text.
qint32 StrToInt(const QString &text);
// As StrToInt, but gives false instead of throwing.
bool TryStrToInt(const QString &text, qint32 &value);

// The colour text form: the colour's name, else "$" and 8 upper-case hexadecimal digits.
QString ColorToString(TColor color);
// Reads the colour text form: a name (any case), else a whole number (decimal, or hexadecimal after "$").
// Throws EConvertError for any other text.
TColor StringToColor(const QString &text);

// The colour to show on screen. System colours map to the palette of the running GUI application (fixed
// light-theme values without one); clNone and clDefault give an invalid QColor (the caller's own default).
QColor ColorToQColor(TColor color);
// The direct colour ($00BBGGRR) of a QColor; alpha is dropped.
TColor QColorToColor(const QColor &color);
