// The input monitor in the controller: published to the QML, switched on by
// its users, told whether the attached game is in front as its window state
// changes, reset on detach, and gone before the window system.
#include "app/appcontroller.h"
#include "inputs/inputmonitor.h"

#include "controller_fixture.h"
#include "recording_window_system.h"
#include "support.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class ControllerKeys : public ControllerFixture {
protected:
    InputMonitor* keys() const { return qobject_cast<InputMonitor*>(controller->keys()); }

    // The game attached with the overlay registered (the window state
    // reaches the monitor through the overlay placement).
    void attachGame()
    {
        overlay = std::make_unique<QQuickWindow>();
        controller->registerOverlay(overlay.get());
        korvel::WindowState front;
        front.client = korvel::ScreenRect {0, 0, 1280, 720};
        front.foreground = true;
        state->states["7c7c"] = front;
        ASSERT_TRUE(controller->attachTarget(makeTarget("7c7c", "Test Game", "testgame", 4242, true)));
    }
    void report(korvel::WindowState const& s)
    {
        state->states["7c7c"] = s;
        state->callbacks["7c7c"].state_changed(s);
    }
    void typeKey(char const* name)
    {
        korvel::RawInputEvent e;
        e.kind = korvel::RawInputEvent::KeyKind;
        e.name = name;
        e.down = true;
        state->raw(e);
        e.down = false;
        state->raw(e);
    }

    std::unique_ptr<QQuickWindow> overlay;
};

} // namespace

TEST_F(ControllerKeys, PublishedAndRunByItsUsers)
{
    ASSERT_NE(keys(), nullptr);
    EXPECT_EQ(controller->property("keys").value<QObject*>(), keys());
    QMetaObject const* meta = controller->metaObject();
    EXPECT_TRUE(meta->property(meta->indexOfProperty("keys")).isConstant());
    EXPECT_FALSE(keys()->enabled());
    EXPECT_FALSE(state->rawListener);

    LogCapture log;
    auto keysCard = std::make_unique<QObject>();
    QObject aimCard;
    controller->use(keys(), keysCard.get(), true);
    controller->use(keys(), &aimCard, true);
    EXPECT_TRUE(keys()->enabled());
    EXPECT_TRUE(keys()->available());
    EXPECT_TRUE(state->rawListener);
    EXPECT_TRUE(log.contains(QStringLiteral("device users: InputMonitor = 2")));
    EXPECT_EQ(log.count(QStringLiteral("keys: listening")), 1);
    keysCard.reset();
    EXPECT_TRUE(keys()->enabled());
    controller->use(keys(), &aimCard, false);
    EXPECT_FALSE(keys()->enabled());
    EXPECT_FALSE(state->rawListener);
    EXPECT_TRUE(log.contains(QStringLiteral("keys: stopped")));
}

TEST_F(ControllerKeys, FollowsTheGameInFront)
{
    QObject card;
    controller->use(keys(), &card, true);
    EXPECT_FALSE(keys()->gameFront());
    attachGame();
    EXPECT_TRUE(keys()->gameFront());

    korvel::WindowState s = state->states["7c7c"];
    struct Case {
        char const* what;
        bool foreground, cloaked, minimized;
        bool front;
    };
    for (Case const c : {Case {"behind another window", false, false, false, false},
                         Case {"in front", true, false, false, true},
                         Case {"cloaked", true, true, false, false},
                         Case {"in front again", true, false, false, true},
                         Case {"minimised", true, false, true, false}}) {
        s.foreground = c.foreground;
        s.cloaked = c.cloaked;
        s.minimized = c.minimized;
        report(s);
        EXPECT_EQ(keys()->gameFront(), c.front) << c.what;
    }
}

TEST_F(ControllerKeys, DetachLeavesTheFrontAndResetsTheSession)
{
    QObject card;
    controller->use(keys(), &card, true);
    attachGame();
    typeKey("W");
    typeKey("A");
    EXPECT_EQ(keys()->total(), 2);

    controller->detach();
    EXPECT_FALSE(keys()->gameFront());
    EXPECT_EQ(keys()->total(), 0);
    typeKey("S");
    EXPECT_EQ(keys()->total(), 0);
    // Still listening for the cards; only the game is gone.
    EXPECT_TRUE(keys()->enabled());
}

TEST_F(ControllerKeys, GoesBeforeTheWindowSystem)
{
    QObject card;
    controller->use(keys(), &card, true);
    controller.reset();
    auto const& calls = state->log.calls;
    auto const off = std::find(calls.begin(), calls.end(), "raw listener off");
    auto const gone = std::find(calls.begin(), calls.end(), "destroyed");
    ASSERT_NE(off, calls.end());
    ASSERT_NE(gone, calls.end());
    EXPECT_LT(off, gone);
    EXPECT_FALSE(state->rawListener);
}
