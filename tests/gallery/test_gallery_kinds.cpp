// Kind recognition, kind names and filters, item identifiers, thumb keys and
// content types.
#include "gallery/gallerykinds.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QCryptographicHash>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace gallery;

namespace {

struct NameCase {
    char const* name;
    Kind kind;
};

} // namespace

TEST(GalleryKinds, NamesGiveTheirKind)
{
    NameCase const cases[] = {
        {"KORVEL 2026-03-04 10-11-12.mp4", KindClip},
        {"korvel 2026-03-04 10-11-12.MP4", KindClip},
        {"KORVEL 2026-03-04 10-11-12 (trim 2).mp4", KindClip},
        {"KORVEL 2026-03-04 10-11-12 (edit).mp4", KindClip},
        {"KORVEL Replay 2026-03-04 10-11-12 (trim).mp4", KindReplay},
        {"KORVEL 9x16 2026-03-04 10-11-12 (edit).mp4", KindVertical},
        {"KORVEL Shot 2026-03-04 10-11-12-345.png", KindShot},
        {"KORVEL window 2026-03-04 10-11-12.jpeg", KindShot},
        {"KORVEL Shot 2026-03-04 10-11-12-345 (cover).png", KindCover},
        {"KORVEL 2026-03-04 10-11-12 (cover 3).jpg", KindCover},
        {"KORVEL 2026-03-04 10-11-12 (cover x).jpg", KindNone},
        {"KORVEL 2026-03-04 10-11-12.mkv", KindNone},
        {"KORVEL Replay .mp4", KindNone},
        {"KORVEL Replay.mp4", KindNone},
        {"Screenshot 2026-03-04.png", KindNone},
        {"KORVEL holiday.mp4", KindNone},
        {"KORVEL 2026-03-04 10-11-12.mp4.part", KindNone},
        {"", KindNone},
        // What the capture path writes when the name is taken, and what a
        // window snapshot writes (with milliseconds, then a number).
        {"KORVEL 2026-03-04 10-11-12 (2).mp4", KindClip},
        {"KORVEL Replay 2026-03-04 10-11-12 (2).mp4", KindReplay},
        {"KORVEL 9x16 2026-03-04 10-11-12 (2).mp4", KindVertical},
        {"KORVEL Shot 2026-03-04 10-11-12-345 (2).png", KindShot},
        {"KORVEL window 2026-03-04 10-11-12-345.png", KindShot},
        {"KORVEL window 2026-03-04 10-11-12-345 2.png", KindShot},
    };
    for (NameCase const& c : cases)
        EXPECT_EQ(kindFromName(QString::fromUtf8(c.name)), c.kind) << c.name;
}

TEST(GalleryKinds, TheNamesTheWritersMakeFromATimeStamp)
{
    QDateTime const when(QDate(2026, 3, 4), QTime(10, 11, 12, 345));
    QString const stamp = when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString const shotStamp = when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
    EXPECT_EQ(kindFromName(QStringLiteral("KORVEL %1.mp4").arg(stamp)), KindClip);
    EXPECT_EQ(kindFromName(QStringLiteral("KORVEL Replay %1.mp4").arg(stamp)), KindReplay);
    EXPECT_EQ(kindFromName(QStringLiteral("KORVEL 9x16 %1.mp4").arg(stamp)), KindVertical);
    EXPECT_EQ(kindFromName(QStringLiteral("KORVEL Shot %1.png").arg(shotStamp)), KindShot);
    EXPECT_EQ(kindFromName(QStringLiteral("KORVEL window %1.png").arg(shotStamp)), KindShot);
}

TEST(GalleryKinds, KindNamesAndFilters)
{
    EXPECT_EQ(kindName(KindNone), QString());
    EXPECT_EQ(kindName(Kind(9)), QString());
    EXPECT_EQ(kindName(KindReplay), QStringLiteral("replay"));

    Kind kind = KindShot;
    bool all = false;
    EXPECT_FALSE(parseFilter(QStringLiteral("Clip"), &kind, &all));
    EXPECT_EQ(kind, KindShot);
    EXPECT_FALSE(all);
    EXPECT_FALSE(parseFilter(QStringLiteral("videos"), &kind, &all));
    EXPECT_EQ(kind, KindShot);

    EXPECT_TRUE(parseFilter(QStringLiteral("clip"), &kind, &all));
    EXPECT_EQ(kind, KindClip);
    EXPECT_FALSE(all);
    EXPECT_TRUE(parseFilter(QStringLiteral("all"), &kind, &all));
    EXPECT_EQ(kind, KindNone);
    EXPECT_TRUE(all);
    all = false;
    kind = KindCover;
    EXPECT_TRUE(parseFilter(QString(), &kind, &all));
    EXPECT_EQ(kind, KindNone);
    EXPECT_TRUE(all);
}

TEST(GalleryKinds, IdentifiersUnderTheRunKey)
{
    QByteArray const key(32, '\x11');
    QByteArray const other(32, '\x22');
    QString const path = QStringLiteral("/home/u/Videos/KORVEL/KORVEL 2026-03-04 10-11-12.mp4");
    QString const id = itemId(key, path);
    EXPECT_EQ(id.size(), 22);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_TRUE(validId(id));
    EXPECT_EQ(itemId(key, path), id);
    EXPECT_NE(itemId(other, path), id);
    EXPECT_NE(itemId(key, path + QStringLiteral("x")), id);
}

TEST(GalleryKinds, IdentifierShape)
{
    QString const good = QStringLiteral("abcdefghijklmnopqrs-_9");
    ASSERT_EQ(good.size(), 22);
    EXPECT_TRUE(validId(good));
    for (QString const& bad : {good.left(21), good + QStringLiteral("A"), good.left(20) + QStringLiteral("=="),
                               good.left(21) + QStringLiteral("+"), good.left(21) + QStringLiteral("/"), QString(),
                               good.left(21) + QStringLiteral("\u00e9")})
        EXPECT_FALSE(validId(bad)) << bad.toStdString();
}

TEST(GalleryKinds, ThumbKeys)
{
    QString const path = QStringLiteral("/v/KORVEL 2026-03-04 10-11-12.mp4");
    QString const key = thumbKey(path, 1234, 1772618472000);
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch());
    // SHA-1 of "/v/KORVEL 2026-03-04 10-11-12.mp4|1234|1772618472000".
    EXPECT_EQ(key, QString::fromLatin1(QCryptographicHash::hash(
                                           "/v/KORVEL 2026-03-04 10-11-12.mp4|1234|1772618472000",
                                           QCryptographicHash::Sha1)
                                           .toHex()
                                           .left(32)));
    EXPECT_NE(thumbKey(path, 1234, 1772618472001), key);
    EXPECT_NE(thumbKey(path, 1235, 1772618472000), key);
    // A "%" in a path is text like any other.
    QString const odd = QStringLiteral("/v/100%2 KORVEL 2026-03-04 10-11-12.mp4");
    EXPECT_EQ(thumbKey(odd, 1, 2),
              QString::fromLatin1(QCryptographicHash::hash(odd.toUtf8() + "|1|2", QCryptographicHash::Sha1)
                                      .toHex()
                                      .left(32)));
}

TEST(GalleryKinds, ContentTypes)
{
    EXPECT_EQ(contentType(QStringLiteral("/a/KORVEL x.mp4")), QStringLiteral("video/mp4"));
    EXPECT_EQ(contentType(QStringLiteral("/a/b.PNG")), QStringLiteral("image/png"));
    EXPECT_EQ(contentType(QStringLiteral("/a/b.jpg")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(contentType(QStringLiteral("/a/B.JPEG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(contentType(QStringLiteral("/a/b.mp4.part")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(contentType(QStringLiteral("/a/noextension")), QStringLiteral("application/octet-stream"));
}

TEST(GalleryKinds, RecognitionFromManyThreadsAgrees)
{
    // Matching runs on the worker threads too; threads share the patterns.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int n = 0; n < 300; ++n) {
                QString const name =
                    QStringLiteral("KORVEL Replay 2026-03-04 10-11-%1.mp4").arg((t + n) % 60, 2, 10, QLatin1Char('0'));
                if (kindFromName(name) != KindReplay || !validId(QStringLiteral("abcdefghijklmnopqrstuv")))
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
