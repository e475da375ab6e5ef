// MP4 output shared by recordings, the chapter remux and replay saves; the
// packet rebaser; chapters from markers.
#include "capture/dasminrecorder_impl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#endif

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

const AVRational kMicroseconds{1, 1000000};
const AVRational kMilliseconds{1, 1000};

void freePackets(std::vector<AVPacket*>& packets)
{
    for (AVPacket*& p : packets)
        av_packet_free(&p);
    packets.clear();
}

}  // namespace

QString avErr(int code)
{
    char buf[64] = {};
    av_strerror(code, buf, sizeof(buf));
    return QString::fromUtf8(buf);
}

// ---------------------------------------------------------------------------
// Rebaser

DasminPacketRebaser::~DasminPacketRebaser()
{
    for (AVPacket*& p : held)
        av_packet_free(&p);
}

void DasminPacketRebaser::push(const AVPacket* packet, std::vector<AVPacket*>* out)
{
    if (!layout || !packet || packet->stream_index < 0 || packet->stream_index >= layout->count)
        return;
    AVPacket* clone = av_packet_clone(packet);
    if (!clone)
        return;
    const auto& stream = layout->streams[clone->stream_index];
    if (base >= 0) {
        if (accept(clone))
            out->push_back(clone);
        else
            av_packet_free(&clone);
        return;
    }
    if (!stream.isVideo) {
        held.push_back(clone);
        if (held.size() > kMaxHeld) {
            av_packet_free(&held.front());
            held.pop_front();
        }
        return;
    }
    if (!(clone->flags & AV_PKT_FLAG_KEY) || clone->pts == AV_NOPTS_VALUE) {
        av_packet_free(&clone);
        return;
    }
    base = av_rescale_q(clone->pts, stream.timeBase, kMicroseconds);
    end = base;
    accept(clone);
    out->push_back(clone);
    for (AVPacket*& p : held) {
        if (accept(p))
            out->push_back(p);
        else
            av_packet_free(&p);
    }
    held.clear();
}

bool DasminPacketRebaser::accept(AVPacket* packet)
{
    const auto& stream = layout->streams[packet->stream_index];
    const AVRational tb = stream.timeBase;
    const qint64 b = av_rescale_q(base, kMicroseconds, tb);
    if (packet->pts != AV_NOPTS_VALUE) {
        if (!stream.isVideo) {
            const qint64 duration = packet->duration > 0 ? packet->duration : 1024;
            if (packet->pts + duration <= b)
                return false;
        }
        packet->pts -= b;
        const qint64 t = packet->pts + std::max<qint64>(packet->duration, 0);
        end = std::max<qint64>(end, base + av_rescale_q(t, tb, kMicroseconds));
    }
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= b;
    return true;
}

// ---------------------------------------------------------------------------
// Chapters

std::vector<Chapter> makeChapters(std::vector<qint64> markers, qint64 durationMs)
{
    std::sort(markers.begin(), markers.end());
    std::vector<qint64> kept;
    for (qint64 m : markers) {
        if (m < 0)
            m = 0;
        if (m >= durationMs)
            continue;
        if (kept.empty() || m - kept.back() > 999)
            kept.push_back(m);
    }
    std::vector<Chapter> chapters;
    if (kept.empty() || durationMs <= 0)
        return chapters;
    if (kept.front() > 499)
        chapters.push_back({0, kept.front(), QByteArrayLiteral("Start")});
    else
        kept.front() = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const qint64 end = i + 1 < kept.size() ? kept[i + 1] : durationMs;
        chapters.push_back({kept[i], end, QStringLiteral("Marker %1").arg(i + 1).toUtf8()});
    }
    return chapters;
}

// ---------------------------------------------------------------------------
// Stream descriptions

std::vector<StreamDesc> describe(const DasminEncodedLayout& layout, bool copy)
{
    std::vector<StreamDesc> out;
    for (int i = 0; i < layout.count; ++i) {
        const auto& s = layout.streams[i];
        if (!s.codecpar)
            return {};
        StreamDesc d;
        if (copy) {
            AVCodecParameters* par = avcodec_parameters_alloc();
            if (!par)
                return {};
            if (avcodec_parameters_copy(par, s.codecpar) < 0) {
                avcodec_parameters_free(&par);
                return {};
            }
            d.par.reset(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
        } else {
            d.par = std::shared_ptr<AVCodecParameters>(s.codecpar, [](AVCodecParameters*) {});
        }
        d.timeBase = s.timeBase;
        d.title = s.title ? QByteArray(s.title) : QByteArray();
        d.disposition = s.disposition;
        d.isVideo = s.isVideo;
        d.fps = layout.fps;
        d.sideData = s.sideData;
        out.push_back(std::move(d));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Files

bool captureFolderRefused(int errnoValue)
{
    switch (errnoValue) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
        return true;
    default:
        return false;
    }
}

#ifdef _WIN32
namespace {

// The errno value of a file-creation error of Windows: a refusal is an
// access denial; the others keep their own meaning.
int errnoOfWindowsError(DWORD e)
{
    switch (e) {
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return ENOENT;
    }
}

}  // namespace
#endif

namespace {

constexpr int kCaptureNameTries = 10000;

// The n-th name tried for a capture file: the wanted one, then
// "<base> (n).<ext>" from 2 on.
QString captureNameCandidate(const QFileInfo& wanted, int n)
{
    if (n <= 1)
        return wanted.absoluteFilePath();
    const QString suffix = wanted.suffix();
    return wanted.absolutePath() + QLatin1Char('/') + wanted.completeBaseName() + QStringLiteral(" (%1)").arg(n) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

}  // namespace

bool reserveCaptureFile(const QString& wanted, QString* reserved, QString* error, bool* blocked)
{
    if (blocked)
        *blocked = false;
    const QFileInfo info(wanted);
    for (int n = 1; n < kCaptureNameTries; ++n) {
        const QString candidate = captureNameCandidate(info, n);
#ifdef _WIN32
        HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(candidate).utf16()), GENERIC_WRITE,
                               0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            *reserved = candidate;
            return true;
        }
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
            continue;
        const int code = AVERROR(errnoOfWindowsError(e));
#else
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            *reserved = candidate;
            return true;
        }
        if (errno == EEXIST)
            continue;
        const int code = AVERROR(errno);
#endif
        // Only a refusal sends the user to another folder; a full disk or a
        // bad name fails there too and is reported as what it is.
        if (blocked)
            *blocked = captureFolderRefused(AVUNERROR(code));
        if (error)
            *error = dasminTr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(candidate), avErr(code));
        return false;
    }
    if (error)
        *error = dasminTr("Could not open %1 for writing: %2")
                     .arg(QDir::toNativeSeparators(wanted), avErr(AVERROR(EEXIST)));
    return false;
}

bool replaceFileAtomically(const QString& source, const QString& target)
{
#ifdef _WIN32
    return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(source).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

QString captureTempPath(const QString& target, const char* purpose)
{
    return target + QStringLiteral(".%1.%2.tmp").arg(QCoreApplication::applicationPid()).arg(QLatin1String(purpose));
}

namespace {

// Renames without replacing: 0, or an errno value (EEXIST when `to` exists).
int renameNoReplace(const QString& from, const QString& to)
{
#ifdef _WIN32
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()), MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD e = GetLastError();
    return (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) ? EEXIST : errnoOfWindowsError(e);
#else
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(a.constData(), b.constData()) != 0)
        return errno;
    ::unlink(a.constData());
    return 0;
#endif
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Our own id on a file found at start-up: an earlier process had it.
    if (pid == QCoreApplication::applicationPid())
        return false;
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

bool claimCaptureFile(const QString& temp, const QString& wanted, QString* claimed, QString* error)
{
    const QFileInfo info(wanted);
    return claimCaptureFile(
        temp, [&info](int n) { return n < kCaptureNameTries ? captureNameCandidate(info, n) : QString(); }, claimed,
        error);
}

bool claimCaptureFile(const QString& temp, const std::function<QString(int)>& candidates, QString* claimed,
                      QString* error)
{
    QString first;
    for (int n = 1;; ++n) {
        const QString candidate = candidates(n);
        if (candidate.isEmpty())
            break;
        if (first.isEmpty())
            first = candidate;
        const int e = renameNoReplace(temp, candidate);
        if (e == 0) {
            *claimed = candidate;
            return true;
        }
        if (e == EEXIST)
            continue;
        if (error)
            *error = dasminTr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(candidate), avErr(AVERROR(e)));
        return false;
    }
    if (error)
        *error = dasminTr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(first), avErr(AVERROR(EEXIST)));
    return false;
}

int removeLeftoverCaptureTemps(const QString& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.(\\d+)\\.(?:replay|markers)(?: \\(\\d+\\))?\\.tmp$"));
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch() || processRunning(m.captured(1).toLongLong()))
            continue;
        if (QFile::remove(dir.filePath(name))) {
            ++removed;
            qCInfo(lcRec).noquote() << "removed a temporary left by an earlier run:"
                                    << QDir::toNativeSeparators(dir.filePath(name));
        }
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Mp4Writer

Mp4Writer::~Mp4Writer()
{
    close();
}

void Mp4Writer::close()
{
    if (!ctx)
        return;
    if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
        avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    ctx = nullptr;
}

bool Mp4Writer::open(const QString& p, const std::vector<StreamDesc>& streams, bool fragmented,
                     const std::vector<Chapter>& chapters, QString* error, bool* blocked)
{
    path = p;
    if (blocked)
        *blocked = false;
    const QByteArray utf8 = p.toUtf8();
    int rc = avformat_alloc_output_context2(&ctx, nullptr, "mp4", utf8.constData());
    if (rc < 0 || !ctx) {
        *error = dasminTr("Could not create the output file: %1").arg(avErr(rc < 0 ? rc : AVERROR(ENOMEM)));
        return false;
    }
    for (const StreamDesc& d : streams) {
        AVStream* st = avformat_new_stream(ctx, nullptr);
        if (!st || !d.par || avcodec_parameters_copy(st->codecpar, d.par.get()) < 0) {
            *error = dasminTr("Could not create the output streams.");
            return false;
        }
        st->codecpar->codec_tag = 0;
        st->time_base = d.timeBase;
        if (d.isVideo && d.fps > 0)
            st->avg_frame_rate = AVRational{d.fps, 1};
        st->disposition = d.disposition;
        if (!d.title.isEmpty()) {
            av_dict_set(&st->metadata, "title", d.title.constData(), 0);
            av_dict_set(&st->metadata, "handler_name", d.title.constData(), 0);
        }
        for (const DasminSideData& sd : d.sideData) {
            auto* data = static_cast<uint8_t*>(av_malloc(size_t(sd.data.size())));
            if (!data) {
                *error = dasminTr("Out of memory.");
                return false;
            }
            memcpy(data, sd.data.constData(), size_t(sd.data.size()));
            if (av_stream_add_side_data(st, AVPacketSideDataType(sd.type), data, size_t(sd.data.size())) < 0) {
                av_free(data);
                *error = dasminTr("Out of memory.");
                return false;
            }
        }
        timeBases.push_back(d.timeBase);
    }
    if (!chapters.empty()) {
        ctx->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
        if (!ctx->chapters) {
            *error = dasminTr("Out of memory.");
            return false;
        }
        for (size_t i = 0; i < chapters.size(); ++i) {
            auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!ch) {
                *error = dasminTr("Out of memory.");
                return false;
            }
            ch->id = qint64(i + 1);
            ch->time_base = kMilliseconds;
            ch->start = chapters[i].startMs;
            ch->end = chapters[i].endMs;
            av_dict_set(&ch->metadata, "title", chapters[i].title.constData(), 0);
            ctx->chapters[i] = ch;
            ctx->nb_chapters++;
        }
    }
    av_dict_set(&ctx->metadata, "encoder", "KORVEL", 0);
    if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&ctx->pb, utf8.constData(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            if (blocked)
                *blocked = captureFolderRefused(AVUNERROR(rc));
            *error = dasminTr("Could not open %1 for writing: %2").arg(QDir::toNativeSeparators(p), avErr(rc));
            return false;
        }
    }
    AVDictionary* opts = nullptr;
    if (fragmented) {
        av_dict_set(&opts, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
        // A fragment also ends after a second without a key frame: a still
        // picture gives fewer frames per second, so a group of pictures can
        // last far longer than its nominal two seconds.
        av_dict_set(&opts, "frag_duration", "1000000", 0);
        // A fragmented file is only worth its name if each fragment is on
        // disk once it is complete: a crash must not take the last seconds
        // (or, with a still picture, the whole file) with the write buffer.
        // The MP4 muxer keeps a fragment's samples to itself until it ends
        // and then writes the fragment out in one go, so flushing after every
        // packet costs one write per fragment and nothing between.
        ctx->flush_packets = 1;
    }
    rc = avformat_write_header(ctx, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        *error = dasminTr("Could not write the file header: %1").arg(avErr(rc));
        return false;
    }
    if (fragmented && ctx->pb)
        avio_flush(ctx->pb);
    headerWritten = true;
    return true;
}

int Mp4Writer::writePacket(AVPacket* pkt)
{
    if (!ctx || pkt->stream_index < 0 || pkt->stream_index >= int(timeBases.size())) {
        av_packet_unref(pkt);
        return 0;
    }
    const AVRational in = timeBases[size_t(pkt->stream_index)];
    if (pkt->pts != AV_NOPTS_VALUE) {
        const qint64 endTs = pkt->pts + std::max<qint64>(pkt->duration, 0);
        maxEndMs = std::max<qint64>(maxEndMs, av_rescale_q(endTs, in, kMilliseconds));
    }
    av_packet_rescale_ts(pkt, in, ctx->streams[pkt->stream_index]->time_base);
    return av_interleaved_write_frame(ctx, pkt);
}

bool Mp4Writer::finish(QString* error)
{
    if (!ctx)
        return false;
    bool ok = true;
    if (headerWritten) {
        if (ctx->nb_chapters > 0) {
            AVChapter* last = ctx->chapters[ctx->nb_chapters - 1];
            if (last->start < maxEndMs)
                last->end = maxEndMs;
        }
        const int rc = av_write_trailer(ctx);
        if (rc < 0) {
            ok = false;
            if (error)
                *error = dasminTr("Finishing the file failed: %1").arg(avErr(rc));
        }
    }
    close();
    return ok;
}

// ---------------------------------------------------------------------------
// Chapter remux

bool remuxWithChapters(const QString& path, const QString& tempPath, const std::vector<Chapter>& chapters,
                       const std::atomic<bool>& cancel, QString* error)
{
    AVFormatContext* in = nullptr;
    const QString native = QDir::toNativeSeparators(path);
    int rc = avformat_open_input(&in, path.toUtf8().constData(), nullptr, nullptr);
    if (rc >= 0)
        rc = avformat_find_stream_info(in, nullptr);
    if (rc < 0) {
        *error = dasminTr("Could not read %1: %2").arg(native, avErr(rc));
        avformat_close_input(&in);
        return false;
    }

    std::vector<StreamDesc> descs;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = in->streams[i];
        StreamDesc d;
        AVCodecParameters* par = st->codecpar;
        if (par->codec_id == AV_CODEC_ID_AAC && par->frame_size < 1)
            par->frame_size = 1024;
        d.par = std::shared_ptr<AVCodecParameters>(par, [](AVCodecParameters*) {});
        d.timeBase = st->time_base;
        d.disposition = st->disposition;
        d.isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
        if (d.isVideo) {
            const AVRational fr = st->avg_frame_rate;
            if (fr.num > 0 && fr.den > 0)
                d.fps = int(std::lround(av_q2d(fr)));
        } else if (i >= 1 && i <= 3) {
            d.title = QByteArray(kTrackTitles[i - 1]);
        }
        for (int k = 0; k < st->nb_side_data; ++k)
            d.sideData.push_back({int(st->side_data[k].type),
                                  QByteArray(reinterpret_cast<const char*>(st->side_data[k].data),
                                             qsizetype(st->side_data[k].size))});
        descs.push_back(std::move(d));
    }

    bool ok = false;
    {
        Mp4Writer out;
        AVPacket* pkt = nullptr;
        if (!out.open(tempPath, descs, false, chapters, error)) {
            // error set by open
        } else if (!(pkt = av_packet_alloc())) {
            *error = dasminTr("Out of memory.");
        } else {
            for (;;) {
                if (cancel.load()) {
                    *error = dasminTr("Cancelled.");
                    break;
                }
                rc = av_read_frame(in, pkt);
                if (rc == AVERROR_EOF) {
                    ok = out.finish(error);
                    break;
                }
                if (rc < 0) {
                    *error = dasminTr("Could not read %1: %2").arg(native, avErr(rc));
                    break;
                }
                if (pkt->stream_index >= int(out.timeBases.size())) {
                    av_packet_unref(pkt);
                    continue;
                }
                rc = out.writePacket(pkt);
                av_packet_unref(pkt);
                if (rc < 0) {
                    *error = dasminTr("Writing the file failed: %1").arg(avErr(rc));
                    break;
                }
            }
        }
        av_packet_free(&pkt);
        out.close();
    }
    avformat_close_input(&in);
    if (!ok)
        QFile::remove(tempPath);
    return ok;
}

// ---------------------------------------------------------------------------
// Replay file

bool writePacketsFile(const QString& path, const DasminEncodedLayout& layout, const std::vector<StreamDesc>& streams,
                      const std::vector<AVPacket*>& packets, const std::vector<qint64>& markers,
                      const std::atomic<bool>& cancel, QString* error, bool* blocked)
{
    if (blocked)
        *blocked = false;
    if (packets.empty()) {
        *error = dasminTr("The replay buffer is still empty.");
        return false;
    }
    std::vector<AVPacket*> ready;
    DasminPacketRebaser rebaser;
    rebaser.layout = &layout;
    for (const AVPacket* p : packets)
        rebaser.push(p, &ready);
    if (rebaser.base < 0) {
        freePackets(ready);
        *error = dasminTr("The replay buffer is still empty.");
        return false;
    }
    std::vector<qint64> markersMs;
    for (qint64 m : markers)
        markersMs.push_back((m - rebaser.base) / 1000);
    const std::vector<Chapter> chapters = makeChapters(markersMs, (rebaser.end - rebaser.base) / 1000);

    Mp4Writer out;
    bool ok = false;
    if (out.open(path, streams, false, chapters, error, blocked)) {
        bool broken = false;
        for (AVPacket* p : ready) {
            if (cancel.load()) {
                *error = dasminTr("Cancelled.");
                broken = true;
                break;
            }
            const int rc = out.writePacket(p);
            if (rc < 0) {
                *error = dasminTr("Writing the file failed: %1").arg(avErr(rc));
                broken = true;
                break;
            }
        }
        freePackets(ready);
        if (!broken)
            ok = out.finish(error);
    }
    freePackets(ready);
    out.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}
