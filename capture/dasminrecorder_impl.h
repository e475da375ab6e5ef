// The recorder's pipeline object; shared by the recorder's source files.
#pragma once

#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_engine.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/mastering_display_metadata.h>
}

Q_DECLARE_LOGGING_CATEGORY(lcRec)

QString dasminTr(const char* text);

class DasminRecorder::Impl {
public:
    Impl(DasminRecorder* owner, const DasminRecConfig& config, quint64 generation);
    ~Impl();

    bool openVideo(QString* error);
    // Opens the encoder `encoderName` again, after the last one was handed
    // to a file that ended (pipeline thread).
    bool reopenVideo();
    bool openAudio(QString* error);
    void startThread();

    // Pipeline thread
    void run();
    void fail(const QString& message);
    void finish();
    void dispatch(AVPacket* packet);
    void writeSilence(qint64 frames) { timeline->writeSilence(frames); }

    struct VideoItem {
        AVFrame* frame = nullptr;
        qint64 slotUs = 0;
        bool tapsOnly = false; // for the raw taps, not encoded
    };
    struct AudioSlot {
        AVCodecContext* ctx = nullptr;
        AVAudioFifo* fifo = nullptr;
        int streamIndex = 0;
        qint64 nextPts = 0;
    };

    DasminRecorder* owner;
    quint64 generation;
    DasminRecConfig config;
    QString encoderName;
    DasminEncodedLayout layout;
    AVCodecContext* video = nullptr;
    AudioSlot audio[3];
    AVPacket* packet = nullptr;
    AVMasteringDisplayMetadata mastering{};
    AVContentLightMetadata light{};
    bool hasLight = false;

    std::thread thread;
    std::mutex queueMutex;
    std::condition_variable wake;
    std::vector<VideoItem> videoQueue;
    std::vector<AudioChunk> audioQueue;
    bool running = false;        // under queueMutex
    bool stopRequested = false;  // under queueMutex
    // Files stopped while the pipeline goes on, which take the encoder's
    // last pictures with them, each with the number of pictures queued when
    // it was stopped: those are its own, the ones queued after it are not
    // (under queueMutex until the pipeline thread takes them).
    struct Ending {
        std::shared_ptr<DasminPacketSink> file;
        size_t queuedBefore = 0;
    };
    std::vector<Ending> ending;
    std::atomic<bool> failed{false};
    std::atomic<bool> keyframeRequest{false};
    QString failMessage;  // set by the first fail(); read after the thread was joined

    std::mutex sinkMutex;
    std::vector<std::shared_ptr<DasminPacketSink>> sinks;
    std::vector<const DasminPacketSink*> failedSinks;  // dropped after a failed write

    std::mutex tapMutex;
    std::vector<std::shared_ptr<DasminRawTap>> taps;

    qint64 startUs = 0;
    DasminFramePacer pacer;  // under the recorder's mutex
    std::unique_ptr<DasminAudioTimeline> timeline;
    qint64 lastVideoPts = -1;
    // Key frames by the pictures' times (keyFramesByTime): one on the first
    // picture 2 s after the key frame before, also when the encoder is given
    // fewer pictures than slots, where its own interval, counted in
    // pictures, spaces them further apart. lastKeyPts is the newest key
    // frame's time (ms), asked for here or as the encoder's packets tell.
    bool keyFramesByTime = false;
    qint64 lastKeyPts = -1;
    static constexpr qint64 kKeyIntervalMs = 2000;
    DasminRecCounters counters;
    std::atomic<bool> rateWarned{false};
    bool failureReported = false;  // recorder's thread

    // The encoder of files that ended while the pipeline goes on: it gives
    // its last packets to them alone, one a pass of the pipeline thread, so
    // the raw taps are not held up (pipeline thread).
    AVCodecContext* draining = nullptr;
    std::vector<std::shared_ptr<DasminPacketSink>> drainingSinks;

    // Files that ended while the encoder goes on for other takers (the
    // replay, outside outputs): the pictures still inside the encoder are
    // theirs too, so each stays among the sinks for the packets up to its
    // last picture and ends at the first picture past it (under sinkMutex).
    struct Closing {
        const DasminPacketSink* sink = nullptr;
        qint64 lastPts = 0;   // the last picture pushed before its end (ms)
        qint64 sinceUs = 0;   // when it began to close
    };
    std::vector<Closing> closing;
    // A closing file ends with what it has when the encoder was given no
    // picture for kStalledUs (the capture stalled: none will push the last
    // ones out), and at the latest kClosingLimitUs after its end.
    qint64 lastEncodedUs = 0;  // when a picture last went to the encoder
    static constexpr qint64 kStalledUs = 500000;
    static constexpr qint64 kClosingLimitUs = 3000000;

    static constexpr size_t kMaxVideoQueue = 6;
    static constexpr size_t kMaxAudioQueue = 500;

private:
    void processVideo(VideoItem& item);
    AVCodecContext* openVideoCodec(const char* name, QString* refusal);
    // Takes the ended files off the sinks with the encoder, when nothing
    // else takes its packets; else they leave at once.
    void endFiles(std::vector<std::shared_ptr<DasminPacketSink>> files);
    // One packet of the encoder being drained (all of them with `all`);
    // reports the files once it gave its last.
    void drainStep(bool all);
    // Ends the closing files whose last pictures the encoder won't give.
    void expireClosing(qint64 nowUs);
    // Tells the recorder's thread that these files have every packet.
    void postEnded(std::vector<const DasminPacketSink*> done);
    bool audioBlock(float* const* planes, qint64 frames, qint64 pts);
    bool encodeAudio(AudioSlot& slot, const float* left, const float* right, qint64 frames);
    // Encodes one encoder frame from the slot's FIFO (zeros for what it
    // lacks) and dispatches what the encoder gives back.
    bool sendAudioFrame(AudioSlot& slot);
    // Dispatches every packet the encoder has ready (also its last ones
    // after the end of stream was sent).
    bool receivePackets(AVCodecContext* encoder, int streamIndex);
};
