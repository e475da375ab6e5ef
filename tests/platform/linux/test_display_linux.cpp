// GoogleTest before the X headers, whose macros (None, Bool, ...) it does not survive.
#include <gtest/gtest.h>

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_monitors.h"
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

TEST(LinuxDisplay, WindowOnTheScreenHasNoHdr)
{
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy) << "no X display";
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 64, 48, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    auto info = korvel::platform::display_info_for_window(reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)));
    EXPECT_FALSE(info.hdr);
    EXPECT_EQ(info.sdr_white_nits, 0.0f);
    // The test display's mode (Xvfb's) has a pixel clock and totals of 0, so
    // its rate is unknown: 0, not a made-up value.
    EXPECT_EQ(info.refresh_hz, 0u);
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
}

// The monitor lookup shared by the display information and the capture
// sources: Xvfb's one CRTC covers the whole screen.
TEST(LinuxDisplay, MonitorAtAPointOfTheScreenAndBeyondIt)
{
    Display* dpy = korvel::platform::linux_layer::open_x_display();
    ASSERT_TRUE(dpy) << "no X display";
    int const width = DisplayWidth(dpy, DefaultScreen(dpy));
    int const height = DisplayHeight(dpy, DefaultScreen(dpy));
    int event_base = 0, error_base = 0;
    bool const randr = XRRQueryExtension(dpy, &event_base, &error_base);
    EXPECT_TRUE(randr);
    struct Case {
        int x, y;
    };
    for (auto const& c : {Case {10, 10}, Case {width - 1, height - 1}, Case {width + 500, -300}, Case {-40, 50}}) {
        auto const m = korvel::platform::linux_layer::monitor_at(dpy, randr, c.x, c.y);
        EXPECT_EQ(m.x, 0) << c.x << "," << c.y;
        EXPECT_EQ(m.y, 0) << c.x << "," << c.y;
        EXPECT_EQ(m.w, width) << c.x << "," << c.y;
        EXPECT_EQ(m.h, height) << c.x << "," << c.y;
        EXPECT_EQ(m.refresh_hz, 0u) << c.x << "," << c.y;
    }
    // Without XRandR: the whole screen.
    auto const plain = korvel::platform::linux_layer::monitor_at(dpy, false, 5, 5);
    EXPECT_EQ(plain.w, width);
    EXPECT_EQ(plain.h, height);
    korvel::platform::linux_layer::close_x_display(dpy);
}

TEST(LinuxDisplay, UnknownWindowGivesZeros)
{
    auto none = korvel::platform::display_info_for_window(nullptr);
    EXPECT_FALSE(none.hdr);
    EXPECT_EQ(none.refresh_hz, 0u);
    // A window id that does not exist: the X error is trapped, not fatal.
    auto bad = korvel::platform::display_info_for_window(reinterpret_cast<void*>(std::uintptr_t {0x3ffffff}));
    EXPECT_EQ(bad.refresh_hz, 0u);
}
