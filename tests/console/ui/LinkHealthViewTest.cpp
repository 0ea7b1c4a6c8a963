// The colours of link health read where they are written: on the console's bar and in tooltips, light or dark.
#include "console/ui/LinkHealthView.h"

#include "console/ConsoleColors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

TEST(LinkHealthView, StateColoursReadOnLightAndDarkBarsAndKeepTheirHue)
{
    const std::optional<TLinkState> states[] = {std::nullopt, TLinkState::Connecting, TLinkState::Live,
                                                TLinkState::NoAnswer, TLinkState::Quiet};
    const QColor backgrounds[] = {
        Qt::white,
        QColor(0xef, 0xef, 0xef), // a light window
        QColor(0xff, 0xff, 0xdc), // a light tooltip
        QColor(0x31, 0x36, 0x3b), // a dark window
        QColor(0x1e, 0x1e, 0x1e),
        QColor(0x53, 0x53, 0x53), // a dark grey tooltip
    };
    for (const QColor &background : backgrounds) {
        SCOPED_TRACE(background.name().toStdString());
        for (const std::optional<TLinkState> &state : states) {
            SCOPED_TRACE(state ? int(*state) : -1);
            const QColor wanted = LinkStateColor(state);
            const QColor shown = LinkStateColor(state, background);
            EXPECT_GE(ContrastRatio(shown, background), TConsoleColors::MinContrast) << shown.name().toStdString();
            if (wanted.hslSaturationF() > 0.1f) {
                const double apart = std::abs(shown.hslHueF() - wanted.hslHueF());
                EXPECT_LE(std::min(apart, 1 - apart), 0.02) << shown.name().toStdString();
            }
        }
    }
    // where the wanted colour reads, it is kept
    EXPECT_EQ(LinkStateColor(TLinkState::NoAnswer, Qt::white), LinkStateColor(TLinkState::NoAnswer));
    EXPECT_EQ(LinkStateColor(std::nullopt, Qt::black), LinkStateColor(std::nullopt));
    // the states stay apart from each other on a dark bar
    const QColor dark(0x31, 0x36, 0x3b);
    for (const std::optional<TLinkState> &a : states) {
        for (const std::optional<TLinkState> &b : states) {
            if (a != b) {
                EXPECT_NE(LinkStateColor(a, dark), LinkStateColor(b, dark));
            }
        }
    }
}

} // namespace
