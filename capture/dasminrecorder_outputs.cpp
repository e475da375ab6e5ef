// The recorder's own outputs: recordings to MP4 with markers, and Instant
// Replay with its ring and saves.
#include "capture/dasminrecorder_impl.h"
#include "platform/platform_texts.h"
#include "capture/handoff.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const AVRational kMicroseconds{1, 1000000};

QString controlledFolderHint()
{
    return QString::fromUtf8(korvel::platform::platform_texts().blocked_folder_advice);
}

QString folderOf(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording

bool DasminRecorder::FileSink::write(const AVPacket* packet)
{
    if (failed.load())
        return false;
    rebaser.push(packet, &out);
    for (size_t i = 0; i < out.size(); ++i) {
        const int rc = writer.writePacket(out[i]);
        if (rc < 0) {
            error = dasminTr("Writing the file failed: %1").arg(avErr(rc));
            for (AVPacket*& p : out)
                av_packet_free(&p);
            out.clear();
            failed.store(true);
            return false;
        }
    }
    for (AVPacket*& p : out)
        av_packet_free(&p);
    out.clear();
    return true;
}

bool DasminRecorder::start(const DasminRecConfig& config, QString* error)
{
    folderBlocked = false;
    auto refuse = [&](const QString& text) {
        qCWarning(lcRec).noquote() << "recording start failed:" << text;
        if (error)
            *error = text;
        setLastError(text);
        return false;
    };
    if (recording_ || fileSink_ || busy_)
        return refuse(tr("Already recording."));

    const bool hadRing = bool(ring_);
    bool restarted = false;
    if (pipeline_ && pipeline_->config.hdr != config.hdr && externalSinks_.empty() && taps_.empty()) {
        qCInfo(lcRec).noquote() << "recording: restarting pipeline for" << (config.hdr ? "HDR" : "SDR")
                                << "(replay buffer reset)";
        shutdownPipeline();
        restarted = true;
    }
    const bool shared = bool(pipeline_);

    QString text;
    QString created;  // the file this call made, the only one it may remove
    bool blocked = false;
    auto cleanUp = [&] {
        if (!created.isEmpty())
            QFile::remove(created);
        if (!shared)
            stopPipelineIfUnused();
    };

    if (!ensurePipeline(config, &text)) {
        cleanUp();
        return refuse(text);
    }
    if (hadRing && restarted) {
        auto ring = std::make_shared<ReplayRing>();
        ring->layout = &pipeline_->layout;
        ring->keepUs = qint64(replaySeconds_) * 1000000;
        ring_ = ring;
        attachSink(ring);
        replayActive_ = true;
        emit replayActiveChanged();
    }

    auto sink = std::make_shared<FileSink>();
    sink->rebaser.layout = &pipeline_->layout;
    const QString dir = QFileInfo(config.path).absolutePath();
    bool ok = false;
    if (config.path.isEmpty()) {
        text = tr("Could not create the output file: %1").arg(avErr(AVERROR(EINVAL)));
    } else if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable()) {
        text = tr("Can't write to %1.").arg(QDir::toNativeSeparators(dir));
        blocked = true;
    } else if (reserveCaptureFile(config.path, &created, &text, &blocked)) {
        sink->path = created;
        sink->held.hold(created);
        sink->fallbackFolder = config.fallbackFolder;
        ok = sink->writer.open(created, describe(pipeline_->layout, false), true, {}, &text, &blocked);
        if (!ok)
            sink->writer.close();
    }
    if (!ok) {
        folderBlocked = blocked;
        if (blocked)
            text += QLatin1Char(' ') + controlledFolderHint();
        cleanUp();
        return refuse(text);
    }

    fileSink_ = sink;
    attachSink(sink);
    seconds_ = 0;
    recordingStartMs_ = QDateTime::currentMSecsSinceEpoch();
    lastError_.clear();
    recording_ = true;
    secondsTimer_.start();
    qCInfo(lcRec).noquote() << "recording started:" << sink->path << description_
                            << (shared ? "(shared pipeline)" : "(new pipeline)");
    emit secondsChanged();
    emit lastErrorChanged();
    emit recordingChanged();
    return true;
}

QString DasminRecorder::recordingPath() const { return fileSink_ ? fileSink_->path : QString(); }

void DasminRecorder::stop()
{
    if (!fileSink_)
        return;
    if (!ring_ && externalSinks_.empty() && taps_.empty()) {
        shutdownPipeline();
        return;
    }
    std::shared_ptr<FileSink> sink = std::move(fileSink_);
    fileSink_.reset();
    recording_ = false;
    secondsTimer_.stop();
    // The pictures pushed before the stop that are still inside the encoder
    // are the file's: it ends once the pipeline thread has given it their
    // packets (filesEnded), not here without them. With no other taker of
    // the encoder's packets (the raw taps want pictures) the encoder is
    // drained into the file; with others (the replay, outside outputs) the
    // file takes its packets up to its last picture.
    endingFiles_.push_back(sink);
    {
        std::lock_guard<std::mutex> lock(pipeline_->queueMutex);
        pipeline_->ending.push_back({sink, pipeline_->videoQueue.size()});
    }
    pipeline_->wake.notify_one();
    emit recordingChanged();
}

void DasminRecorder::filesEnded(quint64 generation, const std::vector<const DasminPacketSink*>& files)
{
    // Files of a pipeline that is gone were ended by its shutdown.
    if (!pipeline_ || pipeline_->generation != generation)
        return;
    for (const DasminPacketSink* file : files) {
        auto it = std::find_if(endingFiles_.begin(), endingFiles_.end(),
                               [file](const auto& f) { return f.get() == file; });
        if (it == endingFiles_.end())
            continue;
        std::shared_ptr<FileSink> sink = *it;
        endingFiles_.erase(it);
        finishFile(sink, false);
    }
}

bool DasminRecorder::finishFile(const std::shared_ptr<FileSink>& sink, bool flushed)
{
    const bool writeFailed = sink->failed.load();
    // The pipeline stops dispatching at its failure, so the file ends there.
    if (pipeline_ && pipeline_->failed.load())
        sink->pipelineFailed = true;
    QString finishError;
    const bool ok = sink->writer.finish(&finishError);
    // Whether the path still names the file written: a folder removed while
    // recording takes the name away, not the content.
    const bool named = sink->held.held() ? sink->held.isNamedBy(sink->path) : QFileInfo::exists(sink->path);
    // A file without a picture goes (only when the name is still its own);
    // one that stays is kept under its name or rescued.
    const bool kept = writeFailed || sink->rebaser.base >= 0;
    if (!kept) {
        sink->held.release();
        if (named)
            QFile::remove(sink->path);
    }
    QString rescueNote;
    if (kept && !named) {
        const QString from = sink->path;
        const QString folder = QDir::toNativeSeparators(folderOf(from));
        QString error = tr("no other folder to keep it in");
        QString to;
        if (sink->held.held() && !sink->fallbackFolder.isEmpty())
            to = sink->held.copyInto(sink->fallbackFolder, QFileInfo(from).fileName(), &error);
        sink->held.release();
        if (to.isEmpty()) {
            const QString text = tr("The folder %1 was removed while recording, and the recording couldn't be saved "
                                    "anywhere else (%2). The recording is lost.")
                                     .arg(folder, error);
            qCWarning(lcRec).noquote() << "recording lost:" << from << "(its folder was removed while recording)"
                                       << error;
            sink->reported = true;
            setLastError(text);
            emit failed(text);
            return false;
        }
        qCWarning(lcRec).noquote() << "recording's folder was removed while recording:" << from << "kept as" << to;
        sink->path = to;
        rescueNote = tr("The folder %1 was removed while recording, so the recording was saved in %2 instead.")
                         .arg(folder, QDir::toNativeSeparators(folderOf(to)));
        emit rescued(from, to);
    }
    sink->held.release();

    if (writeFailed) {
        if (!sink->reported) {
            sink->reported = true;
            setLastError(sink->error);
            emit failed(sink->error);
        }
        if (!rescueNote.isEmpty())
            emit notice(rescueNote, sink->path);
        if (!sink->markers.empty())
            qCWarning(lcRec).noquote() << "recording ended by a write failure:" << sink->path << "kept as written,"
                                       << sink->markers.size() << "marker(s) not added";
        return true;
    }
    if (sink->rebaser.base < 0) {
        if (sink->pipelineFailed) {
            // The failure itself is reported by the pipeline's failure path.
            qCWarning(lcRec).noquote() << "recording ended by a pipeline failure before any picture:"
                                       << sink->path << "removed";
        } else {
            emit failed(tr("Nothing was recorded."));
        }
        return false;
    }
    if (!ok) {
        setLastError(finishError);
        emit failed(finishError);
        if (!rescueNote.isEmpty())
            emit notice(rescueNote, sink->path);
        return true;
    }

    const qint64 base = sink->rebaser.base;
    std::vector<qint64> markersMs;
    for (qint64 m : sink->markers)
        markersMs.push_back((m - base) / 1000);
    const std::vector<Chapter> chapters = makeChapters(markersMs, (sink->rebaser.end - base) / 1000);
    const char* how = sink->pipelineFailed ? "(cut short by a pipeline failure)"
                      : flushed                ? "(pipeline flushed)"
                                               : "(pipeline continues)";
    qCInfo(lcRec).noquote() << "recording finished:" << sink->path << how << "markers" << sink->markers.size();

    const QString path = sink->path;
    if (chapters.empty()) {
        lastPath_ = path;
        emit lastPathChanged();
        emit saved(path);
        if (!rescueNote.isEmpty())
            emit notice(rescueNote, path);
        return true;
    }

    runJob([this, path, chapters, rescueNote](const std::atomic<bool>& cancel) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        QString temp;
        bool ok = false;
        if (reserveCaptureFile(captureTempPath(path, "markers"), &temp, &error)) {
            ok = remuxWithChapters(path, temp, chapters, cancel, &error);
            // One rename replaces the original, so one of the two files is
            // complete at every moment.
            if (ok && !replaceFileAtomically(temp, path)) {
                ok = false;
                error = dasminTr("Could not replace %1.").arg(QDir::toNativeSeparators(path));
                QFile::remove(temp);
            }
        }
        qCInfo(lcRec).noquote() << "markers: remux" << (ok ? "ok" : "failed") << path << chapters.size()
                                << "chapters" << timer.elapsed() << "ms" << error;
        if (cancel.load()) {
            qCWarning(lcRec).noquote() << "markers: remux cancelled at shutdown;" << path << "kept without its"
                                       << chapters.size() << "chapter(s)";
            return;
        }
        korvel::postQueued(
            this,
            [this, path, ok, error, rescueNote] {
                lastPath_ = path;
                emit lastPathChanged();
                if (!ok)
                    emit notice(tr("The recording was saved, but its markers couldn't be added: %1").arg(error),
                                path);
                emit saved(path);
                if (!rescueNote.isEmpty())
                    emit notice(rescueNote, path);
            });
    });
    return true;
}

bool DasminRecorder::addMarker()
{
    if (!pipeline_ || (!fileSink_ && !ring_)) {
        emit failed(tr("Start recording or turn on Instant Replay to add markers."));
        return false;
    }
    const qint64 t = nowUs() - pipeline_->startUs;
    int seconds = -1;
    if (fileSink_) {
        fileSink_->markers.push_back(t);
        seconds = int(std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - recordingStartMs_) / 1000);
    }
    if (ring_) {
        std::lock_guard<std::mutex> lock(ring_->mutex);
        ring_->markers.push_back(t);
        if (seconds == -1 && !ring_->keys.empty())
            seconds = int(std::max<qint64>(0, t - ring_->keys.front().timeUs) / 1000000);
    }
    qCInfo(lcRec).noquote() << "marker at" << seconds << "s" << (fileSink_ ? "(recording)" : "(replay)");
    emit markerAdded(seconds);
    return true;
}

// ---------------------------------------------------------------------------
// Replay ring

DasminRecorder::ReplayRing::~ReplayRing()
{
    for (Entry& e : packets)
        av_packet_free(&e.packet);
}

bool DasminRecorder::ReplayRing::write(const AVPacket* packet)
{
    if (!packet || packet->pts == AV_NOPTS_VALUE || !layout || packet->stream_index < 0 ||
        packet->stream_index >= layout->count)
        return true;
    AVPacket* clone = av_packet_clone(packet);
    if (!clone)
        return true;
    const auto& stream = layout->streams[clone->stream_index];
    const qint64 timeUs = av_rescale_q(clone->pts, stream.timeBase, kMicroseconds);
    std::lock_guard<std::mutex> lock(mutex);
    const quint64 seq = nextSeq++;
    packets.push_back({clone, timeUs, seq, stream.isVideo});
    bytes += clone->size;
    if (stream.isVideo && (clone->flags & AV_PKT_FLAG_KEY))
        keys.push_back({seq, timeUs});
    latestUs = std::max(latestUs, timeUs);
    trim();
    return true;
}

void DasminRecorder::ReplayRing::trim()
{
    auto dropFront = [this] {
        Entry& e = packets.front();
        bytes -= e.packet->size;
        av_packet_free(&e.packet);
        packets.pop_front();
    };
    while (keys.size() >= 2) {
        const Key k1 = keys[1];
        if (k1.timeUs > latestUs - keepUs && bytes <= kMaxBytes)
            break;
        keys.pop_front();
        while (!packets.empty() && packets.front().seq < k1.seq &&
               (packets.front().isVideo || packets.front().timeUs < k1.timeUs - kAudioLeadUs))
            dropFront();
    }
    if (keys.empty()) {
        while (!packets.empty() && packets.front().timeUs < latestUs - keepUs)
            dropFront();
    } else {
        const Key k0 = keys.front();
        while (!packets.empty() && packets.front().seq < k0.seq && packets.front().timeUs < k0.timeUs - kAudioLeadUs)
            dropFront();
        markers.erase(std::remove_if(markers.begin(), markers.end(), [&](qint64 m) { return m < k0.timeUs; }),
                      markers.end());
    }
    if (latestUs - lastLogUs > 29999999) {
        lastLogUs = latestUs;
        const double held = keys.empty() ? 0.0 : double(latestUs - keys.front().timeUs) / 1000000.0;
        qCInfo(lcRec).noquote() << QStringLiteral("replay buffer: %1 s, %2 MB, %3 packets, keep %4 s")
                                       .arg(held, 0, 'f', 1)
                                       .arg(double(bytes) / 1048576.0, 0, 'f', 1)
                                       .arg(packets.size())
                                       .arg(keepUs / 1000000);
    }
}

DasminRecorder::ReplayRing::Stats DasminRecorder::ReplayRing::stats() const
{
    std::lock_guard<std::mutex> lock(mutex);
    Stats s;
    s.packets = qint64(packets.size());
    s.bytes = bytes;
    s.keys = qint64(keys.size());
    s.heldUs = keys.empty() ? 0 : latestUs - keys.front().timeUs;
    s.markers = qint64(markers.size());
    // Every held packet costs its data buffer (with FFmpeg's padding), the
    // packet and buffer records with their allocator headers, and its entry.
    constexpr qint64 kRecords = qint64(sizeof(AVPacket) + sizeof(AVBufferRef)) + 48 + 3 * 16;
    qint64 memory = 0;
    for (const Entry& e : packets) {
        qint64 data = e.packet->buf ? qint64(e.packet->buf->size) : qint64(e.packet->size);
#if defined(__GLIBC__)
        if (e.packet->buf)
            data = qint64(malloc_usable_size(e.packet->buf->data));
#endif
        memory += data + kRecords + qint64(sizeof(Entry));
    }
    s.memoryBytes = memory + qint64(keys.size() * sizeof(Key));
    return s;
}

bool DasminRecorder::startReplay(const DasminRecConfig& config, int seconds, QString* error)
{
    replaySeconds_ = std::clamp(seconds, 30, 120);
    if (ring_)
        return true;
    QString text;
    bool ok = false;
    if (busy_) {
        text = tr("The recorder is busy.");
    } else if (!ensurePipeline(config, &text)) {
        if (text.isEmpty())
            text = tr("The recorder is busy.");
    } else {
        ok = true;
    }
    if (!ok) {
        replayBlocked = true;
        qCWarning(lcRec).noquote() << "replay start failed:" << text;
        if (error)
            *error = text;
        return false;
    }
    auto ring = std::make_shared<ReplayRing>();
    ring->keepUs = qint64(replaySeconds_) * 1000000;
    ring->layout = &pipeline_->layout;
    ring_ = ring;
    attachSink(ring);
    replayActive_ = true;
    qCInfo(lcRec).noquote() << "replay started:" << replaySeconds_ << "s" << description_;
    emit replayActiveChanged();
    return true;
}

void DasminRecorder::stopReplay()
{
    if (!ring_)
        return;
    std::shared_ptr<ReplayRing> ring = std::move(ring_);
    ring_.reset();
    detachSink(ring.get());
    replayActive_ = false;
    qCInfo(lcRec).noquote() << "replay stopped";
    emit replayActiveChanged();
    stopPipelineIfUnused();
}

void DasminRecorder::setReplaySeconds(int seconds)
{
    replaySeconds_ = std::clamp(seconds, 30, 120);
    if (ring_) {
        std::lock_guard<std::mutex> lock(ring_->mutex);
        ring_->keepUs = qint64(replaySeconds_) * 1000000;
    }
}

namespace {

// Packets cloned for a save job, freed with it.
struct PacketList {
    std::vector<AVPacket*> packets;
    ~PacketList()
    {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
    }
};

}  // namespace

bool DasminRecorder::saveReplay(const QString& path, const QString& fallbackPath)
{
    if (!ring_ || !pipeline_) {
        emit failed(tr("Instant Replay is off."));
        return false;
    }
    std::vector<StreamDesc> streams = describe(pipeline_->layout, true);
    bool hasKey;
    {
        std::lock_guard<std::mutex> lock(ring_->mutex);
        hasKey = !ring_->keys.empty();
    }
    if (streams.empty() || !hasKey) {
        emit failed(tr("The replay buffer is still empty."));
        return false;
    }

    auto list = std::make_shared<PacketList>();
    std::vector<qint64> markers;
    qint64 latest = 0, bytes = 0, oldestKey = 0;
    {
        std::lock_guard<std::mutex> lock(ring_->mutex);
        list->packets.reserve(ring_->packets.size());
        for (const ReplayRing::Entry& e : ring_->packets) {
            if (AVPacket* c = av_packet_clone(e.packet))
                list->packets.push_back(c);
        }
        markers = ring_->markers;
        latest = ring_->latestUs;
        bytes = ring_->bytes;
        oldestKey = ring_->keys.empty() ? latest : ring_->keys.front().timeUs;
    }
    qCInfo(lcRec).noquote() << QStringLiteral("replay save: %1 s, %2 MB, %3 packets, %4 markers → %5")
                                   .arg(double(latest - oldestKey) / 1000000.0, 0, 'f', 1)
                                   .arg(double(bytes) / 1048576.0, 0, 'f', 1)
                                   .arg(list->packets.size())
                                   .arg(markers.size())
                                   .arg(path);

    auto snapshot = std::make_shared<DasminEncodedLayout>(pipeline_->layout);
    for (int i = 0; i < snapshot->count; ++i)
        snapshot->streams[i].codecpar = streams[size_t(i)].par.get();

    runJob([this, path, fallbackPath, streams, snapshot, list, markers](const std::atomic<bool>& cancel) {
        // The file is written under a temporary name beside its target and
        // takes its own name once complete, so a crash or a kill in the
        // middle never leaves a half-written replay that looks like a file.
        // The written file is held until its name is checked: a folder
        // removed meanwhile takes the name, and the content held is then
        // copied to the fallback folder.
        QString goneFolder;
        const QString rescueFolder = fallbackPath.isEmpty() ? QString() : folderOf(fallbackPath);
        auto attempt = [&](const QString& target, QString* error, bool* blocked) -> QString {
            QDir().mkpath(QFileInfo(target).absolutePath());
            const QString wantedTemp = captureTempPath(target, "replay");
            QString temp;
            QString actual;
            if (reserveCaptureFile(wantedTemp, &temp, error, blocked)) {
                HeldCaptureFile held;
                held.hold(temp);
                if (writePacketsFile(temp, *snapshot, streams, list->packets, markers, cancel, error, blocked) &&
                    !cancel.load()) {
                    const bool claimed = claimCaptureFile(temp, target, &actual, error);
                    // (A file that could not be held is taken at its name.)
                    if (claimed && (!held.held() || held.isNamedBy(actual)))
                        return actual;
                    if (held.held() && (claimed || !held.isNamedBy(temp))) {
                        const QString folder = QDir::toNativeSeparators(folderOf(target));
                        QString copyError = tr("no other folder to keep it in");
                        const QString rescued = rescueFolder.isEmpty()
                                                    ? QString()
                                                    : held.copyInto(rescueFolder, QFileInfo(target).fileName(),
                                                                    &copyError);
                        qCWarning(lcRec).noquote() << "replay save: the folder" << folder
                                                   << "was removed while the replay was written;"
                                                   << (rescued.isEmpty() ? "lost: " + copyError : "kept as " + rescued);
                        if (!rescued.isEmpty()) {
                            goneFolder = folder;
                            return rescued;
                        }
                        *error = tr("the folder %1 was removed while the replay was written, and it couldn't be "
                                    "saved anywhere else (%2)")
                                     .arg(folder, copyError);
                        return {};
                    }
                }
                QFile::remove(temp);
            }
            // The user knows the file by its own name, not its temporary's.
            error->replace(QDir::toNativeSeparators(temp.isEmpty() ? wantedTemp : temp),
                           QDir::toNativeSeparators(target));
            return {};
        };
        QString error;
        bool blocked = false;
        bool usedFallback = false;
        QString savedPath = attempt(path, &error, &blocked);
        if (savedPath.isEmpty() && blocked && !cancel.load() && !fallbackPath.isEmpty() &&
            folderOf(fallbackPath) != folderOf(path)) {
            QString fallbackError;
            bool fallbackBlocked = false;
            savedPath = attempt(fallbackPath, &fallbackError, &fallbackBlocked);
            usedFallback = !savedPath.isEmpty();
        }
        for (AVPacket*& p : list->packets)
            av_packet_free(&p);
        list->packets.clear();
        const bool ok = !savedPath.isEmpty();
        qCInfo(lcRec).noquote() << "replay save" << (ok ? "ok" : "failed") << (ok ? savedPath : path) << error;
        if (cancel.load()) {
            qCWarning(lcRec).noquote() << "replay save cancelled at shutdown:"
                                       << (ok ? savedPath + QStringLiteral(" was complete and is kept")
                                              : path + QStringLiteral(" not written, no file left"));
            return;
        }
        korvel::postQueued(
            this,
            [this, ok, savedPath, usedFallback, path, fallbackPath, error, goneFolder] {
                if (!ok) {
                    emit failed(tr("Couldn't save the replay: %1").arg(error));
                    return;
                }
                if (usedFallback)
                    emit notice(QString::fromUtf8(korvel::platform::platform_texts().replay_fallback_notice)
                                    .arg(QDir::toNativeSeparators(folderOf(path)),
                                         QDir::toNativeSeparators(folderOf(fallbackPath))),
                                savedPath);
                lastPath_ = savedPath;
                emit lastPathChanged();
                emit replaySaved(savedPath);
                if (!goneFolder.isEmpty())
                    emit notice(tr("The folder %1 was removed while the replay was being saved, so it was saved in "
                                   "%2 instead.")
                                    .arg(goneFolder, QDir::toNativeSeparators(folderOf(savedPath))),
                                savedPath);
            });
    });
    return true;
}
