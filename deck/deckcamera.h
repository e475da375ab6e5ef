// DeckCamera: one phone media slot (the phone's camera, its screen or its
// microphone alone). It holds at most one session with one Deck client: the
// PC offers a receive-only WebRTC connection, the phone answers and sends;
// the pictures are decoded on the network threads and handed to the video
// sinks from the "deck-pacer" thread, the sound goes into the microphone
// path (camera, voice) or into the recorders' game sound (screen).
//
// Threads: the DeckCamRtc operations, the timers and the invokables run on
// the GUI thread; the connection's callbacks are posted there, each checked
// against the session it was made for. The frame handlers run on the
// network threads and reach the pacer thread and the GUI thread only through
// queued calls.
#pragma once

#include "deck/deckrtc.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVideoFrame>
#include <QVariantList>
#include <QVariantMap>
#include <QVideoSink>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class FrameGen;
class MicCapture;
class QThread;
class DeckCameraInspector;

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace rtc {
class PeerConnection;
class ReceiveTrack;
} // namespace rtc

class DeckCamera : public QObject, public DeckCamRtc {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString facing READ facing NOTIFY changed)
    Q_PROPERTY(bool mic READ mic NOTIFY changed)
    Q_PROPERTY(bool torch READ torch NOTIFY changed)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY changed)
    Q_PROPERTY(int fps READ fps NOTIFY statsChanged)
    Q_PROPERTY(int kbps READ kbps NOTIFY statsChanged)
    Q_PROPERTY(QString quality READ quality NOTIFY changed)
    Q_PROPERTY(bool everStarted READ everStarted NOTIFY changed)
    Q_PROPERTY(bool screen READ screen CONSTANT)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
    Q_PROPERTY(QString codec READ codec NOTIFY changed)
    Q_PROPERTY(QVariantMap monitor READ monitor NOTIFY monitorChanged)
    Q_PROPERTY(QVariantList spectrum READ spectrum NOTIFY levelChanged)
    Q_PROPERTY(double levelL READ levelL NOTIFY levelChanged)
    Q_PROPERTY(double levelR READ levelR NOTIFY levelChanged)

public:
    enum class Mode { Cam = 0, Screen = 1, Voice = 2 };

    // One minute of a figure at four samples a second, oldest first.
    struct Hist {
        static constexpr int kSize = 240;
        std::array<float, kSize> values{};
        // Drops the oldest value and appends `v`.
        void push(float v);
        QVariantList list() const;
    };

    // One decoder of a session; every use of its fields holds `lock`.
    struct Decoder {
        std::mutex lock;
        int codecId = 0; // 0: closed
        AVCodecContext* context = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwsContext* scaler = nullptr;
        ~Decoder();
        void close();
        // Opens the H.264, HEVC or Opus decoder (an FFmpeg codec id) with
        // its settings; false, and closed, when it cannot.
        bool open(int id);
        // The same two with the lock held by the caller.
        bool openLocked(int id);
        void closeLocked();
        // Hands one packet to the open decoder (lock held); FFmpeg's result.
        int sendLocked(std::uint8_t const* data, std::size_t size);
    };

    // One session, shared by the GUI thread, the pacer and the callbacks.
    struct Peer {
        quint64 clientId = 0;
        QString peerName;
        quint64 session = 0;
        bool withAudio = false;
        qint32 qualityKbps = 0;
        std::shared_ptr<rtc::PeerConnection> pc;
        std::shared_ptr<rtc::ReceiveTrack> videoTrack;
        std::shared_ptr<rtc::ReceiveTrack> audioTrack;
        bool offerSent = false;
        bool answered = false;
        bool connected = false;
        std::atomic<bool> mediaStarted{false};
        qint64 deadlineMs = 0;
        qint64 lastKeyRequestMs = 0;
        std::vector<std::pair<QByteArray, QByteArray>> pendingCandidates;

        std::atomic<quint64> videoBytes{0};
        std::atomic<quint64> videoFrames{0};
        std::atomic<quint64> audioPackets{0};
        std::atomic<quint64> decodeErrors{0};
        std::atomic<quint64> audioSamples{0};
        std::atomic<qint32> audioPeak{0};
        std::atomic<quint64> audioBytes{0};
        std::atomic<qint32> audioChannels{0};
        std::atomic<qint64> lastMediaMs{0};
        quint64 tickBytes = 0;
        quint64 tickFrames = 0;
        qint32 logTick = 0;
        qint64 lastAskMs = 0;
        qint32 keyRequests = 0;

        // Receive side.
        Decoder videoDecoder;
        Decoder audioDecoder;
        std::vector<short> pcmBuffer;
        std::atomic<bool> frameGenOn{false};
        std::atomic<qint32> audioDelayMs{0};
        std::deque<std::pair<qint64, std::vector<short>>> audioDelayQueue;
        std::atomic<quint64> corruptFrames{0};
        std::atomic<quint64> monitorCorrupt{0};
        qint64 lastDecodeMs = 0;
        std::atomic<qint32> decodeGapMax{0};
        std::atomic<qint32> slowGaps{0};
        // The sound step is queued for the first sound and again for the
        // first sound after "waiting".
        std::atomic<bool> soundStepQueued{false};
        // The tick set "waiting"; the next picture or sound turns it "live".
        std::atomic<bool> wentWaiting{false};
        // The payload type the codec report came with (0 before it).
        std::atomic<int> reportedPayloadType{0};

        // Pacing: one picture waiting for presentation.
        struct Pending {
            QVideoFrame frame;
            QSize size;
            qint64 due = 0; // ms since the epoch
        };
        // Pacer thread only, unless atomic.
        std::deque<Pending> pending; // in due order, at most 12
        bool paceBased = false;
        quint32 baseRtp = 0;
        qint64 baseMs = 0; // wall time at which media time 0 is due
        std::atomic<qint32> paceLate{0};
        std::atomic<qint32> paceRebase{0};
        std::atomic<qint32> paceDrop{0};
        std::atomic<qint32> queueDepth{0};
        std::atomic<double> cadenceMs{0.0};
        double intervals[8] = {};
        qint32 intervalCount = 0;
        qint32 intervalNext = 0;
        // In fractional ms, so that a cadence of 16.67 ms (60 Hz on the
        // 90 kHz clock) is kept without drifting by the rounding.
        double prevMediaMs = 0;
        double prevPlacedMs = 0;
        std::atomic<qint32> lockedFrames{0};
        std::atomic<qint32> cadence1{0};
        std::atomic<qint32> cadence2{0};
        std::atomic<qint32> cadence3{0};
        std::atomic<qint32> monitorGap16{0};
        std::atomic<qint32> monitorGap33{0};
        std::atomic<qint32> monitorGap50{0};
        std::atomic<qint32> monitorLate{0};
        std::atomic<qint32> presentLateMax{0};
        std::atomic<qint32> presentLate8{0};
        // Frame generation.
        QVideoFrame lastFrame; // the previous real picture
        qint64 lastDueMs = 0;
        // Tokens of this session's requests not yet answered, oldest first:
        // a result that is not among them was asked for by another session.
        std::deque<quint64> genTokens;
        std::atomic<quint64> genAsked{0};
        std::atomic<quint64> genPlaced{0};
        std::atomic<quint64> genLate{0};
        std::atomic<qint32> monitorGen{0};
        std::atomic<qint32> monitorPli{0};
        std::atomic<qint32> reqSlackSum{0};
        std::atomic<qint32> reqSlackMin{9999};
        std::atomic<qint32> midSlackSum{0};
        std::atomic<qint32> midSlackCount{0};
        std::atomic<qint32> midSlackMin{9999};
    };

    DeckCamera(MicCapture* mic, QObject* parent, Mode mode);
    ~DeckCamera() override;

    // DeckCamRtc
    QString start(quint64 clientId, QString const& peerName, deck::CamQuality const& quality, bool withAudio,
                  QJsonObject const& turn) override;
    void answer(quint64 clientId, QString const& sdp) override;
    void candidate(quint64 clientId, QString const& candidate, QString const& mid) override;
    void stop(quint64 clientId, char const* reason) override;
    void state(quint64 clientId, deck::CamState const& state) override;
    quint64 busyClient() const override;

    // Sends {"t":"rtc-error"} to the client (when it holds the session),
    // then stops its session.
    void fail(quint64 clientId, char const* code, char const* reason);
    void setState(QString const& state);
    // A key frame from the phone, at most one request per 300 ms.
    void askKeyframe();
    // Builds the session's receive-only connection and makes the offer; an
    // error text when the library refuses a part of it.
    QString setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn);

    void setFrameGen(FrameGen* gen);
    void setFrameGenEnabled(bool on);
    // How long after its arrival the session's first picture is shown:
    // 50 ms (the phone screen: KORVEL_DECK_SCREEN_PACE), 20 ms more while
    // frame generation is on. The screen's sound is delayed as much.
    int paceLatencyMs() const;

    // The stream monitor: one sample of the session's counters into the
    // histories (every 250 ms), and one level and spectrum step of the
    // session's sound (every 50 ms).
    void pushMonitor(Peer& session);
    void specTick();

    // A sink of a window's video output, shown from the pacer thread beside
    // the own sink. The windows' sinks go with the QML engine once the event
    // loop has ended, while a session may still run: the camera lets go of
    // the outside sink as the loop ends.
    Q_INVOKABLE void setSink(QObject* videoSink);
    Q_INVOKABLE bool requestQuality(QString const& q);

    QString state() const { return m_state; }
    QString phone() const { return m_phone; }
    QString facing() const { return m_facing; }
    bool mic() const { return m_mic; }
    bool torch() const { return m_torch; }
    QSize videoSize() const { return m_videoSize; }
    int fps() const { return m_fps; }
    int kbps() const { return m_kbps; }
    QString quality() const { return m_quality; }
    bool everStarted() const { return m_everStarted; }
    bool screen() const { return m_screen; }
    // Made on first use on the GUI thread (here, or when a session starts):
    // the first video sink of the process starts Qt's media back end, which
    // the program's start does not wait for.
    QVideoSink* videoSink() const;
    QString codec() const { return m_codec; }
    char const* name() const { return m_name; }
    QVariantMap monitor() const { return m_monitor; }
    QVariantList spectrum() const { return m_spectrum; }
    double levelL() const { return m_levelL; }
    double levelR() const { return m_levelR; }

    // Sends one message to one Deck client; nothing is sent while empty.
    std::function<void(quint64 clientId, QJsonObject const& message)> sendToPhone;
    // The phone screen's decoded sound: interleaved stereo 16-bit at 48 kHz.
    std::function<void(short const* samples, int count)> screenAudio;

signals:
    void changed();
    void statsChanged();
    void firstFrame();
    void monitorChanged();
    void levelChanged();

private:
    friend class DeckCameraInspector;

    void tick();
    // Sound handler (any thread): one block of interleaved stereo into the
    // level ring and the peaks.
    void feedLevel(short const* pcm, int frames, int peakL, int peakR);
    // At every session start: the level ring, peaks and bands back to
    // silence, the sampling's counters to 0.
    void resetMonitor();
    // The spectrum band `b`'s FFT bins, [first, end).
    static std::pair<int, int> bandBins(int b);
    // The tick's frame-generation line; takes its counters.
    void logFrameGen(Peer& peer, FrameGen& gen);
    // Pacer thread: places one decoded picture on the phone's timeline.
    void enqueueFrame(Peer& peer, QVideoFrame const& frame, QSize const& size, unsigned rtpTimestamp);
    // Pacer thread: the timer's slot, shows the newest picture that is due.
    void presentDue();
    void presentFrame(Peer& peer, QVideoFrame const& frame, QSize const& size);
    // Pacer thread: arms the timer for the first waiting picture.
    void schedulePace();
    // Pacer thread: a generated in-between picture.
    void onMidFrame(quint64 token, QVideoFrame const& frame);
    // The sound delay of a session: the latency, 0 without pacing.
    qint32 audioDelay() const;
    // GUI step after a presented picture: size, first frame, "live".
    void onPresented(std::weak_ptr<Peer> const& weak, QSize size, bool first);
    // Runs `fn` on the GUI thread when this session is still the current one.
    void postForSession(std::shared_ptr<Peer> const& peer, std::function<void(Peer&)> fn);
    void onLocalDescription(Peer& peer, QString const& sdp, QJsonArray const& ice);
    void onLocalCandidate(Peer& peer, QString const& candidate, QString const& mid);
    void onConnectionState(Peer& peer, int state);
    void onCodec(quint64 session, int payloadType);
    // Network thread: the first video packet's payload type picks the
    // decoder (106 H.265, else H.264); the GUI step follows.
    static void reportCodec(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& guard, quint64 session,
                            int payloadType);
    // Runs `fn` on the pacer thread and waits for it.
    void onPacer(std::function<void()> const& fn);

    // Network threads.
    static void handleVideo(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& cam,
                            std::uint8_t const* data, std::size_t size, std::uint32_t rtp);
    static void handleAudio(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& cam, MicCapture* mic,
                            Mode mode, std::function<void(short const*, int)> const& screenAudio,
                            std::uint8_t const* data, std::size_t size);
    static qint64 nowMs();
    // KORVEL_DECK_NOPACE and KORVEL_DECK_SCREEN_PACE, read at program start
    // (and again by the tests).
    static void readPaceSettings();
    static std::atomic<bool> s_noPace;
    static std::atomic<int> s_screenPaceMs;
    static std::atomic<qint64> s_fixedNowMs; // the tests' clock; 0: the wall clock
    // KORVEL_DECK_DUMP, read once: the folder pictures are dumped to.
    static QString& dumpDir();
    static std::atomic<qint64> s_clockOffsetMs; // moved by the tests only

    MicCapture* const m_micSource;
    bool const m_screen;
    bool const m_voice;
    Mode const m_mode;
    char const* const m_name;
    char const* const m_kind;

    std::atomic<FrameGen*> m_frameGen{nullptr}; // set on the GUI thread, read by the pacer
    QMetaObject::Connection m_frameGenReady;
    bool m_frameGenOn = false;
    std::atomic<bool> m_frameGenCopy{false};
    // setSink and videoSink (GUI thread) and the pacer thread reach them.
    mutable std::mutex m_sinkLock;
    QPointer<QVideoSink> m_outsideSink;
    mutable QVideoSink* m_ownSink = nullptr;

    std::shared_ptr<Peer> m_peer;
    QTimer m_tick;

    QThread* m_pacerThread = nullptr;
    QObject* m_pacer = nullptr;
    QTimer* m_pacerTimer = nullptr; // child of m_pacer
    std::shared_ptr<Peer> m_pacerPeer; // pacer thread only
    QSize m_presentedSize{-1, -1};     // pacer thread only
    std::atomic<quint64> m_presentedFrames{0};

    // The stream monitor (GUI thread).
    enum { HFpsIn, HFpsOut, HGen, HKbps, HGap16, HGap33, HGap50, HCorrupt, HPli, HLate, HCount };
    Hist m_hist[HCount];
    quint64 m_monitorFrames = 0;
    quint64 m_monitorBytes = 0;
    quint64 m_monitorPresented = 0;
    double m_genMs = 0;
    QVariantMap m_monitor;
    QTimer m_monitorTimer;
    QTimer m_specTimer;
    static constexpr int kBands = 32;
    QVariantList m_spectrum;
    std::array<double, kBands> m_bandLevels{};
    double m_levelL = -60;
    double m_levelR = -60;

    // The level meter's ring and peaks, written by the sound handler.
    std::mutex m_levelLock;
    std::vector<float> m_levelRing = std::vector<float>(2048, 0.0f);
    std::size_t m_levelPos = 0;
    qint32 m_levelPeakL = 0;
    qint32 m_levelPeakR = 0;

    QString m_state = QStringLiteral("off");
    QString m_phone;
    QString m_facing = QStringLiteral("back");
    bool m_mic = false;
    bool m_torch = false;
    QSize m_videoSize{-1, -1};
    int m_fps = 0;
    int m_kbps = 0;
    QString m_quality;
    bool m_everStarted = false;
    QString m_codec;
};
