#include "capture/exportcapture_slots.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace exportcap {

SlotFiller::~SlotFiller() { reset(); }

void SlotFiller::reset() { av_frame_free(&last_); }

std::vector<std::pair<AVFrame*, qint64>> SlotFiller::fill(AVFrame* frame, int count, qint64 firstSlot,
                                                          qint64 interval, qint64 capturedUs)
{
    std::vector<std::pair<AVFrame*, qint64>> out;
    if (!frame || count <= 0) {
        av_frame_free(&frame);
        return out;
    }
    // The previous picture goes on only in slots after its own, at the same
    // size (not across pipelines); also where the pacing starts a new grid
    // after a stall, as it was on the screen until the new one came.
    bool const continues = last_ && firstSlot > lastSlot_ && last_->width == frame->width
        && last_->height == frame->height && last_->format == frame->format;
    int repeated = 0;
    while (continues && repeated < count - 1 && firstSlot + repeated * interval < capturedUs - interval / 2)
        ++repeated;
    for (int k = 0; k < count; ++k) {
        qint64 const slot = firstSlot + k * interval;
        AVFrame* picture = nullptr;
        if (k < repeated)
            picture = av_frame_clone(last_);
        else if (k + 1 < count)
            picture = av_frame_clone(frame);
        else
            picture = frame;
        if (picture)
            out.emplace_back(picture, slot);
    }
    av_frame_free(&last_);
    last_ = av_frame_clone(frame);
    lastSlot_ = firstSlot + (count - 1) * interval;
    return out;
}

} // namespace exportcap
