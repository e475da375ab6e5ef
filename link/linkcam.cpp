// The friends' camera pictures: store, decoder and image provider.
#include "link/linkcam.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr size_t kMaxInput = 1024 * 1024;
constexpr int kMaxSide = 2048;

} // namespace

void LinkCamStore::forget(QString const& peer)
{
    std::lock_guard lock(mutex);
    if (pictures.erase(peer) > 0)
        dirty.store(true);
}

void LinkCamStore::forgetAll()
{
    std::lock_guard lock(mutex);
    pictures.clear();
    dirty.store(true);
}

QImage LinkCamStore::picture(QString const& peer)
{
    std::lock_guard lock(mutex);
    auto const it = pictures.find(peer);
    return it == pictures.end() ? QImage() : it->second.image;
}

QImage ffDecodeImage(AVCodecID codec, char const* data, size_t size, int width, int height)
{
    AVCodec const* decoder = avcodec_find_decoder(codec);
    if (!decoder || !data || size < 1 || size > kMaxInput)
        return QImage();

    AVCodecContext* context = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    QImage out;
    // The decoders read up to 64 bytes past the end of their input.
    std::vector<uint8_t> buffer(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(buffer.data(), data, size);

    if (context && packet && frame) {
        context->thread_count = 1;
        packet->data = buffer.data();
        packet->size = int(size);
        if (avcodec_open2(context, decoder, nullptr) == 0 && avcodec_send_packet(context, packet) == 0
            && avcodec_receive_frame(context, frame) == 0 && frame->width >= 1 && frame->height >= 1
            && frame->width <= kMaxSide && frame->height <= kMaxSide) {
            int const w = width > 0 ? width : frame->width;
            int const h = height > 0 ? height : frame->height;
            scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            // The scaler's vector code writes past the end of a row: it gets
            // rows aligned to 64 bytes and one spare row, then the picture
            // is copied out.
            int const stride = (w * 4 + 63) & ~63;
            std::vector<uint8_t> pixels(size_t(stride) * size_t(h + 1));
            QImage picture(w, h, QImage::Format_ARGB32);
            if (scaler && !picture.isNull()) {
                uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
                int strides[4] = {stride, 0, 0, 0};
                if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0) {
                    for (int y = 0; y < h; ++y)
                        std::memcpy(picture.scanLine(y), pixels.data() + size_t(y) * size_t(stride), size_t(w) * 4);
                    out = picture;
                }
            }
        }
    }

    sws_freeContext(scaler);
    av_frame_free(&frame);
    // The packet points at our buffer: it owns nothing to free.
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

QImage linkCamRound(QImage const& picture)
{
    QImage round(kLinkCamSide, kLinkCamSide, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kLinkCamSide, kLinkCamSide));
    painter.setClipPath(circle);
    painter.drawImage(QRect(0, 0, kLinkCamSide, kLinkCamSide), picture);
    painter.end();
    return round;
}

LinkCamProvider::LinkCamProvider(std::shared_ptr<LinkCamStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image), m_store(std::move(store))
{
}

QImage LinkCamProvider::requestImage(QString const& id, QSize* size, QSize const& requestedSize)
{
    Q_UNUSED(requestedSize);
    QString const key = id.section(QLatin1Char('?'), 0, 0);
    QImage image = m_store ? m_store->picture(key) : QImage();
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}
