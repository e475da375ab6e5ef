// DasminLink: who plays. Either the host holds the game's controller or one
// friend does, joined by starred friends whose buttons count too. The
// holders' pad states are merged into the one pad the game sees, the pad
// goes idle when they fall silent, and the game's rumble goes back to them.
// Everything here runs on the GUI thread except the rumble sink.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"

#include <QDateTime>

#include <cstdlib>

namespace {

constexpr qint64 kRejoinMs = 15000;
constexpr std::int64_t kPadStaleUs = 500000;
constexpr qint64 kHapticStaleMs = 100;

QJsonObject roleMessage(bool controller)
{
    return {{QStringLiteral("type"), QStringLiteral("role")}, {QStringLiteral("controller"), controller}};
}

QJsonObject controllerMessage(QString const& peer)
{
    return {{QStringLiteral("type"), QStringLiteral("controller")}, {QStringLiteral("peer"), peer}};
}

bool controlOpen(DasminLink::Peer const& peer)
{
    return peer.control && peer.control->isOpen();
}

bool idleMotion(LinkPadState const& s)
{
    // A NaN fails every comparison and so counts as motion.
    return s.gyroX == 0.0f && s.gyroY == 0.0f && s.gyroZ == 0.0f && s.accelX == 0.0f && s.accelY == 1.0f
        && s.accelZ == 0.0f;
}

unsigned magnitude(std::int16_t v)
{
    return unsigned(std::abs(int(v)));
}

void mergeAxis(std::int16_t& merged, std::int16_t entry)
{
    if (magnitude(entry) > magnitude(merged))
        merged = entry;
}

} // namespace

namespace dasminlink {

QString shownName(QString const& name)
{
    return name.isEmpty() ? DasminLink::tr("A friend") : name;
}

} // namespace dasminlink

QString DasminLink::controllerPeer() const
{
    std::lock_guard lock(d->peersMutex);
    return d->controllerPeer;
}

QVariantMap DasminLink::pad() const
{
    return d->pad;
}

void DasminLink::releaseController(bool tellHolders)
{
    QString former;
    std::shared_ptr<Peer> formerPeer;
    std::vector<std::shared_ptr<Peer>> coHolders;
    {
        std::lock_guard lock(d->peersMutex);
        former = d->controllerPeer;
        d->controllerPeer.clear();
        if (auto const it = d->peers.find(former); !former.isEmpty() && it != d->peers.end())
            formerPeer = it->second;
        for (QString const& id : d->coHolders) {
            if (auto const it = d->peers.find(id); it != d->peers.end())
                coHolders.push_back(it->second);
        }
        d->coHolders.clear();
    }
    d->pads.clear();
    d->padTimes.clear();
    if (!d->pad.isEmpty()) {
        d->pad.clear();
        emit padChanged();
    }
    if (tellHolders) {
        for (std::shared_ptr<Peer> const& peer : coHolders)
            sendControl(peer, roleMessage(false));
    }
    if (d->padLive) {
        if (d->session)
            d->session->DasminSetLinkState(LinkPadState());
        d->padLive = false;
    }
    if (d->session)
        d->session->DasminSetLinkRedirect(false);
    if (former.isEmpty())
        return;
    if (tellHolders && formerPeer)
        sendControl(formerPeer, roleMessage(false));
    sendSignal(controllerMessage(QString()));
    qCInfo(dasminLink()).noquote() << "controller back from" << former;
    emit changed();
}

void DasminLink::takeController()
{
    d->rejoinIdent.clear();
    releaseController(true);
}

void DasminLink::giveController(QString peer)
{
    bool stage = false;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        stage = it != d->peers.end() && it->second->stage && !it->second->staff;
    }
    // A Stage viewer first gets a seat of its own; the rest follows when its
    // control channel opens.
    if (stage) {
        d->pendingCoHolder = false;
        upgradeStagePeer(peer);
        return;
    }
    // Still on its way from the Stage: the controller waits for its own
    // control channel, as the holder now.
    if (!peer.isEmpty() && peer == d->pendingControlPeer) {
        d->pendingCoHolder = false;
        return;
    }
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->staff || peer == d->controllerPeer)
            return;
        d->rejoinIdent.clear();
    }
    releaseController(true);
    std::shared_ptr<Peer> record;
    bool open = false;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end())
            return;
        d->controllerPeer = peer;
        it->second->wantsController = false;
        record = it->second;
        open = controlOpen(*record);
        record->roleOwed = !open;
    }
    d->lastPadUs.store(d->clock.steadyUs());
    d->rumbleSmall.store(0);
    d->rumbleLarge.store(0);
    d->rumblePulse.store(0);
    d->rumbleLogged = false;
    if (d->session)
        d->session->DasminSetLinkRedirect(true);
    if (open)
        sendControl(record, roleMessage(true));
    sendSignal(controllerMessage(peer));
    qCInfo(dasminLink()).noquote() << "controller to" << peer;
    emit changed();
}

void DasminLink::addCoHolder(QString const& peer)
{
    std::shared_ptr<Peer> record;
    bool open = false;
    {
        std::unique_lock lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->staff || peer == d->controllerPeer || d->coHolders.count(peer)
            || peer == d->pendingControlPeer)
            return;
        if (d->controllerPeer.isEmpty()) {
            lock.unlock();
            giveController(peer);
            return;
        }
        if (it->second->stage) {
            lock.unlock();
            d->pendingCoHolder = true;
            upgradeStagePeer(peer);
            return;
        }
        d->coHolders.insert(peer);
        it->second->wantsController = false;
        record = it->second;
        open = controlOpen(*record);
        record->roleOwed = !open;
    }
    d->rumbleLogged = false;
    if (open)
        sendControl(record, roleMessage(true));
    qCInfo(dasminLink()).noquote() << "controller shared with" << peer;
    emit toast(QStringLiteral("info"), tr("⭐ %1 joins the controller").arg(dasminlink::shownName(record->name)),
               tr("Starred friends play together. Everyone's buttons count."));
    emit changed();
}

void DasminLink::takeControllerFrom(QString peer)
{
    QString promoted;
    std::shared_ptr<Peer> record;
    {
        std::unique_lock lock(d->peersMutex);
        if (d->coHolders.erase(peer) == 0) {
            if (peer.isEmpty() || peer != d->controllerPeer)
                return;
            if (d->coHolders.empty()) {
                lock.unlock();
                takeController();
                return;
            }
            promoted = *d->coHolders.begin();
            d->coHolders.erase(d->coHolders.begin());
            d->controllerPeer = promoted;
        }
        if (auto const it = d->peers.find(peer); it != d->peers.end())
            record = it->second;
    }
    d->pads.erase(peer);
    d->padTimes.erase(peer);
    pushMergedPad();
    sendControl(record, roleMessage(false));
    // The service follows the holder, also when a co-holder takes over.
    if (!promoted.isEmpty())
        sendSignal(controllerMessage(promoted));
    qCInfo(dasminLink()).noquote() << "controller back from" << peer << "(others keep playing)";
    emit changed();
}

void DasminLink::tryReclaim(QString const& peer)
{
    if (!d->pendingControlPeer.isEmpty() && d->pendingControlPeer == peer) {
        d->pendingControlPeer.clear();
        if (!d->pendingCoHolder) {
            giveController(peer);
        } else {
            d->pendingCoHolder = false;
            addCoHolder(peer);
        }
        return;
    }
    // Given the controller while its connection was still being made.
    std::shared_ptr<Peer> holder;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it != d->peers.end() && it->second->roleOwed
            && (peer == d->controllerPeer || d->coHolders.count(peer))) {
            it->second->roleOwed = false;
            holder = it->second;
        }
    }
    if (holder) {
        sendControl(holder, roleMessage(true));
        return;
    }
    QString name;
    {
        std::lock_guard lock(d->peersMutex);
        if (d->rejoinIdent.isEmpty())
            return;
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || it->second->resume != d->rejoinIdent)
            return;
        d->rejoinIdent.clear();
        if (d->clock.steadyMs() > d->rejoinUntilMs || !d->controllerPeer.isEmpty())
            return;
        name = it->second->name;
    }
    giveController(peer);
    qCInfo(dasminLink()).noquote() << "friend" << peer << "rejoined, controller returned";
    emit toast(QStringLiteral("info"), tr("%1 is back with the controller").arg(dasminlink::shownName(name)),
               tr("Take it back with Ctrl+Shift+U."));
}

void DasminLink::upgradeStagePeer(QString const& peer)
{
    std::shared_ptr<Peer> record;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || !it->second->stage)
            return;
        record = it->second;
    }
    if (!ensureVideoTap(1080)) {
        d->pendingCoHolder = false;
        emit toast(QStringLiteral("error"), tr("Couldn't hand over the controller"),
                   tr("The video encoder for Link didn't start."));
        return;
    }
    ensureAudioTap();
    sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("upgrade")}, {QStringLiteral("peer"), peer}});
    std::shared_ptr<LinkVideoTap>& tap = d->videoTaps[1080];
    {
        std::lock_guard lock(d->peersMutex);
        record->stage = false;
        record->tier = 1080;
        record->tap = tap;
        record->status = QStringLiteral("connecting");
    }
    d->pendingControlPeer = peer;
    qCInfo(dasminLink()).noquote() << "friend" << peer << "moving from Stage to direct for the controller";
    setupPeerConnection(record, 0.0);
    emit changed();
}

void DasminLink::pushMergedPad()
{
    if (!d->session)
        return;
    LinkPadState merged;
    for (auto const& [id, entry] : d->pads) {
        merged.buttons |= entry.buttons;
        merged.l2 = std::max(merged.l2, entry.l2);
        merged.r2 = std::max(merged.r2, entry.r2);
        mergeAxis(merged.lx, entry.lx);
        mergeAxis(merged.ly, entry.ly);
        mergeAxis(merged.rx, entry.rx);
        mergeAxis(merged.ry, entry.ry);
        if (!idleMotion(entry)) {
            merged.gyroX = entry.gyroX;
            merged.gyroY = entry.gyroY;
            merged.gyroZ = entry.gyroZ;
            merged.accelX = entry.accelX;
            merged.accelY = entry.accelY;
            merged.accelZ = entry.accelZ;
            merged.orientW = entry.orientW;
            merged.orientX = entry.orientX;
            merged.orientY = entry.orientY;
            merged.orientZ = entry.orientZ;
        }
    }
    d->session->DasminSetLinkState(merged);
    bool const live = !d->pads.empty();
    if (live != d->padLive)
        qCInfo(dasminLink()).noquote() << "friend pad" << (live ? "held" : "released") << "buttons" << merged.buttons;
    d->padLive = live;

    bool const motion = !idleMotion(merged);
    QVariantMap map {{QStringLiteral("active"), live},
                     {QStringLiteral("buttons"), uint(merged.buttons)},
                     {QStringLiteral("lx"), merged.lx / 32767.0},
                     {QStringLiteral("ly"), merged.ly / 32767.0},
                     {QStringLiteral("rx"), merged.rx / 32767.0},
                     {QStringLiteral("ry"), merged.ry / 32767.0},
                     {QStringLiteral("l2"), merged.l2 / 255.0},
                     {QStringLiteral("r2"), merged.r2 / 255.0},
                     {QStringLiteral("motion"), motion}};
    if (motion) {
        map.insert(QStringLiteral("ow"), merged.orientW);
        map.insert(QStringLiteral("ox"), merged.orientX);
        map.insert(QStringLiteral("oy"), merged.orientY);
        map.insert(QStringLiteral("oz"), merged.orientZ);
    }
    if (map != d->pad) {
        d->pad = map;
        emit padChanged();
    }
}

void DasminLink::pollPad()
{
    std::int64_t const now = d->clock.steadyUs();
    bool erased = false;
    for (auto it = d->padTimes.begin(); it != d->padTimes.end();) {
        if (now - it->second > kPadStaleUs) {
            d->pads.erase(it->first);
            it = d->padTimes.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    if (erased && !d->pads.empty()) {
        pushMergedPad();
        return;
    }
    if (!d->padLive || now - d->lastPadUs.load() <= kPadStaleUs)
        return;
    if (d->session)
        d->session->DasminSetLinkState(LinkPadState());
    d->padLive = false;
    d->pads.clear();
    d->padTimes.clear();
    if (!d->pad.isEmpty()) {
        d->pad.clear();
        emit padChanged();
    }
}

void DasminLink::rumbleSink(void* context, unsigned char large, unsigned char small, bool haptic)
{
    auto* const impl = static_cast<Impl*>(context);
    impl->rumbleLarge.store(large);
    impl->rumbleSmall.store(small);
    impl->rumbleFlag.store(haptic);
    impl->rumbleAtMs.store(impl->clock.wallMs());
    if (large != 0 || small != 0)
        impl->rumblePulse.store(0x10000 | large << 8 | small);
}

void DasminLink::forwardRumble()
{
    int l = d->rumbleLarge.load();
    int r = d->rumbleSmall.load();
    bool const haptic = d->rumbleFlag.load();
    int const pulse = d->rumblePulse.exchange(0);
    bool zero = (haptic && d->clock.wallMs() - d->rumbleAtMs.load() > kHapticStaleMs) || (l == 0 && r == 0);
    if (zero && pulse != 0 && !d->rumbleSent) {
        // Started and ended since the last tick: sent once, the zeros follow.
        l = (pulse >> 8) & 0xff;
        r = pulse & 0xff;
        zero = false;
    }
    if (zero) {
        if (!d->rumbleSent)
            return;
        d->rumbleSent = false;
        l = 0;
        r = 0;
    } else {
        d->rumbleSent = true;
    }
    std::vector<std::shared_ptr<rtc::DataChannel>> targets;
    {
        std::lock_guard lock(d->peersMutex);
        auto add = [&](QString const& id) {
            if (auto const it = d->peers.find(id); it != d->peers.end() && it->second->input)
                targets.push_back(it->second->input);
        };
        if (!d->controllerPeer.isEmpty())
            add(d->controllerPeer);
        for (QString const& id : d->coHolders)
            add(id);
    }
    std::string const text = dasminlink::compact(QJsonObject {{QStringLiteral("type"), QStringLiteral("rumble")},
                                                              {QStringLiteral("l"), l},
                                                              {QStringLiteral("r"), r}})
                                 .toStdString();
    for (std::shared_ptr<rtc::DataChannel> const& channel : targets) {
        if (channel->isOpen())
            channel->send(text);
    }
    if ((l != 0 || r != 0) && !d->rumbleLogged) {
        d->rumbleLogged = true;
        QString line = QStringLiteral("rumble to %1 friend(s): l %2 r %3").arg(targets.size()).arg(l).arg(r);
        if (haptic)
            line += QStringLiteral(" (from haptics)");
        qCInfo(dasminLink()).noquote() << line;
    }
}
