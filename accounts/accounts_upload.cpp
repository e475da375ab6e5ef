// ConnectedAccounts: the resumable upload of one clip. The session with the
// video's metadata, the file in 8 MiB chunks read one at a time from the
// clip held open, the progress, the offset query and resume after a failed
// chunk, the back-off, cancelling, clearing and failing. No token and no
// session address is ever logged.
#include "accounts/accounts.h"

#include "accounts/googlereplies.h"
#include "accounts/uploadsource.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

using korvel::accounts::bodyObject;
using korvel::accounts::errorReason;
using korvel::accounts::statusOf;

namespace {

constexpr qint64 chunkBytes = 8 * 1024 * 1024;
constexpr int maxRetries = 5;

// The service's "bytes=0-N" as the offset it holds next; 0 without it.
qint64 heldUpTo(QNetworkReply* reply)
{
    static QRegularExpression const range(QStringLiteral("bytes=0-(\\d+)"));
    QRegularExpressionMatch const m = range.match(QString::fromLatin1(reply->rawHeader("Range")));
    return m.hasMatch() ? m.captured(1).toLongLong() + 1 : 0;
}

// The scheme, host and port of an address (the port spelled out).
bool sameOrigin(QUrl const& a, QUrl const& b)
{
    auto defaultPort = [](QUrl const& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.isValid() && b.isValid() && a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace

double ConnectedAccounts::uploadProgress() const
{
    return m_upload.size <= 0 ? 0.0 : double(m_upload.sent) / double(m_upload.size);
}

QString ConnectedAccounts::uploadUrlBase() const
{
    return (m_base.isEmpty() ? QStringLiteral("https://www.googleapis.com") : m_base)
        + QLatin1String("/upload/youtube/v3/videos");
}

QNetworkRequest ConnectedAccounts::uploadRequest(QUrl const& url, QString token, int timeoutMs) const
{
    QNetworkRequest r(url);
    r.setTransferTimeout(timeoutMs);
    // A 308 is the protocol's "go on", not a redirect to follow.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!token.isEmpty()) {
        QByteArray bearer = QByteArrayLiteral("Bearer ") + token.toUtf8();
        r.setRawHeader(QByteArrayLiteral("Authorization"), bearer);
        bearer.fill(0);
    }
    token.fill(QChar(0));
    return r;
}

bool ConnectedAccounts::upload(QString const& path, QVariantMap const& meta)
{
    if (m_upload.state == QLatin1String("uploading"))
        return false;
    QFileInfo const info(path);
    if (path.isEmpty() || !info.isFile() || info.size() <= 0) {
        uploadFail(tr("The file isn't there any more."));
        return false;
    }
    QString channel = meta.value(QStringLiteral("channel")).toString();
    if (!find(channel))
        channel = primaryId();
    if (channel.isEmpty()) {
        uploadFail(tr("Connect YouTube in Settings \u203a Connected accounts first."));
        return false;
    }
    auto source = std::make_unique<korvel::accounts::UploadSource>();
    if (!source->open(path) || source->size() <= 0) {
        uploadFail(source->size() <= 0 && source->error().isEmpty() ? tr("The file isn't there any more.")
                                                                    : source->error());
        return false;
    }

    Upload fresh;
    fresh.generation = m_upload.generation + 1;
    fresh.state = QStringLiteral("uploading");
    fresh.path = path;
    fresh.file = info.fileName();
    fresh.size = source->size();
    fresh.channel = channel;
    QString const privacy = meta.value(QStringLiteral("privacy")).toString();
    fresh.privacy = privacy == QLatin1String("public") || privacy == QLatin1String("private")
        ? privacy
        : QStringLiteral("unlisted");
    QString title = cleanText(meta.value(QStringLiteral("title")).toString(), 100);
    if (title.isEmpty())
        title = cleanText(info.completeBaseName(), 100);
    QString const description = cleanText(meta.value(QStringLiteral("description")).toString(), 4900);
    fresh.madeForKids = meta.value(QStringLiteral("madeForKids")).toBool();
    fresh.playlist = meta.value(QStringLiteral("playlist")).toString();
    QString const cover = meta.value(QStringLiteral("thumbnail")).toString();
    if (!cover.isEmpty() && QFileInfo(cover).isFile())
        fresh.cover = cover;
    fresh.coverState = fresh.cover.isEmpty() ? QString() : QStringLiteral("waiting");
    fresh.playlistState = fresh.playlist.isEmpty() ? QString() : QStringLiteral("waiting");
    m_upload = fresh;
    m_uploadSource = std::move(source);

    QJsonObject const body {
        {QStringLiteral("snippet"),
         QJsonObject {{QStringLiteral("title"), title},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("categoryId"), QStringLiteral("20")}}},
        {QStringLiteral("status"),
         QJsonObject {{QStringLiteral("privacyStatus"), m_upload.privacy},
                      {QStringLiteral("selfDeclaredMadeForKids"), m_upload.madeForKids}}}};
    setProperty("uploadMeta", QJsonDocument(body).toJson(QJsonDocument::Compact));
    emit uploadChanged();
    qInfo("accounts: upload started (%lld bytes, %s)", m_upload.size, qUtf8Printable(m_upload.privacy));
    uploadStartSession();
    return true;
}

void ConnectedAccounts::uploadStartSession()
{
    int const gen = m_upload.generation;
    withToken(m_upload.channel, [this, gen](QString token, QString const& error) {
        if (gen != m_upload.generation)
            return;
        if (token.isEmpty()) {
            uploadFail(error == QLatin1String("expired")
                           ? tr("Sign in to YouTube again in Settings \u203a Connected accounts.")
                           : tr("Couldn't reach YouTube. Check the internet connection."));
            return;
        }
        QUrl url(uploadUrlBase());
        url.setQuery(QStringLiteral("uploadType=resumable&part=snippet,status"));
        QNetworkRequest r = uploadRequest(url, token, 30000);
        token.fill(QChar(0));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=UTF-8"));
        r.setRawHeader(QByteArrayLiteral("X-Upload-Content-Length"), QByteArray::number(m_upload.size));
        r.setRawHeader(QByteArrayLiteral("X-Upload-Content-Type"),
                       m_upload.path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)
                           ? QByteArrayLiteral("video/quicktime")
                           : QByteArrayLiteral("video/mp4"));
        followUpload(m_net->post(r, property("uploadMeta").toByteArray()), gen,
                     [this](QNetworkReply* reply) { sessionReply(reply); });
    });
}

void ConnectedAccounts::sessionReply(QNetworkReply* reply)
{
    int const status = statusOf(reply);
    QByteArray const body = reply->readAll();
    QString reason = errorReason(bodyObject(body));
    QByteArray const location = reply->rawHeader("Location");
    if (status == 200 && !location.isEmpty()) {
        // Every chunk carries the bearer token there: only to the server the
        // session was asked of.
        QUrl const session(QString::fromUtf8(location), QUrl::StrictMode);
        if (sameOrigin(session, QUrl(uploadUrlBase()))) {
            m_upload.session = session.toString(QUrl::FullyEncoded);
            m_upload.sent = 0;
            uploadSendChunk();
            return;
        }
        qWarning("accounts: upload session address refused (not on the upload server)");
    }
    qWarning("accounts: upload session http %d %s", status, qUtf8Printable(reason));
    if (reason == QLatin1String("quotaExceeded") || reason == QLatin1String("uploadLimitExceeded")
        || reason == QLatin1String("dailyLimitExceeded")) {
        uploadFail(tr("YouTube is busy for KORVEL today (daily limit). Try again tomorrow."));
    } else if (status == 401) {
        uploadFail(tr("Sign in to YouTube again in Settings \u203a Connected accounts."));
    } else if (reason == QLatin1String("youtubeSignupRequired")) {
        uploadFail(tr("This Google account has no YouTube channel yet."));
    } else if ((status != 0 && status < 500) || m_upload.retries > maxRetries) {
        uploadFail(tr("YouTube said no (%1).").arg(reason.isEmpty() ? QString::number(status) : reason));
    } else {
        m_upload.retries += 1;
        uploadRetryLater(&ConnectedAccounts::uploadStartSession);
    }
}

void ConnectedAccounts::followUpload(QNetworkReply* reply, int gen, std::function<void(QNetworkReply*)> handler)
{
    m_upload.reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, gen, handler = std::move(handler)] {
        reply->deleteLater();
        if (gen == m_upload.generation)
            handler(reply);
    });
}

void ConnectedAccounts::uploadRetryLater(void (ConnectedAccounts::*step)())
{
    int const gen = m_upload.generation;
    int const ms = 1000 * (1 << m_upload.retries);
    qInfo("accounts: upload retry %d in %d ms", m_upload.retries, ms);
    QTimer::singleShot(ms / m_uploadTimeDivisor, this, [this, gen, step] {
        if (gen == m_upload.generation && m_upload.state == QLatin1String("uploading"))
            (this->*step)();
    });
}

void ConnectedAccounts::uploadSendChunk()
{
    qint64 const start = m_upload.sent;
    QByteArray chunk;
    if (!m_uploadSource || !m_uploadSource->read(start, qMin(m_upload.size - start, chunkBytes), &chunk)) {
        uploadFail(m_uploadSource ? m_uploadSource->error() : tr("Couldn't read the file."));
        return;
    }
    int const gen = m_upload.generation;
    withToken(m_upload.channel, [this, gen, start, chunk](QString token, QString const&) {
        if (gen != m_upload.generation)
            return;
        QNetworkRequest r = uploadRequest(QUrl(m_upload.session, QUrl::StrictMode), token, m_uploadChunkTimeoutMs);
        token.fill(QChar(0));
        r.setRawHeader(QByteArrayLiteral("Content-Range"), QStringLiteral("bytes %1-%2/%3")
                                                               .arg(start)
                                                               .arg(start + chunk.size() - 1)
                                                               .arg(m_upload.size)
                                                               .toLatin1());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        QNetworkReply* reply = m_net->put(r, chunk);
        connect(reply, &QNetworkReply::uploadProgress, this, [this, gen, start](qint64 bytes, qint64 total) {
            // Qt closes every request with a report of 0 of 0, which would
            // throw the progress back to the chunk's start.
            if (gen != m_upload.generation || m_upload.state != QLatin1String("uploading") || total <= 0)
                return;
            m_upload.sent = start + bytes;
            emit uploadChanged();
        });
        followUpload(reply, gen, [this, start](QNetworkReply* done) { chunkReply(done, start); });
    });
}

void ConnectedAccounts::chunkReply(QNetworkReply* reply, qint64 start)
{
    int const status = statusOf(reply);
    QByteArray const body = reply->readAll();
    if (status == 308) {
        m_upload.sent = heldUpTo(reply);
        m_upload.retries = 0;
        emit uploadChanged();
        uploadSendChunk();
        return;
    }
    if (status == 200 || status == 201) {
        uploadDone(body, status);
        return;
    }
    QString const reason = errorReason(bodyObject(body));
    qWarning("accounts: upload chunk at %lld http %d %s", start, status, qUtf8Printable(reason));
    if (status == 404 || status == 410) {
        // The session is gone: once, a new one from the first byte.
        m_upload.retries += 1;
        if (m_upload.retries == 1) {
            m_upload.session.clear();
            uploadStartSession();
            return;
        }
    }
    if (reason == QLatin1String("quotaExceeded") || reason == QLatin1String("uploadLimitExceeded")) {
        uploadFail(tr("YouTube is busy for KORVEL today (daily limit). Try again tomorrow."));
        return;
    }
    if (status == 401) {
        if (Channel* c = find(m_upload.channel))
            c->accessExpiresMs = 0;
    }
    if (m_upload.retries > maxRetries) {
        uploadFail(tr("The upload kept failing (%1).").arg(reason.isEmpty() ? QString::number(status) : reason));
        return;
    }
    m_upload.retries += 1;
    uploadRetryLater(&ConnectedAccounts::uploadQueryOffset);
}

void ConnectedAccounts::uploadQueryOffset()
{
    int const gen = m_upload.generation;
    withToken(m_upload.channel, [this, gen](QString token, QString const&) {
        if (gen != m_upload.generation)
            return;
        QNetworkRequest r = uploadRequest(QUrl(m_upload.session, QUrl::StrictMode), token, 30000);
        token.fill(QChar(0));
        r.setRawHeader(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(m_upload.size));
        followUpload(m_net->put(r, QByteArray()), gen, [this](QNetworkReply* reply) { offsetReply(reply); });
    });
}

void ConnectedAccounts::offsetReply(QNetworkReply* reply)
{
    int const status = statusOf(reply);
    QByteArray const body = reply->readAll();
    if (status == 308) {
        m_upload.sent = heldUpTo(reply);
        qInfo("accounts: upload resumed at %lld of %lld", m_upload.sent, m_upload.size);
        uploadSendChunk();
    } else if (status == 200 || status == 201) {
        uploadDone(body, status);
    } else if (m_upload.retries <= maxRetries) {
        m_upload.retries += 1;
        uploadRetryLater(&ConnectedAccounts::uploadQueryOffset);
    } else {
        uploadFail(tr("Couldn't reach YouTube. Check the internet connection."));
    }
}

void ConnectedAccounts::cancelUpload()
{
    if (m_upload.state != QLatin1String("uploading"))
        return;
    m_upload.generation += 1;
    if (m_upload.reply)
        m_upload.reply->abort();
    qInfo("accounts: upload cancelled at %lld of %lld", m_upload.sent, m_upload.size);
    m_upload.state.clear();
    uploadEnd();
    emit uploadChanged();
}

void ConnectedAccounts::clearUpload()
{
    if (m_upload.state == QLatin1String("uploading"))
        return;
    Upload fresh;
    fresh.generation = m_upload.generation + 1;
    m_upload = fresh;
    uploadEnd();
    emit uploadChanged();
}

void ConnectedAccounts::uploadFail(QString const& text)
{
    qWarning("accounts: upload failed: %s", qUtf8Printable(text));
    m_upload.state = QStringLiteral("error");
    m_upload.error = text;
    uploadEnd();
    emit uploadChanged();
}

void ConnectedAccounts::uploadEnd()
{
    m_upload.session.fill(QChar(0));
    m_upload.session.clear();
    m_uploadSource.reset();
}
