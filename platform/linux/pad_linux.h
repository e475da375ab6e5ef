// The virtual gamepad of the Linux layer: an Xbox 360 style controller made
// through uinput. Registered as "vigem", the name callers ask for on every
// platform. Where /dev/uinput cannot be opened the backend behaves exactly as
// the Windows one without its bus driver: available() is false (with one
// message on the standard error stream) and no pad can be plugged.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::platform::linux_layer {

// One input event a report turns into (type, code, value as in
// linux/input.h).
struct PadEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

// The events that bring the virtual device to a report: every button, the
// d-pad as a hat, sticks (Y turned to the evdev direction, down positive) and
// triggers, then a synchronisation event.
std::vector<PadEvent> pad_events(GamepadState const& state);

// A force-feedback magnitude (0-65535) as a motor strength 0-255.
unsigned char rumble_strength(std::uint16_t magnitude);

// The reader of a pad's force-feedback requests: a thread that serves the
// kernel's effect uploads and erasures on the device and turns the game's
// play and stop requests into rumble reports (large, small; on that thread).
// It ends by itself when the device fails or hangs up: error() then tells
// why (the rumble stops with a last report (0, 0) when one was playing).
class PadFeedback {
public:
    using Report = std::function<void(unsigned char large, unsigned char small)>;
    // fd: the device, non-blocking; it stays the caller's and must outlive this.
    PadFeedback(int fd, Report report);
    ~PadFeedback(); // ends the thread and waits for it
    PadFeedback(PadFeedback const&) = delete;
    PadFeedback& operator=(PadFeedback const&) = delete;

    // Empty while the reader serves (or was stopped); why it ended otherwise.
    std::string error() const;

private:
    void serve();
    void end(std::string why);

    int fd_;
    int wake_;
    Report report_;
    std::atomic<bool> stop_ {false};
    mutable std::mutex error_mutex_;
    std::string error_;
    std::thread thread_;
};

// device: the uinput node (tests pass another path).
std::unique_ptr<VirtualInput> make_uinput_pad(std::string device = "/dev/uinput");

} // namespace korvel::platform::linux_layer
