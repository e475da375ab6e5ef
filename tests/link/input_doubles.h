// Input backends of the tests' own, registered in a BackendRegistry of the
// test under the platform's names: a keyboard-and-mouse injector that writes
// down every event ("sendinput") and a virtual pad bus that keeps every
// report ("vigem"), with the pad driver's notification thread for the game's
// rumble. The platform registers no test backend.
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
    // The reports a pad's callback took and the thread of the last one
    // (under `mutex`).
    int rumbles = 0;
    std::thread::id rumbleThread;
    // Calls the live pad's rumble callback as the driver's thread would.
    void fireRumble(unsigned char large, unsigned char small)
    {
        std::lock_guard lock(mutex);
        if (!rumble)
            return;
        rumble(large, small);
        ++rumbles;
        rumbleThread = std::this_thread::get_id();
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

// The pad driver's notification thread: the game's rumble requests are
// queued and reported from a thread of the driver's own, one at a time, to
// the live pad's callback under the pad's lock, as the virtual pad driver
// reports them. A request while no pad is plugged goes nowhere.
class PadDriver {
public:
    explicit PadDriver(std::shared_ptr<PadBus> bus) : bus_(std::move(bus)), thread_([this] { serve(); }) {}
    ~PadDriver()
    {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PadDriver(PadDriver const&) = delete;
    PadDriver& operator=(PadDriver const&) = delete;

    // The game asks for this rumble; the driver's thread reports it.
    void rumble(unsigned char large, unsigned char small)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(large, small);
            ++queued_;
        }
        wake_.notify_all();
    }
    // Waits until every request queued so far was reported; false after
    // `ms` (a timeout only fails the caller).
    bool waitReported(int ms)
    {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reported_ == queued_; });
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto const [large, small] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            bus_->fireRumble(large, small);
            lock.lock();
            ++reported_;
            done_.notify_all();
        }
    }

    std::shared_ptr<PadBus> bus_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::pair<unsigned char, unsigned char>> queue_;
    int queued_ = 0;
    int reported_ = 0;
    bool ending_ = false;
    std::thread thread_; // last: it serves the members above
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
