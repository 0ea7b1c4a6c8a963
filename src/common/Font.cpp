/*
 * Converts between the stored font attributes, the QFont used to draw text, and the
 * comma-separated text form kept in the settings file. Point size and pixel height are related
 * through ScreenPixelsPerInch, so Height, SetHeight and FromQFont for pixel-sized fonts depend on
 * the primary screen of the running application. ToQFont and FromQFont carry only name, size, the
 * four styles, fixed pitch and antialiasing; Charset and Orientation are left out. TextToFont
 * reads the parts left to right and writes each into the font as it goes.
 */
#include "common/Font.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// MulDiv of the platform: a * b / c rounded to the nearest whole number, halves away from zero.
int MulDiv(int a, int b, int c)
{
    // A zero divisor yields -1 instead of dividing by zero; the callers here pass 72 or a
    // resolution of at least 1.
    if (c == 0)
        return -1;
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

int ScreenPixelsPerInch()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return 96;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 96;
    const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInch()));
    return dpi > 0 ? dpi : 96;
}

int TFont::Height() const
{
    // At 96 dpi, 8 points give 8 x 96 / 72 = 10.67, rounded to 11, so Height is -11.
    return -MulDiv(Size, ScreenPixelsPerInch(), 72);
}

void TFont::SetHeight(int height)
{
    // The inverse: SetHeight(-11) at 96 dpi gives -(-11 x 72 / 96) = -(-8.25 rounded to -8) = 8
    // points.
    Size = -MulDiv(height, 72, ScreenPixelsPerInch());
}

QFont TFont::ToQFont() const
{
    QFont font(Name);
    // A negative Size is taken as a pixel size; zero leaves the QFont's own size.
    if (Size > 0)
        font.setPointSize(Size);
    else if (Size < 0)
        font.setPixelSize(-Size);
    font.setBold(HasStyle(fsBold));
    font.setItalic(HasStyle(fsItalic));
    font.setUnderline(HasStyle(fsUnderline));
    font.setStrikeOut(HasStyle(fsStrikeOut));
    if (Pitch == TFontPitch::fpFixed)
        font.setFixedPitch(true);
    switch (Quality) {
    case TFontQuality::fqNonAntialiased:
        font.setStyleStrategy(QFont::NoAntialias);
        break;
    case TFontQuality::fqAntialiased:
    case TFontQuality::fqClearType:
    case TFontQuality::fqClearTypeNatural:
        font.setStyleStrategy(QFont::PreferAntialias);
        break;
    default:
        break;
    }
    return font;
}

TFont TFont::FromQFont(const QFont &font, TColor color)
{
    TFont result;
    result.Name = font.family();
    // A pixel-sized QFont becomes points: 16 pixels at 96 dpi give SetHeight(-16), which is 12
    // points; a font with neither size keeps the default 8.
    if (font.pointSize() > 0)
        result.Size = font.pointSize();
    else if (font.pixelSize() > 0)
        result.SetHeight(-font.pixelSize());
    result.SetStyle(fsBold, font.bold());
    result.SetStyle(fsItalic, font.italic());
    result.SetStyle(fsUnderline, font.underline());
    result.SetStyle(fsStrikeOut, font.strikeOut());
    result.Pitch = font.fixedPitch() ? TFontPitch::fpFixed : TFontPitch::fpDefault;
    // Only the non-antialiased strategy is read back; any other leaves Quality at fqDefault.
    if (font.styleStrategy() & QFont::NoAntialias)
        result.Quality = TFontQuality::fqNonAntialiased;
    result.Color = color;
    return result;
}

QString FontToText(const TFont &font)
{
    // Joined piece by piece: a name holding "%1" or the like must not take the place of a later part.
    const auto digit = [&font](TFontStyle style) { return font.HasStyle(style) ? u'1' : u'0'; };
    return font.Name + u',' + QString::number(font.Size) + u',' + digit(fsBold) + digit(fsItalic) + digit(fsUnderline) +
           digit(fsStrikeOut) + u',' + ColorToString(font.Color);
}

void TextToFont(const QString &text, TFont &font)
{
    if (text.isEmpty())
        return;
    const QString invalid = QStringLiteral("Invalid string to font conversion");
    QString rest = text;

    // For "Arial,10,1010,clRed" the name is "Arial", the size 10, bold and underline on, italic
    // and strike-out off, and "clRed" goes to StringToColor; a leading comma keeps the current
    // name.
    qsizetype comma = rest.indexOf(u',');
    if (comma < 0)
        throw EConvertError(invalid);
    if (comma > 0)
        font.Name = rest.left(comma);
    rest.remove(0, comma + 1);

    comma = rest.indexOf(u',');
    if (comma < 0)
        throw EConvertError(invalid);
    font.Size = StrToInt(rest.left(comma));
    rest.remove(0, comma + 1);

    // The style part must be exactly four characters before the next comma; any character other
    // than '1' counts as off.
    if (rest.indexOf(u',') != 4)
        throw EConvertError(invalid);
    font.Style = 0;
    font.SetStyle(fsBold, rest[0] == u'1');
    font.SetStyle(fsItalic, rest[1] == u'1');
    font.SetStyle(fsUnderline, rest[2] == u'1');
    font.SetStyle(fsStrikeOut, rest[3] == u'1');
    rest.remove(0, 5);

    font.Color = StringToColor(rest);
}
