#include "platform/backend_registry.h"
#include "platform/testing/fake_virtual_input.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korvel;
using korvel::testing::FakeInputEvent;
using korvel::testing::FakeInputLog;
using korvel::testing::FakeVirtualInput;

TEST(FakeVirtualInput, RecordsReportsAndDeliversRumble)
{
    auto log = std::make_shared<FakeInputLog>();
    BackendRegistry registry;
    registry.add_input("vigem", [log] { return std::make_unique<FakeVirtualInput>("vigem", log); });
    auto backend = registry.make_input("vigem");
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->name(), "vigem");
    EXPECT_TRUE(backend->available());
    EXPECT_EQ(backend->keyboard_mouse(), nullptr);

    auto pad = backend->plug_gamepad();
    ASSERT_TRUE(pad);
    EXPECT_EQ(log->pads_alive(), 1);
    GamepadState state;
    state.buttons = PadA | PadUp;
    state.left_x = -32768;
    state.right_trigger = 255;
    EXPECT_TRUE(pad->submit(state));
    ASSERT_EQ(log->reports().size(), 1u);
    EXPECT_EQ(log->reports()[0].buttons, PadA | PadUp);
    EXPECT_EQ(log->reports()[0].left_x, -32768);

    EXPECT_EQ(log->fire_rumble(1, 2), 0); // no callback yet
    std::pair<int, int> got {-1, -1};
    pad->set_rumble_callback([&](unsigned char large, unsigned char small) { got = {large, small}; });
    std::thread game([&] { log->fire_rumble(200, 40); });
    game.join();
    EXPECT_EQ(got, std::make_pair(200, 40));

    pad.reset();
    EXPECT_EQ(log->pads_alive(), 0);
    EXPECT_EQ(log->fire_rumble(9, 9), 0);

    log->set_accept_reports(false);
    auto second = backend->plug_gamepad();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->submit(state));
    EXPECT_EQ(log->pads_plugged(), 2);
}

TEST(FakeVirtualInput, UnavailableBackendMakesNothing)
{
    auto log = std::make_shared<FakeInputLog>();
    log->set_available(false);
    FakeVirtualInput backend("sendinput", log, true);
    EXPECT_FALSE(backend.available());
    EXPECT_EQ(backend.plug_gamepad(), nullptr);
    EXPECT_EQ(backend.keyboard_mouse(), nullptr);
}

TEST(FakeVirtualInput, RecordsKeyboardAndMouse)
{
    auto log = std::make_shared<FakeInputLog>();
    FakeVirtualInput backend("sendinput", log, true, false);
    EXPECT_EQ(backend.plug_gamepad(), nullptr);
    auto km = backend.keyboard_mouse();
    ASSERT_TRUE(km);
    EXPECT_TRUE(km->key(Key::W, true));
    EXPECT_FALSE(km->key(Key::NoKey, true));
    EXPECT_TRUE(km->key_code("ArrowUp", false));
    EXPECT_TRUE(km->mouse_move(0, 0)); // nothing to inject
    EXPECT_TRUE(km->mouse_move(3, -4));
    EXPECT_TRUE(km->mouse_wheel(0));
    EXPECT_TRUE(km->mouse_wheel(-120));
    auto const events = log->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, FakeInputEvent::KeyEvent);
    EXPECT_EQ(events[0].key, Key::W);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[1].code, "ArrowUp");
    EXPECT_EQ(events[2].dx, 3);
    EXPECT_EQ(events[2].dy, -4);
    EXPECT_EQ(events[3].wheel, -120);
}
