// Cutting a clip by stream copy: packets are copied as they are from the
// last video key frame at or before the start, with their timestamps moved
// so that the key frame is at 0. The chosen audio tracks come along, the
// markers inside the range become the new file's chapters.
#include "studio/clipedit_detail.h"

#include "capture/dasminrecorder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace clipedit {

namespace {

using detail::tr;

AVRational const kMs{1, 1000};

// Audio read after the seek but before the key frame is held so that the
// sound that starts before the key frame and plays on after it is kept:
// files store sound somewhat ahead of the picture. At most this much of it.
constexpr qint64 kHeldSpanMs = 10000;
constexpr size_t kMaxHeld = 4096;

struct SourceChapter {
    qint64 startMs = 0;
    QByteArray title;
};

// The muxer, written under a temporary name beside `dst` that becomes `dst`
// on success; on every other way out the temporary goes.
struct Output {
    explicit Output(QString const& dst) : target(dst), temp(captureTempPath(dst, "trim")) {}
    ~Output()
    {
        if (ctx) {
            if (!(ctx->oformat->flags & AVFMT_NOFILE))
                avio_closep(&ctx->pb);
            avformat_free_context(ctx);
            if (!done)
                QFile::remove(temp);
        }
    }
    QString target;
    QString temp;
    AVFormatContext* ctx = nullptr;
    bool done = false;
};

struct Packets {
    AVPacket* packet = nullptr;
    std::deque<AVPacket*> held;
    ~Packets()
    {
        for (AVPacket*& p : held)
            av_packet_free(&p);
        av_packet_free(&packet);
    }
};

qint64 startOf(AVStream const* stream) { return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time; }

qint64 durationMs(AVPacket const* packet, AVRational timeBase)
{
    return packet->duration > 0 ? av_rescale_q(packet->duration, timeBase, kMs) : 0;
}

QByteArray nameOf(AVStream const* stream)
{
    AVDictionaryEntry const* entry = av_dict_get(stream->metadata, "title", nullptr, 0);
    if (!entry)
        entry = av_dict_get(stream->metadata, "handler_name", nullptr, 0);
    return entry ? QByteArray(entry->value) : QByteArray();
}

// The output chapters of a cut from `startMs` to `end` (source time line):
// markers inside the range, 500 ms apart at least, renumbered, with a
// "Start" chapter when the first one is not near the beginning.
std::vector<Chapter> cutChapters(std::vector<SourceChapter> const& source, qint64 startMs, qint64 end)
{
    qint64 const length = end - startMs;
    std::vector<qint64> starts;
    for (SourceChapter const& c : source) {
        qint64 const at = c.startMs - startMs;
        if (at >= 0 && at < length)
            starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<qint64> kept;
    for (qint64 at : starts) {
        if (kept.empty() || at - kept.back() > 499)
            kept.push_back(at);
    }
    std::vector<Chapter> out;
    if (kept.empty())
        return out;
    if (kept.front() > 499)
        out.push_back({0, kept.front(), QByteArrayLiteral("Start")});
    else
        kept.front() = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        qint64 const chapterEnd = i + 1 < kept.size() ? kept[i + 1] : length;
        out.push_back({kept[i], chapterEnd, QStringLiteral("Marker %1").arg(i + 1).toUtf8()});
    }
    return out;
}

bool addChapters(AVFormatContext* out, std::vector<Chapter> const& chapters)
{
    if (chapters.empty())
        return true;
    out->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!out->chapters)
        return false;
    for (size_t i = 0; i < chapters.size(); ++i) {
        AVChapter* const c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!c)
            return false;
        out->chapters[i] = c;
        out->nb_chapters = unsigned(i + 1);
        c->id = int64_t(i + 1);
        c->time_base = kMs;
        c->start = chapters[i].startMs;
        c->end = chapters[i].endMs;
        if (av_dict_set(&c->metadata, "title", chapters[i].title.constData(), 0) < 0)
            return false;
    }
    return true;
}

} // namespace

namespace {

// `names` empty: the finished cut replaces `dst`; otherwise it takes the
// first of the names that is free at the end, replacing none.
TrimResult cut(QString const& src, QString const& dst, qint64 inMs, qint64 outMs, QList<int> const& audioTracks,
               std::atomic<bool> const* cancel, std::function<void(double)> const& progress,
               std::function<QString(int)> const& names)
{
    TrimResult result;
    QString const srcName = QDir::toNativeSeparators(src);

    detail::Input in;
    if (!in.open(src, &result.error))
        return result;
    AVFormatContext* const ic = in.ctx;

    int const videoIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        result.error = tr("No video in %1").arg(srcName);
        return result;
    }
    AVStream* const video = ic->streams[videoIndex];

    qint64 const start = qMax<qint64>(inMs, 0);
    qint64 end = outMs;
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        qint64 const length = ic->duration / 1000;
        if (length != 0)
            end = qMin(end, length);
    }
    if (end <= start) {
        result.error = tr("The end must come after the start.");
        return result;
    }

    Output output(dst);
    int rc = avformat_alloc_output_context2(&output.ctx, nullptr, "mp4", output.temp.toUtf8().constData());
    if (rc < 0 || !output.ctx) {
        result.error = tr("Could not create the output file: %1").arg(avErr(rc < 0 ? rc : AVERROR(ENOMEM)));
        return result;
    }
    AVFormatContext* const oc = output.ctx;

    // Which source stream goes to which output stream (-1: not copied).
    unsigned const streamCount = ic->nb_streams;
    std::vector<int> map(streamCount, -1);
    std::vector<bool> done(streamCount, false);
    int audioNumber = 0;
    for (unsigned i = 0; i < streamCount; ++i) {
        AVStream* const st = ic->streams[i];
        bool copy = false;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            copy = audioTracks.contains(audioNumber++);
        else if (int(i) == videoIndex)
            copy = true;
        if (!copy)
            continue;
        AVStream* const os = avformat_new_stream(oc, nullptr);
        if (!os || avcodec_parameters_copy(os->codecpar, st->codecpar) < 0) {
            result.error = tr("Could not create the output streams.");
            return result;
        }
        os->codecpar->codec_tag = 0;
        if (os->codecpar->codec_id == AV_CODEC_ID_AAC && os->codecpar->frame_size < 1)
            os->codecpar->frame_size = 1024;
        os->time_base = st->time_base;
        os->disposition = st->disposition;
        if (int(i) == videoIndex && st->avg_frame_rate.num > 0)
            os->avg_frame_rate = st->avg_frame_rate;
        QByteArray const name = nameOf(st);
        if (!name.isEmpty()) {
            av_dict_set(&os->metadata, "title", name.constData(), 0);
            av_dict_set(&os->metadata, "handler_name", name.constData(), 0);
        }
        map[i] = os->index;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++result.audioTracks;
    }

    int64_t const target = startOf(video) + av_rescale_q(start, kMs, video->time_base);
    if (av_seek_frame(ic, videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);

    Packets packets;
    packets.packet = av_packet_alloc();
    if (!packets.packet) {
        result.error = tr("Out of memory.");
        return result;
    }
    AVPacket* const pkt = packets.packet;

    std::vector<SourceChapter> sourceChapters;
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
        AVChapter const* const c = ic->chapters[i];
        AVDictionaryEntry const* const title = av_dict_get(c->metadata, "title", nullptr, 0);
        QByteArray const text = title ? QByteArray(title->value) : QByteArray();
        if (text == "Start")
            continue;
        sourceChapters.push_back({av_rescale_q(c->start, c->time_base, kMs), text});
    }

    bool started = false;
    int64_t keyPts = 0;
    double lastProgress = -1.0;
    qint64 endMs = 0;

    // The time of a packet of a started copy on the source's video time line.
    auto const timeOf = [&](AVPacket const* p, int64_t* offset) {
        AVStream const* const st = ic->streams[p->stream_index];
        *offset = p->stream_index == videoIndex ? keyPts
                                                : startOf(st) + av_rescale_q(result.startMs, kMs, st->time_base);
        return av_rescale_q(p->pts - *offset, st->time_base, kMs) + result.startMs;
    };

    // Range rules, new timestamps and the write of one packet once the copy
    // has started. False with the message when writing failed.
    auto const copyPacket = [&](AVPacket* p) {
        int const index = p->stream_index;
        AVStream const* const st = ic->streams[index];
        bool const isVideo = index == videoIndex;
        int64_t offset = 0;
        qint64 t = 0;
        bool const timed = p->pts != AV_NOPTS_VALUE;
        if (timed) {
            t = timeOf(p, &offset);
            if (isVideo) {
                if (t > end) {
                    done[index] = true;
                    av_packet_unref(p);
                    return true;
                }
                endMs = t + durationMs(p, st->time_base);
            } else {
                if (t + durationMs(p, st->time_base) <= result.startMs) {
                    av_packet_unref(p);
                    return true;
                }
                if (t >= end) {
                    done[index] = true;
                    av_packet_unref(p);
                    return true;
                }
            }
        } else {
            offset = isVideo ? keyPts : startOf(st) + av_rescale_q(result.startMs, kMs, st->time_base);
        }
        if (timed)
            p->pts -= offset;
        if (p->dts != AV_NOPTS_VALUE)
            p->dts -= offset;
        p->pos = -1;
        p->stream_index = map[index];
        av_packet_rescale_ts(p, st->time_base, oc->streams[map[index]]->time_base);
        int const written = av_interleaved_write_frame(oc, p);
        if (written < 0) {
            result.error = tr("Writing the file failed: %1").arg(avErr(written));
            return false;
        }
        if (isVideo && timed && progress) {
            double const span = double(qMax<qint64>(end - result.startMs, 1));
            double const value = std::clamp(double(t - result.startMs) / span, 0.0, 1.0);
            if (value - lastProgress >= 0.02) {
                lastProgress = value;
                progress(value);
            }
        }
        return true;
    };

    auto const writeHeader = [&] {
        std::vector<Chapter> const chapters = cutChapters(sourceChapters, result.startMs, end);
        if (!addChapters(oc, chapters)) {
            result.error = tr("Out of memory.");
            return false;
        }
        result.chapters = int(chapters.size());
        // The MP4 muxer writes its tool tag from this key.
        av_dict_set(&oc->metadata, "encoding_tool", "KORVEL", 0);
        if (!(oc->oformat->flags & AVFMT_NOFILE)) {
            int const opened = avio_open(&oc->pb, output.temp.toUtf8().constData(), AVIO_FLAG_WRITE);
            if (opened < 0) {
                result.error = tr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(dst), avErr(opened));
                return false;
            }
        }
        int const header = avformat_write_header(oc, nullptr);
        if (header < 0) {
            result.error = tr("Could not write the file header: %1").arg(avErr(header));
            return false;
        }
        return true;
    };

    auto const anyWanted = [&] {
        for (unsigned i = 0; i < streamCount; ++i) {
            if (map[i] >= 0 && !done[i])
                return true;
        }
        return false;
    };

    while (anyWanted()) {
        if (cancel && cancel->load()) {
            result.error = tr("Cancelled.");
            return result;
        }
        rc = av_read_frame(ic, pkt);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            result.error = tr("Could not read %1: %2").arg(srcName, avErr(rc));
            return result;
        }
        int const index = pkt->stream_index;
        if (index < 0 || unsigned(index) >= streamCount || map[index] < 0 || done[index]) {
            av_packet_unref(pkt);
            continue;
        }
        if (!started) {
            bool const isKey =
                index == videoIndex && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE;
            if (!isKey) {
                // Sound before the key frame waits for the copy to start.
                if (index != videoIndex && pkt->pts != AV_NOPTS_VALUE) {
                    AVPacket* const kept = av_packet_alloc();
                    if (!kept) {
                        result.error = tr("Out of memory.");
                        return result;
                    }
                    av_packet_move_ref(kept, pkt);
                    packets.held.push_back(kept);
                    auto const heldMs = [&](AVPacket const* p) {
                        AVStream const* const st = ic->streams[p->stream_index];
                        return av_rescale_q(p->pts - startOf(st), st->time_base, kMs);
                    };
                    qint64 const newest = heldMs(kept);
                    while (packets.held.size() > kMaxHeld ||
                           (!packets.held.empty() && newest - heldMs(packets.held.front()) > kHeldSpanMs)) {
                        av_packet_free(&packets.held.front());
                        packets.held.pop_front();
                    }
                }
                av_packet_unref(pkt);
                continue;
            }
            keyPts = pkt->pts;
            result.startMs = av_rescale_q(pkt->pts - startOf(video), video->time_base, kMs);
            if (!writeHeader())
                return result;
            started = true;
            while (!packets.held.empty()) {
                AVPacket* p = packets.held.front();
                packets.held.pop_front();
                bool const ok = done[p->stream_index] || copyPacket(p);
                av_packet_free(&p);
                if (!ok)
                    return result;
            }
        }
        if (!copyPacket(pkt))
            return result;
        av_packet_unref(pkt);
    }

    if (!started) {
        result.error = tr("No keyframe found before the start.");
        return result;
    }
    if (oc->nb_chapters > 0) {
        AVChapter* const last = oc->chapters[oc->nb_chapters - 1];
        if (last->start < endMs - result.startMs)
            last->end = endMs - result.startMs;
    }
    rc = av_write_trailer(oc);
    if (rc < 0) {
        result.error = tr("Finishing the file failed: %1").arg(avErr(rc));
        return result;
    }
    avio_closep(&oc->pb);
    if (names) {
        // Whatever appeared at a name while the cut ran stays as it is.
        if (!claimCaptureFile(output.temp, names, &result.path, &result.error))
            return result;
    } else if (!replaceFileAtomically(output.temp, dst)) {
        result.error = tr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(dst), avErr(AVERROR(errno)));
        return result;
    } else {
        result.path = dst;
    }
    output.done = true;
    result.ok = true;
    result.endMs = endMs;
    if (progress)
        progress(1.0);
    return result;
}

} // namespace

TrimResult trim(QString const& src, QString const& dst, qint64 inMs, qint64 outMs, QList<int> const& audioTracks,
                std::atomic<bool> const* cancel, std::function<void(double)> const& progress)
{
    return cut(src, dst, inMs, outMs, audioTracks, cancel, progress, {});
}

TrimResult trimToNewFile(QString const& src, std::function<QString(int)> const& names, qint64 inMs, qint64 outMs,
                         QList<int> const& audioTracks, std::atomic<bool> const* cancel,
                         std::function<void(double)> const& progress)
{
    QString const first = names ? names(1) : QString();
    if (first.isEmpty()) {
        TrimResult result;
        result.error = tr("Could not create the output file: %1").arg(avErr(AVERROR(EINVAL)));
        return result;
    }
    return cut(src, first, inMs, outMs, audioTracks, cancel, progress, names);
}

} // namespace clipedit
