// A captured 8-bit frame's content rectangle as pixels in memory, for the
// consumers whose conversion runs on the CPU (the 9:16 frame feed and the
// window path of the capture to file): a memory frame's own pixels, or on
// Windows a texture frame's region copied to a staging texture and mapped.
// One reader belongs to one thread (the capture source's); the pixels stay
// readable until release() or the next read().
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "capture/gpuconvert_staging.h"
#endif

namespace gpuconv {

class FrameReadback {
public:
    struct Pixels {
        std::uint8_t const* data = nullptr; // top-left pixel of the content rectangle, B, G, R, A bytes
        int stride = 0;                     // bytes per row
        int width = 0;
        int height = 0;
    };

    // True for the storage kinds this build can read: pictures in memory,
    // and textures on Windows.
    static bool readable(korvel::VideoFrame const& frame);

    // The frame's content rectangle. False (nothing readable) for another
    // format than BGRA8, an unknown storage, a missing picture, a rectangle
    // outside the picture, or a failed read-back.
    bool read(korvel::VideoFrame const& frame, Pixels* out);
    void release();
    // Releases the staging texture too.
    void reset();
    std::string lastError() const { return error_; }

private:
    bool fail(std::string what);

#ifdef _WIN32
    StagingReadback staging_;
#endif
    std::string error_;
};

} // namespace gpuconv
