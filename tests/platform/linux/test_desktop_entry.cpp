#include "platform/linux/desktop_entry.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace korvel::platform::linux_layer;

namespace {

// The value of a key in an entry's text, as the file holds it.
std::string raw_value(std::string const& text, std::string const& key)
{
    auto const at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<missing>";
    auto const begin = at + key.size() + 2;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// A reader of the format, written from its description: the string value's
// escapes first, then the Exec value's quoting and field codes. Gives the
// single program argument of an Exec value ("<bad>" when it is not one).
std::string read_exec_argument(std::string const& raw)
{
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        if (++i == raw.size())
            return "<bad>";
        switch (raw[i]) {
        case '\\': value += '\\'; break;
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        default: return "<bad>"; // no other escape exists in a string value
        }
    }
    std::string argument;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char const c = value[i];
        if (c == '%') {
            if (i + 1 < value.size() && value[i + 1] == '%') {
                argument += '%';
                ++i;
                continue;
            }
            return "<bad>"; // a field code
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted && c == '\\') {
            if (i + 1 == value.size() || std::string("\"`$\\").find(value[i + 1]) == std::string::npos)
                return "<bad>";
            argument += value[++i];
            continue;
        }
        if (!quoted && std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos)
            return "<bad>"; // a reserved character outside quotes
        argument += c;
    }
    return quoted ? "<bad>" : argument;
}

} // namespace

TEST(DesktopEntry, TextCarriesNameAndIcon)
{
    auto text = desktop_entry_text("KORVEL", "/home/u/.local/share/KORVEL/notification-icon.png", "/opt/korvel/korvel");
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(raw_value(text, "Name"), "KORVEL");
    EXPECT_EQ(raw_value(text, "Icon"), "/home/u/.local/share/KORVEL/notification-icon.png");
    EXPECT_EQ(raw_value(text, "Exec"), "/opt/korvel/korvel");
    EXPECT_EQ(raw_value(desktop_entry_text("KORVEL", "", ""), "Exec"), "<missing>");

    // String values escape their backslashes and keep a leading blank.
    text = desktop_entry_text(" K\\V", "/icons/a\\b.png", "/k");
    EXPECT_EQ(raw_value(text, "Name"), "\\sK\\\\V");
    EXPECT_EQ(raw_value(text, "Icon"), "/icons/a\\\\b.png");
}

TEST(DesktopEntry, ExecQuotesAndEscapesThePath)
{
    struct Case {
        char const* path;
        char const* exec; // as the file holds it
    };
    Case const cases[] = {
        {"/opt/korvel/korvel", "/opt/korvel/korvel"},
        {"/opt/k x/korvel", "\"/opt/k x/korvel\""},
        {"/opt/k \"x\"/korvel", "\"/opt/k \\\\\"x\\\\\"/korvel\""},
        {"/opt/a\\b/korvel", "\"/opt/a\\\\\\\\b/korvel\""},
        {"/opt/$HOME/korvel", "\"/opt/\\\\$HOME/korvel\""},
        {"/opt/`id`/korvel", "\"/opt/\\\\`id\\\\`/korvel\""},
        {"/opt/it's/korvel", "\"/opt/it's/korvel\""},
        {"/opt/100%/korvel", "/opt/100%%/korvel"},
        {"/opt/50% off/%f", "\"/opt/50%% off/%%f\""},
        {"/opt/a;b&c|d/korvel", "\"/opt/a;b&c|d/korvel\""},
        {"/opt/~k/(x)/*?#<>", "\"/opt/~k/(x)/*?#<>\""},
    };
    for (auto const& c : cases) {
        std::string const exec = raw_value(desktop_entry_text("KORVEL", "", c.path), "Exec");
        EXPECT_EQ(exec, c.exec) << c.path;
        EXPECT_EQ(read_exec_argument(exec), c.path) << c.path; // a reader gets the path back
    }
}

TEST(DesktopEntry, ControlCharactersCannotAddKeys)
{
    auto text = desktop_entry_text("KORVEL\nExec=evil", "", "");
    EXPECT_EQ(text.find("\nExec=evil"), std::string::npos);
    EXPECT_NE(text.find("Name=KORVELExec=evil\n"), std::string::npos);
}

TEST(DesktopEntry, WritesIntoDataHomeAndRefusesBadIds)
{
    char tmpl[] = "/tmp/korvel-xdg-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    std::string const old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);

    EXPECT_TRUE(write_desktop_entry("Dasmin.KORVEL", "KORVEL", "/tmp/icon.png"));
    std::ifstream in(dir / "applications/Dasmin.KORVEL.desktop");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Name=KORVEL"), std::string::npos);
    EXPECT_NE(text.str().find("Icon=/tmp/icon.png"), std::string::npos);

    EXPECT_FALSE(write_desktop_entry("../escape", "KORVEL", ""));
    EXPECT_FALSE(write_desktop_entry("", "KORVEL", ""));
    EXPECT_FALSE(fs::exists(dir / "escape.desktop"));

    // set_app_identity goes the same way and never fails visibly.
    korvel::platform::set_app_identity("Dasmin.Other", "Other", "");
    EXPECT_TRUE(fs::exists(dir / "applications/Dasmin.Other.desktop"));

    if (old.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", old.c_str(), 1);
    fs::remove_all(dir);
}

TEST(Platform, NameIsLinux) { EXPECT_STREQ(korvel::platform::name(), "linux"); }

TEST(Platform, WindowSystemIsNeverNull) { EXPECT_NE(korvel::platform::make_window_system(), nullptr); }
