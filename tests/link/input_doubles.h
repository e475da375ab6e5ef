// Input backends of the tests' own, registered in a BackendRegistry of the
// test under the platform's names: a keyboard-and-mouse injector that writes
// down every event ("sendinput") and a virtual pad bus that keeps every
// report ("vigem"). The platform registers no test backend.
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// What the injector was asked to do, one line per event: "key Space down",
// "code KeyR up", "move 3 -1", "wheel -120".
struct InputLog {
    QStringList events;
    int heldModifiers = 0; // what the system's keyboard reports held
    std::vector<std::string> unknownCodes; // codes the injector refuses
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
};

class RecordingKeyboardMouse final : public KeyboardMouse {
public:
    explicit RecordingKeyboardMouse(std::shared_ptr<InputLog> log) : log_(std::move(log)) {}
    bool key(Key key, bool down) override
    {
        log_->events << QStringLiteral("key %1 %2").arg(QString::fromUtf8(key_name(key)), down ? "down" : "up");
        return true;
    }
    bool mouse_move(int dx, int dy) override
    {
        if (dx != 0 || dy != 0)
            log_->events << QStringLiteral("move %1 %2").arg(dx).arg(dy);
        return true;
    }
    bool key_code(std::string const& code, bool down) override
    {
        for (auto const& unknown : log_->unknownCodes)
            if (unknown == code)
                return false;
        log_->events << QStringLiteral("code %1 %2").arg(QString::fromStdString(code), down ? "down" : "up");
        return true;
    }
    bool mouse_wheel(int delta) override
    {
        if (delta != 0)
            log_->events << QStringLiteral("wheel %1").arg(delta);
        return true;
    }
    int held_modifiers() const override { return log_->heldModifiers; }

private:
    std::shared_ptr<InputLog> log_;
};

class RecordingInput final : public VirtualInput {
public:
    explicit RecordingInput(std::shared_ptr<InputLog> log) : log_(std::move(log)) {}
    std::string name() const override { return "sendinput"; }
    bool available() const override { return true; }
    std::unique_ptr<VirtualGamepad> plug_gamepad() override { return nullptr; }
    std::unique_ptr<KeyboardMouse> keyboard_mouse() override
    {
        return std::make_unique<RecordingKeyboardMouse>(log_);
    }

private:
    std::shared_ptr<InputLog> log_;
};

// The bus side of the pad double: the reports the plugged pads received,
// how many pads were plugged and are plugged now, and each live pad's
// rumble callback.
struct PadBus {
    bool available = true;
    bool refusePlug = false;
    int plugs = 0;
    int live = 0;
    std::vector<GamepadState> reports;
    std::mutex mutex;
    std::function<void(unsigned char, unsigned char)> rumble;
    // Calls the live pad's rumble callback as the driver's thread would.
    void fireRumble(unsigned char large, unsigned char small)
    {
        std::lock_guard lock(mutex);
        if (rumble)
            rumble(large, small);
    }
};

class RecordingPad final : public VirtualGamepad {
public:
    explicit RecordingPad(std::shared_ptr<PadBus> bus) : bus_(std::move(bus)) { ++bus_->live; }
    ~RecordingPad() override
    {
        set_rumble_callback(nullptr);
        --bus_->live;
    }
    bool submit(GamepadState const& state) override
    {
        bus_->reports.push_back(state);
        return true;
    }
    void set_rumble_callback(std::function<void(unsigned char, unsigned char)> callback) override
    {
        std::lock_guard lock(bus_->mutex);
        bus_->rumble = std::move(callback);
    }

private:
    std::shared_ptr<PadBus> bus_;
};

class RecordingPadInput final : public VirtualInput {
public:
    explicit RecordingPadInput(std::shared_ptr<PadBus> bus) : bus_(std::move(bus)) {}
    std::string name() const override { return "vigem"; }
    bool available() const override { return bus_->available; }
    std::unique_ptr<VirtualGamepad> plug_gamepad() override
    {
        if (!bus_->available || bus_->refusePlug)
            return nullptr;
        ++bus_->plugs;
        return std::make_unique<RecordingPad>(bus_);
    }

private:
    std::shared_ptr<PadBus> bus_;
};

inline void addRecordingInputs(BackendRegistry& registry, std::shared_ptr<InputLog> log,
                               std::shared_ptr<PadBus> bus)
{
    if (log)
        registry.add_input("sendinput", [log] { return std::make_unique<RecordingInput>(log); });
    if (bus)
        registry.add_input("vigem", [bus] { return std::make_unique<RecordingPadInput>(bus); });
}

} // namespace korvel::test
