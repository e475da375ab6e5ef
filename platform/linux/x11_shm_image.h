// Reads pictures of X drawables into memory: through a shared-memory segment
// (MIT-SHM) when the server offers it and can attach the segment, else with
// plain image requests into a buffer that is kept between reads. Pictures are
// 32 bits per pixel, bytes B, G, R, A, with the alpha byte set to 255 (X
// leaves it undefined at depth 24).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::platform::linux_layer {

class ShmImage {
public:
    // `allow_shm` false always uses plain image requests.
    explicit ShmImage(Display* display, bool allow_shm = true);
    ~ShmImage();
    ShmImage(ShmImage const&) = delete;
    ShmImage& operator=(ShmImage const&) = delete;

    // Reads the w x h area at (x, y) of a drawable of depth 24 or 32 (the
    // area must lie inside it). False when the server refused the read or
    // the depth has no 32-bit BGRA layout. `force_alpha` false keeps the
    // alpha bytes as read (for pictures known to be opaque).
    bool read(Drawable drawable, int depth, int x, int y, int w, int h, bool force_alpha = true);

    std::uint8_t* data() const;
    int stride() const { return image_ ? image_->bytes_per_line : 0; }
    int width() const { return image_ ? image_->width : 0; }
    int height() const { return image_ ? image_->height : 0; }
    // The last read went through shared memory.
    bool shared() const { return image_ && image_shared_; }
    // Frees the image and the segment (the next read makes them again).
    void release();

private:
    bool prepare(int depth, int w, int h);
    bool attach_segment(std::size_t bytes);
    void detach_segment();
    void destroy_image();

    Display* display_;
    bool shm_allowed_;
    bool shm_failed_ = false;
    XImage* image_ = nullptr;
    int image_depth_ = 0;
    bool image_shared_ = false;
    XShmSegmentInfo segment_ {};
    std::size_t segment_bytes_ = 0;
    bool shm_attached_ = false;
    std::vector<std::uint8_t> heap_;
};

// A TrueColor visual of the depth (24 or 32) for image headers; null when none.
Visual* visual_for_depth(Display* display, int depth);

} // namespace korvel::platform::linux_layer
