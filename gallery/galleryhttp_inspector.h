// A look inside the file server for tests and benchmarks: the connections
// being served, the turned-away sockets and the tickets, which the server's
// own interface keeps to itself.
#pragma once

#include "gallery/galleryhttp.h"

#include <QAbstractSocket>

class GalleryHttpInspector {
public:
    explicit GalleryHttpInspector(GalleryHttp const& http) : http_(http) {}

    int served() const { return int(http_.m_connections.size()); }
    int busy() const { return http_.m_busy; }
    int tickets() const { return http_.m_tickets.size(); }
    // Bytes queued on the served sockets and not yet handed to the system.
    qint64 queued() const
    {
        qint64 sum = 0;
        for (GalleryHttp::Conn const* conn : http_.m_connections)
            sum += conn->socket->bytesToWrite();
        return sum;
    }

private:
    GalleryHttp const& http_;
};
