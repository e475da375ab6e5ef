// A look inside the connected accounts for tests: the channel list as it is
// (the client kind and the access tokens included), the collaborators the
// object was given, the refreshes in flight, and the clock and transfer
// time-out of the Google requests.
#pragma once

#include "accounts/accounts.h"

#include <QNetworkAccessManager>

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

private:
    ConnectedAccounts& m_accounts;
};
