// What a media file is (for the layers the studio adds and the timeline's
// information) and the preview mix's level meter, read in the background and
// looked up many times a second by the stage meter.
#include "studio/zuzudavazu.h"

#include "studio/inputpolicy.h"
#include "studio/zuzudavazu_detail.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QThreadPool>
#include <QUrl>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace zuzu::detail {

QString codecName(int codecId)
{
    AVCodecID const id = AVCodecID(codecId);
    switch (id) {
    case AV_CODEC_ID_H264: return QStringLiteral("H.264");
    case AV_CODEC_ID_HEVC: return QStringLiteral("HEVC");
    case AV_CODEC_ID_VP9: return QStringLiteral("VP9");
    case AV_CODEC_ID_AV1: return QStringLiteral("AV1");
    case AV_CODEC_ID_AAC: return QStringLiteral("AAC");
    case AV_CODEC_ID_MP3: return QStringLiteral("MP3");
    case AV_CODEC_ID_OPUS: return QStringLiteral("Opus");
    default: return QString::fromLatin1(avcodec_get_name(id)).toUpper();
    }
}

bool isImageFile(QString const& path)
{
    static QStringList const suffixes {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("bmp"),
                                       QStringLiteral("jpeg"), QStringLiteral("webp")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

Probe probe(QString const& path)
{
    Probe p;
    AVFormatContext* ctx = nullptr;
    if (inputpolicy::open(&ctx, path.toUtf8().constData()) < 0)
        return p;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return p;
    }
    p.ok = true;
    p.ms = ctx->duration > 0 ? ctx->duration / (AV_TIME_BASE / 1000) : 0;
    p.bitRate = ctx->bit_rate;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream const* s = ctx->streams[i];
        AVCodecParameters const* par = s->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) || p.hasVideo)
                continue;
            p.hasVideo = true;
            p.w = par->width;
            p.h = par->height;
            AVRational const rate = s->avg_frame_rate.num < 1 ? s->r_frame_rate : s->avg_frame_rate;
            p.fps = rate.den < 1 ? 0.0 : double(rate.num) / rate.den;
            p.vcodec = codecName(int(par->codec_id));
            if (char const* name = av_get_pix_fmt_name(AVPixelFormat(par->format)))
                p.pix = QString::fromLatin1(name);
            p.hdr = par->color_trc == AVCOL_TRC_SMPTE2084 || par->color_trc == AVCOL_TRC_ARIB_STD_B67;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (p.audioTracks++ == 0) {
                p.hasAudio = true;
                p.acodec = codecName(int(par->codec_id));
                p.channels = par->ch_layout.nb_channels;
                p.sampleRate = par->sample_rate;
            }
        }
    }
    avformat_close_input(&ctx);
    return p;
}

} // namespace zuzu::detail

namespace {

using zuzu::detail::Probe;
using zuzu::detail::isImageFile;
using zuzu::detail::probe;

struct Meter {
    QList<float> left;
    QList<float> right;
};

quint32 le32(char const* b) { return qFromLittleEndian<quint32>(b); }
quint16 le16(char const* b) { return qFromLittleEndian<quint16>(b); }

// The left and right peaks per 10 ms of a 16-bit PCM WAV file; empty lists
// for anything else.
Meter readMeter(QString const& path)
{
    Meter m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    QByteArray const head = f.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return m;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    qint64 dataLength = -1;
    for (;;) {
        QByteArray const chunk = f.read(8);
        if (chunk.size() < 8)
            return m;
        QByteArray const id = chunk.left(4);
        quint32 const size = le32(chunk.constData() + 4);
        if (id == "fmt ") {
            // Only the first 16 bytes matter; a chunk that says it is larger
            // is passed over, not read into memory.
            qint64 const start = f.pos();
            QByteArray const fmt = f.read(std::min<qint64>(size, 64));
            if (fmt.size() >= 16) {
                channels = le16(fmt.constData() + 2);
                rate = int(le32(fmt.constData() + 4));
                bits = le16(fmt.constData() + 14);
            }
            if (!f.seek(start + qint64(size) + (size & 1)))
                return m;
        } else if (id == "data") {
            bool const toEnd = size == 0 || size == 0xFFFFFFFFu;
            dataLength = toEnd ? f.size() - f.pos() : qint64(size);
            if (channels == 0 || rate <= 0 || bits != 16 || (toEnd && dataLength <= 0))
                return m;
            break;
        } else if (!f.seek(f.pos() + qint64(size) + (size & 1))) {
            return m;
        }
    }

    int const perBin = rate >= 200 ? rate / 100 : 1;
    int const frameBytes = channels * 2;
    qint64 const blockBytes = channels == 1 ? 96000 : qint64(frameBytes) * 48000;
    float peakL = 0;
    float peakR = 0;
    int inBin = 0;
    qint64 left = dataLength;
    QByteArray carry; // a sample frame split across two reads
    while (left > 0) {
        QByteArray block = f.read(std::min(left, blockBytes));
        if (block.isEmpty())
            break;
        left -= block.size();
        if (!carry.isEmpty()) {
            block.prepend(carry);
            carry.clear();
        }
        qint64 const whole = block.size() / frameBytes * frameBytes;
        carry = block.mid(whole);
        char const* at = block.constData();
        for (qint64 off = 0; off < whole; off += frameBytes) {
            float const l = std::abs(float(qint16(le16(at + off)))) / 32768.0f;
            peakL = std::max(peakL, l);
            if (channels > 1)
                peakR = std::max(peakR, std::abs(float(qint16(le16(at + off + 2)))) / 32768.0f);
            if (++inBin == perBin) {
                m.left << peakL;
                m.right << (channels > 1 ? peakR : peakL);
                peakL = peakR = 0;
                inBin = 0;
            }
        }
    }
    if (inBin > 0) {
        m.left << peakL;
        m.right << (channels > 1 ? peakR : peakL);
    }
    return m;
}

} // namespace

QVariantMap ZuzuDavazu::mediaInfo(QString const& pathOrUrl) const
{
    QString const path = pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
        ? QUrl(pathOrUrl).toLocalFile()
        : pathOrUrl;
    QFileInfo const info(path);
    QVariantMap map {
        {QStringLiteral("ok"), false},
        {QStringLiteral("name"), info.fileName()},
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString()},
        {QStringLiteral("path"), path},
    };
    if (path.isEmpty() || !info.exists())
        return map;
    if (isImageFile(path)) {
        QSize const size = QImageReader(path).size();
        map[QStringLiteral("ok")] = size.isValid() && !size.isEmpty();
        map[QStringLiteral("isImage")] = true;
        map[QStringLiteral("hasVideo")] = true;
        map[QStringLiteral("hasAudio")] = false;
        map[QStringLiteral("w")] = size.isValid() ? size.width() : 0;
        map[QStringLiteral("h")] = size.isValid() ? size.height() : 0;
        map[QStringLiteral("ms")] = 0;
        return map;
    }
    Probe const p = probe(path);
    map[QStringLiteral("ok")] = p.ok && (p.hasVideo || p.hasAudio);
    map[QStringLiteral("isImage")] = false;
    map[QStringLiteral("hasVideo")] = p.hasVideo;
    map[QStringLiteral("hasAudio")] = p.hasAudio;
    map[QStringLiteral("w")] = p.w;
    map[QStringLiteral("h")] = p.h;
    map[QStringLiteral("ms")] = p.ms;
    map[QStringLiteral("fps")] = p.fps;
    map[QStringLiteral("vcodec")] = p.vcodec;
    map[QStringLiteral("acodec")] = p.acodec;
    map[QStringLiteral("pix")] = p.pix;
    map[QStringLiteral("kbps")] = p.bitRate / 1000.0;
    map[QStringLiteral("audioTracks")] = p.audioTracks;
    map[QStringLiteral("channels")] = p.channels;
    map[QStringLiteral("sampleRate")] = p.sampleRate;
    map[QStringLiteral("hdr")] = p.hdr;
    map[QStringLiteral("bytes")] = double(info.size());
    return map;
}

void ZuzuDavazu::loadMeter(QString const& path, qint64 startMs, int request)
{
    QPointer<ZuzuDavazu> const self(this);
    QThreadPool::globalInstance()->start([self, path, startMs, request] {
        Meter m = readMeter(path);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, m = std::move(m), startMs, request]() mutable {
            if (self)
                self->installMeter(std::move(m.left), std::move(m.right), startMs, request);
        });
    });
}

void ZuzuDavazu::installMeter(QList<float> left, QList<float> right, qint64 startMs, int request)
{
    if (request != m_mixRequest)
        return;
    m_meterL = std::move(left);
    m_meterR = std::move(right);
    m_meterStartMs = startMs;
    qInfo("studio: meter %lld bins", static_cast<long long>(m_meterL.size()));
    emit meterReady();
}

QVariantList ZuzuDavazu::meterAt(qlonglong ms, int windowMs) const
{
    qint64 const bin = (ms - m_meterStartMs) / 10;
    qint64 const w = windowMs / 10;
    qint64 const first = std::max<qint64>(0, bin - std::max<qint64>(w - 1, 0));
    if (bin < first)
        return {0.0, 0.0};
    float left = 0;
    float right = 0;
    for (qint64 i = first; i <= bin && i < m_meterL.size(); ++i) {
        left = std::max(left, m_meterL.at(i));
        right = std::max(right, m_meterR.at(i));
    }
    return {double(left), double(right)};
}
