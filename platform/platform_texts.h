// The words of the program's texts that name a part of the operating system,
// in this platform's own terms: the Windows build names Windows' parts, the
// Linux layer its own. Every text that names such a part (on the pages, in
// messages and in the log) reads the word from here, so each platform's words
// stand in one table (platform/windows/platform_texts_windows.cpp,
// platform/linux/platform_texts_linux.cpp).
//
// Words are UTF-8 and meant for the middle of a sentence ("the keyring", not
// "The keyring"). The two sentences at the end are whole: their advice names
// the system's own settings.
#pragma once

namespace korvel::platform {

struct PlatformTexts {
    // The system by name, as the diagnostics name it: "Windows: <version>".
    char const* system_name;
    // The system as the one that lets or blocks: "or %1 didn't let KORVEL use it".
    char const* system;
    // What hands the game's frames over: "records at the rate %1 hands over frames".
    char const* frame_source;
    // The first microphone entry, the system's default input.
    char const* default_microphone;
    // The label of the default output device's name: "%1: <device>".
    char const* output_device;
    // What mixes the game's sound down: "with stereo headphones, %1 mixes the game down".
    char const* sound_mixer;
    // Where the speaker layout is set: "Set your speakers to 5.1 in %1".
    char const* sound_settings;
    // What the game's own sound needs: "needs %1".
    char const* game_sound_requirement;
    // What window capture needs: "needs %1".
    char const* window_capture_requirement;
    // The window capture's name in the log: "capture window (%1)".
    char const* window_capture;
    // How the keys card reads the keys: "KORVEL reads them with %1".
    char const* raw_input;
    // Where secrets are kept: "Kept in %1".
    char const* credential_store;
    // Added after "Can't write to <folder>.": what may block the folder.
    char const* blocked_folder_advice;
    // A replay saved to the fallback folder: %1 the folder that refused it,
    // %2 the one it went to.
    char const* replay_fallback_notice;
    // Who is asked to run a command with the administrator's rights:
    // "asking %1 to run: netsh …"; the short form ends a log value:
    // "cancelled at %1".
    char const* elevation_prompt;
    char const* elevation_short;
    // The firewall, at the start of a sentence: "%1 didn't accept the rule".
    char const* firewall;
    // The firewall in the middle of a sentence: "blocked by %1".
    char const* firewall_named;
    // Whole: a rule of the firewall blocks the program, and where to remove it.
    char const* firewall_block_rule_advice;
    // The driver a friend's virtual controller is plugged into:
    // "virtual controller (%1): available".
    char const* virtual_pad_driver;
};

// This platform's words.
PlatformTexts const& platform_texts();

} // namespace korvel::platform
