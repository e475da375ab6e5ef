// The window watch on a real X window: moves, resizes, minimise and restore,
// desktop switches, foreground changes and the end of the window.
#include "winsys_test_support.h"

#include <glib.h>

using namespace winsys_test;
using korvel::WindowState;

namespace {

struct Recorder {
    std::vector<WindowState> states;
    int closed = 0;
    int states_after_close = 0;

    korvel::WindowWatchCallbacks callbacks()
    {
        korvel::WindowWatchCallbacks cb;
        cb.state_changed = [this](WindowState const& s) {
            if (closed)
                ++states_after_close;
            states.push_back(s);
        };
        cb.closed = [this] { ++closed; };
        return cb;
    }
    bool saw(std::function<bool(WindowState const&)> const& match) const
    {
        for (auto const& s : states)
            if (match(s))
                return true;
        return false;
    }
};

class Watch : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (x.current_desktop() != 0) {
            x.switch_desktop(0);
            x.wait([&] { return x.current_desktop() == 0; });
        }
    }
    std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;
};

} // namespace

TEST_F(Watch, RefusesBadIds)
{
    TestGame gone({"--title", "Soon gone"});
    ASSERT_TRUE(gone.window());
    Window const dead = gone.window();
    gone.stop();
    ASSERT_TRUE(x.wait([&] {
        XWindowAttributes a;
        return !XGetWindowAttributes(x.get(), dead, &a);
    }));

    for (std::string id : {std::string(), std::string("1a2bz"), std::string("0"), std::string("zz"),
                           target_of(dead).id, std::string("123456789a")}) {
        korvel::CaptureTarget t;
        t.id = id;
        EXPECT_EQ(ws->watch(t, {}), nullptr) << '"' << id << '"';
    }
}

TEST_F(Watch, ReportsChangesAndClosesOnce)
{
    TestGame game({"--title", "Watched", "--pos", "200,150", "--size", "400x300"});
    TestGame other({"--class", "PlainWindow", "--title", "Other", "--pos", "900,500"});
    ASSERT_TRUE(game.window() && other.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()) && x.in_client_list(other.window()); }));

    Recorder rec;
    auto watch = ws->watch(target_of(game.window()), rec.callbacks());
    ASSERT_TRUE(watch);
    // No callback during creation; the state is there to ask for.
    EXPECT_TRUE(rec.states.empty());
    WindowState const first = watch->state();
    int cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(x.client_rect(game.window(), &cx, &cy, &cw, &ch));
    EXPECT_EQ(first.client.x, cx);
    EXPECT_EQ(first.client.y, cy);
    EXPECT_EQ(first.client.w, 400);
    EXPECT_EQ(first.client.h, 300);
    EXPECT_FALSE(first.minimized);
    EXPECT_FALSE(first.cloaked);

    // Foreground: the game, then another program.
    x.activate(game.window());
    EXPECT_TRUE(pump_until([&] { return rec.saw([](WindowState const& s) { return s.foreground; }); }));
    rec.states.clear();
    x.activate(other.window());
    EXPECT_TRUE(pump_until([&] {
        return x.active() == other.window() && rec.saw([](WindowState const& s) { return !s.foreground; });
    }));
    EXPECT_FALSE(watch->state().foreground);

    // Move.
    rec.states.clear();
    XMoveWindow(x.get(), game.window(), 300, 260);
    XFlush(x.get());
    EXPECT_TRUE(pump_until([&] {
        return rec.saw([&](WindowState const& s) {
            int nx = 0, ny = 0, nw = 0, nh = 0;
            x.client_rect(game.window(), &nx, &ny, &nw, &nh);
            return s.client.x == nx && s.client.y == ny && nx != cx;
        });
    }));

    // Resize.
    rec.states.clear();
    XResizeWindow(x.get(), game.window(), 500, 320);
    XFlush(x.get());
    EXPECT_TRUE(pump_until(
        [&] { return rec.saw([](WindowState const& s) { return s.client.w == 500 && s.client.h == 320; }); }));

    // Minimise and restore.
    rec.states.clear();
    x.iconify(game.window());
    EXPECT_TRUE(pump_until([&] { return rec.saw([](WindowState const& s) { return s.minimized; }); }));
    EXPECT_TRUE(watch->state().minimized);
    rec.states.clear();
    x.activate(game.window());
    EXPECT_TRUE(pump_until([&] {
        return rec.saw([](WindowState const& s) { return !s.minimized && s.foreground; });
    }));

    // Another desktop: cloaked, never in the foreground.
    rec.states.clear();
    x.switch_desktop(1);
    EXPECT_TRUE(pump_until([&] { return rec.saw([](WindowState const& s) { return s.cloaked; }); }));
    WindowState const away = watch->state();
    EXPECT_TRUE(away.cloaked);
    EXPECT_FALSE(away.foreground);
    EXPECT_FALSE(away.minimized);
    rec.states.clear();
    x.switch_desktop(0);
    EXPECT_TRUE(pump_until([&] { return rec.saw([](WindowState const& s) { return !s.cloaked; }); }));

    // The end: one closed callback, nothing after it.
    rec.states.clear();
    game.stop();
    EXPECT_TRUE(pump_until([&] { return rec.closed > 0; }));
    x.activate(other.window());
    pump_for(300);
    EXPECT_EQ(rec.closed, 1);
    EXPECT_EQ(rec.states_after_close, 0);
}

TEST_F(Watch, OwnedDialogCountsAsTheGame)
{
    TestGame game({"--title", "Game with dialog"});
    ASSERT_TRUE(game.window());
    TestGame dialog({"--class", "PlainWindow", "--title", "Options", "--transient-for", game.id(), "--pos",
                     "260,260"});
    TestGame other({"--class", "PlainWindow", "--title", "Another program"});
    ASSERT_TRUE(dialog.window() && other.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(dialog.window()) && x.in_client_list(other.window()); }));

    Recorder rec;
    auto watch = ws->watch(target_of(game.window()), rec.callbacks());
    ASSERT_TRUE(watch);
    x.activate(other.window());
    ASSERT_TRUE(pump_until([&] { return x.active() == other.window(); }));
    rec.states.clear();
    x.activate(dialog.window());
    EXPECT_TRUE(pump_until([&] {
        return x.active() == dialog.window() && rec.saw([](WindowState const& s) { return s.foreground; });
    }));
    EXPECT_TRUE(watch->state().foreground);
}

TEST_F(Watch, DestroyedWatchDeliversNothing)
{
    TestGame game({"--title", "Dropped watch"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    Recorder rec;
    auto watch = ws->watch(target_of(game.window()), rec.callbacks());
    ASSERT_TRUE(watch);
    watch.reset();
    XMoveWindow(x.get(), game.window(), 420, 300);
    XFlush(x.get());
    game.stop();
    pump_for(500);
    EXPECT_TRUE(rec.states.empty());
    EXPECT_EQ(rec.closed, 0);
}

TEST_F(Watch, DeliveredByTheGLibMainContext)
{
    // The main thread's GLib main context (the one Qt's event loop runs)
    // delivers the callbacks without any explicit dispatch.
    TestGame game({"--title", "Watched through GLib"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    Recorder rec;
    auto watch = ws->watch(target_of(game.window()), rec.callbacks());
    ASSERT_TRUE(watch);
    XMoveWindow(x.get(), game.window(), 333, 222);
    XFlush(x.get());
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rec.states.empty() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE) || (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true);
    EXPECT_FALSE(rec.states.empty());
}
