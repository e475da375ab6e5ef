// ConnectedAccounts: after the last chunk. The finished video (its id, its
// link, whether YouTube locked it to private), the message for the tray,
// then the thumbnail from the cover picture and the playlist item, side by
// side, each with a state of its own.
#include "accounts/accounts.h"

#include "accounts/googlereplies.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

using korvel::accounts::bodyObject;
using korvel::accounts::errorReason;
using korvel::accounts::statusOf;

void ConnectedAccounts::uploadDone(QByteArray const& body, int status)
{
    QJsonObject const video = bodyObject(body);
    QString const id = video.value(QLatin1String("id")).toString();
    QString const returned =
        video.value(QLatin1String("status")).toObject().value(QLatin1String("privacyStatus")).toString();
    // The id becomes the link and a request path: nothing but its alphabet.
    static QRegularExpression const idChars(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!idChars.match(id).hasMatch()) {
        uploadFail(tr("YouTube didn't confirm the upload (%1).").arg(status));
        return;
    }
    m_upload.state = QStringLiteral("done");
    m_upload.sent = m_upload.size;
    m_upload.videoId = id;
    m_upload.url = QStringLiteral("https://youtu.be/") + id;
    m_upload.lockedPrivate = returned == QLatin1String("private") && m_upload.privacy != QLatin1String("private");
    uploadEnd();
    emit uploadChanged();
    emit notify(tr("Clip is on YouTube"), m_upload.file);
    qInfo("accounts: upload done video %s privacy %s%s", qUtf8Printable(id), qUtf8Printable(returned),
          m_upload.lockedPrivate ? " (locked private)" : "");
    if (!m_upload.cover.isEmpty())
        uploadCover();
    if (!m_upload.playlist.isEmpty())
        addToPlaylist();
}

void ConnectedAccounts::uploadCover()
{
    QFile file(m_upload.cover);
    if (m_upload.videoId.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_upload.coverState = QStringLiteral("error");
        emit uploadChanged();
        return;
    }
    QByteArray const picture = file.readAll();
    file.close();
    m_upload.coverState = QStringLiteral("uploading");
    emit uploadChanged();
    int const gen = m_upload.generation;
    withToken(m_upload.channel, [this, gen, picture](QString token, QString const&) {
        if (gen != m_upload.generation)
            return;
        QUrl url((m_base.isEmpty() ? QStringLiteral("https://www.googleapis.com") : m_base)
                 + QLatin1String("/upload/youtube/v3/thumbnails/set"));
        url.setQuery(QStringLiteral("videoId=") + m_upload.videoId);
        QNetworkRequest r = uploadRequest(url, token, 60000);
        token.fill(QChar(0));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/jpeg"));
        QNetworkReply* reply = m_net->post(r, picture);
        connect(reply, &QNetworkReply::finished, this, [this, reply, gen] {
            reply->deleteLater();
            if (gen != m_upload.generation)
                return;
            int const status = statusOf(reply);
            QString const reason = errorReason(bodyObject(reply->readAll()));
            m_upload.coverState = status >= 200 && status <= 299 ? QStringLiteral("done")
                : status == 403                                  ? QStringLiteral("unverified")
                                                                 : QStringLiteral("error");
            qInfo("accounts: cover %s (http %d%s%s)", qUtf8Printable(m_upload.coverState), status,
                  reason.isEmpty() ? "" : " ", qUtf8Printable(reason));
            emit uploadChanged();
        });
    });
}

void ConnectedAccounts::addToPlaylist()
{
    m_upload.playlistState = QStringLiteral("waiting");
    emit uploadChanged();
    int const gen = m_upload.generation;
    QJsonObject const body {
        {QStringLiteral("snippet"),
         QJsonObject {{QStringLiteral("playlistId"), m_upload.playlist},
                      {QStringLiteral("resourceId"),
                       QJsonObject {{QStringLiteral("kind"), QStringLiteral("youtube#video")},
                                    {QStringLiteral("videoId"), m_upload.videoId}}}}}};
    api(m_upload.channel, "POST", QStringLiteral("playlistItems"), {{QStringLiteral("part"), QStringLiteral("snippet")}},
        body, [this, gen](int status, QJsonObject const&, QString const&) {
            if (gen != m_upload.generation)
                return;
            m_upload.playlistState = status >= 200 && status <= 299 ? QStringLiteral("done") : QStringLiteral("error");
            qInfo("accounts: playlist %s (http %d)", qUtf8Printable(m_upload.playlistState), status);
            emit uploadChanged();
        });
}

void ConnectedAccounts::retryCover()
{
    if (m_upload.state != QLatin1String("done") || m_upload.cover.isEmpty()
        || m_upload.coverState == QLatin1String("uploading"))
        return;
    uploadCover();
}

void ConnectedAccounts::openVerify() { openUrl(QStringLiteral("https://www.youtube.com/verify")); }
