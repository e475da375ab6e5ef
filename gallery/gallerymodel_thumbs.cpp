// The write side of the thumbnail and metadata cache: making a thumbnail and
// the media facts of one file (FFmpeg for videos, the image reader for
// pictures), the jobs on the model's pool and their results.
#include "gallery/gallerymodel.h"

#include "capture/handoff.h"
#include "gallery/galleryfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kThumbSide = 640;
constexpr int kJpegQuality = 82;
constexpr int kMaxVideoPackets = 600;
constexpr int kMaxMarkers = 20;

// FFmpeg objects of one video, freed on every way out.
struct Video {
    gallery::MediaInput input;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* latest = nullptr;
    SwsContext* scaler = nullptr;
    ~Video()
    {
        sws_freeContext(scaler);
        av_frame_free(&latest);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
};

QJsonObject metaJson(GalleryModel::Meta const& meta)
{
    QJsonArray markers;
    for (qint64 ms : meta.markers)
        markers.append(double(ms));
    return QJsonObject{{QStringLiteral("w"), meta.w},
                       {QStringLiteral("h"), meta.h},
                       {QStringLiteral("ms"), double(meta.ms)},
                       {QStringLiteral("fps"), meta.fps},
                       {QStringLiteral("markers"), markers}};
}

// The picture of a video: the frame shown at 1 s (half way through clips
// shorter than 2 s), as BGRA at the thumbnail's size. Fills the media facts
// on the way; they stay filled when the picture cannot be had.
QImage videoPicture(QString const& path, GalleryModel::Meta* meta)
{
    Video v;
    // A name that no longer stands for a regular file (a FIFO, a device, a
    // folder put in its place) is refused at once rather than read.
    if (!v.input.open(path))
        return QImage();
    AVFormatContext* const format = v.input.ctx;
    int const index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return QImage();
    AVStream* const stream = format->streams[index];
    AVCodecParameters const* const par = stream->codecpar;

    meta->w = par->width;
    meta->h = par->height;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        meta->ms = format->duration / 1000;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        meta->ms = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    else
        meta->ms = 0;
    AVRational const rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    meta->fps = rate.den > 0 ? std::round(double(rate.num) / double(rate.den) * 100.0) / 100.0 : 0.0;
    meta->markers.clear();
    for (unsigned i = 0; i < format->nb_chapters && meta->markers.size() < kMaxMarkers; ++i) {
        AVChapter const* const chapter = format->chapters[i];
        AVDictionaryEntry const* const title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        if (title && qstrcmp(title->value, "Start") == 0)
            continue;
        meta->markers.append(av_rescale_q_rnd(chapter->start, chapter->time_base, AVRational{1, 1000},
                                              AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
    }
    meta->valid = true;

    AVCodec const* const codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return QImage();
    v.decoder = avcodec_alloc_context3(codec);
    if (!v.decoder || avcodec_parameters_to_context(v.decoder, par) < 0)
        return QImage();
    v.decoder->thread_count = 2;
    if (avcodec_open2(v.decoder, codec, nullptr) < 0)
        return QImage();

    qint64 const targetMs = (meta->ms >= 1 && meta->ms <= 1999) ? meta->ms / 2 : 1000;
    int64_t target = av_rescale_q(targetMs, AVRational{1, 1000}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    if (av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(v.decoder);

    v.packet = av_packet_alloc();
    v.frame = av_frame_alloc();
    v.latest = av_frame_alloc();
    if (!v.packet || !v.frame || !v.latest)
        return QImage();
    bool reached = false;
    bool have = false;
    // Takes every frame the decoder has; true once one reaches the target.
    auto const drain = [&] {
        while (avcodec_receive_frame(v.decoder, v.frame) >= 0) {
            av_frame_unref(v.latest);
            av_frame_move_ref(v.latest, v.frame);
            have = true;
            if (v.latest->best_effort_timestamp != AV_NOPTS_VALUE && v.latest->best_effort_timestamp >= target)
                return true;
        }
        return false;
    };
    int videoPackets = 0;
    while (!reached && videoPackets < kMaxVideoPackets && av_read_frame(format, v.packet) >= 0) {
        if (v.packet->stream_index == index) {
            ++videoPackets;
            avcodec_send_packet(v.decoder, v.packet);
            reached = drain();
        }
        av_packet_unref(v.packet);
    }
    if (!reached) {
        avcodec_send_packet(v.decoder, nullptr);
        drain();
    }
    if (!have)
        return QImage();

    AVFrame const* const f = v.latest;
    if (f->width <= 0 || f->height <= 0)
        return QImage();
    QSize const size = GalleryModel::fitLongSide(QSize(f->width, f->height), kThumbSide);
    v.scaler = sws_getContext(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                              AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!v.scaler)
        return QImage();
    bool const bt709 =
        f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height >= 720);
    int const* const coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    int const fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(v.scaler, coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return QImage();
    uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    if (sws_scale(v.scaler, f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        return QImage();
    return picture;
}

QImage stillPicture(QString const& path, GalleryModel::Meta* meta)
{
    // Only a regular file: a FIFO or device in its place would block here.
    QFile file;
    if (!gallery::openRegular(path, &file))
        return QImage();
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    QSize const size = reader.size();
    meta->w = size.isValid() ? size.width() : -1;
    meta->h = size.isValid() ? size.height() : -1;
    if (size.isValid())
        reader.setScaledSize(GalleryModel::fitLongSide(size, kThumbSide));
    return reader.read();
}

} // namespace

QSize GalleryModel::fitLongSide(QSize size, int max)
{
    int const w = size.width();
    int const h = size.height();
    if (w <= 0 || h <= 0 || max >= qMax(w, h))
        return size;
    if (w >= h)
        return QSize(max, int(qint64(h) * max / w));
    return QSize(int(qint64(w) * max / h), max);
}

QByteArray GalleryModel::jpeg(QImage const& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", quality))
        return QByteArray();
    return bytes;
}

bool GalleryModel::writeFile(QString const& path, QByteArray const& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool GalleryModel::makeThumb(QString const& path, gallery::Kind kind, QString const& thumbFile,
                             QString const& metaFile, Meta* meta)
{
    Meta local;
    Meta* const m = meta ? meta : &local;
    QImage picture = gallery::isVideo(kind) ? videoPicture(path, m) : stillPicture(path, m);
    if (picture.isNull())
        return false;
    if (qMax(picture.width(), picture.height()) > kThumbSide)
        picture = picture.scaled(fitLongSide(picture.size(), kThumbSide), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    m->valid = true;
    QByteArray const json = QJsonDocument(metaJson(*m)).toJson(QJsonDocument::Compact);
    QByteArray const bytes = jpeg(picture, kJpegQuality);
    if (bytes.isEmpty() || !writeFile(thumbFile, bytes))
        return false;
    return writeFile(metaFile, json);
}

void GalleryModel::queueThumb(Item& item)
{
    item.thumbTried = true;
    QString const path = item.path;
    QString const key = item.key;
    gallery::Kind const kind = item.kind;
    QString const thumbFile = thumbPath(key);
    QString const metaFile = metaPath(key);
    QPointer<GalleryModel> model(this);
    korvel::startPooled(m_pool, [=] {
        Meta meta;
        bool const ok = makeThumb(path, kind, thumbFile, metaFile, &meta);
        korvel::postQueued(QCoreApplication::instance(), [model, path, key, meta, ok] {
            if (model)
                model->thumbDone(path, key, meta, ok);
        });
    });
}

void GalleryModel::thumbDone(QString const& path, QString const& key, Meta const& meta, bool ok)
{
    if (ok)
        m_thumbFailed.remove(key);
    else
        m_thumbFailed.insert(key);
    int index = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).path == path && m_items.at(i).key == key) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    Item& item = m_items[index];
    item.hasThumb = ok;
    if (meta.valid)
        item.meta = meta;
    if (!ok)
        qInfo("gallery: no thumbnail for %s", qUtf8Printable(item.name));
    int const row = m_rows.indexOf(index);
    if (row >= 0)
        emit dataChanged(this->index(row), this->index(row), {});
}
