// Helpers of the Windows window-system tests: message pumping, own test
// windows and the fake game as a child process.
#pragma once

#include "platform/platform.h"
#include "platform/window_logic.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel_test {

// Dispatches this thread's messages for about `ms` milliseconds.
inline void pump(int ms = 0)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ms > 0)
            Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

// Pumps messages until the condition holds or the (generous) time runs out.
inline bool wait_for(std::function<bool()> const& condition, int timeout_ms = 20000)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Sleep(10);
    }
}

inline std::string id_of(HWND window)
{
    return korvel::platform::format_window_id(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)));
}

inline korvel::CaptureTarget target_of(HWND window)
{
    korvel::CaptureTarget t;
    t.id = id_of(window);
    return t;
}

// The Windows form of a path of this machine's file system (Wine's Z: drive).
inline std::wstring windows_path(char const* unix_path)
{
    std::wstring out = L"Z:";
    for (char const* p = unix_path; *p; ++p)
        out += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
}

inline std::string narrow_ascii(std::wstring const& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

// A top-level window of this process.
class TestWindow {
public:
    explicit TestWindow(wchar_t const* title = L"korvel test window", DWORD style = WS_OVERLAPPEDWINDOW,
                        DWORD ex_style = 0, HWND owner = nullptr, int x = 200, int y = 150, int w = 400, int h = 300)
    {
        static bool const registered = [] {
            WNDCLASSEXW wc {};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            wc.lpszClassName = L"KorvelTestWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        window_ = CreateWindowExW(ex_style, L"KorvelTestWindow", title, style, x, y, w, h, owner, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow()
    {
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
    }
    TestWindow(TestWindow const&) = delete;
    TestWindow& operator=(TestWindow const&) = delete;

    HWND handle() const { return window_; }
    // Shows the window and lets it settle. Under Wine the window manager places a new window after it is
    // mapped, and for a moment its rectangle can stand at the screen's corner; a window shown in its normal
    // state is waited for (up to a second) until it stands where it was before.
    void show(int how = SW_SHOWNOACTIVATE)
    {
        RECT before {};
        GetWindowRect(window_, &before);
        ShowWindow(window_, how);
        pump(50);
        if (how == SW_SHOWNOACTIVATE || how == SW_SHOWNORMAL || how == SW_SHOW || how == SW_SHOWNA) {
            wait_for([&] {
                RECT now {};
                GetWindowRect(window_, &now);
                return EqualRect(&now, &before) != 0;
            }, 1000);
        }
    }
    void destroy()
    {
        DestroyWindow(window_);
        window_ = nullptr;
    }

private:
    HWND window_ = nullptr;
};

// A program started by a test; killed when the test is done with it.
class Child {
public:
    Child() = default;
    Child(std::wstring const& exe, std::wstring const& args)
    {
        std::wstring command = L"\"" + exe + L"\"";
        if (!args.empty())
            command += L" " + args;
        STARTUPINFOW si {};
        si.cb = sizeof(si);
        if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_))
            CloseHandle(info_.hThread);
        else
            info_ = {};
    }
    ~Child()
    {
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info_.hProcess, 9);
                WaitForSingleObject(info_.hProcess, 10000);
            }
            CloseHandle(info_.hProcess);
        }
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    DWORD pid() const { return info_.dwProcessId; }
    HANDLE process() const { return info_.hProcess; }
    bool exited(int timeout_ms = 0) const
    {
        return info_.hProcess && WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION info_ {};
};

inline std::wstring fake_game_path() { return windows_path(KORVEL_FAKE_GAME); }
inline std::wstring fake_module_path() { return windows_path(KORVEL_FAKE_MODULE); }

// The listed window of a process with the given title, waiting until it shows up.
inline std::optional<korvel::CaptureTarget> wait_for_listed(korvel::WindowSystem& ws, DWORD pid,
                                                            std::string const& title = {})
{
    std::optional<korvel::CaptureTarget> found;
    wait_for([&] {
        for (auto const& t : ws.enumerate_windows()) {
            if (t.pid == pid && (title.empty() || t.title == title)) {
                found = t;
                return true;
            }
        }
        return false;
    });
    return found;
}

// A folder of its own under the temporary folder, removed at the end.
class TempFolder {
public:
    explicit TempFolder(std::wstring const& name)
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + name;
        remove_tree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { remove_tree(path_); }
    std::wstring const& path() const { return path_; }
    // Makes the nested folders of `relative` below this folder; returns the full path.
    std::wstring make(std::wstring const& relative) const
    {
        std::wstring current = path_;
        std::size_t start = 0;
        while (start <= relative.size()) {
            std::size_t const end = relative.find(L'\\', start);
            current += L"\\" + relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            CreateDirectoryW(current.c_str(), nullptr);
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        return current;
    }

private:
    static void remove_tree(std::wstring const& path)
    {
        WIN32_FIND_DATAW data;
        HANDLE const find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring const name = data.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                std::wstring const full = path + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }

    std::wstring path_;
};

} // namespace korvel_test
