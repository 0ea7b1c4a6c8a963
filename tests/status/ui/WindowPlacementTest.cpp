#include "status/ui/WindowPlacement.h"

#include "config/FormPlacement.h"
#include "config/MainConfig.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(WindowPlacement, ARectIsMovedAndShrunkOntoTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const struct
    {
        const char *Name;
        QRect Rect;
        QRect Fitted;
    } cases[] = {
        {"inside", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"below the edge", {100, 859, 800, 630}, {100, 370, 800, 630}},
        {"wider and taller than the screen", {0, 859, 2370, 1200}, {0, 0, 1600, 1000}},
        {"left of and above it", {-300, -50, 400, 300}, {0, 0, 400, 300}},
        {"right of it", {1500, 10, 400, 300}, {1200, 10, 400, 300}},
        {"exactly the screen", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FitRectToScreen(c.Rect, screen), c.Fitted);
    }
    // a second screen to the right of the first
    EXPECT_EQ(FitRectToScreen({3000, 900, 500, 400}, {1600, 0, 1920, 1080}), QRect(3000, 680, 500, 400));
    EXPECT_EQ(FitRectToScreen({10, 10, 50, 50}, QRect()), QRect(10, 10, 50, 50));
}

// A placement stored at another scale or on a larger screen comes back whole on the screen, not partly below it.
TEST(WindowPlacement, ARestoredWindowLiesWhollyOnTheScreen)
{
    TTempHome home;
    auto config = std::make_unique<TMainConfig>();
    config->Load();
    GlobalConfig = config.get();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TFormPlacement stored;
    stored.NormPos = QRect(available.left() + 20, available.top() + available.height() - 100, available.width() + 700,
                           available.height() / 2);
    WriteFormPlacement(GlobalConfig->Storage(), QStringLiteral("frmPlaced"), stored,
                       QGuiApplication::primaryScreen()->geometry().size());
    QWidget form;
    form.setObjectName(QStringLiteral("frmPlaced"));
    ASSERT_TRUE(RestoreFormPlacement(&form));
    EXPECT_TRUE(available.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y() << " "
                                                     << form.geometry().width() << "x" << form.geometry().height();
    EXPECT_EQ(form.geometry().size(), QSize(available.width(), available.height() / 2));
    GlobalConfig = nullptr;
}
