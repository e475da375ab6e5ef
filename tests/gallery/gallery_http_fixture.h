// The file server tests' fixture: a server on the test's clock, files in a
// temporary folder, the expected response heads, and the check that no log
// line holds a ticket.
#pragma once

#include "gallery/galleryhttp.h"

#include "gallery_http_client.h"
#include "gallery_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace gallerytest {


inline QHostAddress const kLocal(QStringLiteral("127.0.0.1"));
inline QHostAddress const kOther(QStringLiteral("127.0.0.2"));
inline QHostAddress const kLocal6(QStringLiteral("::1"));
inline qint64 const kMinute = 60 * 1000;

inline QByteArray simple(QByteArray const& status, QByteArray const& extra = QByteArray())
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n" + extra
           + "\r\n";
}

inline QByteArray const kNotFound = simple("404 Not Found");
inline QByteArray const kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";

inline QByteArray fileHead(QByteArray const& type, qint64 length, qint64 start = -1, qint64 end = -1, qint64 size = -1)
{
    QByteArray h = start < 0 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
    h += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    if (start >= 0) {
        h += "Content-Range: bytes " + QByteArray::number(start) + "-" + QByteArray::number(end) + "/"
             + QByteArray::number(size) + "\r\n";
    }
    return h + "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Bytes that differ from one place to the next, so a wrong range shows.
inline QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

struct HttpServer : ::testing::Test {
    QTemporaryDir dir;
    qint64 clock = 1'780'000'000'000;
    LogLines log;
    QStringList issued;
    std::unique_ptr<GalleryHttp> http = std::make_unique<GalleryHttp>(nullptr, [this] { return clock; });

    ~HttpServer() override
    {
        http.reset();
        for (QString const& ticket : issued)
            EXPECT_EQ(log.countWith(ticket), 0) << "the log holds a ticket";
        EXPECT_EQ(log.countWith(QStringLiteral("/g/")), 0);
    }

    void listen(QHostAddress const& address = kLocal)
    {
        http->start(address, 0);
        ASSERT_TRUE(http->running());
        ASSERT_NE(http->serverPort(), 0);
    }
    quint16 port() const { return http->serverPort(); }
    QString write(QString const& name, QByteArray const& bytes)
    {
        QString const path = QDir::cleanPath(dir.filePath(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QString ticket(QString const& path, QHostAddress const& peer = kLocal)
    {
        QString const t = http->issue(path, peer);
        EXPECT_EQ(t.size(), 32);
        issued << t;
        return t;
    }
    QString url(QString const& ticket, QString const& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2/g/%3").arg(host).arg(port()).arg(ticket);
    }
    Fetched get(QStringList const& args) { return curl(args, dir.filePath(QStringLiteral("curl.out"))); }
    QByteArray raw(QByteArray const& request, QHostAddress const& from = QHostAddress())
    {
        return exchange(kLocal, port(), request, from);
    }
    QByteArray rawGet(QString const& ticket, QByteArray const& extra = QByteArray())
    {
        return raw("GET /g/" + ticket.toLatin1() + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
    }
};


} // namespace gallerytest
