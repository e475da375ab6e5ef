// DasminRecorder: the shared encoding pipeline of the capture path.
//
// One recorder owns at most one pipeline: a thread that encodes raw pictures
// and sound once (one video stream, three AAC tracks) and fans the packets out
// to packet sinks (the MP4 file of a recording, the Instant Replay ring,
// external sinks) and the raw pictures and mixed sound out to raw taps.
#pragma once

#include "capture/capturefile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;
struct AVPacket;
struct AVCodecParameters;
struct AVFormatContext;

// ---------------------------------------------------------------------------
// Configuration and stream layout

struct DasminRecConfig {
    QString path;  // output file of a recording; empty for taps
    // Where the recording's file is kept when its own folder is removed
    // while it is written; empty: nowhere else.
    QString fallbackFolder;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t fps = 60;
    bool hdr = false;
    float masteringPrimaries[8] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
    float minLuminance = 0.0001f;
    float maxLuminance = 1000.0f;
    float maxCll = 0.0f;
    float maxFall = 0.0f;
};

// The copy a pipeline keeps: even width and height, fps within 24..120.
DasminRecConfig dasminNormalizedConfig(const DasminRecConfig& config);

// Video rate control of a pipeline, in bit/s.
struct DasminVideoRates {
    std::int64_t bitrate = 0;
    std::int64_t maxRate = 0;
    std::int64_t bufferSize = 0;
};
DasminVideoRates dasminVideoRates(int width, int height, int fps, bool hdr);

// Titles of the three audio tracks, in stream order 1..3.
extern const char* const kTrackTitles[3];

// Stream side data carried beside the codec parameters (FFmpeg 5.1 keeps
// coded side data on the stream, not on AVCodecParameters).
struct DasminSideData {
    int type = 0;  // AVPacketSideDataType
    QByteArray data;
};

struct DasminEncodedLayout {
    struct Stream {
        AVCodecParameters* codecpar = nullptr;
        AVRational timeBase{1, 1000};
        const char* title = nullptr;
        int disposition = 0;
        bool isVideo = false;
        std::vector<DasminSideData> sideData;
    };
    int count = 0;
    int fps = 60;
    Stream streams[4];
};

// ---------------------------------------------------------------------------
// Consumers

// Raw pictures and mixed sound, before encoding. Called on the pipeline
// thread under its tap mutex; must return quickly and never wait for the
// recorder's thread.
class DasminRawTap {
public:
    virtual ~DasminRawTap() = default;
    virtual void videoFrame(const AVFrame* frame) = 0;
    virtual void videoFrameAt(const AVFrame* frame, qint64 slotUs) { videoFrame(frame); }
    virtual void audioMix(const float* left, const float* right, qint64 frames, qint64 pts) = 0;
    virtual void audioSplit(const float* gameLeft, const float* gameRight, const float* micLeft,
                            const float* micRight, qint64 frames, qint64 pts) {}
    virtual void detached() {}
};

// Encoded packets. `write` runs on the pipeline thread under its sink mutex;
// a sink that keeps a packet keeps a clone.
class DasminPacketSink {
public:
    virtual ~DasminPacketSink() = default;
    virtual bool write(const AVPacket* packet) = 0;
    virtual void detached(bool clean) {}
    virtual QString errorString() const { return {}; }
};

// Starts a late consumer at the next video key frame with timestamps from 0.
class DasminPacketRebaser {
public:
    DasminPacketRebaser() = default;
    ~DasminPacketRebaser();
    DasminPacketRebaser(const DasminPacketRebaser&) = delete;
    DasminPacketRebaser& operator=(const DasminPacketRebaser&) = delete;

    void push(const AVPacket* packet, std::vector<AVPacket*>* out);
    bool accept(AVPacket* packet);

    const DasminEncodedLayout* layout = nullptr;
    qint64 base = -1;  // microseconds on the pipeline's time axis
    qint64 end = 0;    // microseconds on the pipeline's time axis
    std::deque<AVPacket*> held;

    static constexpr size_t kMaxHeld = 400;
};

// ---------------------------------------------------------------------------
// MP4 output

struct Chapter {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QByteArray title;
};

// Chapters from marker times in milliseconds of a file.
std::vector<Chapter> makeChapters(std::vector<qint64> markersMs, qint64 durationMs);

struct StreamDesc {
    std::shared_ptr<AVCodecParameters> par;
    AVRational timeBase{1, 1000};
    QByteArray title;
    int disposition = 0;
    bool isVideo = false;
    int fps = 0;
    std::vector<DasminSideData> sideData;
};

std::vector<StreamDesc> describe(const DasminEncodedLayout& layout, bool copy);
QString avErr(int code);

class Mp4Writer {
public:
    Mp4Writer() = default;
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    bool open(const QString& path, const std::vector<StreamDesc>& streams, bool fragmented,
              const std::vector<Chapter>& chapters, QString* error, bool* blocked = nullptr);
    // Writes one packet whose timestamps are in the input time base of its
    // stream; takes over the packet's reference. Returns the FFmpeg code.
    int writePacket(AVPacket* packet);
    bool finish(QString* error);
    void close();  // frees the output without a trailer

    AVFormatContext* ctx = nullptr;
    std::vector<AVRational> timeBases;
    QString path;
    bool headerWritten = false;
    qint64 maxEndMs = 0;
};

// Whether a file-creation error (an errno value) means that the folder
// refused the file: no permission, a read-only file system, or a file where
// a folder should be. A full disk, a bad or too long name and a missing
// folder are not refusals.
bool captureFolderRefused(int errnoValue);

// Reserves a new file for a capture: `wanted` when no file has that name,
// else the first free "<base> (N).<ext>" (N from 2). The file is created
// exclusively and left empty. False with the reason (and `*blocked` true
// when the folder refused the file, captureFolderRefused) when nothing could
// be created.
bool reserveCaptureFile(const QString& wanted, QString* reserved, QString* error, bool* blocked = nullptr);

// Replaces `target` with `source` in one step; false when it could not.
bool replaceFileAtomically(const QString& source, const QString& target);

// Files that are written somewhere else first and take their name only when
// complete (a replay save, a chapter remux) are written to a temporary beside
// it: "<target>.<process id>.<purpose>.tmp".
QString captureTempPath(const QString& target, const char* purpose);

// Gives the complete file `temp` the name `wanted`, or the first free
// "<base> (N).<ext>" when that is taken, in one rename that never replaces
// a file. False with the reason when no name could be taken (`temp` stays).
bool claimCaptureFile(const QString& temp, const QString& wanted, QString* claimed, QString* error);
// The same with the names to try given by `candidates` (1, 2, ... until it
// gives an empty text).
bool claimCaptureFile(const QString& temp, const std::function<QString(int)>& candidates, QString* claimed,
                      QString* error);

// Removes the temporaries that a process which is no longer running left in
// `folder` (a crash or a kill in the middle of a save); returns how many.
int removeLeftoverCaptureTemps(const QString& folder);

bool remuxWithChapters(const QString& path, const QString& tempPath, const std::vector<Chapter>& chapters,
                       const std::atomic<bool>& cancel, QString* error);

bool writePacketsFile(const QString& path, const DasminEncodedLayout& layout,
                      const std::vector<StreamDesc>& streams, const std::vector<AVPacket*>& packets,
                      const std::vector<qint64>& markers, const std::atomic<bool>& cancel, QString* error,
                      bool* blocked);

// ---------------------------------------------------------------------------
// The recorder

class DasminRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY recordingChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(QString lastPath READ lastPath NOTIFY lastPathChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString description READ description NOTIFY recordingChanged)
    Q_PROPERTY(bool replayActive READ isReplayActive NOTIFY replayActiveChanged)

public:
    class Impl;
    class FileSink;
    class ReplayRing;

    explicit DasminRecorder(QObject* parent = nullptr, bool primary = true);
    ~DasminRecorder() override;

    static DasminRecorder* instance();
    static DasminRecorder* secondary();

    // Steady clock in microseconds: the clock of every slot and capture time.
    static qint64 nowUs();

    bool isRecording() const { return recording_; }
    bool isBusy() const { return busy_; }
    int seconds() const { return seconds_; }
    // Sets the clock back to 0 ahead of a recording that is about to start,
    // so nothing shows the last recording's count meanwhile (notified when
    // it changes). Does nothing while a recording runs.
    void clearSeconds();
    QString lastPath() const { return lastPath_; }
    // The file the running recording writes (its saved() path), empty while
    // nothing records.
    QString recordingPath() const;
    QString lastError() const { return lastError_; }
    QString description() const { return description_; }
    bool isReplayActive() const { return replayActive_; }

    // Key frames of the recorder's own encoding placed by the pictures'
    // times, every 2 s, for a source that gives fewer pictures than slots
    // (the 9:16 window); else by the encoder's own interval, counted in
    // pictures. Taken by the next pipeline.
    void setKeyFramesByTime(bool on) { keyFramesByTime_ = on; }

    // Pipeline
    bool ensurePipeline(const DasminRecConfig& config, QString* error);
    int pipelineFps() const;
    bool videoSpec(int* width, int* height, bool* hdr) const;
    qint64 videoIntervalUs() const;
    const DasminEncodedLayout* layout() const;
    void shutdownPipeline();
    void stopPipelineIfUnused();

    // Video input and pacing (any thread)
    // tapsOnly: a picture repeated into a slot that its source missed, for
    // the raw taps, which want a picture in every slot; the sinks' encoder
    // leaves it out (in the file the picture before it shows until the next
    // one), so that the file's frames follow what its source drew.
    void pushVideoFrame(AVFrame* frame, qint64 slotUs, bool tapsOnly = false);
    bool wantsVideoFrame(qint64 now);
    bool wantsVideoFrameNear(qint64 now, qint64 span, qint64* slot);
    int wantsVideoFramesNear(qint64 now, qint64 span, qint64* firstSlot, int maxCount, qint64 before = 0);
    // The next slot not yet given a picture and the slots' interval; false
    // while no pipeline runs.
    bool nextVideoSlot(qint64* dueUs, qint64* intervalUs) const;

    // Sound input (any thread)
    void pushAudio(bool microphone, const int16_t* samples, quint64 frames, unsigned channels,
                   unsigned sampleRate);
    static void tapGameAudio(const int16_t* samples, quint64 frames, unsigned channels, unsigned sampleRate);
    static void tapMicAudio(const int16_t* samples, quint64 frames, unsigned channels, unsigned sampleRate);

    // Raw taps
    bool addTap(const DasminRecConfig& config, const std::shared_ptr<DasminRawTap>& tap, QString* error);
    void removeTap(DasminRawTap* tap);

    // Packet sinks
    void attachSink(const std::shared_ptr<DasminPacketSink>& sink);
    bool addSink(const std::shared_ptr<DasminPacketSink>& sink);
    bool detachSink(DasminPacketSink* sink);
    void removeSink(DasminPacketSink* sink);

    // Recording
    bool start(const DasminRecConfig& config, QString* error);
    void stop();
    bool addMarker();

    // Instant Replay
    bool startReplay(const DasminRecConfig& config, int seconds, QString* error);
    void stopReplay();
    void setReplaySeconds(int seconds);
    int replaySeconds() const { return replaySeconds_; }
    bool saveReplay(const QString& path, const QString& fallbackPath);

    // Background jobs
    quint64 runJob(std::function<void(const std::atomic<bool>&)> job);
    void shutdown();

    bool folderBlocked = false;
    bool replayBlocked = false;

    // How long `shutdown` lets background jobs finish before it cancels them.
    static constexpr int kShutdownGraceMs = 15000;

signals:
    void recordingChanged();
    void secondsChanged();
    void lastPathChanged();
    void lastErrorChanged();
    void saved(QString path);
    void failed(QString message);
    void notice(QString message, QString path);
    // A capture file whose folder was removed while it was written was
    // saved under `to` instead of `from`; sent before its saved signal.
    void rescued(QString from, QString to);
    void replayActiveChanged();
    void replaySaved(QString path);
    void markerAdded(int seconds);

private:
    friend class Impl;
    friend class DasminRecorderInspector;

    struct JobRecord {
        quint64 id = 0;
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
    };

    // Reports from other threads, reached by queued calls; each carries the
    // generation of the pipeline that raised it.
    void workerFailed(quint64 generation, const QString& message);
    void sinkFailed(quint64 generation, const std::weak_ptr<DasminPacketSink>& sink, const QString& message);
    void jobFinished(quint64 id);
    // The files stopped while the pipeline went on have their last packets.
    void filesEnded(quint64 generation, const std::vector<const DasminPacketSink*>& files);

    // Ends the file of a sink that is no longer attached and reports it;
    // true when the file stays on disk.
    bool finishFile(const std::shared_ptr<FileSink>& sink, bool flushed);
    // The failure of a pipeline, naming the file it cut short when one was
    // kept.
    void reportPipelineFailure(const QString& message, const QString& keptFile);
    bool pipelineUsed() const;
    void tick();
    void setLastError(const QString& text);

    std::unique_ptr<Impl> pipeline_;
    mutable std::mutex mutex_;  // guards pipeline_ against capture and audio threads
    bool recording_ = false;
    bool keyFramesByTime_ = false;
    std::atomic<bool> pipelineRunning_{false};
    bool busy_ = false;
    int replaySeconds_ = 60;
    int seconds_ = 0;
    QString lastPath_;
    QString lastError_;
    QString description_;
    bool replayActive_ = false;
    QTimer secondsTimer_;
    qint64 recordingStartMs_ = 0;
    std::shared_ptr<FileSink> fileSink_;
    // Files stopped while the pipeline goes on, until the encoder gave them
    // its last packets.
    std::vector<std::shared_ptr<FileSink>> endingFiles_;
    std::shared_ptr<ReplayRing> ring_;
    std::vector<std::shared_ptr<DasminPacketSink>> externalSinks_;
    std::vector<std::shared_ptr<DasminRawTap>> taps_;
    std::list<std::unique_ptr<JobRecord>> jobs_;
    quint64 nextJobId_ = 1;
    quint64 generation_ = 0;

    // Lets shutdown wait for jobs to end.
    std::mutex jobsDoneMutex_;
    std::condition_variable jobsDoneCv_;
};

// The recording's file sink.
class DasminRecorder::FileSink : public DasminPacketSink {
public:
    bool write(const AVPacket* packet) override;
    QString errorString() const override { return error; }

    Mp4Writer writer;
    DasminPacketRebaser rebaser;
    QString path;
    QString error;
    std::atomic<bool> failed{false};
    bool reported = false;
    bool pipelineFailed = false;  // the pipeline failed while this file was open
    HeldCaptureFile held;  // the file itself, whatever happens to its name
    QString fallbackFolder;
    std::vector<qint64> markers;
    std::vector<AVPacket*> out;
};

// The Instant Replay buffer: encoded packets of the last seconds.
class DasminRecorder::ReplayRing : public DasminPacketSink {
public:
    ~ReplayRing() override;
    bool write(const AVPacket* packet) override;
    void trim();  // under `mutex`

    struct Entry {
        AVPacket* packet = nullptr;
        qint64 timeUs = 0;
        quint64 seq = 0;
        bool isVideo = false;
    };
    struct Key {
        quint64 seq = 0;
        qint64 timeUs = 0;
    };
    struct Stats {
        qint64 packets = 0;
        qint64 bytes = 0;      // payload bytes held
        qint64 keys = 0;
        qint64 heldUs = 0;     // newest packet minus the oldest key frame
        qint64 markers = 0;
        qint64 memoryBytes = 0;  // payload plus the bookkeeping of every held packet
    };
    Stats stats() const;

    const DasminEncodedLayout* layout = nullptr;
    mutable std::mutex mutex;
    std::deque<Entry> packets;
    std::deque<Key> keys;
    std::vector<qint64> markers;
    quint64 nextSeq = 0;
    qint64 bytes = 0;
    qint64 latestUs = 0;
    qint64 keepUs = 60000000;
    qint64 lastLogUs = 0;

    static constexpr qint64 kMaxBytes = 1610612736;
    static constexpr qint64 kAudioLeadUs = 150000;
};
