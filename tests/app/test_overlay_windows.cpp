// Overlay window management: the placement rules, the status bar's pointer
// zone and input regions as tables, and the controller with plain Qt Quick
// windows and a recording window system.
#include "app/appcontroller.h"
#include "app/overlaywindows.h"

#include "call_window_system.h"
#include "qt_print.h"
#include "support.h"

#include "wait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QThread>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

TEST(OverlayRules, SizeSnapsToWholeLogicalPixels)
{
    struct Case {
        double ratio;
        int step;
        korvel::ScreenRect in;
        korvel::ScreenRect out;
    };
    std::vector<Case> const cases = {
        {1.0, 1, {10, 20, 1283, 722}, {10, 20, 1283, 722}},
        {1.25, 5, {10, 20, 1283, 722}, {10, 20, 1280, 720}},
        {1.5, 3, {0, 0, 1280, 720}, {0, 0, 1278, 720}},
        {1.1, 0, {0, 0, 1283, 721}, {0, 0, 1283, 721}},
        {2.0, 2, {-5, 3, 1281, 721}, {-5, 3, 1280, 720}},
        {1.75, 7, {0, 0, 1920, 1080}, {0, 0, 1918, 1078}},
        {0.0, 0, {0, 0, 100, 100}, {0, 0, 100, 100}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(korvel::overlay::sizeStep(c.ratio), c.step) << c.ratio;
        EXPECT_EQ(rectText(korvel::overlay::snapToLogical(c.in, c.ratio)), rectText(c.out)) << c.ratio;
    }
}

TEST(OverlayRules, StatusBarZone)
{
    struct Case {
        double height, top, bottom, lo, hi;
    };
    std::vector<Case> const cases = {
        {720, 600, 650, 564, 686}, {720, 10, 50, 0, 86},    {1080, -1, -1, 972, 1080},
        {400, -1, -1, 344, 400},   {720, 650, 600, 648, 720}, // not a band
        {720, 640, 690, 604, 720},                             // close to the bottom
    };
    for (Case const& c : cases) {
        korvel::overlay::Zone const z = korvel::overlay::barZone(c.height, c.top, c.bottom);
        EXPECT_DOUBLE_EQ(z.lo, c.lo) << c.height << " " << c.top << ".." << c.bottom;
        EXPECT_DOUBLE_EQ(z.hi, c.hi) << c.height << " " << c.top << ".." << c.bottom;
    }
    QSizeF const size(1280, 720);
    EXPECT_TRUE(korvel::overlay::nearBar(true, QPointF(0, 564), size, 600, 650));
    EXPECT_TRUE(korvel::overlay::nearBar(true, QPointF(1280, 686), size, 600, 650));
    EXPECT_FALSE(korvel::overlay::nearBar(true, QPointF(1281, 620), size, 600, 650));
    EXPECT_FALSE(korvel::overlay::nearBar(true, QPointF(10, 563), size, 600, 650));
    EXPECT_FALSE(korvel::overlay::nearBar(false, QPointF(10, 620), size, 600, 650));
}

TEST(OverlayRules, InputModes)
{
    using korvel::overlay::InputMode;
    using korvel::overlay::inputMode;
    EXPECT_EQ(inputMode(true, false, true, true), InputMode::WholeWindow);
    EXPECT_EQ(inputMode(false, true, true, false), InputMode::WholeWindow);
    EXPECT_EQ(inputMode(false, false, true, true), InputMode::TransparentWhole);
    EXPECT_EQ(inputMode(false, false, false, false), InputMode::TransparentWhole);
    EXPECT_EQ(inputMode(false, false, false, true), InputMode::Rectangles);
}

TEST(OverlayRules, Rectangles)
{
    auto texts = [](std::vector<korvel::ScreenRect> const& rects) {
        Calls out;
        for (auto const& r : rects)
            out.push_back(rectText(r));
        return out;
    };
    EXPECT_EQ(texts(korvel::overlay::statusBarRects({1, 2, 3, 4, 5, 6}, 1.0)), Calls{"1,2 3x4"});
    EXPECT_EQ(texts(korvel::overlay::statusBarRects({1, 2, 0, 4, 5.5, 6, 7, 8}, 1.0)), Calls{"5,6 8x8"});
    EXPECT_EQ(texts(korvel::overlay::statusBarRects({10.5, 2, 0, 4}, 1.0)), Calls{});
    EXPECT_EQ(texts(korvel::overlay::statusBarRects({}, 1.0)), Calls{});
    EXPECT_EQ(texts(korvel::overlay::statusBarRects({QStringLiteral("10"), 10, 100, 20}, 1.5)),
              Calls{"15,15 150x30"});
    EXPECT_EQ(texts(korvel::overlay::scaledRects({QRectF(10, 10, 33.3, 20), QRectF(0.5, 0, 1, 1)}, 1.25)),
              (Calls{"12,12 43x26", "0,0 2x2"}));
}

// ---------------------------------------------------------------------------
// The controller

namespace {

class OverlayWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        log = std::make_shared<CallLog>();
        log->windows = {korvel::CaptureTarget{0, "1a", "Hollow Peak", "peak.exe", "/games/peak.exe", 42, 0, true, ""}};
        log->state.client = korvel::ScreenRect{100, 50, 1280, 720};
        log->state.foreground = true;
        controller = std::make_unique<AppController>(std::make_unique<CallWindowSystem>(log));
        controller->initCapture(nullptr);
        for (char const* name :
             {"overlay", "bar", "cross", "react", "crop", "badge", "output", "settings", "card1", "card2"}) {
            auto w = std::make_unique<QQuickWindow>();
            log->names[reinterpret_cast<void*>(w->winId())] = name;
            windows[name] = std::move(w);
        }
    }
    void TearDown() override
    {
        controller.reset();
        windows.clear();
        clearSettings();
    }
    QQuickWindow* w(std::string const& name) { return windows.at(name).get(); }
    void registerAll()
    {
        controller->registerOverlay(w("overlay"));
        controller->registerStatusBar(w("bar"));
        controller->registerCrosshair(w("cross"));
        controller->registerReactions(w("react"));
        controller->registerCropFrame(w("crop"));
    }
    void attach()
    {
        controller->refreshWindows();
        ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    }
    // Reports a new window state through the watch.
    void report(korvel::WindowState const& state)
    {
        log->state = state;
        log->callbacks.state_changed(state);
    }
    bool transparent() { return w("overlay")->flags().testFlag(Qt::WindowTransparentForInput); }

    std::shared_ptr<CallLog> log;
    std::unique_ptr<AppController> controller;
    std::map<std::string, std::unique_ptr<QQuickWindow>> windows;
};

// From the top: status bar, crosshair, overlay, crop frame.
Calls const kStackTop = {"layer bar top none below",  "layer cross top none below", "below cross bar",
                         "below overlay cross",       "layer crop top none below",  "below crop overlay"};
Calls const kStackNormal = {"layer bar normal overlay above", "layer cross normal overlay above",
                            "layer crop normal overlay below"};

Calls join(Calls a, Calls const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(OverlayWindows, RegistrationPreparesTheWindows)
{
    controller->registerOverlay(w("overlay"));
    EXPECT_EQ(log->calls, (Calls{"prepare overlay include", "region overlay whole"}));
    EXPECT_TRUE(transparent()) << "no card reported a rectangle yet";
    log->clear();
    controller->registerStatusBar(w("bar"));
    controller->registerCrosshair(w("cross"));
    controller->registerReactions(w("react"));
    controller->registerCropFrame(w("crop"));
    controller->registerOwnerOnly(w("badge"));
    controller->registerOutput(w("output"));
    EXPECT_EQ(log->calls, (Calls{"prepare bar exclude", "prepare cross include", "prepare react include",
                                 "prepare crop exclude", "prepare badge exclude", "park output"}));

    // The crop frame and the badge are prepared again each time they show.
    log->clear();
    w("crop")->show();
    w("badge")->show();
    EXPECT_EQ(log->calls, (Calls{"prepare crop exclude", "prepare badge exclude"}));

    // The test hook keeps it capturable, and says so in the log.
    qputenv("KORVEL_TEST_BADGE_CAPTURABLE", "1");
    log->clear();
    QQuickWindow other;
    other.setTitle(QStringLiteral("KORVEL rec badge"));
    log->names[reinterpret_cast<void*>(other.winId())] = "badge2";
    LogCapture lines;
    controller->registerOwnerOnly(&other);
    qunsetenv("KORVEL_TEST_BADGE_CAPTURABLE");
    EXPECT_EQ(log->calls, Calls{"prepare badge2 include"});
    EXPECT_EQ(lines.lines(), QStringList{QStringLiteral(
                                 "overlay: \"KORVEL rec badge\" stays in screen capture (KORVEL_TEST_BADGE_CAPTURABLE is set)")});
    lines.clear();
    controller->registerOwnerOnly(w("badge"));
    EXPECT_EQ(lines.lines(), QStringList{}) << "no warning without the hook";

    // An object that is no Qt Quick window clears the slot.
    QObject notAWindow;
    controller->registerStatusBar(&notAWindow);
    controller->registerOwnerOnly(&notAWindow);
    log->clear();
    controller->setStatusBarRegion({1, 2, 3, 4});
    EXPECT_EQ(log->calls, Calls{});
}

TEST_F(OverlayWindows, OwnerOnlyWindowIsFollowedOnce)
{
    // The QML may register the badge again (a reloaded component): each
    // registration prepares it, each showing prepares it once.
    for (int i = 0; i < 3; ++i)
        controller->registerOwnerOnly(w("badge"));
    EXPECT_EQ(log->calls, (Calls{"prepare badge exclude", "prepare badge exclude", "prepare badge exclude"}));
    log->clear();
    w("badge")->show();
    EXPECT_EQ(log->calls, Calls{"prepare badge exclude"});
    w("badge")->hide();
    log->clear();
    w("badge")->show();
    EXPECT_EQ(log->calls, Calls{"prepare badge exclude"});

    // A window that is gone makes room; a new one is followed too.
    windows.erase("badge");
    QQuickWindow next;
    log->names[reinterpret_cast<void*>(next.winId())] = "badge2";
    controller->registerOwnerOnly(&next);
    log->clear();
    next.show();
    EXPECT_EQ(log->calls, Calls{"prepare badge2 exclude"});
}

TEST_F(OverlayWindows, PlacementFollowsTheGame)
{
    registerAll();
    for (char const* name : {"bar", "cross", "crop"})
        w(name)->show();
    log->clear();
    SignalLog signals_(controller.get());
    attach();
    EXPECT_TRUE(w("overlay")->isVisible());
    // (The capture keys registered on attach are the hotkey tests' concern.)
    Calls placement;
    for (auto const& c : log->calls)
        if (c.rfind("register", 0) != 0)
            placement.push_back(c);
    EXPECT_EQ(placement, join(Calls{"watch 1a", "place overlay 100,50 1280x720 top"}, kStackTop));
    EXPECT_TRUE(controller->gameForeground());
    EXPECT_EQ(signals_.count("gameForegroundChanged"), 1);

    // The game goes behind another window: normal band directly above it.
    log->clear();
    korvel::WindowState back = log->state;
    back.foreground = false;
    report(back);
    EXPECT_EQ(log->calls, join(Calls{"place overlay 100,50 1280x720 normal"}, kStackNormal));
    EXPECT_FALSE(controller->gameForeground());

    // Moving in front again: topmost band.
    log->clear();
    korvel::WindowState front = back;
    front.foreground = true;
    front.client = korvel::ScreenRect{0, 0, 1283, 722};
    report(front);
    EXPECT_EQ(log->calls, join(Calls{"place overlay 0,0 1283x722 top"}, kStackTop));

    // A satellite that shows later is stacked at once.
    log->clear();
    w("bar")->hide();
    w("bar")->show();
    EXPECT_EQ(log->calls, kStackTop);
}

TEST_F(OverlayWindows, SatellitesStackFromTheTop)
{
    registerAll();
    attach();
    struct Case {
        char const* shown;
        Calls top, normal;
    };
    Case const cases[] = {
        {"bar",
         {"layer bar top none below", "below overlay bar"},
         {"layer bar normal overlay above"}},
        {"cross",
         {"layer cross top none below", "below overlay cross"},
         {"layer cross normal overlay above"}},
        {"bar cross crop", kStackTop, kStackNormal},
        // The reactions between the crosshair and the overlay.
        {"react",
         {"layer react top none below", "below overlay react"},
         {"layer react normal overlay above"}},
        {"bar cross react crop",
         {"layer bar top none below", "layer cross top none below", "below cross bar", "layer react top none below",
          "below react cross", "below overlay react", "layer crop top none below", "below crop overlay"},
         {"layer bar normal overlay above", "layer cross normal overlay above", "layer react normal overlay above",
          "layer crop normal overlay below"}},
        {"crop",
         {"layer crop top none below", "below crop overlay"},
         {"layer crop normal overlay below"}},
        // The windows of the cards drawn apart directly above the overlay,
        // under every other satellite, in the order they registered.
        {"card1 card2",
         {"layer card1 top none below", "layer card2 top none below", "below card2 card1", "below overlay card2"},
         {"layer card1 normal overlay above", "layer card2 normal overlay above"}},
        {"bar react card2 crop",
         {"layer bar top none below", "layer react top none below", "below react bar", "layer card2 top none below",
          "below card2 react", "below overlay card2", "layer crop top none below", "below crop overlay"},
         {"layer bar normal overlay above", "layer react normal overlay above", "layer card2 normal overlay above",
          "layer crop normal overlay below"}},
        {"", {}, {}},
    };
    controller->registerCardWindow(w("card1"));
    controller->registerCardWindow(w("card2"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shown);
        QString const shown = QString::fromLatin1(c.shown);
        for (char const* name : {"bar", "cross", "react", "crop", "card1", "card2"})
            w(name)->setVisible(shown.contains(QLatin1String(name)));
        for (bool top : {true, false}) {
            korvel::WindowState state = log->state;
            state.foreground = top;
            log->clear();
            report(state);
            Calls stacking;
            for (auto const& call : log->calls)
                if (call.rfind("layer", 0) == 0 || call.rfind("below", 0) == 0)
                    stacking.push_back(call);
            EXPECT_EQ(stacking, top ? c.top : c.normal) << (top ? "topmost" : "normal band");
        }
    }
}

TEST_F(OverlayWindows, HidingRules)
{
    registerAll();
    attach();
    ASSERT_TRUE(w("overlay")->isVisible());
    w("overlay")->setGeometry(0, 0, 1280, 720);
    QCursor::setPos(w("overlay")->mapToGlobal(QPoint(100, 620)));
    controller->setStatusBarBand(600, 650);
    EXPECT_TRUE(controller->pointerNearBar());

    struct Step {
        char const* what;
        std::function<void(korvel::WindowState&)> change;
        bool shown;
    };
    std::vector<Step> const steps = {
        {"minimised", [](korvel::WindowState& s) { s.minimized = true; }, false},
        {"restored", [](korvel::WindowState& s) { s.minimized = false; }, true},
        {"not in front", [](korvel::WindowState& s) { s.foreground = false; }, true},
        {"hide while unfocused",
         [&](korvel::WindowState&) { controller->setHideWhenUnfocused(true); }, false},
        {"in front again", [](korvel::WindowState& s) { s.foreground = true; }, true},
        {"cloaked", [](korvel::WindowState& s) { s.cloaked = true; }, false},
        {"uncloaked", [](korvel::WindowState& s) { s.cloaked = false; }, true},
        {"empty client", [](korvel::WindowState& s) { s.client.w = 0; }, false},
    };
    korvel::WindowState state = log->state;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(state);
        report(state);
        EXPECT_EQ(w("overlay")->isVisible(), step.shown);
        if (!step.shown)
            EXPECT_FALSE(controller->pointerNearBar()) << "the poll settles when the overlay hides";
    }

    // Layout editing keeps the overlay up, in the topmost band, while the
    // game is not in front with hide-while-unfocused on.
    state.client.w = 1280;
    state.foreground = false;
    report(state);
    EXPECT_FALSE(w("overlay")->isVisible());
    controller->setEditingOverlay(true);
    EXPECT_TRUE(controller->editingOverlay());
    EXPECT_TRUE(w("overlay")->isVisible());
    EXPECT_EQ(log->with("place").back(), "place overlay 100,50 1280x720 top");

    // Cloaked while editing: editing ends and the overlay hides.
    SignalLog signals_(controller.get());
    state.cloaked = true;
    report(state);
    EXPECT_FALSE(controller->editingOverlay());
    EXPECT_EQ(signals_.count("editingOverlayChanged"), 1);
    EXPECT_FALSE(w("overlay")->isVisible());

    // Detaching hides it.
    state.cloaked = false;
    state.foreground = true;
    report(state);
    EXPECT_TRUE(w("overlay")->isVisible());
    controller->detach();
    EXPECT_FALSE(w("overlay")->isVisible());
}

TEST_F(OverlayWindows, PointerNearTheStatusBar)
{
    registerAll();
    attach();
    QQuickWindow* overlay = w("overlay");
    overlay->setGeometry(0, 0, 1280, 720);
    // The band report polls the pointer at once.
    auto at = [&](int x, int y, double top, double bottom) {
        QCursor::setPos(overlay->mapToGlobal(QPoint(x, y)));
        controller->setStatusBarBand(top, bottom);
        return controller->pointerNearBar();
    };
    // Without a band: the bottom tenth (at least 56 pixels).
    EXPECT_TRUE(at(10, 700, -1, -1));
    EXPECT_FALSE(at(10, 600, -1, -1));
    EXPECT_TRUE(at(10, 600, 600, 650));
    EXPECT_FALSE(at(10, 500, 600, 650));
    EXPECT_FALSE(at(-5, 620, 600, 650)) << "left of the overlay";
    EXPECT_TRUE(at(10, 620, 600, 650));
    controller->setStatusBarOn(false);
    EXPECT_FALSE(controller->pointerNearBar()) << "with the bar off the pointer is never near";
}

TEST_F(OverlayWindows, InputRegions)
{
    controller->registerOverlay(w("overlay"));
    log->clear();
    controller->setInputRect(QStringLiteral("card:zeta"), 10, 20, 30, 40);
    EXPECT_EQ(log->calls, (Calls{"prepare overlay include", "region overlay 10,20 30x40"}));
    EXPECT_FALSE(transparent());
    log->clear();
    controller->setInputRect(QStringLiteral("card:zeta"), 10, 20, 30, 40);
    controller->setInputRect(QStringLiteral("card:never"), 1, 1, 0, 10);
    EXPECT_EQ(log->calls, Calls{}) << "the same rectangle, or removing what was never there, changes nothing";
    controller->setInputRect(QStringLiteral("card:alpha"), 0.5, 0, 9.2, 10);
    EXPECT_EQ(log->with("region"), Calls{"region overlay 0,0 10x10 10,20 30x40"}) << "ordered by id";

    // Click-through lets everything through; editing takes everything.
    log->clear();
    controller->setClickThrough(true);
    EXPECT_EQ(log->with("region"), Calls{"region overlay whole"});
    EXPECT_TRUE(transparent());
    attach();
    log->clear();
    controller->setEditingOverlay(true);
    EXPECT_EQ(log->with("region").front(), "region overlay whole");
    EXPECT_FALSE(transparent());
    controller->setEditingOverlay(false);
    EXPECT_TRUE(transparent());
    controller->setClickThrough(false);
    EXPECT_FALSE(transparent());

    // Cards removing their rectangles: back to letting everything through.
    log->clear();
    controller->setInputRect(QStringLiteral("card:zeta"), 0, 0, 0, 0);
    controller->setInputRect(QStringLiteral("card:alpha"), 0, 0, 10, -1);
    EXPECT_EQ(log->with("region"), (Calls{"region overlay 0,0 10x10", "region overlay whole"}));
    EXPECT_TRUE(transparent());
}

TEST_F(OverlayWindows, StatusBarRegion)
{
    controller->setStatusBarRegion({0, 0, 100, 20});
    EXPECT_EQ(log->calls, Calls{}) << "no status bar yet";
    controller->registerStatusBar(w("bar"));
    log->clear();
    controller->setStatusBarRegion({0, 0, 100, 20, 5, 5, 0, 9, 1, 2});
    controller->setStatusBarRegion({});
    EXPECT_EQ(log->calls, (Calls{"region bar 0,0 100x20", "region bar empty"}));
}

TEST_F(OverlayWindows, OwnWindowsAndTheCapturableSwitch)
{
    controller->hideWindowFromCapture(w("settings"));
    controller->hideWindowFromCapture(w("settings"));
    QObject notAWindow;
    controller->hideWindowFromCapture(&notAWindow);
    EXPECT_EQ(log->calls, (Calls{"exclude settings", "exclude settings"}));
    log->clear();
    controller->setWindowsCapturable(true);
    EXPECT_EQ(log->calls, Calls{"include settings"}) << "the window is remembered once";
    log->clear();
    controller->hideWindowFromCapture(w("settings"));
    EXPECT_EQ(log->calls, Calls{"include settings"});

    // KORVEL_OVERLAY_CAPTURABLE keeps them capturable whatever the switch says.
    qputenv("KORVEL_OVERLAY_CAPTURABLE", "");
    log->clear();
    controller->setWindowsCapturable(false);
    controller->hideWindowFromCapture(w("settings"));
    qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
    EXPECT_EQ(log->calls, (Calls{"include settings", "include settings"}));

    // A window that is gone is left alone.
    windows.erase("settings");
    log->clear();
    controller->setWindowsCapturable(true);
    EXPECT_EQ(log->calls, Calls{});
}

TEST_F(OverlayWindows, HideOverlayFromCapture)
{
    controller->registerOverlay(w("overlay"));
    controller->registerStatusBar(w("bar"));
    log->clear();
    // No crosshair registered: the overlay and the status bar still follow.
    controller->setHideOverlayFromCapture(true);
    EXPECT_EQ(log->calls, (Calls{"prepare overlay exclude", "region overlay whole", "prepare bar exclude"}));
    controller->registerCrosshair(w("cross"));
    controller->registerReactions(w("react"));
    EXPECT_EQ(log->with("prepare react"), Calls{"prepare react exclude"});
    // The windows of the cards drawn apart follow the overlay.
    controller->registerCardWindow(w("card1"));
    EXPECT_EQ(log->with("prepare card1"), Calls{"prepare card1 exclude"});
    log->clear();
    controller->setHideOverlayFromCapture(false);
    EXPECT_EQ(log->calls, (Calls{"prepare overlay include", "region overlay whole", "prepare bar exclude",
                                 "prepare cross include", "prepare react include", "prepare card1 include"}));

    // While the layout is edited the overlay (dimming, toolbar) stays out of
    // every capture whatever the setting says; afterwards the setting rules.
    attach();
    log->clear();
    controller->setEditingOverlay(true);
    EXPECT_EQ(log->with("prepare overlay"), Calls{"prepare overlay exclude"});
    log->clear();
    controller->setEditingOverlay(false);
    EXPECT_EQ(log->with("prepare overlay"), Calls{"prepare overlay include"});
    controller->setHideOverlayFromCapture(true);
    controller->setEditingOverlay(true);
    log->clear();
    controller->setEditingOverlay(false);
    EXPECT_EQ(log->with("prepare overlay"), Calls{"prepare overlay exclude"});
}

TEST_F(OverlayWindows, StatusBarSwitchAndEditing)
{
    controller->setupTray(QIcon());
    LogCapture lines;
    controller->setStatusBarOn(false);
    EXPECT_FALSE(QSettings().value(QStringLiteral("overlay/bar_on")).toBool());
    EXPECT_EQ(lines.lines(), QStringList{"overlay: status bar off"}) << "no balloon while nothing is attached";
    controller->setStatusBarOn(true);
    attach();
    lines.clear();
    controller->setStatusBarOn(false);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "tray: message \"Status bar closed. Bring it back with Ctrl+Shift+O, the tray menu or KORVEL Deck.\"")));

    controller->detach();
    SignalLog signals_(controller.get());
    controller->setEditingOverlay(true);
    EXPECT_FALSE(controller->editingOverlay());
    EXPECT_TRUE(signals_.names.isEmpty());
}

TEST_F(OverlayWindows, OutputWindow)
{
    SignalLog signals_(controller.get());
    controller->openOutput();
    EXPECT_EQ(log->calls, Calls{});
    EXPECT_EQ(signals_.names, QStringList{"showOutputRequested"});
    controller->registerOutput(w("output"));
    log->clear();
    controller->openOutput();
    EXPECT_EQ(log->calls, Calls{"unpark output"});
}

TEST_F(OverlayWindows, DestroyedWindowsAreAbsent)
{
    registerAll();
    attach();
    windows.clear(); // the QML engine went first
    log->clear();
    controller->setInputRect(QStringLiteral("card:a"), 0, 0, 10, 10);
    controller->setStatusBarRegion({0, 0, 1, 1});
    report(log->state);
    controller->setHideOverlayFromCapture(true);
    controller->openOutput();
    EXPECT_EQ(log->calls, Calls{});
}

namespace {

bool waitFor(std::function<bool()> const& condition, int ms = 20000)
{
    return korvel::test::waitFor(condition, ms);
}

} // namespace

TEST_F(OverlayWindows, TimersPlaceOnceMoreAndWatchThePointer)
{
    registerAll();
    attach();
    QQuickWindow* overlay = w("overlay");
    overlay->setGeometry(0, 0, 1280, 720);
    QCursor::setPos(overlay->mapToGlobal(QPoint(10, 100)));
    controller->setStatusBarBand(600, 650);
    ASSERT_FALSE(controller->pointerNearBar());

    // A burst of moves: placed at each, and once more after the last one,
    // with the game size announced then.
    SignalLog signals_(controller.get());
    log->clear();
    korvel::WindowState state = log->state;
    for (int x : {10, 20, 30}) {
        state.client.x = x;
        report(state);
    }
    EXPECT_EQ(log->with("place").size(), 3u);
    EXPECT_TRUE(waitFor([&] { return log->with("place").size() == 4; }));
    EXPECT_EQ(log->with("place").back(), "place overlay 30,50 1280x720 top");
    EXPECT_EQ(signals_.count("gameSizeStateChanged"), 1);

    // The pointer poll runs while the overlay is shown.
    QCursor::setPos(overlay->mapToGlobal(QPoint(10, 620)));
    EXPECT_TRUE(waitFor([&] { return controller->pointerNearBar(); }));
    QCursor::setPos(overlay->mapToGlobal(QPoint(10, 100)));
    EXPECT_TRUE(waitFor([&] { return !controller->pointerNearBar(); }));
    // Hidden, it stops: the pointer near the bar changes nothing.
    state.minimized = true;
    report(state);
    QCursor::setPos(overlay->mapToGlobal(QPoint(10, 620)));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(controller->pointerNearBar());
}
