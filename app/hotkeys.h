// The program's global hotkeys (Ctrl+Shift and a letter) in their three
// registration groups: the Link keys, the replay pair and the main set. Each
// group is registered with the window system only while it can do something,
// so other programs can use the same keys the rest of the time.
#pragma once

#include "platform/platform.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class GlobalHotkeys {
public:
    enum Id {
        LinkGive = 1,   // Ctrl+Shift+G
        LinkTake = 2,   // Ctrl+Shift+U
        SaveReplay = 3, // Ctrl+Shift+B
        Marker = 4,     // Ctrl+Shift+K
        Record = 5,     // Ctrl+Shift+R
        Screenshot = 6, // Ctrl+Shift+S
        Cards = 7,      // Ctrl+Shift+H
        StatusBar = 8,  // Ctrl+Shift+O
        CropEditor = 9, // Ctrl+Shift+C
    };
    // Ctrl and Shift in the window system's modifier bits.
    static constexpr int kModifiers = korvel::HotkeyControl | korvel::HotkeyShift;
    // The letter of a hotkey id, 0 for an unknown id.
    static char key(int id);

    // What the capture groups depend on.
    struct CaptureConditions {
        bool hotkeysOn = false;         // hotkeys/on
        bool replayOrRecording = false; // Instant Replay or a recording runs
        bool attached = false;          // a game is attached
    };

    GlobalHotkeys() = default;
    // Releases whatever is still registered, so no key calls into an object
    // that is gone. Must run while the window system still exists.
    ~GlobalHotkeys();
    GlobalHotkeys(GlobalHotkeys const&) = delete;
    GlobalHotkeys& operator=(GlobalHotkeys const&) = delete;

    // Called with the id of a pressed hotkey (on the window system's hotkey
    // thread, the GUI thread).
    std::function<void(int id)> onHotkey;

    // Brings the replay pair and the main set in line with `c`. The caller
    // checks that the capture path exists. A group's flag is set before its
    // keys are asked for, so a refused key is asked for again only after the
    // group was released and registered anew.
    void updateCapture(korvel::WindowSystem* windowSystem, CaptureConditions const& c);
    // Registers (on) or releases (off) the Link keys.
    void setLink(korvel::WindowSystem* windowSystem, bool on);

    bool replayPairRegistered() const { return m_replayPair; }
    bool mainSetRegistered() const { return m_mainSet; }
    bool linkKeysRegistered() const { return m_linkKeys; }

private:
    bool add(korvel::WindowSystem* windowSystem, int id);
    void remove(korvel::WindowSystem* windowSystem, int id);

    korvel::WindowSystem* m_windowSystem = nullptr; // the one the keys were registered with
    bool m_replayPair = false;
    bool m_mainSet = false;
    bool m_linkKeys = false;
};

namespace korvel::hotkeys {

// The peer id of the first friend (in list order) whose "wantsController" is
// true; none when no friend asks.
std::optional<QString> firstRequester(QVariantList const& friends);

} // namespace korvel::hotkeys
