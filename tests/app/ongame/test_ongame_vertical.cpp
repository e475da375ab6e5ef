// The 9:16 capture window of the real controller and root document on the
// colour-grid stand-in game, under the test session's X server, window
// manager and compositing manager: hidden until it is shown, then shown at
// 1080 x 1920 physical pixels the two ways the 9:16 capture shows it (beyond
// the desktop's edge through the window system's place_offscreen, or on
// screen at (40, 40)), drawing the game cut to 9:16 and no text, never in
// the window manager's hands, never taking the focus and letting clicks
// through to the game below.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/nativewindow.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using ongame::itemOf;
using ongame::offscreenX;
using ongame::Rig;


// Overlay values that leave the cards shown by default off.
QVariantMap withoutCards()
{
    return {{QStringLiteral("logo_on"), false}, {QStringLiteral("clock_on"), false}, {QStringLiteral("mic_on"), false}};
}

// Layout 1 of a 16:9 game in a 9:16 frame: the game covers the frame, cut
// equally at both sides. The grid cells whose centre shows in the picture
// and does not show the cell's colour.
int gridMismatches(QImage const& frame, QSize game, int* looked)
{
    double const drawW = frame.height() * double(game.width()) / game.height();
    double const left = -(drawW - frame.width()) / 2;
    int bad = 0;
    *looked = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            QPoint const cell((2 * col + 1) * game.width() / 8, (2 * row + 1) * game.height() / 8);
            int const x = int(std::lround(left + cell.x() * drawW / game.width()));
            int const y = int(std::lround(cell.y() * double(frame.height()) / game.height()));
            if (x < 4 || x >= frame.width() - 4)
                continue;
            ++*looked;
            if (!ongame::colourNear(frame.pixel(x, y), ongame::gridColour(cell, game), 40))
                ++bad;
        }
    return bad;
}

class VerticalOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }

    QQuickWindow* verticalWindow() { return rig.windowNamed("verticalWindow"); }

    // Waits until the window's game view shows the game.
    bool showsTheGame(QQuickWindow* w)
    {
        QQuickItem* const view = itemOf(w, QStringLiteral("verticalGameView"));
        return view && ongame::waitFor([&] {
            return view->property("sourceSize").toSize().width() > 16 && view->property("status").toString().isEmpty();
        });
    }

    Rig rig;
};

// Placed beyond the desktop's right edge before it is mapped, as the 9:16
// capture does, it is never mapped inside the desktop; it lies outside the
// window manager's hands, so no taskbar lists it, and its picture is the
// game at 1080 x 1920 with nothing written over it.
TEST_F(VerticalOnGame, OffScreenAtTheFilesSize)
{
    ongame::MapWatch maps;
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
    QQuickWindow* const win = verticalWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(win->isVisible());
    QQuickItem* const stage = itemOf(win, QStringLiteral("verticalStage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->property("live").toBool());
    EXPECT_FALSE(stage->property("interactive").toBool());

    std::unique_ptr<korvel::WindowSystem> const ws = korvel::platform::make_window_system();
    ASSERT_NE(ws, nullptr);
    void* const handle = korvel::capture::readyNativeWindow(win);
    ws->place_offscreen(handle, 1080, 1920);
    win->show();
    korvel::capture::syncWithWindowServer();
    ASSERT_TRUE(ongame::waitFor([&] { return ongame::viewable(win->winId()); }));
    // The window learns of its showing on a later turn of the event loop.
    EXPECT_TRUE(ongame::waitFor([&] { return stage->property("live").toBool(); }));
    EXPECT_EQ(ongame::windowArea(win->winId()), QRect(offscreenX(), 0, 1080, 1920));
    EXPECT_TRUE(ongame::overrideRedirect(win->winId())) << "the window manager would list and clamp it";
    std::vector<QRect> const mapped = maps.mapsOf(win->winId());
    EXPECT_FALSE(mapped.empty());
    for (QRect const& r : mapped)
        EXPECT_FALSE(r.intersects(QGuiApplication::primaryScreen()->virtualGeometry()))
            << "mapped at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();

    ASSERT_TRUE(showsTheGame(win));
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = win->grabWindow();
    ongame::saveShot(shot, QStringLiteral("vertical-window-offscreen"));
    EXPECT_EQ(shot.size(), QSize(1080, 1920));
    int looked = 0;
    EXPECT_EQ(gridMismatches(shot, QSize(960, 540), &looked), 0);
    EXPECT_GE(looked, 4);
    QQuickItem* const hint = itemOf(win, QStringLiteral("verticalHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_NE(QGuiApplication::focusWindow(), win);
    EXPECT_TRUE(rig.app()->gameForeground());

    win->hide();
    ASSERT_TRUE(ongame::waitFor([&] { return !ongame::viewable(win->winId()); }));
    EXPECT_TRUE(ongame::waitFor([&] { return !stage->property("live").toBool(); }));
}

// On screen at (40, 40) with a logical size of 1080 / r x 1920 / r: the
// same picture, and a click on it lands in the game below, which keeps the
// focus.
TEST_F(VerticalOnGame, OnScreenLetsClicksThrough)
{
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
    QQuickWindow* const win = verticalWindow();
    ASSERT_NE(win, nullptr);
    ongame::PressCounter presses;
    win->installEventFilter(&presses);
    double r = win->devicePixelRatio();
    if (!(r > 0))
        r = 1;
    win->setGeometry(40, 40, int(std::lround(1080 / r)), int(std::lround(1920 / r)));
    win->show();
    ASSERT_TRUE(ongame::waitFor([&] { return ongame::viewable(win->winId()); }));
    EXPECT_TRUE(ongame::waitFor([&] { return ongame::windowArea(win->winId()) == QRect(40, 40, 1080, 1920); }))
        << "at " << ongame::windowArea(win->winId()).x() << "," << ongame::windowArea(win->winId()).y();
    ASSERT_TRUE(showsTheGame(win));
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = win->grabWindow();
    ongame::saveShot(shot, QStringLiteral("vertical-window-onscreen"));
    EXPECT_EQ(shot.size(), QSize(1080, 1920));
    int looked = 0;
    EXPECT_EQ(gridMismatches(shot, QSize(960, 540), &looked), 0);
    ongame::saveShot(ongame::grabScreen(QRect(0, 0, 1200, 1080)), QStringLiteral("vertical-window-onscreen-desktop"));

    // A point of the game under the window.
    QRect const game = ongame::windowArea(rig.game.window());
    QRect const over = game.intersected(QRect(40, 40, 1080, 1040));
    ASSERT_FALSE(over.isEmpty()) << "the game does not lie under the window";
    QPoint const at = over.center();
    int const before = rig.game.presses().size();
    ongame::click(at);
    EXPECT_TRUE(ongame::waitFor([&] { return rig.game.presses().size() > before; }, 5000)) << "the game saw no click";
    EXPECT_TRUE(presses.presses.isEmpty()) << "the 9:16 window took the click";
    EXPECT_NE(QGuiApplication::focusWindow(), win);
    EXPECT_FALSE(win->isActive());
    win->hide();
}

} // namespace
