// One encode of a live stream: a tap on a recorder that scales the raw
// pictures to its own size and rate, encodes H.264 and AAC on a thread of
// its own and hands every packet to each of its destination outputs.
#pragma once

#include "capture/dasminrecorder.h"
#include "live/dasminlive_recorders.h"
#include "live/dasminlive_sink.h"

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

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace DasminLiveInternal {

class RenditionInspector;

class Rendition : public DasminRawTap {
public:
    struct Item {
        AVFrame* frame = nullptr;      // a video frame (owned reference), or
        std::vector<float> samples;    // n left samples, then n right
        qint64 pts = 0;                // position in samples at 48 kHz
        qint64 frames = 0;             // n
    };

    // The H.264 encoders tried by name, best first.
    static std::vector<QByteArray> defaultEncoderNames();

    Rendition();
    ~Rendition() override;
    Rendition(const Rendition&) = delete;
    Rendition& operator=(const Rendition&) = delete;

    bool open(int sourceWidth, int sourceHeight, int sourceFps, QString* error);
    void startThread();
    void stop();
    QString description() const;

    void videoFrame(const AVFrame* frame) override;
    void audioMix(const float* left, const float* right, qint64 frames, qint64 pts) override;
    void detached() override;

    std::function<void(Rendition*)> onDetached;
    // Called once, on the encoder thread, when an encoder first fails while
    // running; the controller queues it to its own thread.
    std::function<void(Rendition*)> onFailed;
    // The recorder the rendition is tapped on.
    DasminLiveRecorder* recorder = nullptr;
    std::atomic<qint64> framesEncoded {0};
    std::atomic<qint64> tapVideoDropped {0};
    std::atomic<qint64> tapAudioDropped {0};
    std::atomic<qint64> decimatedFrames {0};
    std::atomic<qint64> maxFanoutUs {0};
    std::atomic<bool> encoderFailed {false};
    int videoKbps = 6000;
    int audioKbps = 160;
    int maxHeight = 1080;
    int maxFps = 60;
    bool vertical = false;
    int width = 1920;
    int height = 1080;
    int fps = 60;
    bool decimate = false;
    QString encoderName;
    DasminEncodedLayout layout;
    std::vector<QByteArray> encoderNames = defaultEncoderNames();
    std::vector<std::shared_ptr<Sink>> sinks;

private:
    friend class RenditionInspector;

    bool openVideo(QString* error);
    bool openAudio(QString* error);
    void run();
    void encodeVideo(AVFrame* source);
    void encodeAudio(Item& item);
    void sendAudioFrames();
    bool fitInto(const AVFrame* source, AVFrame* out);
    void drain(AVCodecContext* codec, int streamIndex);
    void deliver(int streamIndex);
    void fail();
    int sendFrame(AVCodecContext* codec, const AVFrame* frame);
    static void freeItem(Item& item);

    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable signal_;
    std::deque<Item> queue_;
    quint64 pendingVideo_ = 0;
    bool stopRequested_ = false;
    qint64 lastVideoPts_ = -1;
    double nextDueMs_ = -1;
    qint64 audioExpected_ = -1;
    qint64 audioNextPts_ = 0;
    std::atomic<bool> failureReported_ {false};

    // Test hooks (through the inspector).
    std::atomic<bool> failNextEncode_ {false};
    bool failAudioOpen_ = false;
    // What the encoder thread sent to the encoders, for tests.
    std::function<void(const AVFrame*, bool video)> encodeObserver_;
    std::vector<DasminPacketSink*> extraSinks_;
};

} // namespace DasminLiveInternal
