#include "capture/gpuconvert_cpu.h"

#include "capture/swscale_bt709.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace gpuconv {

using korvel::setBt709;

CpuEngine::~CpuEngine() { reset(); }

void CpuEngine::reset()
{
    sws_freeContext(nv12_);
    sws_freeContext(rgb_);
    nv12_ = nullptr;
    rgb_ = nullptr;
    sdr_.clear();
    out_.clear();
    lut_.clear();
    lutScale_ = -1.0f;
    error_.clear();
}

bool CpuEngine::fail(std::string text)
{
    error_ = std::move(text);
    return false;
}

void CpuEngine::toneMap(SourcePicture const& src, Params const& p, Plan const& plan)
{
    float const scale = plan.passA.sdrScale;
    if (lut_.size() != 65536 || lutScale_ != scale) {
        lut_.resize(65536);
        for (std::uint32_t h = 0; h < 65536; ++h) {
            float c = std::max(halfToFloat(std::uint16_t(h)) * scale, 0.0f);
            if (std::isnan(c))
                c = 0.0f;
            c = std::clamp(knee(c), 0.0f, 1.0f);
            lut_[h] = unorm8(toSrgb(c));
        }
        lutScale_ = scale;
    }
    sdr_.resize(std::size_t(plan.evenW) * std::size_t(plan.evenH) * 4);
    for (int y = 0; y < plan.evenH; ++y) {
        std::uint8_t const* row = src.data + std::size_t(p.y + y) * std::size_t(src.stride) + std::size_t(p.x) * 8;
        std::uint8_t* dst = sdr_.data() + std::size_t(y) * std::size_t(plan.evenW) * 4;
        for (int x = 0; x < plan.evenW; ++x, row += 8, dst += 4) {
            std::uint16_t h[3];
            std::memcpy(h, row, sizeof h);
            dst[0] = lut_[h[2]];
            dst[1] = lut_[h[1]];
            dst[2] = lut_[h[0]];
            dst[3] = 255;
        }
    }
}

namespace {

// The four Catmull-Rom taps of each output position along one axis: the
// first source index (clamped per tap) and the weights.
struct Taps {
    std::vector<int> index; // 4 per output position
    std::vector<float> weight;
    std::vector<int> base;   // bilinear neighbour pair: the left/upper texel
    std::vector<float> frac; // and the weight of the right/lower one
};

// Limited-range BT.709 NV12 of a w x h BGRA picture, as the luma and chroma
// passes make it: luma per pixel, chroma of each 2x2 block's mean colour
// (fixed point with 16 fraction bits, rounded to nearest). With SSE2 the
// rows go 16 pixels (8 chroma pairs) at a time with the very same integer
// sums, so both ways give the same bytes; the scalar loop does the rest of
// each row. A 1920x1080 frame takes about a quarter of the scalar time.
void toNv12(std::uint8_t const* data, int stride, int w, int h, Planes const& planes)
{
    auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    std::int32_t const yr = fixed(219.0 / 255.0 * 0.2126);
    std::int32_t const yg = fixed(219.0 / 255.0 * 0.7152);
    std::int32_t const yb = fixed(219.0 / 255.0 * 0.0722);
    std::int32_t const yOff = fixed(16.5);
    // Chroma of a 2x2 sum (four times the mean).
    std::int32_t const ur = fixed(224.0 / 255.0 * -0.1146 / 4), ug = fixed(224.0 / 255.0 * -0.3854 / 4),
                       ub = fixed(224.0 / 255.0 * 0.5 / 4);
    std::int32_t const vr = fixed(224.0 / 255.0 * 0.5 / 4), vg = fixed(224.0 / 255.0 * -0.4542 / 4),
                       vb = fixed(224.0 / 255.0 * -0.0458 / 4);
    std::int32_t const cOff = fixed(128.5);
    if (planes.y) {
#if defined(__SSE2__)
        // A pixel per 32-bit lane: B and R are the two 16-bit halves of
        // p & 0x00ff00ff, weighed in one multiply-add; G's weight is over
        // 32767, so G * yg = G * (yg - 32768) + (G << 15).
        __m128i const bAndR = _mm_set1_epi32(0x00ff00ff);
        __m128i const low = _mm_set1_epi32(0xff);
        __m128i const kBR = _mm_set1_epi32(std::int32_t((std::uint32_t(yr) << 16) | std::uint32_t(yb)));
        __m128i const kG = _mm_set1_epi32(yg - 32768);
        __m128i const off = _mm_set1_epi32(yOff);
        auto luma4 = [&](__m128i p) {
            __m128i const g = _mm_and_si128(_mm_srli_epi32(p, 8), low);
            __m128i v = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(p, bAndR), kBR), _mm_madd_epi16(g, kG));
            v = _mm_add_epi32(v, _mm_add_epi32(_mm_slli_epi32(g, 15), off));
            return _mm_srai_epi32(v, 16);
        };
#endif
        for (int y = 0; y < h; ++y) {
            std::uint8_t const* s = data + std::size_t(y) * std::size_t(stride);
            std::uint8_t* o = planes.y + std::size_t(y) * std::size_t(planes.yStride);
            int x = 0;
#if defined(__SSE2__)
            for (; x + 16 <= w; x += 16) {
                auto const* q = reinterpret_cast<__m128i const*>(s + std::size_t(x) * 4);
                __m128i const a = _mm_packs_epi32(luma4(_mm_loadu_si128(q)), luma4(_mm_loadu_si128(q + 1)));
                __m128i const b = _mm_packs_epi32(luma4(_mm_loadu_si128(q + 2)), luma4(_mm_loadu_si128(q + 3)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(a, b));
            }
#endif
            for (; x < w; ++x) {
                std::int32_t const v = yOff + yr * s[x * 4 + 2] + yg * s[x * 4 + 1] + yb * s[x * 4];
                o[x] = std::uint8_t(v >> 16);
            }
        }
    }
    if (planes.uv) {
#if defined(__SSE2__)
        __m128i const zero = _mm_setzero_si128();
        auto weights = [](std::int32_t b, std::int32_t g, std::int32_t r) {
            return _mm_set_epi16(0, std::int16_t(r), std::int16_t(g), std::int16_t(b), 0, std::int16_t(r),
                                 std::int16_t(g), std::int16_t(b));
        };
        __m128i const kU = weights(ub, ug, ur);
        __m128i const kV = weights(vb, vg, vr);
        __m128i const off = _mm_set1_epi32(cOff);
        // U V U V of two 2x2 blocks from the two rows' sums of four pixels
        // (16-bit B G R A each): `a` the first two pixels, `b` the next two.
        auto chroma2 = [&](__m128i a, __m128i b) {
            __m128i const sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            __m128i const u = _mm_madd_epi16(sum, kU);
            __m128i const v = _mm_madd_epi16(sum, kV);
            __m128i const lo = _mm_unpacklo_epi32(u, v);
            __m128i const hi = _mm_unpackhi_epi32(u, v);
            __m128i const uv = _mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            return _mm_srai_epi32(_mm_add_epi32(uv, off), 16);
        };
#endif
        for (int y = 0; y < h / 2; ++y) {
            std::uint8_t const* s0 = data + std::size_t(2 * y) * std::size_t(stride);
            std::uint8_t const* s1 = s0 + stride;
            std::uint8_t* o = planes.uv + std::size_t(y) * std::size_t(planes.uvStride);
            int x = 0;
#if defined(__SSE2__)
            for (; x + 8 <= w / 2; x += 8) {
                __m128i pairs[4];
                for (int k = 0; k < 4; ++k) {
                    std::size_t const at = std::size_t(x) * 8 + std::size_t(k) * 16;
                    __m128i const p0 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s0 + at));
                    __m128i const p1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s1 + at));
                    __m128i const lo = _mm_add_epi16(_mm_unpacklo_epi8(p0, zero), _mm_unpacklo_epi8(p1, zero));
                    __m128i const hi = _mm_add_epi16(_mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(p1, zero));
                    pairs[k] = chroma2(lo, hi);
                }
                // Signed then unsigned saturation: the scalar loop's clamp.
                __m128i const a = _mm_packs_epi32(pairs[0], pairs[1]);
                __m128i const b = _mm_packs_epi32(pairs[2], pairs[3]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + std::size_t(x) * 2), _mm_packus_epi16(a, b));
            }
#endif
            for (; x < w / 2; ++x) {
                int const i = x * 8;
                std::int32_t const b = s0[i] + s0[i + 4] + s1[i] + s1[i + 4];
                std::int32_t const g = s0[i + 1] + s0[i + 5] + s1[i + 1] + s1[i + 5];
                std::int32_t const r = s0[i + 2] + s0[i + 6] + s1[i + 2] + s1[i + 6];
                std::int32_t const u = cOff + ur * r + ug * g + ub * b;
                std::int32_t const v = cOff + vr * r + vg * g + vb * b;
                o[x * 2] = std::uint8_t(std::clamp(u >> 16, 0, 255));
                o[x * 2 + 1] = std::uint8_t(std::clamp(v >> 16, 0, 255));
            }
        }
    }
}

// Runs work(from, to) over [0, rows) in strips on a few threads (the
// calling one among them).
template <typename Work>
void inStrips(int rows, Work const& work)
{
    unsigned const cores = std::max(1u, std::thread::hardware_concurrency());
    int const strips = std::clamp(int(cores / 2), 1, 4);
    if (strips == 1 || rows < 64) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> threads;
    int const per = (rows + strips - 1) / strips;
    for (int i = 1; i < strips; ++i) {
        int const from = std::min(rows, i * per);
        int const to = std::min(rows, from + per);
        threads.emplace_back([&work, from, to] { work(from, to); });
    }
    work(0, std::min(rows, per));
    for (std::thread& t : threads)
        t.join();
}

Taps tapsFor(int src, int dst)
{
    Taps t;
    t.index.resize(std::size_t(dst) * 4);
    t.weight.resize(std::size_t(dst) * 4);
    t.base.resize(std::size_t(dst));
    t.frac.resize(std::size_t(dst));
    float const k = float(src) / float(dst);
    for (int i = 0; i < dst; ++i) {
        float const pos = (float(i) + 0.5f) * k;
        float const first = std::floor(pos - 0.5f);
        float const f = pos - (first + 0.5f);
        std::array<float, 4> const w = catmullWeights(f);
        for (int j = 0; j < 4; ++j) {
            t.index[std::size_t(i) * 4 + std::size_t(j)] = std::clamp(int(first) - 1 + j, 0, src - 1);
            t.weight[std::size_t(i) * 4 + std::size_t(j)] = w[std::size_t(j)];
        }
        t.base[std::size_t(i)] = int(first);
        t.frac[std::size_t(i)] = f;
    }
    return t;
}

} // namespace

bool CpuEngine::enlarge(std::uint8_t const* data, int stride, Plan const& plan, Params const& p)
{
    int const w = plan.evenW;
    int const h = plan.evenH;
    int const ow = p.outWidth;
    int const oh = p.outHeight;
    Taps const tx = tapsFor(w, ow);
    Taps const ty = tapsFor(h, oh);
    std::size_t const rowLen = std::size_t(ow) * 3;

    // Horizontal Catmull-Rom of every source row, as floats of 0..255.
    std::vector<float> horiz(std::size_t(h) * rowLen);
    auto horizontalRows = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
        std::uint8_t const* row = data + std::size_t(y) * std::size_t(stride);
        float* o = horiz.data() + std::size_t(y) * rowLen;
        for (int x = 0; x < ow; ++x) {
            int const* ix = &tx.index[std::size_t(x) * 4];
            float const* wx = &tx.weight[std::size_t(x) * 4];
            for (int c = 0; c < 3; ++c) {
                o[x * 3 + c] = wx[0] * float(row[ix[0] * 4 + c]) + wx[1] * float(row[ix[1] * 4 + c])
                    + wx[2] * float(row[ix[2] * 4 + c]) + wx[3] * float(row[ix[3] * 4 + c]);
            }
        }
    }
    };
    inStrips(h, horizontalRows);
    // Horizontal bilinear reads at the output columns, one source pixel to
    // the left, at them, and one to the right (for the sharpening).
    auto lerpRow = [&](int y, int shift, float* o) {
        std::uint8_t const* row = data + std::size_t(std::clamp(y, 0, h - 1)) * std::size_t(stride);
        for (int x = 0; x < ow; ++x) {
            int const b = tx.base[std::size_t(x)] + shift;
            int const x0 = std::clamp(b, 0, w - 1) * 4;
            int const x1 = std::clamp(b + 1, 0, w - 1) * 4;
            float const f = tx.frac[std::size_t(x)];
            for (int c = 0; c < 3; ++c)
                o[x * 3 + c] = float(row[x0 + c]) + (float(row[x1 + c]) - float(row[x0 + c])) * f;
        }
    };
    bool const sharpen = p.sharpness >= 0.001f;
    float const strength = -1.0f / (10.0f + (5.0f - 10.0f) * p.sharpness);
    out_.resize(std::size_t(ow) * std::size_t(oh) * 4);
    auto outputRows = [&](int from, int to) {
    std::vector<float> mid[4], left[2], right[2];
    for (auto& v : mid)
        v.resize(rowLen);
    for (int k = 0; k < 2; ++k) {
        left[k].resize(rowLen);
        right[k].resize(rowLen);
    }
    std::vector<float> cat(rowLen);
    int cachedBase = -1 << 30;
    for (int y = from; y < to; ++y) {
        int const* iy = &ty.index[std::size_t(y) * 4];
        float const* wy = &ty.weight[std::size_t(y) * 4];
        float const* r0 = horiz.data() + std::size_t(iy[0]) * rowLen;
        float const* r1 = horiz.data() + std::size_t(iy[1]) * rowLen;
        float const* r2 = horiz.data() + std::size_t(iy[2]) * rowLen;
        float const* r3 = horiz.data() + std::size_t(iy[3]) * rowLen;
        for (std::size_t i = 0; i < rowLen; ++i) {
            float const v = (wy[0] * r0[i] + wy[1] * r1[i] + wy[2] * r2[i] + wy[3] * r3[i]) * (1.0f / 255.0f);
            cat[i] = std::min(std::max(v, 0.0f), 1.0f);
        }
        std::uint8_t* o = out_.data() + std::size_t(y) * std::size_t(ow) * 4;
        if (!sharpen) {
            for (int x = 0; x < ow; ++x) {
                // Channels in the picture's own order (B, G, R).
                o[x * 4 + 0] = std::uint8_t(cat[std::size_t(x) * 3 + 0] * 255.0f + 0.5f);
                o[x * 4 + 1] = std::uint8_t(cat[std::size_t(x) * 3 + 1] * 255.0f + 0.5f);
                o[x * 4 + 2] = std::uint8_t(cat[std::size_t(x) * 3 + 2] * 255.0f + 0.5f);
                o[x * 4 + 3] = 255;
            }
            continue;
        }
        int const base = ty.base[std::size_t(y)];
        if (base != cachedBase) {
            for (int k = 0; k < 4; ++k)
                lerpRow(base - 1 + k, 0, mid[k].data());
            for (int k = 0; k < 2; ++k) {
                lerpRow(base + k, -1, left[k].data());
                lerpRow(base + k, 1, right[k].data());
            }
            cachedBase = base;
        }
        float const ay = ty.frac[std::size_t(y)];
        float const k255 = 1.0f / 255.0f;
        for (std::size_t i = 0; i < rowLen; ++i) {
            float const m = cat[i];
            float const n = (mid[0][i] + (mid[1][i] - mid[0][i]) * ay) * k255;
            float const so = (mid[2][i] + (mid[3][i] - mid[2][i]) * ay) * k255;
            float const we = (left[0][i] + (left[1][i] - left[0][i]) * ay) * k255;
            float const e = (right[0][i] + (right[1][i] - right[0][i]) * ay) * k255;
            float const lo = std::min(std::min(std::min(m, n), std::min(so, e)), we);
            float const hi = std::max(std::max(std::max(m, n), std::max(so, e)), we);
            float const ratio = std::min(std::max(std::min(lo, 1.0f - hi) / std::max(hi, 0.0001f), 0.0f), 1.0f);
            float const weight = std::sqrt(ratio) * strength;
            float const r = (m + (n + so + e + we) * weight) / (1.0f + 4.0f * weight);
            cat[i] = std::min(std::max(r, 0.0f), 1.0f) * 255.0f + 0.5f;
        }
        for (int x = 0; x < ow; ++x) {
            o[x * 4 + 0] = std::uint8_t(cat[std::size_t(x) * 3 + 0]);
            o[x * 4 + 1] = std::uint8_t(cat[std::size_t(x) * 3 + 1]);
            o[x * 4 + 2] = std::uint8_t(cat[std::size_t(x) * 3 + 2]);
            o[x * 4 + 3] = 255;
        }
    }
    };
    inStrips(oh, outputRows);
    return true;
}

namespace {

std::string probesOf(std::uint8_t const* data, int stride, int w, int h)
{
    return probeText(w, h, [&](int x, int y) {
        std::uint8_t const* px = data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4;
        return std::array<int, 3> {px[2], px[1], px[0]};
    });
}

} // namespace

bool CpuEngine::convert(SourcePicture const& src, Params const& p, Planes const& planes, LogSink const& log)
{
    Plan plan;
    if (!src.data || !makePlan(p, src.width, src.height, &plan))
        return fail(nothingToConvertText());
    if (p.x < 0 || p.y < 0 || p.x + p.width > src.width || p.y + p.height > src.height)
        return fail("area outside the picture");
    if (src.format != kSourceBgra8 && src.format != kSourceRgba16f)
        return fail("unknown picture format");
    if (p.hdr != (src.format == kSourceRgba16f))
        return fail(p.hdr ? "HDR conversion of an 8-bit picture" : "SDR conversion of a half-float picture");

    // Pass A: the area at its even size, 8-bit.
    std::uint8_t const* data = nullptr;
    int stride = 0;
    if (p.hdr) {
        toneMap(src, p, plan);
        data = sdr_.data();
        stride = plan.evenW * 4;
    } else {
        data = src.data + std::size_t(p.y) * std::size_t(src.stride) + std::size_t(p.x) * 4;
        stride = src.stride;
    }
    int w = plan.evenW;
    int h = plan.evenH;
    bool const dump = debugEnabled() && claimDebugDump() && log;
    if (dump)
        log(passAHeader(1, 87, plan.passA.sdrScale, plan.passA.hdr) + probesOf(data, stride, w, h));

    // Pass B when enlarging, for a still: the shaders' filter and sharpening
    // (the recorder's frame then comes from the same picture). A frame alone
    // is enlarged by the scaler's Catmull-Rom filter straight to NV12,
    // unsharpened: the sharpened enlargement costs some 20 times as much,
    // more than a frame's time at 60 frames per second.
    bool const enlargeFast = !plan.shrinking && !planes.bgra;
    if (!plan.shrinking && !enlargeFast) {
        if (!enlarge(data, stride, plan, p))
            return fail("no scaler for the enlargement");
        data = out_.data();
        stride = p.outWidth * 4;
        w = p.outWidth;
        h = p.outHeight;
    }

    if ((planes.y || planes.uv) && w == p.outWidth && h == p.outHeight) {
        // At the output size already: the colour passes themselves.
        toNv12(data, stride, w, h, planes);
    } else if (planes.y || planes.uv) {
        int const key[5] = {w, h, p.outWidth, p.outHeight, enlargeFast ? 1 : 0};
        if (!nv12_ || !std::equal(key, key + 5, nv12Key_)) {
            sws_freeContext(nv12_);
            double const catmullRom[2] = {0.0, 0.5}; // B = 0, C = 0.5
            nv12_ = sws_getContext(w, h, AV_PIX_FMT_BGRA, p.outWidth, p.outHeight, AV_PIX_FMT_NV12,
                                   enlargeFast ? SWS_BICUBIC : SWS_BILINEAR, nullptr, nullptr,
                                   enlargeFast ? catmullRom : nullptr);
            if (!nv12_)
                return fail("no scaler for NV12");
            setBt709(nv12_, false);
            std::copy(key, key + 5, nv12Key_);
        }
        std::uint8_t const* const s[4] = {data, nullptr, nullptr, nullptr};
        int const ss[4] = {stride, 0, 0, 0};
        std::vector<std::uint8_t> spareY;
        std::vector<std::uint8_t> spareUV;
        std::uint8_t* yPlane = planes.y;
        std::uint8_t* uvPlane = planes.uv;
        int yStride = planes.yStride;
        int uvStride = planes.uvStride;
        if (!yPlane) {
            spareY.resize(std::size_t(p.outWidth) * std::size_t(p.outHeight));
            yPlane = spareY.data();
            yStride = p.outWidth;
        }
        if (!uvPlane) {
            spareUV.resize(std::size_t(p.outWidth) * std::size_t(p.outHeight / 2 + 1));
            uvPlane = spareUV.data();
            uvStride = p.outWidth;
        }
        std::uint8_t* const d[4] = {yPlane, uvPlane, nullptr, nullptr};
        int const ds[4] = {yStride, uvStride, 0, 0};
        if (sws_scale(nv12_, s, ss, 0, h, d, ds) != p.outHeight)
            return fail("scaling to NV12 failed");
    }

    if (planes.bgra) {
        if (w == p.outWidth && h == p.outHeight) {
            for (int y = 0; y < h; ++y) {
                auto const* s = reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * std::size_t(stride));
                auto* o = reinterpret_cast<std::uint32_t*>(planes.bgra + std::size_t(y) * std::size_t(planes.bgraStride));
                for (int x = 0; x < w; ++x)
                    o[x] = s[x] | 0xff000000u;
            }
        } else {
            rgb_ = sws_getCachedContext(rgb_, w, h, AV_PIX_FMT_BGRA, p.outWidth, p.outHeight, AV_PIX_FMT_BGRA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!rgb_)
                return fail("no scaler for the still");
            std::uint8_t const* const s[4] = {data, nullptr, nullptr, nullptr};
            int const ss[4] = {stride, 0, 0, 0};
            std::uint8_t* const d[4] = {planes.bgra, nullptr, nullptr, nullptr};
            int const ds[4] = {planes.bgraStride, 0, 0, 0};
            if (sws_scale(rgb_, s, ss, 0, h, d, ds) != p.outHeight)
                return fail("scaling the still failed");
            for (int y = 0; y < p.outHeight; ++y) {
                auto* o = reinterpret_cast<std::uint32_t*>(planes.bgra + std::size_t(y) * std::size_t(planes.bgraStride));
                for (int x = 0; x < p.outWidth; ++x)
                    o[x] |= 0xff000000u;
            }
        }
        if (dump)
            log("gpu debug pass B (out):" + probesOf(planes.bgra, planes.bgraStride, p.outWidth, p.outHeight));
    }
    return true;
}

} // namespace gpuconv
