// DasminLiveChat, the YouTube part: finds the live chat to read (the user's
// own broadcast, the account's active broadcast, or a handle, channel, video
// link or video id) and polls the YouTube Data API v3 for its messages,
// with the saved API key or the connected account's access token.
#include "live/dasminchat.h"

#include "accounts/dasminsecrets.h"
#include "accounts/targetnames.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The source forms, tested in this order.
QRegularExpression const& videoRe()
{
    static QRegularExpression const re(QStringLiteral("(?:v=|youtu\\.be/|/live/|/shorts/)([A-Za-z0-9_-]{11})"));
    return re;
}
QRegularExpression const& channelRe()
{
    static QRegularExpression const re(QStringLiteral("(UC[A-Za-z0-9_-]{22})"));
    return re;
}
QRegularExpression const& handleRe()
{
    static QRegularExpression const re(QStringLiteral("@([A-Za-z0-9._-]+)"));
    return re;
}
QRegularExpression const& idRe()
{
    static QRegularExpression const re(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return re;
}

QJsonObject firstItem(QJsonObject const& answer)
{
    return answer.value(QStringLiteral("items")).toArray().at(0).toObject();
}

QString textAt(QJsonObject const& o, char const* a, char const* b = nullptr)
{
    QJsonValue const v = o.value(QLatin1String(a));
    return b ? v.toObject().value(QLatin1String(b)).toString() : v.toString();
}

} // namespace

QString DasminLiveChat::targetName() const
{
    QString profile;
    QString const app = QCoreApplication::applicationName();
    if (settingsAvailable() && app.startsWith(QLatin1String("KORVEL-")))
        profile = app.mid(7);
    return DasminSecrets::liveTarget(QStringLiteral("chat-youtube-api"), profile);
}

bool DasminLiveChat::youtubeKeySaved() const { return DasminSecrets::exists(targetName()); }

bool DasminLiveChat::setYoutubeApiKey(QString const& key)
{
    QString trimmed = key.trimmed();
    bool const ok = DasminSecrets::write(targetName(), trimmed) == DasminSecrets::Ok;
    trimmed.fill(QChar(0));
    emit sourcesChanged();
    return ok;
}

// ---------------------------------------------------------------------------
// Choosing the credential and the source

void DasminLiveChat::ytBegin()
{
    ytUseAccount = false;
    ytMine = false;
    bool const accountUsable = accountReady && accountReady() && tokenProvider;
    QString const source = youtubeSource();
    QString key;
    bool useAccount = false;
    if (accountUsable && (source.trimmed().isEmpty() || !ownChatId.isEmpty())) {
        useAccount = true;
    } else {
        QString stored;
        if (DasminSecrets::read(targetName(), &stored) == DasminSecrets::Ok)
            key = stored.trimmed();
        stored.fill(QChar(0));
        if (key.isEmpty()) {
            if (!accountUsable) {
                setYtStatus(tr("YouTube: connect YouTube in Settings \u203a Connected accounts, or add an API key "
                               "in Settings \u203a Live chat."));
                return;
            }
            useAccount = true;
        }
    }
    ytUseAccount = useAccount;
    ytApiKey = useAccount ? QString() : key;
    key.fill(QChar(0));

    ytChannelId.clear();
    ytVideoId.clear();
    ytChatId.clear();
    ytPageToken.clear();
    ytFirstPage = true;
    ytFindTries = 0;

    if (!ownChatId.isEmpty() && accountUsable) {
        ytUseAccount = true;
        ytChatId = ownChatId;
        setYtStatus(tr("YouTube: your live stream"));
        qCInfo(dasminChat) << "youtube chat connected, own broadcast";
        ytPoll();
        return;
    }
    if (source.trimmed().isEmpty() && ytUseAccount) {
        ytMine = true;
        ytFindMine();
        return;
    }
    if (QRegularExpressionMatch const m = videoRe().match(source); m.hasMatch()) {
        ytVideoId = m.captured(1);
        ytFetchChatId();
    } else if (QRegularExpressionMatch const c = channelRe().match(source); c.hasMatch()) {
        ytChannelId = c.captured(1);
        ytFindLive();
    } else if (QRegularExpressionMatch const h = handleRe().match(source); h.hasMatch()) {
        ytResolveHandle(QLatin1Char('@') + h.captured(1));
    } else if (idRe().match(source).hasMatch()) {
        ytVideoId = source;
        ytFetchChatId();
    } else {
        setYtStatus(tr("YouTube: use @handle, a channel ID (UC\u2026) or a live video link."));
    }
}

// ---------------------------------------------------------------------------
// Requests

void DasminLiveChat::ytGet(QString const& path, QUrlQuery const& query, Answer answer)
{
    QUrl url(m_ytBase + path);
    QUrlQuery q = query;
    if (!ytUseAccount) {
        q.addQueryItem(QStringLiteral("key"), ytApiKey);
        url.setQuery(q);
        ytSend(url, QByteArray(), path, std::move(answer));
        return;
    }
    url.setQuery(q);
    qint32 const issued = generation;
    tokenProvider([this, issued, url, path, answer = std::move(answer)](QString token) mutable {
        if (issued != generation) {
            token.fill(QChar(0));
            return;
        }
        if (token.isEmpty()) {
            setYtStatus(tr("YouTube: sign in again in Settings \u203a Connected accounts."));
            if (m_running)
                ytRetry(m_waitRetryMs);
            return;
        }
        QByteArray bearer = QByteArrayLiteral("Bearer ") + token.toUtf8();
        token.fill(QChar(0));
        ytSend(url, bearer, path, std::move(answer));
        bearer.fill('\0');
    });
}

void DasminLiveChat::ytSend(QUrl const& url, QByteArray const& authorization, QString const& path, Answer answer)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = m_net->get(request);
    ytHandle(reply, path, std::move(answer));
}

void DasminLiveChat::ytHandle(QNetworkReply* reply, QString const& path, Answer answer)
{
    qint32 const issued = generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, issued, path, answer = std::move(answer)] {
        reply->deleteLater();
        if (issued != generation)
            return;
        int const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QJsonObject const body = QJsonDocument::fromJson(reply->readAll()).object();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            answer(body);
            return;
        }
        QJsonObject const error = body.value(QStringLiteral("error")).toObject();
        QString const reason =
            error.value(QStringLiteral("errors")).toArray().at(0).toObject().value(QStringLiteral("reason")).toString();
        // Neither the address nor the reply's error text: both can carry the key.
        qCWarning(dasminChat).noquote() << "youtube" << path << "http" << status << "reason" << reason
                                        << error.value(QStringLiteral("message")).toString();
        if (reason == QLatin1String("quotaExceeded") || reason == QLatin1String("dailyLimitExceeded")) {
            ytFail(tr("YouTube: API quota used up for today (resets at midnight Pacific time)."), false, 0);
        } else if (status == 401 && ytUseAccount) {
            // The accounts would hand back the same cached token: have it refreshed.
            if (tokenRejected)
                tokenRejected();
            ytFail(tr("YouTube: sign in again in Settings \u203a Connected accounts."), true, m_waitRetryMs);
        } else if (reason == QLatin1String("keyInvalid") || status == 400) {
            ytFail(tr("YouTube: the API key isn't valid \u2014 check it in Settings \u203a Live chat."), false, 0);
        } else if (reason == QLatin1String("liveChatEnded") || reason == QLatin1String("liveChatNotFound")
                   || status == 404) {
            ytFail(tr("YouTube: live chat ended \u2014 looking for the next live\u2026"), true, m_waitRetryMs);
        } else if (reason == QLatin1String("liveChatDisabled")) {
            ytFail(tr("YouTube: live chat is turned off for this broadcast."), false, 0);
        } else if (reason == QLatin1String("forbidden") || status == 403) {
            ytFail(tr("YouTube: access denied (%1).").arg(reason.isEmpty() ? QString::number(status) : reason), false,
                   0);
        } else {
            ytFail(tr("YouTube: network problem \u2014 retrying"), true, m_networkRetryMs);
        }
    });
}

// ---------------------------------------------------------------------------
// Failures and retries

void DasminLiveChat::ytFail(QString const& text, bool retry, int delayMs)
{
    setYtStatus(text);
    if (retry && m_running)
        ytRetry(delayMs);
}

void DasminLiveChat::ytArm(int delayMs, void (DasminLiveChat::*step)())
{
    ytTimer.stop();
    disconnect(&ytTimer, &QTimer::timeout, nullptr, nullptr);
    connect(&ytTimer, &QTimer::timeout, this, step);
    ytTimer.start(delayMs);
}

void DasminLiveChat::ytRetry(int delayMs)
{
    if (!m_running)
        return;
    ytChatId.clear();
    ytPageToken.clear();
    ytArm(delayMs, &DasminLiveChat::ytRetryStep);
}

void DasminLiveChat::ytRetryStep()
{
    if (!m_running)
        return;
    if (!ownChatId.isEmpty() || ytMine)
        ytBegin();
    else if (!ytChannelId.isEmpty())
        ytFindLive();
    else if (!ytVideoId.isEmpty())
        ytFetchChatId();
    else
        ytBegin();
}

// ---------------------------------------------------------------------------
// The steps

void DasminLiveChat::ytResolveHandle(QString const& handle)
{
    setYtStatus(tr("YouTube: finding %1\u2026").arg(handle));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("part"), QStringLiteral("id"));
    q.addQueryItem(QStringLiteral("forHandle"), handle);
    ytGet(QStringLiteral("channels"), q, [this, handle](QJsonObject const& answer) {
        QJsonArray const items = answer.value(QStringLiteral("items")).toArray();
        QString const id = items.at(0).toObject().value(QStringLiteral("id")).toString();
        if (items.isEmpty() || id.isEmpty()) {
            setYtStatus(tr("YouTube: no channel called %1.").arg(handle));
            return;
        }
        ytChannelId = id;
        ytFindLive();
    });
}

void DasminLiveChat::ytFindLive()
{
    ++ytFindTries;
    if (ytFindTries > 15) {
        setYtStatus(tr("YouTube: no live broadcast found \u2014 turn Chat off and on again once you are live."));
        return;
    }
    setYtStatus(tr("YouTube: looking for a live broadcast\u2026"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("part"), QStringLiteral("id"));
    q.addQueryItem(QStringLiteral("channelId"), ytChannelId);
    q.addQueryItem(QStringLiteral("eventType"), QStringLiteral("live"));
    q.addQueryItem(QStringLiteral("type"), QStringLiteral("video"));
    q.addQueryItem(QStringLiteral("maxResults"), QStringLiteral("1"));
    ytGet(QStringLiteral("search"), q, [this](QJsonObject const& answer) {
        QString const video = textAt(firstItem(answer), "id", "videoId");
        if (video.isEmpty()) {
            setYtStatus(tr("YouTube: the channel isn't live yet \u2014 checking every minute"));
            if (m_running)
                ytRetry(m_waitRetryMs);
            return;
        }
        ytVideoId = video;
        ytFetchChatId();
    });
}

void DasminLiveChat::ytFindMine()
{
    setYtStatus(tr("YouTube: looking for your live stream\u2026"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("part"), QStringLiteral("snippet"));
    q.addQueryItem(QStringLiteral("broadcastStatus"), QStringLiteral("active"));
    q.addQueryItem(QStringLiteral("broadcastType"), QStringLiteral("all"));
    q.addQueryItem(QStringLiteral("maxResults"), QStringLiteral("1"));
    ytGet(QStringLiteral("liveBroadcasts"), q, [this](QJsonObject const& answer) {
        QJsonObject const item = firstItem(answer);
        ytChatId = textAt(item, "snippet", "liveChatId");
        if (ytChatId.isEmpty()) {
            setYtStatus(tr("YouTube: you're not live yet \u2014 checking every minute"));
            if (m_running)
                ytRetry(m_waitRetryMs);
            return;
        }
        setYtStatus(tr("YouTube: %1").arg(textAt(item, "snippet", "title")));
        qCInfo(dasminChat) << "youtube chat connected, own channel";
        ytFirstPage = true;
        ytPoll();
    });
}

void DasminLiveChat::ytFetchChatId()
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("part"), QStringLiteral("liveStreamingDetails,snippet"));
    q.addQueryItem(QStringLiteral("id"), ytVideoId);
    ytGet(QStringLiteral("videos"), q, [this](QJsonObject const& answer) {
        QJsonObject const item = firstItem(answer);
        ytChatId = textAt(item, "liveStreamingDetails", "activeLiveChatId");
        if (ytChatId.isEmpty()) {
            setYtStatus(tr("YouTube: this video has no live chat right now \u2014 checking every minute"));
            if (m_running)
                ytRetry(m_waitRetryMs);
            return;
        }
        QString const title = textAt(item, "snippet", "channelTitle");
        setYtStatus(tr("YouTube: %1").arg(title.isEmpty() ? ytVideoId : title));
        qCInfo(dasminChat).noquote() << "youtube chat connected, video" << ytVideoId;
        ytFirstPage = true;
        ytPoll();
    });
}

void DasminLiveChat::ytPoll()
{
    if (!m_running || ytChatId.isEmpty())
        return;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("liveChatId"), ytChatId);
    q.addQueryItem(QStringLiteral("part"), QStringLiteral("snippet,authorDetails"));
    q.addQueryItem(QStringLiteral("maxResults"), QStringLiteral("200"));
    if (!ytPageToken.isEmpty())
        q.addQueryItem(QStringLiteral("pageToken"), ytPageToken);
    ytGet(QStringLiteral("liveChat/messages"), q, [this](QJsonObject const& answer) {
        QJsonArray const items = answer.value(QStringLiteral("items")).toArray();
        qsizetype const from = ytFirstPage ? qMax<qsizetype>(0, items.size() - 8) : 0;
        ytFirstPage = false;
        for (qsizetype i = from; i < items.size(); ++i) {
            QJsonObject const item = items.at(i).toObject();
            QString const id = item.value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) {
                if (ytSeenIds.contains(id))
                    continue;
                if (ytSeenIds.size() > 4000)
                    ytSeenIds.clear();
                ytSeenIds.insert(id);
            }
            QJsonObject const snippet = item.value(QStringLiteral("snippet")).toObject();
            QJsonObject const author = item.value(QStringLiteral("authorDetails")).toObject();
            QString badge;
            QString colour = QStringLiteral("#e8edf2");
            if (author.value(QStringLiteral("isChatOwner")).toBool()) {
                badge = QStringLiteral("owner");
                colour = QStringLiteral("#ffd43b");
            } else if (author.value(QStringLiteral("isChatModerator")).toBool()) {
                badge = QStringLiteral("mod");
                colour = QStringLiteral("#5e9eff");
            } else if (author.value(QStringLiteral("isChatSponsor")).toBool()) {
                badge = QStringLiteral("member");
                colour = QStringLiteral("#2ba640");
            }
            QString const type = snippet.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("superChatEvent") || type == QLatin1String("superStickerEvent"))
                badge = QStringLiteral("super");
            addMessage(QStringLiteral("youtube"), author.value(QStringLiteral("displayName")).toString(), colour,
                       snippet.value(QStringLiteral("displayMessage")).toString(), badge,
                       author.value(QStringLiteral("profileImageUrl")).toString());
        }
        ytPageToken = answer.value(QStringLiteral("nextPageToken")).toString();
        int const delay = qMax(answer.value(QStringLiteral("pollingIntervalMillis")).toInt(), m_pollFloorMs);
        ytArm(delay, &DasminLiveChat::ytPoll);
    });
}
