#include "capture/frame_readback.h"

namespace gpuconv {

bool FrameReadback::readable(korvel::VideoFrame const& frame)
{
    if (frame.storage == korvel::kFrameStorageMemory)
        return frame.data != nullptr;
#ifdef _WIN32
    if (frame.storage == korvel::kFrameStorageTexture)
        return frame.texture != nullptr;
#endif
    return false;
}

bool FrameReadback::fail(std::string what)
{
    error_ = std::move(what);
    return false;
}

bool FrameReadback::read(korvel::VideoFrame const& frame, Pixels* out)
{
    *out = Pixels {};
    release();
    if (frame.format != korvel::kFrameFormatBgra8)
        return fail("not an 8-bit picture (format " + std::to_string(frame.format) + ")");
    if (frame.width <= 0 || frame.height <= 0 || frame.x < 0 || frame.y < 0)
        return fail("empty or misplaced content rectangle");
    if (frame.storage == korvel::kFrameStorageMemory) {
        if (!frame.data)
            return fail("no picture in memory");
        if (frame.stride < frame.data_width * 4 || std::int64_t(frame.x) + frame.width > frame.data_width
            || std::int64_t(frame.y) + frame.height > frame.data_height)
            return fail("content rectangle outside the " + std::to_string(frame.data_width) + "x"
                        + std::to_string(frame.data_height) + " picture");
        out->data = frame.data + std::size_t(frame.y) * std::size_t(frame.stride) + std::size_t(frame.x) * 4;
        out->stride = frame.stride;
        out->width = frame.width;
        out->height = frame.height;
        return true;
    }
#ifdef _WIN32
    if (frame.storage == korvel::kFrameStorageTexture) {
        if (!frame.texture)
            return fail("no texture");
        StagingReadback::Mapped mapped;
        if (!staging_.map(frame.texture, frame.x, frame.y, frame.width, frame.height, &mapped))
            return fail("read-back: " + staging_.lastError());
        out->data = mapped.data;
        out->stride = mapped.stride;
        out->width = mapped.width;
        out->height = mapped.height;
        return true;
    }
#endif
    return fail("storage " + std::to_string(frame.storage) + " cannot be read here");
}

void FrameReadback::release()
{
#ifdef _WIN32
    staging_.unmap();
#endif
}

void FrameReadback::reset()
{
#ifdef _WIN32
    staging_.reset();
#endif
}

} // namespace gpuconv
