// The mouse pointer for the X11 capture sources. The X server never puts the
// pointer into a read picture, so it is drawn in from the XFixes cursor image
// (position and picture in one request), polled while the pointer is wanted.
#pragma once

#include "platform/capture_logic.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace korvel::platform::linux_layer {

class X11Pointer {
public:
    // How often the position is read while the pointer is wanted (about the
    // rate of a 60 Hz screen).
    static constexpr std::int64_t kPollUs = 16000;

    explicit X11Pointer(Display* display);

    // Reads the pointer when a poll is due; true when its position or picture
    // changed since the last read.
    bool poll(std::int64_t now_us);
    // Time of the next due poll.
    std::int64_t next_poll_us() const { return last_poll_us_ + kPollUs; }

    bool known() const { return known_; }
    // The picture's top-left corner on the screen (the hot spot taken off).
    int x() const { return x_; }
    int y() const { return y_; }
    capture::PointerImage const& image() const { return image_; }

    // Draws the pointer onto a surface whose top-left corner lies at
    // (origin_x, origin_y) on the screen, backing up what it covers.
    void draw(capture::PointerOverlay& overlay, std::uint8_t* surface, int stride, int width, int height,
              int origin_x, int origin_y) const;

private:
    Display* display_;
    std::int64_t last_poll_us_ = 0;
    bool known_ = false;
    unsigned long serial_ = 0;
    int x_ = 0;
    int y_ = 0;
    capture::PointerImage image_;
};

} // namespace korvel::platform::linux_layer
