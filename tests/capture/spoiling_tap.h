// A raw tap that spoils every picture from the n-th on, so that the video
// encoder refuses it and the pipeline fails in the middle of its work.
#pragma once

#include "capture/dasminrecorder.h"

#include <atomic>

extern "C" {
#include <libavutil/frame.h>
}

struct SpoilingTap : DasminRawTap {
    // By default well past the encoder's delay, so that a file has pictures.
    explicit SpoilingTap(int from = 60) : spoilFrom(from) {}
    std::atomic<int> frames{0};
    int spoilFrom;
    void videoFrame(const AVFrame* frame) override
    {
        if (frames.fetch_add(1) >= spoilFrom)
            av_frame_unref(const_cast<AVFrame*>(frame));
    }
    void audioMix(const float*, const float*, qint64, qint64) override {}
};
