// Clients of the file server tests: the curl program as a real HTTP client,
// and a bare TCP socket for malformed, silent and slow requests. Both leave
// the test's event loop running while they wait, since the server lives on
// the same thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace gallerytest {

// What curl got: its exit code, the response head (with its closing blank
// line) and the body.
struct Fetched {
    int exit = -1;
    QByteArray head;
    QByteArray body;
};

// Runs `curl -s -i <args>` with its output in `outFile`.
Fetched curl(QStringList const& args, QString const& outFile);

// A TCP connection without any HTTP of its own: what is sent and received
// is exactly what the test says.
class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(RawClient const&) = delete;
    RawClient& operator=(RawClient const&) = delete;

    // Connects from `from` (any address when null) with a receive buffer of
    // `receiveBuffer` bytes (the system's when 0).
    bool connectTo(QHostAddress const& to, quint16 port, QHostAddress const& from = QHostAddress(),
                   int receiveBuffer = 0);
    bool send(QByteArray const& bytes);
    // Reads what has arrived without waiting.
    void poll();
    // Polls, keeping the event loop running, until the server closed the
    // connection or `ms` passed; true when it closed.
    bool waitClosed(int ms);
    // Polls until at least `bytes` bytes arrived (or it closed, or `ms`
    // passed).
    bool waitReceived(qsizetype bytes, int ms);
    // Ends the sending side only (the client has said all it will say).
    bool shutdownWrite();
    void close();

    QByteArray received;
    bool closed = false; // end of stream or reset
    bool reset = false;  // the server reset the connection

private:
    int m_fd = -1;
};

// Sends `request` on a new connection and returns everything that came back
// until the server closed it (within 5 s).
QByteArray exchange(QHostAddress const& to, quint16 port, QByteArray const& request,
                    QHostAddress const& from = QHostAddress());

// The resident memory of this process in bytes.
qint64 residentBytes();

} // namespace gallerytest
