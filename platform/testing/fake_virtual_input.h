// A virtual input backend for tests of the code that drives one (the friends
// link's keyboard-and-mouse mapper and virtual pad). It injects nothing: it
// records what it is asked to do and lets the test play the game's side by
// firing rumble requests.
//
//   auto fake = std::make_shared<korvel::testing::FakeInputLog>();
//   registry.add_input("vigem", [fake] { return std::make_unique<korvel::testing::FakeVirtualInput>("vigem", fake); });
//   ... code under test plugs a pad and submits reports ...
//   fake->reports()            // every GamepadState submitted, in order
//   fake->fire_rumble(200, 40) // the callback of every plugged pad receives (200, 40)
//
// Header-only, so any test target can use it without linking anything.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

// What the keyboard-and-mouse side was asked to inject, in order.
struct FakeInputEvent {
    enum Kind { KeyEvent, KeyCodeEvent, MoveEvent, WheelEvent };
    Kind kind = KeyEvent;
    Key key = Key::NoKey;
    std::string code;
    bool down = false;
    int dx = 0;
    int dy = 0;
    int wheel = 0;
};

// Shared by a backend and everything it made; thread-safe.
class FakeInputLog {
public:
    // Switches (set them before the code under test runs).
    void set_available(bool on)
    {
        std::lock_guard lock(mutex_);
        available_ = on;
    }
    void set_accept_reports(bool on)
    {
        std::lock_guard lock(mutex_);
        accept_reports_ = on;
    }
    void set_accept_input(bool on)
    {
        std::lock_guard lock(mutex_);
        accept_input_ = on;
    }

    bool available() const
    {
        std::lock_guard lock(mutex_);
        return available_;
    }

    std::vector<GamepadState> reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<FakeInputEvent> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int pads_plugged() const
    {
        std::lock_guard lock(mutex_);
        return plugged_;
    }
    int pads_alive() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(pads_.size());
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        reports_.clear();
        events_.clear();
    }

    // Plays the game asking for rumble: every plugged pad with a callback
    // receives (large, small) on the calling thread, under that pad's lock,
    // as the real bus does on its notification thread. Returns how many
    // callbacks ran.
    int fire_rumble(unsigned char large, unsigned char small)
    {
        std::vector<std::shared_ptr<PadSlot>> pads;
        {
            std::lock_guard lock(mutex_);
            pads = pads_;
        }
        int called = 0;
        for (auto const& pad : pads) {
            std::lock_guard lock(pad->mutex);
            if (pad->rumble) {
                pad->rumble(large, small);
                ++called;
            }
        }
        return called;
    }

    // Used by the fakes below.
    struct PadSlot {
        std::mutex mutex;
        std::function<void(unsigned char, unsigned char)> rumble;
    };
    std::shared_ptr<PadSlot> plug()
    {
        std::lock_guard lock(mutex_);
        auto slot = std::make_shared<PadSlot>();
        pads_.push_back(slot);
        ++plugged_;
        return slot;
    }
    void unplug(std::shared_ptr<PadSlot> const& slot)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < pads_.size(); ++i) {
            if (pads_[i] == slot) {
                pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    bool submit(GamepadState const& state)
    {
        std::lock_guard lock(mutex_);
        if (!accept_reports_)
            return false;
        reports_.push_back(state);
        return true;
    }
    bool record(FakeInputEvent event)
    {
        std::lock_guard lock(mutex_);
        if (!accept_input_)
            return false;
        events_.push_back(std::move(event));
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool available_ = true;
    bool accept_reports_ = true;
    bool accept_input_ = true;
    std::vector<GamepadState> reports_;
    std::vector<FakeInputEvent> events_;
    std::vector<std::shared_ptr<PadSlot>> pads_;
    int plugged_ = 0;
};

class FakeGamepad final : public VirtualGamepad {
public:
    explicit FakeGamepad(std::shared_ptr<FakeInputLog> log)
        : log_(std::move(log))
        , slot_(log_->plug())
    {
    }
    ~FakeGamepad() override
    {
        // Like the real bus: once the pad is gone no rumble reaches its callback.
        log_->unplug(slot_);
        std::lock_guard lock(slot_->mutex);
        slot_->rumble = nullptr;
    }

    bool submit(GamepadState const& state) override { return log_->submit(state); }

    void set_rumble_callback(std::function<void(unsigned char, unsigned char)> callback) override
    {
        std::lock_guard lock(slot_->mutex);
        slot_->rumble = std::move(callback);
    }

private:
    std::shared_ptr<FakeInputLog> log_;
    std::shared_ptr<FakeInputLog::PadSlot> slot_;
};

class FakeKeyboardMouse final : public KeyboardMouse {
public:
    explicit FakeKeyboardMouse(std::shared_ptr<FakeInputLog> log)
        : log_(std::move(log))
    {
    }

    bool key(Key key, bool down) override
    {
        auto const value = static_cast<int>(key);
        if (value < 1 || value >= kKeyCount)
            return false; // as the real injectors: nothing to press
        FakeInputEvent e;
        e.kind = FakeInputEvent::KeyEvent;
        e.key = key;
        e.down = down;
        return log_->record(e);
    }
    bool mouse_move(int dx, int dy) override
    {
        if (dx == 0 && dy == 0)
            return true;
        FakeInputEvent e;
        e.kind = FakeInputEvent::MoveEvent;
        e.dx = dx;
        e.dy = dy;
        return log_->record(e);
    }
    bool key_code(std::string const& code, bool down) override
    {
        FakeInputEvent e;
        e.kind = FakeInputEvent::KeyCodeEvent;
        e.code = code;
        e.down = down;
        return log_->record(e);
    }
    bool mouse_wheel(int delta) override
    {
        if (delta == 0)
            return true;
        FakeInputEvent e;
        e.kind = FakeInputEvent::WheelEvent;
        e.wheel = delta;
        return log_->record(e);
    }

private:
    std::shared_ptr<FakeInputLog> log_;
};

// A backend under any registry name. with_keyboard: keyboard_mouse() makes
// injectors (like "sendinput"); otherwise it has none (like "vigem").
class FakeVirtualInput final : public VirtualInput {
public:
    FakeVirtualInput(std::string name, std::shared_ptr<FakeInputLog> log, bool with_keyboard = false,
                     bool with_pads = true)
        : name_(std::move(name))
        , log_(std::move(log))
        , keyboard_(with_keyboard)
        , pads_(with_pads)
    {
    }

    std::string name() const override { return name_; }
    bool available() const override { return log_->available(); }
    std::unique_ptr<VirtualGamepad> plug_gamepad() override
    {
        if (!pads_ || !log_->available())
            return nullptr;
        return std::make_unique<FakeGamepad>(log_);
    }
    std::unique_ptr<KeyboardMouse> keyboard_mouse() override
    {
        if (!keyboard_ || !log_->available())
            return nullptr;
        return std::make_unique<FakeKeyboardMouse>(log_);
    }

private:
    std::string name_;
    std::shared_ptr<FakeInputLog> log_;
    bool keyboard_;
    bool pads_;
};

} // namespace korvel::testing
