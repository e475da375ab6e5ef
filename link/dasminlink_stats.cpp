// DasminLink: the live views for the overlay, the friend list and the Deck:
// the network statistics once a second (also sent to the service as "net"
// every second tick), the friends' voice levels and camera pictures every
// 66 ms, and their speaking flags every 200 ms. GUI thread only.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"
#include "link/linkvideotap.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

QString encoderName(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("NVENC");
    case 2:
        return QStringLiteral("AMF");
    case 3:
        return QStringLiteral("x264");
    default:
        return QString();
    }
}

// What a friend's entry needs, copied under the lock; the connection is
// asked for its figures after the lock is released, because the library's
// callbacks take that lock too.
struct PeerFacts {
    QString id;
    QString name;
    QString color;
    QString quality;
    int tier = 0;
    int latency = -1;
    bool stage = false;
    std::shared_ptr<rtc::PeerConnection> pc;
};

QString pathOf(rtc::CandidatePair const& pair)
{
    if (pair.local == rtc::CandidateType::Unknown || pair.remote == rtc::CandidateType::Unknown)
        return QString();
    if (pair.local == rtc::CandidateType::Relayed || pair.remote == rtc::CandidateType::Relayed)
        return QStringLiteral("relay");
    if (pair.local == rtc::CandidateType::Host && pair.remote == rtc::CandidateType::Host)
        return QStringLiteral("lan");
    return QStringLiteral("p2p");
}

} // namespace

QVariantMap DasminLink::levels() const { return d->levels; }
QVariantMap DasminLink::net() const { return d->net; }
QVariantMap DasminLink::cams() const { return d->cams; }

void DasminLink::updateNet()
{
    std::int64_t const now = d->clock.steadyUs();
    double const dt = d->netLastUs > 0 ? double(now - d->netLastUs) / 1e6 : 0.0;
    bool const measured = dt > 0.2;

    std::map<int, int> tierKbps;
    unsigned long long maxFrames = 0;
    unsigned long long droppedSum = 0;
    unsigned long long byteSum = 0;
    int keyframes = 0;
    double encMs = 0.0;
    int encoderKind = 0;
    QStringList labels;
    for (auto const& [tier, tap] : d->videoTaps) {
        auto const bytes = static_cast<unsigned long long>(tap->bytesOut.load());
        unsigned long long& lastBytes = d->netTierBytes[tier];
        if (measured && bytes >= lastBytes)
            tierKbps[tier] = int(double(bytes - lastBytes) * 8.0 / 1000.0 / dt);
        lastBytes = bytes;

        auto const frames = static_cast<unsigned long long>(tap->framesOut.load());
        unsigned long long& lastFrames = d->netTierFrames[tier];
        if (frames >= lastFrames)
            maxFrames = std::max(maxFrames, frames - lastFrames);
        lastFrames = frames;

        // A tap made again under the same tier counts from 0.
        auto const dropped = static_cast<unsigned long long>(tap->dropped.load());
        unsigned long long& lastDropped = d->netTierDropped[tier];
        droppedSum += dropped >= lastDropped ? dropped - lastDropped : dropped;
        lastDropped = dropped;

        keyframes += tap->keyframesForced.exchange(0);
        byteSum += bytes;
        encMs = std::max(encMs, tap->lastEncodeUs.load() / 1000.0);
        if (encoderKind == 0)
            encoderKind = tap->encoderKind.load();
        labels << dasminlink::tierLabel(tier);
    }
    int const fps = measured ? int(std::lround(double(maxFrames) / dt)) : 0;
    int const dropped = measured ? int(droppedSum) : 0;
    d->netLastUs = now;

    std::vector<PeerFacts> facts;
    {
        std::lock_guard lock(d->peersMutex);
        facts.reserve(d->peers.size());
        for (auto const& [id, peer] : d->peers) {
            facts.push_back({id, peer->name.isEmpty() ? tr("Friend") : peer->name, peer->color,
                             dasminlink::quality(*peer), peer->tier, peer->latency, peer->stage, peer->pc});
        }
    }

    QVariantList peers;
    QJsonArray messagePeers;
    int total = 0;
    int rttSum = 0;
    int rttCount = 0;
    for (PeerFacts const& f : facts) {
        int rtt = -1;
        QString path;
        if (!f.pc) {
            if (f.stage)
                path = QStringLiteral("stage");
        } else {
            double const estimate = f.pc->rtt();
            if (estimate >= 0.0)
                rtt = int(std::lround(estimate));
            path = pathOf(f.pc->selectedPair());
        }
        auto const rate = tierKbps.find(f.tier);
        int const kbps = rate == tierKbps.end() ? 0 : rate->second;
        total += kbps;
        if (rtt >= 0) {
            rttSum += rtt;
            ++rttCount;
        }
        peers.append(QVariantMap {{QStringLiteral("peer"), f.id},
                                  {QStringLiteral("name"), f.name},
                                  {QStringLiteral("color"), f.color},
                                  {QStringLiteral("latency"), f.latency},
                                  {QStringLiteral("quality"), f.quality},
                                  {QStringLiteral("rtt"), rtt},
                                  {QStringLiteral("kbps"), kbps},
                                  {QStringLiteral("path"), path}});
        messagePeers.append(QJsonObject {{QStringLiteral("peer"), f.id},
                                         {QStringLiteral("kbps"), kbps},
                                         {QStringLiteral("rtt"), rtt},
                                         {QStringLiteral("lat"), f.latency},
                                         {QStringLiteral("path"), path},
                                         {QStringLiteral("q"), f.quality}});
    }

    d->netHistory.append(total);
    while (d->netHistory.size() > 60)
        d->netHistory.removeFirst();

    QString const encoder = encoderName(encoderKind);
    int skipped = dropped;
    int shownKeyframes = keyframes;
    if (d->netFlap) {
        skipped = d->netTicks % 2 == 1 ? 5 : 0;
        shownKeyframes = d->netTicks % 4 == 1 ? 1 : 0;
    }
    d->net = QVariantMap {{QStringLiteral("kbps"), total},
                          {QStringLiteral("fps"), fps},
                          {QStringLiteral("encMs"), encMs},
                          {QStringLiteral("dropped"), dropped},
                          {QStringLiteral("skipped"), skipped},
                          {QStringLiteral("keyframes"), shownKeyframes},
                          {QStringLiteral("encoder"), encoder},
                          {QStringLiteral("tiers"), labels.join(QStringLiteral(" + "))},
                          {QStringLiteral("uptime"), int((now - d->netStartUs) / 1000000)},
                          {QStringLiteral("sentMb"), double(byteSum) / 1048576.0},
                          {QStringLiteral("history"), d->netHistory},
                          {QStringLiteral("peers"), peers},
                          {QStringLiteral("peerCount"), qint64(peers.size())}};
    emit netChanged();

    if (d->netTicks % 2 == 0) {
        sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("net")},
                                {QStringLiteral("kbps"), total},
                                {QStringLiteral("fps"), fps},
                                {QStringLiteral("enc"), encoder},
                                {QStringLiteral("encMs"), encMs},
                                {QStringLiteral("dropped"), dropped},
                                {QStringLiteral("peers"), messagePeers}});
    }

    ++d->netTicks;
    if (d->netTicks % 10 == 0) {
        QString const rttPart =
            rttCount > 0 ? QStringLiteral(" · rtt %1 ms").arg(rttSum / rttCount) : QString();
        qCInfo(dasminLink()).noquote() << QStringLiteral("link net: %1 kbps · %2 fps · enc %3 ms · dropped %4 · peers %5%6")
                                              .arg(total)
                                              .arg(fps)
                                              .arg(encMs, 0, 'f', 1)
                                              .arg(dropped)
                                              .arg(facts.size())
                                              .arg(rttPart);
    }
}

void DasminLink::updateLevels()
{
    std::vector<QString> ids;
    {
        std::lock_guard lock(d->peersMutex);
        for (auto const& [id, peer] : d->peers) {
            if (peer->mic)
                ids.push_back(id);
        }
    }
    QVariantMap levels;
    bool loud = false;
    for (QString const& id : ids) {
        float const peak = d->voice.takeLevel(id);
        float const level = std::min(1.0f, std::sqrt(peak) * 1.4f);
        levels.insert(id, level);
        loud = loud || level > 0.02f;
    }

    LinkCamStore& store = *d->camStore;
    if (store.dirty.exchange(false) || !d->cams.isEmpty()) {
        qint64 const now = d->clock.steadyMs();
        QVariantMap cams;
        {
            std::lock_guard lock(store.mutex);
            for (auto it = store.pictures.begin(); it != store.pictures.end();) {
                if (now - it->second.atMs > 3000) {
                    it = store.pictures.erase(it);
                } else {
                    cams.insert(it->first, it->second.rev);
                    ++it;
                }
            }
        }
        if (cams != d->cams) {
            d->cams = cams;
            emit camsChanged();
        }
    }

    if (loud) {
        d->levels = levels;
        emit levelsChanged();
    } else if (!d->levels.isEmpty()) {
        d->levels.clear();
        emit levelsChanged();
    }
}

void DasminLink::updateSpeaking()
{
    bool flipped = false;
    {
        std::lock_guard lock(d->peersMutex);
        for (auto const& [id, peer] : d->peers) {
            bool const speaking = d->voice.speaking(id);
            if (speaking != peer->speaking) {
                peer->speaking = speaking;
                flipped = true;
            }
        }
    }
    if (flipped)
        emit changed();
}
