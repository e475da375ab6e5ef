// The controller's connected accounts: created after Go Live and the live
// chat, with the attached game's title as the title provider; their
// messages become tray balloons.
#include "app/appcontroller.h"

#include "accounts/accounts.h"

QObject* AppController::accounts() const { return m_accounts.get(); }

void AppController::initAccounts()
{
    m_accounts = std::make_unique<ConnectedAccounts>(m_goLive.get(), m_liveChat.get(), [this] { return attachedTitle(); });
    wireAccounts();
}

void AppController::wireAccounts()
{
    connect(m_accounts.get(), &ConnectedAccounts::notify, this,
            [this](QString const& title, QString const& detail) { showTrayMessage(title, detail); });
}
