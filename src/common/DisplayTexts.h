#pragma once

#include "common/Colors.h"
#include "common/Font.h"

#include <QString>

// How stored settings are shown to the user: in words, never in their stored text forms (FontToText,
// ColorToString), which stay what the settings file holds.

// The font in words: name and size, then its styles ("Tahoma 8 pt", "Courier New 11 pt, bold, italic"). The
// colour is not named: show the text in it.
QString FontDisplayText(const TFont &font);

// The colour in words: its name without the "cl" prefix and its RGB value ("Navy (#000080)", "Window (#FFFFFF)"),
// the RGB value alone for a colour without a name ("#0055FF"), "None" and "Default" for the two special values.
QString ColorDisplayText(TColor color);
