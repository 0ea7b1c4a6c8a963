// The console's colours read on light, dark, grey and coloured backgrounds alike.
#include "console/ConsoleColors.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// CIELAB of an sRGB colour (D65), for telling colours apart as people see them.
struct TLab
{
    // L runs from 0 for black to 100 for white; A and B are the green–red and blue–yellow axes,
    // near 0 for any grey.
    double L, A, B;
};

TLab ToLab(const QColor &Colour)
{
    // Undoes the sRGB transfer curve so channels are linear light: values up to 0.04045 use the
    // straight segment, the rest the 2.4 power.
    const auto linear = [](int Channel) {
        const double c = Channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(Colour.red()), g = linear(Colour.green()), b = linear(Colour.blue());
    // The standard sRGB-to-XYZ matrix; dividing X and Z by the D65 white point's 0.95047 and
    // 1.08883 makes white come out as x = y = z = 1.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The CIELAB cube root, with a straight segment below 0.008856 so values near black stay
    // finite and smooth; black gives L = 116·16/116 − 16 = 0.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Plain Euclidean distance in CIELAB; black to white is about 100, and a distance of a few units
// is barely visible.
double Distance(const QColor &A, const QColor &B)
{
    const TLab a = ToLab(A), b = ToLab(B);
    return std::hypot(a.L - b.L, a.A - b.A, a.B - b.B);
}

// A hue in degrees, 0 to 360.
double Hue(const QColor &Colour)
{
    // Qt gives a hue of −1 for achromatic colours, so a grey yields −360 here rather than a value
    // in 0 to 360.
    return Colour.toHsl().hslHueF() * 360;
}

TEST(ConsoleColors, ContrastRatioFollowsTheWcagFormula)
{
    struct TCase
    {
        QColor A, B;
        double Ratio;
    };
    // The ratio does not depend on argument order. Black on white is (1 + 0.05) / (0 + 0.05) = 21.
    // The two greys one step apart land either side of 4.5, which pins the formula's rounding.
    const TCase cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {QColor(0xff, 0x00, 0x00), Qt::white, 4.00},
        {QColor(0x00, 0x00, 0xff), Qt::white, 8.59},
        {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), 1.0},
        {QColor(0xe0, 0xe0, 0xe0), QColor(0x1e, 0x1e, 0x1e), 12.63},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.A.name().toStdString() + " on " + c.B.name().toStdString());
        EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Ratio, 0.01);
    }
}

struct TPaletteCase
{
    const char *Name;
    QColor Background;
    QColor Text;
    // How far apart (CIELAB) the type and severity colours are at least: on a mid grey every colour that reads
    // is close to black, so they can only be a little apart there.
    double MinDistance;
};

// Mid grey gets only 4 as its distance floor; the other backgrounds leave room for 10.
const TPaletteCase Palettes[] = {
    {"light", Qt::white, Qt::black, 10},
    {"dark", QColor(0x1e, 0x1e, 0x1e), QColor(0xe0, 0xe0, 0xe0), 10},
    {"mid grey", QColor(0x80, 0x80, 0x80), Qt::black, 4},
    {"coloured dark", QColor(0x00, 0x2b, 0x36), QColor(0x93, 0xa1, 0xa1), 10},
    {"coloured light", QColor(0xfd, 0xf6, 0xe3), QColor(0x58, 0x6e, 0x75), 10},
};

// None is left out because it maps to the text colour itself and would fail every
// distance-from-text check.
const TLogLineType Types[] = {TLogLineType::Server,  TLogLineType::Reader, TLogLineType::Proxy, TLogLineType::Client,
                              TLogLineType::Monitor, TLogLineType::Http,   TLogLineType::Other};

TEST(ConsoleColors, EveryColourReadsOnLightDarkGreyAndColouredBackgrounds)
{
    for (const TPaletteCase &p : Palettes) {
        SCOPED_TRACE(p.Name);
        const TConsoleColors colours(p.Background, p.Text);
        EXPECT_EQ(colours.Background(), p.Background);
        EXPECT_EQ(colours.Text(), p.Text);
        // Collects every colour the console draws besides the text, so each is held to the same
        // minimum contrast on this background.
        std::vector<QColor> all{colours.Dim(), colours.Muted(), colours.Severity(TLogSeverity::Warning),
                                colours.Severity(TLogSeverity::Error)};
        for (TLogLineType type : Types)
            all.push_back(colours.Type(type));
        for (const QColor &c : all) {
            SCOPED_TRACE(c.name().toStdString());
            EXPECT_GE(ContrastRatio(c, p.Background), TConsoleColors::MinContrast);
        }
        // Unmarked lines and normal severity fall back to the palette's own text colour.
        EXPECT_EQ(colours.Type(TLogLineType::None), p.Text);
        EXPECT_EQ(colours.Severity(TLogSeverity::Normal), p.Text);
    }
}

TEST(ConsoleColors, TypeAndSeverityColoursAreApartFromEachOtherAndFromTheText)
{
    for (const TPaletteCase &p : Palettes) {
        SCOPED_TRACE(p.Name);
        const TConsoleColors colours(p.Background, p.Text);
        // Two severities plus seven types give nine colours; the j = i + 1 loop checks each of the
        // 36 pairs once.
        std::vector<QColor> marked{colours.Severity(TLogSeverity::Warning), colours.Severity(TLogSeverity::Error)};
        for (TLogLineType type : Types)
            marked.push_back(colours.Type(type));
        for (std::size_t i = 0; i < marked.size(); ++i) {
            EXPECT_GE(Distance(marked[i], p.Text), p.MinDistance) << marked[i].name().toStdString();
            for (std::size_t j = i + 1; j < marked.size(); ++j)
                EXPECT_GE(Distance(marked[i], marked[j]), p.MinDistance)
                    << marked[i].name().toStdString() << " and " << marked[j].name().toStdString();
        }
        // warnings amber to orange, errors red
        const double warning = Hue(colours.Severity(TLogSeverity::Warning));
        const double error = Hue(colours.Severity(TLogSeverity::Error));
        EXPECT_TRUE(warning >= 25 && warning <= 50) << warning;
        // Red straddles 0°, so the error hue is accepted near either end of the circle.
        EXPECT_TRUE(error <= 10 || error >= 350) << error;
    }
}

TEST(ConsoleColors, DimAndMutedLieBetweenTextAndBackgroundApartFromTheText)
{
    for (const TPaletteCase &p : Palettes) {
        SCOPED_TRACE(p.Name);
        const TConsoleColors colours(p.Background, p.Text);
        // The text's own contrast is the ceiling Dim and Muted must stay under. For the dark
        // palette it is 12.63, as in the contrast case above.
        const double text = ContrastRatio(p.Text, p.Background);
        for (const QColor &c : {colours.Dim(), colours.Muted()}) {
            SCOPED_TRACE(c.name().toStdString());
            EXPECT_LT(ContrastRatio(c, p.Background), text) << "less prominent than the text";
            // on the text's side of the background, not beyond it
            EXPECT_LT(ContrastRatio(c, p.Text), text);
        }
        // where the text has room to spare, dim text and the echo of a command are plainly not the text
        if (text >= 7) {
            EXPECT_GE(Distance(colours.Dim(), p.Text), 15);
            EXPECT_GE(Distance(colours.Muted(), p.Text), 15);
            EXPECT_GE(Distance(colours.Muted(), colours.Dim()), 5);
        }
    }
}

TEST(ConsoleColors, TheColoursOfAPaletteComeFromItsBaseAndText)
{
    // The constructor's white is overridden in both Base and Text, so matching results show those
    // two roles alone set the colours.
    QPalette palette(Qt::white);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    const TConsoleColors fromPalette(palette);
    const TConsoleColors fromColours(QColor(0x1e, 0x1e, 0x1e), QColor(0xe0, 0xe0, 0xe0));
    EXPECT_EQ(fromPalette.Background(), fromColours.Background());
    EXPECT_EQ(fromPalette.Text(), fromColours.Text());
    EXPECT_EQ(fromPalette.Type(TLogLineType::Reader), fromColours.Type(TLogLineType::Reader));
    EXPECT_EQ(fromPalette.Dim(), fromColours.Dim());
}

TEST(ConsoleColors, ReadableKeepsAColourThatReads)
{
    struct TCase
    {
        QColor Background, Wanted;
    };
    const TCase cases[] = {
        {Qt::white, QColor(0x00, 0x00, 0xff)},
        {Qt::white, QColor(0x00, 0x80, 0x00)},
        {Qt::white, Qt::black},
        {QColor(0x1e, 0x1e, 0x1e), QColor(0xff, 0x80, 0x80)},
        {QColor(0x1e, 0x1e, 0x1e), QColor(Qt::white)},
        {Qt::black, QColor(0xff, 0x00, 0x00)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Wanted.name().toStdString() + " on " + c.Background.name().toStdString());
        // A colour that already meets the minimum comes back unchanged, on light and dark
        // backgrounds alike.
        EXPECT_EQ(TConsoleColors(c.Background, Qt::gray).Readable(c.Wanted), c.Wanted);
    }
}

TEST(ConsoleColors, ReadableChangesOnlyTheLightnessAndNoMoreThanNeeded)
{
    struct TCase
    {
        QColor Background, Wanted;
    };
    const QColor dark(0x1e, 0x1e, 0x1e);
    const TCase cases[] = {
        {dark, QColor(0xff, 0x00, 0x00)},      // clRed on dark
        {dark, QColor(0x00, 0x80, 0x00)},      // clGreen
        {dark, Qt::black},                     // clBlack
        {dark, QColor(0x00, 0x00, 0x80)},      // clNavy
        {Qt::white, QColor(0xff, 0x00, 0x00)}, // clRed on white falls just short
        {Qt::white, QColor(0xff, 0xff, 0x00)}, // clYellow
        {QColor(0x80, 0x80, 0x80), QColor(0x00, 0x80, 0xff)},
        {QColor(0x00, 0x2b, 0x36), QColor(0xd0, 0x21, 0x21)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Wanted.name().toStdString() + " on " + c.Background.name().toStdString());
        // Guards the case itself: each wanted colour must fall short, otherwise Readable would
        // have nothing to change.
        ASSERT_LT(ContrastRatio(c.Wanted, c.Background), TConsoleColors::MinContrast);
        const QColor got = TConsoleColors(c.Background, Qt::gray).Readable(c.Wanted);
        EXPECT_GE(ContrastRatio(got, c.Background), TConsoleColors::MinContrast) << got.name().toStdString();
        const QColor wantedHsl = c.Wanted.toHsl();
        const QColor gotHsl = got.toHsl();
        // Hue and saturation must survive within 3° and 0.05. Greys such as black have no hue to
        // keep and must stay grey.
        if (wantedHsl.hslSaturationF() > 0) {
            EXPECT_NEAR(gotHsl.hslHueF() * 360, wantedHsl.hslHueF() * 360, 3);
            EXPECT_NEAR(gotHsl.hslSaturationF(), wantedHsl.hslSaturationF(), 0.05);
        } else {
            EXPECT_EQ(gotHsl.hslSaturationF(), 0);
        }
        // a step back towards the wanted lightness no longer reads
        const float step = 2.0f / 255;
        // Steps back towards the wanted lightness: down if Readable lightened the colour, up if it
        // darkened it.
        const float towards = gotHsl.lightnessF() > wantedHsl.lightnessF() ? -step : step;
        // Clamps the −1 hue Qt reports for greys to 0, since fromHslF takes only hues from 0 to 1.
        const QColor closer =
            QColor::fromHslF(std::max(0.0f, gotHsl.hslHueF()), gotHsl.hslSaturationF(), gotHsl.lightnessF() + towards);
        // If a step of two 8-bit lightness units back still read, Readable would have moved
        // further than needed.
        EXPECT_LT(ContrastRatio(closer, c.Background), TConsoleColors::MinContrast) << closer.name().toStdString();
    }
}

TEST(ConsoleColors, ReadableOnSeveralBackgroundsReadsOnEach)
{
    struct TCase
    {
        QColor Base, Alternate, Wanted;
    };
    const TCase cases[] = {
        {Qt::white, QColor(0xf5, 0xf5, 0xf5), QColor(0x2e, 0x9d, 0x3a)},
        {QColor(0x23, 0x26, 0x29), QColor(0x31, 0x36, 0x3b), QColor(0xd0, 0x21, 0x21)},
        {QColor(0x1e, 0x1e, 0x1e), QColor(0x40, 0x40, 0x40), QColor(0x2e, 0x9d, 0x3a)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Wanted.name().toStdString() + " on " + c.Alternate.name().toStdString());
        // The one colour returned must meet the minimum on both backgrounds at once, not just on
        // the harder of the two.
        const QColor got = ReadableColor(c.Wanted, {c.Base, c.Alternate});
        EXPECT_GE(ContrastRatio(got, c.Base), TConsoleColors::MinContrast);
        EXPECT_GE(ContrastRatio(got, c.Alternate), TConsoleColors::MinContrast);
    }
}

} // namespace
