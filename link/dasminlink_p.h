// The Link's private record, the friend record and the poster through which
// callbacks of the WebRTC library reach the Link.
#pragma once

#include "link/dasminlink.h"
#include "link/linkcam.h"
#include "link/dasminlinkvoice.h"
#include "link/linksession.h"

#include "rtc/rtc.h"

#include <QJsonObject>
#include <QtGlobal>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QNetworkAccessManager;
class QWebSocket;
class LinkVideoTap;
class LinkAudioTap;
class SmoothPacer;

// The host's view hook: every access unit of every tier.
using LinkVideoObserver = std::function<void(int tier, const uchar* data, size_t size)>;

struct DasminLink::Peer {
    QString id;
    QString name;
    int tier = 1080;
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::Track> video;
    std::shared_ptr<rtc::Track> audio;
    std::shared_ptr<rtc::Track> voice;
    // The friend's own sound on "audio".
    std::shared_ptr<rtc::ReceiveTrack> audioIn;
    std::shared_ptr<rtc::DataChannel> input;
    std::shared_ptr<rtc::DataChannel> control;
    std::atomic<bool> videoOpen{false};
    std::atomic<bool> audioOpen{false};
    std::atomic<bool> voiceOpen{false};
    // Paces the video's packets when the friend asked for it; the track's
    // hook holds it weakly, so it ends with the record.
    std::shared_ptr<SmoothPacer> pacer;
    std::weak_ptr<LinkVideoTap> tap;
    QString status = QStringLiteral("connecting");
    bool staff = false;
    QString identKey;
    bool starred = false;
    bool stage = false;
    QString resume;
    bool wantsController = false;
    // Made holder or co-holder while its control channel was not open: it
    // hears its role when the channel opens.
    bool roleOwed = false;
    int latency = -1;
    QString avatar;
    QString color;
    // Steady-clock milliseconds of the accepted chat lines.
    std::deque<qint64> chatTimes;
    bool mic = false;
    bool micMuted = false;
    std::atomic<bool> camBlocked{false};
    bool speaking = false;
    double reactTokens = 20.0;
    // Steady-clock milliseconds of the latest reaction; 0 = none.
    qint64 reactAtMs = 0;
};

struct DasminLink::StageLeg {
    // The main leg carries the Stage tier and the game's sound, the voice
    // leg the voice mix.
    bool main = false;
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::Track> video;
    std::shared_ptr<rtc::Track> audio;
    std::atomic<bool> videoOpen{false};
    std::atomic<bool> audioOpen{false};
    // The WHIP resource the endpoint named (on the endpoint's own origin);
    // empty until then or when it named none (GUI thread only).
    QString resource;
    bool posted = false;
    // The endpoint and the bearer token the leg posts with; its DELETE
    // carries the same token, whatever later rooms say.
    QString endpoint;
    QString token;
};

// One friend's device orientation, followed from its motion samples.
struct LinkOrientationTracker {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The latest sample's time stamp in microseconds, low 32 bits; 0 = none.
    std::uint32_t sampleUs = 0;
    bool seeded = false;
};

// The clocks of the Link's rate limits, budgets and picture ages (steady)
// and of the times it sends (wall). Tests move either by a shift, or stop
// the steady clock at a time of their own.
struct LinkClock {
    std::atomic<qint64> steadyShiftMs {0};
    // Non-zero: the steady clock stands at this many microseconds.
    std::atomic<std::int64_t> steadyFixedUs {0};
    std::atomic<qint64> wallShiftMs {0};
    qint64 steadyMs() const;
    std::int64_t steadyUs() const;
    qint64 wallMs() const;
};

// Lets a poster reach the Link while it exists: the destructor clears `link`
// under the mutex, so a post either queues its call before that or finds
// nothing.
struct LinkPostGate {
    std::mutex mutex;
    DasminLink* link = nullptr;
};

struct DasminLink::Impl {
    DasminRecorder* recorder = nullptr;
    std::function<bool(DasminRecConfig*, QString*)> recConfig;
    QPointer<StreamSession> session;
    bool devBar = false;
    int kbps = 8000;
    QString signalUrl;
    QString hostKey;
    bool betaKey = false;
    bool active = false;
    QString state = QStringLiteral("off");
    QString room;
    QString inviteUrl;
    QString inviteQr;
    bool copyInviteOnRoom = true;
    QWebSocket* ws = nullptr;
    // Counts the socket's disconnections; a queued text carries the count
    // it was queued under.
    std::atomic<std::uint64_t> connection{0};
    QTimer reconnectTimer;
    std::vector<rtc::IceServer> iceServers;
    QString lanIp;
    QVariantMap starred;
    QString viewReqId;
    QTimer viewReqTimer;
    QString mode = QStringLiteral("direct");
    QString stageWhip;
    QString stageVoiceWhip;
    QString stageKey;
    int stageMax = 0;
    QString stageState = QStringLiteral("off");
    // The Stage's legs (under `peersMutex`: the taps read them); the voice
    // leg is missing when the room names no voice endpoint.
    std::shared_ptr<DasminLink::StageLeg> stageMain;
    std::shared_ptr<DasminLink::StageLeg> stageVoice;
    QNetworkAccessManager* nam = nullptr;
    QTimer stageRetryTimer;
    // How long a WHIP POST may go without an answer; only the inspector
    // changes it (a test's silent endpoint).
    int whipTimeoutMs = 10000;
    mutable std::mutex peersMutex;
    std::map<QString, std::shared_ptr<Peer>> peers;
    // The friend holding the controller (empty: the host), the friends
    // sharing it, and the steady clock of the last pad input of one of them
    // in microseconds.
    QString controllerPeer;
    std::set<QString> coHolders;
    std::atomic<std::int64_t> lastPadUs{0};
    // A holder who left, remembered by its resume token until the steady
    // clock passes `rejoinUntilMs` (GUI thread only).
    QString rejoinIdent;
    QString rejoinName;
    qint64 rejoinUntilMs = 0;
    // A Stage viewer moving to a direct seat to receive the controller (or,
    // with `pendingCoHolder`, to share it) once its control channel opens.
    QString pendingControlPeer;
    bool pendingCoHolder = false;
    // The holders' latest pad states and their arrival (steady clock, us),
    // whether they drive the game, and the merged pad as the QML sees it
    // (GUI thread only).
    std::map<QString, LinkPadState> pads;
    std::map<QString, std::int64_t> padTimes;
    bool padLive = false;
    QVariantMap pad;
    QTimer padTimer;
    // The game's last rumble report (any thread) and the forwarding's state
    // (GUI thread only).
    std::atomic<int> rumbleLarge{0};
    std::atomic<int> rumbleSmall{0};
    std::atomic<bool> rumbleFlag{false};
    std::atomic<qint64> rumbleAtMs{0};
    // The last non-zero report since the forwarding's last tick, as
    // 0x10000 | large << 8 | small; 0 = none. A rumble the game starts and
    // ends between two ticks is still felt for one.
    std::atomic<int> rumblePulse{0};
    bool rumbleSent = false;
    bool rumbleLogged = false;
    QTimer rumbleTimer;
    // Tests read every message handed to the rendezvous service.
    std::function<void(QJsonObject const& message)> sentObserver;
    // Per friend, its motion orientation and the friend's time stamp of
    // its latest motion sample (GUI thread only).
    std::map<QString, LinkOrientationTracker> trackers;
    std::map<QString, double> motionTimes;
    std::shared_ptr<LinkCamStore> camStore = std::make_shared<LinkCamStore>();
    LinkClock clock;
    std::atomic<std::uint64_t> generation{0};
    std::shared_ptr<LinkPostGate> gate = std::make_shared<LinkPostGate>();
    // One encoder per tier in use (GUI thread only).
    std::map<int, std::shared_ptr<LinkVideoTap>> videoTaps;
    // The friends' voices (under their own lock, from any thread), and the
    // sound tap while anyone needs sound (GUI thread only).
    DasminLinkVoice voice;
    std::shared_ptr<LinkAudioTap> audioTap;
    std::shared_ptr<LinkVideoObserver> videoObserver;
    // Until when (ms since the epoch) the host's consent lets one staff
    // viewer in; 0 = no consent.
    qint64 staffAllowUntilMs = 0;
    // When the pending view request runs out (ms since the epoch).
    qint64 viewReqUntilMs = 0;
    // The live views (GUI thread only): voice levels, camera revisions and
    // the statistics with their history of total rates (kbit/s, oldest
    // first, at most 60).
    QVariantMap levels;
    QVariantMap cams;
    QVariantMap net;
    QVariantList netHistory;
    // The statistics' steady clock of the last tick and of start() (us; the
    // last is 0 before the first tick), the ticks since start(), and per
    // tier the tap's byte, frame and dropped-frame counts at the last tick.
    std::int64_t netLastUs = 0;
    std::int64_t netStartUs = 0;
    std::int32_t netTicks = 0;
    std::map<int, unsigned long long> netTierBytes;
    std::map<int, unsigned long long> netTierFrames;
    std::map<int, unsigned long long> netTierDropped;
    // KORVEL_TEST_NET_FLAP: ticks show made-up skipped frames and forced
    // key frames, so the network card's flashes can be seen without a lossy
    // network ("dropped" and the "net" message keep the real values).
    bool netFlap = false;
    QTimer netTimer;
    QTimer levelsTimer;
    QTimer speakingTimer;
    // The WebRTC library's start, run on this thread from the constructor;
    // joined before the Link goes.
    std::thread webRtcStart;
};

// Handed to a connection when it is set up: queues a handler on the Link's
// thread, where it runs only while the Link exists and no start() or stop()
// came after the set-up. Callable from any thread; never blocks on the GUI.
class LinkPoster {
public:
    explicit LinkPoster(DasminLink* link);
    void post(std::function<void(DasminLink*)> handler) const;
    // Runs `handler` at once on the calling thread while the Link exists
    // and no start() or stop() came after the set-up; false otherwise. The
    // Link cannot go away meanwhile, so `handler` must not block.
    bool now(std::function<void(DasminLink*)> const& handler) const;

private:
    std::weak_ptr<LinkPostGate> m_gate;
    std::uint64_t m_generation = 0;
};

namespace dasminlink {

// A friend's pad message as it travels to the GUI thread.
struct PadRecord {
    QString peer;
    LinkPadState state;
    // "g" and "ac" were both arrays of 3.
    bool motion = false;
    // The friend's clock in milliseconds; 0 when missing.
    double t = 0.0;
};

// A friend's keyboard and mouse message as it travels to the GUI thread.
struct KbmRecord {
    QString peer;
    QList<QString> keys;
    int buttons = 0;
    int dx = 0;
    int dy = 0;
    int wheel = 0;
};

// The pad message as a controller state (orientation at rest); `motion`
// tells whether it carried motion.
LinkPadState padToState(QJsonObject const& pad, bool* motion);
// One motion sample at the friend's time `t` (ms) through the friend's
// tracker; writes the orientation into `state`.
void trackOrientation(std::map<QString, LinkOrientationTracker>& trackers, std::map<QString, double>& motionTimes,
                      QString const& peer, double t, LinkPadState& state);
// The 176 x 176 round picture of a camera message, or null: not framed
// as JPEG, 4 to 49,152 bytes, or not decodable.
QImage cameraPicture(QByteArray const& data);

// A chat line cleaned: line feeds and tabs as spaces, other control and
// format characters removed, white space collapsed and trimmed, cut to
// 200 characters.
QString cleanChat(QString const& text);
// The friend's profile picture checked and remade: a 64 x 64 PNG data URI,
// or empty when the text is not an acceptable picture.
QString sanitizeAvatar(QString const& avatar);
// The first 32 hexadecimal digits of the SHA-256 of the id.
QString identityKey(QString const& id);
// The video tier a "quality" request asks for.
int qualityTier(int h, bool hi);

// The voice mixer the Link installs in the session bridge: `context` is its
// DasminLinkVoice.
void mixVoices(void* context, short* out, unsigned long long frames, unsigned channels, unsigned sampleRate);

// The object as compact JSON text (no white space), UTF-8.
QByteArray compact(QJsonObject const& object);
// The offer without the host candidates this PC should not hand out:
// link-local (169.254., fe80), shared address space (100.64.0.0/10) and,
// when `lanIp` is known, every other IPv4 address of this PC. `dropped`
// counts the lines left out.
std::string filterOfferCandidates(std::string const& sdp, QString const& lanIp, int* dropped);

// A tier's name: "1080p High" for 1081, "Stage" for 1082, else the height
// and "p".
QString tierLabel(int tier);
// A friend's quality: "Stage" for a Stage viewer, else its tier's name.
QString quality(DasminLink::Peer const& peer);

// A random SSRC with its lowest bit set.
std::uint32_t drawSsrc();
// The send-only H.264 section "video" (payload type 96, constrained
// baseline up to level 4.2) with a fresh SSRC.
rtc::VideoDescription videoDescription(char const* cname, char const* msid);

// The friend's name for a notice: "A friend" when it has none.
QString shownName(QString const& name);

// Outside text for a log line: control characters (and DEL) written as
// "\xNN", cut to 200 characters.
QString logText(QString const& text);

} // namespace dasminlink
