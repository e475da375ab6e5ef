// The Link's picture encoder: a one-frame mailbox fed by the recorder's
// pipeline, an encoder thread that scales or tone-maps into NV12 and
// encodes H.264 with the lowest-latency settings each encoder has.
#include "link/linkvideotap.h"

#include "link/dasminlink.h"

#include "capture/live_h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstring>

LinkVideoTap::~LinkVideoTap()
{
    stopThread();
    av_frame_free(&pending);
    av_frame_free(&encFrame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    sws_freeContext(scaler);
    av_frame_free(&hdrFrame);
}

int64_t LinkVideoTap::now() const
{
    return clockUs ? clockUs() : DasminRecorder::nowUs();
}

void LinkVideoTap::videoFrame(const AVFrame* frame)
{
    videoFrameAt(frame, -1);
}

void LinkVideoTap::videoFrameAt(const AVFrame* frame, qint64 captureUs)
{
    if (!frame || (frame->format != AV_PIX_FMT_NV12 && frame->format != AV_PIX_FMT_P010LE))
        return;
    AVFrame* copy = av_frame_clone(frame);
    if (!copy)
        return;
    {
        std::lock_guard lock(mutex);
        if (pending) {
            av_frame_free(&pending);
            dropped.fetch_add(1);
        }
        pending = copy;
        pendingCaptureUs = captureUs;
        pendingArrivalUs = DasminRecorder::nowUs();
    }
    wake.notify_one();
}

void LinkVideoTap::detached()
{
    if (onDetached)
        onDetached();
}

void LinkVideoTap::startThread()
{
    thread = std::thread([this] { loop(); });
}

void LinkVideoTap::stopThread()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void LinkVideoTap::loop()
{
    packet = av_packet_alloc();
    windowStartUs = now();
    for (;;) {
        AVFrame* frame = nullptr;
        int64_t captureUs = -1;
        int64_t arrivalUs = 0;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || pending; });
            if (stop)
                return;
            frame = pending;
            captureUs = pendingCaptureUs;
            arrivalUs = pendingArrivalUs;
            pending = nullptr;
            pendingCaptureUs = -1;
        }
        if (packet)
            encode(frame, captureUs, arrivalUs);
        av_frame_free(&frame);
        report();
    }
}

namespace {

QString averror(int code)
{
    char text[64] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

bool LinkVideoTap::openEncoder(int width, int h)
{
    av_frame_free(&encFrame);
    avcodec_free_context(&codec);
    for (int i = 0; i < 3; ++i) {
        char const* name = kLiveH264Encoders[i];
        AVCodec const* encoder = avcodec_find_encoder_by_name(name);
        if (!encoder)
            continue;
        AVCodecContext* c = avcodec_alloc_context3(encoder);
        if (!c)
            continue;
        setLiveH264Context(c, width, h, fps, kbps, fps * 30);
        AVDictionary* options = nullptr;
        setLiveH264Options(name, &options);
        int const rc = avcodec_open2(c, encoder, &options);
        av_dict_free(&options);
        if (rc < 0) {
            qCWarning(dasminLink()).noquote() << "encoder" << name << "failed:" << averror(rc);
            avcodec_free_context(&c);
            continue;
        }
        codec = c;
        encoderKind.store(i + 1);
        qCInfo(dasminLink()).noquote() << QStringLiteral("video encoder %1 %2x%3 %4 kbps %5 fps")
                                              .arg(QLatin1String(name))
                                              .arg(width)
                                              .arg(h)
                                              .arg(kbps)
                                              .arg(fps);
        keyframe.store(true);
        return true;
    }
    qCWarning(dasminLink()).noquote() << "no usable H.264 encoder — Link video off";
    noEncoder = true;
    return false;
}

bool LinkVideoTap::convert(AVFrame const* source, int width, int h, bool scale)
{
    AVPixelFormat const format = AVPixelFormat(source->format);
    AVFrame const* from = source;
    if (scale) {
        if (!scaler || scalerSrcW != source->width || scalerSrcH != source->height || scalerFormat != format
            || scalerDstW != width || scalerDstH != h) {
            sws_freeContext(scaler);
            scaler = sws_alloc_context();
            if (!scaler)
                return false;
            av_opt_set_int(scaler, "srcw", source->width, 0);
            av_opt_set_int(scaler, "srch", source->height, 0);
            av_opt_set_int(scaler, "src_format", format, 0);
            av_opt_set_int(scaler, "dstw", width, 0);
            av_opt_set_int(scaler, "dsth", h, 0);
            av_opt_set_int(scaler, "dst_format", format, 0);
            av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
            av_opt_set_int(scaler, "threads", 4, 0);
            if (sws_init_context(scaler, nullptr, nullptr) < 0) {
                sws_freeContext(scaler);
                scaler = nullptr;
                return false;
            }
            scalerSrcW = source->width;
            scalerSrcH = source->height;
            scalerDstW = width;
            scalerDstH = h;
            scalerFormat = format;
        }
    }
    if (format == AV_PIX_FMT_P010LE) {
        if (!hdrLogged) {
            hdrLogged = true;
            qCInfo(dasminLink()).noquote() << "video: HDR stream, tone mapping to SDR for friends";
        }
        if (scale) {
            if (!hdrFrame || hdrFrame->width != width || hdrFrame->height != h) {
                av_frame_free(&hdrFrame);
                hdrFrame = av_frame_alloc();
                if (!hdrFrame)
                    return false;
                hdrFrame->format = AV_PIX_FMT_P010LE;
                hdrFrame->width = width;
                hdrFrame->height = h;
                if (av_frame_get_buffer(hdrFrame, 0) < 0) {
                    av_frame_free(&hdrFrame);
                    return false;
                }
            }
            if (sws_scale_frame(scaler, hdrFrame, source) < 0)
                return false;
            from = hdrFrame;
        }
        tonemapP010ToNv12(from, encFrame);
        return true;
    }
    if (scale)
        return sws_scale_frame(scaler, encFrame, source) >= 0;
    for (int y = 0; y < h; ++y)
        std::memcpy(encFrame->data[0] + y * encFrame->linesize[0], source->data[0] + y * source->linesize[0],
                    size_t(width));
    for (int y = 0; y < h / 2; ++y)
        std::memcpy(encFrame->data[1] + y * encFrame->linesize[1], source->data[1] + y * source->linesize[1],
                    size_t(width));
    return true;
}

void LinkVideoTap::encode(AVFrame* frame, int64_t captureUs, int64_t arrivalUs)
{
    int const srcW = frame->width & ~1;
    int const srcH = frame->height & ~1;
    int width = srcW;
    int h = srcH;
    if (height < srcH) {
        h = height & ~1;
        width = int(std::lround(double(frame->width) * height / frame->height)) & ~1;
    }
    // An odd last row or column is left out by the copy, not scaled away.
    bool const scale = width != srcW || h != srcH;
    if (noEncoder || width <= 0 || h <= 0)
        return;
    if (!codec || codec->width != width || codec->height != h) {
        if (!openEncoder(width, h))
            return;
    }
    if (!encFrame) {
        encFrame = av_frame_alloc();
        if (!encFrame)
            return;
        encFrame->format = AV_PIX_FMT_NV12;
        encFrame->width = width;
        encFrame->height = h;
        if (av_frame_get_buffer(encFrame, 0) < 0) {
            av_frame_free(&encFrame);
            return;
        }
    }
    int64_t const startUs = DasminRecorder::nowUs();
    if (av_frame_make_writable(encFrame) < 0)
        return;
    if (!convert(frame, width, h, scale))
        return;

    if (devBar) {
        qint64 value = QDateTime::currentMSecsSinceEpoch();
        if (captureUs > 0)
            value -= (startUs - captureUs) / 1000;
        uint32_t const bits = uint32_t(value);
        int const cell = width / 32;
        int const rows = std::min(h, 48);
        for (int y = 0; y < rows; ++y) {
            uint8_t* line = encFrame->data[0] + y * encFrame->linesize[0];
            for (int i = 0; i < 32; ++i)
                std::memset(line + i * cell, (bits >> (31 - i)) & 1 ? 235 : 16, size_t(cell));
        }
        if (h > 1) {
            for (int y = 0; y < rows / 2; ++y)
                std::memset(encFrame->data[1] + y * encFrame->linesize[1], 128, size_t(width));
        }
    }

    encFrame->pts = frame->pts;
    if (keyframe.exchange(false)) {
        encFrame->pict_type = AV_PICTURE_TYPE_I;
        encFrame->key_frame = 1;
        keyframesForced.fetch_add(1);
    } else {
        encFrame->pict_type = AV_PICTURE_TYPE_NONE;
        encFrame->key_frame = 0;
    }
    if (avcodec_send_frame(codec, encFrame) < 0)
        return;
    while (avcodec_receive_packet(codec, packet) >= 0) {
        windowBytes += packet->size;
        bytesOut.fetch_add(packet->size);
        framesOut.fetch_add(1);
        double const encodeMs = double(DasminRecorder::nowUs() - startUs) / 1000.0;
        encodeSumMs += encodeMs;
        encodeMaxMs = std::max(encodeMaxMs, encodeMs);
        lastEncodeUs.store(int(encodeMs * 1000));
        if (onPacket)
            onPacket(packet->data, size_t(packet->size), packet->pts);
        av_packet_unref(packet);
    }
    if (captureUs > 0) {
        double const captureMs = double(arrivalUs - captureUs) / 1000.0;
        captureSumMs += captureMs;
        captureMaxMs = std::max(captureMaxMs, captureMs);
    }
    ++windowFrames;
}

void LinkVideoTap::report()
{
    int64_t const t = now();
    if (t - windowStartUs < 30000000 || windowFrames <= 0)
        return;
    double const seconds = double(t - windowStartUs) / 1e6;
    int64_t const droppedNow = dropped.load();
    qCInfo(dasminLink()).noquote()
        << QStringLiteral("[enc %1p] %2 fps | capture-to-tap %3 ms (max %4) | encode %5 ms (max %6) | %7 kbps | "
                          "dropped %8")
               .arg(height)
               .arg(windowFrames / seconds, 0, 'f', 1)
               .arg(captureSumMs / windowFrames, 0, 'f', 1)
               .arg(captureMaxMs, 0, 'f', 1)
               .arg(encodeSumMs / windowFrames, 0, 'f', 2)
               .arg(encodeMaxMs, 0, 'f', 2)
               .arg(double(windowBytes) * 8 / 1000 / seconds, 0, 'f', 0)
               .arg(droppedNow - windowDropped);
    windowStartUs = t;
    windowFrames = 0;
    captureSumMs = captureMaxMs = encodeSumMs = encodeMaxMs = 0;
    windowBytes = 0;
    windowDropped = droppedNow;
}
