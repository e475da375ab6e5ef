#include "platform/windows/window_system_windows.h"

#include "platform/game_detection.h"
#include "platform/input_names.h"
#include "platform/process_logic.h"
#include "platform/window_logic.h"

#include <dwmapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <climits>
#include <map>

namespace korvel::platform::windows {

// ---------------------------------------------------------------------------
// Text and process helpers

std::string to_utf8(wchar_t const* text)
{
    if (!text)
        return {};
    int const size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size < 2)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr) != size)
        return {};
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

std::wstring from_utf8(std::string const& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    int const bytes = static_cast<int>(text.size());
    int const length = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, out.data(), length);
    return out;
}

std::wstring lower(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring process_image_path(void* process)
{
    wchar_t buffer[1024];
    DWORD size = 1024;
    if (!process || !QueryFullProcessImageNameW(static_cast<HANDLE>(process), 0, buffer, &size))
        return {};
    return std::wstring(buffer, size);
}

std::int64_t process_start_ms(HANDLE process)
{
    FILETIME created {}, exited {}, kernel {}, user {};
    if (!process || !GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return filetime_to_unix_ms((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

HWND resolve_window(std::string const& id)
{
    auto const value = parse_window_id(id);
    if (!value)
        return nullptr;
    HWND const window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*value));
    return IsWindow(window) ? window : nullptr;
}

namespace {

std::string window_id(HWND window)
{
    return format_window_id(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)));
}

bool read_cloak(HWND window, std::uint32_t* cloak)
{
    DWORD value = 0;
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof(value))))
        return false;
    *cloak = value;
    return true;
}

LONG_PTR ex_style(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

bool is_topmost(HWND window) { return (ex_style(window) & WS_EX_TOPMOST) != 0; }

ScreenRect to_screen_rect(RECT const& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Snapshot walk: the entry of one process.
bool find_process_entry(HANDLE snapshot, DWORD pid, PROCESSENTRY32W* out)
{
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot, &entry))
        return false;
    do {
        if (entry.th32ProcessID == pid) {
            *out = entry;
            return true;
        }
        entry.dwSize = sizeof(entry);
    } while (Process32NextW(snapshot, &entry));
    return false;
}

// What detection reads of a window and its process.
class WindowsGameFacts final : public GameFacts {
public:
    WindowsGameFacts(HWND window, DWORD pid) : window_(window), pid_(pid) {}
    ~WindowsGameFacts() override { close_process(); }

    std::string window_class() override
    {
        wchar_t name[128];
        int const length = GetClassNameW(window_, name, 128);
        if (length <= 0)
            return {};
        CharLowerBuffW(name, static_cast<DWORD>(length));
        return to_utf8(name);
    }

    bool open_process() override
    {
        process_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                               pid_);
        if (!process_)
            process_ = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid_);
        return process_ != nullptr;
    }

    std::string image_path() override
    {
        wchar_t path[520];
        DWORD size = 520;
        if (!QueryFullProcessImageNameW(process_, 0, path, &size))
            return {};
        CharLowerBuffW(path, size);
        return to_utf8(path);
    }

    std::vector<std::string> module_names() override
    {
        std::vector<std::string> names;
        std::vector<HMODULE> modules(1024);
        DWORD needed = 0;
        // Fails for a process opened with limited query rights only.
        if (!EnumProcessModulesEx(process_, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                                  &needed, LIST_MODULES_ALL))
            return names;
        DWORD const count = std::min<DWORD>(needed / 8, 1024);
        for (DWORD i = 0; i < count; ++i) {
            wchar_t name[260];
            DWORD const length = GetModuleBaseNameW(process_, modules[i], name, 260);
            if (length == 0)
                continue;
            CharLowerBuffW(name, length);
            names.push_back(to_utf8(name));
        }
        return names;
    }

    void close_process() override
    {
        if (process_) {
            CloseHandle(process_);
            process_ = nullptr;
        }
    }

    std::string parent_exe() override
    {
        HANDLE const snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return {};
        std::string parent;
        PROCESSENTRY32W own {}, up {};
        if (find_process_entry(snapshot, pid_, &own) && own.th32ParentProcessID != 0
            && find_process_entry(snapshot, own.th32ParentProcessID, &up)) {
            CharLowerBuffW(up.szExeFile, static_cast<DWORD>(wcslen(up.szExeFile)));
            parent = to_utf8(up.szExeFile);
        }
        CloseHandle(snapshot);
        return parent;
    }

private:
    HWND window_;
    DWORD pid_;
    HANDLE process_ = nullptr;
};

} // namespace

void detect_game(HWND window, unsigned long pid, CaptureTarget& record)
{
    WindowsGameFacts facts(window, pid);
    apply_game_match(platform::detect_game(record.exe, facts), record);
}

// ---------------------------------------------------------------------------
// Listing

namespace {

// The listing's mode, so one capture-less callback serves both listings.
thread_local bool s_other = false;

BOOL CALLBACK list_window_proc(HWND window, LPARAM param)
{
    auto& out = *reinterpret_cast<std::vector<CaptureTarget>*>(param);

    // The tests run in order and each reads only what it needs; facts that
    // were not read keep values that pass, so the first failing test decides.
    WindowFacts facts;
    DWORD pid = 0;
    facts.visible = IsWindowVisible(window) != FALSE;
    if (!facts.visible)
        return TRUE;
    facts.has_owner = GetWindow(window, GW_OWNER) != nullptr;
    if (facts.has_owner)
        return TRUE;
    facts.tool_window = (ex_style(window) & WS_EX_TOOLWINDOW) != 0;
    if (facts.tool_window)
        return TRUE;
    int const title_length = GetWindowTextLengthW(window);
    facts.title_length = title_length > 0 ? static_cast<std::size_t>(title_length) : 0;
    if (facts.title_length == 0)
        return TRUE;
    facts.cloak_read = read_cloak(window, &facts.cloak);
    if (!cloak_fits(s_other, facts.cloak_read, facts.cloak))
        return TRUE;
    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    facts.class_name = to_utf8(class_name);
    if (is_shell_window_class(facts.class_name))
        return TRUE;
    GetWindowThreadProcessId(window, &pid);
    facts.own_process = pid == GetCurrentProcessId();
    if (!window_listed(facts, s_other))
        return TRUE;

    CaptureTarget target;
    target.kind = 0;
    target.id = window_id(window);
    std::wstring title(static_cast<std::size_t>(title_length) + 1, L'\0');
    GetWindowTextW(window, title.data(), title_length + 1);
    target.title = to_utf8(title.c_str());
    if (target.title.empty())
        return TRUE; // the title went away between the two reads
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        std::string const path = to_utf8(process_image_path(process).c_str());
        if (!path.empty()) {
            target.path = path;
            target.exe = file_name_of(path, "\\");
        }
        target.start_time = process_start_ms(process);
        CloseHandle(process);
    }
    target.pid = pid;
    detect_game(window, pid, target);
    out.push_back(std::move(target));
    return TRUE;
}

} // namespace

std::vector<CaptureTarget> WindowsWindowSystem::list_windows(bool other)
{
    std::vector<CaptureTarget> out;
    s_other = other;
    EnumWindows(list_window_proc, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<CaptureTarget> WindowsWindowSystem::enumerate_windows() { return list_windows(false); }

std::vector<CaptureTarget> WindowsWindowSystem::windows_on_other_desktops() { return list_windows(true); }

// ---------------------------------------------------------------------------
// Window watch

namespace {

class Watch;

std::map<HWINEVENTHOOK, Watch*>& hook_owners()
{
    static std::map<HWINEVENTHOOK, Watch*> owners;
    return owners;
}

void CALLBACK on_win_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object_id, LONG child_id,
                           DWORD thread, DWORD time);

class Watch final : public WindowWatch {
public:
    Watch(HWND window, WindowWatchCallbacks callbacks)
        : window_(window)
        , callbacks_(std::move(callbacks))
        , last_foreground_(GetForegroundWindow())
    {
    }

    ~Watch() override
    {
        for (HWINEVENTHOOK hook : hooks_) {
            UnhookWinEvent(hook);
            hook_owners().erase(hook);
        }
    }

    void add(HWINEVENTHOOK hook)
    {
        if (!hook)
            return;
        hooks_.push_back(hook);
        hook_owners()[hook] = this;
    }

    WindowState state() const override
    {
        WindowState s;
        RECT client {};
        if (GetClientRect(window_, &client)) {
            POINT origin {0, 0};
            ClientToScreen(window_, &origin);
            s.client = {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
        }
        s.minimized = IsIconic(window_) != FALSE;
        std::uint32_t cloak = 0;
        s.cloaked = read_cloak(window_, &cloak) && cloak != 0;
        auto const handle = [](HWND w) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w)); };
        auto const up = [](std::uint64_t w) -> std::uint64_t {
            HWND const h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
            HWND const next = (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) ? GetAncestor(h, GA_PARENT)
                                                                          : GetWindow(h, GW_OWNER);
            return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(next));
        };
        std::uint64_t const last = handle(last_foreground_);
        s.foreground = state_foreground(s.cloaked, last, last ? root_owner(last, up) : 0, handle(window_));
        return s;
    }

    void place_overlay(void* overlay, ScreenRect const& rect, bool topmost) override
    {
        HWND const w = static_cast<HWND>(overlay);
        if (topmost) {
            SetWindowPos(w, HWND_TOPMOST, rect.x, rect.y, rect.w, rect.h, SWP_NOACTIVATE);
            return;
        }
        if (is_topmost(w))
            SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        HWND const above_game = GetWindow(window_, GW_HWNDPREV);
        UINT flags = SWP_NOACTIVATE;
        if (above_game == w)
            flags |= SWP_NOZORDER;
        SetWindowPos(w, above_game ? above_game : HWND_TOP, rect.x, rect.y, rect.w, rect.h, flags);
    }

    void dispatch(DWORD event, HWND window, LONG object_id)
    {
        if (closed_)
            return;
        WatchEvent kind = WatchEvent::Other;
        if (event == EVENT_SYSTEM_FOREGROUND) {
            kind = WatchEvent::Foreground;
            last_foreground_ = window;
        } else if (event == EVENT_OBJECT_DESTROY) {
            kind = WatchEvent::Destroy;
        }
        bool const concerns = object_id == OBJID_WINDOW && window == window_;
        bool const exists = kind == WatchEvent::Destroy || IsWindow(window_);
        switch (watch_action(closed_, kind, concerns, exists, static_cast<bool>(callbacks_.state_changed))) {
        case WatchAction::Ignore:
            return;
        case WatchAction::Report:
            callbacks_.state_changed(state());
            return;
        case WatchAction::Close:
            closed_ = true;
            if (callbacks_.closed)
                callbacks_.closed();
            return;
        }
    }

private:
    HWND window_;
    WindowWatchCallbacks callbacks_;
    HWND last_foreground_;
    std::vector<HWINEVENTHOOK> hooks_;
    bool closed_ = false;
};

void CALLBACK on_win_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object_id, LONG, DWORD, DWORD)
{
    auto& owners = hook_owners();
    auto const it = owners.find(hook);
    if (it == owners.end())
        return;
    it->second->dispatch(event, window, object_id);
}

} // namespace

std::unique_ptr<WindowWatch> WindowsWindowSystem::watch(CaptureTarget const& target, WindowWatchCallbacks callbacks)
{
    HWND const window = resolve_window(target.id);
    if (!window)
        return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    auto watch = std::make_unique<Watch>(window, std::move(callbacks));
    struct Range {
        DWORD first, last;
        bool all_processes;
    };
    Range const ranges[] = {
        {EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, false},
        {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, false},
        {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND, false},
        {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED, false},
        {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, true},
    };
    for (auto const& r : ranges)
        watch->add(SetWinEventHook(r.first, r.last, nullptr, on_win_event, r.all_processes ? 0 : pid, 0,
                                   WINEVENT_OUTOFCONTEXT));
    return watch;
}

// ---------------------------------------------------------------------------
// Overlay windows

namespace {

constexpr DWORD kAffinityExcluded = 0x11; // WDA_EXCLUDEFROMCAPTURE
constexpr DWORD kAffinityNone = 0;
constexpr UINT kLayerFlags = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
// Posted to a parked window that was minimised by another route than the
// system menu; handled once the minimising has finished.
constexpr UINT kParkAgainMessage = WM_APP + 0x50;

struct ParkState {
    WNDPROC previous = nullptr;
    bool parked = false;
    RECT rect {};
};

std::map<HWND, ParkState>& park_states()
{
    static std::map<HWND, ParkState> states;
    return states;
}

int offscreen_left()
{
    return offscreen_x(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
}

void park(HWND window, ParkState& state)
{
    if (!state.parked) {
        GetWindowRect(window, &state.rect);
        state.parked = true;
    }
    SetWindowPos(window, HWND_BOTTOM, offscreen_left(), state.rect.top, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
    if (GetForegroundWindow() != window)
        return;
    // Hand the foreground to the next window a user would expect.
    for (HWND w = GetWindow(window, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == window || !IsWindowVisible(w) || IsIconic(w))
            continue;
        if (ex_style(w) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW))
            continue;
        if (GetWindowTextLengthW(w) < 1)
            continue;
        SetForegroundWindow(w);
        return;
    }
}

void move_back(HWND window, ParkState& state)
{
    state.parked = false;
    SetWindowPos(window, nullptr, state.rect.left, state.rect.top, 0, 0,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

LRESULT CALLBACK park_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto& states = park_states();
    auto it = states.find(window);
    if (it == states.end())
        return DefWindowProcW(window, message, wparam, lparam);
    WNDPROC const previous = it->second.previous;
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_MINIMIZE) {
            park(window, it->second);
            return 0;
        }
        break;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED)
            PostMessageW(window, kParkAgainMessage, 0, 0);
        break;
    case kParkAgainMessage:
        if (!IsIconic(window))
            return 0;
        ShowWindow(window, SW_SHOWNOACTIVATE);
        it = states.find(window);
        if (it != states.end())
            park(window, it->second);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && it->second.parked)
            move_back(window, it->second);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        states.erase(it);
        return CallWindowProcW(previous, window, message, wparam, lparam);
    default:
        break;
    }
    return CallWindowProcW(previous, window, message, wparam, lparam);
}

} // namespace

void WindowsWindowSystem::prepare_overlay(void* window, bool exclude)
{
    HWND const w = static_cast<HWND>(window);
    SetWindowLongPtrW(w, GWL_EXSTYLE, ex_style(w) | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    SetWindowDisplayAffinity(w, exclude ? kAffinityExcluded : kAffinityNone);
}

void WindowsWindowSystem::exclude_from_capture(void* window, bool exclude)
{
    if (!window)
        return;
    SetWindowDisplayAffinity(static_cast<HWND>(window), exclude ? kAffinityExcluded : kAffinityNone);
}

void WindowsWindowSystem::set_layer(void* window, bool topmost, void* anchor, bool above)
{
    HWND const w = static_cast<HWND>(window);
    if (topmost) {
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, kLayerFlags);
        return;
    }
    if (is_topmost(w))
        SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, kLayerFlags);
    HWND const a = static_cast<HWND>(anchor);
    if (!a)
        return;
    if (!above) {
        SetWindowPos(w, a, 0, 0, 0, 0, kLayerFlags);
        return;
    }
    HWND const over_anchor = GetWindow(a, GW_HWNDPREV);
    if (over_anchor == w)
        return;
    if (!over_anchor || is_topmost(over_anchor))
        SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, kLayerFlags);
    else
        SetWindowPos(w, over_anchor, 0, 0, 0, 0, kLayerFlags);
}

void WindowsWindowSystem::stack_below(void* window, void* other)
{
    SetWindowPos(static_cast<HWND>(window), static_cast<HWND>(other), 0, 0, 0, 0, kLayerFlags);
}

void WindowsWindowSystem::set_overlay_input_region(void* window, std::vector<ScreenRect> const* rects)
{
    HWND const w = static_cast<HWND>(window);
    if (!rects) {
        SetWindowRgn(w, nullptr, TRUE);
        return;
    }
    auto const clamp = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
    HRGN const region = CreateRectRgn(0, 0, 0, 0);
    if (!region)
        return;
    for (auto const& r : *rects) {
        RegionBox const box = region_box(r);
        if (box.empty)
            continue;
        if (HRGN part = CreateRectRgn(clamp(box.left), clamp(box.top), clamp(box.right), clamp(box.bottom))) {
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        }
    }
    // On success the system owns the region.
    if (!SetWindowRgn(w, region, TRUE))
        DeleteObject(region);
}

void WindowsWindowSystem::park_on_minimize(void* window)
{
    HWND const w = static_cast<HWND>(window);
    auto& states = park_states();
    if (!w || states.count(w))
        return;
    states[w] = ParkState {};
    SetLastError(0);
    LONG_PTR const previous = SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(park_proc));
    if (previous == 0 && GetLastError() != 0) {
        states.erase(w);
        return;
    }
    states[w].previous = reinterpret_cast<WNDPROC>(previous);
}

void WindowsWindowSystem::unpark(void* window)
{
    HWND const w = static_cast<HWND>(window);
    auto& states = park_states();
    auto const it = states.find(w);
    if (it == states.end() || !it->second.parked)
        return;
    move_back(w, it->second);
}

void WindowsWindowSystem::place_offscreen(void* window, int width, int height)
{
    SetWindowPos(static_cast<HWND>(window), HWND_BOTTOM, offscreen_left(), GetSystemMetrics(SM_YVIRTUALSCREEN), width,
                 height, SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// Hotkeys and raw input

namespace {

struct HotkeyHost {
    HWND window = nullptr;
    std::map<int, std::function<void()>> hotkeys;
    bool raw_registered = false;
    std::uint64_t last_physical = 0;
    std::function<void(RawInputEvent const&)> raw_listener;
    // Physical-input time was asked for: raw input then stays registered.
    bool track_physical = false;
};

HotkeyHost& hotkey_host()
{
    static HotkeyHost host;
    return host;
}

constexpr wchar_t kHotkeyWindowClass[] = L"KorvelHotkeyWindow";

void dispatch_raw(HRAWINPUT handle, std::function<void(RawInputEvent const&)> const& listener)
{
    // A fixed buffer: keyboard and mouse reports fit; anything larger is not
    // a report this listener handles.
    alignas(RAWINPUT) unsigned char buffer[64];
    UINT size = sizeof(buffer);
    UINT const read = GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
    if (read == static_cast<UINT>(-1) || read < sizeof(RAWINPUTHEADER))
        return;
    deliver_raw_input(*reinterpret_cast<RAWINPUT const*>(buffer), listener);
}

LRESULT CALLBACK hotkey_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto& host = hotkey_host();
    if (message == WM_HOTKEY) {
        auto const it = host.hotkeys.find(static_cast<int>(wparam));
        if (it != host.hotkeys.end() && it->second)
            it->second();
        return 0;
    }
    if (message == WM_INPUT) {
        RAWINPUTHEADER header {};
        UINT size = sizeof(header);
        HRAWINPUT const handle = reinterpret_cast<HRAWINPUT>(lparam);
        // Injected input (SendInput, also ours) carries no device.
        if (GetRawInputData(handle, RID_HEADER, &header, &size, sizeof(RAWINPUTHEADER)) == sizeof(RAWINPUTHEADER)
            && header.hDevice)
            host.last_physical = GetTickCount64();
        auto const listener = host.raw_listener; // the listener may replace itself
        if (listener)
            dispatch_raw(handle, listener);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND ensure_hotkey_window()
{
    auto& host = hotkey_host();
    if (host.window)
        return host.window;
    HINSTANCE const instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = hotkey_wndproc;
    wc.hInstance = instance;
    wc.lpszClassName = kHotkeyWindowClass;
    RegisterClassExW(&wc); // already registered: fine
    host.window = CreateWindowExW(0, kHotkeyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    return host.window;
}

bool register_raw_devices(HWND target, DWORD flags)
{
    RAWINPUTDEVICE devices[2] {};
    devices[0].usUsagePage = 1;
    devices[0].usUsage = 6; // keyboard
    devices[0].dwFlags = flags;
    devices[0].hwndTarget = target;
    devices[1].usUsagePage = 1;
    devices[1].usUsage = 2; // mouse
    devices[1].dwFlags = flags;
    devices[1].hwndTarget = target;
    return RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)) != FALSE;
}

void ensure_raw_input()
{
    auto& host = hotkey_host();
    if (host.raw_registered)
        return;
    HWND const window = ensure_hotkey_window();
    if (!window)
        return;
    host.raw_registered = register_raw_devices(window, RIDEV_INPUTSINK);
}

// Nobody needs system-wide input any more: stop receiving it.
void release_raw_input()
{
    auto& host = hotkey_host();
    if (!host.raw_registered || host.raw_listener || host.track_physical)
        return;
    if (register_raw_devices(nullptr, RIDEV_REMOVE))
        host.raw_registered = false;
}

} // namespace

void deliver_raw_input(RAWINPUT const& input, std::function<void(RawInputEvent const&)> const& listener)
{
    if (!listener)
        return;
    if (input.header.dwType == RIM_TYPEKEYBOARD) {
        RawInputEvent event;
        if (raw_key_event(input.data.keyboard.VKey, input.data.keyboard.Flags, &event))
            listener(event);
        return;
    }
    if (input.header.dwType == RIM_TYPEMOUSE) {
        RAWMOUSE const& mouse = input.data.mouse;
        RawMouseReport report;
        report.flags = mouse.usFlags;
        report.button_flags = mouse.usButtonFlags;
        report.wheel_delta = static_cast<std::int16_t>(mouse.usButtonData);
        report.x = mouse.lLastX;
        report.y = mouse.lLastY;
        RawInputEvent events[kMaxRawMouseEvents];
        int const count = raw_mouse_events(report, events);
        for (int i = 0; i < count; ++i)
            listener(events[i]);
    }
}

bool raw_input_registered() { return hotkey_host().raw_registered; }

HWND hotkey_window() { return hotkey_host().window; }

bool WindowsWindowSystem::register_hotkey(int id, int modifiers, char key, std::function<void()> action)
{
    HWND const window = ensure_hotkey_window();
    if (!window)
        return false;
    auto& table = hotkey_host().hotkeys;
    auto const it = table.find(id);
    if (it != table.end())
        UnregisterHotKey(window, id);
    if (!RegisterHotKey(window, id, windows_hotkey_flags(modifiers), static_cast<UINT>(hotkey_virtual_key(key)))) {
        table.erase(id);
        return false;
    }
    table[id] = std::move(action);
    return true;
}

void WindowsWindowSystem::unregister_hotkey(int id)
{
    auto& host = hotkey_host();
    if (!host.window)
        return;
    auto const it = host.hotkeys.find(id);
    if (it == host.hotkeys.end())
        return;
    host.hotkeys.erase(it);
    UnregisterHotKey(host.window, id);
}

bool WindowsWindowSystem::set_raw_input_listener(std::function<void(RawInputEvent const&)> listener)
{
    auto& host = hotkey_host();
    host.raw_listener = std::move(listener);
    if (!host.raw_listener) {
        release_raw_input();
        return host.raw_registered;
    }
    ensure_raw_input();
    return host.raw_registered;
}

long long WindowsWindowSystem::ms_since_physical_input()
{
    auto& host = hotkey_host();
    host.track_physical = true;
    ensure_raw_input();
    if (host.last_physical == 0)
        return -1;
    return static_cast<long long>(GetTickCount64() - host.last_physical);
}

// ---------------------------------------------------------------------------
// Game window control

bool WindowsWindowSystem::focus_window(CaptureTarget const& target)
{
    HWND const window = resolve_window(target.id);
    if (!window)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    // A key event of our own lets the system hand us the foreground.
    keybd_event(VK_MENU, 0, 0, 0);
    keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
    SetForegroundWindow(window);
    return GetForegroundWindow() == window;
}

void WindowsWindowSystem::clip_cursor(CaptureTarget const* target)
{
    if (!target) {
        ClipCursor(nullptr);
        return;
    }
    HWND const window = resolve_window(target->id);
    RECT client {};
    if (!window || !GetClientRect(window, &client))
        return;
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    ClientToScreen(window, &corners[0]);
    ClientToScreen(window, &corners[1]);
    RECT const area {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ClipCursor(&area);
}

bool WindowsWindowSystem::window_client_size(CaptureTarget const& target, int* width, int* height)
{
    HWND const window = resolve_window(target.id);
    RECT client {};
    if (!window || !GetClientRect(window, &client))
        return false;
    if (width)
        *width = client.right - client.left;
    if (height)
        *height = client.bottom - client.top;
    return true;
}

bool WindowsWindowSystem::resize_window(CaptureTarget const& target, int width, int height, int* out_width,
                                        int* out_height)
{
    if (out_width)
        *out_width = 0;
    if (out_height)
        *out_height = 0;
    HWND const window = resolve_window(target.id);
    if (!window || !window_side_ok(width) || !window_side_ok(height))
        return false;
    if (IsIconic(window) || IsZoomed(window))
        ShowWindow(window, SW_RESTORE);

    RECT outer {0, 0, width, height};
    auto const style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    auto const exstyle = static_cast<DWORD>(ex_style(window));
    AdjustWindowRectExForDpi(&outer, style, FALSE, exstyle, GetDpiForWindow(window));
    int const outer_w = outer.right - outer.left;
    int const outer_h = outer.bottom - outer.top;

    MONITORINFO monitor {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    int x = 0, y = 0;
    centre_in_work_area(to_screen_rect(monitor.rcWork), outer_w, outer_h, &x, &y);
    SetWindowPos(window, nullptr, x, y, outer_w, outer_h, SWP_NOACTIVATE | SWP_NOZORDER);

    RECT client {};
    if (!GetClientRect(window, &client))
        return false;
    int const reached_w = client.right - client.left;
    int const reached_h = client.bottom - client.top;
    if (out_width)
        *out_width = reached_w;
    if (out_height)
        *out_height = reached_h;
    return reached_w == width && reached_h == height;
}

bool WindowsWindowSystem::window_placement(CaptureTarget const& target, WindowPlacement* out)
{
    HWND const window = resolve_window(target.id);
    if (!window || !out)
        return false;
    RECT r {};
    if (IsIconic(window) || !GetWindowRect(window, &r))
        return false;
    out->x = r.left;
    out->y = r.top;
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
    out->maximized = IsZoomed(window) != FALSE;
    return window_side_ok(out->width) && window_side_ok(out->height);
}

bool WindowsWindowSystem::set_window_placement(CaptureTarget const& target, WindowPlacement const& placement)
{
    HWND const window = resolve_window(target.id);
    if (!window || !window_side_ok(placement.width) || !window_side_ok(placement.height))
        return false;
    RECT const wanted {placement.x, placement.y, placement.x + placement.width, placement.y + placement.height};
    if (!MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL))
        return false;
    if (IsIconic(window) || IsZoomed(window))
        ShowWindow(window, SW_SHOWNOACTIVATE);
    if (placement.maximized) {
        ScreenRect const seed = maximize_seed_rect(placement.x, placement.y, placement.width, placement.height);
        SetWindowPos(window, nullptr, seed.x, seed.y, seed.w, seed.h, SWP_NOACTIVATE | SWP_NOZORDER);
        ShowWindow(window, SW_MAXIMIZE);
        return IsZoomed(window) != FALSE;
    }
    if (!SetWindowPos(window, nullptr, placement.x, placement.y, placement.width, placement.height,
                      SWP_NOACTIVATE | SWP_NOZORDER))
        return false;
    RECT r {};
    if (!GetWindowRect(window, &r))
        return false;
    return r.left == placement.x && r.top == placement.y && r.right - r.left == placement.width
        && r.bottom - r.top == placement.height;
}

// ---------------------------------------------------------------------------
// Processes

bool WindowsWindowSystem::launch(LaunchRequest const& request, unsigned* pid, std::string* error)
{
    LaunchSteps steps;
    steps.file_exists = [](std::string const& path) {
        return GetFileAttributesW(from_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    steps.start_program = [](LaunchRequest const& r, unsigned* started, unsigned long* code) {
        std::wstring const application = from_utf8(r.target);
        std::wstring const directory = from_utf8(launch_working_directory(r.target, r.working_directory));
        std::wstring command_line = from_utf8(launch_command_line(r.target, r.arguments));
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info {};
        if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
            *code = GetLastError();
            return false;
        }
        *started = info.dwProcessId;
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return true;
    };
    steps.open_target = [](std::string const& target, unsigned long* code) {
        std::wstring const file = from_utf8(target);
        SHELLEXECUTEINFOW execute {};
        execute.cbSize = sizeof(execute);
        execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        execute.lpVerb = L"open";
        execute.lpFile = file.c_str();
        execute.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExW(&execute))
            return true;
        *code = GetLastError();
        return false;
    };
    return run_launch(request, steps, pid, error);
}

std::vector<ProcessMatch> WindowsWindowSystem::find_processes(std::vector<std::string> const& paths)
{
    std::vector<ProcessMatch> found;
    if (paths.empty())
        return found;
    std::vector<std::string> lowered;
    lowered.reserve(paths.size());
    for (auto const& p : paths)
        lowered.push_back(to_utf8(lower(from_utf8(p)).c_str()));
    ProcessPathMatcher const matcher(lowered);

    HANDLE const snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    DWORD const own = GetCurrentProcessId();
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        DWORD const pid = entry.th32ProcessID;
        if (!foreign_pid(pid, own))
            continue;
        if (!matcher.wants_file_name(to_utf8(lower(entry.szExeFile).c_str())))
            continue;
        HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process)
            continue;
        std::string const image = to_utf8(lower(process_image_path(process)).c_str());
        std::int64_t const start = process_start_ms(process);
        CloseHandle(process);
        if (auto const index = matcher.match(image))
            found.push_back({pid, start, static_cast<std::uint64_t>(*index)});
    }
    CloseHandle(snapshot);
    return found;
}

namespace {

struct CloseRequest {
    DWORD pid = 0;
    int posted = 0;
};

BOOL CALLBACK close_window_proc(HWND window, LPARAM param)
{
    auto& request = *reinterpret_cast<CloseRequest*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == request.pid && IsWindowVisible(window) && !GetWindow(window, GW_OWNER)
        && PostMessageW(window, WM_CLOSE, 0, 0))
        ++request.posted;
    return TRUE;
}

} // namespace

int WindowsWindowSystem::close_process_windows(unsigned pid)
{
    if (!foreign_pid(pid, GetCurrentProcessId()))
        return 0;
    CloseRequest request;
    request.pid = pid;
    EnumWindows(close_window_proc, reinterpret_cast<LPARAM>(&request));
    return request.posted;
}

bool WindowsWindowSystem::terminate_process(unsigned pid, long long start_ms, std::string const& path)
{
    if (!foreign_pid(pid, GetCurrentProcessId()) || path.empty())
        return false;
    HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (!process)
        return false;
    std::string const wanted = to_utf8(lower(from_utf8(path)).c_str());
    std::string const image = to_utf8(lower(process_image_path(process)).c_str());
    bool ok = same_program_run(start_ms, wanted, process_start_ms(process), image)
        && TerminateProcess(process, 1) != FALSE;
    CloseHandle(process);
    return ok;
}

std::unique_ptr<WindowSystem> make_window_system() { return std::make_unique<WindowsWindowSystem>(); }

} // namespace korvel::platform::windows
