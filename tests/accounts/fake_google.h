// A local stand-in for Google's OAuth endpoints, the YouTube Data API and
// the upload endpoint: HTTP/1.1 on 127.0.0.1 (or https with a certificate
// the test makes), a route per method and path with a queue of scripted
// replies before its happy-path default, and a record of every request.
// Point the program at it with KORVEL_GOOGLE_BASE = base().
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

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
    QByteArray body;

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

signals:
    // A request was read (its index in requests()).
    void received(int index);

private:
    void accept(QTcpSocket* socket);
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, FakeRequest const& request);
    void installDefaults();
    static QString key(QByteArray const& method, QString const& path);

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, QList<FakeReply>> m_queues;
    QHash<QString, Handler> m_defaults;
    QList<FakeRequest> m_requests;
    int m_connections = 0;
};

} // namespace korvel::test
