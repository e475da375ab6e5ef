#include "platform/linux/x11_shm_image.h"

#include "platform/capture_logic.h"
#include "platform/linux/x11_errors.h"

#include <X11/Xutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace korvel::platform::linux_layer {

Visual* visual_for_depth(Display* display, int depth)
{
    int const screen = DefaultScreen(display);
    if (DefaultDepth(display, screen) == depth)
        return DefaultVisual(display, screen);
    XVisualInfo info {};
    if (XMatchVisualInfo(display, screen, depth, TrueColor, &info))
        return info.visual;
    return nullptr;
}

ShmImage::ShmImage(Display* display, bool allow_shm)
    : display_(display)
    , shm_allowed_(allow_shm && display && XShmQueryExtension(display))
{
}

ShmImage::~ShmImage() { release(); }

std::uint8_t* ShmImage::data() const
{
    return image_ ? reinterpret_cast<std::uint8_t*>(image_->data) : nullptr;
}

void ShmImage::destroy_image()
{
    if (!image_)
        return;
    image_->data = nullptr; // the memory is the segment's or heap_'s
    XDestroyImage(image_);
    image_ = nullptr;
    image_depth_ = 0;
}

void ShmImage::detach_segment()
{
    if (!shm_attached_)
        return;
    if (!x_connection_broken(display_)) { // a lost server let go of it already
        XShmDetach(display_, &segment_);
        XSync(display_, False);
    }
    shmdt(segment_.shmaddr);
    segment_ = {};
    segment_bytes_ = 0;
    shm_attached_ = false;
}

void ShmImage::release()
{
    destroy_image();
    detach_segment();
    heap_.clear();
    heap_.shrink_to_fit();
}

bool ShmImage::attach_segment(std::size_t bytes)
{
    detach_segment();
    int const id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    segment_.shmid = id;
    segment_.shmaddr = static_cast<char*>(addr);
    segment_.readOnly = False;
    XErrorTrap trap(display_);
    Status const ok = XShmAttach(display_, &segment_);
    bool const failed = trap.failed() || !ok;
    // The segment goes away with its last attachment (ours and the server's).
    shmctl(id, IPC_RMID, nullptr);
    if (failed) {
        shmdt(addr);
        segment_ = {};
        return false;
    }
    segment_bytes_ = bytes;
    shm_attached_ = true;
    return true;
}

bool ShmImage::prepare(int depth, int w, int h)
{
    if (image_ && image_depth_ == depth && image_->width == w && image_->height == h &&
        image_shared_ == (shm_allowed_ && !shm_failed_))
        return true;
    destroy_image();
    Visual* visual = visual_for_depth(display_, depth);
    if (!visual)
        return false;
    if (shm_allowed_ && !shm_failed_) {
        XImage* img = XShmCreateImage(display_, visual, unsigned(depth), ZPixmap, nullptr, &segment_, unsigned(w),
                                      unsigned(h));
        if (img) {
            std::size_t const bytes = std::size_t(img->bytes_per_line) * img->height;
            if (!shm_attached_ || segment_bytes_ < bytes) {
                if (!attach_segment(bytes)) {
                    shm_failed_ = true; // the server cannot share memory with us: plain reads from now on
                    img->data = nullptr;
                    XDestroyImage(img);
                    img = nullptr;
                }
            }
            if (img) {
                img->data = segment_.shmaddr;
                img->obdata = reinterpret_cast<char*>(&segment_);
                image_ = img;
                image_depth_ = depth;
                image_shared_ = true;
            }
        } else {
            shm_failed_ = true;
        }
    }
    if (!image_) {
        detach_segment();
        XImage* img = XCreateImage(display_, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h),
                                   32, 0);
        if (!img)
            return false;
        heap_.resize(std::size_t(img->bytes_per_line) * img->height);
        img->data = reinterpret_cast<char*>(heap_.data());
        image_ = img;
        image_depth_ = depth;
        image_shared_ = false;
    }
    // Only the 32-bit little-endian layout with 8-bit channels is BGRA in memory.
    if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst || image_->red_mask != 0xff0000 ||
        image_->green_mask != 0xff00 || image_->blue_mask != 0xff) {
        destroy_image();
        return false;
    }
    return true;
}

bool ShmImage::read(Drawable drawable, int depth, int x, int y, int w, int h, bool force_alpha)
{
    if (!display_ || !drawable || w <= 0 || h <= 0 || (depth != 24 && depth != 32))
        return false;
    if (!prepare(depth, w, h))
        return false;
    bool ok;
    if (image_shared_) {
        ok = XShmGetImage(display_, drawable, image_, x, y, AllPlanes) != 0;
    } else {
        ok = XGetSubImage(display_, drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap, image_, 0, 0) !=
             nullptr;
    }
    if (!ok)
        return false;
    if (force_alpha)
        capture::force_opaque(data(), stride(), w, h);
    return true;
}

} // namespace korvel::platform::linux_layer
