// The satellite windows of the overlay on a real game under the test
// session's X server with its window manager and compositing manager: the
// REC badge and the crop frame are on the screen but never in what the
// screen capture takes (unless the badge's test hook says otherwise), the
// crop frame lets clicks through its dimming, and the status bar, the
// crosshair, the reactions, the overlay and the crop frame are stacked in
// this order from the top in both bands.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/capturecrop.h"
#include "export_test_util.h"
#include "platform/linux/capture_exclusion.h"

#include <QElapsedTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

using namespace ongame;
namespace ll = korvel::platform::linux_layer;

namespace {

QSize const kGame(960, 540);

bool excluded(QQuickWindow* w) { return ll::is_capture_excluded(std::uint32_t(w->winId())); }

bool onScreen(QQuickWindow* w) { return w && w->isVisible() && viewable(w->winId()); }

// A point inside the REC badge's pill, beside its dot (game pixels): the
// badge lies 12 pixels right of and below the game's top-left corner.
QPoint const kInPill(12 + 5, 12 + 15);

QRgb pillOver(QRgb under) { return blend(qRgb(0x08, 0x0c, 0x12), 0xc7, under); }

class WindowsOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }
    void TearDown() override
    {
        for (auto id : ll::capture_excluded_windows())
            ll::set_capture_excluded(id, false);
    }
    QQuickWindow* badge() const { return rig.windowNamed("recBadge"); }
    QQuickWindow* cropFrame() const { return rig.windowNamed("cropFrame"); }
    QQuickWindow* crosshair() const { return rig.windowNamed("crosshair"); }
    QQuickWindow* reactions() const { return rig.windowNamed("reactions"); }
    QQuickWindow* statusBar() const { return rig.windowNamed("statusBar"); }

    Rig rig;
};

// Sets an environment variable for the life of the object.
struct Hook {
    Hook(char const* name, char const* value)
        : name(name)
    {
        qputenv(name, value);
    }
    ~Hook() { qunsetenv(name); }
    char const* name;
};

// Records for a while, running `seen` half-way until it holds, then on for
// two seconds; returns the file and, in `at`, a time of the file after
// `seen` held. The clock starts before the recording is asked for, and a
// file's time never runs ahead of the time since the recorder started
// writing.
QString recordPast(ExportCapture* capture, std::function<bool()> const& seen, double* at)
{
    *at = -1;
    QElapsedTimer since;
    since.start();
    return exporttest::recordFor(capture, 1000, [&] {
        if (!waitFor(seen, 8000))
            return;
        *at = (since.elapsed() + 300) / 1000.0;
        waitFor([] { return false; }, 2000);
    });
}

} // namespace

TEST_F(WindowsOnGame, RecBadgeIsOnTheScreenButNotInTheRecording)
{
    ASSERT_TRUE(rig.start(kGame));
    QQuickWindow* const w = badge();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title(), QStringLiteral("KORVEL rec badge"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(excluded(w)) << "kept out of capture from its registration";

    QRect const client = windowArea(rig.game.window());
    QRgb const grid = gridColour(kInPill, kGame);
    QImage screen;
    double at = -1;
    QString const path = recordPast(rig.capture(), [&] {
        screen = grabScreen(client);
        return onScreen(w) && colourNear(screen.pixel(kInPill), pillOver(grid), 10);
    }, &at);
    saveShot(screen, QStringLiteral("ongame-badge-screen"));
    ASSERT_GE(at, 0) << "the badge is not on the screen: " << std::hex << screen.pixel(kInPill) << " wanted "
                     << pillOver(grid);
    EXPECT_EQ(windowArea(w->winId()).topLeft(), client.topLeft() + QPoint(12, 12));
    EXPECT_EQ(parentOf(w->winId()), rootWindow()) << "the window manager framed the badge";
    EXPECT_TRUE(excluded(w));
    ASSERT_FALSE(path.isEmpty());
    // A picture from after the badge was seen on the screen.
    QImage const frame = exporttest::decodeFrame(path, at);
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(frame.size(), kGame);
    saveShot(frame, QStringLiteral("ongame-badge-recording"));
    EXPECT_TRUE(colourNear(frame.pixel(kInPill), grid, 24))
        << "the badge reached the recording: " << std::hex << frame.pixel(kInPill) << " wanted " << grid;
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); })) << "the badge stays after the recording";

    // Every showing keeps it out again, whatever happened meanwhile.
    ll::set_capture_excluded(std::uint32_t(w->winId()), false);
    ASSERT_FALSE(excluded(w));
    QString const second = exporttest::recordFor(rig.capture(), 300, [&] {
        EXPECT_TRUE(waitFor([&] { return onScreen(w); }, 5000));
        EXPECT_TRUE(excluded(w)) << "not excluded again when shown";
    });
    EXPECT_FALSE(second.isEmpty());
}

TEST_F(WindowsOnGame, RecBadgeInTheRecordingWithTheTestHook)
{
    Hook const hook("KORVEL_TEST_BADGE_CAPTURABLE", "1");
    ASSERT_TRUE(rig.start(kGame));
    QQuickWindow* const w = badge();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(excluded(w));
    QRgb const grid = gridColour(kInPill, kGame);
    QRect const client = windowArea(rig.game.window());
    double at = -1;
    QString const path = recordPast(rig.capture(), [&] {
        return onScreen(w) && colourNear(grabScreen(client).pixel(kInPill), pillOver(grid), 10);
    }, &at);
    ASSERT_GE(at, 0) << "the badge is not on the screen";
    EXPECT_FALSE(excluded(w));
    ASSERT_FALSE(path.isEmpty());
    QImage const frame = exporttest::decodeFrame(path, at);
    ASSERT_FALSE(frame.isNull());
    saveShot(frame, QStringLiteral("ongame-badge-capturable"));
    EXPECT_TRUE(colourNear(frame.pixel(kInPill), pillOver(grid), 24))
        << "the capturable badge is not in the recording: " << std::hex << frame.pixel(kInPill) << " wanted "
        << pillOver(grid);
}

TEST_F(WindowsOnGame, CropFrameLetsClicksThroughAndStaysOutOfTheScreenCapture)
{
    ASSERT_TRUE(rig.start(kGame));
    rig.setTestCard(false);
    QQuickWindow* const w = cropFrame();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(excluded(w)) << "kept out of capture from its registration";
    CaptureCrop* const crop = rig.app()->captureCrop();
    crop->setEnabled(true);
    crop->setRect(0.25, 0.25, 0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return onScreen(w); })) << "the crop frame does not show";
    EXPECT_EQ(windowArea(w->winId()), windowArea(rig.overlayId()));
    EXPECT_EQ(parentOf(w->winId()), rootWindow());

    // The crop lies at (240, 135) 480 x 270: the line on the two pixels left
    // of it, the dimming above it.
    QPoint const onLine(238, 270);
    QPoint const inDimming(40, 40);
    QRgb const accent = QColor(rig.app()->accent()).rgb();
    auto dimmed = [](QPoint at) { return blend(qRgb(0, 0, 0), 0x52, gridColour(at, kGame)); };
    auto showsFrame = [&](QImage const& picture) {
        return !picture.isNull() && colourNear(picture.pixel(onLine), accent, 24)
            && colourNear(picture.pixel(inDimming), dimmed(inDimming), 10);
    };
    auto showsGrid = [&](QImage const& picture) {
        return !picture.isNull() && colourNear(picture.pixel(onLine), gridColour(onLine, kGame), 10)
            && colourNear(picture.pixel(inDimming), gridColour(inDimming, kGame), 10);
    };
    QRect const client = windowArea(rig.game.window());
    QImage screen;
    ASSERT_TRUE(waitFor([&] { return showsFrame(screen = grabScreen(client)); }))
        << "line " << std::hex << screen.pixel(onLine) << ", dimming " << screen.pixel(inDimming)
        << (saveShot(screen, QStringLiteral("ongame-cropframe-missing")), "");
    saveShot(screen, QStringLiteral("ongame-cropframe-screen"));

    // A click on the dimming reaches the game.
    EXPECT_EQ(rig.clickAt(inDimming), Rig::Target::Game);

    // The screen-area capture of the whole game shows the grid where the
    // line and the dimming lie.
    QImage captured = rig.screenCapture();
    ASSERT_FALSE(captured.isNull());
    ASSERT_EQ(captured.size(), kGame);
    saveShot(captured, QStringLiteral("ongame-cropframe-capture"));
    EXPECT_TRUE(showsGrid(captured)) << "line " << std::hex << captured.pixel(onLine) << ", dimming "
                                     << captured.pixel(inDimming);

    // Without its exclusion the same capture sees the frame: the check can
    // tell.
    ll::set_capture_excluded(std::uint32_t(w->winId()), false);
    captured = rig.screenCapture();
    saveShot(captured, QStringLiteral("ongame-cropframe-capture-included"));
    EXPECT_TRUE(showsFrame(captured)) << "line " << std::hex << captured.pixel(onLine) << ", dimming "
                                      << captured.pixel(inDimming);

    // Shown again, it is kept out again.
    crop->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }));
    crop->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return onScreen(w); }));
    EXPECT_TRUE(excluded(w)) << "not excluded again when shown";
    ASSERT_TRUE(waitFor([&] { return showsFrame(grabScreen(client)); }));
    EXPECT_TRUE(showsGrid(rig.screenCapture()));
}

TEST_F(WindowsOnGame, CrosshairExclusionFollowsTheSetting)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("crosshair_on"), true}}));
    QQuickWindow* const w = crosshair();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return onScreen(w); }));
    EXPECT_FALSE(excluded(w));
    for (bool hide : {true, false, true}) {
        rig.app()->setHideOverlayFromCapture(hide);
        EXPECT_EQ(excluded(w), hide) << "hide_from_capture " << hide;
        EXPECT_EQ(ll::is_capture_excluded(std::uint32_t(rig.overlayId())), hide);
    }
}

namespace {

// The root's viewable children, bottom to top (windows that are not mapped
// keep a place in the stacking order but are not seen).
std::vector<unsigned long> shownOrder()
{
    std::vector<unsigned long> order = stackingOrder();
    std::erase_if(order, [](unsigned long w) { return !viewable(w); });
    return order;
}

// The windows, given from the top, lie directly on one another among the
// shown windows.
bool stackedFromTheTop(std::vector<unsigned long> const& windows)
{
    auto const order = shownOrder();
    long above = -1;
    for (unsigned long const w : windows) {
        auto const it = std::find(order.begin(), order.end(), w);
        if (it == order.end())
            return false;
        long const at = long(it - order.begin());
        if (above >= 0 && at != above - 1)
            return false;
        above = at;
    }
    return true;
}

long positionOf(unsigned long window)
{
    auto const order = shownOrder();
    auto const it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : long(it - order.begin());
}

std::string orderText(std::vector<std::pair<char const*, unsigned long>> const& named)
{
    auto const order = shownOrder();
    std::string out;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        for (auto const& [name, id] : named)
            if (id == *it)
                out += std::string(out.empty() ? "" : ", ") + name;
    return out;
}

} // namespace

TEST_F(WindowsOnGame, StackedFromTheTopInBothBands)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("crosshair_on"), true}}));
    rig.setTestCard(false);
    rig.app()->setBarPinned(true);
    CaptureCrop* const crop = rig.app()->captureCrop();
    crop->setEnabled(true);
    crop->setRect(0.25, 0.25, 0.5, 0.5);
    unsigned long const bar = statusBar()->winId();
    unsigned long const cross = crosshair()->winId();
    unsigned long const react = reactions()->winId();
    unsigned long const overlay = rig.overlayId();
    unsigned long const frame = cropFrame()->winId();
    std::vector<std::pair<char const*, unsigned long>> const named = {{"status bar", bar},
                                                                      {"crosshair", cross},
                                                                      {"reactions", react},
                                                                      {"overlay", overlay},
                                                                      {"crop frame", frame}};
    ASSERT_TRUE(waitFor([&] {
        return onScreen(statusBar()) && onScreen(crosshair()) && onScreen(reactions()) && onScreen(cropFrame());
    }));
    std::vector<unsigned long> const all = {bar, cross, react, overlay, frame};
    ASSERT_TRUE(waitFor([&] { return stackedFromTheTop(all); })) << "topmost band: " << orderText(named);

    // Another program in front: all five in the normal band, right above the
    // game and under the other window, still in this order.
    QRect const client = windowArea(rig.game.window());
    OtherWindow other(QRect(client.x() + 100, client.y() + 100, 300, 200));
    ASSERT_TRUE(waitFor([&] { return viewable(other.id()); }));
    activate(other.id());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->gameForeground(); }));
    unsigned long const otherFrame = topLevelOf(other.id());
    unsigned long const gameFrame = topLevelOf(rig.game.window());
    ASSERT_TRUE(waitFor([&] {
        return stackedFromTheTop(all) && positionOf(otherFrame) > positionOf(bar)
            && positionOf(frame) == positionOf(gameFrame) + 1;
    })) << "normal band: " << orderText(named);

    // In front again; then without the crosshair, and without the crop frame.
    activate(rig.game.window());
    ASSERT_TRUE(waitFor([&] { return rig.app()->gameForeground(); }));
    ASSERT_TRUE(waitFor([&] { return stackedFromTheTop(all) && positionOf(bar) > positionOf(otherFrame); }))
        << "topmost band again: " << orderText(named);
    rig.app()->setOverlayValue(QStringLiteral("crosshair_on"), false);
    ASSERT_TRUE(waitFor([&] { return !crosshair()->isVisible(); }));
    crop->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !cropFrame()->isVisible(); }));
    activate(other.id());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->gameForeground(); }));
    ASSERT_TRUE(waitFor([&] {
        return stackedFromTheTop({bar, react, overlay}) && positionOf(otherFrame) > positionOf(bar);
    })) << "normal band, bar, reactions and overlay: " << orderText(named);
    rig.app()->setOverlayValue(QStringLiteral("crosshair_on"), true);
    crop->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return onScreen(crosshair()) && onScreen(cropFrame()); }));
    ASSERT_TRUE(waitFor([&] { return stackedFromTheTop(all); })) << "normal band, shown again: " << orderText(named);
    activate(rig.game.window());
    ASSERT_TRUE(waitFor([&] { return rig.app()->gameForeground(); }));
    ASSERT_TRUE(waitFor([&] { return stackedFromTheTop(all) && positionOf(bar) > positionOf(otherFrame); }))
        << "topmost band at the end: " << orderText(named);
}

TEST_F(WindowsOnGame, BarTakesClicksInLayoutModeWithTheCrosshairOn)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("crosshair_on"), true}}));
    rig.setTestCard(false);
    ASSERT_TRUE(waitFor([&] { return onScreen(crosshair()); }));
    rig.app()->setEditingOverlay(true);
    QQuickWindow* const bar = statusBar();
    QQuickItem* const chip = bar->findChild<QQuickItem*>(QStringLiteral("layoutChip"));
    ASSERT_NE(chip, nullptr);
    QQuickItem* const content = bar->findChild<QQuickItem*>(QStringLiteral("statusBar"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(waitFor([&] {
        return stackedFromTheTop({bar->winId(), crosshair()->winId(), reactions()->winId(), rig.overlayId()});
    }))
        << "the bar is not on top in layout mode";
    // Layout mode widens the chip ("Done" with its dot), which widens the bar
    // and moves its window over a few frames while it fades in: the click is
    // aimed once the bar is whole and a frame has been drawn since the X
    // server last moved or resized its window to where it was asked to be.
    QObject changes;
    int framesSinceChange = 0;
    QObject::connect(bar, &QQuickWindow::frameSwapped, &changes, [&] { ++framesSinceChange; }, Qt::QueuedConnection);
    for (auto const signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        QObject::connect(bar, signal, &changes, [&] {
            framesSinceChange = 0;
            bar->update();
        });
    bar->update();
    QRect area;
    ASSERT_TRUE(waitFor([&] {
        area = windowArea(bar->winId());
        return onScreen(bar) && content->opacity() == 1.0 && chip->width() > 0 && area == bar->geometry()
            && framesSinceChange > 0;
    })) << "the bar did not settle: the X server has it at " << area.x() << "," << area.y() << " " << area.width()
        << "x" << area.height() << ", Qt at " << bar->x() << "," << bar->y() << " " << bar->width() << "x"
        << bar->height() << ", opacity " << content->opacity();
    // "Done" ends layout mode.
    QPointF const g = chip->mapToGlobal(QPointF(chip->width() / 2, chip->height() / 2));
    click(QPoint(int(std::lround(g.x())), int(std::lround(g.y()))));
    EXPECT_TRUE(waitFor([&] { return !rig.app()->editingOverlay(); }, 5000)) << "the click did not reach the bar";
}

namespace {

// The reactions column of the reactions window in screen coordinates.
QRect layerOnScreen(QQuickWindow* w)
{
    auto* const layer = w->findChild<QQuickItem*>(QStringLiteral("reactionsLayer"));
    if (!layer)
        return {};
    QRect const area = windowArea(w->winId());
    return QRect(area.x() + int(layer->x()), area.y() + int(layer->y()), int(layer->width()), int(layer->height()));
}

} // namespace

// The friends' reactions stand in a click-through window over the card
// set's bottom-right corner, between the status bar and the overlay, and
// follow the overlay's capture setting.
TEST_F(WindowsOnGame, ReactionsOverTheCornerLetClicksThrough)
{
    rig.gameArgs = {QStringLiteral("--resizable")};
    ASSERT_TRUE(rig.start(kGame));
    rig.setTestCard(false);
    rig.app()->setBarPinned(true);
    QQuickWindow* const w = reactions();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return onScreen(w) && onScreen(statusBar()); })) << "the reactions window does not show";
    EXPECT_EQ(parentOf(w->winId()), rootWindow());

    // Right margin 8, bottom margin 96, half the game high (at most 420).
    QRect client = windowArea(rig.game.window());
    auto placed = [&](QRect const& set) {
        QRect const want(set.right() + 1 - 8 - 180, set.bottom() + 1 - 96 - std::min(420, set.height() / 2), 180,
                         std::min(420, set.height() / 2));
        return layerOnScreen(w) == want;
    };
    ASSERT_TRUE(waitFor([&] { return placed(client); })) << "column at " << layerOnScreen(w).x() << ","
                                                         << layerOnScreen(w).y() << " " << layerOnScreen(w).width()
                                                         << "x" << layerOnScreen(w).height();
    ASSERT_TRUE(waitFor([&] { return stackedFromTheTop({statusBar()->winId(), w->winId(), rig.overlayId()}); }))
        << "not between the status bar and the overlay";

    // A click on the column reaches the game.
    QRect const layer = layerOnScreen(w);
    QPoint const inColumn(layer.center().x() - client.x(), layer.center().y() - client.y());
    EXPECT_EQ(rig.clickAt(inColumn), Rig::Target::Game);

    // The badge of a burst, held (no quiet timer): absent from the screen
    // capture while the overlay is hidden from capture, present otherwise.
    auto* const column = w->findChild<QQuickItem*>(QStringLiteral("reactionsLayer"));
    ASSERT_NE(column, nullptr);
    column->setProperty("burstTotal", 20);
    auto* const badge = column->findChild<QQuickItem*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(waitFor([&] { return badge->opacity() == 1.0; }));
    // Inside the badge's left end, left of its heart.
    QPoint const inBadge(layer.x() + int(badge->x()) + 6 - client.x(), layer.y() + int(badge->y()) + 15 - client.y());
    QRgb const glass = blend(qRgb(8, 12, 18), 184, gridColour(inBadge, kGame));
    QImage screen;
    ASSERT_TRUE(waitForScreenColour(client, inBadge, glass, 12, &screen))
        << std::hex << screen.pixel(inBadge) << (saveShot(screen, QStringLiteral("ongame-reactions-missing")), "");
    saveShot(screen, QStringLiteral("ongame-reactions-screen"));
    for (bool hide : {true, false}) {
        rig.app()->setHideOverlayFromCapture(hide);
        EXPECT_EQ(excluded(w), hide);
        QImage const captured = rig.screenCapture();
        ASSERT_FALSE(captured.isNull());
        saveShot(captured, hide ? QStringLiteral("ongame-reactions-capture-hidden")
                                : QStringLiteral("ongame-reactions-capture"));
        EXPECT_TRUE(colourNear(captured.pixel(inBadge), hide ? gridColour(inBadge, kGame) : glass, 12))
            << "hide_from_capture " << hide << ": " << std::hex << captured.pixel(inBadge);
    }

    // It follows a game resize and the cards inside the crop.
    ASSERT_TRUE(rig.app()->resizeGame(1280, 720));
    ASSERT_TRUE(waitFor([&] {
        client = windowArea(rig.game.window());
        return client.size() == QSize(1280, 720) && placed(client);
    })) << "not moved with the game";
    CaptureCrop* const crop = rig.app()->captureCrop();
    crop->setCardsInside(true);
    crop->setEnabled(true);
    crop->setRect(0.25, 0.25, 0.5, 0.5);
    QRect const inCrop(client.x() + 320, client.y() + 180, 640, 360);
    EXPECT_TRUE(waitFor([&] { return placed(inCrop); })) << "column at " << layerOnScreen(w).x() << ","
                                                         << layerOnScreen(w).y() << " " << layerOnScreen(w).width()
                                                         << "x" << layerOnScreen(w).height();
}
