// A lost X server ends the capture sources and the injector that use it with
// their own errors; the process goes on. The test runs its own Xvfb, which it
// kills.
#include <gtest/gtest.h>

#include "capture_test_client.h"

#include "platform/backend_registry.h"
#include "platform/capture_logic.h"
#include "platform/linux/window_system_linux.h"
#include "platform/linux/x11_errors.h"
#include "platform/platform.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace capture_test;
using korvel::platform::linux_layer::close_x_display;
using korvel::platform::linux_layer::open_x_display;
using korvel::platform::linux_layer::x_connection_broken;

namespace {

// An Xvfb of the test's own, on a display number it chooses itself.
class PrivateXServer {
public:
    PrivateXServer()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            int const out = dup(fds[1]); // without close-on-exec: Xvfb writes its display number there
            int const null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::string const fd = std::to_string(out);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   "+extension", "Composite", "+extension", "RANDR", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p {fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~PrivateXServer() { kill(); }

    bool ok() const { return !name_.empty(); }
    std::string const& name() const { return name_; }

    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Points $DISPLAY at another server for the scope.
class DisplayScope {
public:
    explicit DisplayScope(std::string const& name)
    {
        if (char const* d = std::getenv("DISPLAY"))
            saved_ = d;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplayScope()
    {
        if (saved_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved_.c_str(), 1);
    }

private:
    std::string saved_;
};

} // namespace

TEST(LostXServer, SourcesAndInjectorEndWithTheirErrorsAndTheProcessGoesOn)
{
    PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    DisplayScope scope(server.name());

    // A window to capture, on a connection of the layer (a plain one would end
    // the process as well when the server goes).
    Display* own = open_x_display(server.name().c_str());
    ASSERT_NE(own, nullptr);
    XSetWindowAttributes attrs {};
    attrs.background_pixel = 0x3366cc;
    Window const window = XCreateWindow(own, DefaultRootWindow(own), 40, 40, 200, 120, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel, &attrs);
    XMapRaised(own, window);
    XSync(own, False);
    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = hex_id(window);

    auto wgc = make_source("wgc");
    auto dup = make_source("dxgidup");
    ASSERT_TRUE(wgc && dup);
    FrameSink wgc_sink, dup_sink;
    ASSERT_TRUE(wgc->start(target, wgc_sink.callbacks(), {})) << wgc->last_error();
    ASSERT_TRUE(dup->start(target, dup_sink.callbacks(), {}));
    ASSERT_TRUE(wgc_sink.wait_count(1));
    ASSERT_TRUE(dup_sink.wait_count(1));

    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    auto input = registry.make_input("sendinput");
    ASSERT_TRUE(input);
    auto injector = input->keyboard_mouse();
    ASSERT_TRUE(injector);
    EXPECT_TRUE(injector->mouse_move(3, 2));

    auto windows = korvel::platform::make_window_system();
    ASSERT_TRUE(windows);
    windows->enumerate_windows(); // the window system's own connection is on the server too
    int watch_closed = 0;
    korvel::WindowWatchCallbacks watch_callbacks;
    watch_callbacks.closed = [&] { ++watch_closed; };
    auto watch = windows->watch(target, std::move(watch_callbacks));
    ASSERT_TRUE(watch);

    server.kill();

    // The window capture says once that its window is gone. The screen
    // capture gives up at once, without the reopening it does after other
    // failures (at least 5 s): its window went with the server, and a server
    // started later may give that id to another window.
    EXPECT_TRUE(wgc_sink.wait_closed(3000));
    EXPECT_TRUE(dup_sink.wait_closed(3000));
    // The injector is used from several threads: the one that meets the loss
    // is not the one that goes on, nor the one that lets it go.
    std::thread([&] { EXPECT_FALSE(injector->mouse_move(3, 2)); }).join();
    EXPECT_FALSE(injector->key(korvel::Key::Space, true));
    EXPECT_FALSE(injector->mouse_wheel(120));
    EXPECT_TRUE(windows->enumerate_windows().empty());
    // The watch of the window closes once, at the window system's next dispatch.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (watch_closed == 0 && std::chrono::steady_clock::now() < until) {
        korvel::platform::linux_layer::dispatch_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    korvel::platform::linux_layer::dispatch_pending();
    EXPECT_EQ(watch_closed, 1);
    watch.reset();
    XSync(own, False);
    EXPECT_TRUE(x_connection_broken(own));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(wgc_sink.closed(), std::vector<std::string> {korvel::platform::capture::kWindowClosed});
    EXPECT_EQ(dup_sink.closed(), std::vector<std::string> {korvel::platform::capture::kDuplicationLost});
    wgc_sink.mark_stopped();
    dup_sink.mark_stopped();
    wgc->stop();
    dup->stop();
    EXPECT_EQ(wgc_sink.late(), 0);
    EXPECT_EQ(dup_sink.late(), 0);
    injector.reset();
    close_x_display(own);
}
