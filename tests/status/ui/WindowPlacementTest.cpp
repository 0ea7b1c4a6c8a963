#include "status/ui/WindowPlacement.h"

#include "config/FormPlacement.h"
#include "config/MainConfig.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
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

// Save, restore, save again: the stored position and size stay where they were, however the window system
// frames the window (the position must not creep by the frame's width with every start and end).
TEST(WindowPlacement, ARestoredWindowIsStoredWhereItWas)
{
    TTempHome home;
    auto config = std::make_unique<TMainConfig>();
    config->Load();
    GlobalConfig = config.get();
    const QString name = QStringLiteral("frmCreep");
    const QSize desktop = QGuiApplication::primaryScreen()->geometry().size();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QWidget form;
        form.setObjectName(name);
        form.setGeometry(QRect(available.topLeft() + QPoint(120, 90), QSize(400, 300)));
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        SaveFormPlacement(&form);
    }
    const auto first = ReadFormPlacement(GlobalConfig->Storage(), name, desktop);
    ASSERT_TRUE(first.has_value());
    QRect stored = first->NormPos;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        QWidget form;
        form.setObjectName(name);
        ASSERT_TRUE(RestoreFormPlacement(&form));
        form.show();
        // placed by the window manager by the time it is active
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        SaveFormPlacement(&form);
        const auto again = ReadFormPlacement(GlobalConfig->Storage(), name, desktop);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->NormPos, stored) << again->NormPos.x() << "," << again->NormPos.y();
        stored = again->NormPos;
    }
    GlobalConfig = nullptr;
}
