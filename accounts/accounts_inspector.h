// A look inside the connected accounts for tests: the channel list as it is
// (the client kind and the access tokens included) and the collaborators the
// object was given.
#pragma once

#include "accounts/accounts.h"

class ConnectedAccountsInspector {
public:
    explicit ConnectedAccountsInspector(ConnectedAccounts& accounts) : m_accounts(accounts) {}

    QList<ConnectedAccounts::Channel>& channels() const { return m_accounts.m_channels; }
    DasminGoLive* goLive() const { return m_accounts.m_goLive; }
    DasminLiveChat* liveChat() const { return m_accounts.m_liveChat; }
    QString gameTitle() const { return m_accounts.m_titleProvider ? m_accounts.m_titleProvider() : QString(); }

private:
    ConnectedAccounts& m_accounts;
};
