// A local stand-in for Google's OAuth endpoints, the YouTube Data API and
// the upload endpoint: HTTP/1.1 on 127.0.0.1 (or https with a certificate
// the test makes), a route per method and path with a queue of scripted
// replies before its happy-path default, and a record of every request.
// Point the program at it with KORVEL_GOOGLE_BASE = base().
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace korvel::test {

using Pairs = QList<QPair<QString, QString>>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

struct FakeRequest {
    QByteArray method;
    QString path;  // decoded, without the query
    Pairs query;   // decoded, in order
    Headers headers;
    QByteArray body; // empty for the upload's chunks, which go to the session's file
    qint64 bodySize = 0;

    // The first header of that name (case-insensitive); null when absent.
    QByteArray header(QByteArray const& name) const;
    bool hasHeader(QByteArray const& name) const;
    // The body read as a form (decoded, in order).
    Pairs form() const;
    QString formValue(QString const& name) const;
};

struct FakeReply {
    int status = 200;
    QByteArray body; // JSON mostly; sent with Content-Type application/json unless headers name one
    Headers headers;
    int delayMs = 0;   // answer that much later
    bool stall = false; // read the request, then never answer
    bool drop = false;  // read the request, then close the connection
};

// A JSON object as the answer, `delayMs` later.
FakeReply jsonReply(int status, QJsonObject const& body, int delayMs = 0);

class FakeGoogle : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<FakeReply(FakeRequest const&)>;

    explicit FakeGoogle(QObject* parent = nullptr);
    ~FakeGoogle() override;

    // Listens on 127.0.0.1, on `port` (0: any free one).
    bool listen(quint16 port = 0);
    // The same over TLS with this certificate and key.
    bool listenTls(QSslCertificate const& certificate, QSslKey const& key, quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" (or https).
    QString base() const;

    // The next request on that route gets `reply` (queued replies go first,
    // in order, then the route's default).
    void queue(QByteArray const& method, QString const& path, FakeReply const& reply);
    // Replaces the route's default.
    void setDefault(QByteArray const& method, QString const& path, Handler handler);

    QList<FakeRequest> const& requests() const { return m_requests; }
    // Requests on that route so far.
    QList<FakeRequest> requests(QByteArray const& method, QString const& path) const;
    int connections() const { return m_connections; }

    // The values the defaults hand out.
    static QString accessToken() { return QStringLiteral("fake-access-token"); }
    static QString refreshToken() { return QStringLiteral("fake-refresh-token"); }
    static QString code() { return QStringLiteral("fake-code"); }
    static QString channelId() { return QStringLiteral("UCfake0000000000000000001"); }
    static QString liveChatId() { return QStringLiteral("fakeLiveChat1"); }

    // "METHOD /path" of every route with a default.
    QStringList routes() const;

    // The resumable upload. Each session POST opens a session whose address
    // (on the fake's own origin) carries "upload_id=" and its number; every
    // PUT with a Content-Range writes its bytes into the session's file at
    // their offset, also when a scripted reply then answers a 308 (a wrong
    // Range), a stall or a drop; a scripted status of 400 or more keeps
    // nothing, as a failing server would.
    // Answers: 308 with "Range: bytes=0-N" (no Range before the first byte),
    // 200 with the video resource once every byte is held.
    struct UploadSession {
        int number = 0;
        QString file;   // where its bytes go
        qint64 total = 0; // X-Upload-Content-Length
        qint64 held = 0;  // bytes held from the start without a gap
        QByteArray meta;  // the session request's body
        QString videoId;  // once complete
    };
    QList<UploadSession> const& uploadSessions() const { return m_sessions; }
    // The privacy the finished video reports (default: the one asked for).
    void setReturnedPrivacy(QString const& privacy) { m_returnedPrivacy = privacy; }
    // Connections the client closed before they were answered.
    int abandoned() const { return m_abandoned; }
    // Closes the connections a stalled answer holds, as a server that drops
    // them would; how many there were.
    int dropStalled();

signals:
    // A request was read (its index in requests()).
    void received(int index);
    void abandonedConnection();

private:
    void accept(QTcpSocket* socket);
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, FakeRequest const& request, FakeReply const* own = nullptr);
    void installDefaults();
    static QString key(QByteArray const& method, QString const& path);
    // Stores a chunk's bytes; the session's own answer.
    FakeReply uploadPut(FakeRequest& request, bool keep);
    FakeReply uploadSession(FakeRequest const& request);

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, QList<FakeReply>> m_queues;
    QHash<QString, Handler> m_defaults;
    QList<FakeRequest> m_requests;
    int m_connections = 0;
    QList<UploadSession> m_sessions;
    QTemporaryDir m_uploadDir;
    QString m_returnedPrivacy;
    QSet<QTcpSocket*> m_unanswered;
    int m_abandoned = 0;
};

} // namespace korvel::test
