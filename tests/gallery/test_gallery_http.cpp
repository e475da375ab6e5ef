// The file server over loopback: curl for well-formed requests, bare sockets
// for malformed ones; every response head compared byte for byte. The
// server's clock is the test's, so 15 minutes pass at once. No line of the
// log may hold a ticket.
#include "gallery/galleryhttp.h"
#include "gallery/galleryhttp_inspector.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "gallery_http_fixture.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace gallerytest;


TEST_F(HttpServer, AWholeFileAgainLaterAndItsHead)
{
    listen();
    struct Case {
        char const* name;
        QByteArray type;
    };
    Case const cases[] = {
        {"KORVEL 2026-03-04 10-11-12.mp4", "video/mp4"},
        {"KORVEL Shot 2026-03-04 10-11-12-345.png", "image/png"},
        {"KORVEL window 2026-03-04 10-11-12.JPEG", "image/jpeg"},
        {"notes.bin", "application/octet-stream"},
    };
    qint64 const issuedAt = clock;
    for (Case const& c : cases) {
        clock = issuedAt;
        QByteArray const bytes = pattern(1000);
        QString const t = ticket(write(QString::fromLatin1(c.name), bytes));
        Fetched f = get({url(t)});
        EXPECT_EQ(f.exit, 0) << c.name;
        EXPECT_EQ(f.head, fileHead(c.type, 1000)) << c.name;
        EXPECT_EQ(f.body, bytes) << c.name;
        // 14 minutes on: the same.
        clock = issuedAt + 14 * kMinute;
        f = get({url(t)});
        EXPECT_EQ(f.head, fileHead(c.type, 1000)) << c.name;
        EXPECT_EQ(f.body, bytes) << c.name;
        // HEAD: the same head, no body.
        f = get({QStringLiteral("-I"), url(t)});
        EXPECT_EQ(f.exit, 0) << c.name;
        EXPECT_EQ(f.head, fileHead(c.type, 1000)) << c.name;
        EXPECT_EQ(f.body, QByteArray()) << c.name;
        EXPECT_EQ(raw("HEAD /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n"), fileHead(c.type, 1000)) << c.name;
    }
    EXPECT_GE(log.count(QStringLiteral("gallery http: GET 200 bytes 0-999/1000")), 8);
    EXPECT_GE(log.count(QStringLiteral("gallery http: HEAD 200 bytes 0-999/1000")), 8);
}

TEST_F(HttpServer, MethodsAndRequestLines)
{
    listen();
    QByteArray const bytes = pattern(1000);
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes));
    QByteArray const notAllowed = simple("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
    QByteArray const bad = simple("400 Bad Request");

    // Through curl: the method in lower case, and POST.
    Fetched f = get({QStringLiteral("-X"), QStringLiteral("get"), url(t)});
    EXPECT_EQ(f.head, notAllowed);
    EXPECT_EQ(f.body, QByteArray());
    f = get({QStringLiteral("-d"), QStringLiteral("x=1"), url(t)});
    EXPECT_EQ(f.head, notAllowed);
    // HTTP/1.0 is answered.
    f = get({QStringLiteral("-0"), url(t)});
    EXPECT_EQ(f.head, fileHead("video/mp4", 1000));
    EXPECT_EQ(f.body, bytes);

    QByteArray const target = "/g/" + t.toLatin1();
    struct Case {
        QByteArray request;
        QByteArray answer;
    };
    Case const cases[] = {
        {"GET " + target + " HTTP/2\r\n\r\n", bad},
        {"GET " + target + " HTTP/2.0\r\n\r\n", bad},
        {"GET  " + target + " HTTP/1.1\r\n\r\n", bad},
        {"GET " + target + "  HTTP/1.1\r\n\r\n", bad},
        {"GET " + target + "\r\n\r\n", bad},
        {"GET " + target + " HTTP/1.1 x\r\n\r\n", bad},
        {"GET\t" + target + " HTTP/1.1\r\n\r\n", bad},
        {"\r\n\r\n", bad},
        {"get " + target + " HTTP/1.1\r\n\r\n", notAllowed},
        {"DELETE " + target + " HTTP/1.1\r\n\r\n", notAllowed},
        {"POST " + target + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", notAllowed},
        // Trimmed around the line, bare line feeds, any version 1.x.
        {"  GET " + target + " HTTP/1.1  \r\n\r\n", fileHead("video/mp4", 1000) + bytes},
        {"GET " + target + " HTTP/1.9\r\n\r\n", fileHead("video/mp4", 1000) + bytes},
        {"GET " + target + " HTTP/1.1\r\nrange : bytes=0-1\n\r\n\r\n", fileHead("video/mp4", 2, 0, 1, 1000) + bytes.left(2)},
        // Lines that end in bare line feeds only, or in a mixture.
        {"GET " + target + " HTTP/1.1\nHost: x\n\n", fileHead("video/mp4", 1000) + bytes},
        {"GET " + target + " HTTP/1.1\nRange: bytes=3-4\r\n\n", fileHead("video/mp4", 2, 3, 4, 1000) + bytes.mid(3, 2)},
        {"GET " + target + " HTTP/1.1\r\nHost: x\n\r\n", fileHead("video/mp4", 1000) + bytes},
        {"\n\n", bad},
        // The last Range line counts; a line without a name is no header.
        {"GET " + target + " HTTP/1.1\r\nRange: bytes=0-1\r\nRANGE: bytes=2-3\r\n: bytes=5-5\r\n\r\n",
         fileHead("video/mp4", 2, 2, 3, 1000) + bytes.mid(2, 2)},
    };
    for (Case const& c : cases)
        EXPECT_EQ(raw(c.request), c.answer) << c.request.toStdString();
}

TEST_F(HttpServer, TicketsThatGive404)
{
    listen();
    QString const path = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), pattern(1000));
    qint64 const start = clock;
    QString const expiring = ticket(path);
    QString const forgotten = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"), pattern(10)));
    // The phone keeps a live ticket throughout, so it is answered.
    clock = start + kMinute;
    QString const live = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-14.mp4"), pattern(10)));
    QByteArray const l = live.toLatin1();
    http->forgetPath(QDir::cleanPath(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"))));

    clock = start + 15 * kMinute + 1;
    QByteArray const targets[] = {
        "/g/" + l.left(31),
        "/g/" + l + "A",
        "/g/" + l.left(31) + "+",
        "/g/" + l.left(16) + "/" + l.mid(17),
        "/g/" + l + "?x=1",
        // The last letter changed (to one it is not: tickets are random).
        "/g/" + l.left(31) + (l.endsWith('Z') ? "Y" : "Z"),
        "/g/" + expiring.toLatin1(),
        "/g/" + forgotten.toLatin1(),
        "/etc/passwd",
        "/g/../x",
        "//g/" + l,
        "/g/" + l + "/",
        "http://127.0.0.1:" + QByteArray::number(port()) + "/g/" + l,
        "/g/" + l.left(10) + "%2F" + l.mid(13),
        "/",
    };
    for (QByteArray const& target : targets) {
        EXPECT_EQ(raw("GET " + target + " HTTP/1.1\r\n\r\n"), kNotFound) << target.toStdString();
        EXPECT_EQ(raw("HEAD " + target + " HTTP/1.1\r\n\r\n"), kNotFound) << target.toStdString();
    }
    EXPECT_EQ(rawGet(live), fileHead("video/mp4", 10) + pattern(10));
    EXPECT_GE(log.count(QStringLiteral("gallery http: GET \u2192 404")), int(std::size(targets)));
    EXPECT_GE(log.count(QStringLiteral("gallery http: HEAD \u2192 404")), int(std::size(targets)));
}

TEST_F(HttpServer, RangesOnAThousandBytes)
{
    listen();
    QByteArray const bytes = pattern(1000);
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes));
    QByteArray const unsatisfiable = simple("416 Range Not Satisfiable", "Content-Range: bytes */1000\r\n");
    struct Case {
        char const* range;
        qint64 start; // -1: the whole file with 200, -2: 416
        qint64 end;
    };
    Case const cases[] = {
        {"bytes=0-", 0, 999},
        {"bytes=-100", 900, 999},
        {"bytes=-5000", 0, 999},
        {"bytes=990-5000", 990, 999},
        {"bytes=1000-", -2, 0},
        {"bytes=5-2", -1, 0},
        {"bytes=0-1,5-9", -1, 0},
        {"Bytes=0-9", 0, 9},
        {"items=0-9", -1, 0},
        {"bytes=1-2-3", -1, 0},
        {"bytes=0-123456789012345678901234567890", 0, 999},
        {"bytes=-0", -2, 0},
        {"bytes=1234567890123456789-", -2, 0},
    };
    for (Case const& c : cases) {
        Fetched const f = get({QStringLiteral("-H"), QStringLiteral("Range: %1").arg(QLatin1String(c.range)), url(t)});
        if (c.start == -2) {
            EXPECT_EQ(f.head, unsatisfiable) << c.range;
            EXPECT_EQ(f.body, QByteArray()) << c.range;
        } else if (c.start == -1) {
            EXPECT_EQ(f.head, fileHead("video/mp4", 1000)) << c.range;
            EXPECT_EQ(f.body, bytes) << c.range;
        } else {
            EXPECT_EQ(f.head, fileHead("video/mp4", c.end - c.start + 1, c.start, c.end, 1000)) << c.range;
            EXPECT_EQ(f.body, bytes.mid(c.start, c.end - c.start + 1)) << c.range;
        }
    }
    // A range with HEAD: the head GET would get.
    Fetched const head = get({QStringLiteral("-I"), QStringLiteral("-H"), QStringLiteral("Range: bytes=10-19"), url(t)});
    EXPECT_EQ(head.head, fileHead("video/mp4", 10, 10, 19, 1000));
    EXPECT_EQ(log.count(QStringLiteral("gallery http: GET 206 bytes 900-999/1000")), 1);
    EXPECT_EQ(log.count(QStringLiteral("gallery http: GET range not satisfiable \u2192 416")), 3);
}

TEST_F(HttpServer, AnEmptyFile)
{
    listen();
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), QByteArray()));
    Fetched f = get({url(t)});
    EXPECT_EQ(f.head, fileHead("video/mp4", 0));
    EXPECT_EQ(f.body, QByteArray());
    for (char const* range : {"bytes=0-", "bytes=0-0", "bytes=-1"}) {
        f = get({QStringLiteral("-H"), QStringLiteral("Range: %1").arg(QLatin1String(range)), url(t)});
        EXPECT_EQ(f.head, simple("416 Range Not Satisfiable", "Content-Range: bytes */0\r\n")) << range;
    }
}

TEST_F(HttpServer, TheRequestHeadLimit)
{
    listen();
    QByteArray const bytes = pattern(1000);
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes));
    QByteArray const line = "GET /g/" + t.toLatin1() + " HTTP/1.1\r\nX-Pad: ";
    // 8193 bytes and no blank line.
    QByteArray const tooLong = line + QByteArray(8193 - line.size(), 'a');
    ASSERT_EQ(tooLong.size(), 8193);
    EXPECT_EQ(raw(tooLong), simple("431 Request Header Fields Too Large"));
    // 8192 bytes that end with the blank line.
    QByteArray const justFits = line + QByteArray(8192 - line.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(justFits.size(), 8192);
    EXPECT_EQ(raw(justFits), fileHead("video/mp4", 1000) + bytes);
    // The blank line arriving in pieces.
    RawClient c;
    ASSERT_TRUE(c.connectTo(kLocal, port()));
    for (QByteArray const& piece : {"GET /g/" + t.toLatin1() + " HTTP/1.1\r", QByteArray("\n\r"), QByteArray("\n")}) {
        ASSERT_TRUE(c.send(piece));
        spin(20);
    }
    ASSERT_TRUE(c.waitClosed(5000));
    EXPECT_EQ(c.received, fileHead("video/mp4", 1000) + bytes);
}

TEST_F(HttpServer, StartingAgainAndStopping)
{
    listen();
    EXPECT_EQ(log.count(QStringLiteral("gallery http: listening on 127.0.0.1:%1").arg(port())), 1);
    quint16 const first = port();
    QString const path = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), pattern(100));
    QString const kept = ticket(path);
    // The same requested port: nothing changes.
    http->start(kLocal, 0);
    EXPECT_EQ(port(), first);
    EXPECT_EQ(get({url(kept)}).body, pattern(100));
    EXPECT_EQ(log.countWith(QStringLiteral("gallery http: listening")), 1);

    // Another port (the one bound before, now asked for by number): the
    // tickets are gone, so this peer holds none and is not answered.
    http->start(kLocal, first);
    ASSERT_TRUE(http->running());
    EXPECT_EQ(port(), first);
    EXPECT_EQ(log.count(QStringLiteral("gallery http: stopped")), 1);
    EXPECT_EQ(GalleryHttpInspector(*http).tickets(), 0);
    EXPECT_EQ(rawGet(kept), QByteArray());
    QString const fresh = ticket(path);
    EXPECT_EQ(rawGet(kept), kNotFound);
    EXPECT_EQ(rawGet(fresh), fileHead("video/mp4", 100) + pattern(100));

    // Stop and start: the old ticket is dead.
    http->stop();
    EXPECT_FALSE(http->running());
    EXPECT_EQ(http->serverPort(), 0);
    EXPECT_EQ(log.count(QStringLiteral("gallery http: stopped")), 2);
    http->stop();
    EXPECT_EQ(log.count(QStringLiteral("gallery http: stopped")), 2);
    listen();
    QString const another = ticket(path);
    EXPECT_EQ(rawGet(fresh), kNotFound);
    EXPECT_EQ(rawGet(another), fileHead("video/mp4", 100) + pattern(100));
}

TEST_F(HttpServer, APortThatIsTaken)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(kLocal, 0));
    http->start(kLocal, taken.serverPort());
    EXPECT_FALSE(http->running());
    EXPECT_EQ(http->serverPort(), 0);
    QString const line = log.find(QStringLiteral("gallery http: can't listen on port"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("gallery http: can't listen on port %1: ").arg(taken.serverPort())))
        << line.toStdString();
    EXPECT_GT(line.size(), QStringLiteral("gallery http: can't listen on port %1: ").arg(taken.serverPort()).size());
    // A later start on a free port works.
    listen();
}

TEST_F(HttpServer, OverIPv6AndOnADualStackServer)
{
    listen(kLocal6);
    QByteArray const bytes = pattern(1000);
    QString const path = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes);
    QString const t6 = ticket(path, kLocal6);
    Fetched f = get({QStringLiteral("-g"), url(t6, QStringLiteral("[::1]"))});
    EXPECT_EQ(f.head, fileHead("video/mp4", 1000));
    EXPECT_EQ(f.body, bytes);

    // Listening on every address (port 0 again: stopped first, as the same
    // requested port would keep the server as it is): an IPv4 phone arrives
    // as a mapped IPv6 address and is still itself.
    http->stop();
    http->start(QHostAddress::Any, 0);
    ASSERT_TRUE(http->running());
    QString const t4 = ticket(path, kLocal);
    QString const other6 = ticket(path, kLocal6);
    f = get({url(t4)});
    EXPECT_EQ(f.head, fileHead("video/mp4", 1000));
    EXPECT_EQ(f.body, bytes);
    // The ::1 ticket from 127.0.0.1: not this phone.
    f = get({url(other6)});
    EXPECT_EQ(f.head, kNotFound);
    f = get({QStringLiteral("-g"), url(other6, QStringLiteral("[::1]"))});
    EXPECT_EQ(f.body, bytes);
}

TEST_F(HttpServer, AnotherAddressGetsNoFile)
{
    listen();
    QByteArray const bytes = pattern(1000);
    QString const path = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes);
    QString const t = ticket(path, kLocal);
    // 127.0.0.2 holds no ticket: closed unanswered.
    Fetched f = get({QStringLiteral("--interface"), kOther.toString(), url(t)});
    EXPECT_NE(f.exit, 0);
    EXPECT_EQ(f.head, QByteArray());
    EXPECT_EQ(f.body, QByteArray());
    // With a ticket of its own it is answered, but not with this one.
    QString const own = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"), pattern(5)), kOther);
    f = get({QStringLiteral("--interface"), kOther.toString(), url(t)});
    EXPECT_EQ(f.head, kNotFound);
    f = get({QStringLiteral("--interface"), kOther.toString(), url(own)});
    EXPECT_EQ(f.body, pattern(5));
    f = get({url(t)});
    EXPECT_EQ(f.body, bytes);
}

TEST_F(HttpServer, IdleStrangersDoNotKeepThePhoneFromItsFile)
{
    listen();
    QByteArray const bytes = pattern(1000);
    QString const t = ticket(write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), bytes));
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 50; ++i) {
        strangers.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(strangers.back()->connectTo(kLocal, port(), kOther)) << i;
    }
    // All closed at once, without a byte, taking no place.
    for (auto& s : strangers) {
        ASSERT_TRUE(s->waitClosed(5000));
        EXPECT_EQ(s->received, QByteArray());
    }
    GalleryHttpInspector const look(*http);
    EXPECT_EQ(look.served(), 0);
    EXPECT_EQ(look.busy(), 0);
    // They come back, and the phone is served all the same.
    for (auto& s : strangers)
        ASSERT_TRUE(s->connectTo(kLocal, port(), kOther));
    Fetched const f = get({url(t)});
    EXPECT_EQ(f.head, fileHead("video/mp4", 1000));
    EXPECT_EQ(f.body, bytes);
    EXPECT_EQ(look.busy(), 0);
    EXPECT_EQ(log.countWith(QStringLiteral("busy")), 0);
}

namespace {

// Writes a file outside the catalogue's helpers (any name, any folder).
void put(QString const& path, QByteArray const& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST_F(HttpServer, OnlyARegularFileIsServed)
{
    listen();
    QTemporaryDir outside;
    QString const secret = QDir(outside.path()).filePath(QStringLiteral("secret.txt"));
    put(secret, "secret");
    QString const clip = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), pattern(100));
    QString const t = ticket(clip);
    EXPECT_EQ(rawGet(t), fileHead("video/mp4", 100) + pattern(100));

    // Swapped for a link to a file outside the gallery.
    ASSERT_TRUE(QFile::remove(clip));
    ASSERT_TRUE(QFile::link(secret, clip));
    EXPECT_EQ(rawGet(t), kNotFound);
    // Gone, a folder, a FIFO (answered at once, not waiting for a writer).
    ASSERT_TRUE(QFile::remove(clip));
    EXPECT_EQ(rawGet(t), kNotFound);
    ASSERT_TRUE(QDir().mkdir(clip));
    EXPECT_EQ(rawGet(t), kNotFound);
    ASSERT_TRUE(QDir().rmdir(clip));
    ASSERT_EQ(::mkfifo(QFile::encodeName(clip).constData(), 0600), 0);
    EXPECT_EQ(rawGet(t), kNotFound);
}

TEST_F(HttpServer, ATicketServesTheFileItWasIssuedForAndNoOther)
{
    listen();
    QTemporaryDir outside;
    QString const secret = QDir(outside.path()).filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
    put(secret, "secret");
    // A capture in a folder of its own, so the folder can be swapped.
    QString const folder = dir.filePath(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString const clip = QDir(folder).filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
    put(clip, pattern(100));
    QString const t = ticket(clip);
    EXPECT_EQ(rawGet(t), fileHead("video/mp4", 100) + pattern(100));

    // The parent folder replaced by a link to another folder.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("clips.old"))));
    ASSERT_TRUE(QFile::link(outside.path(), folder));
    EXPECT_EQ(rawGet(t), kNotFound);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("clips.old")), folder));
    EXPECT_EQ(rawGet(t), fileHead("video/mp4", 100) + pattern(100));

    // A hard link to an outside file in its place.
    QString const kept = dir.filePath(QStringLiteral("kept.mp4"));
    ASSERT_TRUE(QFile::rename(clip, kept));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(clip).constData()), 0);
    EXPECT_EQ(rawGet(t), kNotFound);
    ASSERT_TRUE(QFile::remove(clip));

    // Another regular file renamed into place, even with the same bytes.
    QString const other = dir.filePath(QStringLiteral("other.mp4"));
    put(other, pattern(100));
    ASSERT_TRUE(QFile::rename(other, clip));
    EXPECT_EQ(rawGet(t), kNotFound);
    ASSERT_TRUE(QFile::remove(clip));

    // The file itself, renamed back, is served again.
    ASSERT_TRUE(QFile::rename(kept, clip));
    EXPECT_EQ(rawGet(t), fileHead("video/mp4", 100) + pattern(100));
    // Nothing to stand for: no ticket.
    EXPECT_TRUE(http->issue(dir.filePath(QStringLiteral("missing.mp4")), kLocal).isEmpty());
    EXPECT_TRUE(http->issue(folder, kLocal).isEmpty());
}

TEST_F(HttpServer, ScansThatLoseAFileWithdrawItsTickets)
{
    listen();
    QString const a = write(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), pattern(100));
    QString const b = write(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"), pattern(200));
    dateFile(a, 3600 * 1000);
    dateFile(b, 3600 * 1000);
    clearData();
    auto model = std::make_unique<GalleryModel>([this] { return QList<QString>{dir.path()}; });
    model->setHttp(http.get());
    EXPECT_EQ(GalleryModelInspector(*model).http(), http.get());
    ASSERT_EQ(model->totalCount(), 2);
    QString const ta = ticket(a);
    QString const tb = ticket(b);

    // A scan that changes nothing keeps both.
    model->scan();
    EXPECT_EQ(GalleryHttpInspector(*http).tickets(), 2);
    // a leaves the folder: its ticket goes with the scan that drops it.
    ASSERT_TRUE(QFile::rename(a, dir.filePath(QStringLiteral("elsewhere.bin"))));
    model->scan();
    ASSERT_EQ(model->totalCount(), 1);
    EXPECT_EQ(GalleryHttpInspector(*http).tickets(), 1);
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("elsewhere.bin")), a));
    EXPECT_EQ(rawGet(ta), kNotFound);
    EXPECT_EQ(rawGet(tb), fileHead("video/mp4", 200) + pattern(200));

    // The server may go first.
    http.reset();
    EXPECT_EQ(GalleryModelInspector(*model).http(), nullptr);
    ASSERT_TRUE(QFile::remove(b));
    model->scan();
    EXPECT_EQ(model->totalCount(), 1);
    model.reset();
    clearData();
}

TEST_F(HttpServer, AClientThatEndsItsSideAfterTheRequestGetsTheWholeAnswer)
{
    listen();
    qint64 const size = 32LL << 20;
    QString const t = ticket(sparseFile(dir.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), size));
    struct Case {
        QByteArray request;
        QByteArray head;
        qint64 body;
    } const cases[] = {
        {"GET /g/" + t.toLatin1() + " HTTP/1.1\r\n\r\n", fileHead("video/mp4", size), size},
        {"GET /g/" + t.toLatin1() + " HTTP/1.1\r\nRange: bytes=-1000\r\n\r\n",
         fileHead("video/mp4", 1000, size - 1000, size - 1, size), 1000},
        {"GET /g/" + QByteArray(32, 'A') + " HTTP/1.1\r\n\r\n", kNotFound, 0},
    };
    for (Case const& c : cases) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(kLocal, port()));
        ASSERT_TRUE(client.send(c.request));
        ASSERT_TRUE(client.shutdownWrite());
        ASSERT_TRUE(client.waitClosed(20000));
        EXPECT_FALSE(client.reset);
        EXPECT_EQ(client.received.left(c.head.size()), c.head);
        EXPECT_EQ(client.received.size() - c.head.size(), c.body);
    }
}
