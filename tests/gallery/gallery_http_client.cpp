#include "gallery_http_client.h"

#include "gallery_test_util.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gallerytest {

namespace {

// The socket address of `address` and `port`; false for a null address.
bool socketAddress(QHostAddress const& address, quint16 port, sockaddr_storage* out, socklen_t* length)
{
    std::memset(out, 0, sizeof(*out));
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        *length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        Q_IPV6ADDR const a = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &a, 16);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

Fetched curl(QStringList const& args, QString const& outFile)
{
    QFile::remove(outFile);
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "30", "-o", outFile} + args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "curl did not start";
        return {};
    }
    // The server answers on this thread: keep its event loop running.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 40000))
        ADD_FAILURE() << "curl did not finish";
    Fetched f;
    f.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    QFile out(outFile);
    if (out.open(QIODevice::ReadOnly)) {
        QByteArray const all = out.readAll();
        qsizetype const end = all.indexOf("\r\n\r\n");
        f.head = end < 0 ? all : all.left(end + 4);
        f.body = end < 0 ? QByteArray() : all.mid(end + 4);
    }
    return f;
}

RawClient::~RawClient() { close(); }

bool RawClient::connectTo(QHostAddress const& to, quint16 port, QHostAddress const& from, int receiveBuffer)
{
    close();
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    if (!socketAddress(to, port, &target, &targetLength))
        return false;
    m_fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    if (!from.isNull()) {
        sockaddr_storage source{};
        socklen_t sourceLength = 0;
        if (!socketAddress(from, 0, &source, &sourceLength)
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sourceLength) != 0)
            return false;
    }
    // Loopback connects complete in the kernel, before the server accepts.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&target), targetLength) != 0)
        return false;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool RawClient::send(QByteArray const& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        ssize_t const n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            spin(2);
        } else {
            return false;
        }
    }
    return true;
}

void RawClient::poll()
{
    if (m_fd < 0 || closed)
        return;
    char buffer[65536];
    for (;;) {
        ssize_t const n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            received.append(buffer, n);
        } else if (n == 0) {
            closed = true;
            return;
        } else {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR)
                continue;
            reset = true;
            closed = true;
            return;
        }
    }
}

bool RawClient::waitClosed(int ms)
{
    return waitFor([&] {
        poll();
        return closed;
    }, ms);
}

bool RawClient::waitReceived(qsizetype bytes, int ms)
{
    return waitFor([&] {
        poll();
        return received.size() >= bytes || closed;
    }, ms) && received.size() >= bytes;
}

bool RawClient::shutdownWrite() { return m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0; }

void RawClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QByteArray exchange(QHostAddress const& to, quint16 port, QByteArray const& request, QHostAddress const& from)
{
    RawClient c;
    if (!c.connectTo(to, port, from)) {
        ADD_FAILURE() << "cannot connect to port " << port;
        return QByteArray();
    }
    if (!request.isEmpty() && !c.send(request))
        ADD_FAILURE() << "cannot send the request";
    if (!c.waitClosed(5000))
        ADD_FAILURE() << "the server did not close the connection";
    return c.received;
}

qint64 residentBytes()
{
    // Read without the heap, so that measuring does not grow what it
    // measures (under the address sanitizer freed blocks are held back).
    char text[128] = {};
    int const fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t const n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    long long pages = 0;
    long long resident = 0;
    if (std::sscanf(text, "%lld %lld", &pages, &resident) != 2)
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace gallerytest
