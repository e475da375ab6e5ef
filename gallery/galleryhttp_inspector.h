// A look inside the file server for tests and benchmarks: the connections
// being served, the turned-away sockets and the tickets, which the server's
// own interface keeps to itself.
#pragma once

#include "gallery/galleryhttp.h"

#include <QAbstractSocket>

class GalleryHttpInspector {
public:
    explicit GalleryHttpInspector(GalleryHttp& http) : http_(http) {}

    int served() const { return int(http_.m_connections.size()); }
    int busy() const { return http_.m_busy; }
    int tickets() const { return http_.m_tickets.size(); }
    // How long a connection may make no progress before it is dropped; a test
    // that waits for the drop shortens it.
    int idleMs() const { return http_.m_idleMs; }
    void setIdleMs(int ms) const { http_.m_idleMs = ms; }
    // Bytes queued on the served sockets and not yet handed to the system.
    qint64 queued() const
    {
        qint64 sum = 0;
        for (GalleryHttp::Conn const* conn : http_.m_connections)
            sum += conn->socket->bytesToWrite();
        return sum;
    }

private:
    GalleryHttp& http_;
};
