// Global hotkeys, raw input and the physical-input clock, driven by input
// injected through XTEST.
#include "winsys_test_support.h"

#include "platform/linux/x11_hub.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <map>

using namespace winsys_test;

namespace {

class Keys : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int id = 1; id <= 8; ++id)
            ws->unregister_hotkey(id);
        ws->set_raw_input_listener(nullptr);
        // Caps Lock off again.
        XkbStateRec state {};
        XkbGetState(x.get(), XkbUseCoreKbd, &state);
        if (state.locked_mods & LockMask)
            x.tap(XK_Caps_Lock);
        pump_for(50);
    }

    void press_combo(std::vector<KeySym> const& keys)
    {
        for (KeySym k : keys)
            x.key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            x.key(*it, false);
    }

    std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;
};

// Raw events selected on the root by the layer's own connection.
int raw_selection_count()
{
    auto* hub = korvel::platform::linux_layer::XHub::existing();
    if (!hub)
        return 0;
    int count = 0;
    XIEventMask* masks = XIGetSelectedEvents(hub->display(), hub->root(), &count);
    int selected = 0;
    for (int i = 0; masks && i < count; ++i)
        for (int b = 0; b < masks[i].mask_len * 8; ++b)
            if (XIMaskIsSet(masks[i].mask, b))
                ++selected;
    if (masks)
        XFree(masks);
    return selected;
}

} // namespace

TEST_F(Keys, HotkeyFiresFromInjectedKeys)
{
    int fired = 0;
    ASSERT_TRUE(ws->register_hotkey(1, 3, 'r', [&] { ++fired; })); // Ctrl+Shift+R, key upper-cased
    press_combo({XK_Control_L, XK_Shift_L, XK_r});
    EXPECT_TRUE(pump_until([&] { return fired == 1; }));

    // Without the modifiers: nothing.
    x.tap(XK_r);
    pump_for(200);
    EXPECT_EQ(fired, 1);

    // With Caps Lock on it still fires (the lock variants are grabbed too).
    x.tap(XK_Caps_Lock);
    press_combo({XK_Control_L, XK_Shift_L, XK_r});
    EXPECT_TRUE(pump_until([&] { return fired == 2; }));
    x.tap(XK_Caps_Lock);

    // A held key repeating fires once.
    x.key(XK_Control_L, true);
    x.key(XK_Shift_L, true);
    for (int i = 0; i < 4; ++i)
        x.key(XK_r, true);
    x.key(XK_r, false);
    x.key(XK_Shift_L, false);
    x.key(XK_Control_L, false);
    pump_for(300);
    EXPECT_EQ(fired, 3);

    // Unregistered: no more.
    ws->unregister_hotkey(1);
    press_combo({XK_Control_L, XK_Shift_L, XK_r});
    pump_for(300);
    EXPECT_EQ(fired, 3);
    ws->unregister_hotkey(1);  // again: nothing
    ws->unregister_hotkey(42); // never registered: nothing
}

TEST_F(Keys, ModifierBitsAndReplacement)
{
    int a = 0, b = 0, plain = 0;
    ASSERT_TRUE(ws->register_hotkey(2, 4 | 1, 'k', [&] { ++a; })); // Ctrl+Alt+K
    press_combo({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(pump_until([&] { return a == 1; }));

    // The same id again with another key: the first combination is gone.
    ASSERT_TRUE(ws->register_hotkey(2, 4 | 1, 'j', [&] { ++b; }));
    press_combo({XK_Control_L, XK_Alt_L, XK_k});
    press_combo({XK_Control_L, XK_Alt_L, XK_j});
    EXPECT_TRUE(pump_until([&] { return b == 1; }));
    EXPECT_EQ(a, 1);

    // Bit 8 is no modifier: the key alone.
    ASSERT_TRUE(ws->register_hotkey(3, 8, '5', [&] { ++plain; }));
    x.tap(XK_5);
    EXPECT_TRUE(pump_until([&] { return plain == 1; }));
}

TEST_F(Keys, HeldCombinationsAreRefused)
{
    // Held by this program under another id.
    ASSERT_TRUE(ws->register_hotkey(4, 3, 'm', [] {}));
    EXPECT_FALSE(ws->register_hotkey(5, 3, 'm', [] {}));

    // Held by another client.
    TestDisplay other;
    KeyCode const p = XKeysymToKeycode(other.get(), XK_p);
    XGrabKey(other.get(), p, ControlMask | ShiftMask, other.root(), False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);
    int fired = 0;
    EXPECT_FALSE(ws->register_hotkey(6, 3, 'p', [&] { ++fired; }));

    // An id whose new combination is refused is left without a hotkey.
    int old_fired = 0;
    ASSERT_TRUE(ws->register_hotkey(7, 3, 'n', [&] { ++old_fired; }));
    EXPECT_FALSE(ws->register_hotkey(7, 3, 'p', [&] { ++fired; }));
    press_combo({XK_Control_L, XK_Shift_L, XK_n});
    pump_for(300);
    EXPECT_EQ(old_fired, 0);

    // Once the other client lets go, the combination can be had.
    XUngrabKey(other.get(), p, ControlMask | ShiftMask, other.root());
    XSync(other.get(), False);
    EXPECT_TRUE(ws->register_hotkey(6, 3, 'p', [&] { ++fired; }));
    press_combo({XK_Control_L, XK_Shift_L, XK_p});
    EXPECT_TRUE(pump_until([&] { return fired == 1; }));
}

TEST_F(Keys, RawEventsInOrderAndOnlyWhileListening)
{
    struct Seen {
        int kind;
        std::string name;
        bool down;
        int dx, dy;
    };
    std::vector<Seen> seen;
    EXPECT_EQ(raw_selection_count(), 0);
    ASSERT_TRUE(ws->set_raw_input_listener([&](korvel::RawInputEvent const& e) {
        seen.push_back({e.kind, e.name, e.down, e.dx, e.dy});
    }));
    EXPECT_GT(raw_selection_count(), 0);

    x.move_to(500, 500);
    pump_for(100);
    seen.clear();
    x.tap(XK_w);
    x.tap(XK_F1); // no name: nothing
    x.move_by(5, -3);
    x.button(1, true);
    x.button(1, false);
    x.button(4, true); // wheel away from the user
    x.button(4, false);
    x.button(5, true);
    x.button(5, false);
    x.button(3, true);
    x.button(3, false);
    x.tap(XK_Shift_R);

    std::vector<Seen> const expected = {
        {0, "W", true, 0, 0},    {0, "W", false, 0, 0},   {3, "", false, 5, -3},   {1, "LMB", true, 0, 0},
        {1, "LMB", false, 0, 0}, {2, "", false, 0, 1},    {2, "", false, 0, -1},   {1, "RMB", true, 0, 0},
        {1, "RMB", false, 0, 0}, {0, "Shift", true, 0, 0}, {0, "Shift", false, 0, 0},
    };
    EXPECT_TRUE(pump_until([&] { return seen.size() >= expected.size(); }));
    pump_for(100);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
        EXPECT_EQ(seen[i].name, expected[i].name) << i;
        EXPECT_EQ(seen[i].down, expected[i].down) << i;
        EXPECT_EQ(seen[i].dx, expected[i].dx) << i;
        EXPECT_EQ(seen[i].dy, expected[i].dy) << i;
    }

    // A listener may clear itself while it runs.
    int calls = 0;
    ws->set_raw_input_listener([&](korvel::RawInputEvent const&) {
        ++calls;
        ws->set_raw_input_listener(nullptr);
    });
    x.tap(XK_w);
    pump_for(300);
    EXPECT_EQ(calls, 1);

    // Cleared: the registration is gone and nothing arrives.
    EXPECT_TRUE(ws->set_raw_input_listener(nullptr));
    EXPECT_EQ(raw_selection_count(), 0);
    seen.clear();
    x.tap(XK_w);
    pump_for(200);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Keys, InjectedInputIsNotPhysical)
{
    // -1 before any physical input; input through XTEST never counts.
    EXPECT_EQ(ws->ms_since_physical_input(), -1);
    x.tap(XK_a);
    x.move_by(10, 10);
    x.button(1, true);
    x.button(1, false);
    pump_for(200);
    EXPECT_EQ(ws->ms_since_physical_input(), -1);
    // The clock listens to nothing: no raw selection for it.
    EXPECT_EQ(raw_selection_count(), 0);
}

// While a hotkey's key is down the hotkey's grab has the keyboard, and the
// server hands the raw events of that time to the grab alone. A player who
// lets go of Ctrl and Shift before the hotkey's letter releases them unseen:
// the listener is told of those releases once the grab is over, from the
// keyboard's state, and a key that stays down stays down.
TEST_F(Keys, KeysReleasedDuringAHotkeyReachTheListener)
{
    struct Case {
        char const* name;
        std::vector<std::pair<KeySym, bool>> steps; // after the hotkey's letter went down
        std::vector<std::string> up_after;          // keys the listener must see go up
        std::vector<std::string> still_down;        // keys the listener must not see go up
    };
    std::vector<Case> const cases = {
        {"modifiers first", {{XK_Shift_L, false}, {XK_Control_L, false}, {XK_c, false}}, {"Shift", "Ctrl"}, {}},
        {"letter first", {{XK_c, false}, {XK_Shift_L, false}, {XK_Control_L, false}}, {"Shift", "Ctrl"}, {}},
        {"Ctrl kept", {{XK_Shift_L, false}, {XK_c, false}}, {"Shift"}, {"Ctrl"}},
    };
    int fired = 0;
    ASSERT_TRUE(ws->register_hotkey(1, 3, 'c', [&] { ++fired; })); // Ctrl+Shift+C
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, bool> held;
        std::vector<std::string> ups;
        ASSERT_TRUE(ws->set_raw_input_listener([&](korvel::RawInputEvent const& e) {
            if (e.kind != korvel::RawInputEvent::KeyKind)
                return;
            held[e.name] = e.down;
            if (!e.down)
                ups.push_back(e.name);
        }));
        int const before = fired;
        x.key(XK_Control_L, true);
        x.key(XK_Shift_L, true);
        ASSERT_TRUE(pump_until([&] { return held["Ctrl"] && held["Shift"]; }));
        x.key(XK_c, true);
        for (auto const& [sym, down] : c.steps)
            x.key(sym, down);
        EXPECT_TRUE(pump_until([&] {
            return fired == before + 1
                && std::all_of(c.up_after.begin(), c.up_after.end(), [&](std::string const& k) { return !held[k]; });
        })) << "still down: " << (held["Ctrl"] ? "Ctrl " : "") << (held["Shift"] ? "Shift" : "");
        for (std::string const& k : c.still_down)
            EXPECT_TRUE(held[k]) << k;
        // Let go of what is left; every release reaches the listener as usual.
        ws->set_raw_input_listener(nullptr);
        for (std::string const& k : c.still_down)
            x.key(k == "Ctrl" ? XK_Control_L : XK_Shift_L, false);
    }
}
