// Game window control and game processes.
#include "platform/windows/window_system_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

using namespace korvel_test;
using korvel::CaptureTarget;
using korvel::WindowSystem;
using korvel::platform::windows::from_utf8;
using korvel::platform::windows::to_utf8;

namespace {

std::string utf8(std::wstring const& text) { return to_utf8(text.c_str()); }

RECT work_area_of(HWND window)
{
    MONITORINFO mi {};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

std::wstring upper(std::wstring text)
{
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

WindowSystem::LaunchRequest program(std::wstring const& exe, std::string const& args = {},
                                    std::string const& dir = {})
{
    WindowSystem::LaunchRequest r;
    r.program = true;
    r.target = utf8(exe);
    r.arguments = args;
    r.working_directory = dir;
    return r;
}

// Kills a process started through launch() when the test ends.
struct Reaper {
    unsigned pid = 0;
    ~Reaper()
    {
        if (!pid)
            return;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 9);
            WaitForSingleObject(p, 10000);
            CloseHandle(p);
        }
    }
};

bool process_gone(unsigned pid, int timeout_ms = 20000)
{
    HANDLE const p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p)
        return true;
    bool const gone = WaitForSingleObject(p, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
    CloseHandle(p);
    return gone;
}

} // namespace

TEST(WindowsWindowControl, IdsMustParseWhole)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow window(L"id test", WS_OVERLAPPEDWINDOW, 0, nullptr, 100, 100, 300, 200);
    window.show();
    RECT client {};
    GetClientRect(window.handle(), &client);
    std::string const id = id_of(window.handle());

    struct Case {
        std::string id;
        bool ok;
    };
    Case const cases[] = {
        {id, true},          {"0x" + id, true},    {" " + id, true}, {id + "z", false},
        {"", false},         {"0", false},         {"zz", false},    {"ffffffffffffffffff", false},
    };
    for (auto const& c : cases) {
        CaptureTarget t;
        t.id = c.id;
        int w = -1, h = -1;
        EXPECT_EQ(ws->window_client_size(t, &w, &h), c.ok) << c.id;
        if (c.ok) {
            EXPECT_EQ(w, client.right);
            EXPECT_EQ(h, client.bottom);
        } else {
            EXPECT_EQ(w, -1); // untouched on failure
        }
    }
    window.destroy();
    EXPECT_FALSE(ws->window_client_size(target_of(reinterpret_cast<HWND>(std::stoull(id, nullptr, 16))), nullptr,
                                        nullptr));
}

TEST(WindowsWindowControl, ResizeCentresInTheWorkArea)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow window(L"resize test", WS_OVERLAPPEDWINDOW, 0, nullptr, 30, 40, 300, 200);
    window.show();
    auto const t = target_of(window.handle());
    int w = -1, h = -1;

    EXPECT_FALSE(ws->resize_window(t, 15, 200, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(ws->resize_window(t, 200, 15, &w, &h));

    ShowWindow(window.handle(), SW_MAXIMIZE);
    pump(100);
    ASSERT_TRUE(ws->resize_window(t, 640, 360, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    EXPECT_FALSE(IsZoomed(window.handle()));
    RECT outer {};
    GetWindowRect(window.handle(), &outer);
    RECT const work = work_area_of(window.handle());
    EXPECT_EQ(outer.left, work.left + std::max(0L, ((work.right - work.left) - (outer.right - outer.left)) / 2));
    EXPECT_EQ(outer.top, work.top + std::max(0L, ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2));
    int cw = 0, ch = 0;
    ASSERT_TRUE(ws->window_client_size(t, &cw, &ch));
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 360);

    // Larger than the work area: placed at its top-left corner; the result
    // tells whether the client area got the size.
    bool const big = ws->resize_window(t, (work.right - work.left) + 400, (work.bottom - work.top) + 300, &w, &h);
    GetWindowRect(window.handle(), &outer);
    EXPECT_EQ(outer.left, work.left);
    EXPECT_EQ(outer.top, work.top);
    EXPECT_EQ(big, w == (work.right - work.left) + 400 && h == (work.bottom - work.top) + 300);
}

TEST(WindowsWindowControl, Placement)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow window(L"placement test", WS_OVERLAPPEDWINDOW, 0, nullptr, 50, 60, 500, 400);
    window.show();
    auto const t = target_of(window.handle());
    WindowSystem::WindowPlacement p;

    ASSERT_TRUE(ws->window_placement(t, &p));
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 60);
    EXPECT_EQ(p.width, 500);
    EXPECT_EQ(p.height, 400);
    EXPECT_FALSE(p.maximized);
    EXPECT_FALSE(ws->window_placement(t, nullptr));

    // A normal placement is taken exactly.
    WindowSystem::WindowPlacement want;
    want.x = 120;
    want.y = 90;
    want.width = 640;
    want.height = 480;
    ASSERT_TRUE(ws->set_window_placement(t, want));
    ASSERT_TRUE(ws->window_placement(t, &p));
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 90);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);

    // Entirely off every monitor, or too small: refused, window untouched.
    WindowSystem::WindowPlacement off = want;
    off.x = -100000;
    off.y = -100000;
    EXPECT_FALSE(ws->set_window_placement(t, off));
    WindowSystem::WindowPlacement tiny = want;
    tiny.height = 15;
    EXPECT_FALSE(ws->set_window_placement(t, tiny));
    ASSERT_TRUE(ws->window_placement(t, &p));
    EXPECT_EQ(p.x, 120);

    // Maximised on the monitor of the saved rectangle.
    WindowSystem::WindowPlacement max = want;
    max.maximized = true;
    EXPECT_TRUE(ws->set_window_placement(t, max));
    EXPECT_TRUE(IsZoomed(window.handle()));
    ASSERT_TRUE(ws->window_placement(t, &p));
    EXPECT_TRUE(p.maximized);
    // From maximised back to a normal placement.
    ASSERT_TRUE(ws->set_window_placement(t, want));
    EXPECT_FALSE(IsZoomed(window.handle()));

    // A minimised window has no usable placement.
    ShowWindow(window.handle(), SW_SHOWMINNOACTIVE);
    pump(100);
    EXPECT_FALSE(ws->window_placement(t, &p));
    ShowWindow(window.handle(), SW_RESTORE);
    pump(100);

    // A 10-pixel-high window: written, but not usable.
    TestWindow flat(L"flat", WS_POPUP, 0, nullptr, 10, 20, 300, 10);
    flat.show();
    p = {};
    EXPECT_FALSE(ws->window_placement(target_of(flat.handle()), &p));
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 10);
}

TEST(WindowsWindowControl, FocusAndCursorConfinement)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow back(L"back window", WS_OVERLAPPEDWINDOW, 0, nullptr, 80, 80, 400, 300);
    back.show(SW_SHOWNORMAL);
    TestWindow front(L"front window", WS_OVERLAPPEDWINDOW, 0, nullptr, 300, 200, 400, 300);
    front.show(SW_SHOWNORMAL);
    SetForegroundWindow(front.handle());
    pump(100);

    ShowWindow(back.handle(), SW_SHOWMINNOACTIVE);
    pump(100);
    EXPECT_TRUE(ws->focus_window(target_of(back.handle())));
    EXPECT_FALSE(IsIconic(back.handle()));
    EXPECT_EQ(GetForegroundWindow(), back.handle());
    CaptureTarget bad;
    EXPECT_FALSE(ws->focus_window(bad));

    RECT full {};
    ClipCursor(nullptr);
    GetClipCursor(&full);
    ws->clip_cursor(nullptr);
    ws->clip_cursor(&bad); // nothing
    RECT now {};
    GetClipCursor(&now);
    EXPECT_TRUE(EqualRect(&now, &full));

    auto const t = target_of(front.handle());
    ws->clip_cursor(&t);
    RECT client {};
    GetClientRect(front.handle(), &client);
    POINT tl {0, 0}, br {client.right, client.bottom};
    ClientToScreen(front.handle(), &tl);
    ClientToScreen(front.handle(), &br);
    GetClipCursor(&now);
    EXPECT_EQ(now.left, tl.x);
    EXPECT_EQ(now.top, tl.y);
    EXPECT_EQ(now.right, br.x);
    EXPECT_EQ(now.bottom, br.y);
    ws->clip_cursor(&bad); // an earlier confinement stays
    GetClipCursor(&now);
    EXPECT_EQ(now.left, tl.x);
    ws->clip_cursor(nullptr);
    GetClipCursor(&now);
    EXPECT_TRUE(EqualRect(&now, &full));
}

TEST(WindowsProcesses, LaunchFailures)
{
    auto ws = korvel::platform::make_window_system();
    unsigned pid = 77;
    std::string error = "untouched";
    EXPECT_FALSE(ws->launch(WindowSystem::LaunchRequest {}, &pid, &error));
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(error, "empty target");

    pid = 77;
    EXPECT_FALSE(ws->launch(program(L"C:\\no\\such\\game.exe"), &pid, &error));
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(error, "exe not found");

    // A file that is no program.
    TempFolder temp(L"korvel-launch-bad");
    std::wstring const text = temp.path() + L"\\notes.exe";
    HANDLE f = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, "hello", 5, &written, nullptr);
    CloseHandle(f);
    EXPECT_FALSE(ws->launch(program(text), &pid, &error));
    EXPECT_EQ(error.rfind("CreateProcess error ", 0), 0u) << error;
    EXPECT_LE(error.size(), 47u);

    // Without outputs.
    EXPECT_FALSE(ws->launch(program(L"C:\\no\\such\\game.exe"), nullptr, nullptr));
}

TEST(WindowsProcesses, LaunchFindCloseTerminate)
{
    auto ws = korvel::platform::make_window_system();
    TempFolder temp(L"korvel-launch");
    std::wstring const dir = temp.make(L"Game Folder");
    std::wstring const exe = dir + L"\\Fake Game.exe";
    ASSERT_TRUE(CopyFileW(fake_game_path().c_str(), exe.c_str(), FALSE));

    // A program by full path without a working directory starts in its folder.
    unsigned pid = 0;
    std::string error;
    ASSERT_TRUE(ws->launch(program(exe, "--title-cwd --owned --hidden"), &pid, &error)) << error;
    Reaper reap {pid};
    ASSERT_NE(pid, 0u);
    auto const listed = wait_for_listed(*ws, pid);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(from_utf8(listed->title), L"cwd:" + dir);
    EXPECT_EQ(listed->exe, "Fake Game.exe");
    ASSERT_GT(listed->start_time, 0);

    // A second instance, with a working directory of our choice.
    unsigned pid2 = 0;
    ASSERT_TRUE(ws->launch(program(exe, "--title-cwd --ignore-close", utf8(temp.path())), &pid2, &error)) << error;
    Reaper reap2 {pid2};
    auto const listed2 = wait_for_listed(*ws, pid2);
    ASSERT_TRUE(listed2.has_value());
    EXPECT_EQ(from_utf8(listed2->title), L"cwd:" + temp.path());

    // find_processes: the full path in another letter case, both instances in
    // snapshot order; a bare file name matches nothing.
    auto const found = ws->find_processes({utf8(upper(exe)), "Fake Game.exe", utf8(exe)});
    ASSERT_EQ(found.size(), 2u);
    std::vector<unsigned> pids;
    for (auto const& m : found) {
        EXPECT_EQ(m.index, 0u);
        pids.push_back(m.pid);
        EXPECT_EQ(m.start_time, m.pid == pid ? listed->start_time : listed2->start_time);
    }
    EXPECT_NE(std::find(pids.begin(), pids.end(), pid), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), pid2), pids.end());
    EXPECT_TRUE(ws->find_processes({}).empty());
    EXPECT_TRUE(ws->find_processes({"Fake Game.exe"}).empty());

    // terminate_process checks the run: start time and path.
    EXPECT_FALSE(ws->terminate_process(pid2, listed2->start_time + 1, utf8(exe)));
    EXPECT_FALSE(ws->terminate_process(pid2, listed2->start_time, utf8(fake_game_path())));
    EXPECT_FALSE(ws->terminate_process(pid2, listed2->start_time, ""));
    EXPECT_FALSE(process_gone(pid2, 200));
    EXPECT_FALSE(ws->terminate_process(0, 0, utf8(exe)));
    EXPECT_FALSE(ws->terminate_process(GetCurrentProcessId(), 0, "x"));

    // The close request reaches the visible top-level window only (not the
    // owned dialog or the hidden window); a program may ignore it.
    EXPECT_EQ(ws->close_process_windows(pid2), 1);
    pump(500);
    EXPECT_FALSE(process_gone(pid2, 200));
    EXPECT_TRUE(ws->terminate_process(pid2, listed2->start_time, utf8(upper(exe))));
    EXPECT_TRUE(process_gone(pid2));

    EXPECT_EQ(ws->close_process_windows(pid), 1);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(ws->close_process_windows(pid), 0); // nothing left
    EXPECT_EQ(ws->close_process_windows(0), 0);
    EXPECT_EQ(ws->close_process_windows(GetCurrentProcessId()), 0);
}

TEST(WindowsProcesses, ShellTargetGivesNoProcessId)
{
    auto ws = korvel::platform::make_window_system();
    TempFolder temp(L"korvel-launch-shell");
    std::wstring const exe = temp.path() + L"\\shell game.exe";
    ASSERT_TRUE(CopyFileW(fake_game_path().c_str(), exe.c_str(), FALSE));
    WindowSystem::LaunchRequest r;
    r.program = false;
    r.target = utf8(exe);
    unsigned pid = 99;
    std::string error;
    ASSERT_TRUE(ws->launch(r, &pid, &error)) << error;
    EXPECT_EQ(pid, 0u);
    // It did start: find it by its path and end it.
    std::vector<korvel::ProcessMatch> found;
    ASSERT_TRUE(wait_for([&] {
        found = ws->find_processes({utf8(exe)});
        return !found.empty();
    }));
    Reaper reap {found[0].pid};
    EXPECT_TRUE(ws->terminate_process(found[0].pid, found[0].start_time, utf8(exe)));
    EXPECT_TRUE(process_gone(found[0].pid));

    r.target = utf8(temp.path() + L"\\missing.exe");
    EXPECT_FALSE(ws->launch(r, &pid, &error));
    EXPECT_EQ(error.rfind("ShellExecuteEx error ", 0), 0u) << error;
}
