// The file server with slow and many clients: the four served places and the
// sixteen told to retry, silent and stalled connections and their timers,
// bounded memory on a huge file, files that shrink or are withdrawn during a
// transfer, and clients that leave in the middle.
#include "gallery/galleryhttp_inspector.h"

#include "gallery_http_fixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace gallerytest;

namespace {

// The response head a raw client has received so far (empty until whole).
QByteArray headOf(RawClient const& c)
{
    qsizetype const end = c.received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : c.received.left(end + 4);
}

} // namespace

TEST_F(HttpServer, FourServedSixteenToldToRetryTheRestClosedAndSilentOnesDroppedAfter10s)
{
    listen();
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), pattern(100)));
    GalleryHttpInspector const look(*http);
    QElapsedTimer since;
    since.start();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->connectTo(kLocal, port()));
    }
    ASSERT_TRUE(waitFor([&] { return look.served() == 4; }, 5000));

    // The fifth gets the busy answer at once, before sending anything.
    std::vector<std::unique_ptr<RawClient>> turned;
    for (int i = 0; i < 16; ++i) {
        turned.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(turned.back()->connectTo(kLocal, port()));
        ASSERT_TRUE(turned.back()->waitReceived(kBusy.size(), 1000)) << i;
        EXPECT_EQ(turned.back()->received, kBusy) << i;
    }
    EXPECT_EQ(look.busy(), 16);
    EXPECT_EQ(log.count(QStringLiteral("gallery http: busy (4 connections) \u2014 503")), 16);
    // With sixteen still open, one more is closed without a byte.
    RawClient further;
    ASSERT_TRUE(further.connectTo(kLocal, port()));
    ASSERT_TRUE(further.waitClosed(1000));
    EXPECT_EQ(further.received, QByteArray());
    EXPECT_EQ(look.busy(), 16);

    // The turned-away ones are closed by the server two seconds on.
    for (auto& c : turned) {
        ASSERT_TRUE(c->waitClosed(5000));
        EXPECT_EQ(c->received, kBusy);
    }
    ASSERT_TRUE(waitFor([&] { return look.busy() == 0; }, 2000));
    // The silent ones are dropped after 10 s unanswered, and their places
    // are free again.
    for (auto& c : silent) {
        ASSERT_TRUE(c->waitClosed(13000));
        EXPECT_EQ(c->received, QByteArray());
    }
    EXPECT_GE(since.elapsed(), 9900);
    EXPECT_EQ(look.served(), 0);
    EXPECT_EQ(rawGet(t), fileHead("video/mp4", 100) + pattern(100));
}

TEST_F(HttpServer, AStalledReaderIsDroppedAfterTheIdleTimeWithMemoryBounded)
{
    listen();
    qint64 const size = 4LL << 30;
    QString const path = sparseFile(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), size);
    QString const t = ticket(path);
    GalleryHttpInspector const look(*http);
    // The server drops a connection that makes no progress for 30 s; the test
    // waits for a shorter time of the same rule.
    EXPECT_EQ(look.idleMs(), 30000);
    look.setIdleMs(3000);
    RawClient c;
    ASSERT_TRUE(c.connectTo(kLocal, port(), QHostAddress(), 4096));
    ASSERT_TRUE(waitFor([&] { return look.served() == 1; }, 5000));
    qint64 const before = residentBytes();
    ASSERT_TRUE(c.send("GET /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n"));
    QElapsedTimer stalled;
    stalled.start();
    // It never reads: the server fills what the system takes and its own
    // queue, then waits.
    qint64 peak = before;
    qint64 peakQueued = 0;
    QElapsedTimer sample;
    sample.start();
    bool const dropped = waitFor([&] {
        if (sample.elapsed() >= 100) {
            peak = std::max(peak, residentBytes());
            sample.restart();
        }
        peakQueued = std::max(peakQueued, look.queued());
        return look.served() == 0;
    }, 15000);
    ASSERT_TRUE(dropped);
    EXPECT_GE(stalled.elapsed(), 2900);
    EXPECT_LT(peakQueued, 512 * 1024 + 65536);
    EXPECT_GT(peakQueued, 0);
    // About 1 MiB here; under the address sanitizer freed blocks are held
    // back, about 4 MiB. Without the limit on what waits it would be the
    // file.
    EXPECT_LT(peak - before, 8 * 1024 * 1024);
    std::printf("stalled reader: resident memory grew by %lld KiB, at most %lld KiB queued\n",
                (peak - before) / 1024, peakQueued / 1024);
    // What it got is the start of a body of 4 GiB, then the connection is
    // gone.
    ASSERT_TRUE(c.waitClosed(5000));
    EXPECT_TRUE(c.received.startsWith(fileHead("video/mp4", size)));
    EXPECT_LT(c.received.size(), 64 * 1024 * 1024);
    std::printf("stalled reader: %lld KiB received\n", qint64(c.received.size()) / 1024);
}

TEST_F(HttpServer, AFileTruncatedDuringATransferEndsTheBodyEarly)
{
    listen();
    qint64 const size = 32LL << 20;
    QString const path = sparseFile(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), size);
    QString const t = ticket(path);
    RawClient c;
    ASSERT_TRUE(c.connectTo(kLocal, port(), QHostAddress(), 4096));
    ASSERT_TRUE(c.send("GET /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(waitFor([&] {
        c.poll();
        return !headOf(c).isEmpty() || c.closed;
    }, 5000));
    // Read nothing more until it shrank.
    ASSERT_EQ(headOf(c), fileHead("video/mp4", size));
    ASSERT_TRUE(QFile::resize(path, 1 << 20));
    ASSERT_TRUE(c.waitClosed(20000));
    EXPECT_FALSE(c.reset);
    qint64 const body = c.received.size() - headOf(c).size();
    EXPECT_GE(body, 1 << 20);
    EXPECT_LT(body, size);
    EXPECT_TRUE(waitFor([&] { return GalleryHttpInspector(*http).served() == 0; }, 2000));
}

TEST_F(HttpServer, AClientThatLeavesMidBodyFreesItsPlaceAtOnce)
{
    listen();
    qint64 const size = 64LL << 20;
    QString const path = sparseFile(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), size);
    QString const t = ticket(path);
    GalleryHttpInspector const look(*http);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(kLocal, port(), QHostAddress(), 4096));
        ASSERT_TRUE(clients.back()->send("GET /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(clients.back()->waitReceived(4096, 5000));
    }
    EXPECT_EQ(look.served(), 4);
    clients.front()->close();
    QElapsedTimer freed;
    freed.start();
    ASSERT_TRUE(waitFor([&] { return look.served() == 3; }, 1000));
    EXPECT_LT(freed.elapsed(), 500);
    // The place is taken at once by the next one.
    Fetched const f = get({QStringLiteral("-H"), QStringLiteral("Range: bytes=0-9"), url(t)});
    EXPECT_EQ(f.head, fileHead("video/mp4", 10, 0, 9, size));
    EXPECT_EQ(f.body, QByteArray(10, '\0'));
    EXPECT_EQ(log.countWith(QStringLiteral("busy")), 0);
}

TEST_F(HttpServer, ForgettingAPathCutsItsTransfers)
{
    listen();
    qint64 const size = 64LL << 20;
    QString const big = sparseFile(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), size);
    QString const small = write(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"), pattern(10));
    QString const t = ticket(big);
    QString const other = ticket(small);
    GalleryHttpInspector const look(*http);
    RawClient c;
    ASSERT_TRUE(c.connectTo(kLocal, port(), QHostAddress(), 4096));
    ASSERT_TRUE(c.send("GET /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(c.waitReceived(4096, 5000));
    // Another path does not touch it.
    http->forgetPath(small + QStringLiteral("x"));
    EXPECT_EQ(look.served(), 1);
    http->forgetPath(big);
    EXPECT_EQ(look.served(), 0);
    ASSERT_TRUE(c.waitClosed(5000));
    EXPECT_LT(c.received.size(), size);
    EXPECT_EQ(rawGet(t), kNotFound);
    EXPECT_EQ(rawGet(other), fileHead("video/mp4", 10) + pattern(10));
}
