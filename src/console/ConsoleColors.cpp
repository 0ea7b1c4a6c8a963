#include "console/ConsoleColors.h"

TConsoleColors::TConsoleColors(const QPalette &Palette)
    : TConsoleColors(Palette.color(QPalette::Base), Palette.color(QPalette::Text))
{}

TConsoleColors::TConsoleColors(const QColor &Background, const QColor &Text) : FBackground(Background), FText(Text) {}

QColor TConsoleColors::Dim() const
{
    return FText;
}

QColor TConsoleColors::Muted() const
{
    return FText;
}

QColor TConsoleColors::Type(TLogLineType) const
{
    return FText;
}

QColor TConsoleColors::Severity(TLogSeverity) const
{
    return FText;
}

QColor TConsoleColors::Readable(const QColor &Wanted) const
{
    return Wanted;
}

double ContrastRatio(const QColor &, const QColor &)
{
    return 1;
}
