// DasminLink: friends joining and leaving, their seats, tiers and name
// colours. Everything here runs on the GUI thread.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"
#include "link/linkvideotap.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

namespace {

// How long a holder who dropped out gets the controller back on its return.
constexpr qint64 kRejoinMs = 15000;

char const* const palette[] = {"#4dabf7", "#a78bfa", "#34d399", "#f472b6", "#fb923c", "#38d9a9", "#ffd43b"};

QString nameColor(QString const& name, QString const& id)
{
    QString const& key = name.isEmpty() ? id : name;
    quint64 const hash = quint64(qHash(QStringView(key), size_t(0)));
    return QLatin1String(palette[hash % 7u]);
}

// The first 32 characters, one fewer when the cut would split a pair.
QString cutName(QString const& name)
{
    if (name.size() <= 32)
        return name;
    int n = 32;
    if (name.at(n - 1).isHighSurrogate())
        --n;
    return name.left(n);
}

QJsonObject kickMessage(QString const& peer)
{
    return QJsonObject {{QStringLiteral("type"), QStringLiteral("kick")}, {QStringLiteral("peer"), peer}};
}

} // namespace

void DasminLink::onJoin(QJsonObject const& message)
{
    QString const peer = message.value(QLatin1String("peer")).toString();
    if (peer.isEmpty())
        return;
    QString const name = cutName(message.value(QLatin1String("name")).toString());
    bool const staff = message.value(QLatin1String("staff")).toBool(false);
    bool const stage = message.value(QLatin1String("stage")).toBool(false);
    double const pace = message.value(QLatin1String("pace")).toDouble(0.0);
    int const kbps = message.value(QLatin1String("kbps")).toInt(0);
    bool const hi = message.value(QLatin1String("hi")).toBool(false);
    int const h = message.value(QLatin1String("h")).toInt(0);
    int tier = hi ? 1081 : 1080;
    if (h >= 1 && h <= 999)
        tier = h <= 599 ? 480 : 720;

    addPeer(peer, name, tier, kbps, pace, stage, staff);

    static QRegularExpression const token(QStringLiteral("^[A-Za-z0-9_-]{8,40}$"));
    QString const resume = message.value(QLatin1String("resume")).toString();
    bool present = false;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it != d->peers.end()) {
            present = true;
            // The staff flag stays as admitted: a seated friend turning
            // staff would free a seat it still uses.
            if (token.match(resume).hasMatch())
                it->second->resume = resume;
        }
    }
    if (present)
        emit toast(QStringLiteral("info"), tr("%1 joined Link").arg(name.isEmpty() ? tr("A friend") : name),
                   QString());
}

void DasminLink::addPeer(QString const& peer, QString const& name, int tierRequest, int kbps, double pace,
                         bool stage, bool staff)
{
    Q_UNUSED(kbps);
    int tier = tierRequest;
    if (tier != 1081) {
        unsigned const below = unsigned(tierRequest - 1);
        tier = below > 998 ? 1080 : below < 599 ? 480 : 720;
    }
    bool staffAllowed = false;
    {
        std::lock_guard lock(d->peersMutex);
        if (d->peers.count(peer))
            return;
        if (!stage && staff) {
            // A staff viewer takes no seat yet sees every friend: only with
            // the host's answer to the service's request.
            staffAllowed = d->staffAllowUntilMs > QDateTime::currentMSecsSinceEpoch();
            if (!staffAllowed) {
                qCWarning(dasminLink()).noquote() << "friend" << peer << "refused: staff view not allowed";
                sendSignal(kickMessage(peer));
                return;
            }
        } else if (!stage) {
            int seats = 0;
            for (auto const& [id, record] : d->peers)
                seats += !record->stage && !record->staff;
            if (seats > 3) {
                qCWarning(dasminLink()).noquote() << "friend" << peer << "refused: direct seats full";
                sendSignal(kickMessage(peer));
                return;
            }
        }
    }

    auto record = std::make_shared<Peer>();
    record->id = peer;
    record->name = name;
    record->color = nameColor(name, peer);
    if (stage) {
        record->status = QStringLiteral("watching");
        record->stage = true;
        {
            std::lock_guard lock(d->peersMutex);
            d->peers[peer] = record;
        }
        qCInfo(dasminLink()).noquote() << "friend" << peer << "joined on Stage";
        emit changed();
        return;
    }

    if (!ensureVideoTap(tier)) {
        sendSignal(kickMessage(peer));
        emit toast(QStringLiteral("error"), tr("A friend couldn't join"),
                   tr("The video encoder for Link didn't start."));
        return;
    }
    ensureAudioTap();
    if (staffAllowed)
        d->staffAllowUntilMs = 0;
    record->staff = staff;
    record->tier = tier;
    record->tap = d->videoTaps[tier];
    {
        std::lock_guard lock(d->peersMutex);
        d->peers[peer] = record;
    }
    setupPeerConnection(record, pace);
    {
        // A connection that could not be made removed the friend again.
        std::lock_guard lock(d->peersMutex);
        if (!d->peers.count(peer))
            return;
    }
    qCInfo(dasminLink()).noquote() << "friend" << peer << "joined" << tier << "p";
    // "connecting" until the connection is made.
    emit changed();
}

void DasminLink::removePeer(QString const& peer, bool notify, bool hold)
{
    std::shared_ptr<Peer> record;
    bool holder = false;
    bool coHolder = false;
    QString promoted;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end())
            return;
        record = it->second;
        d->peers.erase(it);
        holder = peer == d->controllerPeer;
        coHolder = d->coHolders.erase(peer) > 0;
        if (holder && !d->coHolders.empty()) {
            promoted = *d->coHolders.begin();
            d->coHolders.erase(d->coHolders.begin());
            d->controllerPeer = promoted;
        }
    }
    if (d->pendingControlPeer == peer) {
        d->pendingControlPeer.clear();
        d->pendingCoHolder = false;
    }
    if (holder && promoted.isEmpty()) {
        releaseController(false);
        if (hold && !record->resume.isEmpty()) {
            d->rejoinIdent = record->resume;
            d->rejoinName = record->name;
            d->rejoinUntilMs = d->clock.steadyMs() + kRejoinMs;
        }
    } else if (holder || coHolder) {
        d->pads.erase(peer);
        d->padTimes.erase(peer);
        pushMergedPad();
        // The service follows the holder.
        if (!promoted.isEmpty()) {
            sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("controller")},
                                    {QStringLiteral("peer"), promoted}});
            qCInfo(dasminLink()).noquote() << "controller to" << promoted << "(the holder left)";
        }
    }
    // The connection closes first: once `close` returns none of its
    // callbacks runs, so no late packet makes a voice or a picture again
    // for a friend who has left.
    if (record->pc)
        record->pc->close();
    d->camStore->forget(peer);
    d->voice.removePeer(peer);
    if (notify)
        sendSignal(kickMessage(peer));
    dropUnusedTaps();
    qCInfo(dasminLink()).noquote() << "friend" << peer << "left";
    emit toast(QStringLiteral("info"), tr("%1 left Link").arg(record->name.isEmpty() ? tr("A friend") : record->name),
               QString());
    emit changed();
}

void DasminLink::kick(QString peer)
{
    removePeer(peer, true, false);
}

void DasminLink::setPeerHeight(QString const& peer, int tier)
{
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->tier == tier || it->second->stage)
            return;
    }
    if (!ensureVideoTap(tier))
        return;
    std::shared_ptr<LinkVideoTap> const tap = d->videoTaps[tier];
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end())
            return;
        it->second->tier = tier;
        it->second->tap = tap;
    }
    tap->keyframe.store(true);
    dropUnusedTaps();
    qCInfo(dasminLink()).noquote() << "friend" << peer << "quality" << tier << "p";
    emit changed();
}
