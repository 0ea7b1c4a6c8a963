#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class TXmlStore;

// Show commands as the placement store records them.
inline constexpr int PlacementShowNormal = 1;
inline constexpr int PlacementShowMinimized = 2;
inline constexpr int PlacementShowMaximized = 3;

// The placement of one window as the placement store keeps it below "<FormName>\".
struct TFormPlacement
{
    int ShowCmd = PlacementShowNormal;
    int PixelsPerInch = 96;
    // Position and size of the window in its normal state.
    QRect NormPos;
};

// The desktop size as the store appends it to MinMaxPos and NormPos: "(<width>x<height>)".
QString PlacementDesktopSuffix(const QSize &Desktop);

// "left,top,right,bottom" (right = left + width, bottom = top + height).
QString PlacementRectText(const QRect &Rect);
// The rectangle of a "left,top,right,bottom" text; nothing unless it holds four whole numbers with right above
// left and bottom above top.
std::optional<QRect> PlacementTextRect(const QString &Text);

// Writes the placement below "<FormName>\" in this order: FormVersion (0), ShowCmd, Flags (0), PixelsPerInch,
// MinMaxPos (-1,-1,-1,-1) and NormPos, each of the last two first under its name followed by the desktop
// suffix and then under its plain name. The file is written once, at the end.
void WriteFormPlacement(TXmlStore &Store, const QString &FormName, const TFormPlacement &Placement,
                        const QSize &Desktop);

// Reads the placement below "<FormName>\", NormPos preferring the element for this desktop size; nothing when no
// readable NormPos is stored.
std::optional<TFormPlacement> ReadFormPlacement(const TXmlStore &Store, const QString &FormName, const QSize &Desktop);
