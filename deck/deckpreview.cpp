// The preview's sessions: one peer connection per phone with its offer,
// answer, candidates and deadlines, and the choice of the picture source
// (a Link tier when the Link is encoding, else the preview's own tap).
#include "deck/deckpreview.h"

#include "deck/decklinkvideo.h"
#include "deck/decknegotiation.h"
#include "rtc/rtc.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRandomGenerator>

#include <chrono>
#include <cstdlib>
#include <stdexcept>


namespace {

// A session's generation: taken from one counter for the whole process, so
// a callback of an earlier session of the same phone is told apart.
std::uint64_t nextGeneration()
{
    static std::atomic<std::uint64_t> counter {0};
    return ++counter;
}

// A phone that floods picture-loss requests would turn the stream into key
// frames for everyone: one is served per this many milliseconds.
constexpr qint64 kPliGapMs = 300;
constexpr qint64 kAnswerMs = 20000;
constexpr qint64 kConnectMs = 30000;

int effectiveHeight(int tier) { return tier == 1081 || tier == 1082 ? 1080 : tier; }

// At an equal distance from the wish: does `candidate` replace `best`?
bool replacesAtTie(int candidate, int best)
{
    if (candidate == 1081)
        return false;
    if (candidate == 1082)
        return best == 1080 || best == 1081;
    if (candidate >= 1080)
        return best == 1081;
    if (candidate >= 720)
        return best >= 1080;
    return best >= 720;
}

struct LinkRate {
    int lines;
    int kbps;
};

LinkRate linkRate(int tier)
{
    if (tier == 1081)
        return {1080, 15000};
    if (tier == 1082)
        return {1080, 6000};
    if (tier >= 1080)
        return {tier, 8000};
    if (tier <= 719)
        return {tier, 2500};
    return {tier, 5000};
}

} // namespace

int DeckPreview::chooseTier(QList<int> const& tiers, int wantedHeight)
{
    int best = 0;
    for (int tier : tiers) {
        if (tier <= 0)
            continue;
        if (best == 0) {
            best = tier;
            continue;
        }
        int const d = std::abs(effectiveHeight(tier) - wantedHeight);
        int const bestD = std::abs(effectiveHeight(best) - wantedHeight);
        if (d < bestD || (d == bestD && replacesAtTie(tier, best)))
            best = tier;
    }
    return best;
}

DeckPreview::DeckPreview(DasminRecorder* recorder, ConfigProvider configProvider,
                         std::function<void(bool)> holdNotifier, std::function<bool()> gameAttached,
                         DeckLinkVideo* link, QObject* parent)
    : QObject(parent)
    , recorder_(recorder)
    , configProvider_(std::move(configProvider))
    , holdNotifier_(std::move(holdNotifier))
    , gameAttached_(std::move(gameAttached))
    , link_(link)
    , fan_(std::make_shared<Fan>())
{
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &DeckPreview::tick);
    if (link) {
        std::weak_ptr<Fan> weak = fan_;
        link->setVideoObserver([weak](int tier, unsigned char const* data, std::size_t size) {
            std::shared_ptr<Fan> fan = weak.lock();
            if (!fan)
                return;
            std::int32_t const current = fan->linkTier.load();
            if (current != 0 && current == tier)
                fan->push(data, size);
        });
        connect(link, &DeckLinkVideo::changed, this, [this] {
            if (!sessions_.empty())
                refreshSource();
        });
    }
}

DeckPreview::~DeckPreview()
{
    if (link_)
        link_->setVideoObserver({});
    std::vector<quint64> ids;
    for (auto const& [id, peer] : sessions_)
        ids.push_back(id);
    for (quint64 id : ids)
        stop(id, "shutting down");
    dropOwnTap();
}

qint64 DeckPreview::nowMs() const { return clockMs_ ? clockMs_() : QDateTime::currentMSecsSinceEpoch(); }

void DeckPreview::send(quint64 clientId, QJsonObject const& message)
{
    if (sendToClient)
        sendToClient(clientId, message);
}

bool DeckPreview::active(quint64 clientId) const { return sessions_.count(clientId) != 0; }

QString DeckPreview::start(quint64 clientId, QString const& deviceName, deck::RtcQuality const& quality,
                           QJsonObject const& turn)
{
    stop(clientId, "restarted");
    if (!recorder_ || !configProvider_)
        return QStringLiteral("unavailable");
    int const n = int(sessions_.size()) + (otherSessions ? otherSessions() : 0);
    if (n > 1)
        return QStringLiteral("busy");
    if (gameAttached_ && !gameAttached_())
        return QStringLiteral("no_game");

    auto peer = std::make_shared<Peer>();
    peer->clientId = clientId;
    peer->name = deviceName;
    peer->quality = quality;
    peer->waitingKey = true;
    peer->gen = nextGeneration();
    peer->deadline = nowMs() + kAnswerMs;
    sessions_[clientId] = peer;

    QString const code = refreshSource();
    if (!code.isEmpty()) {
        sessions_.erase(clientId);
        refreshSource();
        return code;
    }
    try {
        setupPeer(peer, turn);
    } catch (std::exception const& e) {
        qWarning("deck: preview peer setup failed: %s", e.what());
        if (peer->pc)
            peer->pc->close();
        peer->pc.reset();
        sessions_.erase(clientId);
        refreshSource();
        return QStringLiteral("failed");
    }
    rebuildFan();
    timer_.start();
    return {};
}

void DeckPreview::post(std::shared_ptr<Peer> const& peer, Work work)
{
    QPointer<DeckPreview> guard(this);
    quint64 const id = peer->clientId;
    std::uint64_t const gen = peer->gen;
    QMetaObject::invokeMethod(
        this,
        [guard, id, gen, work = std::move(work)] {
            if (!guard)
                return;
            auto const it = guard->sessions_.find(id);
            if (it == guard->sessions_.end() || it->second->gen != gen)
                return;
            std::shared_ptr<Peer> const session = it->second;
            work(guard.data(), session);
        },
        Qt::QueuedConnection);
}

void DeckPreview::setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn)
{
    rtc::Configuration config;
    for (QJsonValue const& url : turn.value(QStringLiteral("urls")).toArray())
        config.iceUrls.push_back(url.toString().toStdString());
    config.username = turn.value(QStringLiteral("username")).toString().toStdString();
    config.credential = turn.value(QStringLiteral("credential")).toString().toStdString();
    QJsonArray const ice = deck::iceServers(turn);

    std::string error;
    peer->pc = rtc::PeerConnection::create(config, &error);
    if (!peer->pc)
        throw std::runtime_error(error);

    rtc::VideoDescription video;
    video.mid = "video";
    video.payloadType = 96;
    video.formatParameters = "profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1";
    video.ssrc = QRandomGenerator::global()->generate() | 1u;
    video.cname = "korvel-deck";
    video.msid = "korvel-deck";
    video.trackId = "video";
    peer->track = peer->pc->addTrack(video, &error);
    if (!peer->track)
        throw std::runtime_error(error);

    std::weak_ptr<Peer> weak = peer;
    peer->track->onOpen([this, weak] {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        p->startUs = DasminRecorder::nowUs();
        p->waitingKey = true;
        p->ready = true;
        post(p, [](DeckPreview* self, std::shared_ptr<Peer> const& s) {
            qInfo("deck: preview video open for %s", qUtf8Printable(s->name));
            self->requestKeyframe();
        });
    });
    peer->track->onClosed([weak] {
        if (std::shared_ptr<Peer> p = weak.lock())
            p->ready = false;
    });
    peer->track->onKeyframeRequest([this, weak] {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        post(p, [](DeckPreview* self, std::shared_ptr<Peer> const& s) {
            qint64 const now = self->nowMs();
            if (s->lastPliMs >= 0 && now - s->lastPliMs < kPliGapMs)
                return;
            s->lastPliMs = now;
            self->requestKeyframe();
        });
    });
    peer->pc->onStateChange([this, weak](rtc::State state) {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        post(p, [state](DeckPreview* self, std::shared_ptr<Peer> const& s) {
            switch (state) {
            case rtc::State::Connected:
                if (!s->connected) {
                    s->connected = true;
                    qInfo("deck: preview connected %s (ICE + DTLS ok)", qUtf8Printable(s->name));
                }
                break;
            case rtc::State::Disconnected:
                qInfo("deck: preview %s disconnected (waiting for ICE to recover)", qUtf8Printable(s->name));
                break;
            case rtc::State::Failed:
                self->fail(s->clientId, "failed", "connection failed");
                break;
            case rtc::State::Closed:
                if (s->connected)
                    self->fail(s->clientId, "failed", "connection closed");
                break;
            default:
                break;
            }
        });
    });
    peer->pc->onLocalDescription([this, weak, ice](rtc::Description d) {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        QString const sdp = QString::fromStdString(d.sdp);
        post(p, [sdp, ice](DeckPreview* self, std::shared_ptr<Peer> const& s) {
            if (s->offerSent || !self->sendToClient)
                return;
            s->offerSent = true;
            self->send(s->clientId, {{"t", "rtc-offer"}, {"sdp", sdp}, {"ice", ice}});
        });
    });
    peer->pc->onLocalCandidate([this, weak](rtc::Candidate c) {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        post(p, [c](DeckPreview* self, std::shared_ptr<Peer> const& s) {
            if (!deck::sendableCandidate(c.candidate))
                return;
            self->send(s->clientId, {{"t", "rtc-cand"},
                                     {"c", QString::fromStdString(c.candidate)},
                                     {"mid", QString::fromStdString(c.mid)}});
        });
    });
    std::string const offerError = peer->pc->setLocalDescription();
    if (!offerError.empty())
        throw std::runtime_error(offerError);
}

void DeckPreview::answer(quint64 clientId, QString const& sdp)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end() || it->second->answered || !it->second->pc)
        return;
    std::shared_ptr<Peer> const peer = it->second;
    std::string const error = deck::applyAnswer(*peer, sdp);
    if (!error.empty()) {
        qWarning("deck: preview answer from %s rejected: %s", qUtf8Printable(peer->name), error.c_str());
        fail(clientId, "failed", "bad answer");
        return;
    }
    peer->deadline = nowMs() + kConnectMs;
    qInfo("deck: preview answer from %s", qUtf8Printable(peer->name));
}

void DeckPreview::candidate(quint64 clientId, QString const& candidate, QString const& mid)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end() || !it->second->pc || candidate.isEmpty())
        return;
    deck::takeCandidate(*it->second, candidate, mid);
}

void DeckPreview::stop(quint64 clientId, char const* reason)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end())
        return;
    std::shared_ptr<Peer> const peer = it->second;
    sessions_.erase(it);
    rebuildFan();
    peer->ready = false;
    if (peer->pc) {
        peer->pc->close();
        peer->pc.reset();
    }
    qInfo("deck: preview stopped %s (%s)", qUtf8Printable(peer->name), reason);
    refreshSource();
    if (sessions_.empty())
        timer_.stop();
}

void DeckPreview::fail(quint64 clientId, char const* code, char const* text)
{
    if (sessions_.count(clientId))
        send(clientId, {{"t", "rtc-error"}, {"code", QString::fromLatin1(code)}});
    stop(clientId, text);
}

void DeckPreview::failAll(char const* code, char const* text)
{
    std::vector<quint64> ids;
    for (auto const& [id, peer] : sessions_)
        ids.push_back(id);
    for (quint64 id : ids)
        fail(id, code, text);
}

void DeckPreview::gameLost() { failAll("no_game", "game detached"); }

void DeckPreview::rebuildFan()
{
    std::vector<std::shared_ptr<Peer>> peers;
    peers.reserve(sessions_.size());
    for (auto const& [id, peer] : sessions_)
        peers.push_back(peer);
    fan_->setPeers(std::move(peers));
}

void DeckPreview::requestKeyframe()
{
    if (linkTier_ != 0 && link_)
        link_->requestKeyframe(linkTier_);
    else if (ownTap_)
        ownTap_->forceKey = true;
}

void DeckPreview::dropOwnTap()
{
    std::shared_ptr<Tap> tap = std::move(ownTap_);
    ownTap_.reset();
    if (!tap)
        return;
    tap->setDetachedCallback({});
    if (recorder_)
        recorder_->removeTap(tap.get());
    tap->stopThread();
}

void DeckPreview::ownTapFailed(Tap* tap)
{
    if (!ownTap_ || ownTap_.get() != tap)
        return;
    std::shared_ptr<Tap> const gone = std::move(ownTap_);
    ownTap_.reset();
    gone->stopThread();
    if (sessions_.empty())
        return;
    QString const code = refreshSource();
    if (!code.isEmpty())
        failAll(code == QLatin1String("no_game") ? "no_game" : "failed", "picture stopped");
}

QString DeckPreview::refreshSource()
{
    if (sessions_.empty()) {
        fan_->linkTier = 0;
        linkTier_ = 0;
        dropOwnTap();
        if (sourceOn_) {
            sourceOn_ = false;
            if (holdNotifier_)
                holdNotifier_(false);
            qInfo("deck: preview source off (no viewers)");
        }
        return {};
    }

    // The lowest preset, named as the phones name it: the log line and the
    // tap carry its name.
    deck::RtcQuality wanted {QStringLiteral("720p30"), 720, 30, 3000};
    for (auto const& [id, peer] : sessions_) {
        deck::RtcQuality const& q = peer->quality;
        if (q.height > wanted.height || (q.height == wanted.height && q.fps > wanted.fps))
            wanted = q;
    }

    if (link_ && link_->active()) {
        int const tier = chooseTier(link_->videoTiers(), wanted.height);
        if (tier != 0) {
            if (tier != linkTier_) {
                for (auto const& [id, peer] : sessions_)
                    peer->waitingKey = true;
                fan_->linkTier = tier;
                linkTier_ = tier;
                link_->requestKeyframe(tier);
                LinkRate const rate = linkRate(tier);
                qInfo("deck: preview uses Link's %dp encoder (shared, %d kbps)", rate.lines, rate.kbps);
            }
            dropOwnTap();
            return {};
        }
    }
    if (linkTier_ != 0) {
        qInfo("deck: preview leaves Link's encoder (Link stopped sending)");
        for (auto const& [id, peer] : sessions_)
            peer->waitingKey = true;
    }
    fan_->linkTier = 0;
    linkTier_ = 0;

    if (ownTap_ && !ownTap_->failed() && ownTap_->height == wanted.height && ownTap_->fps == wanted.fps)
        return {};
    dropOwnTap();
    if (gameAttached_ && !gameAttached_())
        return QStringLiteral("no_game");

    DasminRecConfig config;
    QString error;
    if (!configProvider_ || !configProvider_(&config, &error)) {
        qWarning("deck: preview can't capture: %s", qUtf8Printable(error));
        if (gameAttached_ && !gameAttached_())
            return QStringLiteral("no_game");
        return QStringLiteral("unavailable");
    }
    sourceOn_ = true;

    auto tap = std::make_shared<Tap>(wanted.name, wanted.height, wanted.fps, wanted.kbps, fan_);
    tap->forceKey = true;
    QPointer<DeckPreview> guard(this);
    Tap* const identity = tap.get();
    tap->setDetachedCallback([guard, identity] {
        DeckPreview* const self = guard.data();
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [guard, identity] {
                if (guard)
                    guard->ownTapFailed(identity);
            },
            Qt::QueuedConnection);
    });
    tap->startThread();
    QString tapError;
    if (!recorder_ || !recorder_->addTap(config, tap, &tapError)) {
        qWarning("deck: preview tap failed: %s", qUtf8Printable(tapError));
        tap->setDetachedCallback({});
        tap->stopThread();
        return QStringLiteral("unavailable");
    }
    ownTap_ = tap;
    for (auto const& [id, peer] : sessions_)
        peer->waitingKey = true;
    qInfo("deck: preview source = own encoder %s", qUtf8Printable(wanted.name));
    return {};
}

void DeckPreview::tick()
{
    qint64 const now = nowMs();
    std::vector<std::pair<quint64, bool>> late;
    for (auto const& [id, peer] : sessions_) {
        if (!peer->connected && peer->deadline < now)
            late.emplace_back(id, peer->answered);
    }
    for (auto const& [id, answered] : late)
        fail(id, "failed", answered ? "connect timeout" : "no answer");
    if (sessions_.empty() || yielding_)
        return;
    QString const code = ownTap_ && ownTap_->failed() ? QStringLiteral("unavailable") : refreshSource();
    if (!code.isEmpty())
        failAll(code == QLatin1String("no_game") ? "no_game" : "unavailable", "no picture");
}

void DeckPreview::yieldPipeline(bool yield)
{
    if (yield == yielding_)
        return;
    yielding_ = yield;
    if (yield) {
        if (ownTap_)
            qInfo("deck: preview steps aside while recording starts");
        dropOwnTap();
        return;
    }
    if (sessions_.empty())
        return;
    QString const code = refreshSource();
    if (!code.isEmpty())
        failAll(code == QLatin1String("no_game") ? "no_game" : "unavailable", "no picture");
}
