#include "console/ConsoleColors.h"

#include <algorithm>
#include <cmath>

namespace {

// A sRGB channel (0..255) made linear, worked out once.
const std::array<double, 256> &LinearChannels()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double c = double(i) / 255;
            t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double Luminance(QRgb Rgb)
{
    const std::array<double, 256> &linear = LinearChannels();
    return 0.2126 * linear[std::size_t(qRed(Rgb))] + 0.7152 * linear[std::size_t(qGreen(Rgb))] +
           0.0722 * linear[std::size_t(qBlue(Rgb))];
}

// A bit above the ratio asked for, so that rounding never leaves a colour found just below it.
constexpr double RatioMargin = 1e-6;

// The luminances that read on a background: at most Low (darker) or at least High (lighter); Low below 0 or High
// above 1 when that side cannot read.
struct TBounds
{
    double Low;
    double High;
};

TBounds BoundsOn(double BackgroundLuminance, double Ratio)
{
    const double ratio = Ratio + RatioMargin;
    return {(BackgroundLuminance + 0.05) / ratio - 0.05, ratio * (BackgroundLuminance + 0.05) - 0.05};
}

// A colour's hue and saturation, whose lightness the searches below move (0 to 1).
struct THsl
{
    float Hue;
    float Saturation;
    float Lightness;
};

THsl HslOf(const QColor &Colour)
{
    float h = 0, s = 0, l = 0;
    Colour.toHsl().getHslF(&h, &s, &l);
    return {std::max(0.0f, h), s, l};
}

// The colour at Lightness, as the 8-bit colour it is drawn in (the searches test exactly what they return).
QColor AtLightness(const THsl &Hsl, float Lightness)
{
    return QColor::fromRgb(QColor::fromHslF(Hsl.Hue, Hsl.Saturation, std::clamp(Lightness, 0.0f, 1.0f)).rgb());
}

constexpr int SearchSteps = 20;

// The darkest lightness from From up to 1 whose luminance is at least Min (Min at most 1).
float LightenTo(const THsl &Hsl, float From, double Min)
{
    float lo = From, hi = 1;
    if (Luminance(AtLightness(Hsl, lo).rgb()) >= Min)
        return lo;
    for (int i = 0; i < SearchSteps; ++i) {
        const float mid = (lo + hi) / 2;
        (Luminance(AtLightness(Hsl, mid).rgb()) >= Min ? hi : lo) = mid;
    }
    return hi;
}

// The lightest lightness from 0 up to From whose luminance is at most Max (Max at least 0).
float DarkenTo(const THsl &Hsl, float From, double Max)
{
    float lo = 0, hi = From;
    if (Luminance(AtLightness(Hsl, hi).rgb()) <= Max)
        return hi;
    for (int i = 0; i < SearchSteps; ++i) {
        const float mid = (lo + hi) / 2;
        (Luminance(AtLightness(Hsl, mid).rgb()) <= Max ? lo : hi) = mid;
    }
    return lo;
}

// The colour of Hue and Saturation that stands out from Background by Ratio, on the side (lighter or darker) where
// the background leaves the most room; black or white when no colour of the hue does.
QColor StandingOut(float Hue, float Saturation, double Ratio, const QColor &Background)
{
    const double background = Luminance(Background.rgb());
    const TBounds bounds = BoundsOn(background, Ratio);
    const bool lighter = 1.05 / (background + 0.05) >= (background + 0.05) / 0.05;
    const THsl hsl{Hue / 360, Saturation, 0.5f};
    if (lighter)
        return bounds.High <= 1 ? AtLightness(hsl, LightenTo(hsl, 0, bounds.High)) : QColor(Qt::white);
    return bounds.Low >= 0 ? AtLightness(hsl, DarkenTo(hsl, 1, bounds.Low)) : QColor(Qt::black);
}

QColor Mix(const QColor &From, const QColor &To, double Share)
{
    const auto channel = [Share](int A, int B) { return int(std::lround(A + (B - A) * Share)); };
    return QColor(channel(From.red(), To.red()), channel(From.green(), To.green()), channel(From.blue(), To.blue()));
}

// Hues (degrees) of the line types; none near the amber and red of warnings and errors.
struct THue
{
    TLogLineType Type;
    float Hue;
    float Saturation; // on a light background; softer on a dark one
};
constexpr THue TypeHues[] = {
    {TLogLineType::Server, 215, 0.8f}, {TLogLineType::Reader, 125, 0.8f},  {TLogLineType::Proxy, 265, 0.8f},
    {TLogLineType::Client, 180, 0.8f}, {TLogLineType::Monitor, 305, 0.8f}, {TLogLineType::Http, 80, 0.8f},
    {TLogLineType::Other, 20, 0.3f},
};

} // namespace

double RelativeLuminance(const QColor &Colour)
{
    return Luminance(Colour.rgb());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A), b = RelativeLuminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableColor(const QColor &Wanted, std::initializer_list<QColor> Backgrounds, double MinRatio)
{
    if (!Wanted.isValid() || Backgrounds.size() == 0)
        return Wanted;
    const double wanted = Luminance(Wanted.rgb());
    // reads where it is darker than every background's Low or lighter than every background's High
    TBounds bounds{1, 0};
    bool reads = true;
    for (const QColor &background : Backgrounds) {
        const TBounds b = BoundsOn(Luminance(background.rgb()), MinRatio);
        bounds.Low = std::min(bounds.Low, b.Low);
        bounds.High = std::max(bounds.High, b.High);
        reads = reads && (wanted <= b.Low || wanted >= b.High);
    }
    if (reads)
        return Wanted;
    const THsl hsl = HslOf(Wanted);
    QColor found;
    float moved = 2;
    if (bounds.Low >= 0) {
        const float lightness = DarkenTo(hsl, hsl.Lightness, bounds.Low);
        found = AtLightness(hsl, lightness);
        moved = hsl.Lightness - lightness;
    }
    if (bounds.High <= 1) {
        const float lightness = LightenTo(hsl, hsl.Lightness, bounds.High);
        if (lightness - hsl.Lightness < moved)
            found = AtLightness(hsl, lightness);
    }
    if (!found.isValid()) {
        double black = 21, white = 21;
        for (const QColor &background : Backgrounds) {
            black = std::min(black, ContrastRatio(Qt::black, background));
            white = std::min(white, ContrastRatio(Qt::white, background));
        }
        found = black >= white ? QColor(Qt::black) : QColor(Qt::white);
    }
    found.setAlpha(Wanted.alpha());
    return found;
}

TConsoleColors::TConsoleColors(const QPalette &Palette)
    : TConsoleColors(Palette.color(QPalette::Base), Palette.color(QPalette::Text))
{}

TConsoleColors::TConsoleColors(const QColor &Background, const QColor &Text) : FBackground(Background), FText(Text)
{
    // a text colour that does not read (the user's choice) is made to before anything is derived from it
    const QColor text = Readable(Text);
    const double textRatio = ContrastRatio(text, Background);
    const double floor = MinContrast + 0.1;
    const bool dark = ContrastRatio(Qt::white, Background) >= ContrastRatio(Qt::black, Background);

    // dim: as far towards the background as still reads well, at most 45 % of the way
    double lo = 0, hi = 0.45;
    if (ContrastRatio(Mix(text, Background, hi), Background) >= floor) {
        lo = hi;
    } else {
        for (int i = 0; i < SearchSteps; ++i) {
            const double mid = (lo + hi) / 2;
            (ContrastRatio(Mix(text, Background, mid), Background) >= floor ? lo : hi) = mid;
        }
    }
    FDim = ContrastRatio(Mix(text, Background, lo), Background) >= MinContrast ? Mix(text, Background, lo) : text;

    // coloured text stands out less than the text, and as much as reads comfortably
    const double coloured = std::clamp(textRatio * 0.75, floor, 7.0);
    const double severity = std::clamp(textRatio * 0.75, floor, 5.5);
    const double muted = std::clamp(textRatio * 0.6, floor, 6.0);
    FTypes.fill(Text);
    for (const THue &hue : TypeHues)
        FTypes[std::size_t(hue.Type)] =
            StandingOut(hue.Hue, dark ? hue.Saturation * 0.75f : hue.Saturation, coloured, Background);
    FWarning = StandingOut(35, 1, severity, Background);
    FError = StandingOut(0, 1, severity, Background);
    FMuted = StandingOut(220, 0.3f, muted, Background);
}

QColor TConsoleColors::Type(TLogLineType Type) const
{
    const auto index = std::size_t(Type);
    return index < FTypes.size() ? FTypes[index] : FText;
}

QColor TConsoleColors::Severity(TLogSeverity Severity) const
{
    switch (Severity) {
    case TLogSeverity::Warning:
        return FWarning;
    case TLogSeverity::Error:
        return FError;
    case TLogSeverity::Normal:
        break;
    }
    return FText;
}

QColor TConsoleColors::Readable(const QColor &Wanted) const
{
    // no colour of its own (the console's default): the text colour
    return ReadableColor(Wanted.isValid() ? Wanted : FText, {FBackground});
}
