#include "platform/game_detection.h"

#include "platform/window_logic.h"

#include <algorithm>
#include <set>

namespace korvel::platform {

namespace {

constexpr char const* kNotGames[] = {
    "brave.exe",        "chrome.exe",     "msedge.exe",         "firefox.exe",        "code.exe",
    "explorer.exe",     "discord.exe",    "obs64.exe",          "steam.exe",          "steamwebhelper.exe",
    "epicgameslauncher.exe", "galaxyclient.exe", "upc.exe",      "ubisoftconnect.exe", "eadesktop.exe",
    "origin.exe",       "battle.net.exe", "riotclientservices.exe", "spotify.exe",    "ms-teams.exe",
    "msrdc.exe",        "msedgewebview2.exe", "devenv.exe",     "windowsterminal.exe", "powershell.exe",
    "pwsh.exe",         "notepad.exe",    "line.exe",
};
static_assert(std::size(kNotGames) == 28);

constexpr GameRule kEngineClasses[] = {
    {"unitywndclass", "Unity"},   {"unrealwindow", "Unreal"},  {"sdl_app", "SDL"},
    {"glfw30", "GLFW"},           {"cryengine", "CryEngine"},  {"rgss player", "RPG Maker"},
    {"valve001", "Source"},       {"korvelfakegame", "KORVEL test"},
};

constexpr GameRule kInstallFolders[] = {
    {"\\steamapps\\common\\", "Steam"},
    {"\\epic games\\", "Epic"},
    {"\\gog galaxy\\games\\", "GOG"},
    {"\\gog games\\", "GOG"},
    {"\\xboxgames\\", "Xbox"},
    {"\\ubisoft game launcher\\games\\", "Ubisoft"},
    {"\\ea games\\", "EA"},
    {"\\origin games\\", "EA"},
    {"\\riot games\\", "Riot"},
    {"\\rockstar games\\", "Rockstar"},
    {"\\bethesda.net launcher\\games\\", "Bethesda"},
    {"\\amazon games\\library\\", "Amazon"},
};

constexpr GameRule kLinuxInstallFolders[] = {
    {"\\usr\\games\\", "Debian"},
    {"\\usr\\lib\\games\\", "Debian"},
    {"~\\games\\heroic\\", "Heroic"},
    {"~\\games\\", "Lutris"},
};

constexpr GameRule kModules[] = {
    {"gameoverlayrenderer", "Steam"}, {"steam_api", "Steam"},          {"eosovh", "Epic"},
    {"galaxy64.dll", "GOG"},          {"galaxy.dll", "GOG"},           {"upc_r2_loader", "Ubisoft"},
    {"uplay_r1_loader", "Ubisoft"},   {"easyanticheat", "anti-cheat"}, {"beclient", "anti-cheat"},
    {"unityplayer.dll", "Unity"},     {"ue4game", "Unreal"},           {"gameassembly.dll", "Unity"},
    {"discord_game_sdk", "Discord SDK"},
};

constexpr GameRule kLauncherParents[] = {
    {"steam.exe", "Steam"},        {"epicgameslauncher.exe", "Epic"}, {"galaxyclient.exe", "GOG"},
    {"upc.exe", "Ubisoft"},        {"ubisoftconnect.exe", "Ubisoft"}, {"eadesktop.exe", "EA"},
    {"origin.exe", "EA"},          {"battle.net.exe", "Battle.net"},  {"riotclientservices.exe", "Riot"},
    {"gamelaunchhelper.exe", "Xbox"},
};

char const* first_substring(std::span<GameRule const> rules, std::string_view text)
{
    std::string const lower = ascii_lower(text);
    for (auto const& rule : rules) {
        if (lower.find(rule.text) != std::string::npos)
            return rule.hint;
    }
    return nullptr;
}

char const* first_exact(std::span<GameRule const> rules, std::string_view text)
{
    if (text.empty())
        return nullptr;
    std::string const lower = ascii_lower(text);
    for (auto const& rule : rules) {
        if (lower == rule.text)
            return rule.hint;
    }
    return nullptr;
}

} // namespace

std::span<char const* const> never_game_exes() { return kNotGames; }
std::span<GameRule const> engine_class_rules() { return kEngineClasses; }
std::span<GameRule const> install_folder_rules() { return kInstallFolders; }
std::span<GameRule const> module_rules() { return kModules; }
std::span<GameRule const> launcher_parent_rules() { return kLauncherParents; }

bool is_never_game(std::string_view exe)
{
    if (exe.empty())
        return false;
    std::string const lower = ascii_lower(exe);
    for (char const* name : kNotGames) {
        if (lower == name)
            return true;
    }
    return false;
}

char const* match_engine_class(std::string_view window_class) { return first_substring(kEngineClasses, window_class); }

char const* match_install_folder(std::string_view image_path)
{
    if (image_path.empty())
        return nullptr;
    return first_substring(kInstallFolders, image_path);
}

char const* match_module(std::string_view module_base_name) { return first_substring(kModules, module_base_name); }

char const* match_modules(std::vector<std::string> const& module_base_names)
{
    for (auto const& name : module_base_names) {
        if (char const* hint = match_module(name))
            return hint;
    }
    return nullptr;
}

char const* match_launcher_parent(std::string_view parent_exe) { return first_exact(kLauncherParents, parent_exe); }

GameMatch detect_game(std::string_view exe, GameFacts& facts)
{
    auto const found = [](char const* hint) { return GameMatch {true, hint}; };

    if (is_never_game(exe))
        return {};
    if (char const* hint = match_engine_class(facts.window_class()))
        return found(hint);
    if (!facts.open_process())
        return {};

    std::string const image_path = facts.image_path();
    char const* hint = match_install_folder(image_path);
    if (!hint && !image_path.empty())
        hint = facts.system_install_folder(image_path);
    if (!hint)
        hint = match_modules(facts.module_names());
    facts.close_process();
    if (hint)
        return found(hint);

    if (char const* parent_hint = match_launcher_parent(facts.parent_exe()))
        return found(parent_hint);
    return {};
}

void apply_game_match(GameMatch const& match, CaptureTarget& target)
{
    target.game = match.game;
    target.hint = match.game && match.hint ? match.hint : "";
}

// ---------------------------------------------------------------------------

std::string with_backslashes(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::span<GameRule const> linux_install_folder_rules() { return kLinuxInstallFolders; }

char const* match_linux_install_folder(std::string_view image_path, std::string_view home)
{
    if (image_path.empty())
        return nullptr;
    std::string const path = ascii_lower(image_path);
    std::string home_folder = ascii_lower(with_backslashes(home));
    while (home_folder.size() > 1 && home_folder.back() == '\\')
        home_folder.pop_back();
    bool const have_home = home_folder.size() > 1 && home_folder.front() == '\\';
    for (auto const& rule : kLinuxInstallFolders) {
        std::string_view fragment = rule.text;
        std::string folder;
        if (fragment.front() == '~') {
            if (!have_home)
                continue;
            folder = home_folder + std::string(fragment.substr(1));
        } else {
            folder = std::string(fragment);
        }
        if (path.compare(0, folder.size(), folder) == 0)
            return rule.hint;
    }
    return nullptr;
}

std::vector<std::string> module_names_from_proc_maps(std::string_view maps)
{
    // Each line: address perms offset dev inode [path]. The path starts at
    // the first '/' after the inode column.
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::size_t pos = 0;
    while (pos < maps.size()) {
        auto end = maps.find('\n', pos);
        if (end == std::string_view::npos)
            end = maps.size();
        std::string_view line = maps.substr(pos, end - pos);
        pos = end + 1;

        // Skip the five leading columns.
        std::size_t i = 0;
        for (int column = 0; column < 5 && i < line.size(); ++column) {
            while (i < line.size() && line[i] != ' ')
                ++i;
            while (i < line.size() && line[i] == ' ')
                ++i;
        }
        if (i >= line.size() || line[i] != '/')
            continue;
        std::string name = file_name_of(without_deleted_mark(line.substr(i)), "/");
        if (name.empty() || !seen.insert(name).second)
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace korvel::platform
