#include "capture/gpuconvert_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace gpuconv {

namespace {

// BT.709 on both sides; full-range pictures in, limited-range NV12 out.
void setBt709(SwsContext* ctx, bool dstFullRange)
{
    int const* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(ctx, coefficients, 1, coefficients, dstFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
}

} // namespace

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

bool CpuEngine::enlarge(std::uint8_t const* data, int stride, Plan const& plan, Params const& p)
{
    int const w = plan.evenW;
    int const h = plan.evenH;
    // Catmull-Rom: B = 0, C = 0.5.
    double const catmullRom[2] = {0.0, 0.5};
    rgb_ = sws_getCachedContext(rgb_, w, h, AV_PIX_FMT_BGRA, p.outWidth, p.outHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                nullptr, nullptr, catmullRom);
    if (!rgb_)
        return false;
    out_.resize(std::size_t(p.outWidth) * std::size_t(p.outHeight) * 4);
    std::uint8_t const* const s[4] = {data, nullptr, nullptr, nullptr};
    int const ss[4] = {stride, 0, 0, 0};
    std::uint8_t* const d[4] = {out_.data(), nullptr, nullptr, nullptr};
    int const ds[4] = {p.outWidth * 4, 0, 0, 0};
    if (sws_scale(rgb_, s, ss, 0, h, d, ds) != p.outHeight)
        return false;
    float const sharpness = p.sharpness;
    if (sharpness < 0.001f)
        return true;
    // The sharpening of the enlarging pass: the four neighbours one source
    // pixel away from where the output pixel falls, read bilinearly. They
    // share the output pixel's sub-pixel weights, so each is a blend of the
    // 4x4 source pixels around it.
    float const kx = float(w) / float(p.outWidth);
    float const ky = float(h) / float(p.outHeight);
    float const strength = -1.0f / (10.0f + (5.0f - 10.0f) * sharpness);
    std::vector<int> cols(std::size_t(p.outWidth) * 4);
    std::vector<float> colWeight(std::size_t(p.outWidth));
    for (int x = 0; x < p.outWidth; ++x) {
        float const fx = (float(x) + 0.5f) * kx - 0.5f;
        int const x0 = int(std::floor(fx));
        colWeight[std::size_t(x)] = fx - float(x0);
        for (int k = 0; k < 4; ++k)
            cols[std::size_t(x) * 4 + std::size_t(k)] = std::clamp(x0 - 1 + k, 0, w - 1) * 4;
    }
    for (int y = 0; y < p.outHeight; ++y) {
        float const fy = (float(y) + 0.5f) * ky - 0.5f;
        int const y0 = int(std::floor(fy));
        float const ay = fy - float(y0);
        std::uint8_t const* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = data + std::size_t(std::clamp(y0 - 1 + k, 0, h - 1)) * std::size_t(stride);
        std::uint8_t* row = out_.data() + std::size_t(y) * std::size_t(p.outWidth) * 4;
        for (int x = 0; x < p.outWidth; ++x) {
            int const* cx = &cols[std::size_t(x) * 4];
            float const ax = colWeight[std::size_t(x)];
            for (int c = 0; c < 3; ++c) {
                // Horizontal blends: rows 0..3 at columns 1-2; rows 1, 2 at columns 0-1 and 2-3.
                auto blend = [&](std::uint8_t const* r, int a, int b) {
                    return float(r[cx[a] + c]) + (float(r[cx[b] + c]) - float(r[cx[a] + c])) * ax;
                };
                float const h0 = blend(rows[0], 1, 2);
                float const h1 = blend(rows[1], 1, 2);
                float const h2 = blend(rows[2], 1, 2);
                float const h3 = blend(rows[3], 1, 2);
                float const n = (h0 + (h1 - h0) * ay) / 255.0f;
                float const so = (h2 + (h3 - h2) * ay) / 255.0f;
                float const w1 = blend(rows[1], 0, 1);
                float const w2 = blend(rows[2], 0, 1);
                float const e1 = blend(rows[1], 2, 3);
                float const e2 = blend(rows[2], 2, 3);
                float const we = (w1 + (w2 - w1) * ay) / 255.0f;
                float const e = (e1 + (e2 - e1) * ay) / 255.0f;
                float const m = float(row[x * 4 + c]) / 255.0f;
                float const lo = std::min({m, n, so, e, we});
                float const hi = std::max({m, n, so, e, we});
                float const amount = std::sqrt(std::clamp(std::min(lo, 1.0f - hi) / std::max(hi, 0.0001f), 0.0f, 1.0f));
                float const weight = amount * strength;
                row[x * 4 + c] = unorm8((m + (n + so + e + we) * weight) / (1.0f + 4.0f * weight));
            }
            row[x * 4 + 3] = 255;
        }
    }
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

    // Pass B when enlarging: the output picture first.
    if (!plan.shrinking) {
        if (!enlarge(data, stride, plan, p))
            return fail("no scaler for the enlargement");
        data = out_.data();
        stride = p.outWidth * 4;
        w = p.outWidth;
        h = p.outHeight;
    }

    if (planes.y || planes.uv) {
        int const key[4] = {w, h, p.outWidth, p.outHeight};
        if (!nv12_ || !std::equal(key, key + 4, nv12Key_)) {
            sws_freeContext(nv12_);
            nv12_ = sws_getContext(w, h, AV_PIX_FMT_BGRA, p.outWidth, p.outHeight, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
            if (!nv12_)
                return fail("no scaler for NV12");
            setBt709(nv12_, false);
            std::copy(key, key + 4, nv12Key_);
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
