// ConnectedAccounts: finishing a sign-in (Google's tokens become a connected
// channel, its refresh token goes to the credential store) and the channel
// information the upload dialog asks for (playlists, long uploads).
#include "accounts/accounts.h"

#include "accounts/dasminsecrets.h"
#include "accounts/googlereplies.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace {

// The channel picture is shown as a picture source: only a web address,
// never a local file or one of the program's own image providers.
QString webPicture(QString const& address)
{
    QUrl const url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? address : QString();
}

// The tokens of a sign-in while its channel is read; wiped when it goes.
struct PendingTokens {
    QString access;
    QString refresh;
    qint64 expiresMs = 0;
    int gen = 0;
    ~PendingTokens()
    {
        access.fill(QChar(0));
        refresh.fill(QChar(0));
    }
};

} // namespace

void ConnectedAccounts::finishConnect(QJsonObject const& tokens)
{
    auto pending = std::make_shared<PendingTokens>();
    pending->access = tokens.value(QLatin1String("access_token")).toString();
    pending->refresh = tokens.value(QLatin1String("refresh_token")).toString();
    qint64 const lifetime = korvel::accounts::lifetimeSeconds(tokens);
    pending->expiresMs = nowMs() + lifetime * 1000;
    pending->gen = m_connectGen;
    if (pending->access.isEmpty() || pending->refresh.isEmpty()) {
        failConnect(tr("Google didn't give KORVEL lasting access. Try again."));
        return;
    }

    QUrl url = apiUrl(QStringLiteral("channels"));
    url.setQuery(QStringLiteral("part=snippet&mine=true"));
    QNetworkRequest r = request(url);
    QByteArray bearer = QByteArrayLiteral("Bearer ") + pending->access.toUtf8();
    r.setRawHeader(QByteArrayLiteral("Authorization"), bearer);
    bearer.fill(0);
    QNetworkReply* reply = m_net->get(r);
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending] {
        reply->deleteLater();
        if (pending->gen != m_connectGen)
            return;
        int const status = korvel::accounts::statusOf(reply);
        QJsonObject const body = korvel::accounts::bodyObject(reply->readAll());
        if (status != 200) {
            QString const reason = korvel::accounts::errorReason(body);
            failConnect(tr("Couldn't read your YouTube channel (%1).")
                            .arg(reason.isEmpty() ? QString::number(status) : reason));
            return;
        }
        // One sign-in connects one channel: the first one listed.
        QJsonObject const item = body.value(QLatin1String("items")).toArray().at(0).toObject();
        QString const id = item.value(QLatin1String("id")).toString();
        if (id.isEmpty()) {
            failConnect(tr("This Google account has no YouTube channel yet. Create one on YouTube, then connect "
                           "again."));
            return;
        }
        // The token first: when it can't be kept, nothing else changes.
        QString error;
        if (DasminSecrets::write(secretTarget(id), pending->refresh, &error) != DasminSecrets::Ok) {
            failConnect(tr("Couldn't save the sign-in to Windows Credential Manager (%1).").arg(error));
            return;
        }
        Channel* c = find(id);
        if (!c) {
            Channel added;
            added.id = id;
            m_channels.append(added);
            c = &m_channels.last();
        }
        QJsonObject const snippet = item.value(QLatin1String("snippet")).toObject();
        c->title = snippet.value(QLatin1String("title")).toString();
        c->handle = snippet.value(QLatin1String("customUrl")).toString();
        c->avatar = webPicture(snippet.value(QLatin1String("thumbnails"))
                                   .toObject()
                                   .value(QLatin1String("default"))
                                   .toObject()
                                   .value(QLatin1String("url"))
                                   .toString());
        c->expired = false;
        c->device = m_deviceSignIn;
        c->accessToken.fill(QChar(0));
        c->accessToken = pending->access;
        c->accessExpiresMs = pending->expiresMs;
        store();
        m_justConnected = c->title;
        cancelConnect();
        emit youtubeChanged();
        emit connectChanged();
        setLiveProblem(QString());
        qInfo("accounts: youtube connected channel %s (%d channel(s))", qUtf8Printable(id), int(m_channels.size()));
    });
}

void ConnectedAccounts::loadChannelInfo(QString const& channelId)
{
    QString const id = find(channelId) ? channelId : primaryId();
    int const gen = ++m_channelInfoGen;
    m_playlists.clear();
    m_channelVerified.clear();
    emit channelInfoChanged();
    if (id.isEmpty())
        return;

    api(id, "GET", QStringLiteral("channels"),
        {{QStringLiteral("part"), QStringLiteral("status")}, {QStringLiteral("mine"), QStringLiteral("true")}}, {},
        [this, gen](int status, QJsonObject const& reply, QString const&) {
            if (gen != m_channelInfoGen || status != 200)
                return;
            QString const longUploads = reply.value(QLatin1String("items"))
                                            .toArray()
                                            .at(0)
                                            .toObject()
                                            .value(QLatin1String("status"))
                                            .toObject()
                                            .value(QLatin1String("longUploadsStatus"))
                                            .toString();
            if (longUploads.isEmpty())
                m_channelVerified.clear();
            else
                m_channelVerified = longUploads == QLatin1String("allowed") ? QStringLiteral("yes") : QStringLiteral("no");
            qInfo("accounts: channel long uploads %s", longUploads.isEmpty() ? "?" : qUtf8Printable(longUploads));
            emit channelInfoChanged();
        });
    api(id, "GET", QStringLiteral("playlists"),
        {{QStringLiteral("part"), QStringLiteral("snippet")},
         {QStringLiteral("mine"), QStringLiteral("true")},
         {QStringLiteral("maxResults"), QStringLiteral("50")}},
        {}, [this, gen](int status, QJsonObject const& reply, QString const&) {
            if (gen != m_channelInfoGen || status != 200)
                return;
            QVariantList list;
            for (QJsonValue const& element : reply.value(QLatin1String("items")).toArray()) {
                QJsonObject const o = element.toObject();
                list.append(QVariantMap {
                    {QStringLiteral("id"), o.value(QLatin1String("id")).toString()},
                    {QStringLiteral("title"),
                     cleanText(o.value(QLatin1String("snippet")).toObject().value(QLatin1String("title")).toString(),
                               100)}});
            }
            m_playlists = list;
            qInfo("accounts: %lld playlist(s)", static_cast<long long>(list.size()));
            emit channelInfoChanged();
        });
}
