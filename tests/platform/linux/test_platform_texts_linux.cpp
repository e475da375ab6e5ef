// The Linux layer's words for the texts that name a part of the system: its
// own parts, and never Windows'.
#include "platform/platform_texts.h"

#include <gtest/gtest.h>

#include <string>

using korvel::platform::PlatformTexts;

TEST(PlatformTextsLinux, TheLayersOwnWords)
{
    PlatformTexts const& t = korvel::platform::platform_texts();
    struct Case {
        char const* what;
        char const* word;
        char const* expected;
    } const cases[] = {
        {"system name", t.system_name, "Linux"},
        {"system", t.system, "the system"},
        {"frame source", t.frame_source, "the X server"},
        {"default microphone", t.default_microphone, "System default"},
        {"output device", t.output_device, "Default output"},
        {"sound mixer", t.sound_mixer, "the sound server"},
        {"sound settings", t.sound_settings, "the sound settings"},
        {"game sound", t.game_sound_requirement, "a PulseAudio sound server"},
        {"window capture needs", t.window_capture_requirement, "an X server with the Composite extension"},
        {"window capture", t.window_capture, "X Composite"},
        {"raw input", t.raw_input, "X Input"},
        {"credential store", t.credential_store, "the keyring"},
        {"blocked folder", t.blocked_folder_advice,
         "Check that the folder exists and can be written, or choose another recording folder in Settings."},
        {"replay fallback", t.replay_fallback_notice,
         "Saving to %1 was refused, so this replay is saved to %2. To keep using your folder, make sure it can be "
         "written, or pick another folder in Settings."},
        {"firewall named", t.firewall_named, "the firewall"},
        {"block rule advice", t.firewall_block_rule_advice,
         "A firewall rule blocks KORVEL (often from pressing Cancel when the system asked). Remove it in the "
         "firewall's settings, then check again."},
    };
    for (auto const& c : cases) {
        ASSERT_NE(c.word, nullptr) << c.what;
        EXPECT_STREQ(c.word, c.expected) << c.what;
        std::string const word(c.word);
        for (char const* windows : {"Windows", "WGC", "Credential Manager", "Raw Input"})
            EXPECT_EQ(word.find(windows), std::string::npos) << c.what << ": " << word;
    }
}
