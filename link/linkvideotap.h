// One picture encoder of the Link: a raw tap of the recorder that encodes
// the game's pictures in H.264 at one height tier on a thread of its own.
// Every friend of the tier shares its access units.
#pragma once

#include "capture/dasminrecorder.h"
#include "capture/pq_tonemap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class LinkVideoTap : public DasminRawTap {
public:
    LinkVideoTap() = default;
    ~LinkVideoTap() override;
    LinkVideoTap(LinkVideoTap const&) = delete;
    LinkVideoTap& operator=(LinkVideoTap const&) = delete;

    void videoFrame(const AVFrame* frame) override;
    void videoFrameAt(const AVFrame* frame, qint64 captureUs) override;
    void audioMix(const float*, const float*, qint64, qint64) override {}
    void detached() override;

    void startThread();
    // Sets `stop`, wakes the thread and joins it (callable more than once).
    void stopThread();

    int height = 1080;
    int kbps = 8000;
    int fps = 60;
    std::function<void(const uint8_t* data, size_t size, qint64 ptsMs)> onPacket;
    std::function<void()> onDetached;
    std::atomic<bool> keyframe{true};
    std::atomic<int64_t> bytesOut{0};
    std::atomic<int64_t> framesOut{0};
    std::atomic<int> lastEncodeUs{0};
    std::atomic<int> keyframesForced{0};
    // When a friend's picture-loss report last forced a key frame (steady
    // clock, ms); reports closer than 300 ms to it are not served.
    std::atomic<int64_t> lastPliMs{INT64_MIN / 2};
    std::atomic<int> encoderKind{0};
    bool devBar = false;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    AVFrame* pending = nullptr;
    int64_t pendingCaptureUs = -1;
    int64_t pendingArrivalUs = 0;
    bool stop = false;
    std::atomic<int64_t> dropped{0};
    AVCodecContext* codec = nullptr;
    AVFrame* encFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int scalerSrcW = 0, scalerSrcH = 0, scalerDstW = 0, scalerDstH = 0, scalerFormat = -1;
    AVFrame* hdrFrame = nullptr;
    bool hdrLogged = false;
    bool noEncoder = false;
    int64_t windowStartUs = 0;
    int windowFrames = 0;
    double captureSumMs = 0, captureMaxMs = 0;
    double encodeSumMs = 0, encodeMaxMs = 0;
    int64_t windowBytes = 0;
    int64_t windowDropped = 0;
    // The steady clock of the report window (the recorder's); tests move it.
    std::function<int64_t()> clockUs;

private:
    void loop();
    void encode(AVFrame* frame, int64_t captureUs, int64_t arrivalUs);
    bool openEncoder(int width, int height);
    bool convert(AVFrame const* source, int width, int height, bool scale);
    void report();
    int64_t now() const;
};
