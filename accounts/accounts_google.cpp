// ConnectedAccounts: the Google client. OAuth forms, YouTube Data API
// requests with a channel's access token, the token refresh (one request per
// channel at a time) and disconnecting a channel. No token, secret or code
// is ever logged.
#include "accounts/accounts.h"

#include "accounts/dasminsecrets.h"
#include "accounts/googlereplies.h"
#include "googleclients.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString envOr(char const* name, QByteArray const& builtin)
{
    QString const value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(builtin) : value;
}

QString googleDeviceId() { return envOr("KORVEL_GOOGLE_DEVICE_CLIENT_ID", KORVEL_BUILTIN_GOOGLE_DEVICE_CLIENT_ID); }

// Every byte other than ASCII letters, digits and "-._~" as %XX.
QByteArray formEncoded(QString const& value)
{
    static char const hex[] = "0123456789ABCDEF";
    QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (char const ch : utf8) {
        auto const c = static_cast<unsigned char>(ch);
        bool const plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    utf8.fill(0);
    return out;
}

} // namespace

using korvel::accounts::bodyObject;
using korvel::accounts::errorReason;
using korvel::accounts::statusOf;

QString ConnectedAccounts::clientId(bool device)
{
    if (device) {
        QString const id = googleDeviceId();
        if (!id.isEmpty())
            return id;
    }
    return envOr("KORVEL_GOOGLE_CLIENT_ID", KORVEL_BUILTIN_GOOGLE_CLIENT_ID);
}

QString ConnectedAccounts::clientSecret(bool device)
{
    if (device && !googleDeviceId().isEmpty())
        return envOr("KORVEL_GOOGLE_DEVICE_CLIENT_SECRET", KORVEL_BUILTIN_GOOGLE_DEVICE_CLIENT_SECRET);
    return envOr("KORVEL_GOOGLE_CLIENT_SECRET", KORVEL_BUILTIN_GOOGLE_CLIENT_SECRET);
}

QUrl ConnectedAccounts::authUrl() const
{
    return QUrl(m_base.isEmpty() ? QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")
                                 : m_base + QLatin1String("/o/oauth2/v2/auth"));
}

QUrl ConnectedAccounts::tokenUrl() const
{
    return QUrl((m_base.isEmpty() ? QStringLiteral("https://oauth2.googleapis.com") : m_base) + QLatin1String("/token"));
}

QUrl ConnectedAccounts::deviceCodeUrl() const
{
    return QUrl((m_base.isEmpty() ? QStringLiteral("https://oauth2.googleapis.com") : m_base)
                + QLatin1String("/device/code"));
}

QUrl ConnectedAccounts::revokeUrl() const
{
    return QUrl((m_base.isEmpty() ? QStringLiteral("https://oauth2.googleapis.com") : m_base) + QLatin1String("/revoke"));
}

QUrl ConnectedAccounts::apiUrl(QString const& path) const
{
    return QUrl((m_base.isEmpty() ? QStringLiteral("https://www.googleapis.com") : m_base)
                + QLatin1String("/youtube/v3/") + path);
}

qint64 ConnectedAccounts::currentMs() { return QDateTime::currentMSecsSinceEpoch(); }

QNetworkRequest ConnectedAccounts::request(QUrl const& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void ConnectedAccounts::postForm(QUrl const& url, Fields const& fields, FormCallback callback)
{
    QByteArray body;
    for (auto const& [name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(name.toLatin1());
        body.append('=');
        QByteArray encoded = formEncoded(value);
        body.append(encoded);
        encoded.fill(0);
    }
    QNetworkRequest r = request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_net->post(r, body);
    body.fill(0);
    connect(reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)] {
        reply->deleteLater();
        QByteArray raw = reply->readAll();
        QJsonObject const object = bodyObject(raw);
        raw.fill(0);
        callback(statusOf(reply), object);
    });
}

void ConnectedAccounts::api(QString const& channelId, QByteArray const& method, QString const& path,
                            Fields const& query, QJsonObject const& body, ApiCallback callback)
{
    withToken(channelId, [this, channelId, method, path, query, body, callback = std::move(callback)](
                             QString token, QString const& error) mutable {
        if (token.isEmpty()) {
            if (error == QLatin1String("expired"))
                callback(401, {}, error);
            else
                callback(0, {}, error);
            return;
        }
        QUrl url = apiUrl(path);
        if (!query.isEmpty()) {
            QByteArray q;
            for (auto const& [name, value] : query) {
                if (!q.isEmpty())
                    q.append('&');
                q.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
            }
            url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
        }
        QNetworkRequest r = request(url);
        QByteArray bearer = QByteArrayLiteral("Bearer ") + token.toUtf8();
        r.setRawHeader(QByteArrayLiteral("Authorization"), bearer);
        bearer.fill(0);
        token.fill(QChar(0));
        QNetworkReply* reply = nullptr;
        if (method == "GET") {
            reply = m_net->get(r);
        } else {
            r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QByteArray const data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
            reply = m_net->sendCustomRequest(r, method, data);
        }
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, channelId, path, callback = std::move(callback)] {
                    reply->deleteLater();
                    int const status = statusOf(reply);
                    QJsonObject const object = bodyObject(reply->readAll());
                    QString reason;
                    if (status < 200 || status > 299) {
                        reason = errorReason(object);
                        if (status == 401) {
                            if (Channel* c = find(channelId))
                                c->accessExpiresMs = 0;
                        }
                        qWarning("accounts: youtube %s http %d %s", qUtf8Printable(path), status,
                                 qUtf8Printable(reason));
                    }
                    callback(status, object, reason);
                });
    });
}

void ConnectedAccounts::withToken(QString const& channelId, TokenCallback callback)
{
    Channel* c = find(channelId);
    if (!c) {
        callback({}, QStringLiteral("no-channel"));
        return;
    }
    if (!c->accessToken.isEmpty() && c->accessExpiresMs - nowMs() > 60000) {
        callback(c->accessToken, {});
        return;
    }
    QString refresh;
    if (DasminSecrets::read(secretTarget(channelId), &refresh) != DasminSecrets::Ok || refresh.isEmpty()) {
        refresh.fill(QChar(0));
        if (!c->expired) {
            c->expired = true;
            store();
            emit youtubeChanged();
        }
        callback({}, QStringLiteral("expired"));
        return;
    }
    QList<TokenCallback>& waiting = m_pendingRefresh[channelId];
    waiting.append(std::move(callback));
    if (waiting.size() > 1) {
        refresh.fill(QChar(0));
        return;
    }
    bool const device = c->device;
    Fields fields {{QStringLiteral("client_id"), clientId(device)},
                   {QStringLiteral("client_secret"), clientSecret(device)},
                   {QStringLiteral("refresh_token"), refresh},
                   {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    refresh.fill(QChar(0));
    postForm(tokenUrl(), fields, [this, channelId](int status, QJsonObject const& reply) {
        refreshFinished(channelId, status, reply);
    });
    for (auto& field : fields)
        field.second.fill(QChar(0));
}

void ConnectedAccounts::refreshFinished(QString const& channelId, int status, QJsonObject const& reply)
{
    QList<TokenCallback> const waiting = m_pendingRefresh.take(channelId);
    Channel* c = find(channelId);
    if (!c) {
        for (TokenCallback const& callback : waiting)
            callback({}, QStringLiteral("no-channel"));
        return;
    }
    QJsonValue const access = reply.value(QLatin1String("access_token"));
    if (status == 200 && access.isString() && !access.toString().isEmpty()) {
        qint64 const seconds = korvel::accounts::lifetimeSeconds(reply);
        c->accessToken.fill(QChar(0));
        c->accessToken = access.toString();
        c->accessExpiresMs = nowMs() + 1000 * seconds;
        if (c->expired) {
            c->expired = false;
            store();
            emit youtubeChanged();
        }
        qInfo("accounts: youtube token refreshed for %s", qUtf8Printable(channelId));
        QString const token = c->accessToken;
        for (TokenCallback const& callback : waiting)
            callback(token, {});
        return;
    }
    QString const reason = errorReason(reply);
    qWarning("accounts: youtube token refresh failed for %s: http %d %s", qUtf8Printable(channelId), status,
             qUtf8Printable(reason));
    if (reason == QLatin1String("invalid_grant")) {
        c->expired = true;
        QString const title = c->title;
        store();
        emit youtubeChanged();
        emit notify(tr("Sign in to YouTube again"),
                    tr("KORVEL lost access to %1. Reconnect it in Settings \u203a Connected accounts.").arg(title));
        for (TokenCallback const& callback : waiting)
            callback({}, QStringLiteral("expired"));
        return;
    }
    for (TokenCallback const& callback : waiting)
        callback({}, QStringLiteral("network"));
}

void ConnectedAccounts::disconnectYoutube(QString const& channelId)
{
    if (!find(channelId))
        return;
    QString refresh;
    if (DasminSecrets::read(secretTarget(channelId), &refresh) == DasminSecrets::Ok && !refresh.isEmpty()) {
        Fields fields {{QStringLiteral("token"), refresh}};
        postForm(revokeUrl(), fields, [channelId](int status, QJsonObject const&) {
            qInfo("accounts: youtube revoke %s http %d", qUtf8Printable(channelId), status);
        });
        fields.first().second.fill(QChar(0));
    }
    refresh.fill(QChar(0));
    DasminSecrets::remove(secretTarget(channelId));
    for (qsizetype i = 0; i < m_channels.size(); ++i) {
        if (m_channels.at(i).id == channelId) {
            m_channels[i].accessToken.fill(QChar(0));
            m_channels.removeAt(i);
            break;
        }
    }
    store();
    emit youtubeChanged();
    qInfo("accounts: youtube disconnected channel %s", qUtf8Printable(channelId));
}
