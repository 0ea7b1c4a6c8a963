#pragma once

#include "console/LogLine.h"

#include <QColor>
#include <QPalette>

// The colours a console draws its text in, derived from one background and one text colour (the desktop's
// palette, or the colours the user chose), so that light and dark desktops both read well: every text colour it
// gives has a contrast of at least MinContrast against the background (WCAG 2).
class TConsoleColors final
{
public:
    static constexpr double MinContrast = 4.5;

    // From the palette's Base and Text.
    explicit TConsoleColors(const QPalette &Palette);
    TConsoleColors(const QColor &Background, const QColor &Text);

    QColor Background() const { return FBackground; }
    QColor Text() const { return FText; }
    // Less prominent parts of a line: thread ids, dates.
    QColor Dim() const;
    // Lines of the user's own: the echo of a command sent.
    QColor Muted() const;
    // The type column of a server's log line.
    QColor Type(TLogLineType Type) const;
    // Warnings and errors (Normal gives Text()).
    QColor Severity(TLogSeverity Severity) const;
    // Wanted itself when it reads on the background, else the nearest colour of its hue that does.
    QColor Readable(const QColor &Wanted) const;

private:
    QColor FBackground;
    QColor FText;
};

// The contrast ratio of two colours after WCAG 2: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor &A, const QColor &B);
