// The pipeline: encoders, the pipeline thread and the fan-out of packets.
#include "capture/dasminrecorder_impl.h"
#include "capture/handoff.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

Q_LOGGING_CATEGORY(lcRec, "dasmin.rec", QtInfoMsg)

const char* const kTrackTitles[3] = {"Game + Mic", "Game", "Mic"};

QString dasminTr(const char* text)
{
    return QCoreApplication::translate("DasminRecorder", text);
}

DasminRecConfig dasminNormalizedConfig(const DasminRecConfig& config)
{
    DasminRecConfig c = config;
    c.width &= ~1;
    c.height &= ~1;
    c.fps = std::clamp(c.fps, 24, 120);
    return c;
}

DasminVideoRates dasminVideoRates(int width, int height, int fps, bool hdr)
{
    double base = double(width) * double(height) * double(fps) * 20000000.0 / 124416000.0;
    if (hdr)
        base *= 1.25;
    const double bitrate = std::clamp(base, 8000000.0, 80000000.0);
    DasminVideoRates r;
    r.bitrate = std::int64_t(bitrate);
    r.maxRate = std::int64_t(bitrate * 1.5);
    r.bufferSize = std::int64_t(bitrate * 2.0);
    return r;
}

// ---------------------------------------------------------------------------

DasminRecorder::Impl::Impl(DasminRecorder* o, const DasminRecConfig& c, quint64 gen)
    : owner(o), generation(gen), config(dasminNormalizedConfig(c))
{
}

DasminRecorder::Impl::~Impl()
{
    if (thread.joinable())
        thread.join();
    for (auto& item : videoQueue)
        av_frame_free(&item.frame);
    avcodec_free_context(&video);
    avcodec_free_context(&draining);
    for (auto& slot : audio) {
        avcodec_free_context(&slot.ctx);
        if (slot.fifo)
            av_audio_fifo_free(slot.fifo);
        slot.fifo = nullptr;
    }
    for (auto& s : layout.streams)
        avcodec_parameters_free(&s.codecpar);
    av_packet_free(&packet);
}

AVCodecContext* DasminRecorder::Impl::openVideoCodec(const char* name, QString* refusal)
{
    const bool hdr = config.hdr;
    const DasminVideoRates rates = dasminVideoRates(config.width, config.height, config.fps, hdr);
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    ctx->time_base = AVRational{1, 1000};
    ctx->framerate = AVRational{config.fps, 1};
    ctx->width = config.width;
    ctx->height = config.height;
    ctx->pix_fmt = hdr ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    ctx->gop_size = 2 * config.fps;
    ctx->max_b_frames = 0;
    ctx->bit_rate = rates.bitrate;
    ctx->rc_max_rate = rates.maxRate;
    ctx->rc_buffer_size = int(rates.bufferSize);
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->chroma_sample_location = AVCHROMA_LOC_LEFT;
    if (hdr) {
        ctx->color_primaries = AVCOL_PRI_BT2020;
        ctx->color_trc = AVCOL_TRC_SMPTE2084;
        ctx->colorspace = AVCOL_SPC_BT2020_NCL;
    } else {
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
        ctx->colorspace = AVCOL_SPC_BT709;
    }
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Let the encoder pick its thread count (libavcodec's default is one).
    ctx->thread_count = 0;

    const QByteArray n(name);
    if (n.endsWith("_nvenc")) {
        av_opt_set(ctx->priv_data, "preset", "p5", 0);
        av_opt_set(ctx->priv_data, "tune", "hq", 0);
        av_opt_set(ctx->priv_data, "rc", "vbr", 0);
        av_opt_set(ctx->priv_data, "spatial-aq", "1", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
        av_opt_set(ctx->priv_data, "profile", hdr ? "main10" : "high", 0);
    } else if (n.endsWith("_amf")) {
        av_opt_set(ctx->priv_data, "quality", "quality", 0);
        av_opt_set(ctx->priv_data, "rc", "vbr_peak", 0);
        av_opt_set(ctx->priv_data, "forced_idr", "1", 0);
        if (hdr)
            av_opt_set(ctx->priv_data, "profile", "main10", 0);
    } else if (n == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
    }

    const int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc >= 0)
        return ctx;
    const QString text = avErr(rc);
    qCWarning(lcRec).noquote() << "encoder" << name << "failed:" << text;
    if (refusal)
        *refusal = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(name), text);
    avcodec_free_context(&ctx);
    return nullptr;
}

bool DasminRecorder::Impl::reopenVideo()
{
    if (video)
        return true;
    // The same encoder with the same settings: the stream's parameters,
    // which every file and the replay are written with, stay as they are.
    video = openVideoCodec(encoderName.toLatin1().constData(), nullptr);
    lastKeyPts = -1;
    return video != nullptr;
}

bool DasminRecorder::Impl::openVideo(QString* error)
{
    const bool hdr = config.hdr;
    const char* const sdrNames[] = {"h264_nvenc", "h264_amf", "libx264"};
    const char* const hdrNames[] = {"hevc_nvenc", "hevc_amf"};
    std::vector<const char*> names = hdr ? std::vector<const char*>(std::begin(hdrNames), std::end(hdrNames))
                                         : std::vector<const char*>(std::begin(sdrNames), std::end(sdrNames));
    QStringList refusals;

    for (const char* name : names) {
        QString refusal;
        video = openVideoCodec(name, &refusal);
        if (video) {
            encoderName = QString::fromLatin1(name);
            break;
        }
        if (!refusal.isEmpty())
            refusals << refusal;
    }

    if (!video) {
        if (!refusals.isEmpty())
            *error = dasminTr("Video encoder failed: %1").arg(refusals.join(QStringLiteral(", ")));
        else
            *error = dasminTr("No usable video encoder found.");
        return false;
    }

    auto& s0 = layout.streams[0];
    s0.codecpar = avcodec_parameters_alloc();
    if (!s0.codecpar || avcodec_parameters_from_context(s0.codecpar, video) < 0) {
        *error = dasminTr("Could not create the video stream.");
        return false;
    }
    s0.timeBase = video->time_base;
    s0.title = nullptr;
    s0.disposition = 1;
    s0.isVideo = true;
    layout.count = 1;
    layout.fps = config.fps;

    if (hdr) {
        dasminMasteringDisplay(config, &mastering);
        s0.sideData.push_back({AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                               QByteArray(reinterpret_cast<const char*>(&mastering), sizeof(mastering))});
        hasLight = dasminContentLight(config, &light);
        if (hasLight)
            s0.sideData.push_back({AV_PKT_DATA_CONTENT_LIGHT_LEVEL,
                                   QByteArray(reinterpret_cast<const char*>(&light), sizeof(light))});
    }
    return true;
}

bool DasminRecorder::Impl::openAudio(QString* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        *error = dasminTr("AAC encoder not available.");
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        AudioSlot& slot = audio[i];
        slot.ctx = avcodec_alloc_context3(codec);
        if (!slot.ctx) {
            *error = dasminTr("Out of memory.");
            return false;
        }
        slot.ctx->sample_rate = 48000;
        slot.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&slot.ctx->ch_layout, 2);
        slot.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        slot.ctx->bit_rate = i == 0 ? 192000 : 160000;
        slot.ctx->time_base = AVRational{1, 48000};
        const int rc = avcodec_open2(slot.ctx, codec, nullptr);
        if (rc < 0) {
            *error = dasminTr("Audio encoder failed: %1").arg(avErr(rc));
            return false;
        }
        slot.streamIndex = layout.count;
        auto& s = layout.streams[slot.streamIndex];
        s.codecpar = avcodec_parameters_alloc();
        if (!s.codecpar || avcodec_parameters_from_context(s.codecpar, slot.ctx) < 0) {
            *error = dasminTr("Could not create the audio stream.");
            return false;
        }
        layout.count += 1;
        s.timeBase = slot.ctx->time_base;
        s.title = kTrackTitles[i];
        s.isVideo = false;
        s.disposition = i == 0 ? 1 : 0;
        slot.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4800);
        if (!slot.fifo) {
            *error = dasminTr("Out of memory.");
            return false;
        }
    }
    return true;
}

void DasminRecorder::Impl::startThread()
{
    timeline = std::make_unique<DasminAudioTimeline>(
        startUs, &counters,
        [this](float* const* planes, qint64 frames, qint64 pts) { return audioBlock(planes, frames, pts); });
    thread = std::thread([this] { run(); });
    pthread_setname_np(thread.native_handle(), "dasmin-rec");
}

// ---------------------------------------------------------------------------
// Pipeline thread

void DasminRecorder::Impl::run()
{
    std::vector<VideoItem> videoItems;
    std::vector<AudioChunk> audioChunks;
    std::vector<Ending> ended;
    // Ends the files of `ended` stopped before the picture `queued` of the
    // batch was queued (their stops came in the order of the queue).
    size_t nextEnded = 0;
    const auto endFilesBefore = [&](size_t queued) {
        std::vector<std::shared_ptr<DasminPacketSink>> files;
        while (nextEnded < ended.size() && ended[nextEnded].queuedBefore <= queued)
            files.push_back(std::move(ended[nextEnded++].file));
        if (!files.empty())
            endFiles(std::move(files));
    };
    for (;;) {
        bool stop;
        // When the queue was taken: every block that had arrived by then is
        // in this batch. The game counts as missing from this time, not from
        // after the batch's pictures: a thread held up by its pictures would
        // otherwise fill with silence the time of sound already waiting in
        // the queue, and all of that sound would then be dropped as late.
        qint64 takenUs;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (!stopRequested) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
                wake.wait_until(lock, deadline, [this] { return !videoQueue.empty() || stopRequested; });
            }
            stop = stopRequested;
            takenUs = DasminRecorder::nowUs();
            videoItems.swap(videoQueue);
            audioChunks.swap(audioQueue);
            ended.swap(ending);
        }
        if (!failed.load())
            timeline->processBatch(audioChunks);
        // Files that ended take the pictures pushed before their end, and
        // none of those pushed after it.
        nextEnded = 0;
        for (size_t i = 0; i < videoItems.size(); ++i) {
            endFilesBefore(i);
            VideoItem& item = videoItems[i];
            if (failed.load())
                av_frame_free(&item.frame);
            else
                processVideo(item);
        }
        endFilesBefore(videoItems.size());
        if (!failed.load())
            timeline->checkGameMissing(takenUs);
        for (VideoItem& item : videoItems)
            av_frame_free(&item.frame);
        videoItems.clear();
        audioChunks.clear();
        ended.clear();
        if (draining && !failed.load())
            drainStep(false);
        expireClosing(DasminRecorder::nowUs());
        if (stop || failed.load())
            break;
    }
    finish();
}

void DasminRecorder::Impl::processVideo(VideoItem& item)
{
    AVFrame* frame = item.frame;
    qint64 pts = (item.slotUs - startUs) / 1000;
    if (pts <= lastVideoPts)
        pts = lastVideoPts + 1;
    lastVideoPts = pts;
    frame->pts = pts;

    {
        std::lock_guard<std::mutex> lock(tapMutex);
        for (const auto& tap : taps)
            tap->videoFrameAt(frame, item.slotUs);
    }
    bool noSink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        noSink = sinks.empty();
    }
    if (noSink || item.tapsOnly) {
        av_frame_free(&item.frame);
        return;
    }
    if (!video && !reopenVideo()) {
        av_frame_free(&item.frame);
        fail(dasminTr("Video encoding failed: %1").arg(dasminTr("the encoder could not be opened again")));
        return;
    }
    if (keyframeRequest.exchange(false)) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        counters.forcedKeys.fetch_add(1);
        lastKeyPts = pts;
    } else if (keyFramesByTime && lastKeyPts >= 0 && pts - lastKeyPts >= kKeyIntervalMs) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        lastKeyPts = pts;
    } else {
        // (An encoder's first picture is a key frame of its own.)
        if (lastKeyPts < 0)
            lastKeyPts = pts;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    if (config.hdr) {
        if (AVFrameSideData* sd = av_frame_new_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA,
                                                         sizeof(AVMasteringDisplayMetadata)))
            std::memcpy(sd->data, &mastering, sizeof(mastering));
        if (hasLight) {
            if (AVFrameSideData* sd =
                    av_frame_new_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)))
                std::memcpy(sd->data, &light, sizeof(light));
        }
    }
    const int rc = avcodec_send_frame(video, frame);
    av_frame_free(&item.frame);
    if (rc < 0) {
        fail(dasminTr("Video encoding failed: %1").arg(avErr(rc)));
        return;
    }
    counters.videoFrames.fetch_add(1);
    lastEncodedUs = DasminRecorder::nowUs();
    receivePackets(video, 0);
}

bool DasminRecorder::Impl::audioBlock(float* const* p, qint64 n, qint64 pts)
{
    if (failed.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        for (const auto& tap : taps) {
            tap->audioMix(p[0], p[1], n, pts);
            tap->audioSplit(p[2], p[3], p[4], p[5], n, pts);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!encodeAudio(audio[i], p[2 * i], p[2 * i + 1], n))
            return false;
    }
    return true;
}

bool DasminRecorder::Impl::encodeAudio(AudioSlot& slot, const float* left, const float* right, qint64 n)
{
    void* planes[2] = {const_cast<float*>(left), const_cast<float*>(right)};
    if (av_audio_fifo_write(slot.fifo, planes, int(n)) < n) {
        fail(dasminTr("Out of memory."));
        return false;
    }
    const int frameSize = slot.ctx->frame_size > 0 ? slot.ctx->frame_size : 1024;
    while (av_audio_fifo_size(slot.fifo) >= frameSize) {
        if (!sendAudioFrame(slot))
            return false;
    }
    return true;
}

bool DasminRecorder::Impl::sendAudioFrame(AudioSlot& slot)
{
    const int frameSize = slot.ctx->frame_size > 0 ? slot.ctx->frame_size : 1024;
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        fail(dasminTr("Out of memory."));
        return false;
    }
    frame->nb_samples = frameSize;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 48000;
    if (av_channel_layout_copy(&frame->ch_layout, &slot.ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        fail(dasminTr("Out of memory."));
        return false;
    }
    int got = av_audio_fifo_read(slot.fifo, reinterpret_cast<void**>(frame->data), frameSize);
    if (got < 0)
        got = 0;
    if (got < frameSize) {
        for (int c = 0; c < 2; ++c)
            std::fill(reinterpret_cast<float*>(frame->data[c]) + got,
                      reinterpret_cast<float*>(frame->data[c]) + frameSize, 0.0f);
    }
    frame->pts = slot.nextPts;
    slot.nextPts += frameSize;
    const int rc = avcodec_send_frame(slot.ctx, frame);
    av_frame_free(&frame);
    if (rc < 0) {
        fail(dasminTr("Audio encoding failed: %1").arg(avErr(rc)));
        return false;
    }
    return receivePackets(slot.ctx, slot.streamIndex);
}

bool DasminRecorder::Impl::receivePackets(AVCodecContext* encoder, int streamIndex)
{
    for (;;) {
        const int rc = avcodec_receive_packet(encoder, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            fail(dasminTr("Encoding failed: %1").arg(avErr(rc)));
            return false;
        }
        packet->stream_index = streamIndex;
        if (encoder == video && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts > lastKeyPts)
            lastKeyPts = packet->pts;
        dispatch(packet);
        av_packet_unref(packet);
    }
}

void DasminRecorder::Impl::dispatch(AVPacket* pkt)
{
    struct Failure {
        std::weak_ptr<DasminPacketSink> sink;
        QString text;
    };
    std::vector<Failure> failures;
    std::vector<const DasminPacketSink*> ended;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (sinks.empty())
            return;
        for (size_t i = 0; i < sinks.size();) {
            auto c = std::find_if(closing.begin(), closing.end(),
                                  [&](const Closing& f) { return f.sink == sinks[i].get(); });
            if (c != closing.end()) {
                const bool isVideo = pkt->stream_index == 0;
                const AVRational base = layout.streams[pkt->stream_index].timeBase;
                const qint64 ms = isVideo ? pkt->pts : av_rescale_q(pkt->pts, base, AVRational{1, 1000});
                if (ms > c->lastPts) {
                    // No B-frames: the first picture past the file's last
                    // one comes after every picture of the file.
                    if (isVideo) {
                        ended.push_back(c->sink);
                        closing.erase(c);
                        sinks.erase(sinks.begin() + std::ptrdiff_t(i));
                        continue;
                    }
                    ++i;
                    continue;
                }
            }
            if (sinks[i]->write(pkt)) {
                ++i;
                continue;
            }
            failures.push_back({sinks[i], sinks[i]->errorString()});
            failedSinks.push_back(sinks[i].get());
            closing.erase(std::remove_if(closing.begin(), closing.end(),
                                         [&](const Closing& f) { return f.sink == sinks[i].get(); }),
                          closing.end());
            sinks.erase(sinks.begin() + std::ptrdiff_t(i));
        }
    }
    if (!ended.empty())
        postEnded(std::move(ended));
    for (const Failure& f : failures) {
        qCWarning(lcRec).noquote() << "sink failed:" << f.text;
        DasminRecorder* rec = owner;
        const quint64 gen = generation;
        korvel::postQueued(rec, [rec, gen, sink = f.sink, text = f.text] { rec->sinkFailed(gen, sink, text); });
    }
}

void DasminRecorder::Impl::endFiles(std::vector<std::shared_ptr<DasminPacketSink>> files)
{
    // An encoder still being drained for files that ended before gives
    // them the rest first.
    if (draining)
        drainStep(true);
    bool alone = true;
    std::vector<const DasminPacketSink*> done;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        const auto isFile = [&](const std::shared_ptr<DasminPacketSink>& s) {
            return std::find(files.begin(), files.end(), s) != files.end();
        };
        alone = std::all_of(sinks.begin(), sinks.end(), isFile);
        if (!alone && video && !failed.load()) {
            // Others go on taking the encoder's packets: the files stay
            // among its sinks until it gave the last of their pictures.
            const qint64 now = DasminRecorder::nowUs();
            for (const auto& file : files) {
                if (std::find(sinks.begin(), sinks.end(), file) != sinks.end())
                    closing.push_back({file.get(), lastVideoPts, now});
                else
                    done.push_back(file.get());  // its write failed: it ends with what it has
            }
            files.clear();
        } else {
            sinks.erase(std::remove_if(sinks.begin(), sinks.end(), isFile), sinks.end());
        }
    }
    if (files.empty()) {
        if (!done.empty())
            postEnded(std::move(done));
        return;
    }
    if (alone && video && !failed.load()) {
        // Nothing else takes the encoder's packets: it is drained into the
        // files (its last pictures are theirs), and a new one is opened for
        // the next file.
        const int rc = avcodec_send_frame(video, nullptr);
        if (rc >= 0 || rc == AVERROR_EOF) {
            draining = video;
            video = nullptr;
            drainingSinks = std::move(files);
            return;
        }
        qCWarning(lcRec).noquote() << "file end: the encoder could not be drained:" << avErr(rc);
    }
    // No encoder to drain (none open, or it failed): the files end here.
    for (const auto& file : files)
        done.push_back(file.get());
    postEnded(std::move(done));
}

void DasminRecorder::Impl::expireClosing(qint64 nowUs)
{
    std::vector<const DasminPacketSink*> done;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        for (auto it = closing.begin(); it != closing.end();) {
            const qint64 waited = nowUs - it->sinceUs;
            const bool stalled = waited >= kStalledUs && nowUs - lastEncodedUs >= kStalledUs;
            if (!stalled && waited < kClosingLimitUs) {
                ++it;
                continue;
            }
            const DasminPacketSink* file = it->sink;
            qCInfo(lcRec).noquote() << "file end:" << (stalled ? "no picture went to the encoder for" : "no picture past the file's last one came out in")
                                    << (stalled ? kStalledUs : kClosingLimitUs) / 1000 << "ms; the file ends with what it has";
            sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [file](const auto& s) { return s.get() == file; }),
                        sinks.end());
            done.push_back(file);
            it = closing.erase(it);
        }
    }
    if (!done.empty())
        postEnded(std::move(done));
}

void DasminRecorder::Impl::postEnded(std::vector<const DasminPacketSink*> done)
{
    DasminRecorder* rec = owner;
    const quint64 gen = generation;
    korvel::postQueued(rec, [rec, gen, done = std::move(done)] { rec->filesEnded(gen, done); });
}

void DasminRecorder::Impl::drainStep(bool all)
{
    while (draining) {
        const int rc = avcodec_receive_packet(draining, packet);
        if (rc >= 0) {
            packet->stream_index = 0;
            for (const auto& sink : drainingSinks)
                sink->write(packet);  // a failed write is the file's own (finishFile reads it)
            av_packet_unref(packet);
            if (!all)
                return;
            continue;
        }
        if (rc != AVERROR_EOF)
            qCWarning(lcRec).noquote() << "file end: draining the encoder failed:" << avErr(rc);
        avcodec_free_context(&draining);
        std::vector<const DasminPacketSink*> done;
        for (const auto& sink : drainingSinks)
            done.push_back(sink.get());
        drainingSinks.clear();
        postEnded(std::move(done));
    }
}

void DasminRecorder::Impl::fail(const QString& message)
{
    if (failed.exchange(true))
        return;
    failMessage = message;
    qCWarning(lcRec).noquote() << "recording failed:" << message;
    DasminRecorder* rec = owner;
    const quint64 gen = generation;
    korvel::postQueued(rec, [rec, gen, message] { rec->workerFailed(gen, message); });
}

void DasminRecorder::Impl::finish()
{
    if (draining && !failed.load())
        drainStep(true);
    if (!failed.load())
        timeline->padToVideo(lastVideoPts);
    for (auto& slot : audio) {
        while (!failed.load() && av_audio_fifo_size(slot.fifo) > 0) {
            if (!sendAudioFrame(slot))
                break;
        }
    }
    if (!failed.load() && video) {
        const int rc = avcodec_send_frame(video, nullptr);
        if (rc < 0 && rc != AVERROR_EOF)
            fail(dasminTr("Video encoding failed: %1").arg(avErr(rc)));
        else
            receivePackets(video, 0);
    }
    if (!failed.load()) {
        for (auto& slot : audio) {
            if (failed.load())
                break;
            const int arc = avcodec_send_frame(slot.ctx, nullptr);
            if (arc < 0 && arc != AVERROR_EOF)
                fail(dasminTr("Audio encoding failed: %1").arg(avErr(arc)));
            else
                receivePackets(slot.ctx, slot.streamIndex);
        }
    }
    auto db = [](float peak) { return 20.0 * std::log10(double(peak) + 1e-9); };
    qCInfo(lcRec).noquote() << QStringLiteral(
                                   "pipeline finished: video_frames=%1 video_dropped=%2 audio_dropped=%3 "
                                   "audio_late=%4 gap_fills=%5 mic_trims=%6 forced_keys=%7 game_peak_db=%8 "
                                   "mic_peak_db=%9 audio_s=%10 video_s=%11 mic_skips=%12 mic_repeats=%13")
                                   .arg(counters.videoFrames.load())
                                   .arg(counters.videoDropped.load())
                                   .arg(counters.audioDropped.load())
                                   .arg(counters.audioLate.load())
                                   .arg(counters.gapFills.load())
                                   .arg(counters.micTrims.load())
                                   .arg(counters.forcedKeys.load())
                                   .arg(db(timeline->gamePeak), 0, 'f', 1)
                                   .arg(db(timeline->micPeak), 0, 'f', 1)
                                   .arg(double(timeline->samplesWritten) / 48000.0, 0, 'f', 3)
                                   .arg(double(lastVideoPts + 1) / 1000.0, 0, 'f', 3)
                                   .arg(timeline->mic.skips)
                                   .arg(timeline->mic.repeats);
}
