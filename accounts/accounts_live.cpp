// ConnectedAccounts: preparing YouTube broadcasts for Go Live. Each enabled
// destination set up through an account gets a broadcast and an ingest
// stream on its channel, bound together; Go Live then streams to the
// stream's address with its name as the key. Stream names are never logged.
#include "accounts/accounts.h"

#include "live/dasminlive.h"
#include "live/dasminchat.h"

#include <QDateTime>
#include <QJsonObject>

// The state of one preparation, held by each of its pending replies.
struct ConnectedAccounts::LiveShared {
    int pending = 0; // destinations not yet ready
    bool failed = false;
    std::function<void(QString const&)> done;
};

namespace {

// YouTube takes the three values; anything else is kept off "public".
QString livePrivacy(QVariant const& value)
{
    QString const privacy = value.toString().toLower();
    if (privacy == QLatin1String("public") || privacy == QLatin1String("unlisted")
        || privacy == QLatin1String("private"))
        return privacy;
    return QStringLiteral("unlisted");
}

// Only an RTMP(S) ingest: the address goes to the stream output as it is.
bool isIngestAddress(QString const& address)
{
    return address.startsWith(QLatin1String("rtmps://")) || address.startsWith(QLatin1String("rtmp://"));
}

} // namespace

bool ConnectedAccounts::prepareLive(std::function<void(QString const&)> done)
{
    dropLivePrep();
    if (!m_goLive || !m_goLive->destinations())
        return false;
    QStringList ids;
    for (DasminLiveDestinations::Row const& row : m_goLive->destinations()->rows()) {
        if (row.enabled && usesAccount(row.id))
            ids << row.id;
    }
    if (ids.isEmpty())
        return false;

    int const gen = ++m_liveGen;
    setLiveProblem(QString());
    auto shared = std::make_shared<LiveShared>();
    shared->pending = int(ids.size());
    shared->done = std::move(done);

    // The window title of the game: cleaned like any text that goes to YouTube.
    QString const rawGame = m_titleProvider ? m_titleProvider() : QString();
    QString const game = cleanText(rawGame, int(rawGame.size()));
    for (QString const& id : ids) {
        QVariantMap const options = liveOptions(id);
        QString const channelId = options.value(QStringLiteral("channel")).toString();
        Channel const* channel = find(channelId);
        if (!channel || channel->expired) {
            failLive(shared, gen, liveErrorText(QStringLiteral("expired"), 401));
            return true;
        }
        QString title = cleanText(options.value(QStringLiteral("title")).toString(), 100);
        if (options.value(QStringLiteral("gameTitle")).toBool() && !game.isEmpty()
            && !title.contains(game, Qt::CaseInsensitive)) {
            title = title.isEmpty() ? cleanText(game, 100) : cleanText(game + QStringLiteral(" \u2014 ") + title, 100);
        }
        if (title.isEmpty())
            title = tr("Live with KORVEL");
        prepareDestination(id, channelId, title, options, shared, gen);
        // A request that could not be sent fails at once: start no more.
        if (shared->failed || m_liveGen != gen)
            break;
    }
    return true;
}

void ConnectedAccounts::prepareDestination(QString const& destId, QString const& channel, QString const& title,
                                           QVariantMap const& options, std::shared_ptr<LiveShared> const& shared,
                                           int gen)
{
    QJsonObject const body {
        {QStringLiteral("snippet"),
         QJsonObject {{QStringLiteral("title"), title},
                      {QStringLiteral("scheduledStartTime"),
                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))}}},
        {QStringLiteral("status"),
         QJsonObject {{QStringLiteral("privacyStatus"), livePrivacy(options.value(QStringLiteral("privacy")))},
                      {QStringLiteral("selfDeclaredMadeForKids"), options.value(QStringLiteral("kids")).toBool()}}},
        {QStringLiteral("contentDetails"),
         QJsonObject {{QStringLiteral("enableAutoStart"), true},
                      {QStringLiteral("enableAutoStop"), true},
                      {QStringLiteral("enableDvr"), true},
                      {QStringLiteral("recordFromStart"), options.value(QStringLiteral("vod")).toBool()}}}};
    api(channel, "POST", QStringLiteral("liveBroadcasts"),
        {{QStringLiteral("part"), QStringLiteral("snippet,status,contentDetails")}}, body,
        [this, destId, channel, shared, gen](int status, QJsonObject const& reply, QString const& reason) {
            QString const id = reply.value(QLatin1String("id")).toString();
            if (m_liveGen != gen) {
                // The attempt ended before this broadcast existed: end it too.
                if (status == 200 && !id.isEmpty())
                    endBroadcast(channel, id);
                return;
            }
            if (status != 200 || id.isEmpty()) {
                failLive(shared, gen, liveErrorText(reason, status));
                return;
            }
            LivePrep& prep = m_livePrep[destId];
            prep.channelId = channel;
            prep.broadcastId = id;
            prep.liveChatId =
                reply.value(QLatin1String("snippet")).toObject().value(QLatin1String("liveChatId")).toString();
            QJsonObject const stream {
                {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("title"), QStringLiteral("KORVEL")}}},
                {QStringLiteral("cdn"),
                 QJsonObject {{QStringLiteral("ingestionType"), QStringLiteral("rtmp")},
                              {QStringLiteral("resolution"), QStringLiteral("variable")},
                              {QStringLiteral("frameRate"), QStringLiteral("variable")}}},
                {QStringLiteral("contentDetails"), QJsonObject {{QStringLiteral("isReusable"), false}}}};
            api(channel, "POST", QStringLiteral("liveStreams"),
                {{QStringLiteral("part"), QStringLiteral("snippet,cdn,contentDetails")}}, stream,
                [this, destId, channel, shared, gen](int status, QJsonObject const& reply, QString const& reason) {
                    liveStreamReply(destId, channel, shared, gen, status, reply, reason);
                });
        });
}

void ConnectedAccounts::liveStreamReply(QString const& destId, QString const& channel,
                                        std::shared_ptr<LiveShared> const& shared, int gen, int status,
                                        QJsonObject const& reply, QString const& reason)
{
    if (m_liveGen != gen)
        return;
    QString const streamId = reply.value(QLatin1String("id")).toString();
    QJsonObject const ingest =
        reply.value(QLatin1String("cdn")).toObject().value(QLatin1String("ingestionInfo")).toObject();
    QString address = ingest.value(QLatin1String("rtmpsIngestionAddress")).toString();
    if (address.isEmpty())
        address = ingest.value(QLatin1String("ingestionAddress")).toString();
    QString name = ingest.value(QLatin1String("streamName")).toString();
    if (status != 200 || streamId.isEmpty() || address.isEmpty() || name.isEmpty() || !isIngestAddress(address)) {
        name.fill(QChar(0));
        failLive(shared, gen, liveErrorText(reason, status));
        return;
    }
    LivePrep& prep = m_livePrep[destId];
    prep.streamId = streamId;
    prep.ingestAddress = address;
    prep.streamName.fill(QChar(0));
    prep.streamName = name;
    name.fill(QChar(0));
    api(channel, "POST", QStringLiteral("liveBroadcasts/bind"),
        {{QStringLiteral("id"), prep.broadcastId},
         {QStringLiteral("streamId"), streamId},
         {QStringLiteral("part"), QStringLiteral("id,contentDetails")}},
        {}, [this, destId, shared, gen](int status, QJsonObject const&, QString const& reason) {
            liveBindReply(destId, shared, gen, status, reason);
        });
}

void ConnectedAccounts::liveBindReply(QString const& destId, std::shared_ptr<LiveShared> const& shared, int gen,
                                      int status, QString const& reason)
{
    if (m_liveGen != gen)
        return;
    if (status != 200) {
        failLive(shared, gen, liveErrorText(reason, status));
        return;
    }
    qInfo("accounts: youtube live ready for %s (broadcast %s)", qUtf8Printable(destId),
          qUtf8Printable(m_livePrep.value(destId).broadcastId));
    if (shared->failed || --shared->pending > 0)
        return;
    // Every destination is ready: at most one broadcast's chat is read.
    for (auto it = m_livePrep.cbegin(); it != m_livePrep.cend(); ++it) {
        if (it->liveChatId.isEmpty() || !liveOptions(it.key()).value(QStringLiteral("chat")).toBool())
            continue;
        m_liveChatChannel = it->channelId;
        if (m_liveChat)
            m_liveChat->useYoutubeLiveChat(it->liveChatId);
        break;
    }
    shared->done(QString());
}

void ConnectedAccounts::failLive(std::shared_ptr<LiveShared> const& shared, int gen, QString const& text)
{
    if (shared->failed || m_liveGen != gen)
        return;
    shared->failed = true;
    qWarning("accounts: youtube live setup failed: %s", qUtf8Printable(text));
    liveStopped();
    shared->done(text);
}

bool ConnectedAccounts::resolveIngest(QString const& destId, QString* url, QString* key) const
{
    auto const it = m_livePrep.constFind(destId);
    if (it == m_livePrep.cend() || it->streamName.isEmpty())
        return false;
    if (url)
        *url = it->ingestAddress;
    if (key)
        *key = it->streamName;
    return true;
}

QString ConnectedAccounts::liveErrorText(QString const& reason, int status)
{
    auto const is = [&reason](std::initializer_list<char const*> words) {
        for (char const* word : words) {
            if (reason == QLatin1String(word))
                return true;
        }
        return false;
    };
    if (is({"liveStreamingNotEnabled", "livePermissionBlocked", "insufficientLivePermissions"})) {
        setLiveProblem(QStringLiteral("not-enabled"));
        return tr("This channel can't go live yet. Ask for live streaming in YouTube Studio \u2014 YouTube turns it "
                  "on about 24 hours later.");
    }
    if (is({"quotaExceeded", "dailyLimitExceeded", "rateLimitExceeded"})) {
        setLiveProblem(QStringLiteral("quota"));
        return tr("YouTube is busy for KORVEL today (daily limit). Go live with a stream key instead, or try again "
                  "tomorrow.");
    }
    if (is({"expired", "no-channel"}) || status == 401) {
        setLiveProblem(QStringLiteral("expired"));
        return tr("Sign in to YouTube again in Settings \u203a Connected accounts.");
    }
    setLiveProblem(QStringLiteral("other"));
    if (status != 0)
        return tr("YouTube said no (%1).").arg(reason.isEmpty() ? QString::number(status) : reason);
    return tr("Couldn't reach YouTube. Check the internet connection.");
}

void ConnectedAccounts::endBroadcast(QString const& channelId, QString const& broadcastId)
{
    api(channelId, "POST", QStringLiteral("liveBroadcasts/transition"),
        {{QStringLiteral("broadcastStatus"), QStringLiteral("complete")},
         {QStringLiteral("id"), broadcastId},
         {QStringLiteral("part"), QStringLiteral("status")}},
        {}, [broadcastId](int status, QJsonObject const&, QString const& reason) {
            qInfo("accounts: youtube broadcast %s complete: http %d %s", qUtf8Printable(broadcastId), status,
                  qUtf8Printable(reason));
        });
}

void ConnectedAccounts::dropLivePrep()
{
    for (LivePrep& prep : m_livePrep)
        prep.streamName.fill(QChar(0));
    m_livePrep.clear();
}
