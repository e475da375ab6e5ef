// A destination's output: queueing and trimming on the encoder's thread,
// connecting, writing, reconnecting and giving up on the sink's own writer
// thread, and the status line the controller reads.
//
// The stream key is part of `url_` only; nothing here logs or shows the URL,
// only `serverText`.
#include "live/dasminlive_sink.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef __linux__
#include <pthread.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

Q_LOGGING_CATEGORY(lcLive, "dasmin.live", QtInfoMsg)

namespace DasminLiveInternal {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DasminGoLive", text); }

constexpr qint64 kQueueSpanUs = 4'000'000;
constexpr qint64 kQueueBytes = 64 * 1024 * 1024;
constexpr qint64 kConnectDeadlineUs = 15'000'000;
constexpr qint64 kWriteDeadlineUs = 10'000'000;
constexpr qint64 kCloseDeadlineUs = 500'000;
constexpr qint64 kGoodConnectionUs = 5'000'000;
constexpr int kQuickClosesToGiveUp = 3;

class SystemClock final : public SinkClock {
public:
    qint64 nowUs() override { return av_gettime_relative(); }
    quint32 random() override { return QRandomGenerator::global()->generate(); }
    void wait(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, qint64 us) override
    {
        signal.wait_for(lock, std::chrono::microseconds(std::max<qint64>(us, 0)));
    }
};

std::mutex g_caLock;
QByteArray g_caFile;
std::atomic<int> g_threadNumber {0};

qint64 toUs(int64_t value, AVRational tb) { return av_rescale_q(value, tb, AVRational {1, 1000000}); }

// The server closed the connection while it was being opened.
bool closedByServer(int code)
{
    return code == AVERROR_EOF || code == AVERROR(ECONNRESET) || code == AVERROR(EPIPE)
#ifdef _WIN32
           || code == -WSAECONNRESET || code == -WSAECONNABORTED
#endif
        ;
}

QString keepsClosingText() { return tr("The server keeps closing the connection — check the stream key and server."); }

} // namespace

std::shared_ptr<SinkClock> systemClock()
{
    static const std::shared_ptr<SinkClock> clock = std::make_shared<SystemClock>();
    return clock;
}

bool fatalOpenError(int code, QString* error)
{
    QString text;
    if (code == AVERROR_UNKNOWN || code == AVERROR(EPERM) || code == AVERROR(EACCES)
        || code == AVERROR_HTTP_UNAUTHORIZED || code == AVERROR_HTTP_FORBIDDEN)
        text = tr("The server rejected the stream — check the stream key.");
    else if (code == AVERROR_HTTP_NOT_FOUND)
        text = tr("The server address was not found — check the server URL.");
    else if (code == AVERROR_PROTOCOL_NOT_FOUND || code == AVERROR(EINVAL) || code == AVERROR_MUXER_NOT_FOUND)
        text = tr("Invalid server address (%1).").arg(avErr(code));
    else
        return false;
    if (error)
        *error = text;
    return true;
}

QString netErr(int code, bool tls)
{
    if (code == AVERROR_EXIT || code == AVERROR(ETIMEDOUT))
        return tr("timed out");
    if (code == AVERROR_EOF || code == AVERROR(EPIPE) || code == AVERROR(ECONNRESET))
        return tr("closed by the server");
    if (code == AVERROR(EIO))
        return tls ? tr("network error, unknown host or untrusted certificate") : tr("network error or unknown host");
    if (code == AVERROR(EHOSTUNREACH) || code == AVERROR(ENETUNREACH))
        return tr("network unreachable");
    if (code == AVERROR(ECONNREFUSED))
        return tr("connection refused");
#ifdef _WIN32
    if (code == -WSAETIMEDOUT)
        return tr("timed out");
    if (code == -WSAECONNRESET || code == -WSAECONNABORTED)
        return tr("closed by the server");
    if (code == -WSAEHOSTUNREACH || code == -WSAENETUNREACH)
        return tr("network unreachable");
    if (code == -WSAECONNREFUSED)
        return tr("connection refused");
#endif
    return avErr(code);
}

QByteArray Sink::extraCaFile()
{
    std::lock_guard<std::mutex> lock(g_caLock);
    return g_caFile;
}

void Sink::setExtraCaFile(const QByteArray& path)
{
    std::lock_guard<std::mutex> lock(g_caLock);
    g_caFile = path;
}

Sink::Sink(const QString& destId_, const QString& label_, const QString& serverText_, QByteArray url,
           const DasminEncodedLayout& layout, std::shared_ptr<SinkClock> clock)
    : destId(destId_), label(label_), serverText(serverText_), url_(std::move(url)), clock_(std::move(clock))
{
    layout_.count = std::min(layout.count, 4);
    layout_.fps = layout.fps;
    for (int i = 0; i < layout_.count; ++i) {
        const DasminEncodedLayout::Stream& from = layout.streams[i];
        DasminEncodedLayout::Stream& to = layout_.streams[i];
        to.codecpar = avcodec_parameters_alloc();
        if (to.codecpar && from.codecpar)
            avcodec_parameters_copy(to.codecpar, from.codecpar);
        to.timeBase = from.timeBase;
        to.disposition = from.disposition;
        to.isVideo = from.isVideo;
        to.sideData = from.sideData;
    }
    rebaser_.layout = &layout_;
}

Sink::~Sink()
{
    requestStop();
    join();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        freeQueueLocked();
    }
    for (int i = 0; i < layout_.count; ++i)
        avcodec_parameters_free(&layout_.streams[i].codecpar);
    for (AVPacket*& p : scratch_)
        av_packet_free(&p);
    std::fill(url_.begin(), url_.end(), '\0');
}

void Sink::start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
#ifdef __linux__
        char name[16];
        std::snprintf(name, sizeof(name), "live-out %d", ++g_threadNumber);
        pthread_setname_np(pthread_self(), name);
#endif
        run();
    });
}

void Sink::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        stopRequested_ = true;
    }
    queueSignal_.notify_all();
}

void Sink::join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// ---------------------------------------------------------------------------
// Accepting packets

bool Sink::write(const AVPacket* packet)
{
    if (stopRequested_ || failed_)
        return true;
    scratch_.clear();
    rebaser_.push(packet, &scratch_);
    if (scratch_.empty())
        return true;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        for (AVPacket* p : scratch_) {
            Item item;
            item.packet = p;
            const DasminEncodedLayout::Stream& s = layout_.streams[p->stream_index];
            item.video = s.isVideo;
            item.keyFrame = item.video && (p->flags & AV_PKT_FLAG_KEY);
            if (p->dts != AV_NOPTS_VALUE || p->pts != AV_NOPTS_VALUE) {
                item.dtsUs = toUs(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, s.timeBase);
                item.ptsUs = p->pts != AV_NOPTS_VALUE ? toUs(p->pts, s.timeBase) : item.dtsUs;
            } else {
                item.dtsUs = item.ptsUs = newestDtsUs_;
            }
            newestDtsUs_ = std::max(newestDtsUs_, item.dtsUs);
            queuedBytes_ += p->size;
            queue_.push_back(item);
        }
        trimLocked();
    }
    scratch_.clear();
    queueSignal_.notify_one();
    return true;
}

size_t Sink::cutBeforeKeyLocked(size_t index)
{
    if (index == 0 || index > queue_.size())
        return 0;
    qint64 const keyPts = index < queue_.size() ? queue_[index].ptsUs : 0;
    std::deque<Item> kept;
    size_t dropped = 0;
    for (size_t i = 0; i < index; ++i) {
        Item& item = queue_[i];
        if (item.video || item.ptsUs < keyPts) {
            queuedBytes_ -= item.packet->size;
            av_packet_free(&item.packet);
            ++dropped;
        } else {
            kept.push_back(item);
        }
    }
    queue_.erase(queue_.begin(), queue_.begin() + qsizetype(index));
    queue_.insert(queue_.begin(), kept.begin(), kept.end());
    return dropped;
}

void Sink::freeQueueLocked()
{
    for (Item& item : queue_)
        av_packet_free(&item.packet);
    queue_.clear();
    queuedBytes_ = 0;
}

void Sink::trimLocked()
{
    while (!queue_.empty() && (newestDtsUs_ - queue_.front().dtsUs > kQueueSpanUs || queuedBytes_ > kQueueBytes)) {
        size_t first = queue_.size(), second = queue_.size();
        for (size_t i = 0; i < queue_.size(); ++i) {
            if (!queue_[i].keyFrame)
                continue;
            if (first == queue_.size()) {
                first = i;
            } else {
                second = i;
                break;
            }
        }
        size_t dropped;
        if (second < queue_.size()) {
            dropped = cutBeforeKeyLocked(second);
        } else {
            dropped = queue_.size();
            freeQueueLocked();
            needKey_ = true;
        }
        if (dropped == 0)
            break;
        if (state_ == 2) {
            ++gopsSkipped;
            packetsDropped += dropped;
        }
    }
}

// ---------------------------------------------------------------------------
// The connection

int Sink::interruptCb(void* opaque)
{
    auto* sink = static_cast<Sink*>(opaque);
    if (sink->stopRequested_ && !sink->closing_)
        return 1;
    qint64 const deadline = sink->deadlineUs_;
    return deadline > 0 && deadline < sink->clock_->nowUs() ? 1 : 0;
}

int Sink::open(QString* error)
{
    headerWritten_ = false;
    if (openStandIn_)
        return openStandIn_(*this, error);

    int code = avformat_alloc_output_context2(&out_, nullptr, "flv", url_.constData());
    if (code < 0 || !out_) {
        if (code >= 0)
            code = AVERROR_MUXER_NOT_FOUND;
        if (!fatalOpenError(code, error))
            *error = tr("Out of memory.");
        return code;
    }
    out_->interrupt_callback.callback = &Sink::interruptCb;
    out_->interrupt_callback.opaque = this;

    for (int i = 0; i < layout_.count; ++i) {
        AVStream* st = avformat_new_stream(out_, nullptr);
        if (!st || !layout_.streams[i].codecpar || avcodec_parameters_copy(st->codecpar, layout_.streams[i].codecpar) < 0) {
            *error = tr("Out of memory.");
            return AVERROR(ENOMEM);
        }
        st->codecpar->codec_tag = 0;
        st->time_base = layout_.streams[i].timeBase;
        if (layout_.streams[i].isVideo && layout_.fps > 0)
            st->avg_frame_rate = AVRational {layout_.fps, 1};
    }
    av_dict_set(&out_->metadata, "encoder", "DASMIN", 0);

    // Only the network protocols: an address of any other scheme (a file, a
    // pipe, a tee) is refused whatever the caller hands over. RTMPS checks
    // the server's certificate and host name against the trusted roots.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "10000000", 0);
    av_dict_set(&options, "send_buffer_size", "4194304", 0);
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    av_dict_set(&options, "tls_verify", "1", 0);
    QByteArray const ca = extraCaFile();
    if (!ca.isEmpty())
        av_dict_set(&options, "ca_file", ca.constData(), 0);
    deadlineUs_ = clock_->nowUs() + kConnectDeadlineUs;
    code = avio_open2(&out_->pb, url_.constData(), AVIO_FLAG_WRITE, &out_->interrupt_callback, &options);
    av_dict_free(&options);
    if (code < 0) {
        deadlineUs_ = 0;
        if (fatalOpenError(code, error))
            return code;
        if (code == AVERROR_EXIT)
            *error = tr("Timed out connecting to %1.").arg(serverText);
        else
            *error = tr("Couldn't connect to %1 (%2).").arg(serverText, netErr(code, url_.startsWith("rtmps:")));
        return code;
    }

    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "flvflags", "no_duration_filesize", 0);
    code = avformat_write_header(out_, &muxOptions);
    av_dict_free(&muxOptions);
    deadlineUs_ = 0;
    if (code < 0) {
        if (!fatalOpenError(code, error))
            *error = tr("The server didn't accept the stream (%1).").arg(netErr(code, url_.startsWith("rtmps:")));
        return code;
    }
    headerWritten_ = true;
    return 0;
}

void Sink::tearDown()
{
    if (!out_) {
        headerWritten_ = false;
        return;
    }
    closing_ = true;
    deadlineUs_ = clock_->nowUs() + kCloseDeadlineUs;
    if (headerWritten_ && stopRequested_)
        av_write_trailer(out_);
    if (out_->pb)
        avio_closep(&out_->pb);
    avformat_free_context(out_);
    out_ = nullptr;
    headerWritten_ = false;
    deadlineUs_ = 0;
    closing_ = false;
}

int Sink::writeItem(Item& item)
{
    AVPacket* p = item.packet;
    item.packet = nullptr;
    int const size = p->size;
    int code;
    if (writeStandIn_) {
        code = writeStandIn_(*this, p);
    } else {
        av_packet_rescale_ts(p, layout_.streams[p->stream_index].timeBase, out_->streams[p->stream_index]->time_base);
        p->pos = -1;
        deadlineUs_ = clock_->nowUs() + kWriteDeadlineUs;
        code = av_interleaved_write_frame(out_, p);
        deadlineUs_ = 0;
    }
    av_packet_free(&p);
    if (code >= 0)
        bytesSent += quint64(size);
    return code;
}

// ---------------------------------------------------------------------------
// The writer thread

void Sink::setStatus(int state, const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        statusText_ = text;
    }
    state_ = state;
}

void Sink::backOff(qint64 baseUs, const QString& lastError)
{
    qint64 const jitterUs = qint64(double(baseUs) * 0.2 * double(clock_->random()) / 4294967296.0) / 1000 * 1000;
    qint64 const until = clock_->nowUs() + baseUs + jitterUs;
    ++reconnects;
    std::unique_lock<std::mutex> lock(queueLock_);
    for (;;) {
        if (stopRequested_)
            return;
        qint64 const left = until - clock_->nowUs();
        if (left <= 0)
            return;
        lock.unlock();
        setStatus(3, tr("Reconnecting in %1 s — %2").arg((left + 999'999) / 1'000'000).arg(lastError));
        lock.lock();
        if (stopRequested_)
            return;
        clock_->wait(queueSignal_, lock, std::min<qint64>(left + 1000, 250'000));
    }
}

bool Sink::giveUp(const QString& text)
{
    // The text and the state first: whoever sees `failed` sees them too.
    setStatus(4, text);
    failed_ = true;
    std::unique_lock<std::mutex> lock(queueLock_);
    freeQueueLocked();
    needKey_ = true;
    lock.unlock();
    qCWarning(lcLive).noquote().nospace() << label << ": giving up: " << text;
    lock.lock();
    while (!stopRequested_)
        clock_->wait(queueSignal_, lock, 250'000);
    return true;
}

void Sink::run()
{
    int attempt = 0;
    int quickCloses = 0;
    bool everConnected = false;
    auto baseDelayUs = [&] { return qint64(std::min(1 << std::min(attempt, 5), 30)) * 1'000'000; };

    while (!stopRequested_) {
        setStatus(attempt > 0 || everConnected ? 3 : 1, tr("Connecting to %1…").arg(serverText));
        qint64 const began = clock_->nowUs();
        QString error;
        int const code = open(&error);
        if (code < 0) {
            tearDown();
            if (stopRequested_)
                break;
            bool const fatal = fatalOpenError(code, &error);
            if (!fatal && closedByServer(code))
                ++quickCloses;
            qCWarning(lcLive).noquote().nospace() << label << ": connect failed (" << code << "): " << error;
            if (fatal) {
                giveUp(error);
                break;
            }
            if (quickCloses >= kQuickClosesToGiveUp) {
                giveUp(keepsClosingText());
                break;
            }
            backOff(baseDelayUs(), error);
            ++attempt;
            continue;
        }

        {
            std::lock_guard<std::mutex> lock(queueLock_);
            size_t newest = queue_.size();
            for (size_t i = queue_.size(); i-- > 0;)
                if (queue_[i].keyFrame) {
                    newest = i;
                    break;
                }
            if (newest < queue_.size()) {
                cutBeforeKeyLocked(newest);
                needKey_ = false;
            } else {
                needKey_ = true;
            }
        }
        qint64 const connectMs = (clock_->nowUs() - began) / 1000;
        if (attempt > 0)
            qCInfo(lcLive).noquote().nospace() << label << ": live → " << serverText << " (connect " << connectMs
                                               << " ms, after " << attempt << " retries)";
        else
            qCInfo(lcLive).noquote().nospace() << label << ": live → " << serverText << " (connect " << connectMs
                                               << " ms)";
        setStatus(2, QString());
        qint64 const connectedAt = clock_->nowUs();

        QString lost;
        {
            std::unique_lock<std::mutex> lock(queueLock_);
            for (;;) {
                auto ready = [&] {
                    if (needKey_)
                        return std::any_of(queue_.begin(), queue_.end(), [](const Item& i) { return i.keyFrame; });
                    return !queue_.empty();
                };
                while (!stopRequested_ && !ready())
                    clock_->wait(queueSignal_, lock, 200'000);
                if (stopRequested_)
                    break;
                if (needKey_) {
                    for (size_t i = 0; i < queue_.size(); ++i)
                        if (queue_[i].keyFrame) {
                            cutBeforeKeyLocked(i);
                            break;
                        }
                    needKey_ = false;
                }
                Item item = queue_.front();
                queue_.pop_front();
                queuedBytes_ -= item.packet->size;
                lock.unlock();
                int const written = writeItem(item);
                if (written < 0) {
                    lost = written == AVERROR_EXIT && !stopRequested_
                               ? tr("Upload stalled for 10 s.")
                               : tr("Connection lost (%1).").arg(netErr(written, url_.startsWith("rtmps:")));
                    lock.lock();
                    break;
                }
                lock.lock();
            }
        }
        tearDown();
        if (stopRequested_)
            break;
        qint64 const livedUs = clock_->nowUs() - connectedAt;
        qCWarning(lcLive).noquote().nospace() << label << ": dropped after " << livedUs / 1000 << " ms: " << lost;
        everConnected = true;
        if (livedUs >= kGoodConnectionUs) {
            attempt = 0;
            quickCloses = 0;
            backOff(1'000'000, lost);
        } else {
            if (++quickCloses >= kQuickClosesToGiveUp) {
                giveUp(keepsClosingText());
                break;
            }
            backOff(baseDelayUs(), lost);
        }
        ++attempt;
    }
    setStatus(0, QString());
}

// ---------------------------------------------------------------------------
// The status line

Sink::Snapshot Sink::snapshot()
{
    Snapshot s;
    s.status = state_;
    s.failed = failed_;
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        s.text = statusText_;
    }
    qint64 const now = clock_->nowUs();
    quint64 const bytes = bytesSent;
    if (lastPollUs_ > 0 && lastPollUs_ < now) {
        double const rate = double(bytes - quint64(lastPollBytes_)) * 8.0 / (double(now - lastPollUs_) / 1e6) / 1e6;
        rateMbps_ = rateMbps_ <= 0 ? rate : 0.6 * rateMbps_ + 0.4 * rate;
    }
    lastPollUs_ = now;
    lastPollBytes_ = qint64(bytes);
    if (s.status == 2) {
        s.text = tr("Live · %1 Mbps").arg(rateMbps_, 0, 'f', 1);
        if (gopsSkipped > 0)
            s.text += QStringLiteral(" · ") + tr("skipped %1 s (slow upload)").arg(gopsSkipped * 2);
    } else {
        rateMbps_ = 0;
        if (s.status == 1)
            s.text = tr("Connecting to %1…").arg(serverText);
    }
    return s;
}

} // namespace DasminLiveInternal
