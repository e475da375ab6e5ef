// DasminRecorder: the recorder object, its pipeline's life, input, taps,
// packet sinks and background jobs.
#include "capture/dasminrecorder_impl.h"
#include "capture/handoff.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <shared_mutex>

#include <pthread.h>

namespace {

std::atomic<DasminRecorder*> g_primary{nullptr};
std::atomic<DasminRecorder*> g_secondary{nullptr};
// Held shared while a static tap hands sound to a registered recorder, and
// exclusively while a recorder leaves, so a tap never reaches a dead one.
std::shared_mutex g_registration;

}  // namespace

DasminRecorder::DasminRecorder(QObject* parent, bool primary) : QObject(parent)
{
    {
        std::unique_lock<std::shared_mutex> lock(g_registration);
        (primary ? g_primary : g_secondary).store(this);
    }
    secondsTimer_.setInterval(500);
    connect(&secondsTimer_, &QTimer::timeout, this, &DasminRecorder::tick);
}

DasminRecorder::~DasminRecorder()
{
    shutdown();
    std::unique_lock<std::shared_mutex> lock(g_registration);
    DasminRecorder* self = this;
    g_primary.compare_exchange_strong(self, nullptr);
    self = this;
    g_secondary.compare_exchange_strong(self, nullptr);
}

DasminRecorder* DasminRecorder::instance()
{
    return g_primary.load();
}

DasminRecorder* DasminRecorder::secondary()
{
    return g_secondary.load();
}

qint64 DasminRecorder::nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void DasminRecorder::setLastError(const QString& text)
{
    lastError_ = text;
    emit lastErrorChanged();
}

void DasminRecorder::tick()
{
    const int s = int((QDateTime::currentMSecsSinceEpoch() - recordingStartMs_) / 1000);
    if (s != seconds_) {
        seconds_ = s;
        emit secondsChanged();
    }
}

void DasminRecorder::clearSeconds()
{
    if (recording_ || seconds_ == 0)
        return;
    seconds_ = 0;
    emit secondsChanged();
}

// ---------------------------------------------------------------------------
// Pipeline life

bool DasminRecorder::ensurePipeline(const DasminRecConfig& config, QString* error)
{
    if (pipeline_)
        return true;
    auto impl = std::make_unique<Impl>(this, config, ++generation_);
    impl->packet = av_packet_alloc();
    bool ok = impl->packet != nullptr;
    if (ok)
        ok = impl->openVideo(error);
    if (ok)
        ok = impl->openAudio(error);
    if (!ok) {
        if (error->isEmpty())
            *error = tr("Out of memory.");
        return false;
    }
    const DasminRecConfig& c = impl->config;
    impl->keyFramesByTime = keyFramesByTime_;
    impl->pacer.intervalUs = 1000000 / c.fps;
    impl->startUs = nowUs();
    impl->pacer.dueUs = impl->startUs;
    impl->running = true;
    description_ = QStringLiteral("%1x%2 · %3 · %4")
                       .arg(c.width)
                       .arg(c.height)
                       .arg(c.hdr ? QStringLiteral("HDR") : QStringLiteral("SDR"), impl->encoderName);
    qCInfo(lcRec).noquote() << "pipeline started:" << description_ << c.fps << "fps";
    impl->startThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pipeline_ = std::move(impl);
    }
    pipelineRunning_.store(true);
    return true;
}

int DasminRecorder::pipelineFps() const
{
    return pipeline_ ? pipeline_->config.fps : 0;
}

bool DasminRecorder::videoSpec(int* width, int* height, bool* hdr) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !pipelineRunning_.load())
        return false;
    if (width)
        *width = pipeline_->config.width;
    if (height)
        *height = pipeline_->config.height;
    if (hdr)
        *hdr = pipeline_->config.hdr;
    return true;
}

qint64 DasminRecorder::videoIntervalUs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pipeline_ ? pipeline_->pacer.intervalUs : 16667;
}

const DasminEncodedLayout* DasminRecorder::layout() const
{
    return pipeline_ ? &pipeline_->layout : nullptr;
}

bool DasminRecorder::pipelineUsed() const
{
    return fileSink_ || ring_ || !externalSinks_.empty() || !taps_.empty();
}

void DasminRecorder::stopPipelineIfUnused()
{
    if (pipeline_ && !pipelineUsed())
        shutdownPipeline();
}

void DasminRecorder::reportPipelineFailure(const QString& message, const QString& keptFile)
{
    QString text = message;
    if (!keptFile.isEmpty()) {
        // The user and the gallery find the file by this name.
        QString sentence = message.trimmed();
        if (!sentence.isEmpty() && !sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        text = tr("%1 The recording up to that moment is saved as %2.")
                   .arg(sentence, QDir::toNativeSeparators(keptFile));
    }
    setLastError(text);
    emit failed(text);
}

void DasminRecorder::workerFailed(quint64 generation, const QString& message)
{
    Q_UNUSED(message);  // the pipeline keeps its first failure's text
    // A failure of a pipeline that is already gone, or already reported,
    // must not end a newer one. The shutdown reports it once everything the
    // pipeline held is let go.
    if (!pipeline_ || pipeline_->generation != generation || pipeline_->failureReported)
        return;
    shutdownPipeline();
}

void DasminRecorder::shutdownPipeline()
{
    if (!pipeline_ || busy_)
        return;
    busy_ = true;
    pipelineRunning_.store(false);
    emit recordingChanged();

    Impl* p = pipeline_.get();
    {
        std::lock_guard<std::mutex> lock(p->queueMutex);
        p->running = false;
        p->stopRequested = true;
    }
    p->wake.notify_all();
    if (p->thread.joinable())
        p->thread.join();

    std::vector<const DasminPacketSink*> failedSinks;
    {
        std::lock_guard<std::mutex> lock(p->sinkMutex);
        p->sinks.clear();
        failedSinks = p->failedSinks;
    }
    {
        std::lock_guard<std::mutex> lock(p->tapMutex);
        p->taps.clear();
    }
    // A failure of this pipeline (whether its queued report came first or
    // the shutdown did) is reported at the end, when the recording it cut
    // short is finished and nothing is held any more, so that whoever
    // reacts to it sees the recorder idle.
    const bool failure = p->failed.load() && !p->failureReported;
    const QString failMessage = p->failMessage;
    if (failure) {
        p->failureReported = true;
        if (ring_)
            replayBlocked = true;
    }

    const bool hadRing = bool(ring_);
    ring_.reset();

    QString keptFile;
    if (fileSink_) {
        std::shared_ptr<FileSink> sink = std::move(fileSink_);
        fileSink_.reset();
        recording_ = false;
        secondsTimer_.stop();
        if (finishFile(sink, true))
            keptFile = sink->path;
    }

    // Files stopped while the pipeline went on have every packet now.
    std::vector<std::shared_ptr<FileSink>> ending = std::move(endingFiles_);
    endingFiles_.clear();
    for (const auto& sink : ending)
        finishFile(sink, true);

    std::vector<std::shared_ptr<DasminPacketSink>> externals = std::move(externalSinks_);
    externalSinks_.clear();
    for (const auto& sink : externals) {
        const bool clean = std::find(failedSinks.begin(), failedSinks.end(), sink.get()) == failedSinks.end();
        sink->detached(clean);
    }

    std::vector<std::shared_ptr<DasminRawTap>> taps = std::move(taps_);
    taps_.clear();
    for (const auto& tap : taps)
        tap->detached();

    std::unique_ptr<Impl> dead;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dead = std::move(pipeline_);
    }
    dead.reset();

    busy_ = false;
    if (hadRing) {
        replayActive_ = false;
        emit replayActiveChanged();
    }
    emit recordingChanged();
    if (failure)
        reportPipelineFailure(failMessage, keptFile);
}

// ---------------------------------------------------------------------------
// Video input and pacing

void DasminRecorder::pushVideoFrame(AVFrame* frame, qint64 slotUs, bool tapsOnly)
{
    if (!frame)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_) {
        av_frame_free(&frame);
        return;
    }
    Impl* p = pipeline_.get();
    bool queued = false;
    {
        std::lock_guard<std::mutex> q(p->queueMutex);
        if (p->running && p->videoQueue.size() < Impl::kMaxVideoQueue) {
            p->videoQueue.push_back({frame, slotUs, tapsOnly});
            queued = true;
        }
    }
    if (queued) {
        p->wake.notify_one();
    } else {
        p->counters.videoDropped.fetch_add(1);
        av_frame_free(&frame);
    }
}

bool DasminRecorder::wantsVideoFrame(qint64 now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !pipelineRunning_.load())
        return false;
    return pipeline_->pacer.wants(now);
}

bool DasminRecorder::wantsVideoFrameNear(qint64 now, qint64 span, qint64* slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !pipelineRunning_.load())
        return false;
    return pipeline_->pacer.wantsNear(now, span, slot);
}

int DasminRecorder::wantsVideoFramesNear(qint64 now, qint64 span, qint64* firstSlot, int maxCount, qint64 before)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !pipelineRunning_.load())
        return 0;
    return pipeline_->pacer.wantsMany(now, span, firstSlot, maxCount, before);
}

bool DasminRecorder::nextVideoSlot(qint64* dueUs, qint64* intervalUs) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !pipelineRunning_.load())
        return false;
    if (dueUs)
        *dueUs = pipeline_->pacer.dueUs;
    if (intervalUs)
        *intervalUs = pipeline_->pacer.intervalUs;
    return true;
}

// ---------------------------------------------------------------------------
// Sound input

void DasminRecorder::pushAudio(bool microphone, const int16_t* samples, quint64 frames, unsigned channels,
                               unsigned sampleRate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || !samples || frames == 0 || channels == 0)
        return;
    Impl* p = pipeline_.get();
    if (sampleRate != 48000) {
        if (!p->rateWarned.exchange(true))
            qCWarning(lcRec).noquote() << "unsupported audio rate" << sampleRate
                                       << (microphone ? "(mic)" : "(game)") << "- skipped";
        return;
    }
    AudioChunk chunk;
    chunk.microphone = microphone;
    dasminToStereoFloat(samples, frames, channels, &chunk.samples);
    std::lock_guard<std::mutex> q(p->queueMutex);
    if (!p->running)
        return;
    // Stamped under the queue's lock: a block stamped before the pipeline
    // thread takes the queue is in what it takes (see Impl::run).
    chunk.arrivalUs = nowUs();
    if (p->audioQueue.size() >= Impl::kMaxAudioQueue) {
        p->counters.audioDropped.fetch_add(1);
        return;
    }
    p->audioQueue.push_back(std::move(chunk));
}

void DasminRecorder::tapGameAudio(const int16_t* samples, quint64 frames, unsigned channels, unsigned sampleRate)
{
    std::shared_lock<std::shared_mutex> lock(g_registration);
    for (DasminRecorder* r : {g_primary.load(), g_secondary.load()}) {
        if (r && r->pipelineRunning_.load())
            r->pushAudio(false, samples, frames, channels, sampleRate);
    }
}

void DasminRecorder::tapMicAudio(const int16_t* samples, quint64 frames, unsigned channels, unsigned sampleRate)
{
    std::shared_lock<std::shared_mutex> lock(g_registration);
    for (DasminRecorder* r : {g_primary.load(), g_secondary.load()}) {
        if (r && r->pipelineRunning_.load())
            r->pushAudio(true, samples, frames, channels, sampleRate);
    }
}

// ---------------------------------------------------------------------------
// Raw taps

bool DasminRecorder::addTap(const DasminRecConfig& config, const std::shared_ptr<DasminRawTap>& tap, QString* error)
{
    QString text;
    if (!tap || busy_) {
        text = tr("The recorder is busy.");
    } else if (ensurePipeline(config, &text)) {
        taps_.push_back(tap);
        {
            std::lock_guard<std::mutex> lock(pipeline_->tapMutex);
            pipeline_->taps.push_back(tap);
        }
        if (taps_.size() > 1)
            qCInfo(lcRec).noquote() << "tap added:" << description_ << "(more taps)";
        else
            qCInfo(lcRec).noquote() << "tap added:" << description_;
        return true;
    }
    qCWarning(lcRec).noquote() << "tap start failed:" << text;
    if (error)
        *error = text;
    return false;
}

void DasminRecorder::removeTap(DasminRawTap* tap)
{
    auto it = std::find_if(taps_.begin(), taps_.end(), [tap](const auto& t) { return t.get() == tap; });
    if (it == taps_.end())
        return;
    std::shared_ptr<DasminRawTap> keep = *it;
    taps_.erase(it);
    if (pipeline_) {
        std::lock_guard<std::mutex> lock(pipeline_->tapMutex);
        auto& list = pipeline_->taps;
        list.erase(std::remove_if(list.begin(), list.end(), [tap](const auto& t) { return t.get() == tap; }),
                   list.end());
    }
    keep->detached();
    stopPipelineIfUnused();
}

// ---------------------------------------------------------------------------
// Packet sinks

void DasminRecorder::attachSink(const std::shared_ptr<DasminPacketSink>& sink)
{
    if (!pipeline_ || !sink)
        return;
    {
        std::lock_guard<std::mutex> lock(pipeline_->sinkMutex);
        pipeline_->sinks.push_back(sink);
    }
    pipeline_->keyframeRequest.store(true);
}

bool DasminRecorder::addSink(const std::shared_ptr<DasminPacketSink>& sink)
{
    if (!pipeline_ || !sink || busy_)
        return false;
    externalSinks_.push_back(sink);
    attachSink(sink);
    return true;
}

bool DasminRecorder::detachSink(DasminPacketSink* sink)
{
    if (!pipeline_)
        return false;
    std::lock_guard<std::mutex> lock(pipeline_->sinkMutex);
    auto& list = pipeline_->sinks;
    auto it = std::find_if(list.begin(), list.end(), [sink](const auto& s) { return s.get() == sink; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void DasminRecorder::removeSink(DasminPacketSink* sink)
{
    auto it = std::find_if(externalSinks_.begin(), externalSinks_.end(),
                           [sink](const auto& s) { return s.get() == sink; });
    if (it == externalSinks_.end())
        return;
    std::shared_ptr<DasminPacketSink> keep = *it;
    externalSinks_.erase(it);
    detachSink(sink);
    bool failedBefore = false;
    if (pipeline_) {
        std::lock_guard<std::mutex> lock(pipeline_->sinkMutex);
        auto& f = pipeline_->failedSinks;
        auto fit = std::find(f.begin(), f.end(), sink);
        if (fit != f.end()) {
            failedBefore = true;
            f.erase(fit);
        }
    }
    keep->detached(!failedBefore);
    stopPipelineIfUnused();
}

void DasminRecorder::sinkFailed(quint64 generation, const std::weak_ptr<DasminPacketSink>& weak,
                                const QString& message)
{
    std::shared_ptr<DasminPacketSink> sink = weak.lock();
    if (!sink || !pipeline_ || pipeline_->generation != generation)
        return;
    {
        std::lock_guard<std::mutex> lock(pipeline_->sinkMutex);
        auto& f = pipeline_->failedSinks;
        f.erase(std::remove(f.begin(), f.end(), sink.get()), f.end());
    }
    if (fileSink_ && sink.get() == fileSink_.get()) {
        std::shared_ptr<FileSink> file = std::move(fileSink_);
        fileSink_.reset();
        recording_ = false;
        secondsTimer_.stop();
        file->reported = true;
        setLastError(message);
        emit failed(message);
        finishFile(file, false);
        emit recordingChanged();
        stopPipelineIfUnused();
        return;
    }
    // A stopped file that failed while it took its last packets ends with
    // what it has (finishFile reports the failed write).
    auto ending = std::find(endingFiles_.begin(), endingFiles_.end(), sink);
    if (ending != endingFiles_.end()) {
        std::shared_ptr<FileSink> file = *ending;
        endingFiles_.erase(ending);
        finishFile(file, false);
        return;
    }
    auto it = std::find(externalSinks_.begin(), externalSinks_.end(), sink);
    if (it == externalSinks_.end())
        return;
    externalSinks_.erase(it);
    sink->detached(false);
    stopPipelineIfUnused();
}

// ---------------------------------------------------------------------------
// Background jobs

quint64 DasminRecorder::runJob(std::function<void(const std::atomic<bool>&)> job)
{
    auto record = std::make_unique<JobRecord>();
    JobRecord* r = record.get();
    r->id = nextJobId_++;
    jobs_.push_back(std::move(record));
    const quint64 id = r->id;
    r->thread = std::thread([this, r, id, job = std::move(job)] {
        job(r->cancel);
        {
            std::lock_guard<std::mutex> lock(jobsDoneMutex_);
            r->done.store(true);
        }
        jobsDoneCv_.notify_all();
        korvel::postQueued(this, [this, id] { jobFinished(id); });
    });
    pthread_setname_np(r->thread.native_handle(), "dasmin-job");
    return id;
}

void DasminRecorder::jobFinished(quint64 id)
{
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& j) { return j->id == id; });
    if (it == jobs_.end())
        return;
    if ((*it)->thread.joinable())
        (*it)->thread.join();
    jobs_.erase(it);
}

void DasminRecorder::shutdown()
{
    stopReplay();
    shutdownPipeline();
    if (jobs_.empty())
        return;
    qCInfo(lcRec).noquote() << "shutdown: waiting for" << jobs_.size() << "background job(s)";
    {
        std::unique_lock<std::mutex> lock(jobsDoneMutex_);
        jobsDoneCv_.wait_for(lock, std::chrono::milliseconds(kShutdownGraceMs), [this] {
            return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->done.load(); });
        });
    }
    for (auto& j : jobs_) {
        if (!j->done.load()) {
            qCWarning(lcRec).noquote() << "shutdown: cancelling background job" << j->id;
            j->cancel.store(true);
        }
    }
    for (auto& j : jobs_) {
        if (j->thread.joinable())
            j->thread.join();
    }
    jobs_.clear();
}
