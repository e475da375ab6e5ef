// The phone remote's gallery commands, each checked on the acknowledgement the
// phone would get (the reply without "t", "id" and "ok", or "err"): list pages
// and their frame fit, thumbnails, download addresses served over loopback,
// pictures in parts, deletion, waveforms, cuts and frames.
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "clipedit_test_util.h"
#include "gallery_http_client.h"
#include "gallery_test_util.h"
#include "swapped_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

QString const kClip = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");
QString const kShot = QStringLiteral("KORVEL Shot 2026-03-04 10-11-13.png");
QString const kCover = QStringLiteral("KORVEL 2026-03-04 10-11-12 (cover).jpg");

QString trashFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash"; }

// A picture of random pixels, which JPEG compresses badly.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    return image;
}

// Every channel of every pixel 0 or 255: JPEG's worst case.
QImage binaryNoise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(11);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            quint32 const bits = rng.generate();
            line[x] = 0xff000000u | (bits & 1 ? 0xff0000u : 0) | (bits & 2 ? 0xff00u : 0) | (bits & 4 ? 0xffu : 0);
        }
    }
    return image;
}

QImage decodeJpeg(QByteArray const& bytes)
{
    QImage image;
    image.loadFromData(bytes, "JPG");
    return image;
}

struct Ack {
    QJsonObject frame; // as the phone gets it
    qsizetype bytes = 0;
    QString err() const { return frame.value("err").toString(); }
    bool ok() const { return frame.value("ok").toBool(); }
};

struct Deck : ::testing::Test {
    QTemporaryDir folder;
    QTemporaryDir scratch;
    std::unique_ptr<GalleryHttp> http = std::make_unique<GalleryHttp>();
    std::unique_ptr<GalleryModel> model;
    LogLines log;
    QList<QJsonObject> pushes;

    Deck()
    {
        clearData();
        QString const path = folder.path();
        model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
        model->setHttp(http.get());
        QObject::connect(model.get(), &GalleryModel::deckPush, [this](QJsonObject const& m) { pushes << m; });
    }
    ~Deck() override
    {
        model.reset();
        http.reset();
        clearData();
    }

    // The Deck server's acknowledgement of the command, message number 7.
    Ack cmd(QString const& action, QJsonObject args = {}, bool lan = true, QString const& local = "127.0.0.1",
            QString const& peer = "127.0.0.1")
    {
        args.insert("t", "cmd");
        args.insert("id", 7);
        args.insert("a", action);
        QJsonObject reply{{"t", "x"}, {"id", "x"}, {"ok", "x"}};
        QString const error = model->command(action, args, lan, lan ? local : QString(), lan ? peer : QString(), &reply);
        QJsonObject frame{{"t", "ack"}, {"id", 7}, {"ok", error.isEmpty()}};
        if (error.isEmpty()) {
            for (auto it = reply.begin(); it != reply.end(); ++it) {
                if (it.key() != "t" && it.key() != "id" && it.key() != "ok")
                    frame.insert(it.key(), it.value());
            }
        } else {
            frame.insert("err", error);
        }
        return Ack{frame, QJsonDocument(frame).toJson(QJsonDocument::Compact).size()};
    }
    Ack onFile(QString const& action, QString const& id, QJsonObject args = {})
    {
        args.insert("file", id);
        return cmd(action, args);
    }

    QString add(QString const& name, qint64 bytes = 1000, qint64 ageMs = 3600 * 1000)
    {
        return writeFile(folder.filePath(name), bytes, ageMs);
    }
    QString addPicture(QString const& name, QImage const& image, qint64 ageMs = 3600 * 1000)
    {
        QString const p = folder.filePath(name);
        EXPECT_TRUE(image.save(p));
        dateFile(p, ageMs);
        return p;
    }
    QString addClip(QString const& name, int seconds, QStringList const& tracks)
    {
        QString const p = folder.filePath(name);
        EXPECT_TRUE(cliptest::makeClip(p, seconds, tracks));
        dateFile(p, 3600 * 1000);
        return p;
    }
    // Writes the media facts the cache would hold for the file (and a
    // thumbnail, so nothing is made again).
    void writeMeta(QString const& path, QJsonObject const& meta)
    {
        QFileInfo const info(path);
        QString const key = gallery::thumbKey(QDir::cleanPath(info.absoluteFilePath()), info.size(),
                                              info.lastModified().toMSecsSinceEpoch());
        QDir().mkpath(QFileInfo(model->metaPath(key)).absolutePath());
        ASSERT_TRUE(GalleryModel::writeFile(model->metaPath(key), QJsonDocument(meta).toJson()));
        ASSERT_TRUE(GalleryModel::writeFile(model->thumbPath(key), GalleryModel::jpeg(noise(16, 9), 80)));
    }
    GalleryModel::Item item(QString const& path)
    {
        GalleryModel::Item const* i = GalleryModelInspector(*model).item(QDir::cleanPath(path));
        EXPECT_NE(i, nullptr) << path.toStdString();
        return i ? *i : GalleryModel::Item();
    }
    QString idOf(QString const& path) { return item(path).id; }
    void settle()
    {
        // The workers' last reports are posted before they finish.
        EXPECT_TRUE(waitFor([&] { return GalleryModelInspector(*model).runningWorkers() == 0; }));
        QCoreApplication::processEvents();
    }
    static QStringList ids(Ack const& a)
    {
        QStringList out;
        for (QJsonValue const& v : a.frame.value("items").toArray())
            out << v.toObject().value("id").toString();
        return out;
    }
};

// ---------------------------------------------------------------------------
// gallery.list

TEST_F(Deck, ListPageSizesKindsAndPages)
{
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("KORVEL 2026-03-04 10-11-%1.mp4").arg(i, 2, 10, QChar('0')), 100, 3600 * 1000 + i * 1000);
    add(kShot, 100, 100 * 1000 * 1000);
    add(kCover, 100, 101 * 1000 * 1000);
    model->refresh();
    settle();

    struct {
        QJsonValue n;
        int count;
        bool more;
    } const sizes[] = {{0, 1, true}, {-5, 1, true}, {2.5, 1, true}, {100, 30, true}, {QJsonValue(QJsonValue::Undefined), 30, true}};
    for (auto const& c : sizes) {
        QJsonObject args;
        if (!c.n.isUndefined())
            args.insert("n", c.n);
        Ack const a = cmd("gallery.list", args);
        EXPECT_TRUE(a.ok()) << c.n.toDouble();
        EXPECT_EQ(a.frame.value("items").toArray().size(), c.count) << c.n.toDouble();
        EXPECT_EQ(a.frame.value("more").toBool(), c.more);
    }

    for (QJsonValue const bad : {QJsonValue("Clip"), QJsonValue(1), QJsonValue("clips")})
        EXPECT_EQ(cmd("gallery.list", {{"kind", bad}}).err(), "bad_args");
    EXPECT_EQ(cmd("gallery.list", {{"n", "3"}}).err(), "bad_args");
    EXPECT_EQ(cmd("gallery.list", {{"before", 3}}).err(), "bad_args");
    // The first failing check decides: a bad kind before an unknown "before".
    EXPECT_EQ(cmd("gallery.list", {{"kind", "Shot"}, {"before", "x"}}).err(), "bad_args");

    Ack const shots = cmd("gallery.list", {{"kind", "shot"}});
    QJsonArray const shotItems = shots.frame.value("items").toArray();
    ASSERT_EQ(shotItems.size(), 2);
    for (QJsonValue const& v : shotItems)
        EXPECT_EQ(v.toObject().value("kind"), "shot");
    EXPECT_FALSE(shotItems.at(0).toObject().contains("cover"));
    EXPECT_EQ(shotItems.at(1).toObject().value("cover"), true);
    Ack const covers = cmd("gallery.list", {{"kind", "cover"}});
    ASSERT_EQ(ids(covers), QStringList{idOf(folder.filePath(kCover))});
    EXPECT_EQ(cmd("gallery.list", {{"kind", "clip"}, {"n", 50}}).frame.value("items").toArray().size(), 30);

    Ack const last = cmd("gallery.list", {{"before", idOf(folder.filePath(kCover))}});
    EXPECT_TRUE(last.ok());
    EXPECT_TRUE(last.frame.value("items").toArray().isEmpty());
    EXPECT_EQ(last.frame.value("more"), false);
    EXPECT_EQ(cmd("gallery.list", {{"before", "AAAAAAAAAAAAAAAAAAAAAA"}}).err(), "unknown_id");
    EXPECT_EQ(cmd("gallery.list", {{"before", ""}}).frame.value("items").toArray().size(), 30);

    // Pages joined list every item once, in the catalogue's order.
    QStringList all;
    QString before;
    for (int page = 0; page < 20; ++page) {
        QJsonObject args{{"n", 7}};
        if (!before.isEmpty())
            args.insert("before", before);
        Ack const a = cmd("gallery.list", args);
        ASSERT_TRUE(a.ok());
        all += ids(a);
        if (!a.frame.value("more").toBool())
            break;
        before = all.last();
    }
    QStringList expected;
    for (GalleryModel::Item const& i : GalleryModelInspector(*model).items())
        expected << i.id;
    EXPECT_EQ(all, expected);
    EXPECT_EQ(all.size(), 42);
}

TEST_F(Deck, ListItemFields)
{
    QString const bare = add("KORVEL 2026-03-04 10-11-01.mp4", 1234, 3600 * 1000);
    QString const known = add("KORVEL Replay " + QString(90, QChar(0x00e9)) + ".mp4", 99, 7200 * 1000);
    QString const shot = addPicture(kShot, noise(64, 36), 9000 * 1000);
    writeMeta(known, {{"w", 1920}, {"h", 1080}, {"ms", 61000}, {"fps", 59.5}, {"markers", QJsonArray{1500, 3000}}});
    model->noteSaved(known, QString(50, QChar('G')));
    model->refresh();
    settle();

    Ack const a = cmd("gallery.list");
    QJsonArray const items = a.frame.value("items").toArray();
    ASSERT_EQ(items.size(), 3);
    QJsonObject const b = items.at(0).toObject();
    qint64 const mtime = QFileInfo(bare).lastModified().toMSecsSinceEpoch();
    EXPECT_EQ(b, (QJsonObject{{"id", idOf(bare)},
                              {"kind", "clip"},
                              {"name", "KORVEL 2026-03-04 10-11-01.mp4"},
                              {"bytes", 1234},
                              {"w", 0},
                              {"h", 0},
                              {"t", double(mtime / 1000)},
                              {"ms", 0}}));
    QJsonObject const k = items.at(1).toObject();
    EXPECT_EQ(k.value("name").toString(), ("KORVEL Replay " + QString(90, QChar(0x00e9))).left(80));
    EXPECT_EQ(k.value("game").toString(), QString(40, QChar('G')));
    EXPECT_EQ(k.value("kind"), "replay");
    EXPECT_EQ(k.value("w"), 1920);
    EXPECT_EQ(k.value("ms"), 61000);
    EXPECT_EQ(k.value("fps"), 60);
    EXPECT_EQ(k.value("markers"), (QJsonArray{1500, 3000}));
    QJsonObject const s = items.at(2).toObject();
    EXPECT_EQ(s.value("kind"), "shot");
    EXPECT_EQ(s.value("w"), 64);
    EXPECT_EQ(s.value("h"), 36);
    EXPECT_FALSE(s.contains("ms"));
    EXPECT_FALSE(s.contains("fps"));
    EXPECT_FALSE(s.contains("cover"));
}

TEST_F(Deck, ListFitsOneFrame)
{
    // Names and games of three-byte characters with markers: 30 such items
    // are far more than one frame holds.
    QJsonArray markers;
    for (int m = 0; m < 20; ++m)
        markers.append(1000000 + m * 1000);
    for (int i = 0; i < 31; ++i) {
        QString const name = QStringLiteral("KORVEL 2026-03-04 10-11-%1 ").arg(i, 2, 10, QChar('0'))
                             + QString(70, QChar(0x20ac)) + ".mp4";
        QString const p = add(name, 100, 3600 * 1000 + i * 1000);
        writeMeta(p, {{"w", 1920}, {"h", 1080}, {"ms", 600000}, {"fps", 60}, {"markers", markers}});
        model->noteSaved(p, QString(60, QChar(0x20ac)));
    }
    model->refresh();
    settle();

    {
        Ack const a = cmd("gallery.list", {{"n", 30}});
        ASSERT_TRUE(a.ok());
        int const n = int(a.frame.value("items").toArray().size());
        EXPECT_GT(n, 0);
        EXPECT_LT(n, 30);
        EXPECT_TRUE(a.frame.value("more").toBool());
        // Also with the longest message number the phone may use.
        QJsonObject widest = a.frame;
        widest.insert("id", 2147483647);
        EXPECT_LE(QJsonDocument(widest).toJson(QJsonDocument::Compact).size(), 12288);
        // One item more would not have fitted.
        QJsonArray more = a.frame.value("items").toArray();
        Ack const next = cmd("gallery.list", {{"n", 1}, {"before", more.last().toObject().value("id")}});
        more.append(next.frame.value("items").toArray().at(0));
        widest.insert("items", more);
        EXPECT_GT(QJsonDocument(widest).toJson(QJsonDocument::Compact).size(), 12288);
    }
}

// ---------------------------------------------------------------------------
// gallery.thumb

TEST_F(Deck, ThumbFitsAFrameAndComesFromThePhoneCache)
{
    QString const p = addPicture(kShot, noise(1920, 1080));
    model->refresh();
    settle();
    GalleryModel::Item const it = item(p);
    ASSERT_TRUE(it.hasThumb);
    // A cached thumbnail of black and white noise, which no quality at
    // 240 px brings under the limit.
    ASSERT_TRUE(GalleryModel::writeFile(model->thumbPath(it.key), GalleryModel::jpeg(binaryNoise(240, 240), 100)));

    Ack const a = onFile("gallery.thumb", it.id);
    ASSERT_TRUE(a.ok()) << a.err().toStdString();
    QString const img = a.frame.value("img").toString();
    EXPECT_LE(img.size(), 9216);
    QImage const decoded = decodeJpeg(QByteArray::fromBase64(img.toLatin1()));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_LE(qMax(decoded.width(), decoded.height()), 240);
    // Noise at 240 px does not fit at any quality: the ladder made it smaller.
    EXPECT_LT(decoded.width(), 240);
    EXPECT_EQ(a.frame.keys(), (QStringList{"id", "img", "ok", "t"}));

    ASSERT_TRUE(QFile::remove(model->thumbPath(it.key)));
    EXPECT_EQ(onFile("gallery.thumb", it.id).frame.value("img").toString(), img);
    EXPECT_TRUE(GalleryModelInspector(*model).phoneThumbCached(it.key));
}

TEST_F(Deck, ThumbOfAPlainPictureKeepsItsSize)
{
    QImage flat(320, 180, QImage::Format_RGB32);
    flat.fill(QColor(30, 90, 160));
    QString const p = addPicture(kShot, flat);
    model->refresh();
    settle();
    Ack const a = onFile("gallery.thumb", idOf(p));
    ASSERT_TRUE(a.ok());
    QImage const decoded = decodeJpeg(QByteArray::fromBase64(a.frame.value("img").toString().toLatin1()));
    EXPECT_EQ(decoded.size(), QSize(240, 135));
}

TEST_F(Deck, ThumbIsMadeWhenMissingAndTheListLearnsIt)
{
    QString const p = addPicture(kShot, noise(400, 300));
    model->refresh();
    settle();
    GalleryModelInspector::dropThumb(*model, QDir::cleanPath(p));
    int const row = model->indexOf(idOf(p));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(model->data(model->index(row), GalleryModel::ThumbRole).toUrl().isEmpty());
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    Ack const a = onFile("gallery.thumb", idOf(p));
    ASSERT_TRUE(a.ok()) << a.err().toStdString();
    EXPECT_TRUE(item(p).hasThumb);
    EXPECT_TRUE(QFile::exists(model->thumbPath(item(p).key)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model->data(model->index(row), GalleryModel::ThumbRole).toUrl().isEmpty());
    EXPECT_EQ(item(p).meta.w, 400);
}

TEST_F(Deck, ThumbOfABrokenFileIsNotDecodedAgain)
{
    QString const p = add(kShot, 500);
    model->refresh();
    settle();
    ASSERT_FALSE(item(p).hasThumb);
    int const before = log.countWith("gallery: no thumbnail for");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(onFile("gallery.thumb", idOf(p)).err(), "no_thumb");
    EXPECT_EQ(log.countWith("gallery: no thumbnail for"), before);
    EXPECT_FALSE(GalleryModelInspector(*model).phoneThumbCached(item(p).key));

    // Made within the call and failing there: also not tried again.
    QString const q = add("KORVEL Shot 2026-03-04 10-11-14.png", 500);
    model->refresh();
    settle();
    GalleryModelInspector::dropThumb(*model, QDir::cleanPath(q));
    int const start = log.countWith("gallery: no thumbnail for");
    EXPECT_EQ(onFile("gallery.thumb", idOf(q)).err(), "no_thumb");
    EXPECT_EQ(onFile("gallery.thumb", idOf(q)).err(), "no_thumb");
    EXPECT_EQ(log.countWith("gallery: no thumbnail for"), start + 1);

    for (QJsonValue const bad : {QJsonValue(), QJsonValue(5), QJsonValue("short"), QJsonValue("AAAAAAAAAAAAAAAAAAAAAA")}) {
        QJsonObject args;
        if (!bad.isUndefined())
            args.insert("file", bad);
        EXPECT_EQ(cmd("gallery.thumb", args).err(), "unknown_id");
    }
}

// ---------------------------------------------------------------------------
// gallery.open

TEST_F(Deck, OpenGivesADownloadForThePhoneOnly)
{
    QByteArray content;
    for (int i = 0; i < 50000; ++i)
        content += char(i % 251);
    QString const p = folder.filePath(kClip);
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    dateFile(p, 3600 * 1000);
    QString const shot = add(kShot);
    model->refresh();
    settle();
    QString const id = idOf(p);

    // Through the relay the identifier is checked first.
    EXPECT_EQ(cmd("gallery.open", {{"file", "AAAAAAAAAAAAAAAAAAAAAA"}}, false).err(), "unknown_id");
    EXPECT_EQ(cmd("gallery.open", {{"file", id}}, false).err(), "lan_only");
    EXPECT_EQ(cmd("gallery.open", {{"file", id}}).err(), "unavailable");

    http->start(QHostAddress::LocalHostIPv6, 0);
    ASSERT_TRUE(http->running());
    EXPECT_EQ(cmd("gallery.open", {{"file", id}}, true, QString()).err(), "unavailable");
    Ack const a = cmd("gallery.open", {{"file", id}}, true, "::1", "::1");
    ASSERT_TRUE(a.ok()) << a.err().toStdString();
    QString const url = a.frame.value("url").toString();
    QString const prefix = QStringLiteral("http://[::1]:%1/g/").arg(http->serverPort());
    ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
    QString const ticket = url.mid(prefix.size());
    EXPECT_EQ(ticket.size(), 32);
    EXPECT_EQ(a.frame.value("mime"), "video/mp4");
    EXPECT_EQ(log.countWith("gallery: phone opens " + kClip + " (LAN, 15 min)"), 1);

    Fetched const whole = curl({"-g", url}, scratch.filePath("whole"));
    EXPECT_EQ(whole.exit, 0);
    EXPECT_TRUE(whole.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(whole.body, content);
    Fetched const range = curl({"-g", "-r", "100-199", url}, scratch.filePath("range"));
    EXPECT_TRUE(range.head.startsWith("HTTP/1.1 206"));
    EXPECT_EQ(range.body, content.mid(100, 100));

    // A ticket for another phone's address serves nobody else, also not a
    // phone that holds a ticket of its own.
    http->stop();
    http->start(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(cmd("gallery.open", {{"file", idOf(shot)}}, true, "127.0.0.1", "127.0.0.1").ok());
    Ack const other = cmd("gallery.open", {{"file", id}}, true, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.frame.value("url").toString().startsWith(
        QStringLiteral("http://127.0.0.1:%1/g/").arg(http->serverPort())));
    Fetched const refused = curl({other.frame.value("url").toString()}, scratch.filePath("refused"));
    EXPECT_TRUE(refused.head.startsWith("HTTP/1.1 404")) << refused.head.toStdString();
    EXPECT_TRUE(refused.body.isEmpty());

    http->stop();
    EXPECT_EQ(cmd("gallery.open", {{"file", id}}).err(), "unavailable");
    EXPECT_EQ(log.countWith(ticket), 0);
    EXPECT_EQ(log.countWith(other.frame.value("url").toString().right(32)), 0);
}

// ---------------------------------------------------------------------------
// gallery.image

TEST_F(Deck, ImageInPartsPreparedOnce)
{
    QString const clip = add(kClip);
    QString const p = addPicture(kShot, binaryNoise(1600, 900));
    model->refresh();
    settle();
    QString const id = idOf(p);

    EXPECT_EQ(onFile("gallery.image", idOf(clip)).err(), "not_image");
    EXPECT_EQ(onFile("gallery.image", id, {{"part", 1.5}}).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.image", id, {{"part", "1"}}).err(), "bad_args");
    EXPECT_EQ(log.countWith("gallery: image for phone"), 0);

    Ack const first = onFile("gallery.image", id);
    ASSERT_TRUE(first.ok()) << first.err().toStdString();
    int const parts = first.frame.value("parts").toInt();
    qsizetype const bytes = GalleryModelInspector(*model).phoneImageBytes();
    EXPECT_EQ(parts, int((bytes + 6911) / 6912));
    EXPECT_EQ(first.frame.value("part"), 0);
    EXPECT_EQ(onFile("gallery.image", id, {{"part", parts}}).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.image", id, {{"part", -1}}).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.image", id, {{"part", 1e12}}).err(), "bad_args");

    QByteArray joined;
    for (int part = 0; part < parts; ++part) {
        Ack const a = onFile("gallery.image", id, {{"part", part}});
        ASSERT_TRUE(a.ok());
        EXPECT_EQ(a.frame.value("parts"), parts);
        QString const data = a.frame.value("data").toString();
        EXPECT_LE(data.size(), 9216);
        EXPECT_LE(a.bytes, 12288);
        joined += QByteArray::fromBase64(data.toLatin1());
    }
    EXPECT_EQ(joined.size(), bytes);
    QImage const decoded = decodeJpeg(joined);
    EXPECT_EQ(decoded.size(), QSize(1600, 900));
    EXPECT_EQ(log.countWith("gallery: image for phone " + kShot + " (1600x900, "), 1);

    // Such noise is well above 700 KB at 82: it went at 65.
    QImageReader reader(p);
    reader.setScaledSize(QSize(1600, 900));
    QImage const scaled = reader.read();
    ASSERT_GT(GalleryModel::jpeg(scaled, 82).size(), 716800);
    EXPECT_EQ(joined, GalleryModel::jpeg(scaled, 65));

    // The prepared picture goes when its item leaves the catalogue.
    ASSERT_TRUE(QFile::remove(p));
    model->refresh();
    EXPECT_TRUE(GalleryModelInspector(*model).phoneImageId().isEmpty());
    EXPECT_EQ(GalleryModelInspector(*model).phoneImageBytes(), 0);
}

TEST_F(Deck, SmallImageGoesAt82AndAnUnreadableOneFails)
{
    QImage flat(3840, 2160, QImage::Format_RGB32);
    flat.fill(QColor(200, 40, 40));
    QString const p = addPicture(kShot, flat);
    QString const broken = add(kCover, 300);
    model->refresh();
    settle();
    Ack const a = onFile("gallery.image", idOf(p));
    ASSERT_TRUE(a.ok());
    QImageReader reader(p);
    reader.setScaledSize(QSize(1600, 900));
    QByteArray const expected = GalleryModel::jpeg(reader.read(), 82);
    EXPECT_EQ(a.frame.value("parts"), int((expected.size() + 6911) / 6912));
    QByteArray joined;
    for (int part = 0; part < a.frame.value("parts").toInt(); ++part)
        joined += QByteArray::fromBase64(onFile("gallery.image", idOf(p), {{"part", part}})
                                             .frame.value("data").toString().toLatin1());
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(decodeJpeg(joined).size(), QSize(1600, 900));
    EXPECT_EQ(onFile("gallery.image", idOf(broken)).err(), "no_image");
    // The failure left the prepared picture alone.
    EXPECT_EQ(GalleryModelInspector(*model).phoneImageId(), idOf(p));
}

TEST_F(Deck, ImageOfANameThatStandsForNoFileFailsAtOnce)
{
    for (NotAFile const kind : {NotAFile::Fifo, NotAFile::Device, NotAFile::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        QString const p = addPicture(kShot, noise(64, 36));
        model->refresh();
        settle();
        QString const id = idOf(p);
        ASSERT_FALSE(id.isEmpty());
        // Swapped after the scan: the catalogue still lists it as a shot.
        ASSERT_TRUE(swapIn(p, kind));
        FifoWatch watch(p);
        EXPECT_EQ(onFile("gallery.image", id).err(), "no_image");
        EXPECT_FALSE(watch.release()) << "waited in open()";
        QFile::remove(p);
        QDir().rmdir(p);
    }
}

// ---------------------------------------------------------------------------
// gallery.delete

TEST_F(Deck, DeleteChecksAndEmptiesThePhoneStores)
{
    QDir(trashFolder()).removeRecursively();
    QFile::remove(trashFolder());
    QString const shot = addPicture(kShot, noise(300, 200));
    QString const clip = add(kClip);
    model->refresh();
    settle();
    QString const id = idOf(shot);
    QString const key = item(shot).key;
    QString const clipId = idOf(clip);

    EXPECT_EQ(cmd("gallery.delete", {{"file", 5}}).err(), "bad_args");
    EXPECT_EQ(cmd("gallery.delete").err(), "bad_args");
    EXPECT_EQ(cmd("gallery.delete", {{"file", "AAAAAAAAAAAAAAAAAAAAAA"}}).err(), "unknown_id");

    ASSERT_TRUE(onFile("gallery.thumb", id).ok());
    ASSERT_TRUE(onFile("gallery.image", id).ok());
    ASSERT_TRUE(onFile("gallery.waves", clipId).ok());
    EXPECT_TRUE(GalleryModelInspector(*model).wavesPending(clipId));

    // A trash that cannot be made: nothing moves, the stores stay.
    writeFile(trashFolder(), 3);
    EXPECT_EQ(onFile("gallery.delete", id).err(), "busy");
    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_TRUE(GalleryModelInspector(*model).phoneThumbCached(key));
    EXPECT_EQ(GalleryModelInspector(*model).phoneImageId(), id);
    QFile::remove(trashFolder());

    Ack const done = onFile("gallery.delete", id);
    EXPECT_TRUE(done.ok()) << done.err().toStdString();
    EXPECT_EQ(done.frame.keys(), (QStringList{"id", "ok", "t"}));
    EXPECT_FALSE(QFile::exists(shot));
    EXPECT_FALSE(GalleryModelInspector(*model).phoneThumbCached(key));
    EXPECT_TRUE(GalleryModelInspector(*model).phoneImageId().isEmpty());
    EXPECT_EQ(onFile("gallery.image", id).err(), "unknown_id");
    EXPECT_EQ(onFile("gallery.waves", id).err(), "unknown_id");
    EXPECT_EQ(onFile("gallery.thumb", id).err(), "unknown_id");

    // The clip waiting for its waveform leaves the waiting list with it.
    EXPECT_TRUE(onFile("gallery.delete", clipId).ok());
    EXPECT_FALSE(GalleryModelInspector(*model).wavesPending(clipId));
    settle();
    for (QJsonObject const& m : pushes)
        EXPECT_FALSE(m.contains("waves"));
    QDir(trashFolder()).removeRecursively();
}

// ---------------------------------------------------------------------------
// gallery.waves

TEST_F(Deck, WavesPendingThenOnePushThenAtOnce)
{
    QString const clip = addClip(kClip, 2, {"Game"});
    QString const shot = add(kShot);
    model->refresh();
    settle();
    QString const id = idOf(clip);
    EXPECT_EQ(onFile("gallery.waves", idOf(shot)).err(), "not_video");

    for (int i = 0; i < 3; ++i) {
        Ack const a = onFile("gallery.waves", id);
        ASSERT_TRUE(a.ok());
        EXPECT_EQ(a.frame.value("pending"), true);
        EXPECT_FALSE(a.frame.contains("waves"));
    }
    ASSERT_TRUE(waitFor([&] { return !pushes.isEmpty(); }));
    settle();
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(log.countWith("gallery: waves " + kClip), 1);
    QJsonObject const w = pushes.at(0).value("waves").toObject();
    EXPECT_EQ(w.value("file"), id);
    EXPECT_NEAR(w.value("ms").toDouble(), 2000, 100);
    EXPECT_EQ(w.value("binMs"), 10);
    ASSERT_EQ(w.value("lanes").toArray().size(), 1);
    EXPECT_EQ(w.value("lanes").toArray().at(0).toObject().value("name"), "Game");
    EXPECT_FALSE(GalleryModelInspector(*model).wavesPending(id));

    Ack const again = onFile("gallery.waves", id);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.frame.contains("pending"));
    EXPECT_EQ(again.frame.value("waves").toObject(), w);
    settle();
    EXPECT_EQ(pushes.size(), 1);
}

TEST_F(Deck, WavesOfAFileThatCannotBeAnalysed)
{
    QString const clip = add(kClip, 2000);
    model->refresh();
    settle();
    QString const id = idOf(clip);
    EXPECT_EQ(onFile("gallery.waves", id).frame.value("pending"), true);
    ASSERT_TRUE(waitFor([&] { return !pushes.isEmpty(); }));
    settle();
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.at(0), (QJsonObject{{"waves", QJsonObject{{"file", id}, {"error", "failed"}}}}));
    EXPECT_FALSE(GalleryModelInspector(*model).wavesPending(id));
}

TEST(DeckWaves, PeaksAndKeyFramesAreThinned)
{
    struct {
        int peaks;
        int keyframes;
        int sentBytes;
        int binMs;
        int sentKeyframes;
    } const cases[] = {{1000, 1000, 334, 30, 334}, {400, 400, 400, 10, 400}, {401, 801, 201, 20, 267},
                       {0, 0, 0, 10, 0}};
    for (auto const& c : cases) {
        QVariantList peaks;
        for (int i = 0; i < c.peaks; ++i)
            peaks << (i * 37) % 256;
        QVariantList keyframes;
        for (int i = 0; i < c.keyframes; ++i)
            keyframes << double(i * 100);
        QVariantMap const lane{{"name", "Game"}, {"peaks", peaks}, {"peaksL", peaks}};
        QVariantMap const waves{{"durationMs", 12345.0}, {"mixTrack", true},  {"binMs", 10},
                                {"lanes", QVariantList{lane, lane}},        {"keyframes", keyframes}};
        QJsonObject const w = GalleryModel::deckWaves("ID", waves);
        EXPECT_EQ(w.keys(), (QStringList{"binMs", "file", "keyframes", "lanes", "mix", "ms"}));
        EXPECT_EQ(w.value("file"), "ID");
        EXPECT_EQ(w.value("ms"), 12345);
        EXPECT_EQ(w.value("mix"), true);
        EXPECT_EQ(w.value("binMs"), c.binMs) << c.peaks;
        ASSERT_EQ(w.value("lanes").toArray().size(), 2);
        QJsonObject const l = w.value("lanes").toArray().at(1).toObject();
        EXPECT_EQ(l.keys(), (QStringList{"name", "peaks"}));
        QByteArray const sent = QByteArray::fromBase64(l.value("peaks").toString().toLatin1());
        ASSERT_EQ(sent.size(), c.sentBytes) << c.peaks;
        // Each sent byte is the loudest peak of its stretch.
        int const step = c.sentBytes ? (c.peaks + c.sentBytes - 1) / c.sentBytes : 1;
        for (int k = 0; k < sent.size(); ++k) {
            int top = 0;
            for (int i = k * step; i < qMin((k + 1) * step, c.peaks); ++i)
                top = qMax(top, peaks.at(i).toInt());
            ASSERT_EQ(int(quint8(sent.at(k))), top) << k;
        }
        QJsonArray const times = w.value("keyframes").toArray();
        EXPECT_EQ(times.size(), c.sentKeyframes) << c.keyframes;
        EXPECT_LE(times.size(), 400);
        if (times.size() > 1)
            EXPECT_EQ(times.at(1).toDouble(), (c.keyframes + 399) / 400 * 100.0);
    }
    // Without lanes the bin width is the analysis's own.
    EXPECT_EQ(GalleryModel::deckWaves("ID", {{"binMs", 10}}).value("binMs"), 10);
}

// ---------------------------------------------------------------------------
// gallery.trim and gallery.frame

TEST_F(Deck, TrimAndFrameChecks)
{
    QString const clip = addClip(kClip, 3, {"Game + Mic", "Game", "Mic"});
    QString const shot = add(kShot);
    model->refresh();
    settle();
    QString const id = idOf(clip);

    struct {
        QJsonObject args;
        char const* err;
    } const bad[] = {
        {{{"in", 0}, {"out", 199}}, "bad_args"},
        {{{"in", -1}, {"out", 1000}}, "bad_args"},
        {{{"in", 500}, {"out", 500}}, "bad_args"},
        {{{"in", 0}, {"out", 86400001}}, "bad_args"},
        {{{"in", "0"}, {"out", 1000}}, "bad_args"},
        {{{"in", 0}}, "bad_args"},
        {{{"in", 0}, {"out", 1000}, {"lanes", true}}, "bad_args"},
        {{{"in", 0}, {"out", 1e300}}, "bad_args"},
        {{{"in", 1e300}, {"out", 1000}}, "bad_args"},
        {{{"in", 0}, {"out", -1e300}}, "bad_args"},
        {{{"file", 5}, {"in", 0}, {"out", 1000}}, "unknown_id"},
    };
    for (auto const& c : bad) {
        QJsonObject args{{"file", id}};
        for (auto it = c.args.begin(); it != c.args.end(); ++it)
            args.insert(it.key(), it.value());
        EXPECT_EQ(cmd("gallery.trim", args).err(), c.err) << QJsonDocument(args).toJson().toStdString();
    }
    EXPECT_EQ(onFile("gallery.frame", id, {{"ms", -1}}).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.frame", id, {{"ms", "5"}}).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.frame", id).err(), "bad_args");
    EXPECT_EQ(onFile("gallery.frame", idOf(shot), {{"ms", 0}}).err(), "failed");
    EXPECT_EQ(onFile("gallery.trim", idOf(shot), {{"in", 0}, {"out", 1000}}).err(), "failed");
    EXPECT_TRUE(model->editKind().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());

    // 200 ms is enough; a lane that is not a bool counts as kept.
    Ack const started = onFile("gallery.trim", id, {{"in", 1000}, {"out", 1200}, {"lanes", QJsonArray{1, "no"}}});
    ASSERT_TRUE(started.ok()) << started.err().toStdString();
    EXPECT_EQ(started.frame.keys(), (QStringList{"id", "ok", "t"}));
    EXPECT_EQ(log.countWith("ms, audio all"), 1);
    EXPECT_EQ(onFile("gallery.trim", id, {{"in", 0}, {"out", 1000}}).err(), "busy");
    EXPECT_EQ(onFile("gallery.frame", id, {{"ms", 0}}).err(), "busy");
    ASSERT_TRUE(waitFor([&] { return model->editKind().isEmpty(); }));
    ASSERT_FALSE(pushes.isEmpty());
    QJsonObject const done = pushes.last().value("job").toObject();
    EXPECT_EQ(done.value("kind"), "trim");
    EXPECT_EQ(done.value("done"), true);
    EXPECT_EQ(done.value("ok"), true);

    // One lane switched off is a cut of the other lanes only.
    settle();
    ASSERT_TRUE(onFile("gallery.trim", id, {{"in", 0}, {"out", 1000}, {"lanes", QJsonArray{false}}}).ok());
    EXPECT_EQ(log.countWith("ms, audio 1 lane(s)"), 1);
    ASSERT_TRUE(waitFor([&] { return model->editKind().isEmpty(); }));

    settle();
    ASSERT_TRUE(onFile("gallery.frame", id, {{"ms", 500.7}}).ok());
    ASSERT_TRUE(waitFor([&] { return model->editKind().isEmpty(); }));
    EXPECT_EQ(pushes.last().value("job").toObject().value("kind"), "frame");
    EXPECT_EQ(log.countWith(" at 500 ms -> "), 1);
}

TEST_F(Deck, TrimProgressReachesThePhones)
{
    QString const clip = addClip(kClip, 1, {"Game"});
    model->refresh();
    settle();
    GalleryModelInspector::beginJob(*model, "trim");
    EXPECT_EQ(onFile("gallery.trim", idOf(clip), {{"in", 0}, {"out", 500}}).err(), "busy");
    GalleryModelInspector::reportProgress(*model, 0.5);
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.at(0), (QJsonObject{{"job", QJsonObject{{"kind", "trim"}, {"progress", 0.5}}}}));
}

// ---------------------------------------------------------------------------
// Other actions and file paths

TEST_F(Deck, UnknownActionsAndFilePaths)
{
    QString const clip = add(kClip);
    model->refresh();
    for (char const* action : {"gallery.nope", "gallery.List", "gallery.", "list"})
        EXPECT_EQ(onFile(action, idOf(clip)).err(), "unknown_action") << action;
    DeckGallery const& deck = *model;
    EXPECT_EQ(deck.filePath(idOf(clip)), QDir::cleanPath(clip));
    EXPECT_TRUE(deck.filePath(idOf(clip).left(21)).isEmpty());
    EXPECT_TRUE(deck.filePath(QString()).isEmpty());
    // A null reply is allowed.
    EXPECT_EQ(model->command("gallery.list", {}, true, {}, {}, nullptr), QString());
}

} // namespace
