#include "platform/linux/pad_linux.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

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
    auto backend = make_uinput_pad();
    int const fd = open("/dev/uinput", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        // A machine without uinput (a kernel built without it, or no access
        // to it): the default device is unavailable and plugs nothing.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(backend->available());
        EXPECT_EQ(backend->plug_gamepad(), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/uinput"), std::string::npos);
        return;
    }
    close(fd);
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

// A device that fails under the feedback reader ends it with the reason,
// instead of leaving it waking for ever. Stand-ins for the device: the
// reading end of a pipe whose writer closed (hang-up), a socket whose peer
// closed (readable, at its end), and a descriptor closed under the reader.
TEST(UinputPad, FeedbackReaderEndsWhenTheDeviceFails)
{
    enum class Failure { PipeWriterGone, SocketPeerGone, Closed };
    struct Case {
        Failure failure;
        char const* reason;
    };
    for (Case const& c : {Case {Failure::PipeWriterGone, "hung up"}, Case {Failure::SocketPeerGone, "hung up"},
                          Case {Failure::Closed, "not open"}}) {
        int fds[2] = {-1, -1};
        if (c.failure == Failure::PipeWriterGone)
            ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        else
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        int const device = fds[0];
        int reports = 0;
        PadFeedback feedback(device, [&](unsigned char, unsigned char) { ++reports; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(feedback.error(), "") << "a quiet device is no failure";
        close(c.failure == Failure::Closed ? device : fds[1]);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (feedback.error().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(feedback.error().find(c.reason), std::string::npos) << feedback.error();
        EXPECT_EQ(reports, 0); // nothing was playing
        close(c.failure == Failure::Closed ? fds[1] : device);
    }
}
