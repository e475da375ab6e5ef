#include "capture/pq_tonemap.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

PqToneTables const& pqToneTables()
{
    static PqToneTables const tables = [] {
        PqToneTables t {};
        for (int i = 0; i < 1024; ++i) {
            // Limited-range code value as a fraction, PQ to linear light
            // (1.0 = 203 nits), the roll-off, then the SDR gamma.
            double const e = std::clamp((i - 64) / 876.0, 0.0, 1.0);
            double const p = std::pow(e, 1.0 / 78.84375);
            double const y = std::pow(std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1.0 / 0.1593017578125);
            double const l = y * 10000.0 / 203.0;
            double const curve = std::min(1.0, (1.0 + l / 24.266543716178507) * 1.31 * l / (1.0 + l));
            double const v = std::pow(curve, 1.0 / 2.4);
            t.luma[i] = std::uint8_t(std::lround(219.0 * v + 16.0));
            t.gain[i] = e > 0.002 ? std::uint16_t(std::lround(std::min(v / e, 2.5) * 1.15 * 256.0))
                                  : std::uint16_t(294);
        }
        return t;
    }();
    return tables;
}

void tonemapP010ToNv12(AVFrame const* source, AVFrame* target)
{
    PqToneTables const& t = pqToneTables();
    int const width = target->width;
    int const h = target->height;
    for (int y = 0; y < h; ++y) {
        auto const* in = reinterpret_cast<std::uint16_t const*>(source->data[0] + y * source->linesize[0]);
        std::uint8_t* out = target->data[0] + y * target->linesize[0];
        for (int x = 0; x < width; ++x)
            out[x] = t.luma[(in[x] >> 6) & 1023];
    }
    for (int r = 0; r < h / 2; ++r) {
        auto const* y0 = reinterpret_cast<std::uint16_t const*>(source->data[0] + 2 * r * source->linesize[0]);
        auto const* y1 = reinterpret_cast<std::uint16_t const*>(source->data[0] + (2 * r + 1) * source->linesize[0]);
        auto const* in = reinterpret_cast<std::uint16_t const*>(source->data[1] + r * source->linesize[1]);
        std::uint8_t* out = target->data[1] + r * target->linesize[1];
        for (int c = 0; c < width / 2; ++c) {
            int const mean = (((y0[2 * c] >> 6) & 1023) + ((y0[2 * c + 1] >> 6) & 1023) + ((y1[2 * c] >> 6) & 1023)
                              + ((y1[2 * c + 1] >> 6) & 1023) + 2)
                >> 2;
            int const g = t.gain[mean];
            for (int k = 0; k < 2; ++k) {
                int const s = (in[2 * c + k] >> 6) - 512;
                out[2 * c + k] = std::uint8_t(std::clamp(((s * g) >> 10) + 128, 16, 240));
            }
        }
    }
}
