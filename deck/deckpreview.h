// The Deck preview: the attached game live on the paired phones, as H.264
// over each phone's WebRTC video track.
//
// The pictures come from the preview's own encoder, `DeckPreview::Tap`, a
// raw tap on the recording pipeline with one encoder thread; `Fan` sends
// every access unit to the phones' tracks and holds back a phone that still
// waits for a key frame. The Link's encoder can feed the same fan with one
// of its tiers (`Fan::linkTier`).
//
// Every phone that asks gets a session of its own (`Peer`): one peer
// connection with one send-only H.264 track; the PC offers, the phone
// answers, candidates are trickled both ways over the Deck connection. The
// source is chosen again whenever sessions, the Link or the capture change.
#pragma once

#include "capture/dasminrecorder.h"
#include "capture/live_h264.h"
#include "deck/deckrtc.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rtc {
class PeerConnection;
class Track;
}

class DeckLinkVideo;


struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class DeckPreviewInspector;

class DeckPreview : public QObject, public DeckRtc {
    Q_OBJECT
public:
    // One phone watching the preview.
    struct Peer {
        quint64 clientId = 0;
        // Only for log lines.
        QString name;
        deck::RtcQuality quality;
        // Null until set up and after the session stopped.
        std::shared_ptr<rtc::PeerConnection> pc;
        // The phone's send-only H.264 track; set before the peer joins
        // the fan's list.
        std::shared_ptr<rtc::Track> track;
        // The track is open.
        std::atomic<bool> ready {false};
        // The phone still needs a key frame; set together with `ready`.
        std::atomic<bool> waitingKey {false};
        // Steady-clock microseconds at which the phone's media time starts:
        // when its track opened. The track's pipeline holds each unit until
        // its running time reaches the unit's time, and that clock runs from
        // the opening, not from the session's start: counted from the
        // start, every unit would wait for as long as the offer, the answer
        // and the connection took.
        std::atomic<std::int64_t> startUs {0};
        bool offerSent = false;
        bool answered = false;
        bool connected = false;
        // Milliseconds since the epoch after which a session that is not
        // connected fails.
        qint64 deadline = 0;
        // Remote candidates that came before the answer (at most 32).
        std::vector<std::pair<std::string, std::string>> pendingCandidates;
        std::uint64_t gen = 0;
        // When the last picture-loss request was served (ms); -1: never.
        qint64 lastPliMs = -1;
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
        // No H.264 encoder opened: the tap makes no pictures.
        bool failed() const { return failed_.load(); }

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

    using ConfigProvider = std::function<bool(DasminRecConfig* config, QString* error)>;

    // Every callback may be empty and the recorder and Link null.
    DeckPreview(DasminRecorder* recorder, ConfigProvider configProvider, std::function<void(bool)> holdNotifier,
                std::function<bool()> gameAttached, DeckLinkVideo* link, QObject* parent = nullptr);
    ~DeckPreview() override;

    QString start(quint64 clientId, QString const& deviceName, deck::RtcQuality const& quality,
                  QJsonObject const& turn) override;
    void answer(quint64 clientId, QString const& sdp) override;
    void candidate(quint64 clientId, QString const& candidate, QString const& mid) override;
    void stop(quint64 clientId, char const* reason) override;
    bool active(quint64 clientId) const override;

    // Fails every session with "no_game" ("game detached").
    void gameLost();
    // Steps aside for a starting recording (true) or comes back (false).
    void yieldPipeline(bool yield);
    // Asks the current source for a key frame.
    void requestKeyframe();
    int sessionCount() const { return int(sessions_.size()); }

    // Sends one message to one Deck client.
    std::function<void(quint64 clientId, QJsonObject const& message)> sendToClient;
    // The other Deck media sessions counted against the limit of two.
    std::function<int()> otherSessions;

    // The one-second supervision: deadlines and the source.
    void tick();

    // The Link tier of the given effective-height wish; 0 when none fits.
    static int chooseTier(QList<int> const& tiers, int wantedHeight);

private:
    friend class ::DeckPreviewInspector;
    using Work = std::function<void(DeckPreview*, std::shared_ptr<Peer> const&)>;

    void fail(quint64 clientId, char const* code, char const* text);
    QString refreshSource();
    void setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn);
    void rebuildFan();
    void dropOwnTap();
    void ownTapFailed(Tap* tap);
    void failAll(char const* code, char const* text);
    void post(std::shared_ptr<Peer> const& peer, Work work);
    void send(quint64 clientId, QJsonObject const& message);
    qint64 nowMs() const;

    DasminRecorder* recorder_;
    ConfigProvider configProvider_;
    std::function<void(bool)> holdNotifier_;
    std::function<bool()> gameAttached_;
    QPointer<DeckLinkVideo> link_;
    std::map<quint64, std::shared_ptr<Peer>> sessions_;
    std::shared_ptr<Fan> fan_;
    std::shared_ptr<Tap> ownTap_;
    int linkTier_ = 0;
    bool sourceOn_ = false;
    bool yielding_ = false;
    QTimer timer_;
    // Test seams.
    std::function<qint64()> clockMs_;
};
