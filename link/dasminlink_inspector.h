// What the tests read and drive inside a DasminLink: the values it took from
// the environment, the room's ICE servers, the view request's timer, the
// sending of a message, the poster of a connection, the taps and the
// friends' voices.
#pragma once

#include "link/dasminlink_p.h"
#include "link/linkaudiotap.h"
#include "link/linkvideotap.h"

#include <QWebSocket>

class DasminLinkInspector {
public:
    explicit DasminLinkInspector(DasminLink* link) : m_link(link) {}

    int kbps() const { return m_link->d->kbps; }
    QString signalUrl() const { return m_link->d->signalUrl; }
    QString hostKey() const { return m_link->d->hostKey; }
    bool betaKey() const { return m_link->d->betaKey; }
    QString lanIp() const { return m_link->d->lanIp; }
    std::vector<rtc::IceServer> const& iceServers() const { return m_link->d->iceServers; }
    QString viewRequestId() const { return m_link->d->viewReqId; }
    bool viewRequestPending() const { return m_link->d->viewReqTimer.isActive(); }
    int viewRequestMs() const { return m_link->d->viewReqTimer.interval(); }
    bool reconnectPending() const { return m_link->d->reconnectTimer.isActive(); }
    int reconnectMs() const { return m_link->d->reconnectTimer.interval(); }
    // The pending reconnect made now, as its timer would at its end (for a
    // test that is not about the wait; the timer's own tests keep it).
    void reconnectNow()
    {
        if (!m_link->d->reconnectTimer.isActive())
            return;
        m_link->d->reconnectTimer.stop();
        m_link->connectSignal();
    }
    QString stageWhip() const { return m_link->d->stageWhip; }
    QString stageKey() const { return m_link->d->stageKey; }
    QString stageVoiceWhip() const { return m_link->d->stageVoiceWhip; }
    bool socketConnected() const
    {
        return m_link->d->ws && m_link->d->ws->state() == QAbstractSocket::ConnectedState;
    }

    void sendSignal(QJsonObject const& object) { m_link->sendSignal(object); }
    LinkPoster poster() const { return LinkPoster(m_link); }
    // A friend record put straight into the map (admission is not built).
    void addPeer(std::shared_ptr<DasminLink::Peer> peer)
    {
        std::lock_guard lock(m_link->d->peersMutex);
        m_link->d->peers[peer->id] = std::move(peer);
    }

    // A copy of the friend's record under the lock; null when absent.
    std::shared_ptr<DasminLink::Peer> peer(QString const& id) const
    {
        std::lock_guard lock(m_link->d->peersMutex);
        auto const it = m_link->d->peers.find(id);
        return it == m_link->d->peers.end() ? nullptr : it->second;
    }
    int peerCount() const
    {
        std::lock_guard lock(m_link->d->peersMutex);
        return int(m_link->d->peers.size());
    }
    void setPeerHeight(QString const& id, int tier) { m_link->setPeerHeight(id, tier); }
    // Admission as the join handler calls it, with a tier of the caller's.
    void admit(QString const& id, int tier) { m_link->addPeer(id, QString(), tier, 0, 0.0, false, false); }
    bool ensureVideoTap(int tier) { return m_link->ensureVideoTap(tier); }
    void dropUnusedTaps() { m_link->dropUnusedTaps(); }
    void removePeer(QString const& id) { m_link->removePeer(id, false, false); }
    void ensureAudioTap() { m_link->ensureAudioTap(); }
    std::shared_ptr<LinkAudioTap> audioTap() const { return m_link->d->audioTap; }
    DasminLinkVoice& voice() { return m_link->d->voice; }
    std::shared_ptr<LinkVideoTap> tap(int tier) const
    {
        auto const it = m_link->d->videoTaps.find(tier);
        return it == m_link->d->videoTaps.end() ? nullptr : it->second;
    }

    // The Link's clocks, which tests move.
    LinkClock& clock() { return m_link->d->clock; }
    LinkCamStore& camStore() { return *m_link->d->camStore; }
    std::int64_t lastPadUs() const { return m_link->d->lastPadUs.load(); }
    bool hasTracker(QString const& id) const { return m_link->d->trackers.count(id) > 0; }
    // The holder set directly, without any of the hand-over's messages.
    void setControllerPeer(QString const& id)
    {
        std::lock_guard lock(m_link->d->peersMutex);
        m_link->d->controllerPeer = id;
    }
    std::set<QString> coHolders() const
    {
        std::lock_guard lock(m_link->d->peersMutex);
        return m_link->d->coHolders;
    }
    void addCoHolder(QString const& id) { m_link->addCoHolder(id); }
    void releaseController(bool tellHolders) { m_link->releaseController(tellHolders); }
    void tryReclaim(QString const& id) { m_link->tryReclaim(id); }
    // As the service's leave message or a failed connection removes a
    // friend (`hold`), or as the host's kick does.
    void removePeer(QString const& id, bool hold) { m_link->removePeer(id, !hold, hold); }
    QString rejoinIdent() const { return m_link->d->rejoinIdent; }
    // One holder's pad state as the input channel stores it.
    void storePad(QString const& id, LinkPadState const& state)
    {
        dasminlink::PadRecord record;
        record.peer = id;
        record.state = state;
        m_link->onPadInput(record);
    }
    std::map<QString, LinkPadState> const& pads() const { return m_link->d->pads; }
    bool padLive() const { return m_link->d->padLive; }
    void pollPad() { m_link->pollPad(); }
    void forwardRumble() { m_link->forwardRumble(); }
    // The 50 ms timer that forwards the game's rumble, whose ticks tests
    // count.
    QTimer& rumbleTimer() { return m_link->d->rumbleTimer; }
    void shareAvatars(QString const& id) { m_link->shareAvatars(id); }
    // Every message handed to the rendezvous service.
    void observeSent(std::function<void(QJsonObject const&)> observer)
    {
        m_link->d->sentObserver = std::move(observer);
    }
    // One message of the friend's "input" channel as the channel hands it
    // over; the texts sent back are appended to `replies`.
    void inputText(LinkPoster const& poster, QString const& id, QByteArray const& text,
                   std::vector<QByteArray>* replies)
    {
        DasminLink::onInputText(poster, id, text, [replies](QByteArray const& r) { replies->push_back(r); });
    }
    void inputPicture(LinkPoster const& poster, QString const& id, QByteArray const& data)
    {
        DasminLink::onInputPicture(poster, id, data);
    }
    void peerMessage(QString const& id, QJsonObject const& message) { m_link->onPeerMessage(id, message); }
    void sendControl(std::shared_ptr<DasminLink::Peer> const& peer, QJsonObject const& message)
    {
        m_link->sendControl(peer, message);
    }

    // The live views' handlers, run by hand; `holdTimers` stops their
    // timers so that only the test's ticks count.
    void holdTimers()
    {
        m_link->d->netTimer.stop();
        m_link->d->levelsTimer.stop();
        m_link->d->speakingTimer.stop();
    }
    bool liveTimersRunning() const
    {
        return m_link->d->netTimer.isActive() && m_link->d->levelsTimer.isActive()
            && m_link->d->speakingTimer.isActive();
    }
    void updateNet() { m_link->updateNet(); }
    void updateLevels() { m_link->updateLevels(); }
    void updateSpeaking() { m_link->updateSpeaking(); }
    // An encoder tap of the tier whose counters the test sets, without a
    // recorder or a thread.
    std::shared_ptr<LinkVideoTap> putTap(int tier)
    {
        auto tap = std::make_shared<LinkVideoTap>();
        m_link->d->videoTaps[tier] = tap;
        return tap;
    }
    // The Stage's retry, run now instead of after its 3 s.
    bool stageRetryPending() const { return m_link->d->stageRetryTimer.isActive(); }
    void fireStageRetry()
    {
        m_link->d->stageRetryTimer.stop();
        m_link->onStageRetry();
    }
    // How long a WHIP POST waits for its answer (10 s), set before the POST.
    int whipTimeoutMs() const { return m_link->d->whipTimeoutMs; }
    void setWhipTimeoutMs(int ms) { m_link->d->whipTimeoutMs = ms; }
    // The Stage's main leg (its identity only), null without one.
    void const* stageMainLeg() const
    {
        std::lock_guard lock(m_link->d->peersMutex);
        return m_link->d->stageMain.get();
    }
    bool stageVoiceLeg() const
    {
        std::lock_guard lock(m_link->d->peersMutex);
        return m_link->d->stageVoice != nullptr;
    }
    std::int64_t netStartUs() const { return m_link->d->netStartUs; }
    void eraseTap(int tier) { m_link->d->videoTaps.erase(tier); }

private:
    DasminLink* m_link;
};
