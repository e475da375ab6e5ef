#include "platform/windows/window_system_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace korvel_test;
using korvel::CaptureTarget;
using korvel::platform::windows::from_utf8;
using korvel::platform::windows::to_utf8;

namespace {

std::wstring file_name(std::wstring const& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::vector<CaptureTarget> windows_of(std::vector<CaptureTarget> const& list, DWORD pid)
{
    std::vector<CaptureTarget> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out), [pid](auto const& t) { return t.pid == pid; });
    return out;
}

// Copies the fake game to `dir\name` and returns the copy's path.
std::wstring copy_fake_game(std::wstring const& dir, std::wstring const& name)
{
    std::wstring const to = dir + L"\\" + name;
    CopyFileW(fake_game_path().c_str(), to.c_str(), FALSE);
    return to;
}

} // namespace

TEST(WindowsTextHelpers, Conversions)
{
    EXPECT_EQ(to_utf8(L""), "");
    EXPECT_EQ(to_utf8(nullptr), "");
    EXPECT_EQ(to_utf8(L"Caf\u00e9"), "Caf\xc3\xa9");
    EXPECT_EQ(from_utf8(""), L"");
    // The whole text, embedded zeros included.
    EXPECT_EQ(from_utf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(from_utf8("\xe2\x82\xac"), L"\u20ac");
}

// The stand-in game is a windowed program, as a game is. Wine gives a console
// program started without a console a console host of its own, which keeps
// this program's output open; such a host can stay after its program has been
// ended, and the run of these tests then waits on that output for ever.
TEST(WindowsWindowList, TheStandInGameIsAWindowedProgram)
{
    HANDLE const file = CreateFileW(fake_game_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> head(4096);
    DWORD got = 0;
    BOOL const read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(read);
    IMAGE_DOS_HEADER dos;
    ASSERT_GE(got, sizeof(dos));
    std::memcpy(&dos, head.data(), sizeof(dos));
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS64 nt;
    ASSERT_GE(got, static_cast<DWORD>(dos.e_lfanew) + sizeof(nt));
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof(nt));
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(WindowsWindowList, ChildProcessWindowsWithImagePathAndDetection)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow own(L"own visible window");
    own.show();

    FILETIME before_ft;
    GetSystemTimeAsFileTime(&before_ft);
    std::int64_t const before = korvel::platform::filetime_to_unix_ms(
        (static_cast<std::uint64_t>(before_ft.dwHighDateTime) << 32) | before_ft.dwLowDateTime);
    Child game(fake_game_path(), L"--owned --tool --hidden --untitled");
    ASSERT_TRUE(game.started());
    auto const listed = wait_for_listed(*ws, game.pid());
    ASSERT_TRUE(listed.has_value());
    pump(300); // let the other windows of the child appear too

    auto const all = ws->enumerate_windows();
    auto const mine = windows_of(all, game.pid());
    // Only the main window: no owned, tool, hidden or untitled one.
    ASSERT_EQ(mine.size(), 1u);
    CaptureTarget const& t = mine[0];
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.title, "KORVEL fake game");
    EXPECT_EQ(t.exe, "korvel_fake_game.exe");
    EXPECT_EQ(from_utf8(t.path), fake_game_path());
    EXPECT_GE(t.start_time, before - 2000);
    EXPECT_LE(t.start_time, before + 60000);
    EXPECT_TRUE(t.game);
    EXPECT_EQ(t.hint, "KORVEL test");
    // The id is the handle in lower-case hex.
    HWND const handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(t.id, nullptr, 16)));
    EXPECT_EQ(id_of(handle), t.id);
    DWORD pid = 0;
    GetWindowThreadProcessId(handle, &pid);
    EXPECT_EQ(pid, game.pid());
    for (char c : t.id)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << t.id;

    // This program's own windows are never listed.
    EXPECT_TRUE(windows_of(all, GetCurrentProcessId()).empty());
    // Nothing of ours sits on another desktop.
    EXPECT_TRUE(windows_of(ws->windows_on_other_desktops(), game.pid()).empty());
}

TEST(WindowsWindowList, DetectionSteps)
{
    auto ws = korvel::platform::make_window_system();
    TempFolder temp(L"korvel-detect");
    std::wstring const steam_dir = temp.make(L"Library\\SteamApps\\Common\\Fake Game");
    std::wstring const plain_dir = temp.make(L"plain");
    std::wstring const launcher_dir = temp.make(L"launcher");
    std::wstring const in_store = copy_fake_game(steam_dir, L"FakeGame.exe");
    std::wstring const plain = copy_fake_game(plain_dir, L"plain.exe");
    std::wstring const never = copy_fake_game(plain_dir, L"Notepad.EXE");
    std::wstring const launcher = copy_fake_game(launcher_dir, L"steam.exe");
    std::wstring const module_copy = plain_dir + L"\\steam_api64.dll";
    CopyFileW(fake_module_path().c_str(), module_copy.c_str(), FALSE);

    struct Case {
        char const* what;
        std::wstring exe;
        std::wstring args;
        bool game;
        char const* hint;
    };
    Case const cases[] = {
        {"ordinary window", plain, L"--class PlainWindow --title ordinary", false, ""},
        {"engine class, any case", plain, L"--class xUnityWndClassx --title engine", true, "Unity"},
        {"install folder", in_store, L"--class PlainWindow --title store", true, "Steam"},
        {"module", plain, L"--class PlainWindow --title module --load \"" + module_copy + L"\"", true, "Steam"},
        {"never a game", never, L"--title never", false, ""},
        {"launcher parent", launcher, L"--spawn \"" + plain + L"\" --class PlainWindow --title launched", true,
         "Steam"},
    };
    for (auto const& c : cases) {
        Child child(c.exe, c.args);
        ASSERT_TRUE(child.started()) << c.what;
        std::wstring const rest = c.args.substr(c.args.find(L"--title ") + 8);
        std::string const title = narrow_ascii(rest.substr(0, rest.find(L' ')));
        std::optional<CaptureTarget> found;
        wait_for([&] {
            for (auto const& t : ws->enumerate_windows()) {
                if (t.title == title) {
                    found = t;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->game, c.game) << c.what;
        EXPECT_EQ(found->hint, c.hint) << c.what;
        if (std::string(c.what) == "launcher parent") {
            EXPECT_EQ(found->exe, "plain.exe");
            EXPECT_NE(found->pid, child.pid()); // the launcher's child
            HANDLE const p = OpenProcess(PROCESS_TERMINATE, FALSE, found->pid);
            if (p) {
                TerminateProcess(p, 9);
                CloseHandle(p);
            }
        } else {
            EXPECT_EQ(from_utf8(found->exe), file_name(c.exe)) << c.what;
        }
    }
}
