/*
 * Converts window placements to and from the element paths of TXmlStore, below "<FormName>\".
 * Rectangles are stored as "left,top,right,bottom" text and NormPos and MinMaxPos are written
 * twice, once keyed by desktop size, so a read prefers the value saved for the current desktop and
 * falls back to the plain one.
 */
#include "config/FormPlacement.h"

#include "config/XmlStore.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Trailing backslash separates the form name from the element name in store paths.
QString Base(const QString &FormName)
{
    return FormName + u'\\';
}

} // namespace

QString PlacementDesktopSuffix(const QSize &Desktop)
{
    return u"(%1x%2)"_s.arg(Desktop.width()).arg(Desktop.height());
}

// Example: a rectangle at (10,20) of size 100x200 gives "10,20,110,220".
QString PlacementRectText(const QRect &Rect)
{
    return u"%1,%2,%3,%4"_s.arg(Rect.left())
        .arg(Rect.top())
        .arg(Rect.left() + Rect.width())
        .arg(Rect.top() + Rect.height());
}

std::optional<QRect> PlacementTextRect(const QString &Text)
{
    const QStringList parts = Text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Comparisons are made in 64 bits; an empty or inverted rectangle such as "10,20,10,40" is
    // rejected.
    if (qint64(v[2]) <= qint64(v[0]) || qint64(v[3]) <= qint64(v[1]))
        return std::nullopt;
    return QRect(QPoint(v[0], v[1]), QSize(int(qint64(v[2]) - v[0]), int(qint64(v[3]) - v[1])));
}

void WriteFormPlacement(TXmlStore &Store, const QString &FormName, const TFormPlacement &Placement,
                        const QSize &Desktop)
{
    const QString base = Base(FormName);
    const QString suffix = PlacementDesktopSuffix(Desktop);
    const QString minMax = u"-1,-1,-1,-1"_s;
    const QString normPos = PlacementRectText(Placement.NormPos);
    // BeginUpdate and EndUpdate group the eight writes into one write of the file.
    Store.BeginUpdate();
    Store.WriteInteger(base + u"FormVersion"_s, 0);
    Store.WriteInteger(base + u"ShowCmd"_s, Placement.ShowCmd);
    Store.WriteInteger(base + u"Flags"_s, 0);
    Store.WriteInteger(base + u"PixelsPerInch"_s, Placement.PixelsPerInch);
    Store.WriteString(base + u"MinMaxPos"_s + suffix, minMax);
    Store.WriteString(base + u"MinMaxPos"_s, minMax);
    Store.WriteString(base + u"NormPos"_s + suffix, normPos);
    Store.WriteString(base + u"NormPos"_s, normPos);
    Store.EndUpdate();
}

std::optional<TFormPlacement> ReadFormPlacement(const TXmlStore &Store, const QString &FormName, const QSize &Desktop)
{
    const QString base = Base(FormName);
    QString text = Store.ReadString(base + u"NormPos"_s + PlacementDesktopSuffix(Desktop), QString());
    // An empty size-specific text, whether missing or stored empty, falls back to the plain
    // NormPos.
    if (text.isEmpty())
        text = Store.ReadString(base + u"NormPos"_s, QString());
    const auto rect = PlacementTextRect(text);
    if (!rect)
        return std::nullopt;
    TFormPlacement placement;
    placement.NormPos = *rect;
    placement.ShowCmd = Store.ReadInteger(base + u"ShowCmd"_s, PlacementShowNormal);
    // A missing PixelsPerInch keeps the struct default of 96.
    placement.PixelsPerInch = Store.ReadInteger(base + u"PixelsPerInch"_s, placement.PixelsPerInch);
    return placement;
}
