#include "platform/platform.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>

TEST(LinuxDisplay, WindowOnTheScreenHasNoHdr)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        GTEST_SKIP() << "no X display";
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 64, 48, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    auto info = korvel::platform::display_info_for_window(reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)));
    EXPECT_FALSE(info.hdr);
    EXPECT_EQ(info.sdr_white_nits, 0.0f);
    // Xvfb's modes carry no timings, so the rate reads as unknown (0) there;
    // on a real screen it is the mode's rate.
    EXPECT_LT(info.refresh_hz, 1000u);
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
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
