// ConnectedAccounts around a live broadcast: the destinations' live options
// ("accounts/live_<destination id>"), the chat channel
// ("accounts/chat_channel") and the live chat's access through it, the
// viewer count while live, the end of the broadcasts, the hooks in Go Live
// and the live chat, and YouTube Studio.
#include "accounts/accounts.h"

#include "live/dasminchat.h"
#include "live/dasminlive.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

#include <limits>

namespace {

QString const kChatChannelKey = QStringLiteral("accounts/chat_channel");
QString const kStudioUrl = QStringLiteral("https://studio.youtube.com/");

QString optionsKey(QString const& destId) { return QStringLiteral("accounts/live_") + destId; }

QJsonObject storedOptions(QString const& destId)
{
    return QJsonDocument::fromJson(QSettings().value(optionsKey(destId)).toString().toUtf8()).object();
}

// A count of concurrent viewers as YouTube gives it (a decimal text, or a
// number); 0 when it is none that fits.
qint64 viewerCount(QJsonValue const& v)
{
    if (v.isString()) {
        bool ok = false;
        int const n = v.toString().toInt(&ok, 10);
        return ok ? n : 0;
    }
    double const d = v.toDouble();
    // The range first: casting a value outside it is undefined.
    if (!v.isDouble() || !(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
        || d != double(qint64(d)))
        return 0;
    return qint64(d);
}

// One viewer poll, shared by its replies.
struct ViewerPoll {
    qint64 sum = 0;
    int left = 0;
    bool counted = false;
    int number = 0;
};

} // namespace

QVariantMap ConnectedAccounts::liveOptions(QString const& destId) const
{
    QString const primary = primaryId();
    QVariantMap options {{QStringLiteral("use"), true},       {QStringLiteral("channel"), primary},
                         {QStringLiteral("title"), QString()}, {QStringLiteral("privacy"), QStringLiteral("public")},
                         {QStringLiteral("gameTitle"), true},  {QStringLiteral("kids"), false},
                         {QStringLiteral("chat"), true},       {QStringLiteral("vod"), true}};
    QJsonObject const stored = storedOptions(destId);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        options.insert(it.key(), it.value().toVariant());
    if (!find(options.value(QStringLiteral("channel")).toString()))
        options.insert(QStringLiteral("channel"), primary);
    return options;
}

void ConnectedAccounts::setLiveOption(QString const& destId, QString const& key, QVariant const& value)
{
    static QStringList const keys {QStringLiteral("use"),   QStringLiteral("channel"),   QStringLiteral("title"),
                                   QStringLiteral("privacy"), QStringLiteral("gameTitle"), QStringLiteral("kids"),
                                   QStringLiteral("chat"),  QStringLiteral("vod")};
    if (destId.isEmpty() || !keys.contains(key))
        return;
    QJsonObject options = storedOptions(destId);
    options.insert(key, QJsonValue::fromVariant(value));
    QSettings().setValue(optionsKey(destId), QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact)));
}

bool ConnectedAccounts::usesAccount(QString const& destId) const
{
    if (!m_goLive || m_channels.isEmpty() || !m_goLive->destinations())
        return false;
    DasminLiveDestinations::Row const* row = m_goLive->destinations()->find(destId);
    if (!row || row->platform != QLatin1String("youtube"))
        return false;
    return liveOptions(destId).value(QStringLiteral("use")).toBool();
}

QString ConnectedAccounts::chatChannel() const
{
    QString const stored = QSettings().value(kChatChannelKey).toString();
    return find(stored) ? stored : primaryId();
}

void ConnectedAccounts::setChatChannel(QString const& id)
{
    if (id == chatChannel())
        return;
    QSettings().setValue(kChatChannelKey, id);
    emit youtubeChanged();
    qInfo("accounts: chat channel %s", qUtf8Printable(id));
    if (m_liveChat && m_liveChat->running() && m_liveChatChannel.isEmpty())
        m_liveChat->start();
}

QString ConnectedAccounts::chatTokenChannel() const
{
    return find(m_liveChatChannel) ? m_liveChatChannel : chatChannel();
}

void ConnectedAccounts::startViewerPolling()
{
    if (!m_goLive || !m_goLive->live() || m_livePrep.isEmpty())
        return;
    m_viewersTimer->start();
    m_viewersFirstPoll->start();
}

void ConnectedAccounts::pollViewers()
{
    if (m_livePrep.isEmpty()) {
        m_viewersTimer->stop();
        return;
    }
    auto poll = std::make_shared<ViewerPoll>();
    poll->left = int(m_livePrep.size());
    poll->number = ++m_viewerPolls;
    int const gen = m_liveGen;
    for (LivePrep const& prep : std::as_const(m_livePrep)) {
        api(prep.channelId, "GET", QStringLiteral("videos"),
            {{QStringLiteral("part"), QStringLiteral("liveStreamingDetails")}, {QStringLiteral("id"), prep.broadcastId}},
            {}, [this, poll, gen](int status, QJsonObject const& reply, QString const&) {
                if (m_liveGen != gen)
                    return;
                QJsonValue const v = reply.value(QLatin1String("items"))
                                         .toArray()
                                         .at(0)
                                         .toObject()
                                         .value(QLatin1String("liveStreamingDetails"))
                                         .toObject()
                                         .value(QLatin1String("concurrentViewers"));
                if (status == 200 && !v.isUndefined()) {
                    poll->sum += viewerCount(v);
                    poll->counted = true;
                }
                if (--poll->left > 0)
                    return;
                // A poll overtaken by a newer one that already completed says nothing new.
                if (poll->number < m_viewerPollCompleted)
                    return;
                m_viewerPollCompleted = poll->number;
                int const sum = int(qMin<qint64>(poll->sum, std::numeric_limits<int>::max()));
                if (!poll->counted || sum == m_viewers)
                    return;
                m_viewers = sum;
                emit viewersChanged();
                qInfo("accounts: youtube viewers %d", sum);
            });
    }
}

void ConnectedAccounts::liveStopped()
{
    m_viewersTimer->stop();
    m_viewersFirstPoll->stop();
    if (m_viewers != -1) {
        m_viewers = -1;
        emit viewersChanged();
    }
    // Replies of this attempt are dropped from now on, also those of a
    // preparation stopped before any broadcast existed.
    ++m_liveGen;
    if (m_livePrep.isEmpty())
        return;
    // Moved out first: nothing an answer does can touch the table in the walk.
    QHash<QString, LivePrep> ended;
    ended.swap(m_livePrep);
    for (LivePrep& prep : ended) {
        prep.streamName.fill(QChar(0));
        if (!prep.broadcastId.isEmpty())
            endBroadcast(prep.channelId, prep.broadcastId);
    }
    m_liveChatChannel.clear();
    if (m_liveChat)
        m_liveChat->useYoutubeLiveChat(QString());
}

void ConnectedAccounts::openYoutubeStudio()
{
    if (!qEnvironmentVariableIsEmpty("KORVEL_TEST_OAUTH_URL_FILE")) {
        qInfo("accounts: (test) would open YouTube Studio");
        return;
    }
    openUrl(kStudioUrl);
}

void ConnectedAccounts::installLiveHooks()
{
    m_viewersTimer = new QTimer(this);
    m_viewersFirstPoll = new QTimer(this);
    m_viewersTimer->setInterval(30000);
    connect(m_viewersTimer, &QTimer::timeout, this, &ConnectedAccounts::pollViewers);
    m_viewersFirstPoll->setSingleShot(true);
    m_viewersFirstPoll->setTimerType(Qt::CoarseTimer);
    m_viewersFirstPoll->setInterval(8000);
    connect(m_viewersFirstPoll, &QTimer::timeout, this, &ConnectedAccounts::pollViewers);
    if (m_goLive) {
        connect(m_goLive, &DasminGoLive::liveChanged, this, &ConnectedAccounts::startViewerPolling);
        m_goLive->prepareHook = [this](std::function<void(QString const&)> done) { return prepareLive(std::move(done)); };
        m_goLive->resolveIngestHook = [this](QString const& destId, QString* url, QString* key) {
            return resolveIngest(destId, url, key);
        };
        m_goLive->stoppedHook = [this] { liveStopped(); };
    }
    if (m_liveChat) {
        m_liveChat->accountReady = [this] {
            Channel const* c = find(chatTokenChannel());
            return c && !c->expired;
        };
        m_liveChat->tokenProvider = [this](std::function<void(QString)> give) {
            withToken(chatTokenChannel(),
                      [give = std::move(give)](QString token, QString const&) { give(std::move(token)); });
        };
        // YouTube refused the token: the next ask refreshes it.
        m_liveChat->tokenRejected = [this] {
            if (Channel* c = find(chatTokenChannel()))
                c->accessExpiresMs = 0;
        };
    }
}

void ConnectedAccounts::removeLiveHooks()
{
    if (m_goLive) {
        m_goLive->prepareHook = nullptr;
        m_goLive->resolveIngestHook = nullptr;
        m_goLive->stoppedHook = nullptr;
    }
    if (m_liveChat) {
        m_liveChat->accountReady = nullptr;
        m_liveChat->tokenProvider = nullptr;
        m_liveChat->tokenRejected = nullptr;
    }
}
