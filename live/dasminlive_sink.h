// One destination's output while live: the packets of its rendition, sent
// as FLV over RTMP or RTMPS by a writer thread of its own, with a bounded
// queue, reconnection with back-off, and a status line for the settings page.
#pragma once

#include "capture/dasminrecorder.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVPacket;

class DasminGoLiveInspector;

namespace DasminLiveInternal {

// The time and the random numbers a sink's writer goes by: the monotonic
// clock, the jitter of its back-off, and its waits on the queue signal.
class SinkClock {
public:
    virtual ~SinkClock() = default;
    virtual qint64 nowUs() = 0;
    virtual quint32 random() = 0;
    // Waits on `signal` (with `lock` held) for at most `us`, or until woken.
    virtual void wait(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, qint64 us) = 0;
};

// The system's monotonic clock, the process-wide random generator and real
// waits.
std::shared_ptr<SinkClock> systemClock();

// FFmpeg's open, create and header errors that no retry can cure: true with
// the text set; any other code leaves the text alone.
bool fatalOpenError(int code, QString* error);
// The short phrase for a network error code. Over TLS an I/O error may also
// be a certificate that is not trusted.
QString netErr(int code, bool tls = false);

class Sink : public DasminPacketSink {
public:
    struct Item {
        AVPacket* packet = nullptr;
        qint64 dtsUs = 0;
        qint64 ptsUs = 0;
        bool video = false;
        bool keyFrame = false;
    };
    struct Snapshot {
        int status = 0;
        QString text;
        bool failed = false;
    };

    Sink(const QString& destId, const QString& label, const QString& serverText, QByteArray url,
         const DasminEncodedLayout& layout, std::shared_ptr<SinkClock> clock = systemClock());
    ~Sink() override;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void start();
    bool write(const AVPacket* packet) override;
    Snapshot snapshot();
    // Stopping: every sink is told first, then each is joined, so that all
    // destinations close at the same time.
    void requestStop();
    void join();

    const QString destId;
    const QString label;
    const QString serverText;
    std::atomic<quint64> bytesSent {0};
    std::atomic<quint64> gopsSkipped {0};
    std::atomic<quint64> packetsDropped {0};
    std::atomic<qint32> reconnects {0};

private:
    friend class SinkInspector;
    friend class ::DasminGoLiveInspector;

    int open(QString* error);
    void tearDown();
    void run();
    static int interruptCb(void* opaque);
    size_t cutBeforeKeyLocked(size_t index);
    void trimLocked();
    void freeQueueLocked();
    void setStatus(int state, const QString& text);
    bool giveUp(const QString& text);
    // The back-off wait, ended early by a stop.
    void backOff(qint64 baseUs, const QString& lastError);
    // One packet to the connection: 0 or an FFmpeg error code.
    int writeItem(Item& item);

    QByteArray url_;
    DasminEncodedLayout layout_;
    DasminPacketRebaser rebaser_;
    std::vector<AVPacket*> scratch_;
    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<Item> queue_;
    qint64 newestDtsUs_ = 0;
    qint64 queuedBytes_ = 0;
    bool needKey_ = true;
    std::thread thread_;
    std::atomic<bool> stopRequested_ {false};
    std::atomic<bool> failed_ {false};
    std::atomic<bool> closing_ {false};
    std::atomic<qint64> deadlineUs_ {0};
    std::atomic<int> state_ {1};
    std::mutex statusLock_;
    QString statusText_;
    qint64 lastPollUs_ = 0;
    qint64 lastPollBytes_ = 0;
    double rateMbps_ = 0;
    AVFormatContext* out_ = nullptr;
    bool headerWritten_ = false;

    std::shared_ptr<SinkClock> clock_;
    // Stand-ins for the connection that tests put in place.
    std::function<int(Sink&, QString*)> openStandIn_;
    std::function<int(Sink&, AVPacket*)> writeStandIn_;

    // Certificate authorities trusted besides the system's (tests only).
    static QByteArray extraCaFile();
    static void setExtraCaFile(const QByteArray& path);
};

} // namespace DasminLiveInternal
