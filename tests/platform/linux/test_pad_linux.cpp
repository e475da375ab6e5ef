#include "platform/linux/pad_linux.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace korvel;
using namespace korvel::platform::linux_layer;

namespace {

std::map<std::pair<int, int>, int> by_code(std::vector<PadEvent> const& events)
{
    std::map<std::pair<int, int>, int> out;
    for (auto const& e : events)
        out[{e.type, e.code}] = e.value;
    return out;
}

} // namespace

TEST(UinputPad, ReportsBecomeInputEvents)
{
    GamepadState state;
    state.buttons = PadA | PadY | PadStart | PadGuide | PadLeftThumb | PadUp | PadRight;
    state.left_trigger = 255;
    state.right_trigger = 7;
    state.left_x = -32768;
    state.left_y = -32768; // fully down in XInput terms
    state.right_x = 32767;
    state.right_y = 32767; // fully up
    auto const events = pad_events(state);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, EV_SYN);
    EXPECT_EQ(events.back().code, SYN_REPORT);
    auto const v = by_code(events);
    EXPECT_EQ((v.at({EV_KEY, BTN_A})), 1);
    EXPECT_EQ((v.at({EV_KEY, BTN_B})), 0);
    EXPECT_EQ((v.at({EV_KEY, BTN_X})), 0);
    EXPECT_EQ((v.at({EV_KEY, BTN_Y})), 1);
    EXPECT_EQ((v.at({EV_KEY, BTN_START})), 1);
    EXPECT_EQ((v.at({EV_KEY, BTN_SELECT})), 0);
    EXPECT_EQ((v.at({EV_KEY, BTN_MODE})), 1);
    EXPECT_EQ((v.at({EV_KEY, BTN_THUMBL})), 1);
    EXPECT_EQ((v.at({EV_KEY, BTN_THUMBR})), 0);
    EXPECT_EQ((v.at({EV_ABS, ABS_HAT0X})), 1);
    EXPECT_EQ((v.at({EV_ABS, ABS_HAT0Y})), -1);
    EXPECT_EQ((v.at({EV_ABS, ABS_Z})), 255);
    EXPECT_EQ((v.at({EV_ABS, ABS_RZ})), 7);
    EXPECT_EQ((v.at({EV_ABS, ABS_X})), -32768);
    EXPECT_EQ((v.at({EV_ABS, ABS_Y})), 32767); // evdev: down is positive
    EXPECT_EQ((v.at({EV_ABS, ABS_RX})), 32767);
    EXPECT_EQ((v.at({EV_ABS, ABS_RY})), -32767);

    // Opposite d-pad directions cancel; an idle report releases everything.
    GamepadState idle;
    idle.buttons = PadLeft | PadRight | PadDown;
    auto const w = by_code(pad_events(idle));
    EXPECT_EQ((w.at({EV_ABS, ABS_HAT0X})), 0);
    EXPECT_EQ((w.at({EV_ABS, ABS_HAT0Y})), 1);
    EXPECT_EQ((w.at({EV_KEY, BTN_A})), 0);
    EXPECT_EQ((w.at({EV_ABS, ABS_Y})), 0);
}

TEST(UinputPad, RumbleStrength)
{
    EXPECT_EQ(rumble_strength(0), 0);
    EXPECT_EQ(rumble_strength(0xFFFF), 255);
    EXPECT_EQ(rumble_strength(0x8000), 128);
    EXPECT_EQ(rumble_strength(0x00FF), 0);
}

TEST(UinputPad, WithoutUinputItIsUnavailableLikeAMissingBus)
{
    auto backend = make_uinput_pad("/nonexistent/uinput");
    EXPECT_EQ(backend->name(), "vigem");
    EXPECT_EQ(backend->keyboard_mouse(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->available());
    std::string const first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("vigem: bus not available"), std::string::npos) << first;
    EXPECT_NE(first.find("/nonexistent/uinput"), std::string::npos) << first;

    // One attempt per backend: later calls fail at once and quietly.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->available());
    EXPECT_EQ(backend->plug_gamepad(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A new backend tries again.
    auto again = make_uinput_pad("/nonexistent/uinput");
    testing::internal::CaptureStderr();
    EXPECT_EQ(again->plug_gamepad(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bus not available"), std::string::npos);
}

TEST(UinputPad, PlugsAPadWhereUinputCanBeOpened)
{
    int const fd = open("/dev/uinput", O_RDWR | O_NONBLOCK);
    if (fd < 0)
        GTEST_SKIP() << "/dev/uinput cannot be opened here";
    close(fd);
    auto backend = make_uinput_pad();
    ASSERT_TRUE(backend->available());
    auto pad = backend->plug_gamepad();
    ASSERT_TRUE(pad);
    GamepadState state;
    state.buttons = PadA;
    EXPECT_TRUE(pad->submit(state));
    pad->set_rumble_callback([](unsigned char, unsigned char) {});
    auto second = backend->plug_gamepad();
    EXPECT_TRUE(second);
    pad.reset();
    EXPECT_TRUE(second->submit(GamepadState {}));
}
