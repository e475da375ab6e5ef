// Game detection: tells games among the listed windows and names the engine,
// store or launcher by which each was recognised.
//
// Detection runs fixed steps in order and the first match wins, across the
// steps and within each table (table order):
//   1. the executable's file name is one of the never-games programs -> no game, stop;
//   2. the window class contains an engine marker;
//   3. the process is opened for the remaining steps (failure -> no game, stop);
//   4. the full image path contains an install folder (then: lies in one of
//      the system's own install folders, see GameFacts::system_install_folder);
//   5. a loaded module's base name contains a module marker (the first module,
//      in the process's module order, that matches any row; then its first row);
//   6. the process is closed; the parent process's executable name is a launcher;
//   7. otherwise no game.
// All comparisons are made on ASCII-lower-cased text against the lower-case
// table entries. A caller whose system lower-cases more widely (Windows'
// UTF-16 lower-casing) may pass its own lower-cased text: lower-casing it
// again changes nothing.
#pragma once

#include "platform/platform.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// One row of a detection table: the text to look for and the hint it gives.
struct GameRule {
    char const* text;
    char const* hint;
};

// The tables, in match order (all entries lower-case).
std::span<char const* const> never_game_exes();   // exact file names, e.g. "chrome.exe"
std::span<GameRule const> engine_class_rules();   // substrings of the window class, e.g. "unitywndclass" -> "Unity"
std::span<GameRule const> install_folder_rules(); // substrings of the image path, e.g. "\\steamapps\\common\\" -> "Steam"
std::span<GameRule const> module_rules();         // substrings of a module base name, e.g. "steam_api" -> "Steam"
std::span<GameRule const> launcher_parent_rules();// exact parent file names, e.g. "steam.exe" -> "Steam"

// Single steps. Each returns the hint of the first matching row, or null.
bool is_never_game(std::string_view exe);
char const* match_engine_class(std::string_view window_class);
char const* match_install_folder(std::string_view image_path);
char const* match_module(std::string_view module_base_name);
char const* match_modules(std::vector<std::string> const& module_base_names);
char const* match_launcher_parent(std::string_view parent_exe);

// The outcome: game flag and hint word (a static text, empty when no game).
struct GameMatch {
    bool game = false;
    char const* hint = "";
};

// The facts detection reads, each only when the earlier steps found nothing,
// in the order of the methods below. An OS layer implements it over the
// window and its process.
class GameFacts {
public:
    virtual ~GameFacts() = default;
    // The window's class name.
    virtual std::string window_class() = 0;
    // Opens the process for the following reads; false ends detection.
    virtual bool open_process() = 0;
    // Full image path; empty when it cannot be read. On systems whose paths
    // use '/', pass it with '\\' separators (see with_backslashes) so the
    // install-folder table applies.
    virtual std::string image_path() = 0;
    // The hint of the first of the system's own install folders (beyond the
    // portable table) that holds `image_path`, the text image_path()
    // returned; null when there is none. Tried after the portable table.
    virtual char const* system_install_folder(std::string_view image_path)
    {
        (void)image_path;
        return nullptr;
    }
    // Base names of the loaded modules in the process's module order; empty
    // when they cannot be read.
    virtual std::vector<std::string> module_names() = 0;
    // Called once after the process reads when open_process() returned true.
    virtual void close_process() {}
    // File name of the parent process's executable; empty when there is no
    // parent or it cannot be found.
    virtual std::string parent_exe() = 0;
};

// Runs the steps above for a window whose executable file name is `exe`.
GameMatch detect_game(std::string_view exe, GameFacts& facts);

// Writes a match into a record (game and hint).
void apply_game_match(GameMatch const& match, CaptureTarget& target);

// ---------------------------------------------------------------------------
// Helpers for systems with '/' paths and /proc (the Linux layer)

// The text with every '/' turned into '\\'.
std::string with_backslashes(std::string_view path);

// The install folders of Linux systems, in match order: the system's own
// game folders ("/usr/games/", "/usr/lib/games/" -> "Debian") and the default
// game folders of the Heroic and Lutris launchers in the user's home
// ("~/Games/Heroic/" -> "Heroic", "~/Games/" -> "Lutris"). Steam's Linux
// library needs no row: its ".../steamapps/common/" is the portable row.
// Entries use '\\' separators and are lower-case; "~" stands for the home
// folder.
std::span<GameRule const> linux_install_folder_rules();

// The hint of the first Linux install folder that the image path (with '\\'
// separators, as GameFacts::image_path gives it) begins with, ignoring ASCII
// case; null when none. `home` is the user's home folder with either
// separator; when it is empty or not absolute the "~" rows match nothing.
char const* match_linux_install_folder(std::string_view image_path, std::string_view home);

// Base names of the files mapped into a process, from the text of
// /proc/<pid>/maps: each file once, in order of first appearance; anonymous
// and special mappings ("[heap]", "[vdso]", ...) left out, a " (deleted)"
// suffix dropped.
std::vector<std::string> module_names_from_proc_maps(std::string_view maps);

} // namespace korvel::platform
