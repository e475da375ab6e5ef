#include "platform/linux/pad_linux.h"

#include "platform/gamepad_bus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/input.h>
#include <linux/uinput.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace korvel::platform::linux_layer {

namespace {

struct ButtonBit {
    std::uint16_t bit;
    std::uint16_t code;
};

// The button codes the Linux Xbox 360 driver uses.
constexpr ButtonBit kButtons[] = {
    {PadA, BTN_A},          {PadB, BTN_B},          {PadX, BTN_X},
    {PadY, BTN_Y},          {PadLeftShoulder, BTN_TL}, {PadRightShoulder, BTN_TR},
    {PadBack, BTN_SELECT},  {PadStart, BTN_START},  {PadGuide, BTN_MODE},
    {PadLeftThumb, BTN_THUMBL}, {PadRightThumb, BTN_THUMBR},
};

std::int32_t flip(std::int16_t y) { return y == -32768 ? 32767 : -static_cast<std::int32_t>(y); }

std::int64_t mono_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool set_bit(int fd, unsigned long request, int value) { return ioctl(fd, request, value) == 0; }

bool abs_axis(int fd, std::uint16_t code, int min, int max, int flat)
{
    if (!set_bit(fd, UI_SET_ABSBIT, code))
        return false;
    uinput_abs_setup abs {};
    abs.code = code;
    abs.absinfo.minimum = min;
    abs.absinfo.maximum = max;
    abs.absinfo.flat = flat;
    abs.absinfo.fuzz = 0;
    return ioctl(fd, UI_ABS_SETUP, &abs) == 0;
}

// Makes the uinput device; false with errno set on failure.
bool create_device(int fd)
{
    if (!set_bit(fd, UI_SET_EVBIT, EV_KEY) || !set_bit(fd, UI_SET_EVBIT, EV_ABS) || !set_bit(fd, UI_SET_EVBIT, EV_FF)
        || !set_bit(fd, UI_SET_EVBIT, EV_SYN))
        return false;
    for (auto const& b : kButtons) {
        if (!set_bit(fd, UI_SET_KEYBIT, b.code))
            return false;
    }
    if (!abs_axis(fd, ABS_X, -32768, 32767, 128) || !abs_axis(fd, ABS_Y, -32768, 32767, 128)
        || !abs_axis(fd, ABS_RX, -32768, 32767, 128) || !abs_axis(fd, ABS_RY, -32768, 32767, 128)
        || !abs_axis(fd, ABS_Z, 0, 255, 0) || !abs_axis(fd, ABS_RZ, 0, 255, 0)
        || !abs_axis(fd, ABS_HAT0X, -1, 1, 0) || !abs_axis(fd, ABS_HAT0Y, -1, 1, 0))
        return false;
    if (!set_bit(fd, UI_SET_FFBIT, FF_RUMBLE))
        return false;
    uinput_setup setup {};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x045e;  // the Xbox 360 controller's ids, so games pick
    setup.id.product = 0x028e; // their usual button layout
    setup.id.version = 0x0110;
    std::snprintf(setup.name, sizeof(setup.name), "%s", "KORVEL virtual pad (Xbox 360)");
    setup.ff_effects_max = 16;
    if (ioctl(fd, UI_DEV_SETUP, &setup) != 0)
        return false;
    return ioctl(fd, UI_DEV_CREATE) == 0;
}

class UinputPad final : public VirtualGamepad {
public:
    explicit UinputPad(int fd)
        : fd_(fd)
        , feedback_(std::make_unique<PadFeedback>(fd, [this](unsigned char large, unsigned char small) {
            report(large, small);
        }))
    {
    }

    ~UinputPad() override
    {
        feedback_.reset();
        {
            std::lock_guard lock(mutex_);
            rumble_ = nullptr;
        }
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    bool submit(GamepadState const& state) override
    {
        auto const events = pad_events(state);
        std::vector<input_event> raw(events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            raw[i] = {};
            raw[i].type = events[i].type;
            raw[i].code = events[i].code;
            raw[i].value = events[i].value;
        }
        std::size_t const bytes = raw.size() * sizeof(input_event);
        std::lock_guard lock(write_mutex_);
        return write(fd_, raw.data(), bytes) == static_cast<ssize_t>(bytes);
    }

    void set_rumble_callback(std::function<void(unsigned char, unsigned char)> callback) override
    {
        std::lock_guard lock(mutex_);
        rumble_ = std::move(callback);
    }

private:
    void report(unsigned char large, unsigned char small)
    {
        std::lock_guard lock(mutex_);
        if (rumble_)
            rumble_(large, small);
    }

    int fd_;
    std::mutex mutex_;
    std::mutex write_mutex_;
    std::function<void(unsigned char, unsigned char)> rumble_;
    std::unique_ptr<PadFeedback> feedback_; // last: its thread reports into the members above
};

class UinputBackend final : public GamepadBusBackend {
public:
    explicit UinputBackend(std::string device)
        : device_(std::move(device))
    {
    }

private:
    std::unique_ptr<VirtualGamepad> plug() override
    {
        int const fd = open(device_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || !create_device(fd)) {
            int const error = errno;
            std::fprintf(stderr, "vigem: target add failed (%s)\n", std::strerror(error));
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        return std::make_unique<UinputPad>(fd);
    }

    bool connect_bus() const override
    {
        int const fd = open(device_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            int const error = errno;
            std::fprintf(stderr, "vigem: bus not available (%s: %s) \xE2\x80\x94 no access to uinput?\n",
                         device_.c_str(), std::strerror(error));
            return false;
        }
        close(fd);
        return true;
    }

    std::string device_;
};

} // namespace

PadFeedback::PadFeedback(int fd, Report report)
    : fd_(fd)
    , wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , report_(std::move(report))
{
    thread_ = std::thread([this] { serve(); });
}

PadFeedback::~PadFeedback()
{
    stop_ = true;
    std::uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof(one)) < 0) {
        // the thread also wakes every 100 ms on its own
    }
    if (thread_.joinable())
        thread_.join();
    if (wake_ >= 0)
        close(wake_);
}

std::string PadFeedback::error() const
{
    std::lock_guard lock(error_mutex_);
    return error_;
}

void PadFeedback::end(std::string why)
{
    std::fprintf(stderr, "vigem: force feedback ended (%s)\n", why.c_str());
    std::lock_guard lock(error_mutex_);
    error_ = std::move(why);
}

// The kernel hands force-feedback requests of the game to us through the
// device: effect uploads and erasures to acknowledge, and play/stop events
// that become rumble calls.
void PadFeedback::serve()
{
    std::map<int, ff_effect> effects;
    int playing = -1;
    std::int64_t stop_at = 0;
    auto silence = [&] {
        if (playing >= 0)
            report_(0, 0);
        playing = -1;
        stop_at = 0;
    };
    while (!stop_) {
        int timeout = 100;
        if (playing >= 0 && stop_at > 0)
            timeout = static_cast<int>(std::clamp<std::int64_t>(stop_at - mono_ms(), 0, 100));
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int const n = poll(fds, wake_ >= 0 ? 2 : 1, timeout);
        if (stop_)
            break;
        if (n < 0 && errno != EINTR) {
            silence();
            end(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (playing >= 0 && stop_at > 0 && mono_ms() >= stop_at)
            silence();
        if (n <= 0)
            continue;
        short const revents = fds[0].revents;
        if (revents & POLLNVAL) {
            silence();
            end("the device is not open");
            return;
        }
        bool eof = false;
        if (revents & POLLIN) {
            input_event ev {};
            ssize_t got = 0;
            while ((got = read(fd_, &ev, sizeof(ev))) == static_cast<ssize_t>(sizeof(ev))) {
                if (ev.type == EV_UINPUT && ev.code == UI_FF_UPLOAD) {
                    uinput_ff_upload up {};
                    up.request_id = static_cast<std::uint32_t>(ev.value);
                    if (ioctl(fd_, UI_BEGIN_FF_UPLOAD, &up) == 0) {
                        effects[up.effect.id] = up.effect;
                        up.retval = 0;
                        ioctl(fd_, UI_END_FF_UPLOAD, &up);
                    }
                } else if (ev.type == EV_UINPUT && ev.code == UI_FF_ERASE) {
                    uinput_ff_erase er {};
                    er.request_id = static_cast<std::uint32_t>(ev.value);
                    if (ioctl(fd_, UI_BEGIN_FF_ERASE, &er) == 0) {
                        effects.erase(static_cast<int>(er.effect_id));
                        if (playing == static_cast<int>(er.effect_id))
                            silence();
                        er.retval = 0;
                        ioctl(fd_, UI_END_FF_ERASE, &er);
                    }
                } else if (ev.type == EV_FF && ev.code != FF_GAIN) {
                    auto it = effects.find(ev.code);
                    if (it == effects.end() || it->second.type != FF_RUMBLE)
                        continue;
                    if (ev.value > 0) {
                        auto const& r = it->second.u.rumble;
                        playing = ev.code;
                        stop_at = it->second.replay.length > 0 ? mono_ms() + it->second.replay.length : 0;
                        report_(rumble_strength(r.strong_magnitude), rumble_strength(r.weak_magnitude));
                    } else if (playing == ev.code) {
                        silence();
                    }
                }
            }
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                silence();
                end(std::string("read: ") + std::strerror(errno));
                return;
            }
            eof = got == 0;
        }
        // What was readable has been served; a device that failed or hung up
        // stays readable or signalled for ever, so waiting on it would spin.
        if (revents & POLLERR) {
            silence();
            end("device error");
            return;
        }
        if ((revents & POLLHUP) || eof) {
            silence();
            end("the device hung up");
            return;
        }
    }
}

std::vector<PadEvent> pad_events(GamepadState const& state)
{
    std::vector<PadEvent> events;
    events.reserve(20);
    for (auto const& b : kButtons)
        events.push_back({EV_KEY, b.code, (state.buttons & b.bit) ? 1 : 0});
    int const hat_x = ((state.buttons & PadRight) ? 1 : 0) - ((state.buttons & PadLeft) ? 1 : 0);
    int const hat_y = ((state.buttons & PadDown) ? 1 : 0) - ((state.buttons & PadUp) ? 1 : 0);
    events.push_back({EV_ABS, ABS_HAT0X, hat_x});
    events.push_back({EV_ABS, ABS_HAT0Y, hat_y});
    events.push_back({EV_ABS, ABS_X, state.left_x});
    events.push_back({EV_ABS, ABS_Y, flip(state.left_y)});
    events.push_back({EV_ABS, ABS_RX, state.right_x});
    events.push_back({EV_ABS, ABS_RY, flip(state.right_y)});
    events.push_back({EV_ABS, ABS_Z, state.left_trigger});
    events.push_back({EV_ABS, ABS_RZ, state.right_trigger});
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

unsigned char rumble_strength(std::uint16_t magnitude) { return static_cast<unsigned char>(magnitude >> 8); }

std::unique_ptr<VirtualInput> make_uinput_pad(std::string device)
{
    return std::make_unique<UinputBackend>(std::move(device));
}

} // namespace korvel::platform::linux_layer
