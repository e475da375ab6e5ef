// Keyboard and mouse injection through XTest, checked by a window of the
// test's own that receives the events.
#include "platform/backend_registry.h"
#include "platform/key_codes.h"
#include "platform/linux/input_linux.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <linux/input-event-codes.h>
#include <poll.h>

// After everything else: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace korvel;
using namespace korvel::platform;

namespace {

class TestWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            FAIL() << "no X display";
        Window const root = DefaultRootWindow(display_);
        // Not managed by the window manager, so it stays where it is put and
        // nothing of the window manager's own takes the clicks.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(display_, 0);
        window_ = XCreateWindow(display_, root, 200, 200, 300, 300, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
                         | StructureNotifyMask | FocusChangeMask);
        XStoreName(display_, window_, "korvel input test");
        XMapRaised(display_, window_);
        XEvent ev;
        ASSERT_TRUE(next(MapNotify, &ev));
        // The window manager may still be busy placing it: ask for the focus
        // until it arrives.
        bool focused = false;
        for (int attempt = 0; attempt < 50 && !focused; ++attempt) {
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            XSync(display_, False);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            focused = focus == window_ && next(FocusIn, &ev, 100);
        }
        ASSERT_TRUE(focused);
        point_into_window();
        drain();
        auto backend = linux_layer::make_xtest_input();
        ASSERT_TRUE(backend->available());
        input_ = backend->keyboard_mouse();
        ASSERT_TRUE(input_);
    }

    void TearDown() override
    {
        input_.reset();
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    // The next event of that type for our window, skipping others.
    bool next(int type, XEvent* out, int timeout_ms = 5000)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (XPending(display_)) {
                XNextEvent(display_, out);
                if (out->type == type && out->xany.window == window_)
                    return true;
            }
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd pfd {ConnectionNumber(display_), POLLIN, 0};
            poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
        }
    }

    void point_into_window()
    {
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, 150, 150);
        XSync(display_, False);
    }

    void drain()
    {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent ev;
            XNextEvent(display_, &ev);
        }
    }

    KeySym pressed_keysym()
    {
        XEvent ev;
        if (!next(KeyPress, &ev))
            return NoSymbol;
        last_keycode_ = ev.xkey.keycode;
        return XLookupKeysym(&ev.xkey, 0);
    }

    bool released()
    {
        XEvent ev;
        return next(KeyRelease, &ev);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    unsigned last_keycode_ = 0;
    std::unique_ptr<KeyboardMouse> input_;
};

} // namespace

TEST_F(TestWindow, KeysReachTheFocusedWindow)
{
    struct Case {
        char const* what;
        std::function<bool(KeyboardMouse&, bool)> press;
        KeySym sym;
    };
    Case const cases[] = {
        {"Q", [](KeyboardMouse& k, bool d) { return k.key(Key::Q, d); }, XK_q},
        {"Up", [](KeyboardMouse& k, bool d) { return k.key(Key::Up, d); }, XK_Up},
        {"Shift", [](KeyboardMouse& k, bool d) { return k.key(Key::Shift, d); }, XK_Shift_L},
        {"F12", [](KeyboardMouse& k, bool d) { return k.key(Key::F12, d); }, XK_F12},
        {"KeyQ", [](KeyboardMouse& k, bool d) { return k.key_code("KeyQ", d); }, XK_q},
        {"Digit7", [](KeyboardMouse& k, bool d) { return k.key_code("Digit7", d); }, XK_7},
        {"NumpadEnter", [](KeyboardMouse& k, bool d) { return k.key_code("NumpadEnter", d); }, XK_KP_Enter},
        {"Enter", [](KeyboardMouse& k, bool d) { return k.key_code("Enter", d); }, XK_Return},
        {"ControlRight", [](KeyboardMouse& k, bool d) { return k.key_code("ControlRight", d); }, XK_Control_R},
        {"Backquote", [](KeyboardMouse& k, bool d) { return k.key_code("Backquote", d); }, XK_grave},
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(c.press(*input_, true)) << c.what;
        EXPECT_EQ(pressed_keysym(), c.sym) << c.what;
        ASSERT_TRUE(c.press(*input_, false)) << c.what;
        EXPECT_TRUE(released()) << c.what;
    }

    // The numeric keypad's 7: the key itself, whatever the Num Lock state.
    ASSERT_TRUE(input_->key_code("Numpad7", true));
    KeySym const seven = pressed_keysym();
    EXPECT_TRUE(seven == XK_KP_Home || seven == XK_KP_7) << seven;
    input_->key_code("Numpad7", false);
    EXPECT_TRUE(released());

    // F13 is on no usual layout: the physical key is pressed by its code.
    ASSERT_TRUE(input_->key_code("F13", true));
    pressed_keysym();
    EXPECT_EQ(last_keycode_, static_cast<unsigned>(KEY_F13 + 8));
    input_->key_code("F13", false);
    EXPECT_TRUE(released());
}

TEST_F(TestWindow, KeysThatDoNotExistInjectNothing)
{
    EXPECT_FALSE(input_->key(Key::NoKey, true));
    EXPECT_FALSE(input_->key(static_cast<Key>(64), true));
    EXPECT_FALSE(input_->key_code("Keyq", true));
    EXPECT_FALSE(input_->key_code("F0", true));
    EXPECT_FALSE(input_->key_code("F25", true));
    EXPECT_FALSE(input_->key_code("", true));
    XEvent ev;
    EXPECT_FALSE(next(KeyPress, &ev, 300));
}

TEST_F(TestWindow, MouseButtonsMotionAndWheel)
{
    struct Click {
        Key key;
        unsigned button;
    };
    for (auto const& c : {Click {Key::MouseLeft, 1}, Click {Key::MouseMiddle, 2}, Click {Key::MouseRight, 3}}) {
        XEvent ev;
        point_into_window();
        ASSERT_TRUE(input_->key(c.key, true));
        ASSERT_TRUE(next(ButtonPress, &ev));
        EXPECT_EQ(ev.xbutton.button, c.button);
        ASSERT_TRUE(input_->key(c.key, false));
        ASSERT_TRUE(next(ButtonRelease, &ev));
        EXPECT_EQ(ev.xbutton.button, c.button);
    }

    // Relative motion, moved by the server's pointer speed (so only the
    // direction is certain).
    Window root_return, child;
    int x0 = 0, y0 = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, window_, &root_return, &child, &x0, &y0, &wx, &wy, &mask);
    EXPECT_TRUE(input_->mouse_move(0, 0));
    ASSERT_TRUE(input_->mouse_move(6, -4));
    XEvent ev;
    ASSERT_TRUE(next(MotionNotify, &ev));
    XSync(display_, False);
    int x1 = 0, y1 = 0;
    XQueryPointer(display_, window_, &root_return, &child, &x1, &y1, &wx, &wy, &mask);
    EXPECT_GT(x1, x0);
    EXPECT_LT(y1, y0);

    // Wheel: 120 per click, away from the user is button 4.
    point_into_window();
    drain();
    EXPECT_TRUE(input_->mouse_wheel(0));
    ASSERT_TRUE(input_->mouse_wheel(120));
    ASSERT_TRUE(next(ButtonPress, &ev));
    EXPECT_EQ(ev.xbutton.button, 4u);
    ASSERT_TRUE(input_->mouse_wheel(-240));
    ASSERT_TRUE(next(ButtonPress, &ev));
    EXPECT_EQ(ev.xbutton.button, 5u);
    ASSERT_TRUE(next(ButtonPress, &ev));
    EXPECT_EQ(ev.xbutton.button, 5u);
    // Half clicks add up.
    ASSERT_TRUE(input_->mouse_wheel(60));
    EXPECT_FALSE(next(ButtonPress, &ev, 300));
    ASSERT_TRUE(input_->mouse_wheel(60));
    ASSERT_TRUE(next(ButtonPress, &ev));
    EXPECT_EQ(ev.xbutton.button, 4u);
}

TEST(XTestInput, EveryInjectableKeyHasAKeyOnThisServer)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        FAIL() << "no X display";
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    auto has_key = [&](VirtualKey const& vk) {
        unsigned long const sym = linux_layer::keysym_for_virtual_key(vk.vk, vk.extended);
        if (sym == 0)
            return false;
        if (XKeysymToKeycode(display, sym) != 0)
            return true;
        unsigned const evdev = linux_layer::evdev_key_for_virtual_key(vk.vk, vk.extended);
        return evdev != 0 && static_cast<int>(evdev + 8) <= max_code;
    };
    for (int v = 1; v <= 60; ++v) {
        VirtualKey vk;
        ASSERT_TRUE(keyboard_key(static_cast<Key>(v), &vk));
        EXPECT_TRUE(has_key(vk)) << key_name(static_cast<Key>(v));
    }
    std::vector<std::string> codes;
    for (char c = 'A'; c <= 'Z'; ++c)
        codes.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) {
        codes.push_back(std::string("Digit") + c);
        codes.push_back(std::string("Numpad") + c);
    }
    for (int f = 1; f <= 24; ++f)
        codes.push_back("F" + std::to_string(f));
    std::size_t count = 0;
    NamedKeyCode const* table = named_key_codes(&count);
    for (std::size_t i = 0; i < count; ++i)
        codes.push_back(table[i].code);
    for (auto const& code : codes) {
        VirtualKey vk;
        ASSERT_TRUE(resolve_key_code(code, &vk)) << code;
        EXPECT_TRUE(has_key(vk)) << code;
        EXPECT_NE(linux_layer::evdev_key_for_virtual_key(vk.vk, vk.extended), 0u) << code;
    }
    XCloseDisplay(display);
}

TEST(XTestInput, RegisteredUnderTheWindowsNames)
{
    BackendRegistry registry;
    register_backends(registry);
    auto keyboard = registry.make_input("sendinput");
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->name(), "sendinput");
    EXPECT_EQ(keyboard->plug_gamepad(), nullptr);
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        EXPECT_TRUE(keyboard->available());
        EXPECT_TRUE(keyboard->keyboard_mouse());
    }
    auto pad = registry.make_input("vigem");
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->name(), "vigem");
    EXPECT_EQ(pad->keyboard_mouse(), nullptr);
}
