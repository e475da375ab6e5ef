// A small program that opens a game-like window for the window-system tests.
//
//   korvel_fake_game.exe [--class NAME] [--title TEXT] [--title-cwd] [--owned] [--tool] [--hidden]
//                        [--untitled] [--load DLL] [--ignore-close] [--spawn EXE ARGS...]
//
// The main window has the class "KorvelFakeGame" unless --class names another
// one; --title-cwd puts the current folder into its title. --owned, --tool,
// --hidden and --untitled add one more window each of that sort. --load loads
// a library into the process. --spawn makes the program act as a launcher: it
// starts EXE with the remaining arguments, opens no window and waits for the
// child. The program ends when its main window is closed, unless
// --ignore-close is given.
#include <windows.h>

#include <string>
#include <vector>

namespace {

bool g_ignore_close = false;
HWND g_main = nullptr;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        if (g_ignore_close)
            return 0;
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (window == g_main)
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

std::wstring quote(std::wstring const& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L"\"";
}

HWND make_window(wchar_t const* cls, std::wstring const& title, DWORD style, DWORD ex, HWND owner, int x, int y)
{
    return CreateWindowExW(ex, cls, title.c_str(), style, x, y, 320, 240, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring cls = L"KorvelFakeGame";
    std::wstring title = L"KORVEL fake game";
    bool owned = false, tool = false, hidden = false, untitled = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring const a = argv[i];
        if (a == L"--class" && i + 1 < argc) {
            cls = argv[++i];
        } else if (a == L"--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (a == L"--title-cwd") {
            wchar_t dir[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, dir);
            title = std::wstring(L"cwd:") + dir;
        } else if (a == L"--owned") {
            owned = true;
        } else if (a == L"--tool") {
            tool = true;
        } else if (a == L"--hidden") {
            hidden = true;
        } else if (a == L"--untitled") {
            untitled = true;
        } else if (a == L"--load" && i + 1 < argc) {
            if (!LoadLibraryW(argv[++i]))
                return 3;
        } else if (a == L"--ignore-close") {
            g_ignore_close = true;
        } else if (a == L"--spawn" && i + 1 < argc) {
            std::wstring const exe = argv[++i];
            std::wstring command = quote(exe);
            for (++i; i < argc; ++i)
                command += L" " + quote(argv[i]);
            STARTUPINFOW si {};
            si.cb = sizeof(si);
            PROCESS_INFORMATION pi {};
            if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                return 4;
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return 0;
        }
    }

    WNDCLASSEXW wc {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc))
        return 2;

    HWND const main = make_window(cls.c_str(), title, WS_OVERLAPPEDWINDOW, 0, nullptr, 100, 100);
    if (!main)
        return 2;
    g_main = main;
    ShowWindow(main, SW_SHOWNOACTIVATE);
    if (owned)
        ShowWindow(make_window(cls.c_str(), L"owned dialog", WS_OVERLAPPEDWINDOW, 0, main, 140, 140), SW_SHOWNOACTIVATE);
    if (tool)
        ShowWindow(make_window(cls.c_str(), L"tool window", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, nullptr, 180, 180),
                   SW_SHOWNOACTIVATE);
    if (hidden)
        make_window(cls.c_str(), L"hidden window", WS_OVERLAPPEDWINDOW, 0, nullptr, 220, 220);
    if (untitled)
        ShowWindow(make_window(cls.c_str(), L"", WS_OVERLAPPEDWINDOW, 0, nullptr, 260, 260), SW_SHOWNOACTIVATE);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
