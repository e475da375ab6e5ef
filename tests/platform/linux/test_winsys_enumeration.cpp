// Window listing and game detection on real X windows under the window manager.
#include "winsys_test_support.h"

#include "platform/linux/proc_info.h"

#include <filesystem>
#include <fstream>

using namespace winsys_test;
using korvel::CaptureTarget;

namespace fs = std::filesystem;

namespace {

class Enumeration : public ::testing::Test {
protected:
    std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;
};

// A copy of the test game at `dir/name`.
std::string copy_testgame(fs::path const& dir, std::string const& name)
{
    fs::create_directories(dir);
    fs::path const target = dir / name;
    fs::copy_file(testgame_path(), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all);
    return target.string();
}

fs::path temp_dir(char const* what)
{
    fs::path p = fs::temp_directory_path() / ("korvel-winsys-" + std::to_string(getpid()) + "-" + what);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

} // namespace

TEST_F(Enumeration, FiltersAndRecords)
{
    ASSERT_TRUE(x.get());
    TestGame game({"--title", "Fake game ∞"});
    TestGame plain({"--class", "PlainWindow", "--title", "Plain window"});
    ASSERT_TRUE(game.window() && plain.window());
    TestGame owned({"--class", "PlainWindow", "--title", "Owned dialog", "--transient-for", plain.id()});
    TestGame utility({"--class", "PlainWindow", "--title", "Utility", "--type", "utility"});
    TestGame dock({"--class", "PlainWindow", "--title", "Dock", "--type", "dock"});
    TestGame desktop({"--class", "PlainWindow", "--title", "Desktop", "--type", "desktop"});
    TestGame untitled({"--class", "PlainWindow", "--title", ""});
    TestGame elsewhere({"--class", "PlainWindow", "--title", "On desktop 2", "--desktop", "1"});
    TestGame no_pid({"--class", "PlainWindow", "--title", "No pid", "--no-pid"});
    TestGame minimised({"--class", "PlainWindow", "--title", "Minimised"});
    for (TestGame* g : {&owned, &utility, &dock, &desktop, &untitled, &elsewhere, &no_pid, &minimised})
        ASSERT_NE(g->window(), 0u);
    Window const own = x.create_window(50, 50, 200, 150, "Own window");
    ASSERT_TRUE(x.map_and_wait(own));
    x.iconify(minimised.window());
    ASSERT_TRUE(x.wait([&] { return x.has_state(minimised.window(), "_NET_WM_STATE_HIDDEN"); }));
    // The window manager has taken every window by now.
    ASSERT_TRUE(x.wait([&] {
        for (TestGame* g : {&game, &plain, &owned, &utility, &untitled, &elsewhere, &no_pid})
            if (!x.in_client_list(g->window()))
                return false;
        return true;
    }));

    auto const list = ws->enumerate_windows();
    auto const other = ws->windows_on_other_desktops();

    struct Case {
        char const* what;
        Window window;
        bool current;
        bool other;
    };
    Case const cases[] = {
        {"game", game.window(), true, false},
        {"plain", plain.window(), true, false},
        {"owned", owned.window(), false, false},
        {"utility", utility.window(), false, false},
        {"dock", dock.window(), false, false},
        {"desktop", desktop.window(), false, false},
        {"untitled", untitled.window(), false, false},
        {"other desktop", elsewhere.window(), false, true},
        {"no pid", no_pid.window(), true, false},
        {"minimised", minimised.window(), true, false},
        {"own process", own, false, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(find_target(list, c.window) != nullptr, c.current) << c.what;
        EXPECT_EQ(find_target(other, c.window) != nullptr, c.other) << c.what;
    }

    // The records.
    CaptureTarget const* g = find_target(list, game.window());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, 0);
    EXPECT_EQ(g->id, game.id());
    EXPECT_EQ(g->title, "Fake game ∞");
    EXPECT_EQ(g->pid, static_cast<std::uint32_t>(game.pid()));
    EXPECT_EQ(g->path, fs::canonical(testgame_path()).string());
    EXPECT_EQ(g->exe, "korvel_testgame");
    EXPECT_EQ(g->start_time, korvel::platform::linux_layer::proc_start_ms(g->pid));
    auto const now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_NEAR(static_cast<double>(g->start_time), static_cast<double>(now_ms), 120000.0);
    EXPECT_TRUE(g->game);
    EXPECT_EQ(g->hint, "KORVEL test");

    CaptureTarget const* p = find_target(list, plain.window());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->game);
    EXPECT_EQ(p->hint, "");
    EXPECT_NE(p->start_time, 0);

    // A program that sets no _NET_WM_PID (old X clients): the X server
    // knows its process.
    CaptureTarget const* np = find_target(list, no_pid.window());
    ASSERT_TRUE(np);
    EXPECT_EQ(np->pid, static_cast<std::uint32_t>(no_pid.pid()));
    EXPECT_EQ(np->exe, "korvel_testgame");
    EXPECT_EQ(np->path, fs::canonical(testgame_path()).string());
    EXPECT_EQ(np->start_time, korvel::platform::linux_layer::proc_start_ms(np->pid));
    EXPECT_NE(np->start_time, 0);

    CaptureTarget const* o = find_target(other, elsewhere.window());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->title, "On desktop 2");
}

TEST_F(Enumeration, ListingFollowsTheDesktop)
{
    TestGame game({"--title", "Desktop follower"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    ASSERT_TRUE(find_target(ws->enumerate_windows(), game.window()));
    x.switch_desktop(1);
    ASSERT_TRUE(x.wait([&] { return x.current_desktop() == 1; }));
    EXPECT_FALSE(find_target(ws->enumerate_windows(), game.window()));
    EXPECT_TRUE(find_target(ws->windows_on_other_desktops(), game.window()));
    x.switch_desktop(0);
    ASSERT_TRUE(x.wait([&] { return x.current_desktop() == 0; }));
    EXPECT_TRUE(find_target(ws->enumerate_windows(), game.window()));
}

TEST_F(Enumeration, DetectionFromInstallFolderModulesAndParent)
{
    fs::path const dir = temp_dir("detect");
    // An install folder of the store.
    std::string const in_store = copy_testgame(dir / "Steam" / "steamapps" / "common" / "Some Game", "somegame");
    // The Heroic launcher's default game folder in the (test session's) home.
    char const* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path const heroic_dir = fs::path(home) / "Games" / "Heroic" / ("Some Game " + std::to_string(getpid()));
    std::string const in_heroic = copy_testgame(heroic_dir, "somegame");
    // A never-game, whatever else it looks like.
    std::string const never = copy_testgame(dir / "Steam" / "steamapps" / "common" / "x", "Steam.exe");
    // A module of the store, loaded into an ordinary program.
    fs::path const module = dir / "lib" / "libsteam_api.so";
    fs::create_directories(module.parent_path());
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libXau.so.6", module, fs::copy_options::overwrite_existing);
    // A launcher as the parent: a shell copied under the launcher's name
    // that starts the game and waits for it.
    std::string const launcher = dir / "bin" / "EpicGamesLauncher.exe";
    fs::create_directories(fs::path(launcher).parent_path());
    fs::copy_file("/bin/sh", launcher, fs::copy_options::overwrite_existing);

    TestGame store({"--class", "PlainWindow", "--title", "Store game"}, in_store);
    TestGame heroic({"--class", "PlainWindow", "--title", "Heroic game"}, in_heroic);
    TestGame never_game({"--title", "Not a game"}, never);
    TestGame with_module({"--class", "PlainWindow", "--title", "Module game"}, testgame_path(),
                         {"LD_PRELOAD=" + module.string()});
    TestGame child_of_launcher({"-c", "\"$0\" --class PlainWindow --title 'Launched by launcher' & wait",
                                testgame_path()},
                               launcher);
    TestGame plain({"--class", "PlainWindow", "--title", "Ordinary"});
    for (TestGame* g : {&store, &heroic, &never_game, &with_module, &child_of_launcher, &plain})
        ASSERT_NE(g->window(), 0u);
    ASSERT_TRUE(x.wait([&] {
        for (TestGame* g : {&store, &heroic, &never_game, &with_module, &child_of_launcher, &plain})
            if (!x.in_client_list(g->window()))
                return false;
        return true;
    }));

    auto const list = ws->enumerate_windows();
    struct Case {
        char const* what;
        Window window;
        bool game;
        char const* hint;
    };
    Case const cases[] = {
        {"install folder", store.window(), true, "Steam"},
        {"the system's install folder", heroic.window(), true, "Heroic"},
        {"never-game despite class and folder", never_game.window(), false, ""},
        {"module", with_module.window(), true, "Steam"},
        {"launcher parent", child_of_launcher.window(), true, "Epic"},
        {"ordinary window", plain.window(), false, ""},
    };
    for (auto const& c : cases) {
        CaptureTarget const* t = find_target(list, c.window);
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(t->game, c.game) << c.what;
        EXPECT_EQ(t->hint, c.hint) << c.what;
    }
    EXPECT_EQ(find_target(list, never_game.window())->exe, "Steam.exe");
    for (TestGame* g : {&store, &heroic, &never_game, &with_module, &child_of_launcher, &plain})
        g->stop();
    fs::remove_all(dir);
    fs::remove_all(heroic_dir);
}

TEST_F(Enumeration, WorksFromAnotherThread)
{
    TestGame game({"--title", "Seen from a worker"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    std::vector<CaptureTarget> list;
    std::thread worker([&] { list = korvel::platform::linux_layer::make_window_system()->enumerate_windows(); });
    worker.join();
    CaptureTarget const* t = find_target(list, game.window());
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->game);
}
