#include "capture/gpuconvert_reference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gpuconv {

float sdrScaleFor(float sdrWhite) { return sdrWhite > 1.0f ? 80.0f / sdrWhite : 1.0f; }

bool makePlan(Params const& p, int texW, int texH, Plan* plan)
{
    if (p.width < 2 || p.height < 2 || p.outWidth < 2 || p.outHeight < 2 || texW <= 0 || texH <= 0)
        return false;
    Plan r;
    r.evenW = p.width & ~1;
    r.evenH = p.height & ~1;
    r.shrinking = !(p.outWidth > r.evenW || p.outHeight > r.evenH);
    CbParams& a = r.passA;
    a.srcRect[0] = float(p.x) / float(texW);
    a.srcRect[1] = float(p.y) / float(texH);
    a.srcRect[2] = float(p.x + r.evenW) / float(texW);
    a.srcRect[3] = float(p.y + r.evenH) / float(texH);
    a.texSize[0] = float(texW);
    a.texSize[1] = float(texH);
    a.dstSize[0] = float(r.evenW);
    a.dstSize[1] = float(r.evenH);
    a.sdrScale = sdrScaleFor(p.sdrWhite);
    a.hdr = p.hdr ? 1.0f : 0.0f;
    a.bicubic = 0.0f;
    a.sharpness = 0.0f;
    CbParams& b = r.passB;
    b = a;
    b.texSize[0] = float(r.evenW);
    b.texSize[1] = float(r.evenH);
    b.dstSize[0] = float(p.outWidth);
    b.dstSize[1] = float(p.outHeight);
    b.hdr = 0.0f;
    b.bicubic = r.shrinking ? 0.0f : 1.0f;
    b.sharpness = p.sharpness;
    *plan = r;
    return true;
}

char const* nothingToConvertText() { return "nothing to convert"; }

// ---------------------------------------------------------------------------

float toSrgb(float c)
{
    if (c < 0.0031308f)
        return 12.92f * c;
    return 1.055f * std::pow(std::max(c, 0.0f), 1.0f / 2.4f) - 0.055f;
}

float knee(float c)
{
    float const k = 0.95f;
    if (c < k)
        return c;
    float const o = c - k;
    return k + (1.0f - k) * o / (o + (1.0f - k));
}

std::array<float, 4> catmullWeights(float f)
{
    return {f * (-0.5f + f * (1.0f - 0.5f * f)), 1.0f + f * f * (-2.5f + 1.5f * f), f * (0.5f + f * (2.0f - 1.5f * f)),
            f * f * (-0.5f + 0.5f * f)};
}

std::uint8_t unorm8(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return std::uint8_t(std::floor(v * 255.0f + 0.5f));
}

float halfToFloat(std::uint16_t h)
{
    std::uint32_t const sign = std::uint32_t(h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3ffu;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float out = 0.0f;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

std::uint16_t floatToHalf(float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    std::uint32_t const sign = (bits >> 16) & 0x8000u;
    std::uint32_t const absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) // inf or NaN
        return std::uint16_t(sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u));
    if (absBits >= 0x477ff000u) // rounds beyond the largest half
        return std::uint16_t(sign | 0x7c00u);
    if (absBits < 0x38800000u) { // subnormal or zero
        float const a = std::fabs(f) * 16777216.0f; // units of 2^-24
        return std::uint16_t(sign | std::uint32_t(std::nearbyint(a)));
    }
    std::uint32_t const exponent = ((absBits >> 23) - 127 + 15) << 10;
    std::uint32_t mantissa = absBits & 0x7fffffu;
    std::uint32_t half = exponent | (mantissa >> 13);
    std::uint32_t const rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

float lumaOf(float r, float g, float b) { return 16.0f + 219.0f * (0.2126f * r + 0.7152f * g + 0.0722f * b); }
float cbOf(float r, float g, float b) { return 128.0f + 224.0f * (-0.1146f * r - 0.3854f * g + 0.5f * b); }
float crOf(float r, float g, float b) { return 128.0f + 224.0f * (0.5f * r - 0.4542f * g - 0.0458f * b); }

// ---------------------------------------------------------------------------

namespace {

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

Rgb clamp01(Rgb c) { return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)}; }

Rgb fetchSource(SourcePicture const& s, int x, int y)
{
    x = std::clamp(x, 0, s.width - 1);
    y = std::clamp(y, 0, s.height - 1);
    std::uint8_t const* row = s.data + std::size_t(y) * std::size_t(s.stride);
    if (s.format == kSourceRgba16f) {
        std::uint16_t h[4];
        std::memcpy(h, row + std::size_t(x) * 8, sizeof h);
        return {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2])};
    }
    std::uint8_t const* p = row + std::size_t(x) * 4;
    return {float(p[2]) / 255.0f, float(p[1]) / 255.0f, float(p[0]) / 255.0f};
}

Rgb fetchImage(Image8 const& img, int x, int y)
{
    std::uint8_t const* p = img.pixel(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
    return {float(p[2]) / 255.0f, float(p[1]) / 255.0f, float(p[0]) / 255.0f};
}

// A bilinear read at normalised (u, v) of a w x h texture, clamped.
template <typename Fetch>
Rgb bilinear(Fetch fetch, int w, int h, float u, float v)
{
    float const fx = u * float(w) - 0.5f;
    float const fy = v * float(h) - 0.5f;
    float const x0f = std::floor(fx);
    float const y0f = std::floor(fy);
    float const ax = fx - x0f;
    float const ay = fy - y0f;
    int const x0 = int(x0f);
    int const y0 = int(y0f);
    Rgb const c00 = fetch(x0, y0);
    Rgb const c10 = fetch(x0 + 1, y0);
    Rgb const c01 = fetch(x0, y0 + 1);
    Rgb const c11 = fetch(x0 + 1, y0 + 1);
    Rgb const top = c00 * (1.0f - ax) + c10 * ax;
    Rgb const bottom = c01 * (1.0f - ax) + c11 * ax;
    return top * (1.0f - ay) + bottom * ay;
}

Rgb sampleLevel(Image8 const& img, float u, float v)
{
    return bilinear([&](int x, int y) { return fetchImage(img, x, y); }, img.width, img.height, u, v);
}

void store(Image8& img, int x, int y, Rgb c)
{
    std::uint8_t* p = img.bgra.data() + (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4;
    p[0] = unorm8(c.b);
    p[1] = unorm8(c.g);
    p[2] = unorm8(c.r);
    p[3] = 255;
}

Image8 makeImage(int w, int h)
{
    Image8 img;
    img.width = w;
    img.height = h;
    img.bgra.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    return img;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

Rgb catmull(Image8 const& src, CbParams const& cb, float u, float v)
{
    float const size[2] = {cb.texSize[0], cb.texSize[1]};
    float const uv[2] = {u, v};
    float t[2][3];
    float w[2][3];
    for (int axis = 0; axis < 2; ++axis) {
        float const pos = uv[axis] * size[axis];
        float const tc = std::floor(pos - 0.5f) + 0.5f;
        float const f = pos - tc;
        std::array<float, 4> const k = catmullWeights(f);
        float const w12 = k[1] + k[2];
        t[axis][0] = (tc - 1.0f) / size[axis];
        t[axis][1] = (tc + k[2] / w12) / size[axis];
        t[axis][2] = (tc + 2.0f) / size[axis];
        w[axis][0] = k[0];
        w[axis][1] = w12;
        w[axis][2] = k[3];
    }
    Rgb sum;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sum = sum + sampleLevel(src, t[0][i], t[1][j]) * (w[0][i] * w[1][j]);
    return clamp01(sum);
}

float sharpenChannel(float c, float n, float s, float e, float w, float sharpness)
{
    float const lo = std::min({c, n, s, e, w});
    float const hi = std::max({c, n, s, e, w});
    float const amount = std::sqrt(std::clamp(std::min(lo, 1.0f - hi) / std::max(hi, 0.0001f), 0.0f, 1.0f));
    float weight = amount * (-1.0f / lerp(10.0f, 5.0f, sharpness));
    if (sharpness < 0.001f)
        weight = 0.0f;
    return (c + (n + s + e + w) * weight) / (1.0f + 4.0f * weight);
}

} // namespace

namespace reference {

Image8 passA(SourcePicture const& src, CbParams const& cb, int dstW, int dstH)
{
    Image8 out = makeImage(dstW, dstH);
    auto fetch = [&](int x, int y) { return fetchSource(src, x, y); };
    for (int py = 0; py < dstH; ++py) {
        for (int px = 0; px < dstW; ++px) {
            float const tu = (float(px) + 0.5f) / float(dstW);
            float const tv = (float(py) + 0.5f) / float(dstH);
            float const u = lerp(cb.srcRect[0], cb.srcRect[2], tu);
            float const v = lerp(cb.srcRect[1], cb.srcRect[3], tv);
            Rgb c = bilinear(fetch, src.width, src.height, u, v);
            if (cb.hdr > 0.5f) {
                c = c * cb.sdrScale;
                c = {std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)};
                c = {knee(c.r), knee(c.g), knee(c.b)};
                c = clamp01(c);
                c = {toSrgb(c.r), toSrgb(c.g), toSrgb(c.b)};
            }
            store(out, px, py, c);
        }
    }
    return out;
}

std::vector<Image8> mipChain(Image8 level0)
{
    std::vector<Image8> levels;
    levels.push_back(std::move(level0));
    while (levels.back().width > 1 || levels.back().height > 1) {
        Image8 const& up = levels.back();
        Image8 next = makeImage(std::max(1, up.width / 2), std::max(1, up.height / 2));
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                Rgb const sum = fetchImage(up, 2 * x, 2 * y) + fetchImage(up, 2 * x + 1, 2 * y)
                    + fetchImage(up, 2 * x, 2 * y + 1) + fetchImage(up, 2 * x + 1, 2 * y + 1);
                store(next, x, y, sum * 0.25f);
            }
        }
        levels.push_back(std::move(next));
    }
    return levels;
}

Image8 passB(std::vector<Image8> const& levels, CbParams const& cb, int dstW, int dstH)
{
    Image8 out = makeImage(dstW, dstH);
    Image8 const& base = levels.front();
    // Every pixel of a full-screen pass has the same footprint.
    float const rho = std::max(float(base.width) / float(dstW), float(base.height) / float(dstH));
    float const lod = std::log2(rho);
    for (int py = 0; py < dstH; ++py) {
        for (int px = 0; px < dstW; ++px) {
            float const u = (float(px) + 0.5f) / float(dstW);
            float const v = (float(py) + 0.5f) / float(dstH);
            Rgb c;
            if (cb.bicubic < 0.5f) {
                if (lod <= 0.0f || levels.size() == 1) {
                    c = sampleLevel(base, u, v);
                } else {
                    int const last = int(levels.size()) - 1;
                    int const d = std::min(int(std::floor(lod)), last);
                    float const t = d >= last ? 0.0f : lod - float(d);
                    c = sampleLevel(levels[std::size_t(d)], u, v);
                    if (t > 0.0f)
                        c = c * (1.0f - t) + sampleLevel(levels[std::size_t(d + 1)], u, v) * t;
                }
            } else {
                Rgb const m = catmull(base, cb, u, v);
                float const pxX = 1.0f / cb.texSize[0];
                float const pxY = 1.0f / cb.texSize[1];
                Rgb const n = sampleLevel(base, u, v - pxY);
                Rgb const s = sampleLevel(base, u, v + pxY);
                Rgb const e = sampleLevel(base, u + pxX, v);
                Rgb const w = sampleLevel(base, u - pxX, v);
                c = {sharpenChannel(m.r, n.r, s.r, e.r, w.r, cb.sharpness),
                     sharpenChannel(m.g, n.g, s.g, e.g, w.g, cb.sharpness),
                     sharpenChannel(m.b, n.b, s.b, e.b, w.b, cb.sharpness)};
                c = clamp01(c);
            }
            store(out, px, py, c);
        }
    }
    return out;
}

void passY(Image8 const& out, std::uint8_t* y, int stride)
{
    for (int py = 0; py < out.height; ++py) {
        for (int px = 0; px < out.width; ++px) {
            Rgb const c = fetchImage(out, px, py);
            y[std::size_t(py) * std::size_t(stride) + std::size_t(px)] = unorm8(lumaOf(c.r, c.g, c.b) / 255.0f);
        }
    }
}

void passUV(Image8 const& out, std::uint8_t* uv, int stride)
{
    int const w = out.width / 2;
    int const h = out.height / 2;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            Rgb const c = (fetchImage(out, 2 * px, 2 * py) + fetchImage(out, 2 * px + 1, 2 * py)
                           + fetchImage(out, 2 * px, 2 * py + 1) + fetchImage(out, 2 * px + 1, 2 * py + 1))
                * 0.25f;
            std::uint8_t* p = uv + std::size_t(py) * std::size_t(stride) + std::size_t(px) * 2;
            p[0] = unorm8(cbOf(c.r, c.g, c.b) / 255.0f);
            p[1] = unorm8(crOf(c.r, c.g, c.b) / 255.0f);
        }
    }
}

bool convert(SourcePicture const& src, Params const& params, Planes const& planes, Image8* outImage)
{
    Plan plan;
    if (!src.data || !makePlan(params, src.width, src.height, &plan))
        return false;
    Image8 sdr = passA(src, plan.passA, plan.evenW, plan.evenH);
    std::vector<Image8> levels;
    if (plan.shrinking) {
        levels = mipChain(std::move(sdr));
    } else {
        levels.push_back(std::move(sdr));
    }
    Image8 out = passB(levels, plan.passB, params.outWidth, params.outHeight);
    if (planes.y)
        passY(out, planes.y, planes.yStride);
    if (planes.uv)
        passUV(out, planes.uv, planes.uvStride);
    if (planes.bgra) {
        for (int y = 0; y < out.height; ++y)
            std::memcpy(planes.bgra + std::size_t(y) * std::size_t(planes.bgraStride), out.pixel(0, y),
                        std::size_t(out.width) * 4);
    }
    if (outImage)
        *outImage = std::move(out);
    return true;
}

} // namespace reference

// ---------------------------------------------------------------------------

namespace {
std::atomic<int> g_debugCount {0};
}

bool debugEnabled()
{
    static bool const on = std::getenv("KORVEL_GPU_DEBUG") != nullptr;
    return on;
}

bool claimDebugDump()
{
    int count = g_debugCount.load();
    while (count <= 2) {
        if (g_debugCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

std::array<Probe, 4> debugProbes(int w, int h)
{
    std::array<Probe, 4> probes {{{"bg", int(0.7 * w), int(0.3 * h), false},
                                  {"grey", 70, h / 2, false},
                                  {"white", 200, h / 2, false},
                                  {"4x", 330, h / 2, false}}};
    for (Probe& p : probes)
        p.inside = p.x >= 0 && p.y >= 0 && p.x < w && p.y < h;
    return probes;
}

std::string passAHeader(int mips, int format, float sdrScale, float hdr)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "gpu debug pass A (sdr): mips %d fmt %d sdrScale %g hdr %g", mips, format,
                  double(sdrScale), double(hdr));
    return buf;
}

} // namespace gpuconv
