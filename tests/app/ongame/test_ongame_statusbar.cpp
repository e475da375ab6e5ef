// The status bar window on a real game under the test session's X server
// with its window manager and compositing manager: the pointer reveals it and
// it fades after the pointer has gone, it takes clicks while the cards let
// them through (but not in the gap beside its open menu), it lies directly
// above the overlay, unframed and never focused, it stays out of recordings,
// and its diagnostic pictures.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "export_test_util.h"

#include <QDir>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ongame;

namespace {

long indexOf(std::vector<unsigned long> const& order, unsigned long window)
{
    auto const it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : long(it - order.begin());
}

class BarOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }

    QQuickWindow* window() const
    {
        return qobject_cast<QQuickWindow*>(rig.root->property("statusBar").value<QObject*>());
    }
    QQuickItem* bar() const { return window()->findChild<QQuickItem*>(QStringLiteral("statusBar")); }
    QQuickItem* chip(char const* name) const { return bar()->findChild<QQuickItem*>(QLatin1String(name)); }
    double number(char const* name) const { return window()->property(name).toDouble(); }

    // A point of an item on the screen.
    static QPoint onScreen(QQuickItem* item, QPointF at)
    {
        QPointF const g = item->mapToGlobal(at);
        return QPoint(int(std::lround(g.x())), int(std::lround(g.y())));
    }
    // The middle of the bar's place on the game, shown or not.
    QPoint barMiddle() const
    {
        QRect const game = windowArea(rig.overlayId());
        return game.topLeft()
            + QPoint(int(number("barLeft") + number("barW") / 2), int(number("barTop") + number("barH") / 2));
    }
    // Far above the bar's band.
    QPoint far() const
    {
        QRect const game = windowArea(rig.overlayId());
        return game.topLeft() + QPoint(game.width() / 2, 30);
    }
    bool barOnScreen() const
    {
        return window()->isVisible() && viewable(window()->winId()) && bar()->opacity() == 1.0;
    }

    Rig rig;
};

} // namespace

TEST_F(BarOnGame, ThePointerRevealsItAndItFadesAfterThePointerLeft)
{
    ASSERT_TRUE(rig.start());
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->title(), QStringLiteral("KORVEL status bar"));
    movePointer(far());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->pointerNearBar() && !window()->isVisible(); }));

    movePointer(barMiddle());
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); })) << "the pointer in the band did not reveal the bar";
    unsigned long const id = window()->winId();
    EXPECT_EQ(parentOf(id), rootWindow()) << "the window manager framed the bar";
    // What the window shows: the bar, at its place on the game.
    EXPECT_EQ(windowArea(id).topLeft(), windowArea(rig.overlayId()).topLeft()
                                            + QPoint(int(number("barLeft")), int(number("barTop"))));

    // Whole for 900 ms after the pointer left the band, then faded out. The
    // delay is the bar's own timer, which Qt Quick runs on the scene's
    // animation clock; on a busy machine that clock runs ahead of the wall
    // clock by well over a frame, so the wall clock cannot time it. What is
    // checked: the pointer leaving starts the 900 ms delay, the bar stays
    // whole until the delay has run out, and it then passes through partial
    // opacities.
    QObject* const delay = bar()->findChild<QObject*>(QStringLiteral("hideDelay"));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->property("interval").toInt(), 900);
    // The delay the first move away started may still be running; it runs
    // out while the pointer is in the band, and the bar stays.
    ASSERT_TRUE(waitFor([&] { return !delay->property("running").toBool(); }));
    EXPECT_TRUE(barOnScreen()) << "the bar left while the pointer was in the band";
    QSignalSpy over(delay, SIGNAL(triggered()));
    bool fadedEarly = false;
    bool delayStarted = false;
    int partial = 0;
    QObject watching;
    QObject::connect(bar(), &QQuickItem::opacityChanged, &watching, [&] {
        double const o = bar()->opacity();
        if (o < 1.0 && over.isEmpty())
            fadedEarly = true;
        if (o > 0.0 && o < 1.0)
            ++partial;
    });
    movePointer(far());
    ASSERT_TRUE(waitFor([&] {
        delayStarted = delayStarted || delay->property("running").toBool();
        return delayStarted || !over.isEmpty();
    })) << "the pointer leaving did not start the delay";
    ASSERT_TRUE(waitFor([&] { return !window()->isVisible(); }));
    EXPECT_EQ(over.count(), 1);
    EXPECT_FALSE(fadedEarly) << "the bar faded before its delay ran out";
    EXPECT_GE(partial, 1) << "the bar went without a fade";
    EXPECT_FALSE(viewable(id));
}

TEST_F(BarOnGame, TakesClicksWhileTheCardsLetThemThrough)
{
    ASSERT_TRUE(rig.start());
    rig.app()->setClickThrough(true);
    rig.app()->setBarPinned(true);
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); }));
    ASSERT_TRUE(waitFor([&] { return chip("layoutChip")->width() > 0; }));

    // "Layout" starts layout mode; the game keeps the focus.
    click(onScreen(chip("layoutChip"), QPointF(chip("layoutChip")->width() / 2, chip("layoutChip")->height() / 2)));
    ASSERT_TRUE(waitFor([&] { return rig.app()->editingOverlay(); })) << "the click did not reach the bar";
    EXPECT_NE(QGuiApplication::focusWindow(), window());
    EXPECT_TRUE(rig.app()->gameForeground());
    rig.app()->setEditingOverlay(false);
    ASSERT_TRUE(waitFor([&] { return !rig.app()->editingOverlay() && barOnScreen(); }));

    // The card menu opens above the bar; the 8 px between them belong to the
    // game. Opening it settles over a few frames: the window grows upwards
    // (its height and its place are separate requests), and the chip's dot
    // widens the bar, which on a narrow game scales it down and moves the
    // window again. So the gap is found from what the X server holds once a
    // frame has been drawn since the last change and the server has the
    // window where it was last asked to be: its area and its two input
    // rectangles.
    QObject changes;
    int framesSinceChange = 0;
    auto const changed = [&] {
        framesSinceChange = 0;
        window()->update();
    };
    QObject::connect(window(), &QQuickWindow::frameSwapped, &changes, [&] { ++framesSinceChange; },
                     Qt::QueuedConnection);
    QObject::connect(window(), &QWindow::yChanged, &changes, changed);
    QObject::connect(window(), &QWindow::heightChanged, &changes, changed);
    QObject::connect(bar(), &QQuickItem::scaleChanged, &changes, changed);
    QQuickItem* const overlays = chip("overlaysChip");
    click(onScreen(overlays, QPointF(overlays->width() / 2, overlays->height() / 2)));
    ASSERT_TRUE(waitFor([&] { return bar()->property("menuOpen").toBool(); }));
    changed();
    unsigned long const id = window()->winId();
    QRect area;
    std::vector<QRect> shape;
    auto const settled = [&] {
        if (framesSinceChange == 0)
            return false;
        area = windowArea(id);
        shape = inputShape(id);
        std::sort(shape.begin(), shape.end(), [](QRect a, QRect b) { return a.top() < b.top(); });
        return area == window()->geometry() && area.height() > int(60 * number("s")) && shape.size() == 2
            && shape[0].top() == 0 && std::abs(shape[1].bottom() - (area.height() - 1)) <= 1;
    };
    ASSERT_TRUE(waitFor(settled)) << "the window did not grow to hold the menu: " << area.top() << "+"
                                  << area.height() << ", " << shape.size() << " input rectangles";
    double const s = number("s");
    int const gapTop = shape[0].bottom() + 1;
    int const gapBottom = shape[1].top();
    // Each rectangle's edges are rounded to whole pixels on their own.
    EXPECT_NEAR(gapBottom - gapTop, 8 * s, 1.5);
    QPoint const gap(area.left() + int(40 * s), area.top() + (gapTop + gapBottom) / 2);
    QRect const client = windowArea(rig.game.window());
    qsizetype const before = rig.game.presses().size();
    PressCounter barPresses;
    window()->installEventFilter(&barPresses);
    movePointer(gap);
    unsigned long const routedTo = windowUnderPointer();
    click(gap);
    auto const reached = [&] {
        QList<Press> const all = rig.game.presses();
        for (qsizetype i = before; i < all.size(); ++i)
            if (all[i].at == gap - client.topLeft())
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(reached)) << "a click in the gap did not reach the game: " << barPresses.presses.size()
                                  << " reached the bar; under the pointer before it " << std::hex << routedTo
                                  << ", the game " << rig.game.window() << ", the bar " << id;
    EXPECT_TRUE(bar()->property("menuOpen").toBool());
}

TEST_F(BarOnGame, LiesDirectlyAboveTheOverlayInBothBands)
{
    ASSERT_TRUE(rig.start());
    rig.app()->setBarPinned(true);
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); }));
    unsigned long const bar = window()->winId();
    unsigned long const overlay = rig.overlayId();
    // Between the bar and the overlay lie only the click-through windows of
    // the friends' reactions and of the cards drawn apart from the overlay
    // (the crosshair is off).
    auto* reactions = qobject_cast<QQuickWindow*>(rig.root->property("reactions").value<QObject*>());
    ASSERT_NE(reactions, nullptr);
    unsigned long const react = reactions->winId();
    auto directlyAbove = [&] {
        auto const order = rig.stackingWithoutCards();
        return indexOf(order, overlay) >= 0 && indexOf(order, react) == indexOf(order, overlay) + 1
            && indexOf(order, bar) == indexOf(order, react) + 1;
    };
    ASSERT_TRUE(waitFor(directlyAbove)) << "not directly above the reactions and the overlay with the game in front";

    // Another program in front: the overlay drops to the normal band right
    // above the game, and the pinned bar with it.
    QRect const client = windowArea(rig.game.window());
    OtherWindow other(QRect(client.x() + 100, client.y() + 100, 300, 200));
    ASSERT_TRUE(waitFor([&] { return viewable(other.id()); }));
    activate(other.id());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->gameForeground(); }));
    unsigned long const otherFrame = topLevelOf(other.id());
    ASSERT_TRUE(waitFor([&] {
        auto const order = stackingOrder();
        return directlyAbove() && indexOf(order, otherFrame) > indexOf(order, bar);
    })) << "not directly above the reactions and the overlay and under the other window";
    EXPECT_TRUE(barOnScreen());
    EXPECT_EQ(parentOf(bar), rootWindow());
    EXPECT_NE(QGuiApplication::focusWindow(), window());

    activate(rig.game.window());
    ASSERT_TRUE(waitFor([&] { return rig.app()->gameForeground(); }));
    ASSERT_TRUE(waitFor([&] {
        auto const order = stackingOrder();
        return directlyAbove() && indexOf(order, bar) > indexOf(order, otherFrame);
    }));
}

TEST_F(BarOnGame, ThePinnedBarIsOnTheScreenButNotInTheRecording)
{
    QSize const size(960, 540);
    // The microphone card, shown by default at the bottom left, would lie
    // under the pill's end in the recording.
    ASSERT_TRUE(rig.start(size, {{QStringLiteral("mic_on"), false}}));
    rig.app()->setBarPinned(true);
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); }));
    // The pill's left end, beside the grip: the bar's fill over the game.
    double const s = number("s");
    QPoint const inPill(int(std::lround(number("barLeft") + 5 * s)), int(std::lround(number("barTop") + 26 * s)));
    QRgb const grid = gridColour(inPill, size);
    QRgb const pill = blend(qRgb(0x14, 0x1a, 0x22), 240, grid);
    QRect const client = windowArea(rig.game.window());
    QImage screen;
    ASSERT_TRUE(waitForScreenColour(client, inPill, pill, 10, &screen))
        << std::hex << screen.pixel(inPill) << " wanted " << pill
        << (saveShot(screen, QStringLiteral("ongame-bar-missing")), "");
    saveShot(screen, QStringLiteral("ongame-bar-screen"));

    QString const path = rig.record(1500);
    ASSERT_FALSE(path.isEmpty());
    QImage const frame = exporttest::decodeFrame(path, 0.7);
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(frame.size(), size);
    saveShot(frame, QStringLiteral("ongame-bar-recording"));
    EXPECT_TRUE(colourNear(frame.pixel(inPill), grid, 24)) << std::hex << frame.pixel(inPill) << " wanted " << grid;
    EXPECT_TRUE(barOnScreen());
}

TEST_F(BarOnGame, DiagnosticPicturesOnlyWhenAsked)
{
    QTemporaryDir pictures;
    // Read by the controller whenever it is asked, so set for the whole test.
    struct Hook {
        explicit Hook(QString const& dir) { qputenv("KORVEL_TEST_BAR_SNAP", dir.toLocal8Bit()); }
        ~Hook() { qunsetenv("KORVEL_TEST_BAR_SNAP"); }
    } const hook(pictures.path());
    ASSERT_TRUE(rig.start());
    rig.app()->setBarPinned(true);
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); }));
    QDir const dir(pictures.path());
    rig.app()->setOverlayEnabled(false);
    ASSERT_TRUE(waitFor([&] { return dir.exists(QStringLiteral("bar-1.png")); })) << "no picture after the cards switch";
    rig.app()->setEditingOverlay(true);
    ASSERT_TRUE(waitFor([&] { return dir.exists(QStringLiteral("bar-2.png")); })) << "no picture after layout mode";
    QImage const picture(dir.filePath(QStringLiteral("bar-2.png")));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(int(std::ceil(bar()->width())), int(std::ceil(bar()->height()))))
        << "a picture of the bar";
    EXPECT_EQ(dir.entryList(QDir::Files), QStringList({QStringLiteral("bar-1.png"), QStringLiteral("bar-2.png")}));
}

TEST_F(BarOnGame, NoPicturesWhenNotAsked)
{
    ASSERT_TRUE(rig.start());
    rig.app()->setBarPinned(true);
    ASSERT_TRUE(waitFor([&] { return barOnScreen(); }));
    EXPECT_TRUE(rig.app()->testBarSnapDir().isEmpty());
    QObject* const timer = window()->findChild<QObject*>(QStringLiteral("snapTimer"));
    ASSERT_NE(timer, nullptr);
    rig.app()->setOverlayEnabled(false);
    rig.app()->setEditingOverlay(true);
    EXPECT_FALSE(timer->property("running").toBool());
    EXPECT_EQ(window()->property("snapSeq").toInt(), 0);
}
