#include "gallery/galleryhttp.h"

#include "gallery/galleryfile.h"
#include "gallery/gallerykinds.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <array>

namespace {

constexpr int kMaxServed = 4;
constexpr int kMaxBusy = 16;
constexpr int kMaxPending = 8;
constexpr qsizetype kHeadLimit = 8192;
constexpr int kRequestMs = 10000;
constexpr int kIdleMs = 30000;
constexpr int kBusyLingerMs = 2000;
constexpr qint64 kChunk = 65536;
constexpr qint64 kWriteHigh = 512 * 1024 - 1;

QByteArray const kBusyResponse =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";

// Where the request head ends: the length of the head before the empty line
// that closes it, or -1 while that line has not come. Lines may end in a
// bare line feed as well as in carriage return and line feed.
qsizetype headLength(QByteArray const& buffer)
{
    for (qsizetype at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n', at + 1)) {
        qsizetype next = at + 1;
        if (next < buffer.size() && buffer.at(next) == '\r')
            ++next;
        if (next < buffer.size() && buffer.at(next) == '\n')
            return at > 0 && buffer.at(at - 1) == '\r' ? at - 1 : at;
    }
    return -1;
}

} // namespace

GalleryHttp::Conn::Conn() = default;
GalleryHttp::Conn::~Conn() = default;

GalleryHttp::GalleryHttp(QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_idleMs(kIdleMs)
{
}

GalleryHttp::~GalleryHttp()
{
    stop();
    deleteDropped();
}

qint64 GalleryHttp::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void GalleryHttp::start(QHostAddress const& address, quint16 port)
{
    if (m_server && m_server->isListening() && m_port == port)
        return;
    stop();
    m_server = new QTcpServer;
    m_server->setMaxPendingConnections(kMaxPending);
    connect(m_server, &QTcpServer::newConnection, this, &GalleryHttp::onNewConnection);
    if (!m_server->listen(address, port)) {
        qWarning("gallery http: can't listen on port %d: %s", int(port), qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return;
    }
    m_port = port;
    qInfo("gallery http: listening on %s:%d", qPrintable(address.toString()), int(m_server->serverPort()));
}

void GalleryHttp::stop()
{
    while (!m_connections.isEmpty())
        drop(m_connections.first());
    m_tickets.clear();
    if (!m_server)
        return;
    // The turned-away sockets are its children and go with it.
    m_server->close();
    delete m_server;
    m_server = nullptr;
    qInfo("gallery http: stopped");
}

bool GalleryHttp::running() const { return m_server && m_server->isListening(); }

quint16 GalleryHttp::serverPort() const { return running() ? m_server->serverPort() : 0; }

QString GalleryHttp::issue(QString const& path, QHostAddress const& peer)
{
    std::array<quint32, gallery::TicketStore::kRandomBytes / 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    QByteArray const random(reinterpret_cast<char const*>(words.data()), int(sizeof(words)));
    gallery::FileIdentity const identity = gallery::regularIdentity(path);
    if (!identity.known)
        return QString();
    return m_tickets.issue(path, peer, random, now(), identity);
}

void GalleryHttp::forgetPath(QString const& path)
{
    m_tickets.forgetPath(path);
    QList<Conn*> const served = m_connections;
    for (Conn* conn : served) {
        if (conn->path == path)
            drop(conn);
    }
}

void GalleryHttp::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* const socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        QHostAddress const peer = socket->peerAddress();
        if (!m_tickets.holds(peer, now()) || (m_connections.size() >= kMaxServed && m_busy >= kMaxBusy)) {
            // Nobody this server serves, or no room even to say so.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_connections.size() >= kMaxServed) {
            turnAway(socket);
            continue;
        }
        auto* const conn = new Conn;
        conn->socket = socket;
        conn->peer = peer;
        m_connections.append(conn);
        conn->timer.setSingleShot(true);
        conn->timer.setTimerType(Qt::PreciseTimer);
        connect(&conn->timer, &QTimer::timeout, this, [this, conn] { drop(conn); });
        conn->timer.start(kRequestMs);
        socket->setReadBufferSize(kHeadLimit + 1);
        connect(socket, &QAbstractSocket::disconnected, this, [this, conn] { drop(conn); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, conn] { drop(conn); });
        connect(socket, &QIODevice::readyRead, this, [this, conn] { onReadyRead(conn); });
        connect(socket, &QIODevice::bytesWritten, this, [this, conn] { pump(conn); });
    }
}

void GalleryHttp::turnAway(QAbstractSocket* socket)
{
    ++m_busy;
    socket->write(kBusyResponse);
    connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this] { --m_busy; });
    QTimer::singleShot(kBusyLingerMs, socket, [socket] {
        socket->readAll();
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
    qInfo("gallery http: busy (%d connections) \u2014 503", int(m_connections.size()));
}

void GalleryHttp::onReadyRead(Conn* conn)
{
    if (!m_connections.contains(conn) || conn->responding)
        return;
    // The request is looked at where the socket keeps it (at most 8193 bytes,
    // its read buffer's size) and never taken out: once it is complete the
    // buffer is capped at what it holds, so the socket reads nothing more.
    // A client that ends its side of the connection after its request then
    // still gets the whole answer; read on, the end of its stream would
    // close the socket with the answer still queued.
    conn->head = conn->socket->peek(kHeadLimit + 1);
    bool const complete = headLength(conn->head) >= 0;
    if (!complete && conn->head.size() <= kHeadLimit)
        return;
    conn->responding = true;
    conn->socket->setReadBufferSize(std::max<qint64>(conn->socket->bytesAvailable(), 1));
    if (complete)
        respond(conn);
    else
        sendSimple(conn, "431 Request Header Fields Too Large");
}

void GalleryHttp::respond(Conn* conn)
{
    QByteArray const head = conn->head.left(headLength(conn->head));
    QList<QByteArray> const lines = head.split('\n');
    QList<QByteArray> const parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) {
        sendSimple(conn, "400 Bad Request");
        return;
    }
    QByteArray const& method = parts[0];
    bool const withBody = method == "GET";
    if (!withBody && method != "HEAD") {
        sendSimple(conn, "405 Method Not Allowed", "Allow: GET, HEAD\r\n");
        return;
    }
    QByteArray range;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray const line = lines[i].trimmed();
        qsizetype const colon = line.indexOf(':');
        if (colon >= 1 && line.left(colon).trimmed().toLower() == "range")
            range = line.mid(colon + 1).trimmed();
    }

    QString const ticket = gallery::ticketFromTarget(parts[1]);
    gallery::TicketStore::Entry const* const entry =
        ticket.isEmpty() ? nullptr : m_tickets.find(ticket, conn->peer, now());
    QString const path = entry ? entry->path : QString();
    auto file = std::make_unique<QFile>();
    gallery::FileIdentity opened;
    // Only the very file the ticket was issued for.
    if (path.isEmpty() || !gallery::openRegular(path, file.get(), &opened) || opened != entry->identity) {
        qInfo("gallery http: %s \u2192 404", method.constData());
        sendSimple(conn, "404 Not Found");
        return;
    }

    qint64 const size = file->size();
    qint64 start = 0;
    qint64 end = 0;
    int const result = gallery::parseRange(range, size, &start, &end);
    if (result == gallery::RangeUnsatisfiable) {
        qInfo("gallery http: %s range not satisfiable \u2192 416", method.constData());
        sendSimple(conn, "416 Range Not Satisfiable", "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
        return;
    }
    qint64 const length = size > 0 ? end - start + 1 : 0;
    int const status = result == gallery::RangeSatisfiable ? 206 : 200;
    QByteArray headers = status == 206 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    headers += "Content-Type: " + gallery::contentType(path).toLatin1() + "\r\n";
    headers += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (status == 206) {
        headers += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                   + QByteArray::number(size) + "\r\n";
    }
    headers += "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    conn->socket->write(headers);
    qInfo("gallery http: %s %d bytes %lld-%lld/%lld", method.constData(), status, start, end, size);

    if (withBody && length > 0 && file->seek(start)) {
        conn->file = std::move(file);
        conn->path = path;
        conn->remaining = length;
    }
    conn->timer.start(m_idleMs);
    pump(conn);
}

void GalleryHttp::sendSimple(Conn* conn, QByteArray const& status, QByteArray const& extra)
{
    conn->socket->write("HTTP/1.1 " + status
                        + "\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n" + extra
                        + "\r\n");
    conn->remaining = 0;
    conn->timer.start(m_idleMs);
    pump(conn);
}

void GalleryHttp::pump(Conn* conn)
{
    if (!m_connections.contains(conn) || !conn->responding)
        return;
    // A connection that makes no progress for 30 seconds (m_idleMs) is dropped.
    conn->timer.start(m_idleMs);
    while (conn->remaining > 0 && conn->file) {
        if (conn->socket->bytesToWrite() > kWriteHigh)
            return; // until the next bytesWritten
        QByteArray const chunk = conn->file->read(std::min(conn->remaining, kChunk));
        if (chunk.isEmpty()) {
            // The file became shorter than announced: the body ends here.
            conn->remaining = 0;
            break;
        }
        conn->socket->write(chunk);
        if (!m_connections.contains(conn))
            return;
        conn->remaining -= chunk.size();
    }
    if (conn->remaining == 0 && conn->socket->bytesToWrite() == 0) {
        conn->file.reset();
        conn->socket->disconnectFromHost();
    }
}

void GalleryHttp::drop(Conn* conn)
{
    if (!m_connections.removeOne(conn))
        return;
    conn->timer.stop();
    conn->file.reset();
    QAbstractSocket* const socket = conn->socket;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // Never deleted inside one of its own signals (the timer's time-out).
    m_dropped.append(conn);
    if (m_dropped.size() == 1)
        QMetaObject::invokeMethod(this, &GalleryHttp::deleteDropped, Qt::QueuedConnection);
}

void GalleryHttp::deleteDropped()
{
    QList<Conn*> const dropped = std::exchange(m_dropped, {});
    qDeleteAll(dropped);
}
