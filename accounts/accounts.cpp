// ConnectedAccounts: construction, destruction, lookups and text cleaning.
#include "accounts/accounts.h"

#include "accounts/googlebase.h"
#include "accounts/targetnames.h"
#include "accounts/uploadsource.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtGlobal>

ConnectedAccounts::ConnectedAccounts(DasminGoLive* goLive, DasminLiveChat* liveChat,
                                     std::function<QString()> titleProvider, QObject* parent)
    : QObject(parent)
    , m_goLive(goLive)
    , m_liveChat(liveChat)
    , m_titleProvider(std::move(titleProvider))
    , m_net(new QNetworkAccessManager(this))
    , m_base(korvel::accounts::googleBase())
    , m_connectTimer(new QTimer(this))
    , m_devicePollTimer(new QTimer(this))
    , m_deviceTickTimer(new QTimer(this))
{
    // A redirect is an answer like any other: following one would carry the
    // bearer token or a re-posted refresh token to another address.
    m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The browser sign-in waits five minutes for its redirect.
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(300000);
    connect(m_connectTimer, &QTimer::timeout, this, [this] { failConnect(tr("Sign-in took too long. Try again.")); });
    connect(m_devicePollTimer, &QTimer::timeout, this, &ConnectedAccounts::pollDevice);
    m_deviceTickTimer->setInterval(1000);
    connect(m_deviceTickTimer, &QTimer::timeout, this, &ConnectedAccounts::deviceTick);
    m_devicePollMs = 5000;
    load();
    installLiveHooks();
    qInfo("accounts: youtube %s \u00b7 %d channel(s)", configured() ? "configured" : "not configured in this build",
          int(m_channels.size()));
}

ConnectedAccounts::~ConnectedAccounts()
{
    // Go Live and the live chat outlive this object and skip empty hooks.
    removeLiveHooks();
    dropLivePrep();
    // Sign-in connections and replies still in flight call nothing back.
    for (QTcpSocket* connection : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
    delete m_loopbackServer;
    m_loopbackServer = nullptr;
    for (QNetworkReply* reply : m_net->findChildren<QNetworkReply*>())
        disconnect(reply, nullptr, this, nullptr);
    delete m_net;
    m_net = nullptr;
    m_pendingRefresh.clear();
    m_upload.session.fill(QChar(0));
    m_uploadSource.reset();
    for (Channel& c : m_channels)
        c.accessToken.fill(QChar(0));
    m_pkceVerifier.fill(QChar(0));
    m_devicePollCode.fill(QChar(0));
}

ConnectedAccounts::Channel* ConnectedAccounts::find(QString const& channelId)
{
    for (Channel& c : m_channels) {
        if (c.id == channelId)
            return &c;
    }
    return nullptr;
}

ConnectedAccounts::Channel const* ConnectedAccounts::find(QString const& channelId) const
{
    return const_cast<ConnectedAccounts*>(this)->find(channelId);
}

QString ConnectedAccounts::primaryId() const { return m_channels.isEmpty() ? QString() : m_channels.first().id; }

QString ConnectedAccounts::channelTitle(QString const& channelId) const
{
    for (Channel const& c : m_channels) {
        if (c.id == channelId)
            return c.title;
    }
    return m_channels.isEmpty() ? QString() : m_channels.first().title;
}

QString ConnectedAccounts::secretTarget(QString const& channelId) const
{
    QString target = QStringLiteral("KORVEL/youtube/");
    QString const profile = korvel::secrets::profileName();
    if (!profile.isEmpty())
        target += cleanPart(profile) + QLatin1Char('/');
    return target + cleanPart(channelId);
}

void ConnectedAccounts::setLiveProblem(QString const& problem)
{
    if (problem == m_liveProblem)
        return;
    m_liveProblem = problem;
    emit liveProblemChanged();
}

QString ConnectedAccounts::cleanText(QString const& text, int max)
{
    QString out = text;
    out.remove(QLatin1Char('<'));
    out.remove(QLatin1Char('>'));
    out = out.trimmed();
    if (max < 0)
        max = 0;
    if (out.size() > max) {
        // YouTube takes titles as JSON, where half a surrogate pair is invalid.
        int cut = max;
        if (cut > 0 && out.at(cut - 1).isHighSurrogate() && out.at(cut).isLowSurrogate())
            --cut;
        out.truncate(cut);
    }
    return out;
}

QString ConnectedAccounts::cleanPart(QString const& text) { return korvel::secrets::safePart(text); }
