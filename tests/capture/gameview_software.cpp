// The game view on the software scene graph: it refuses, and never starts a
// capture.
#include "gameview_test_util.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace gameviewtest;

TEST(GameViewSoftware, NeedsTheGpuSceneGraph)
{
    auto hub = std::make_shared<DoubleHub>();
    korvel::BackendRegistry registry;
    registerDouble(registry, hub);
    GameView::setRegistry(&registry);
    ViewWindow win(400, 300);
    win.view->setTargetId(QStringLiteral("1a2b"));
    win.view->setActive(true);
    ASSERT_TRUE(win.showAndExpose());
    ASSERT_EQ(win.window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    EXPECT_TRUE(waitFor([&] { return win.view->status() == QStringLiteral("Needs Direct3D 11 rendering."); }))
        << win.view->status().toStdString();
    win.view->update();
    QTest::qWait(200);
    EXPECT_EQ(hub->made, 0);
    GameView::setRegistry(nullptr);
}
