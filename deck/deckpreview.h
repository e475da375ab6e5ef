// The Deck preview: the attached game live on the paired phones, as H.264
// over each phone's WebRTC video track.
//
// The pictures come from the preview's own encoder, `DeckPreview::Tap`, a
// raw tap on the recording pipeline with one encoder thread; `Fan` sends
// every access unit to the phones' tracks and holds back a phone that still
// waits for a key frame. The Link's encoder can feed the same fan with one
// of its tiers (`Fan::linkTier`).
//
// The preview's sessions (one `Peer` per phone, their signalling and the
// choice of source) are not in this file yet: `DeckPreview` holds only the
// tap, the fan and the part of `Peer` the fan reads.
#pragma once

#include "capture/dasminrecorder.h"
#include "capture/live_h264.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rtc {
class Track;
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class DeckPreviewInspector;

class DeckPreview {
public:
    // One phone watching the preview, as far as the fan reads it.
    struct Peer {
        // The phone's send-only H.264 track; set before the peer joins
        // the fan's list.
        std::shared_ptr<rtc::Track> track;
        // The track is open.
        std::atomic<bool> ready {false};
        // The phone still needs a key frame; set together with `ready`.
        std::atomic<bool> waitingKey {false};
        // Steady-clock microseconds at which the phone's media time starts.
        std::int64_t startUs = 0;
    };

    // Sends each H.264 access unit to every phone. Called on the thread
    // that encodes (the tap's, or the Link's encoder thread).
    class Fan {
    public:
        // Sends one Annex-B access unit to the phones whose track is open;
        // a phone that waits for a key frame gets only a key unit (an SPS
        // or an IDR slice), which ends its wait.
        void push(unsigned char const* data, std::size_t size);
        // Replaces the list of phones, under the fan's lock.
        void setPeers(std::vector<std::shared_ptr<Peer>> peers);

        // True when one of the unit's NAL units is an IDR slice (type 5) or
        // a sequence parameter set (type 7).
        static bool isKeyUnit(unsigned char const* data, std::size_t size);

        // The Link tier whose units the fan passes on; 0: the preview's own
        // encoder.
        std::atomic<std::int32_t> linkTier {0};
        std::atomic<std::uint64_t> bytes {0};
        std::atomic<std::uint64_t> units {0};

    private:
        std::mutex lock_;
        std::vector<std::shared_ptr<Peer>> peers_;
    };

    // The preview's own encoder: keeps the newest NV12 or P010 picture of
    // the recording pipeline and encodes it on a thread of its own at the
    // quality's height, rate and bitrate.
    class Tap : public DasminRawTap {
    public:
        Tap(QString name, std::int32_t height, std::int32_t fps, std::int32_t kbps, std::shared_ptr<Fan> fan);
        ~Tap() override;
        Tap(Tap const&) = delete;
        Tap& operator=(Tap const&) = delete;

        void videoFrame(const AVFrame* frame) override;
        void audioMix(const float*, const float*, qint64, qint64) override {}
        void detached() override;

        // Starts the encoder thread.
        void startThread();
        // Sets the stop flag, wakes the thread and joins it (callable more
        // than once).
        void stopThread();
        // What `detached` calls; an empty function clears it.
        void setDetachedCallback(std::function<void()> callback);

        // The encode size of a w x h picture for a target height: even, and
        // scaled down with its aspect kept when taller than the target.
        struct Size {
            int width = 0;
            int height = 0;
            bool scaled = false;
        };
        static Size encodeSize(int width, int height, int targetHeight);

        QString const quality;
        std::int32_t const height;
        std::int32_t const fps;
        std::int32_t const kbps;
        // Encode the next picture as an IDR.
        std::atomic<bool> forceKey {true};

    private:
        friend class ::DeckPreviewInspector;

        void loop();
        void encodeOne(const AVFrame* frame);
        bool openEncoder(int width, int height);
        bool convert(const AVFrame* source, Size const& size);
        SwsContext* scalerFor(const AVFrame* source, int width, int height);
        std::int64_t nowUs() const;

        std::atomic<bool> failed_ {false};
        std::function<void()> detachedCallback_;
        std::shared_ptr<Fan> fan_;
        std::thread thread_;

        std::mutex lock_;
        std::condition_variable wake_;
        AVFrame* pending_ = nullptr;
        bool stop_ = false;
        std::int64_t lastPts_ = -1;

        // The encoder thread's own.
        AVCodecContext* encoder_ = nullptr;
        AVFrame* input_ = nullptr;
        AVFrame* scratch_ = nullptr;
        AVPacket* packet_ = nullptr;
        SwsContext* scaler_ = nullptr;
        int scalerSrcW_ = 0, scalerSrcH_ = 0, scalerDstW_ = 0, scalerDstH_ = 0, scalerFormat_ = -1;
        std::int64_t windowStartUs_ = 0;
        std::uint64_t windowBytes_ = 0;
        std::int32_t windowFrames_ = 0;

        // Test seams (through the inspector).
        std::vector<char const*> encoderNames_ {std::begin(kLiveH264Encoders), std::end(kLiveH264Encoders)};
        std::function<std::int64_t()> clockUs_;
        std::function<void(const AVFrame*)> encodeObserver_;
    };
};
