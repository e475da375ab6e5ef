#include "platform/linux/capture_pointer_x11.h"

#include <X11/extensions/Xfixes.h>

namespace korvel::platform::linux_layer {

X11Pointer::X11Pointer(Display* display)
    : display_(display)
{
}

bool X11Pointer::poll(std::int64_t now_us)
{
    if (known_ && now_us < next_poll_us())
        return false;
    last_poll_us_ = now_us;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
    if (!cursor) {
        bool const changed = known_;
        known_ = false;
        return changed;
    }
    int const x = cursor->x - cursor->xhot;
    int const y = cursor->y - cursor->yhot;
    bool changed = !known_ || x != x_ || y != y_;
    if (!known_ || cursor->cursor_serial != serial_ || image_.width != cursor->width ||
        image_.height != cursor->height) {
        image_ = capture::pointer_from_argb(cursor->pixels, cursor->width, cursor->height);
        serial_ = cursor->cursor_serial;
        changed = true;
    }
    x_ = x;
    y_ = y;
    known_ = true;
    XFree(cursor);
    return changed;
}

void X11Pointer::draw(capture::PointerOverlay& overlay, std::uint8_t* surface, int stride, int width, int height,
                      int origin_x, int origin_y) const
{
    if (!known_)
        return;
    overlay.draw(surface, stride, width, height, image_, x_ - origin_x, y_ - origin_y);
}

} // namespace korvel::platform::linux_layer
