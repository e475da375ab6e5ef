// The one test seam of DeckServer: its tests reach inside through this
// friend, so the product API stays what the phones and the controller use.
#pragma once

#include "deck/deckrelay.h"
#include "deck/deckserver.h"

#include <QList>

class DeckServerInspector {
public:
    explicit DeckServerInspector(DeckServer& server) : m_server(server) {}

    // The phone camera, screen and microphone slots the server routes to.
    DeckCamRtc* camRtc() const { return m_server.m_camRtc; }
    DeckCamRtc* screenRtc() const { return m_server.m_screenRtc; }
    DeckCamRtc* voiceRtc() const { return m_server.m_voiceRtc; }

    // Ids of the client records, in connection order (closing ones too).
    QList<quint64> clientIds() const
    {
        QList<quint64> ids;
        for (auto const& c : m_server.m_clients)
            ids << c->id;
        return ids;
    }
    // Signs a client in with a known session key, as pairing or sign-in
    // would: both counters from 0, the nonce used up.
    bool authenticate(quint64 id, QByteArray const& key, QString const& deviceId, QString const& deviceName)
    {
        DeckServer::Client* const c = m_server.findClient(id);
        if (!c || c->closing)
            return false;
        c->nonce.clear();
        c->session.key = key;
        c->session.sendSeq = 0;
        c->session.recvSeq = 0;
        c->authed = true;
        c->deviceId = deviceId;
        c->deviceName = deviceName;
        emit m_server.devicesChanged();
        return true;
    }
    // A client on a transport of the test's own.
    quint64 addConnection(std::unique_ptr<DeckConnection> conn) { return m_server.addClient(std::move(conn))->id; }
    void text(quint64 id, QString const& text) { m_server.onText(id, text); }
    deck::SealedSession* session(quint64 id)
    {
        DeckServer::Client* const c = m_server.findClient(id);
        return c ? &c->session : nullptr;
    }

    // What a phone gets right after signing in (state, chat, pictures).
    void sendInitialPushes(quint64 id)
    {
        if (DeckServer::Client* const c = m_server.findClient(id))
            m_server.sendInitialPushes(*c);
    }
    bool stateTimerActive() const { return m_server.m_stateTimer.isActive(); }
    // Drops a pending state push, so the next request can be seen.
    void cancelStatePush() { m_server.m_stateTimer.stop(); }
    bool chatTimerActive() const { return m_server.m_chatTimer.isActive(); }
    bool galleryTimerActive() const { return m_server.m_galleryTimer.isActive(); }
    bool avatarTimerActive() const { return m_server.m_avatarTimer.isActive(); }
    // What the avatar hook hands out now.
    QList<QPair<QString, QString>> avatarList() const
    {
        return m_server.m_avatarProvider ? m_server.m_avatarProvider() : QList<QPair<QString, QString>>();
    }
    QMap<QString, QString> sentAvatars() const { return m_server.m_sentAvatars; }
    // The state push now, as its timer would run it.
    void broadcastState() { m_server.broadcastState(); }

    // The pairing window with a code of the test's choice, or run out.
    void setPairingCode(QString const& code)
    {
        m_server.m_pairingCode = code;
        m_server.rebuildPairingUri();
    }
    void expirePairing() { m_server.m_pairingExpiry = 0; }
    QByteArray pairingKey() const { return m_server.m_pairingKey; }
    int wrongTries() const { return m_server.m_wrongTries; }
    QString appVersion(quint64 id) const
    {
        DeckServer::Client* const c = m_server.findClient(id);
        return c ? c->appVersion : QString();
    }

    // The relay the server owns.
    DeckRelay& relay() { return *m_server.m_relay; }

private:
    DeckServer& m_server;
};
