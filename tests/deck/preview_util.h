// What the preview's tests share: pictures made in the test (the capture
// test game's grid in NV12, a PQ grey ramp in P010), phones on recording
// doubles of the WebRTC track, and FFmpeg's H.264 decoder with the grid
// check.
#pragma once

#include "deck/deckpreview.h"

#include "recording_track.h"

#include <QJsonObject>

#include "../capture/capture_test_game.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace previewtest {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

inline Frame picture(int format, int width, int height, std::int64_t pts)
{
    Frame f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    f->pts = pts;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

// The stand-in game's 4x4 grid of colours. Each of the grid's four rows of
// cells is one line of luma and one of chroma, made once and copied to every
// picture line of that row (the tests make thousands of these pictures).
inline Frame gridNv12(int width, int height, std::int64_t pts)
{
    Frame f = picture(AV_PIX_FMT_NV12, width, height, pts);
    if (!f)
        return f;
    std::vector<std::uint8_t> luma[4], chroma[4];
    for (int cellRow = 0; cellRow < 4; ++cellRow) {
        luma[cellRow].resize(std::size_t(width));
        chroma[cellRow].resize(std::size_t(width + 1));
        for (int x = 0; x < width; ++x) {
            // capture_game::cellAt for any line of this row of cells (a
            // picture under four lines high has no line in some rows).
            std::uint8_t y, u, v;
            capture_game::yuv709(capture_game::kCells[cellRow * 4 + x * 4 / width], &y, &u, &v);
            luma[cellRow][std::size_t(x)] = y;
            if (x % 2 == 0) {
                chroma[cellRow][std::size_t(x)] = u;
                chroma[cellRow][std::size_t(x) + 1] = v;
            }
        }
    }
    for (int row = 0; row < height; ++row) {
        int const cellRow = row * 4 / height;
        std::memcpy(f->data[0] + row * f->linesize[0], luma[cellRow].data(), std::size_t(width));
        if (row % 2 == 0)
            std::memcpy(f->data[1] + row / 2 * f->linesize[1], chroma[cellRow].data(), std::size_t(width + (width & 1)));
    }
    return f;
}

// A PQ grey ramp: `bands` vertical bands of 10-bit code values from 64 to
// 940, neutral chroma.
inline int rampCode(int band, int bands) { return 64 + band * (940 - 64) / (bands - 1); }

inline Frame rampP010(int width, int height, int bands, std::int64_t pts)
{
    Frame f = picture(AV_PIX_FMT_P010LE, width, height, pts);
    for (int row = 0; row < height; ++row) {
        auto* y = reinterpret_cast<std::uint16_t*>(f->data[0] + row * f->linesize[0]);
        for (int x = 0; x < width; ++x)
            y[x] = std::uint16_t(rampCode(x * bands / width, bands) << 6);
    }
    for (int row = 0; row < height / 2; ++row) {
        auto* c = reinterpret_cast<std::uint16_t*>(f->data[1] + row * f->linesize[1]);
        for (int x = 0; x < width; ++x)
            c[x] = std::uint16_t(512 << 6);
    }
    return f;
}

inline std::shared_ptr<DeckPreview::Peer> peerOn(std::shared_ptr<rtc::Track> track, bool waiting,
                                                 std::int64_t startUs = 0)
{
    auto p = std::make_shared<DeckPreview::Peer>();
    p->track = std::move(track);
    p->ready = true;
    p->waitingKey = waiting;
    p->startUs = startUs;
    return p;
}

// True when the Annex-B unit holds an IDR slice.
inline bool hasIdr(std::vector<std::uint8_t> const& d)
{
    for (std::size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == 5)
            return true;
    return false;
}

// A decoded picture as packed RGB (BT.709 limited range) and its luma.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> luma;
    unsigned long at(int x, int y) const
    {
        std::size_t const i = (std::size_t(y) * width + x) * 3;
        return (static_cast<unsigned long>(rgb[i]) << 16) | (static_cast<unsigned long>(rgb[i + 1]) << 8) | rgb[i + 2];
    }
};

// FFmpeg's software H.264 decoder.
class H264Decoder {
public:
    H264Decoder()
    {
        AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        if (avcodec_open2(context_, codec, nullptr) < 0)
            avcodec_free_context(&context_);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~H264Decoder()
    {
        sws_freeContext(sws_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    H264Decoder(H264Decoder const&) = delete;
    H264Decoder& operator=(H264Decoder const&) = delete;

    // Decodes one unit; the pictures it gave are appended.
    bool decode(std::vector<std::uint8_t> const& data, std::vector<Picture>* out)
    {
        if (!context_)
            return false;
        av_new_packet(packet_, int(data.size()));
        std::memcpy(packet_->data, data.data(), data.size());
        int const sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0)
            return false;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            Picture p;
            p.width = frame_->width;
            p.height = frame_->height;
            p.rgb.resize(std::size_t(p.width) * p.height * 3);
            p.luma.resize(std::size_t(p.width) * p.height);
            for (int y = 0; y < p.height; ++y)
                std::memcpy(p.luma.data() + std::size_t(y) * p.width, frame_->data[0] + y * frame_->linesize[0],
                            std::size_t(p.width));
            sws_ = sws_getCachedContext(sws_, p.width, p.height, AVPixelFormat(frame_->format), p.width, p.height,
                                        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            int const* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws_, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
            std::uint8_t* dst[1] = {p.rgb.data()};
            int const stride[1] = {p.width * 3};
            sws_scale(sws_, frame_->data, frame_->linesize, 0, p.height, dst, stride);
            out->push_back(std::move(p));
            av_frame_unref(frame_);
        }
        return true;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
};

// A whole yuv420p picture (as the aiortc phone writes it), as RGB; an empty
// picture when the size does not match.
inline Picture yuvPicture(std::uint8_t const* yuv, std::size_t size, int width, int height)
{
    Picture p;
    if (size != std::size_t(width) * height * 3 / 2)
        return p;
    p.width = width;
    p.height = height;
    p.rgb.resize(std::size_t(width) * height * 3);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    int const* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    std::uint8_t const* src[3] = {yuv, yuv + width * height, yuv + width * height * 5 / 4};
    int const srcStride[3] = {width, width / 2, width / 2};
    std::uint8_t* dst[1] = {p.rgb.data()};
    int const dstStride[1] = {width * 3};
    sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return p;
}

// The decoded pictures an aiortc phone reported among its events.
inline int framesOf(std::vector<QJsonObject> const& events)
{
    int n = 0;
    for (auto const& e : events)
        n += e.value("t").toString() == "frame" ? 1 : 0;
    return n;
}

inline std::vector<Picture> decodeAll(std::vector<Unit> const& units)
{
    H264Decoder decoder;
    std::vector<Picture> pictures;
    for (Unit const& u : units)
        decoder.decode(u.data, &pictures);
    return pictures;
}

inline bool near(unsigned long a, unsigned long b, int tolerance)
{
    for (int shift : {16, 8, 0}) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    }
    return true;
}

// Every cell centre of the grid shows its colour.
inline ::testing::AssertionResult showsGrid(Picture const& p, int tolerance)
{
    if (p.width == 0)
        return ::testing::AssertionFailure() << "no picture";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            int const x = (2 * c + 1) * p.width / 8;
            int const y = (2 * r + 1) * p.height / 8;
            unsigned long const want = capture_game::kCells[r * 4 + c];
            if (!near(p.at(x, y), want, tolerance))
                return ::testing::AssertionFailure() << "cell " << c << "," << r << " is " << std::hex << p.at(x, y)
                                                     << ", wanted " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace previewtest
