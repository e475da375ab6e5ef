// DasminLink: the friend list the host moderates from (stars, muted voices,
// blocked cameras) and the friends' pictures for the staff viewer. The
// starred friends are remembered by their identity key in
// "dasmin/link_starred". GUI thread only.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"

#include <QSettings>

namespace dasminlink {

QString tierLabel(int tier)
{
    if (tier == 1081)
        return QStringLiteral("1080p High");
    if (tier == 1082)
        return QStringLiteral("Stage");
    return QStringLiteral("%1p").arg(tier);
}

QString quality(DasminLink::Peer const& peer)
{
    return peer.stage ? QStringLiteral("Stage") : tierLabel(peer.tier);
}

} // namespace dasminlink

QVariantList DasminLink::friends() const
{
    QVariantList list;
    std::lock_guard lock(d->peersMutex);
    for (auto const& [id, peer] : d->peers) {
        bool const controller = (!d->controllerPeer.isEmpty() && id == d->controllerPeer) || d->coHolders.count(id);
        list.append(QVariantMap {{QStringLiteral("peer"), id},
                                 {QStringLiteral("name"), peer->name.isEmpty() ? tr("Friend") : peer->name},
                                 {QStringLiteral("status"), peer->status},
                                 {QStringLiteral("controller"), controller},
                                 {QStringLiteral("wantsController"), peer->wantsController},
                                 {QStringLiteral("quality"), dasminlink::quality(*peer)},
                                 {QStringLiteral("stage"), peer->stage},
                                 {QStringLiteral("latency"), peer->latency},
                                 {QStringLiteral("avatar"), peer->avatar},
                                 {QStringLiteral("color"), peer->color},
                                 {QStringLiteral("mic"), peer->mic},
                                 {QStringLiteral("staff"), peer->staff},
                                 {QStringLiteral("starred"), peer->starred},
                                 {QStringLiteral("camBlocked"), peer->camBlocked.load()},
                                 {QStringLiteral("canStar"), !peer->identKey.isEmpty() && !peer->staff},
                                 {QStringLiteral("micMuted"), peer->micMuted},
                                 {QStringLiteral("speaking"), peer->speaking}});
    }
    return list;
}

void DasminLink::setStarred(QString peer, bool on)
{
    std::shared_ptr<Peer> record;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->staff)
            return;
        record = it->second;
    }
    if (record->identKey.isEmpty()) {
        emit toast(QStringLiteral("info"),
                   tr("Can't star %1 yet").arg(record->name.isEmpty() ? tr("this friend") : record->name),
                   tr("Their Link page is out of date. Ask them to reload it."));
        return;
    }
    bool wants = false;
    bool holds = false;
    bool nobody = false;
    {
        std::lock_guard lock(d->peersMutex);
        record->starred = on;
        wants = record->wantsController;
        holds = holdsController(peer);
        nobody = d->controllerPeer.isEmpty();
    }
    if (on)
        d->starred.insert(record->identKey, record->name);
    else
        d->starred.remove(record->identKey);
    QSettings().setValue(QStringLiteral("dasmin/link_starred"), d->starred);
    sendControl(record, QJsonObject {{QStringLiteral("type"), QStringLiteral("star")}, {QStringLiteral("on"), on}});
    qCInfo(dasminLink()).noquote() << "friend" << peer << (on ? "starred" : "unstarred");
    if (on && wants) {
        if (nobody)
            giveController(peer);
        else if (!holds)
            addCoHolder(peer);
    }
    emit changed();
}

void DasminLink::setMicMuted(QString peer, bool muted)
{
    std::shared_ptr<Peer> record;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->micMuted == muted)
            return;
        record = it->second;
        record->micMuted = muted;
        record->speaking = false;
    }
    d->voice.setMuted(peer, muted);
    sendControl(record, QJsonObject {{QStringLiteral("type"), QStringLiteral("mic-muted")},
                                     {QStringLiteral("on"), muted}});
    qCInfo(dasminLink()).noquote() << "friend" << peer << (muted ? "mic muted" : "mic unmuted");
    emit changed();
}

void DasminLink::setCamBlocked(QString peer, bool blocked)
{
    std::shared_ptr<Peer> record;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->camBlocked.load() == blocked)
            return;
        record = it->second;
        record->camBlocked.store(blocked);
    }
    if (blocked)
        d->camStore->forget(peer);
    sendControl(record, QJsonObject {{QStringLiteral("type"), QStringLiteral("cam-blocked")},
                                     {QStringLiteral("on"), blocked}});
    qCInfo(dasminLink()).noquote() << "friend" << peer
                                   << (blocked ? "camera turned off by host" : "camera allowed again");
    emit changed();
}

void DasminLink::shareAvatars(QString const& peer)
{
    std::shared_ptr<Peer> staff;
    std::vector<std::pair<QString, QString>> pairs;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end())
            return;
        for (auto const& [id, other] : d->peers) {
            if (other->staff)
                staff = other;
        }
        if (!staff)
            return;
        if (it->second->staff) {
            for (auto const& [id, other] : d->peers) {
                if (!other->staff && !other->avatar.isEmpty())
                    pairs.emplace_back(id, other->avatar);
            }
        } else {
            pairs.emplace_back(peer, it->second->avatar);
        }
    }
    for (auto const& [id, avatar] : pairs)
        sendControl(staff, QJsonObject {{QStringLiteral("type"), QStringLiteral("avatar")},
                                        {QStringLiteral("peer"), id},
                                        {QStringLiteral("avatar"), avatar}});
}
