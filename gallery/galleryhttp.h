// GalleryHttp: the small HTTP file server through which a phone on the local
// network downloads a capture.
//
// The phone never names a path: the gallery's phone commands hand it an
// address "/g/" + ticket, where the ticket is a random text that stands for
// one file for 15 minutes and only for the phone that asked for it (the
// address of its Deck connection, exactly). The server answers GET and HEAD of such an
// address with the whole file or one byte range, answers every other request
// with a short error, and closes the connection after each response.
// Connections from addresses that hold no live ticket are closed at once
// without a word, so strangers on the network can neither read files nor
// take the places meant for the phone.
//
// Everything runs on the GUI thread with Qt's event-driven sockets; there is
// no worker thread and no lock.
#pragma once

#include "gallery/galleryfile.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAbstractSocket;
class QFile;
class QTcpServer;

namespace gallery {

// Whether a request from `peer` may use a ticket issued for `owner`: the
// same address (an IPv4-mapped IPv6 address taken as IPv4). The rest of an
// IPv6 network is other hosts, however near: a phone whose address changed
// asks for a new ticket over its Deck connection. A null address matches
// nothing.
bool samePeer(QHostAddress const& owner, QHostAddress const& peer);

// The download tickets: ticket text to the file it stands for, the address
// it was issued to and when it expires. At most 64 exist at a time. The time
// is always given by the caller (milliseconds since the epoch).
class TicketStore {
public:
    struct Entry {
        QString path;          // absolute path of the file
        QHostAddress owner;    // the address of the phone that asked
        qint64 expiry = 0;     // ms since the epoch
        gallery::FileIdentity identity; // the file the path named at issue
    };

    static constexpr int kMaxTickets = 64;
    static constexpr qint64 kLifetimeMs = 15 * 60 * 1000;
    static constexpr int kRandomBytes = 24;

    // Drops the expired tickets, makes room under the limit by dropping the
    // ones that expire first, and stores a ticket for `path` and `owner`
    // valid from `nowMs` on: the URL-safe base64 text without padding of
    // `random`, 32 characters. Empty (and nothing stored) when `random` is
    // not 24 bytes or `owner` is a null address.
    QString issue(QString const& path, QHostAddress const& owner, QByteArray const& random, qint64 nowMs,
                  gallery::FileIdentity const& identity = {});
    // The ticket when it exists, has not expired and was issued to `peer`
    // (samePeer); null otherwise. A ticket is not used up.
    Entry const* find(QString const& ticket, QHostAddress const& peer, qint64 nowMs) const;
    // The path of the ticket that find gives; empty when none.
    QString lookup(QString const& ticket, QHostAddress const& peer, qint64 nowMs) const;
    // Whether `peer` holds at least one ticket that has not expired.
    bool holds(QHostAddress const& peer, qint64 nowMs) const;
    // Removes every ticket of exactly this path.
    void forgetPath(QString const& path);
    void clear() { m_entries.clear(); }
    int size() const { return int(m_entries.size()); }

private:
    QHash<QString, Entry> m_entries;
};

// The ticket of a request target "/g/" + 32 URL-safe base64 characters (the
// target read as Latin-1); empty for any other target.
QString ticketFromTarget(QByteArray const& target);

// Results of parseRange.
enum RangeResult : int {
    RangeNone = 0,           // send the whole file
    RangeSatisfiable = 1,    // send bytes *start to *end inclusive
    RangeUnsatisfiable = 2,  // answer 416
};

// Reads a "Range" header value against a file of `size` bytes. *start and
// *end are set to 0 and size - 1 first. A header that is no single well-formed
// byte range (several ranges, another unit, an end before the start, stray
// characters) gives RangeNone: it is ignored and the whole file sent. An end
// or suffix beyond 18 digits reaches to the end of the file; a start beyond
// 18 digits lies past it.
int parseRange(QByteArray const& header, qint64 size, qint64* start, qint64* end);

} // namespace gallery

class GalleryHttp : public QObject {
    Q_OBJECT

public:
    // Milliseconds since the epoch; tickets expire by this clock.
    using Clock = std::function<qint64()>;

    // Nothing listens until start. Without a clock the system clock is used.
    explicit GalleryHttp(QObject* parent = nullptr, Clock clock = {});
    // Stops.
    ~GalleryHttp() override;

    // Listens on `address` and `port` (0: a port the system chooses). While
    // already listening on the requested port nothing changes; otherwise the
    // server stops first (every ticket is forgotten) and listens anew.
    void start(QHostAddress const& address, quint16 port);
    // Ends every connection, forgets every ticket and closes the server.
    void stop();
    bool running() const;
    // The port the server is bound to (what download addresses name); 0
    // while it does not listen.
    quint16 serverPort() const;

    // A new ticket for the absolute path of a file, valid 15 minutes from
    // now for requests from `peer` (the phone's address on its Deck
    // connection). It stands for the file the path names now: a file put in
    // its place later (renamed there, linked there, reached through a folder
    // swapped for a link) is not served. Every call makes a new one. Empty
    // for a null peer or a path that names no regular file.
    QString issue(QString const& path, QHostAddress const& peer);
    // Withdraws every ticket of exactly this path and cuts its transfers.
    void forgetPath(QString const& path);

private:
    friend class GalleryHttpInspector;

    // One served connection.
    struct Conn {
        QAbstractSocket* socket = nullptr; // child of the TCP server; deleted later, never directly
        QHostAddress peer;
        QByteArray head;          // what came of the request so far, at most 8193 bytes
        bool responding = false;  // the answer has begun; further bytes stay unread
        std::unique_ptr<QFile> file; // open while a body is being sent
        QString path;             // the file whose body is being sent
        qint64 remaining = 0;     // body bytes still to read and queue
        QTimer timer;             // single shot; its time-out drops the connection
        Conn();
        ~Conn();
    };


    void onNewConnection();
    void turnAway(QAbstractSocket* socket);
    void onReadyRead(Conn* conn);
    void respond(Conn* conn);
    void sendSimple(Conn* conn, QByteArray const& status, QByteArray const& extra = QByteArray());
    void pump(Conn* conn);
    void drop(Conn* conn);
    void deleteDropped();
    qint64 now() const;

    Clock m_clock;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0; // the port asked for at the last successful start
    gallery::TicketStore m_tickets;
    QList<Conn*> m_connections;
    // Dropped records, deleted on the next turn of the event loop (or with
    // the server).
    QList<Conn*> m_dropped;
    int m_busy = 0; // turned-away sockets that still exist
    int m_idleMs; // a connection that makes no progress this long is dropped
};
