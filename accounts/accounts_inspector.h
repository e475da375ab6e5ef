// A look inside the connected accounts for tests: the channel list as it is
// (the client kind and the access tokens included), the collaborators the
// object was given, the refreshes in flight, the clock and transfer
// time-out of the Google requests, the sign-in's secrets, server,
// connections and deadline, the upload's record and timings, and going
// live: the prepared destinations, the live generation, the broadcast chat's
// channel, the viewer polls and their delays.
#pragma once

#include "accounts/accounts.h"
#include "accounts/uploadsource.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class ConnectedAccountsInspector {
public:
    explicit ConnectedAccountsInspector(ConnectedAccounts& accounts) : m_accounts(accounts) {}

    QList<ConnectedAccounts::Channel>& channels() const { return m_accounts.m_channels; }
    DasminGoLive* goLive() const { return m_accounts.m_goLive; }
    DasminLiveChat* liveChat() const { return m_accounts.m_liveChat; }
    QString gameTitle() const { return m_accounts.m_titleProvider ? m_accounts.m_titleProvider() : QString(); }

    QNetworkAccessManager* net() const { return m_accounts.m_net; }
    // The callers waiting for the channel's refresh (0: none in flight).
    int waitingForRefresh(QString const& channelId) const
    {
        return int(m_accounts.m_pendingRefresh.value(channelId).size());
    }
    // Milliseconds since the epoch as the token expiry sees them.
    void setClock(std::function<qint64()> clock) const { m_accounts.m_clock = std::move(clock); }
    void setTransferTimeout(int ms) const { m_accounts.m_transferTimeoutMs = ms; }
    // Google requests whose replies have not finished yet.
    int repliesInFlight() const { return int(m_accounts.m_net->findChildren<QNetworkReply*>().size()); }

    int connectGen() const { return m_accounts.m_connectGen; }
    QString verifier() const { return m_accounts.m_pkceVerifier; }
    QString state() const { return m_accounts.m_oauthState; }
    bool deviceSignIn() const { return m_accounts.m_deviceSignIn; }
    // The loopback server while it exists (listening or closed), else null.
    QTcpServer* loopbackServer() const { return m_accounts.m_loopbackServer; }
    // The browser sign-in's deadline, 300 s unless a test shortens it.
    void setConnectTimeout(int ms) const { m_accounts.m_connectTimer->setInterval(ms); }
    bool connectTimerActive() const { return m_accounts.m_connectTimer->isActive(); }
    // Connections to the loopback server not yet gone, and the bytes held of
    // requests still incomplete.
    int loopbackConnections() const
    {
        return int(m_accounts.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size());
    }
    qsizetype loopbackBuffered() const
    {
        qsizetype n = 0;
        for (QTcpSocket* c : m_accounts.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            n += c->property("buf").toByteArray().size();
        return n;
    }
    int channelInfoGen() const { return m_accounts.m_channelInfoGen; }

    // The device sign-in: its timers run `divisor` times faster (the poll
    // interval as Google gave it stays as it is).
    void setDeviceTimeDivisor(int divisor) const { m_accounts.m_deviceTimeDivisor = divisor; }
    int devicePollMs() const { return m_accounts.m_devicePollMs; }
    qint64 deviceExpiresMs() const { return m_accounts.m_deviceExpiresMs; }
    QString devicePollCode() const { return m_accounts.m_devicePollCode; }
    QTimer* devicePollTimer() const { return m_accounts.m_devicePollTimer; }
    QTimer* deviceTickTimer() const { return m_accounts.m_deviceTickTimer; }
    // A poll now, as the poll timer would start it.
    void pollDevice() const { m_accounts.pollDevice(); }

    // The upload: its record, its back-off `divisor` times shorter, a chunk's
    // time-out without progress.
    ConnectedAccounts::Upload& upload() const { return m_accounts.m_upload; }
    void setUploadTimeDivisor(int divisor) const { m_accounts.m_uploadTimeDivisor = divisor; }
    void setChunkTimeout(int ms) const { m_accounts.m_uploadChunkTimeoutMs = ms; }
    // Whether the clip of the upload is held open.
    bool uploadSourceOpen() const { return m_accounts.m_uploadSource != nullptr; }

    // Going live.
    QHash<QString, ConnectedAccounts::LivePrep> const& livePrep() const { return m_accounts.m_livePrep; }
    int liveGen() const { return m_accounts.m_liveGen; }
    QString liveChatChannel() const { return m_accounts.m_liveChatChannel; }
    QString chatTokenChannel() const { return m_accounts.chatTokenChannel(); }
    void pollViewers() const { m_accounts.pollViewers(); }
    QTimer* viewersTimer() const { return m_accounts.m_viewersTimer; }
    QTimer* firstViewerPoll() const { return m_accounts.m_viewersFirstPoll; }
    // The first poll after going live and the ones after it, in ms.
    void setViewerDelays(int firstMs, int everyMs) const
    {
        m_accounts.m_viewersFirstPoll->setInterval(firstMs);
        m_accounts.m_viewersTimer->setInterval(everyMs);
    }

private:
    ConnectedAccounts& m_accounts;
};
