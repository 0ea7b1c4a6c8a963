/*
 * Turns a stored font and a stored colour into the words the user sees, using the colour helpers
 * for names and RGB values.
 */
#include "common/DisplayTexts.h"

QString FontDisplayText(const TFont &font)
{
    QString text = font.Name + u' ' + QString::number(font.Size) + QStringLiteral(" pt");
    // Styles are appended in this fixed order, so bold always comes before italic, underline and
    // strike-out.
    const struct
    {
        TFontStyle Style;
        const char *Word;
    } styles[] = {{fsBold, "bold"}, {fsItalic, "italic"}, {fsUnderline, "underline"}, {fsStrikeOut, "strike-out"}};
    for (const auto &s : styles) {
        if (font.HasStyle(s.Style))
            text += QStringLiteral(", ") + QString::fromLatin1(s.Word);
    }
    return text;
}

QString ColorDisplayText(TColor color)
{
    if (color == clNone)
        return QStringLiteral("None");
    if (color == clDefault)
        return QStringLiteral("Default");
    const QString rgb = ColorToQColor(color).name(QColor::HexRgb).toUpper();
    QString name;
    if (!ColorToIdent(color, name))
        return rgb;
    // A name from ColorToIdent loses its "cl": clNavy with RGB #000080 gives "Navy (#000080)".
    if (name.startsWith(QStringLiteral("cl")))
        name = name.mid(2);
    return name + QStringLiteral(" (") + rgb + u')';
}
