#include "live/dasminlive_rendition.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#ifdef __linux__
#include <pthread.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace DasminLiveInternal {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DasminGoLive", text); }

constexpr quint64 kMaxWaitingVideo = 3;
constexpr qint64 kMaxWaitingAudio = 1000;
constexpr qint64 kAudioRate = 48000;
constexpr qint64 kLongestFilledGap = 2 * kAudioRate;
constexpr auto kIdleWait = std::chrono::milliseconds(20);

std::atomic<int> g_encoderThreadNumber {0};

int even(long v) { return int(v & ~1L); }

} // namespace

std::vector<QByteArray> Rendition::defaultEncoderNames()
{
    return {QByteArrayLiteral("h264_nvenc"), QByteArrayLiteral("h264_amf"), QByteArrayLiteral("libx264")};
}

Rendition::Rendition() = default;

Rendition::~Rendition()
{
    stop();
    std::lock_guard<std::mutex> guard(lock_);
    for (Item& item : queue_)
        freeItem(item);
    queue_.clear();
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (fifo_)
        av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    for (int i = 0; i < layout.count; ++i)
        avcodec_parameters_free(&layout.streams[i].codecpar);
    layout.count = 0;
}

void Rendition::freeItem(Item& item)
{
    av_frame_free(&item.frame);
    item.samples.clear();
}

QString Rendition::description() const
{
    return QStringLiteral("%1x%2@%3 %4 %5k").arg(width).arg(height).arg(fps).arg(encoderName).arg(videoKbps);
}

bool Rendition::open(int sourceWidth, int sourceHeight, int sourceFps, QString* error)
{
    if (vertical) {
        height = std::max(even(std::min(sourceHeight, 1920)), 640);
        width = even(std::lround(height * 9.0 / 16.0));
    } else {
        height = std::max(even(std::min(maxHeight, sourceHeight)), 360);
        width = even(std::lround(height * 16.0 / 9.0));
    }
    fps = std::clamp(std::min(maxFps, sourceFps), 24, 60);
    decimate = fps < sourceFps;

    QString text;
    packet_ = av_packet_alloc();
    const bool ok = packet_ && openVideo(&text) && openAudio(&text);
    if (!ok) {
        if (error)
            *error = text.isEmpty() ? tr("Out of memory.") : text;
        return false;
    }
    qCInfo(lcLive).noquote().nospace() << "rendition: " << width << "x" << height << "@" << fps << " " << encoderName
                                       << " " << videoKbps << " kbps CBR + AAC " << audioKbps << " kbps (source "
                                       << sourceWidth << "x" << sourceHeight << "@" << sourceFps << ")";
    return true;
}

bool Rendition::openVideo(QString* error)
{
    QStringList notes;
    for (const QByteArray& name : encoderNames) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name.constData());
        if (!codec)
            continue;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c)
            continue;
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_NV12;
        c->time_base = AVRational {1, 1000};
        c->framerate = AVRational {fps, 1};
        c->gop_size = 2 * fps;
        c->keyint_min = 2 * fps;
        c->bit_rate = c->rc_max_rate = c->rc_min_rate = int64_t(videoKbps) * 1000;
        c->rc_buffer_size = videoKbps * 1000;
        c->max_b_frames = name == "h264_amf" ? 0 : 2;
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->chroma_sample_location = AVCHROMA_LOC_LEFT;
        if (name == "h264_nvenc") {
            av_opt_set(c->priv_data, "preset", "p5", 0);
            av_opt_set(c->priv_data, "tune", "hq", 0);
            av_opt_set(c->priv_data, "rc", "cbr", 0);
            av_opt_set(c->priv_data, "profile", "high", 0);
            av_opt_set(c->priv_data, "spatial-aq", "1", 0);
            av_opt_set(c->priv_data, "no-scenecut", "1", 0);
            av_opt_set(c->priv_data, "forced-idr", "1", 0);
            av_opt_set(c->priv_data, "b_ref_mode", "disabled", 0);
        } else if (name == "h264_amf") {
            av_opt_set(c->priv_data, "rc", "cbr", 0);
            av_opt_set(c->priv_data, "quality", "balanced", 0);
            av_opt_set(c->priv_data, "profile", "high", 0);
        } else if (name == "libx264") {
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            av_opt_set(c->priv_data, "profile", "high", 0);
            av_opt_set(c->priv_data, "x264-params", "nal-hrd=cbr:scenecut=0", 0);
        }
        const int code = avcodec_open2(c, codec, nullptr);
        if (code < 0) {
            const QString name16 = QString::fromLatin1(name);
            notes << QStringLiteral("%1 (%2)").arg(name16, avErr(code));
            qCWarning(lcLive).noquote().nospace() << "encoder " << name16 << " failed: " << avErr(code);
            avcodec_free_context(&c);
            continue;
        }
        video_ = c;
        encoderName = QString::fromLatin1(codec->name);
        break;
    }
    if (!video_) {
        *error = notes.isEmpty() ? tr("No usable H.264 encoder found.")
                                 : tr("Video encoder failed: %1").arg(notes.join(QStringLiteral(", ")));
        return false;
    }
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, video_) < 0) {
        avcodec_parameters_free(&par);
        return false;
    }
    layout.streams[0].codecpar = par;
    layout.streams[0].timeBase = AVRational {1, 1000};
    layout.streams[0].title = nullptr;
    layout.streams[0].disposition = 1;
    layout.streams[0].isVideo = true;
    layout.count = 1;
    layout.fps = fps;
    return true;
}

bool Rendition::openAudio(QString* error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *error = tr("AAC encoder not available.");
        return false;
    }
    audio_ = avcodec_alloc_context3(codec);
    if (!audio_)
        return false;
    audio_->sample_rate = kAudioRate;
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->bit_rate = int64_t(audioKbps) * 1000;
    audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    audio_->time_base = AVRational {1, int(kAudioRate)};
    const int code = failAudioOpen_ ? AVERROR(EINVAL) : avcodec_open2(audio_, codec, nullptr);
    if (code < 0) {
        *error = tr("Audio encoder failed: %1").arg(avErr(code));
        return false;
    }
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, audio_) < 0) {
        avcodec_parameters_free(&par);
        return false;
    }
    layout.streams[1].codecpar = par;
    layout.streams[1].timeBase = AVRational {1, int(kAudioRate)};
    layout.streams[1].title = nullptr;
    layout.streams[1].disposition = 1;
    layout.streams[1].isVideo = false;
    layout.count = 2;
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 9600);
    return fifo_ != nullptr;
}

void Rendition::startThread()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
#ifdef __linux__
        char name[16];
        std::snprintf(name, sizeof(name), "live-enc %d", ++g_encoderThreadNumber);
        pthread_setname_np(pthread_self(), name);
#endif
        run();
    });
}

void Rendition::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequested_ = true;
    }
    signal_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Rendition::videoFrame(const AVFrame* frame)
{
    if (!frame || frame->format != AV_PIX_FMT_NV12)
        return;
    AVFrame* copy = av_frame_clone(frame);
    if (!copy)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pendingVideo_ >= kMaxWaitingVideo) {
            tapVideoDropped.fetch_add(1);
        } else {
            Item item;
            item.frame = copy;
            queue_.push_back(std::move(item));
            ++pendingVideo_;
            copy = nullptr;
        }
    }
    if (copy)
        av_frame_free(&copy);
    else
        signal_.notify_one();
}

void Rendition::audioMix(const float* left, const float* right, qint64 frames, qint64 pts)
{
    if (frames <= 0 || !left || !right)
        return;
    Item item;
    item.samples.resize(size_t(frames) * 2);
    std::memcpy(item.samples.data(), left, size_t(frames) * sizeof(float));
    std::memcpy(item.samples.data() + frames, right, size_t(frames) * sizeof(float));
    item.pts = pts;
    item.frames = frames;
    std::lock_guard<std::mutex> guard(lock_);
    if (qint64(queue_.size() - pendingVideo_) >= kMaxWaitingAudio) {
        tapAudioDropped.fetch_add(1);
        return;
    }
    queue_.push_back(std::move(item));
}

void Rendition::detached()
{
    if (onDetached)
        onDetached(this);
}

void Rendition::run()
{
    for (;;) {
        std::deque<Item> local;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> guard(lock_);
            signal_.wait_until(guard, std::chrono::steady_clock::now() + kIdleWait,
                               [this] { return stopRequested_ || pendingVideo_ > 0; });
            local.swap(queue_);
            pendingVideo_ = 0;
            stopping = stopRequested_;
        }
        for (Item& item : local) {
            if (!stopping && !encoderFailed.load()) {
                if (item.frame)
                    encodeVideo(item.frame);
                else
                    encodeAudio(item);
            }
            freeItem(item);
        }
        if (stopping)
            break;
    }
    qCInfo(lcLive).noquote().nospace() << "rendition " << description() << " finished: frames=" << framesEncoded.load()
                                       << " tap_video_dropped=" << tapVideoDropped.load()
                                       << " tap_audio_dropped=" << tapAudioDropped.load()
                                       << " decimated=" << decimatedFrames.load()
                                       << " max_fanout_us=" << maxFanoutUs.load();
}

bool Rendition::fitInto(const AVFrame* source, AVFrame* out)
{
    const int sw = source->width, sh = source->height;
    if (sw == width && sh == height)
        return av_frame_copy(out, source) >= 0;
    if (sw < 2 || sh < 2)
        return false;
    int fw = width;
    int fh = even(std::lround(double(width) * sh / sw));
    if (fh > height) {
        fh = height;
        fw = even(std::lround(double(height) * sw / sh));
    }
    fw = std::max(fw, 2);
    fh = std::max(fh, 2);
    scaler_ = sws_getCachedContext(scaler_, sw, sh, AV_PIX_FMT_NV12, fw, fh, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    if (!scaler_)
        return false;
    if (fw < width || fh < height) {
        for (int y = 0; y < height; ++y)
            std::memset(out->data[0] + qint64(y) * out->linesize[0], 16, size_t(width));
        for (int y = 0; y < height / 2; ++y)
            std::memset(out->data[1] + qint64(y) * out->linesize[1], 128, size_t(width));
    }
    if (fw == width && fh == height) {
        sws_scale(scaler_, source->data, source->linesize, 0, sh, out->data, out->linesize);
        return true;
    }
    // The scaler may write past the right edge of its picture, so it draws
    // into a picture of its own, copied into place between the bars.
    AVFrame* fitted = av_frame_alloc();
    if (!fitted)
        return false;
    fitted->format = AV_PIX_FMT_NV12;
    fitted->width = fw;
    fitted->height = fh;
    if (av_frame_get_buffer(fitted, 0) < 0) {
        av_frame_free(&fitted);
        return false;
    }
    sws_scale(scaler_, source->data, source->linesize, 0, sh, fitted->data, fitted->linesize);
    const int ox = even((width - fw) / 2);
    const int oy = even((height - fh) / 2);
    av_image_copy_plane(out->data[0] + qint64(oy) * out->linesize[0] + ox, out->linesize[0], fitted->data[0],
                        fitted->linesize[0], fw, fh);
    av_image_copy_plane(out->data[1] + qint64(oy / 2) * out->linesize[1] + ox, out->linesize[1], fitted->data[1],
                        fitted->linesize[1], fw, fh / 2);
    av_frame_free(&fitted);
    return true;
}

void Rendition::encodeVideo(AVFrame* source)
{
    const qint64 t = source->pts;
    if (decimate) {
        const double e = 1000.0 / fps;
        if (nextDueMs_ < 0) {
            nextDueMs_ = t + e;
        } else if (nextDueMs_ > t + 0.25 * e) {
            decimatedFrames.fetch_add(1);
            return;
        } else {
            nextDueMs_ = (t - nextDueMs_ > e) ? t + e : nextDueMs_ + e;
        }
    }
    AVFrame* out = av_frame_alloc();
    if (!out)
        return;
    out->format = AV_PIX_FMT_NV12;
    out->width = width;
    out->height = height;
    if (av_frame_get_buffer(out, 0) < 0 || !fitInto(source, out)) {
        av_frame_free(&out);
        return;
    }
    out->color_primaries = AVCOL_PRI_BT709;
    out->color_trc = AVCOL_TRC_BT709;
    out->colorspace = AVCOL_SPC_BT709;
    out->color_range = AVCOL_RANGE_MPEG;
    out->chroma_location = AVCHROMA_LOC_LEFT;
    out->pts = t > lastVideoPts_ ? t : lastVideoPts_ + 1;
    lastVideoPts_ = out->pts;
    if (encodeObserver_)
        encodeObserver_(out, true);
    const int code = sendFrame(video_, out);
    av_frame_free(&out);
    if (code < 0) {
        qCWarning(lcLive).noquote().nospace() << "video encode failed: " << avErr(code);
        fail();
        return;
    }
    framesEncoded.fetch_add(1);
    drain(video_, 0);
}

void Rendition::encodeAudio(Item& item)
{
    qint64 pos = item.pts;
    qint64 n = item.frames;
    if (audioExpected_ < 0) {
        audioExpected_ = pos;
        audioNextPts_ = pos;
    }
    if (pos > audioExpected_) {
        const qint64 gap = pos - audioExpected_;
        if (gap <= kLongestFilledGap) {
            std::vector<float> silence(size_t(gap), 0.0f);
            void* planes[2] = {silence.data(), silence.data()};
            if (av_audio_fifo_write(fifo_, planes, int(gap)) < gap)
                return;
        } else {
            av_audio_fifo_reset(fifo_);
            audioNextPts_ = pos;
        }
        audioExpected_ = pos;
    }
    qint64 skip = 0;
    if (pos < audioExpected_)
        skip = std::min(n, audioExpected_ - pos);
    const qint64 rest = n - skip;
    if (rest > 0) {
        void* planes[2] = {item.samples.data() + skip, item.samples.data() + n + skip};
        if (av_audio_fifo_write(fifo_, planes, int(rest)) < rest)
            return;
        audioExpected_ += rest;
    }
    sendAudioFrames();
}

void Rendition::sendAudioFrames()
{
    const int frameSize = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    while (!encoderFailed.load() && av_audio_fifo_size(fifo_) >= frameSize) {
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return;
        frame->nb_samples = frameSize;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kAudioRate;
        av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            return;
        }
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), frameSize);
        frame->pts = audioNextPts_;
        audioNextPts_ += frameSize;
        if (encodeObserver_)
            encodeObserver_(frame, false);
        const int code = sendFrame(audio_, frame);
        av_frame_free(&frame);
        if (code < 0) {
            qCWarning(lcLive).noquote().nospace() << "audio encode failed: " << avErr(code);
            fail();
            return;
        }
        drain(audio_, 1);
    }
}

int Rendition::sendFrame(AVCodecContext* codec, const AVFrame* frame)
{
    if (failNextEncode_.exchange(false))
        return AVERROR(EINVAL);
    return avcodec_send_frame(codec, frame);
}

void Rendition::drain(AVCodecContext* codec, int streamIndex)
{
    for (;;) {
        const int code = avcodec_receive_packet(codec, packet_);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return;
        if (code < 0) {
            qCWarning(lcLive).noquote().nospace() << "encode failed: " << avErr(code);
            fail();
            return;
        }
        deliver(streamIndex);
    }
}

void Rendition::deliver(int streamIndex)
{
    packet_->stream_index = streamIndex;
    const qint64 start = av_gettime_relative();
    for (const std::shared_ptr<Sink>& sink : sinks)
        sink->write(packet_);
    for (DasminPacketSink* sink : extraSinks_)
        sink->write(packet_);
    const qint64 took = av_gettime_relative() - start;
    qint64 longest = maxFanoutUs.load();
    while (took > longest && !maxFanoutUs.compare_exchange_weak(longest, took)) {
    }
    av_packet_unref(packet_);
}

void Rendition::fail()
{
    encoderFailed.store(true);
    if (!failureReported_.exchange(true) && onFailed)
        onFailed(this);
}

} // namespace DasminLiveInternal
