// The capture test game's grid as a game scene for the encoder benchmarks:
// 1920x1080 pictures made in memory, the grid moving 4 px a picture.
#pragma once

#include "../tests/capture/capture_test_game.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace bench {

inline int const kGridWidth = 1920;
inline int const kGridHeight = 1080;

// Picture `index` in NV12, or with `p010` the same codes as 10-bit samples
// in the high bits of P010.
inline AVFrame* movingGrid(int index, bool p010 = false)
{
    AVFrame* f = av_frame_alloc();
    f->format = p010 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    f->width = kGridWidth;
    f->height = kGridHeight;
    av_frame_get_buffer(f, 32);
    for (int row = 0; row < kGridHeight; ++row) {
        for (int x = 0; x < kGridWidth; ++x) {
            std::uint8_t y, u, v;
            capture_game::yuv709(capture_game::cellAt((x + index * 4) % kGridWidth, row, kGridWidth, kGridHeight),
                                 &y, &u, &v);
            bool const chroma = row % 2 == 0 && x % 2 == 0;
            if (p010) {
                reinterpret_cast<std::uint16_t*>(f->data[0] + row * f->linesize[0])[x] = std::uint16_t((y * 4) << 6);
                if (chroma) {
                    auto* c = reinterpret_cast<std::uint16_t*>(f->data[1] + row / 2 * f->linesize[1]);
                    c[x] = std::uint16_t((u * 4) << 6);
                    c[x + 1] = std::uint16_t((v * 4) << 6);
                }
            } else {
                f->data[0][row * f->linesize[0] + x] = y;
                if (chroma) {
                    f->data[1][row / 2 * f->linesize[1] + x] = u;
                    f->data[1][row / 2 * f->linesize[1] + x + 1] = v;
                }
            }
        }
    }
    return f;
}

} // namespace bench
