// The preview's own encoder: a one-picture slot filled by the recording
// pipeline, and an encoder thread that scales (or tone-maps HDR) into NV12
// and encodes low-latency H.264 for the phones.
#include "deck/deckpreview.h"

#include "capture/live_h264.h"
#include "capture/pq_tonemap.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

bool allocPicture(AVFrame** frame, AVPixelFormat format, int width, int height)
{
    if (*frame && (*frame)->width == width && (*frame)->height == height && (*frame)->format == format)
        return true;
    av_frame_free(frame);
    *frame = av_frame_alloc();
    if (!*frame)
        return false;
    (*frame)->format = format;
    (*frame)->width = width;
    (*frame)->height = height;
    if (av_frame_get_buffer(*frame, 0) < 0) {
        av_frame_free(frame);
        return false;
    }
    return true;
}

} // namespace

DeckPreview::Tap::Tap(QString name, std::int32_t height, std::int32_t fps, std::int32_t kbps, std::shared_ptr<Fan> fan)
    : quality(std::move(name))
    , height(height)
    , fps(fps)
    , kbps(kbps)
    , fan_(std::move(fan))
{
}

DeckPreview::Tap::~Tap()
{
    stopThread();
    av_frame_free(&pending_);
    av_frame_free(&input_);
    av_frame_free(&scratch_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    sws_freeContext(scaler_);
}

DeckPreview::Tap::Size DeckPreview::Tap::encodeSize(int width, int height, int targetHeight)
{
    Size s;
    int const h0 = height & ~1;
    if (targetHeight < h0 && height > 0) {
        s.height = targetHeight & ~1;
        s.width = int(std::lround(double(width) * targetHeight / height)) & ~1;
        s.scaled = true;
    } else {
        s.width = width & ~1;
        s.height = h0;
    }
    return s;
}

std::int64_t DeckPreview::Tap::nowUs() const { return clockUs_ ? clockUs_() : DasminRecorder::nowUs(); }

void DeckPreview::Tap::videoFrame(const AVFrame* frame)
{
    if (!frame || (frame->format != AV_PIX_FMT_NV12 && frame->format != AV_PIX_FMT_P010LE))
        return;
    // Thinning: no two pictures closer than three quarters of the interval.
    double const minGap = 0.75 * (1000.0 / std::max(fps, 1));
    if (lastPts_ >= 0 && frame->pts >= lastPts_ && double(frame->pts - lastPts_) < minGap)
        return;
    lastPts_ = frame->pts;
    AVFrame* clone = av_frame_clone(frame);
    if (!clone)
        return;
    {
        std::lock_guard lock(lock_);
        av_frame_free(&pending_);
        pending_ = clone;
    }
    wake_.notify_one();
}

void DeckPreview::Tap::setDetachedCallback(std::function<void()> callback)
{
    std::lock_guard lock(lock_);
    detachedCallback_ = std::move(callback);
}

void DeckPreview::Tap::detached()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(lock_);
        callback = detachedCallback_;
    }
    if (callback)
        callback();
}

void DeckPreview::Tap::startThread()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
}

void DeckPreview::Tap::stopThread()
{
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void DeckPreview::Tap::loop()
{
    packet_ = av_packet_alloc();
    windowStartUs_ = nowUs();
    for (;;) {
        AVFrame* frame = nullptr;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_)
                return;
            frame = std::exchange(pending_, nullptr);
        }
        if (encodeObserver_)
            encodeObserver_(frame);
        if (packet_)
            encodeOne(frame);
        av_frame_free(&frame);
    }
}

bool DeckPreview::Tap::openEncoder(int width, int h)
{
    av_frame_free(&input_);
    avcodec_free_context(&encoder_);
    int const rate = std::max(fps, 1);
    for (char const* name : encoderNames_) {
        AVCodec const* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            continue;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c)
            continue;
        setLiveH264Context(c, width, h, rate, kbps, rate * 10);
        AVDictionary* options = nullptr;
        setLiveH264Options(name, &options);
        int const rc = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (rc < 0) {
            avcodec_free_context(&c);
            continue;
        }
        encoder_ = c;
        qInfo("deck: preview encoder %s %dx%d %d kbps %d fps", name, width, h, kbps, fps);
        forceKey.store(true);
        return true;
    }
    qWarning("deck: preview has no usable H.264 encoder");
    failed_.store(true);
    return false;
}

SwsContext* DeckPreview::Tap::scalerFor(const AVFrame* source, int width, int h)
{
    int const format = source->format;
    if (scaler_ && scalerSrcW_ == source->width && scalerSrcH_ == source->height && scalerDstW_ == width
        && scalerDstH_ == h && scalerFormat_ == format)
        return scaler_;
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(source->width, source->height, AVPixelFormat(format), width, h, AVPixelFormat(format),
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
    scalerSrcW_ = source->width;
    scalerSrcH_ = source->height;
    scalerDstW_ = width;
    scalerDstH_ = h;
    scalerFormat_ = scaler_ ? format : -1;
    return scaler_;
}

bool DeckPreview::Tap::convert(const AVFrame* source, Size const& size)
{
    int const width = size.width;
    int const h = size.height;
    if (source->format == AV_PIX_FMT_P010LE) {
        AVFrame const* from = source;
        if (size.scaled) {
            SwsContext* const scaler = scalerFor(source, width, h);
            if (!scaler || !allocPicture(&scratch_, AV_PIX_FMT_P010LE, width, h))
                return false;
            if (sws_scale(scaler, source->data, source->linesize, 0, source->height, scratch_->data, scratch_->linesize)
                < 0)
                return false;
            from = scratch_;
        }
        tonemapP010ToNv12(from, input_);
        return true;
    }
    if (size.scaled) {
        SwsContext* const scaler = scalerFor(source, width, h);
        if (!scaler)
            return false;
        return sws_scale(scaler, source->data, source->linesize, 0, source->height, input_->data, input_->linesize)
            >= 0;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(input_->data[0] + y * input_->linesize[0], source->data[0] + y * source->linesize[0],
                    size_t(width));
    for (int y = 0; y < h / 2; ++y)
        std::memcpy(input_->data[1] + y * input_->linesize[1], source->data[1] + y * source->linesize[1],
                    size_t(width));
    return true;
}

void DeckPreview::Tap::encodeOne(const AVFrame* frame)
{
    if (failed_.load())
        return;
    Size const size = encodeSize(frame->width, frame->height, height);
    // A window collapsed to a line gives no picture to encode; the encoders
    // would refuse to open for it, and the next real picture must still
    // find them.
    if (size.width <= 0 || size.height <= 0)
        return;
    if (!encoder_ || encoder_->width != size.width || encoder_->height != size.height) {
        if (!openEncoder(size.width, size.height))
            return;
    }
    if (!allocPicture(&input_, AV_PIX_FMT_NV12, size.width, size.height) || av_frame_make_writable(input_) < 0)
        return;
    if (!convert(frame, size))
        return;
    input_->pts = frame->pts;
    input_->pict_type = forceKey.exchange(false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(encoder_, input_) < 0)
        return;
    while (avcodec_receive_packet(encoder_, packet_) >= 0) {
        windowBytes_ += std::uint64_t(packet_->size);
        if (fan_ && fan_->linkTier.load() == 0)
            fan_->push(packet_->data, size_t(packet_->size));
        av_packet_unref(packet_);
    }
    ++windowFrames_;
    std::int64_t const now = nowUs();
    if (now - windowStartUs_ >= 30000000) {
        double const seconds = double(now - windowStartUs_) / 1e6;
        qInfo("deck: preview %.1f fps · %.0f kbps (own encoder %dp)", windowFrames_ / seconds,
              double(windowBytes_) * 8 / 1000 / seconds, height);
        windowStartUs_ = now;
        windowBytes_ = 0;
        windowFrames_ = 0;
    }
}
