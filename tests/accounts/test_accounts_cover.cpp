// The accounts' cover operations: the chapter list and cover frames of a
// clip, the saved covers beside it, the preview address the "cover"
// provider reads, camera photos in the covers folder, never over one
// another, and the person cut-out's job (the layer boxes, which need the
// cover fonts, are checked in the cover maker's tests).
#include "accounts/accounts.h"
#include "cover/covercutout.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "log_capture.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The local data folder in a temporary folder while it exists.
class DataHome {
public:
    DataHome() : m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace

TEST(AccountsCover, SourceIsTheDocumentInBase64url)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_EQ(accounts.coverSource({}), QStringLiteral("image://cover/e30"));
    // Bytes that the plain alphabet writes as "+" and "/", and a length that
    // would be padded.
    QVariantMap const doc { { QStringLiteral("file"), QStringLiteral("/tmp/ü?>>.png") } };
    QString const src = accounts.coverSource(doc);
    ASSERT_TRUE(src.startsWith(QStringLiteral("image://cover/")));
    QString const data = src.mid(14);
    EXPECT_FALSE(data.contains(QLatin1Char('+')) || data.contains(QLatin1Char('/')) || data.contains(QLatin1Char('=')));
    QByteArray const json = QByteArray::fromBase64(data.toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(QJsonDocument::fromJson(json).toVariant().toMap(), doc);
}

TEST(AccountsCover, CameraPhotosInTheCoversFolder)
{
    DataHome home;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_EQ(accounts.saveCoverPhoto(QImage()), QString());

    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 60));
    korvel::test::LogCapture log;
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << accounts.saveCoverPhoto(photo);
    EXPECT_EQ(log.count(QStringLiteral("cover: camera photo 640x480")), 3);
    QString const dir = ConnectedAccounts::coverDir();
    EXPECT_TRUE(dir.startsWith(home.path())) << dir.toStdString();
    for (QString const& path : paths) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir);
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^camera-[0-9]+(-[0-9]+)?\\.png$"))))
            << path.toStdString();
        QImage const back(path);
        EXPECT_EQ(back.size(), QSize(640, 480));
        EXPECT_EQ(back.pixelColor(10, 10), QColor(200, 40, 60));
    }
    // Three photos, three files, however fast they come.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 3);
}

TEST(AccountsCover, CameraPhotoThatCannotBeWritten)
{
    DataHome home;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    // A regular file where the covers folder would be.
    QString const dir = ConnectedAccounts::coverDir();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dir).absolutePath()));
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::white);
    EXPECT_EQ(accounts.saveCoverPhoto(photo), QString());
}

TEST(AccountsCover, ChapterText)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    struct Case {
        QVariantList markers;
        double duration;
        QString text;
    };
    QString const fourLines = QStringLiteral("0:00 Start\n0:15 Moment 1\n1:05 Moment 2\n2:05 Moment 3");
    Case const cases[] = {
        { {}, 200000, {} },
        { { 15000, 20000, 65000, 125000 }, 200000, fourLines },
        // Unsorted, and as the interface hands numbers over.
        { { 125000.0, 20000.0, 65000.0, 15000.0 }, 200000, fourLines },
        { { 9999, 20000 }, 0, {} },
        { { 10000, 20000 }, 0, QStringLiteral("0:00 Start\n0:10 Moment 1\n0:20 Moment 2") },
        { { 30000 }, 0, {} },
        { { 12000, 15000, 19000 }, 0, {} },
        // A marker 9 s before the known end is left out; with no known end
        // it counts.
        { { 20000, 40000 }, 49000, {} },
        { { 20000, 40000 }, 0, QStringLiteral("0:00 Start\n0:20 Moment 1\n0:40 Moment 2") },
        { { 20000, 40000 }, 50000, QStringLiteral("0:00 Start\n0:20 Moment 1\n0:40 Moment 2") },
        { { 600000, 3725000 }, 0, QStringLiteral("0:00 Start\n10:00 Moment 1\n1:02:05 Moment 2") },
        // Not numbers count as 0.
        { { QStringLiteral("soon"), 10000, 20000 }, 0, QStringLiteral("0:00 Start\n0:10 Moment 1\n0:20 Moment 2") },
    };
    for (Case const& c : cases)
        EXPECT_EQ(accounts.chaptersText(c.markers, c.duration), c.text)
            << QJsonDocument::fromVariant(c.markers).toJson(QJsonDocument::Compact).toStdString() << " " << c.duration;
}

TEST(AccountsCover, CoverFrames)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    struct Case {
        QVariantList markers;
        double duration;
        QList<qint64> frames;
    };
    Case const cases[] = {
        { {}, 60000, { 30000, 15000, 45000, 7200, 54000 } },
        { { 10000 }, 30000, { 11500, 15000, 7500, 22500, 3600 } },
        { { 5000, 5500, 20000 }, 100000, { 6500, 21500, 50000, 75000, 12000 } },
        { {}, 0, {} },
        // Markers in the order given, without a known end.
        { { 9000, 3000 }, 0, { 10500, 4500 } },
        // No candidate at or below 0, none at or past the end.
        { { -1500, -3000, 28500, 29000 }, 30000, { 15000, 7500, 22500, 3600, 27000 } },
        // Exactly 2,000 ms from the middle: apart enough below 40,020 ms,
        // not from there on (the distance is then 2,001 ms).
        { { 16509 }, 40019, { 18009, 20009, 10004, 30014, 4802 } },
        { { 16510 }, 40020, { 18010, 10005, 30015, 4802, 36018 } },
    };
    for (Case const& c : cases) {
        QVariantList const got = accounts.coverFrames(c.markers, c.duration);
        QList<qint64> times;
        for (QVariant const& t : got)
            times << t.toLongLong();
        EXPECT_EQ(times, c.frames) << QJsonDocument::fromVariant(c.markers).toJson(QJsonDocument::Compact).toStdString()
                                   << " " << c.duration;
    }
}

TEST(AccountsCover, SavedCoversBesideTheClipListedByTheGallery)
{
    QTemporaryDir folder;
    QString const clip = folder.filePath(QStringLiteral("KORVEL 2024-05-01 10-00-00.mp4"));
    QFile clipFile(clip);
    ASSERT_TRUE(clipFile.open(QIODevice::WriteOnly));
    clipFile.close();
    QString const picture = folder.filePath(QStringLiteral("shot.png"));
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(QColor(20, 120, 200));
    ASSERT_TRUE(shot.save(picture));
    ConnectedAccounts accounts(nullptr, nullptr, {});
    korvel::test::LogCapture log;

    QVariantMap const frame { { QStringLiteral("file"), picture }, { QStringLiteral("style"), QStringLiteral("none") } };
    QString const first = accounts.saveCover(frame, clip);
    EXPECT_EQ(first, folder.filePath(QStringLiteral("KORVEL 2024-05-01 10-00-00 (cover).jpg")));
    QVariantMap doc = frame;
    doc.insert(QStringLiteral("layers"),
               QVariantList { QVariantMap { { QStringLiteral("type"), QStringLiteral("image") } },
                              QVariantMap { { QStringLiteral("type"), QStringLiteral("image") } } });
    QString const second = accounts.saveCover(doc, clip);
    EXPECT_EQ(second, folder.filePath(QStringLiteral("KORVEL 2024-05-01 10-00-00 (cover 2).jpg")));
    for (QString const& path : { first, second }) {
        QImage const back(path);
        EXPECT_EQ(back.size(), QSize(1280, 720)) << path.toStdString();
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("accounts: cover saved (0 layer(s), %1 bytes)").arg(QFileInfo(first).size())));
    EXPECT_TRUE(log.contains(
        QStringLiteral("accounts: cover saved (2 layer(s), %1 bytes)").arg(QFileInfo(second).size())));

    GalleryModel gallery([path = folder.path()] { return QList<QString> { path }; });
    gallery.refresh();
    // Files this young are listed once they have settled.
    GalleryModelInspector const look(gallery);
    EXPECT_TRUE(korvel::test::waitFor(
        [&] { return look.item(QDir::cleanPath(first)) && look.item(QDir::cleanPath(second)); }, 20000));
    for (QString const& path : { first, second }) {
        GalleryModel::Item const* item = look.item(QDir::cleanPath(path));
        ASSERT_NE(item, nullptr) << path.toStdString();
        EXPECT_EQ(item->kind, gallery::KindCover);
    }
}

TEST(AccountsCover, EveryCoverNameTaken)
{
    QTemporaryDir folder;
    QString const clip = folder.filePath(QStringLiteral("KORVEL 2024-05-01 10-00-00.mp4"));
    QStringList names { QStringLiteral("KORVEL 2024-05-01 10-00-00 (cover).jpg") };
    for (int n = 2; n <= 999; ++n)
        names << QStringLiteral("KORVEL 2024-05-01 10-00-00 (cover %1).jpg").arg(n);
    for (QString const& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    ConnectedAccounts accounts(nullptr, nullptr, {});
    korvel::test::LogCapture log;
    EXPECT_EQ(accounts.saveCover({}, clip), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: cover not saved: no free name")));
    QStringList const after = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_EQ(after.size(), names.size());
    for (QString const& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
}

TEST(AccountsCover, CoverThatCannotBeWritten)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    korvel::test::LogCapture log;
    EXPECT_EQ(accounts.saveCover({}, QStringLiteral("/nonexistent-folder/KORVEL 2024-05-01 10-00-00.mp4")), QString());
    EXPECT_EQ(log.countWith(QStringLiteral("accounts: cover not saved: ")), 1);
}

// A dialog whose clip left the gallery has no clip path: nothing is written,
// least of all into the working folder.
TEST(AccountsCover, CoverWithoutAClip)
{
    QTemporaryDir folder;
    QString const saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    ConnectedAccounts accounts(nullptr, nullptr, {});
    korvel::test::LogCapture log;
    QString const path = accounts.saveCover({}, QString());
    QDir::setCurrent(saved);
    EXPECT_EQ(path, QString());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: cover not saved: no clip")));
}

TEST(AccountsCover, CutoutJobMadeOnceAndRelayed)
{
    DataHome home;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    QSignalSpy done(&accounts, &ConnectedAccounts::coverCutoutDone);
    QString const missing = home.path() + QStringLiteral("/missing.png");
    QString const notPicture = home.path() + QStringLiteral("/notes.png");
    QFile notes(notPicture);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("text");
    notes.close();
    accounts.coverCutout(missing);
    QList<CoverCutout*> const jobs = accounts.findChildren<CoverCutout*>();
    accounts.coverCutout(notPicture);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(accounts.findChildren<CoverCutout*>(), jobs);
    EXPECT_EQ(jobs[0]->parent(), &accounts);
    ASSERT_EQ(done.size(), 2);
    EXPECT_EQ(done[0], (QVariantList { missing, QString(), QStringLiteral("can't open the picture") }));
    EXPECT_EQ(done[1], (QVariantList { notPicture, QString(), QStringLiteral("can't open the picture") }));
}
