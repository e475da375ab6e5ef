// Test pictures and the table of conversions that every engine is compared
// on with the CPU reference.
#pragma once

#include "capture/gpuconvert_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gpuconvtest {

// A picture in memory with its bytes.
struct Picture {
    gpuconv::SourcePicture view;
    std::vector<std::uint8_t> bytes;
};

inline Picture makeBgra(int w, int h, std::function<void(int x, int y, std::uint8_t* bgra)> const& pixel)
{
    Picture p;
    p.bytes.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixel(x, y, p.bytes.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4);
    p.view = {gpuconv::kSourceBgra8, w, h, p.bytes.data(), w * 4};
    return p;
}

inline Picture solidBgra(int w, int h, int r, int g, int b)
{
    return makeBgra(w, h, [=](int, int, std::uint8_t* px) {
        px[0] = std::uint8_t(b);
        px[1] = std::uint8_t(g);
        px[2] = std::uint8_t(r);
        px[3] = 0; // pictures from X often carry alpha 0
    });
}

// Smooth colour ramps: what a filter may change only a little.
inline Picture rampBgra(int w, int h)
{
    return makeBgra(w, h, [=](int x, int y, std::uint8_t* px) {
        px[0] = std::uint8_t((x + y) * 255 / (w + h));
        px[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
        px[2] = std::uint8_t(x * 255 / std::max(1, w - 1));
        px[3] = 255;
    });
}

// Blocks of 8x8 pixels in changing colours: edges for the filters.
inline Picture blocksBgra(int w, int h)
{
    return makeBgra(w, h, [=](int x, int y, std::uint8_t* px) {
        int const bx = x / 8;
        int const by = y / 8;
        px[0] = std::uint8_t((bx * 37 + by * 11) % 200 + 30);
        px[1] = std::uint8_t((bx * 53 + by * 71) % 200 + 30);
        px[2] = std::uint8_t((bx * 19 + by * 29) % 200 + 30);
        px[3] = 255;
    });
}

// An scRGB picture of half floats (R, G, B, A).
inline Picture makeHalf(int w, int h, std::function<void(int x, int y, float* rgb)> const& pixel)
{
    Picture p;
    p.bytes.assign(std::size_t(w) * std::size_t(h) * 8, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float rgb[3] = {0, 0, 0};
            pixel(x, y, rgb);
            std::uint16_t const half[4] = {gpuconv::floatToHalf(rgb[0]), gpuconv::floatToHalf(rgb[1]),
                                           gpuconv::floatToHalf(rgb[2]), gpuconv::floatToHalf(1.0f)};
            std::copy(reinterpret_cast<std::uint8_t const*>(half), reinterpret_cast<std::uint8_t const*>(half) + 8,
                      p.bytes.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 8);
        }
    }
    p.view = {gpuconv::kSourceRgba16f, w, h, p.bytes.data(), w * 8};
    return p;
}

inline Picture solidHalf(int w, int h, float value)
{
    return makeHalf(w, h, [=](int, int, float* rgb) { rgb[0] = rgb[1] = rgb[2] = value; });
}

// Output planes of one conversion.
struct Output {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> uv;
    std::vector<std::uint8_t> bgra;
    int yStride = 0;
    int uvStride = 0;

    Output(int w, int h)
        : width(w)
        , height(h)
    {
        // Strides wider than the rows, as the recorder's frames have.
        yStride = (w + 31) & ~31;
        uvStride = (w + 31) & ~31;
        y.assign(std::size_t(yStride) * std::size_t(h), 0xcd);
        uv.assign(std::size_t(uvStride) * std::size_t(h / 2), 0xcd);
        bgra.assign(std::size_t(w) * std::size_t(h) * 4, 0xcd);
    }
    gpuconv::Planes planes(bool frame = true, bool image = true)
    {
        gpuconv::Planes p;
        if (frame) {
            p.y = y.data();
            p.yStride = yStride;
            p.uv = uv.data();
            p.uvStride = uvStride;
        }
        if (image) {
            p.bgra = bgra.data();
            p.bgraStride = width * 4;
        }
        return p;
    }
    int lumaAt(int x, int yy) const { return y[std::size_t(yy) * std::size_t(yStride) + std::size_t(x)]; }
    int cbAt(int x, int yy) const { return uv[std::size_t(yy) * std::size_t(uvStride) + std::size_t(x) * 2]; }
    int crAt(int x, int yy) const { return uv[std::size_t(yy) * std::size_t(uvStride) + std::size_t(x) * 2 + 1]; }
};

// The largest difference between two outputs' planes, and where.
struct Difference {
    int most = 0;
    std::string where;
};

inline Difference compare(Output const& a, Output const& b, bool frame = true, bool image = true)
{
    Difference d;
    auto note = [&](int va, int vb, char const* plane, int x, int y) {
        int const diff = std::abs(va - vb);
        if (diff > d.most) {
            d.most = diff;
            d.where = std::string(plane) + " at (" + std::to_string(x) + "," + std::to_string(y) + "): "
                + std::to_string(va) + " vs " + std::to_string(vb);
        }
    };
    for (int y = 0; y < a.height && frame; ++y)
        for (int x = 0; x < a.width; ++x)
            note(a.lumaAt(x, y), b.lumaAt(x, y), "Y", x, y);
    for (int y = 0; y < a.height / 2 && frame; ++y) {
        for (int x = 0; x < a.width / 2; ++x) {
            note(a.cbAt(x, y), b.cbAt(x, y), "Cb", x, y);
            note(a.crAt(x, y), b.crAt(x, y), "Cr", x, y);
        }
    }
    for (int y = 0; y < a.height && image; ++y) {
        for (int x = 0; x < a.width * 4; ++x) {
            std::size_t const i = std::size_t(y) * std::size_t(a.width) * 4 + std::size_t(x);
            note(a.bgra[i], b.bgra[i], "BGRA", x / 4, y);
        }
    }
    return d;
}

// One conversion of the comparison table.
struct Case {
    char const* name;
    std::function<Picture()> picture;
    gpuconv::Params params;
    // Codes the engine may differ by. 1 where reads fall on texel centres or
    // flat colours; a little more where filters mix 8-bit texels (Mesa's
    // CPU renderer filters them in fixed point and approximates the mip
    // level), most on hard edges enlarged and sharpened.
    int tolerance = 1;
};

inline gpuconv::Params request(int x, int y, int w, int h, int outW, int outH, bool hdr = false, float white = 0.0f,
                               float sharpness = 0.5f)
{
    gpuconv::Params p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.outWidth = outW;
    p.outHeight = outH;
    p.hdr = hdr;
    p.sdrWhite = white;
    p.sharpness = sharpness;
    return p;
}

inline std::vector<Case> comparisonCases()
{
    return {
        {"white", [] { return solidBgra(64, 32, 255, 255, 255); }, request(0, 0, 64, 32, 64, 32)},
        {"black", [] { return solidBgra(64, 32, 0, 0, 0); }, request(0, 0, 64, 32, 64, 32)},
        {"grey", [] { return solidBgra(64, 32, 128, 128, 128); }, request(0, 0, 64, 32, 64, 32)},
        {"red", [] { return solidBgra(64, 32, 255, 0, 0); }, request(0, 0, 64, 32, 64, 32)},
        {"hdr_at_sdr_white", [] { return solidHalf(64, 32, 240.0f / 80.0f); }, request(0, 0, 64, 32, 64, 32, true, 240.0f)},
        {"hdr_at_0.9_white", [] { return solidHalf(64, 32, 0.9f * 240.0f / 80.0f); },
         request(0, 0, 64, 32, 64, 32, true, 240.0f)},
        {"hdr_ramp", [] { return makeHalf(96, 64, [](int x, int y, float* c) { c[0] = x / 24.0f; c[1] = y / 16.0f; c[2] = (x + y) / 40.0f; }); },
         request(0, 0, 96, 64, 96, 64, true, 203.0f)},
        {"cut_from_the_middle", [] { return rampBgra(200, 120); }, request(37, 21, 100, 60, 100, 60)},
        {"same_size_1080p", [] { return rampBgra(1920, 1080); }, request(0, 0, 1920, 1080, 1920, 1080)},
        {"shrink_1440p_to_720p", [] { return blocksBgra(2560, 1440); }, request(0, 0, 2560, 1440, 1280, 720)},
        {"shrink_by_1.5", [] { return rampBgra(480, 270); }, request(0, 0, 480, 270, 320, 180), 2},
        {"enlarge_odd_area", [] { return rampBgra(1919, 1081); }, request(0, 0, 1919, 1081, 1920, 1080), 2},
        {"enlarge_blocks", [] { return blocksBgra(160, 90); }, request(0, 0, 160, 90, 320, 180), 3},
        {"enlarge_unsharpened", [] { return blocksBgra(160, 90); }, request(0, 0, 160, 90, 256, 144, false, 0.0f, 0.0f), 2},
        {"enlarge_fully_sharpened", [] { return blocksBgra(160, 90); }, request(0, 0, 160, 90, 256, 144, false, 0.0f, 1.0f), 4},
    };
}

} // namespace gpuconvtest
