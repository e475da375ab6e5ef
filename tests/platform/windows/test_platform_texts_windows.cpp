// The Windows build's words for the texts that name a part of the system:
// Windows' own, so that every text reads as it always has.
#include "platform/platform_texts.h"

#include <gtest/gtest.h>

using korvel::platform::PlatformTexts;

TEST(PlatformTextsWindows, WindowsOwnWords)
{
    PlatformTexts const& t = korvel::platform::platform_texts();
    struct Case {
        char const* what;
        char const* word;
        char const* expected;
    } const cases[] = {
        {"system name", t.system_name, "Windows"},
        {"system", t.system, "Windows"},
        {"frame source", t.frame_source, "Windows"},
        {"default microphone", t.default_microphone, "Windows default"},
        {"output device", t.output_device, "Windows output"},
        {"sound mixer", t.sound_mixer, "Windows"},
        {"sound settings", t.sound_settings, "Windows sound settings"},
        {"game sound", t.game_sound_requirement, "Windows 10 version 2004 or later"},
        {"window capture needs", t.window_capture_requirement, "Windows 10 version 1903 or later"},
        {"window capture", t.window_capture, "WGC"},
        {"raw input", t.raw_input, "Windows Raw Input"},
        {"credential store", t.credential_store, "Windows Credential Manager"},
        {"blocked folder", t.blocked_folder_advice,
         "If Windows Security \"Controlled folder access\" is on, allow KORVEL.exe there or choose another "
         "recording folder in Settings."},
        {"replay fallback", t.replay_fallback_notice,
         "Windows blocked saving to %1, so this replay is saved to %2. To keep using your folder, allow KORVEL in "
         "Windows Security \u2192 Ransomware protection \u2192 Allow an app, or pick another folder in Settings."},
        {"firewall named", t.firewall_named, "Windows Firewall"},
        {"block rule advice", t.firewall_block_rule_advice,
         "A Windows Firewall rule blocks KORVEL (often from pressing Cancel when Windows asked). Remove it in Windows "
         "Defender Firewall \u203a Advanced settings \u203a Inbound Rules, then check again."},
    };
    for (auto const& c : cases) {
        ASSERT_NE(c.word, nullptr) << c.what;
        EXPECT_STREQ(c.word, c.expected) << c.what;
    }
}
