// DeckCamera: what the tracks deliver, on the network threads. Access units
// become pictures for the pacer thread; Opus packets become 16-bit stereo
// sound for the microphone (camera, voice) or the recorders' game sound
// (screen).
#include "deck/deckcamera.h"

#include "capture/dasminrecorder.h"
#include "inputs/miccapture.h"

#include <QDateTime>
#include <QImage>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// A phone's stream may announce any picture size; FFmpeg would allocate it
// on the network thread. Larger pictures are refused as decode errors.
constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;

short toSample(AVSampleFormat format, AVFrame const* f, int channel, int index, int channels)
{
    switch (format) {
    case AV_SAMPLE_FMT_FLTP: {
        float const v = reinterpret_cast<float const*>(f->extended_data[channel])[index];
        return short(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    }
    case AV_SAMPLE_FMT_FLT: {
        float const v = reinterpret_cast<float const*>(f->data[0])[index * channels + channel];
        return short(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    }
    case AV_SAMPLE_FMT_S16P: {
        short const v = reinterpret_cast<short const*>(f->extended_data[channel])[index];
        return short(v * (1.0 / 32768.0) * 32767.0);
    }
    case AV_SAMPLE_FMT_S16: {
        short const v = reinterpret_cast<short const*>(f->data[0])[index * channels + channel];
        return short(v * (1.0 / 32768.0) * 32767.0);
    }
    default:
        return 0;
    }
}

} // namespace

// Every 15th picture is saved as PNG into this folder; empty: no dump.
QString& DeckCamera::dumpDir()
{
    static QString dir = qEnvironmentVariable("KORVEL_DECK_DUMP");
    return dir;
}

bool DeckCamera::Decoder::open(int id)
{
    std::lock_guard guard(lock);
    return openLocked(id);
}

bool DeckCamera::Decoder::openLocked(int id)
{
    closeLocked();
    AVCodec const* const c = avcodec_find_decoder(AVCodecID(id));
    if (!c)
        return false;
    context = avcodec_alloc_context3(c);
    if (!context)
        return false;
    if (id == AV_CODEC_ID_OPUS) {
        context->sample_rate = 48000;
        av_channel_layout_default(&context->ch_layout, 2);
    } else {
        context->flags2 |= AV_CODEC_FLAG2_FAST;
        context->thread_count = id == AV_CODEC_ID_HEVC ? 4 : 2;
        context->max_pixels = kMaxPixels;
    }
    if (avcodec_open2(context, c, nullptr) < 0) {
        closeLocked();
        return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) {
        closeLocked();
        return false;
    }
    codecId = id;
    return true;
}

int DeckCamera::Decoder::sendLocked(std::uint8_t const* data, std::size_t size)
{
    av_packet_unref(packet);
    int const made = av_new_packet(packet, int(size));
    if (made < 0)
        return made;
    std::memcpy(packet->data, data, size);
    int const sent = avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    return sent;
}

void DeckCamera::Decoder::closeLocked()
{
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    codecId = 0;
}

void DeckCamera::handleVideo(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& cam,
                             std::uint8_t const* data, std::size_t size, std::uint32_t rtp)
{
    std::shared_ptr<Peer> const p = weak.lock();
    if (!p || size == 0)
        return;
    p->videoBytes += size;
    auto askKey = [&cam] {
        if (DeckCamera* const c = cam.data())
            QMetaObject::invokeMethod(c, &DeckCamera::askKeyframe, Qt::QueuedConnection);
    };

    Decoder& d = p->videoDecoder;
    std::lock_guard guard(d.lock);
    if (!d.codecId)
        return;
    if (d.sendLocked(data, size) < 0) {
        ++p->decodeErrors;
        askKey();
        return;
    }
    for (;;) {
        int const got = avcodec_receive_frame(d.context, d.frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0) {
            // With frame threads a refused picture is reported here.
            ++p->decodeErrors;
            askKey();
            break;
        }
        AVFrame const* const f = d.frame;
        if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT)) {
            ++p->corruptFrames;
            ++p->monitorCorrupt;
            askKey();
        }
        int const w = f->width & ~1;
        int const h = f->height & ~1;
        if (w < 16 || h < 16) {
            av_frame_unref(d.frame);
            continue;
        }
        bool const rgb = p->frameGenOn;
        QVideoFrameFormat format(QSize(w, h),
                                 rgb ? QVideoFrameFormat::Format_RGBX8888 : QVideoFrameFormat::Format_YUV420P);
        format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
        bool const full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
        format.setColorRange(full ? QVideoFrameFormat::ColorRange_Full : QVideoFrameFormat::ColorRange_Video);
        QVideoFrame out(format);
        if (!out.map(QVideoFrame::WriteOnly)) {
            av_frame_unref(d.frame);
            continue;
        }
        AVPixelFormat const src = AVPixelFormat(f->format);
        if (rgb) {
            d.scaler = sws_getCachedContext(d.scaler, f->width, f->height, src, w, h, AV_PIX_FMT_RGB0, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr);
            if (d.scaler) {
                uint8_t* dst[4] = {out.bits(0), nullptr, nullptr, nullptr};
                int strides[4] = {out.bytesPerLine(0), 0, 0, 0};
                sws_scale(d.scaler, f->data, f->linesize, 0, f->height, dst, strides);
            }
        } else if (src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P) {
            for (int y = 0; y < h; ++y)
                std::memcpy(out.bits(0) + y * out.bytesPerLine(0), f->data[0] + y * f->linesize[0], w);
            for (int plane = 1; plane <= 2; ++plane)
                for (int y = 0; y < f->height / 2; ++y)
                    std::memcpy(out.bits(plane) + y * out.bytesPerLine(plane), f->data[plane] + y * f->linesize[plane],
                                f->width / 2);
        } else {
            // Other layouts (4:2:2, 4:4:4, 10 bits) are scaled straight into
            // the presented frame.
            d.scaler = sws_getCachedContext(d.scaler, f->width, f->height, src, w, h, AV_PIX_FMT_YUV420P,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (d.scaler) {
                uint8_t* dst[4] = {out.bits(0), out.bits(1), out.bits(2), nullptr};
                int strides[4] = {out.bytesPerLine(0), out.bytesPerLine(1), out.bytesPerLine(2), 0};
                sws_scale(d.scaler, f->data, f->linesize, 0, f->height, dst, strides);
            }
        }
        out.unmap();
        av_frame_unref(d.frame);

        quint64 const frames = ++p->videoFrames;
        QString const dir = dumpDir();
        if (!dir.isEmpty() && frames % 15 == 0) {
            QImage const image = out.toImage();
            if (!image.isNull())
                image.save(QStringLiteral("%1/decoded-%2.png").arg(dir).arg(frames, 6, 10, QLatin1Char('0')), "PNG");
        }
        qint64 const now = nowMs();
        if (p->lastDecodeMs != 0) {
            qint32 const gap = qint32(now - p->lastDecodeMs);
            if (gap > p->decodeGapMax.load())
                p->decodeGapMax = gap;
            if (gap > 25)
                ++p->slowGaps;
        }
        p->lastDecodeMs = now;
        p->lastMediaMs = now;

        if (DeckCamera* const c = cam.data()) {
            QSize const pictureSize(w, h);
            QMetaObject::invokeMethod(
                c->m_pacer,
                [c, weak, out, pictureSize, rtp] {
                    std::shared_ptr<Peer> const peer = weak.lock();
                    if (!peer || peer != c->m_pacerPeer)
                        return;
                    c->enqueueFrame(*peer, out, pictureSize, rtp);
                },
                Qt::QueuedConnection);
        }
    }
}

void DeckCamera::handleAudio(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& cam, MicCapture* mic,
                             Mode mode, std::function<void(short const*, int)> const& screenAudio,
                             std::uint8_t const* data, std::size_t size)
{
    std::shared_ptr<Peer> const p = weak.lock();
    if (!p || size == 0)
        return;
    if (!mic && mode != Mode::Screen)
        return;
    ++p->audioPackets;
    p->audioBytes += size;

    Decoder& d = p->audioDecoder;
    std::lock_guard guard(d.lock);
    if (!d.codecId || d.sendLocked(data, size) < 0)
        return;
    while (avcodec_receive_frame(d.context, d.frame) == 0) {
        AVFrame const* const f = d.frame;
        int const c = std::max(1, f->ch_layout.nb_channels);
        p->audioChannels = c;
        int const s = f->nb_samples;
        AVSampleFormat const format = AVSampleFormat(f->format);
        p->pcmBuffer.resize(std::size_t(2 * s));
        short* const pcm = p->pcmBuffer.data();
        int peakL = 0;
        int peakR = 0;
        for (int i = 0; i < s; ++i) {
            short const l = toSample(format, f, 0, i, c);
            short const r = c > 1 ? toSample(format, f, 1, i, c) : l;
            pcm[2 * i] = l;
            pcm[2 * i + 1] = r;
            peakL = std::max(peakL, std::abs(int(l)));
            peakR = std::max(peakR, std::abs(int(r)));
        }
        int const peak = std::max(peakL, peakR);
        if (peak > p->audioPeak.load())
            p->audioPeak = peak;
        if (DeckCamera* const camera = cam.data())
            camera->feedLevel(pcm, s, peakL, peakR);
        p->audioSamples += quint64(s);

        if (mode == Mode::Voice) {
            p->lastMediaMs = nowMs();
            if (!p->mediaStarted.load() || p->wentWaiting.exchange(false)) {
                if (DeckCamera* const camera = cam.data()) {
                    QMetaObject::invokeMethod(
                        camera,
                        [cam, weak] {
                            DeckCamera* const c = cam.data();
                            std::shared_ptr<Peer> const peer = weak.lock();
                            if (!c || !peer || peer != c->m_peer)
                                return;
                            bool const first = !peer->mediaStarted.exchange(true);
                            if (first || c->m_state == QLatin1String("waiting"))
                                c->setState(QStringLiteral("live"));
                        },
                        Qt::QueuedConnection);
                }
            }
        }

        if (mode == Mode::Screen) {
            qint32 const delay = p->audioDelayMs.load();
            if (delay <= 0) {
                DasminRecorder::tapGameAudio(pcm, quint64(s), 2, 48000);
                if (screenAudio)
                    screenAudio(pcm, s);
            } else {
                qint64 const now = nowMs();
                p->audioDelayQueue.emplace_back(now, std::vector<short>(pcm, pcm + 2 * s));
                while (p->audioDelayQueue.size() > 60)
                    p->audioDelayQueue.pop_front();
                while (!p->audioDelayQueue.empty() && p->audioDelayQueue.front().first <= now - delay) {
                    std::vector<short> const& block = p->audioDelayQueue.front().second;
                    int const frames = int(block.size() / 2);
                    DasminRecorder::tapGameAudio(block.data(), quint64(frames), 2, 48000);
                    if (screenAudio)
                        screenAudio(block.data(), frames);
                    p->audioDelayQueue.pop_front();
                }
            }
        } else if (mic) {
            mic->pushExternal(pcm, s);
        }
        av_frame_unref(d.frame);
    }
}
