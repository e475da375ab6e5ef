// The overlay window on a game at a scale factor of 1.5: its size in device
// pixels is a whole number of logical pixels.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include <gtest/gtest.h>

using namespace ongame;

TEST(OnGameScaled, SizeIsWholeInLogicalPixels)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "needs the test session (X server, window manager, compositing manager)";
    Rig rig;
    ASSERT_TRUE(rig.start(QSize(1280, 720))) << "not started";
    ASSERT_DOUBLE_EQ(rig.overlay()->devicePixelRatio(), 1.5);
    QRect const client = windowArea(rig.game.window());
    ASSERT_EQ(client.size(), QSize(1280, 720));
    EXPECT_EQ(windowArea(rig.overlayId()), QRect(client.topLeft(), QSize(1278, 720)))
        << windowArea(rig.overlayId()).width() << "x" << windowArea(rig.overlayId()).height();
    EXPECT_EQ(rig.overlay()->width(), 852);
    EXPECT_EQ(rig.overlay()->height(), 480);
    EXPECT_EQ(rig.overlay()->property("grid").toInt(), 2);
}
