/*
 * Converts colour values to and from their names, their text form and QColor. The 52-entry table
 * ColorNames backs both name lookups. ColorToString and StringToColor pair that table with the
 * integer parser TryStrToInt. ColorToQColor resolves system colours first from the running GUI
 * palette and then from the fixed kSystemRgb values.
 */
#include "common/Colors.h"

#include <QGuiApplication>
#include <QPalette>

const TColorName ColorNames[52] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clActiveBorder", clActiveBorder},
    {"clActiveCaption", clActiveCaption},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clBackground", clBackground},
    {"clBtnFace", clBtnFace},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clCaptionText", clCaptionText},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clGrayText", clGrayText},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clHotLight", clHotLight},
    {"clInactiveBorder", clInactiveBorder},
    {"clInactiveCaption", clInactiveCaption},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clInfoBk", clInfoBk},
    {"clInfoText", clInfoText},
    {"clMenu", clMenu},
    {"clMenuBar", clMenuBar},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuText", clMenuText},
    {"clNone", clNone},
    {"clScrollBar", clScrollBar},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
};

bool ColorToIdent(TColor color, QString &name)
{
    // Linear search; the first entry holding the value gives the name.
    for (const auto &entry : ColorNames) {
        if (entry.Value == color) {
            name = QString::fromLatin1(entry.Name);
            return true;
        }
    }
    return false;
}

bool IdentToColor(const QString &name, TColor &color)
{
    for (const auto &entry : ColorNames) {
        // The whole text is compared, so a name with blanks around it does not match, unlike the
        // numbers that TryStrToInt reads.
        if (name.compare(QLatin1StringView(entry.Name), Qt::CaseInsensitive) == 0) {
            color = entry.Value;
            return true;
        }
    }
    return false;
}

bool TryStrToInt(const QString &text, qint32 &value)
{
    // Blanks around the number are ignored; an empty or all-blank text fails.
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    int pos = 0;
    bool negative = false;
    if (s[0] == u'-' || s[0] == u'+') {
        negative = s[0] == u'-';
        ++pos;
    }
    if (pos < s.size() && s[pos] == u'$') {
        const QStringView digits = QStringView(s).mid(pos + 1);
        // At most 8 hex digits, so the value fits 32 bits: "$FFFFFFFF" becomes -1. A leading minus
        // negates modulo 2^32, so "-$1" also gives -1.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        value = static_cast<qint32>(negative ? 0u - v : v);
        return true;
    }
    const QStringView digits = QStringView(s).mid(pos);
    if (digits.isEmpty())
        return false;
    // Only digits may follow the sign, so the parse below sees digits alone; a second sign, as in
    // "--5", fails here.
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    // Too many digits for 64 bits set ok to false. The range check below then limits the result to
    // 32 bits, so "2147483648" fails while "-2147483648" is accepted.
    const qint64 v = digits.toLongLong(&ok, 10);
    if (!ok)
        return false;
    const qint64 signedValue = negative ? -v : v;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = static_cast<qint32>(signedValue);
    return true;
}

qint32 StrToInt(const QString &text)
{
    qint32 value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString ColorToString(TColor color)
{
    QString name;
    if (ColorToIdent(color, name))
        return name;
    // Cast to unsigned so that a system colour prints as 8 digits rather than with a minus sign:
    // an unnamed MakeSystemColor(0x19) gives "$FF000019".
    return QStringLiteral("$%1").arg(static_cast<quint32>(color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor StringToColor(const QString &text)
{
    TColor color = 0;
    if (IdentToColor(text, color))
        return color;
    // A name wins over a number; any other text throws from StrToInt.
    return StrToInt(text);
}

namespace {

// Light-theme values of the system colours (index 0..30), used without a GUI application.
constexpr quint32 kSystemRgb[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x0078D7, 0xF0F0F0,
};

QColor PaletteColor(int index)
{
    // qobject_cast yields null both without an application and with a plain QCoreApplication, so
    // only a GUI application's palette is consulted. Indices without a case also give an invalid
    // colour, so the caller falls back to the fixed table.
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app == nullptr)
        return {};
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 0x05: // clWindow
        return palette.color(QPalette::Base);
    case 0x08: // clWindowText
        return palette.color(QPalette::Text);
    case 0x0D: // clHighlight
        return palette.color(QPalette::Highlight);
    case 0x0E: // clHighlightText
        return palette.color(QPalette::HighlightedText);
    case 0x0F: // clBtnFace
        return palette.color(QPalette::Button);
    case 0x12: // clBtnText
        return palette.color(QPalette::ButtonText);
    case 0x11: // clGrayText
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 0x17: // clInfoText
        return palette.color(QPalette::ToolTipText);
    case 0x18: // clInfoBk
        return palette.color(QPalette::ToolTipBase);
    default:
        return {};
    }
}

} // namespace

QColor ColorToQColor(TColor color)
{
    const auto value = static_cast<quint32>(color);
    // A top byte of 0xFF marks a system colour, whose index is the low byte.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const int index = static_cast<int>(value & 0xFFu);
        const QColor fromPalette = PaletteColor(index);
        if (fromPalette.isValid())
            return fromPalette;
        // The fixed values are written as QRgb, with red in the high byte, not in TColor byte
        // order; an index past the table gives an invalid colour.
        if (static_cast<std::size_t>(index) < std::size(kSystemRgb))
            return QColor::fromRgb(static_cast<QRgb>(kSystemRgb[index]));
        return {};
    }
    // Any other non-zero top byte, as in clNone and clDefault, is not a direct colour.
    if ((value & 0xFF000000u) != 0)
        return {};
    // Red is the low byte: clNavy, 0x00800000, gives red 0, green 0, blue 0x80.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &color)
{
    // toRgb first converts colours held in other specs; red 0x12, green 0x34, blue 0x56 gives
    // 0x00563412.
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(static_cast<quint32>(rgb.red()) | (static_cast<quint32>(rgb.green()) << 8) |
                               (static_cast<quint32>(rgb.blue()) << 16));
}
