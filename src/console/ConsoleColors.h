#pragma once

#include "console/LogLine.h"

#include <QColor>
#include <QPalette>

#include <array>
#include <initializer_list>

// The colours a console draws its text in, derived from one background and one text colour (the desktop's
// palette, or the colours the user chose), so that light and dark desktops both read well: every text colour it
// gives has a contrast of at least MinContrast against the background (WCAG 2). Text() is the text colour as
// given; the colours derived from it follow a text colour made readable first. Everything but Readable is worked
// out once in the constructor, so a console builds one whenever its palette changes and asks it while painting.
class TConsoleColors final
{
public:
    static constexpr double MinContrast = 4.5;

    // From the palette's Base and Text.
    explicit TConsoleColors(const QPalette &Palette);
    TConsoleColors(const QColor &Background, const QColor &Text);

    QColor Background() const { return FBackground; }
    QColor Text() const { return FText; }
    // Less prominent parts of a line: thread ids, dates. Between the text and the background, yet readable.
    QColor Dim() const { return FDim; }
    // Lines of the user's own: the echo of a command sent. A greyish blue, apart from the text and from Dim.
    QColor Muted() const { return FMuted; }
    // The type column of a server's log line: a hue of its own per type; None gives Text().
    QColor Type(TLogLineType Type) const;
    // Warnings (amber) and errors (red); Normal gives Text().
    QColor Severity(TLogSeverity Severity) const;
    // Wanted itself when it reads on the background, else the nearest colour of its hue that does (its lightness
    // changed, as little as will do); an invalid colour gives the text colour made readable. Costs three table
    // look-ups for a colour that reads, a short search else.
    QColor Readable(const QColor &Wanted) const;

private:
    QColor FBackground;
    QColor FText;
    QColor FDim;
    QColor FMuted;
    QColor FWarning;
    QColor FError;
    std::array<QColor, 8> FTypes;
};

// The contrast ratio of two colours after WCAG 2: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor &A, const QColor &B);
// The relative luminance of a colour after WCAG 2 (sRGB made linear): 0 for black to 1 for white.
double RelativeLuminance(const QColor &Colour);
// Wanted itself when its contrast against each of Backgrounds is at least MinRatio, else the nearest colour of its
// hue and saturation, darker or lighter, that has it (for a table's rows and alternate rows, pass both). When no
// colour of its hue reads on all of them (backgrounds on both sides of it), black or white, whichever reads better.
QColor ReadableColor(const QColor &Wanted, std::initializer_list<QColor> Backgrounds,
                     double MinRatio = TConsoleColors::MinContrast);
