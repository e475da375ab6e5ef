#include "platform/linux/desktop_entry.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace korvel::platform::linux_layer;

TEST(DesktopEntry, TextCarriesNameIconAndQuotedExec)
{
    auto text = desktop_entry_text("KORVEL", "/home/u/.local/share/KORVEL/notification-icon.png", "/opt/k \"x\"/korvel");
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=KORVEL\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=/home/u/.local/share/KORVEL/notification-icon.png\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/k \\\"x\\\"/korvel\"\n"), std::string::npos);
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
