#include "fake_google.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace korvel::test {

namespace {

QString decoded(QByteArray part)
{
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

Pairs pairsOf(QByteArray const& text)
{
    Pairs out;
    if (text.isEmpty())
        return out;
    for (QByteArray const& item : text.split('&')) {
        qsizetype const eq = item.indexOf('=');
        if (eq < 0)
            out.append({decoded(item), QString()});
        else
            out.append({decoded(item.left(eq)), decoded(item.mid(eq + 1))});
    }
    return out;
}

QByteArray json(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

FakeReply ok(QJsonObject const& o) { return FakeReply {200, json(o), {}, 0, false, false}; }

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

FakeReply jsonReply(int status, QJsonObject const& body, int delayMs)
{
    return FakeReply {status, json(body), {}, delayMs, false, false};
}

QByteArray FakeRequest::header(QByteArray const& name) const
{
    for (auto const& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool FakeRequest::hasHeader(QByteArray const& name) const
{
    for (auto const& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Pairs FakeRequest::form() const { return pairsOf(body); }

QString FakeRequest::formValue(QString const& name) const
{
    for (auto const& [n, v] : form()) {
        if (n == name)
            return v;
    }
    return {};
}

FakeGoogle::FakeGoogle(QObject* parent) : QObject(parent) { installDefaults(); }

FakeGoogle::~FakeGoogle()
{
    for (QTcpSocket* socket : m_buffers.keys())
        socket->disconnect(this);
}

bool FakeGoogle::listen(quint16 port)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool FakeGoogle::listenTls(QSslCertificate const& certificate, QSslKey const& key, quint16 port)
{
    auto* server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    m_server = server;
    m_tls = true;
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeGoogle::port() const { return m_server ? m_server->serverPort() : 0; }

QString FakeGoogle::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

QString FakeGoogle::key(QByteArray const& method, QString const& path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

void FakeGoogle::queue(QByteArray const& method, QString const& path, FakeReply const& reply)
{
    m_queues[key(method, path)].append(reply);
}

void FakeGoogle::setDefault(QByteArray const& method, QString const& path, Handler handler)
{
    m_defaults[key(method, path)] = std::move(handler);
}

QList<FakeRequest> FakeGoogle::requests(QByteArray const& method, QString const& path) const
{
    QList<FakeRequest> out;
    for (FakeRequest const& r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

QStringList FakeGoogle::routes() const
{
    QStringList out = m_defaults.keys();
    out.sort();
    return out;
}

void FakeGoogle::accept(QTcpSocket* socket)
{
    ++m_connections;
    socket->setParent(this);
    m_buffers.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        auto it = m_buffers.constFind(socket);
        if (m_unanswered.remove(socket) || (it != m_buffers.constEnd() && !it->isEmpty())) {
            ++m_abandoned;
            emit abandonedConnection();
        }
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0)
        readFrom(socket);
}

int FakeGoogle::dropStalled()
{
    QList<QTcpSocket*> const held(m_unanswered.cbegin(), m_unanswered.cend());
    // Forgotten first, so that they don't count as closed by the client.
    m_unanswered.clear();
    for (QTcpSocket* socket : held) {
        m_buffers.remove(socket);
        socket->abort();
        socket->deleteLater();
    }
    return int(held.size());
}

void FakeGoogle::readFrom(QTcpSocket* socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it->append(socket->readAll());
    for (;;) {
        QByteArray& buffer = *it;
        qsizetype const end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QList<QByteArray> const lines = buffer.left(end).split('\n');
        FakeRequest request;
        QList<QByteArray> const first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        QByteArray const target = first.value(1);
        qsizetype const q = target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
        if (q >= 0)
            request.query = pairsOf(target.mid(q + 1));
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray const line = lines.at(i).trimmed();
            qsizetype const colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray const name = line.left(colon).trimmed();
            QByteArray const value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.bodySize = length;
        buffer.remove(0, end + 4 + length);
        // The chunks' bytes go to their session's file, not to the record.
        bool const chunk = request.method == "PUT" && request.path == QLatin1String("/upload/youtube/v3/videos");
        QByteArray bytes;
        if (chunk)
            std::swap(bytes, request.body);
        m_requests.append(request);
        emit received(int(m_requests.size() - 1));
        FakeReply own;
        if (chunk) {
            // A scripted error answer (also one queued by a handler of
            // received) stands for a server that kept nothing.
            auto const q = m_queues.constFind(key(request.method, request.path));
            bool const refused = q != m_queues.constEnd() && !q->isEmpty() && q->first().status >= 400
                && !q->first().stall && !q->first().drop;
            std::swap(bytes, request.body);
            own = uploadPut(request, !refused);
            request.body.clear();
        }
        answer(socket, request, chunk ? &own : nullptr);
        it = m_buffers.find(socket);
        if (it == m_buffers.end())
            return;
    }
}

void FakeGoogle::answer(QTcpSocket* socket, FakeRequest const& request, FakeReply const* own)
{
    QString const k = key(request.method, request.path);
    FakeReply reply;
    auto queued = m_queues.find(k);
    if (queued != m_queues.end() && !queued->isEmpty()) {
        reply = queued->takeFirst();
    } else if (own) {
        reply = *own;
    } else if (auto handler = m_defaults.constFind(k); handler != m_defaults.constEnd()) {
        reply = (*handler)(request);
    } else {
        reply = FakeReply {404, json({{QStringLiteral("error"),
                                       QJsonObject {{QStringLiteral("code"), 404},
                                                    {QStringLiteral("status"), QStringLiteral("NOT_FOUND")}}}}),
                           {}, 0, false, false};
    }
    if (reply.stall) {
        m_unanswered.insert(socket);
        return;
    }
    if (reply.drop) {
        m_buffers.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool typed = false;
    for (auto const& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!typed && !reply.body.isEmpty())
        out += "Content-Type: application/json; charset=UTF-8\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    QPointer<QTcpSocket> guarded(socket);
    auto send = [guarded, out] {
        if (!guarded)
            return;
        guarded->write(out);
        guarded->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

void FakeGoogle::installDefaults()
{
    auto const token = [](FakeRequest const& r) {
        QJsonObject o {{QStringLiteral("access_token"), accessToken()},
                       {QStringLiteral("expires_in"), 3599},
                       {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube")},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
        // A code or a device code gives a refresh token too.
        if (r.formValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
            o.insert(QStringLiteral("refresh_token"), refreshToken());
        return ok(o);
    };
    setDefault("POST", QStringLiteral("/token"), token);
    setDefault("POST", QStringLiteral("/device/code"), [this](FakeRequest const&) {
        return ok({{QStringLiteral("device_code"), QStringLiteral("fake-device-code")},
                   {QStringLiteral("user_code"), QStringLiteral("FAKE-CODE")},
                   {QStringLiteral("verification_url"), base() + QStringLiteral("/device")},
                   {QStringLiteral("expires_in"), 1800},
                   {QStringLiteral("interval"), 5}});
    });
    setDefault("POST", QStringLiteral("/revoke"), [](FakeRequest const&) { return ok({}); });
    setDefault("GET", QStringLiteral("/o/oauth2/v2/auth"), [](FakeRequest const& r) {
        QString redirect, state;
        for (auto const& [n, v] : r.query) {
            if (n == QLatin1String("redirect_uri"))
                redirect = v;
            else if (n == QLatin1String("state"))
                state = v;
        }
        QUrl target(redirect);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("code"), code());
        q.addQueryItem(QStringLiteral("state"), state);
        target.setQuery(q);
        FakeReply reply;
        reply.status = 302;
        reply.headers = {{"Location", target.toEncoded()}};
        return reply;
    });
    QJsonObject const channel {
        {QStringLiteral("kind"), QStringLiteral("youtube#channel")},
        {QStringLiteral("id"), channelId()},
        {QStringLiteral("snippet"),
         QJsonObject {{QStringLiteral("title"), QStringLiteral("Fake Channel")},
                      {QStringLiteral("customUrl"), QStringLiteral("@fakechannel")},
                      {QStringLiteral("thumbnails"),
                       QJsonObject {{QStringLiteral("default"),
                                     QJsonObject {{QStringLiteral("url"), QStringLiteral("https://127.0.0.1/a.jpg")}}}}}}},
        {QStringLiteral("status"), QJsonObject {{QStringLiteral("longUploadsStatus"), QStringLiteral("allowed")}}}};
    setDefault("GET", QStringLiteral("/youtube/v3/channels"),
               [channel](FakeRequest const&) { return ok({{QStringLiteral("items"), QJsonArray {channel}}}); });
    setDefault("GET", QStringLiteral("/youtube/v3/playlists"), [](FakeRequest const&) {
        return ok({{QStringLiteral("items"),
                    QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("PLfake1")},
                                             {QStringLiteral("snippet"),
                                              QJsonObject {{QStringLiteral("title"), QStringLiteral("Fake Playlist")}}}}}}});
    });
    auto const withId = [](QString const& kind, QString const& id, QJsonObject extra = {}) {
        return [kind, id, extra](FakeRequest const&) {
            QJsonObject o = extra;
            o.insert(QStringLiteral("kind"), kind);
            o.insert(QStringLiteral("id"), id);
            return ok(o);
        };
    };
    setDefault("POST", QStringLiteral("/youtube/v3/liveBroadcasts"),
               withId(QStringLiteral("youtube#liveBroadcast"), QStringLiteral("fakeBroadcast1"),
                      {{QStringLiteral("snippet"), QJsonObject {{QStringLiteral("liveChatId"), QStringLiteral("fakeChat1")}}}}));
    setDefault("POST", QStringLiteral("/youtube/v3/liveStreams"),
               withId(QStringLiteral("youtube#liveStream"), QStringLiteral("fakeStream1"),
                      {{QStringLiteral("cdn"),
                        QJsonObject {{QStringLiteral("ingestionInfo"),
                                      QJsonObject {{QStringLiteral("ingestionAddress"),
                                                    QStringLiteral("rtmp://127.0.0.1/live2")},
                                                   {QStringLiteral("streamName"), QStringLiteral("fake-stream-key")}}}}}}));
    setDefault("POST", QStringLiteral("/youtube/v3/liveBroadcasts/bind"),
               withId(QStringLiteral("youtube#liveBroadcast"), QStringLiteral("fakeBroadcast1")));
    setDefault("POST", QStringLiteral("/youtube/v3/liveBroadcasts/transition"),
               withId(QStringLiteral("youtube#liveBroadcast"), QStringLiteral("fakeBroadcast1"),
                      {{QStringLiteral("status"), QJsonObject {{QStringLiteral("lifeCycleStatus"), QStringLiteral("complete")}}}}));
    setDefault("GET", QStringLiteral("/youtube/v3/videos"), [](FakeRequest const&) {
        return ok({{QStringLiteral("items"),
                    QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("fakeVideo1")},
                                             {QStringLiteral("snippet"),
                                              QJsonObject {{QStringLiteral("channelTitle"), QStringLiteral("Fake Channel")}}},
                                             {QStringLiteral("liveStreamingDetails"),
                                              QJsonObject {{QStringLiteral("concurrentViewers"), QStringLiteral("0")},
                                                           {QStringLiteral("activeLiveChatId"), liveChatId()}}}}}}});
    });
    // The live chat: a live video on the channel, the account's active
    // broadcast, and a chat page without messages.
    setDefault("GET", QStringLiteral("/youtube/v3/search"), [](FakeRequest const&) {
        return ok({{QStringLiteral("items"),
                    QJsonArray {QJsonObject {{QStringLiteral("id"),
                                              QJsonObject {{QStringLiteral("kind"), QStringLiteral("youtube#video")},
                                                           {QStringLiteral("videoId"), QStringLiteral("fakeVideo1")}}}}}}});
    });
    setDefault("GET", QStringLiteral("/youtube/v3/liveBroadcasts"), [](FakeRequest const&) {
        return ok({{QStringLiteral("items"),
                    QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("fakeBroadcast1")},
                                             {QStringLiteral("snippet"),
                                              QJsonObject {{QStringLiteral("title"), QStringLiteral("Fake Live")},
                                                           {QStringLiteral("liveChatId"), liveChatId()}}}}}}});
    });
    setDefault("GET", QStringLiteral("/youtube/v3/liveChat/messages"), [](FakeRequest const&) {
        return ok({{QStringLiteral("items"), QJsonArray {}},
                   {QStringLiteral("nextPageToken"), QStringLiteral("fakePage")},
                   {QStringLiteral("pollingIntervalMillis"), 5000}});
    });
    setDefault("POST", QStringLiteral("/youtube/v3/playlistItems"),
               withId(QStringLiteral("youtube#playlistItem"), QStringLiteral("fakePlaylistItem1")));
    // The resumable upload: the session, then its chunks (uploadPut).
    setDefault("POST", QStringLiteral("/upload/youtube/v3/videos"),
               [this](FakeRequest const& r) { return uploadSession(r); });
    setDefault("POST", QStringLiteral("/upload/youtube/v3/thumbnails/set"), [](FakeRequest const&) {
        return ok({{QStringLiteral("kind"), QStringLiteral("youtube#thumbnailSetResponse")}});
    });
}

FakeReply FakeGoogle::uploadSession(FakeRequest const& request)
{
    UploadSession session;
    session.number = int(m_sessions.size()) + 1;
    session.file = m_uploadDir.filePath(QStringLiteral("session-%1").arg(session.number));
    session.total = request.header("X-Upload-Content-Length").toLongLong();
    session.meta = request.body;
    QFile file(session.file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return FakeReply {500, {}, {}, 0, false, false};
    m_sessions.append(session);
    FakeReply reply;
    reply.headers = {{"Location", (base() + QStringLiteral("/upload/youtube/v3/videos?upload_id=s%1").arg(session.number))
                                      .toUtf8()}};
    return reply;
}

FakeReply FakeGoogle::uploadPut(FakeRequest& request, bool keep)
{
    UploadSession* session = nullptr;
    for (auto const& [name, value] : request.query) {
        if (name == QLatin1String("upload_id")) {
            for (UploadSession& s : m_sessions) {
                if (value == QStringLiteral("s%1").arg(s.number))
                    session = &s;
            }
        }
    }
    auto const error = [](int status) {
        return FakeReply {status,
                          json({{QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), status}}}}),
                          {}, 0, false, false};
    };
    if (!session)
        return error(404);
    // "bytes A-B/N" with the bytes, or "bytes */N" to ask what is held.
    static QRegularExpression const range(QStringLiteral("^bytes (?:(\\d+)-(\\d+)|\\*)/(\\d+)$"));
    QRegularExpressionMatch const m = range.match(QString::fromLatin1(request.header("Content-Range")));
    if (!m.hasMatch() || m.captured(3).toLongLong() != session->total)
        return error(400);
    if (keep && m.capturedLength(1) > 0) {
        qint64 const first = m.captured(1).toLongLong();
        qint64 const last = m.captured(2).toLongLong();
        if (last < first || last - first + 1 != request.body.size() || last >= session->total)
            return error(400);
        QFile file(session->file);
        if (!file.open(QIODevice::ReadWrite) || !file.seek(first) || file.write(request.body) != request.body.size())
            return error(500);
        if (first <= session->held)
            session->held = qMax(session->held, last + 1);
    }
    if (session->held >= session->total) {
        if (session->videoId.isEmpty())
            session->videoId = QStringLiteral("fakeVideo%1").arg(session->number);
        QJsonObject const meta = QJsonDocument::fromJson(session->meta).object();
        QString privacy = m_returnedPrivacy;
        if (privacy.isEmpty())
            privacy = meta.value(QLatin1String("status")).toObject().value(QLatin1String("privacyStatus")).toString();
        return ok({{QStringLiteral("kind"), QStringLiteral("youtube#video")},
                   {QStringLiteral("id"), session->videoId},
                   {QStringLiteral("snippet"), meta.value(QLatin1String("snippet"))},
                   {QStringLiteral("status"), QJsonObject {{QStringLiteral("privacyStatus"), privacy}}}});
    }
    FakeReply reply;
    reply.status = 308;
    if (session->held > 0)
        reply.headers = {{"Range", "bytes=0-" + QByteArray::number(session->held - 1)}};
    return reply;
}

} // namespace korvel::test
