// The catalogue as a list model: the filter, the summary properties, the
// queries by identifier and the role values.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "gallery_test_util.h"

#include "url_catcher.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

using korvel::test::UrlCatcher;

struct ListModel : ::testing::Test {
    QTemporaryDir dir;
    QList<QString> folders;
    std::unique_ptr<GalleryModel> model;

    ListModel()
    {
        clearData();
        folders = {dir.path()};
    }
    ~ListModel() override
    {
        model.reset();
        clearData();
    }
    QString in(QString const& name) const { return dir.path() + QLatin1Char('/') + name; }
    void make() { model = std::make_unique<GalleryModel>([this] { return folders; }); }
    QString idOf(QString const& name) const
    {
        for (GalleryModel::Item const& item : GalleryModelInspector(*model).items()) {
            if (item.name == name)
                return item.id;
        }
        return QString();
    }
    QVariant role(QString const& name, char const* key) const
    {
        return model->get(idOf(name)).value(QString::fromLatin1(key));
    }
};

// Newest first: replay, clip 2, shot, clip 1, cover.
struct FiveKinds : ListModel {
    FiveKinds()
    {
        writeFile(in(QStringLiteral("KORVEL Replay 2026-03-04 10-11-12.mp4")), 300, 1 * 60000);
        writeFile(in(QStringLiteral("KORVEL 2026-03-05 10-11-12.mp4")), 200, 2 * 60000);
        writeFile(in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")), 50, 3 * 60000);
        writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), 100, 4 * 60000);
        writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12 (cover).jpg")), 20, 5 * 60000);
        make();
    }
};

} // namespace

TEST_F(FiveKinds, TheFilter)
{
    ASSERT_EQ(model->totalCount(), 5);
    EXPECT_EQ(model->filter(), QStringLiteral("all"));
    QSignalSpy filter(model.get(), &GalleryModel::filterChanged);
    QSignalSpy list(model.get(), &GalleryModel::listChanged);

    model->setFilter(QStringLiteral("shot"));
    EXPECT_EQ(model->filter(), QStringLiteral("shot"));
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(list.count(), 1);
    model->setFilter(QStringLiteral("shot"));
    for (char const* ignored : {"Shot", "videos", "ALL"})
        model->setFilter(QString::fromLatin1(ignored));
    EXPECT_EQ(model->filter(), QStringLiteral("shot"));
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(list.count(), 1);
    model->setFilter(QString());
    EXPECT_EQ(model->filter(), QStringLiteral("all"));
    EXPECT_EQ(model->count(), 5);

    model->setFilter(QStringLiteral("clip"));
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->totalCount(), 5);
    EXPECT_EQ(model->filteredBytes(), 300);
    EXPECT_EQ(model->firstId(), idOf(QStringLiteral("KORVEL 2026-03-05 10-11-12.mp4")));
    EXPECT_EQ(model->data(model->index(1), GalleryModel::NameRole).toString(),
              QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));

    // The filter survives a scan that publishes.
    writeFile(in(QStringLiteral("KORVEL 2026-03-06 10-11-12.mp4")), 1, 10 * 60000);
    model->scan();
    EXPECT_EQ(model->count(), 3);
    EXPECT_EQ(model->filter(), QStringLiteral("clip"));
}

TEST_F(FiveKinds, QueriesByIdentifierAndRow)
{
    model->setFilter(QStringLiteral("clip"));
    QString const shot = idOf(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"));
    EXPECT_EQ(model->idAt(-1), QString());
    EXPECT_EQ(model->idAt(model->count()), QString());
    EXPECT_EQ(model->idAt(0), model->firstId());
    EXPECT_EQ(model->indexOf(shot), -1);
    EXPECT_EQ(model->indexOf(model->idAt(1)), 1);
    EXPECT_EQ(model->indexOf(QStringLiteral("nothing")), -1);
    // get and the paths search every item, whatever the filter.
    EXPECT_EQ(model->get(shot).value(QStringLiteral("kind")).toString(), QStringLiteral("shot"));
    EXPECT_EQ(model->localPath(shot), in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")));
    EXPECT_EQ(model->filePath(shot), model->localPath(shot));
    EXPECT_TRUE(model->get(shot.left(21)).isEmpty());
    EXPECT_EQ(model->filePath(shot.left(21)), QString());
    EXPECT_EQ(model->filePath(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA")), QString());
    EXPECT_FALSE(model->data(model->index(5), GalleryModel::NameRole).isValid());
    EXPECT_FALSE(model->data(model->index(0), Qt::DisplayRole).isValid());

    QVariantMap const all = model->get(model->firstId());
    QStringList keys = all.keys();
    keys.sort();
    QStringList expected{"itemId",     "kind",        "name", "fileUrl",  "thumb",  "bytes",
                         "mediaWidth", "mediaHeight", "durationMs", "fps", "time", "dayText",
                         "timeText",   "game",        "markers", "isVideo", "sizeText", "hasDraft"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(all.value(QStringLiteral("fileUrl")).toUrl(),
              QUrl::fromLocalFile(in(QStringLiteral("KORVEL 2026-03-05 10-11-12.mp4"))));
    EXPECT_TRUE(all.value(QStringLiteral("isVideo")).toBool());
    EXPECT_FALSE(all.value(QStringLiteral("hasDraft")).toBool());
    EXPECT_EQ(all.value(QStringLiteral("thumb")).toUrl(), QUrl());
    EXPECT_EQ(all.value(QStringLiteral("bytes")).toLongLong(), 200);

    QHash<int, QByteArray> const roles = model->roleNames();
    EXPECT_EQ(roles.value(257), QByteArray("itemId"));
    EXPECT_EQ(roles.value(274), QByteArray("hasDraft"));
    EXPECT_EQ(roles.size(), 18);
}

TEST_F(FiveKinds, VideosForTheStudioHome)
{
    model->setFilter(QStringLiteral("shot"));
    QVariantList const every = model->videos(QString());
    ASSERT_EQ(every.size(), 3);
    QStringList keys = every.first().toMap().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"dayText", "durationMs", "game", "hasDraft", "itemId", "kind", "name", "thumb",
                                 "timeText"}));
    EXPECT_EQ(every.first().toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("replay"));
    EXPECT_EQ(model->videos(QStringLiteral("banana")).size(), 3);
    EXPECT_EQ(model->videos(QStringLiteral("all")).size(), 3);
    EXPECT_EQ(model->videos(QStringLiteral("clip")).size(), 2);
    EXPECT_EQ(model->videos(QStringLiteral("replay")).size(), 1);
    EXPECT_TRUE(model->videos(QStringLiteral("cover")).isEmpty());
    EXPECT_TRUE(model->videos(QStringLiteral("shot")).isEmpty());
}

TEST_F(ListModel, DayAndClockTexts)
{
    QDate const today = QDate::currentDate();
    struct Case {
        QDateTime when;
        QString day;
    };
    QDate const lastDec31(today.year() - 1, 12, 31);
    QDate const jan1(today.year(), 1, 1);
    // What each day must read as, also on the first days of a year.
    auto const dayText = [&](QDate const& d) {
        if (d == today)
            return QStringLiteral("Today");
        if (d == today.addDays(-1))
            return QStringLiteral("Yesterday");
        return d.year() == today.year() ? QStringLiteral("Jan 1")
                                        : QStringLiteral("Dec 31, %1").arg(today.year() - 1);
    };
    Case const cases[] = {
        {QDateTime(today, QTime(0, 0, 30)), QStringLiteral("Today")},
        {QDateTime(today.addDays(-1), QTime(15, 7)), QStringLiteral("Yesterday")},
        {QDateTime(lastDec31, QTime(23, 59)), dayText(lastDec31)},
        {QDateTime(jan1, QTime(9, 5)), dayText(jan1)},
    };
    make();
    int n = 0;
    for (Case const& c : cases) {
        QString const name = QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-%1.png").arg(n++);
        // Announced, so even a time a moment after midnight is listed now.
        QString const path = writeFile(in(name), 10);
        dateFileAt(path, c.when.toMSecsSinceEpoch());
        model->noteSaved(path, QString());
    }
    model->scan();
    ASSERT_EQ(model->totalCount(), 4);
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-0.png"), "dayText").toString(),
              QStringLiteral("Today"));
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-0.png"), "timeText").toString(),
              QStringLiteral("12:00 AM"));
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-1.png"), "dayText").toString(),
              QStringLiteral("Yesterday"));
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-1.png"), "timeText").toString(),
              QStringLiteral("3:07 PM"));
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-2.png"), "dayText").toString(), cases[2].day);
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-2.png"), "timeText").toString(),
              QStringLiteral("11:59 PM"));
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-3.png"), "dayText").toString(), cases[3].day);
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-3.png"), "time").toLongLong(),
              cases[3].when.toMSecsSinceEpoch());
}

TEST_F(ListModel, SizeTexts)
{
    struct Case {
        qint64 bytes;
        char const* text;
    };
    Case const cases[] = {
        {0, "0 B"},           {1023, "1023 B"},           {1024, "1 KB"},         {1536, "2 KB"},
        {1535, "1 KB"},       {1048575, "1024 KB"},       {1048576, "1.0 MB"},    {5242880, "5.0 MB"},
        {104857599, "100.0 MB"}, {104857600, "100 MB"},   {1610612736, "1.5 GB"},
    };
    int n = 0;
    for (Case const& c : cases)
        sparseFile(in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-%1.png").arg(n++)), c.bytes);
    make();
    n = 0;
    for (Case const& c : cases) {
        QString const name = QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-%1.png").arg(n++);
        EXPECT_EQ(role(name, "sizeText").toString(), QString::fromLatin1(c.text)) << c.bytes;
        EXPECT_EQ(role(name, "bytes").toLongLong(), c.bytes);
    }
}

TEST_F(ListModel, ACoverShowsTheGameOfItsCapture)
{
    QString const clip = writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), 10, 4 * 60000);
    QString const cover = writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12 (cover 2).jpg")), 10, 3 * 60000);
    QString const shot = writeFile(in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.jpeg")), 10, 2 * 60000);
    QString const shotCover =
        writeFile(in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345 (cover).jpg")), 10, 1 * 60000);
    QString const upperCover = writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12 (COVER).jpg")), 10, 60000);
    make();
    model->noteSaved(clip, QStringLiteral("Hollow Peak"));
    model->noteSaved(shot, QStringLiteral("Kart Rally"));
    model->noteSaved(upperCover, QStringLiteral("Own Game"));
    ASSERT_EQ(model->totalCount(), 5);
    EXPECT_EQ(role(QStringLiteral("KORVEL 2026-03-04 10-11-12 (cover 2).jpg"), "game").toString(),
              QStringLiteral("Hollow Peak"));
    EXPECT_EQ(model->gameOf(idOf(QStringLiteral("KORVEL 2026-03-04 10-11-12 (cover 2).jpg"))), QString());
    EXPECT_EQ(model->gameOf(idOf(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"))), QStringLiteral("Hollow Peak"));
    // A screenshot's cover: the picture's game.
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345 (cover).jpg"), "game").toString(),
              QStringLiteral("Kart Rally"));
    // A tail the pattern does not take: the cover's own name.
    EXPECT_EQ(role(QStringLiteral("KORVEL 2026-03-04 10-11-12 (COVER).jpg"), "game").toString(),
              QStringLiteral("Own Game"));
    EXPECT_EQ(role(QStringLiteral("KORVEL 2026-03-04 10-11-12 (COVER).jpg"), "kind").toString(),
              QStringLiteral("cover"));
    Q_UNUSED(cover);
    Q_UNUSED(shotCover);
}

TEST_F(ListModel, ACacheEntryFillsTheMediaRoles)
{
    QString const clip = writeFile(in(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), 1000, 2 * 60000);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QString const shot = in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"));
    ASSERT_TRUE(picture.save(shot));
    dateFile(shot, 60000);
    QString const cached = in(QStringLiteral("KORVEL Shot 2026-03-04 10-11-13-000.png"));
    ASSERT_TRUE(picture.save(cached));
    dateFile(cached, 30000);

    // Entries under the thumb keys, as the thumbnail jobs leave them.
    QString const thumbs = dataFolder() + QStringLiteral("/thumbs/");
    QDir().mkpath(thumbs);
    auto const keyOf = [](QString const& path) {
        QFileInfo const info(path);
        return gallery::thumbKey(path, info.size(), info.lastModified().toMSecsSinceEpoch());
    };
    auto const put = [&](QString const& name, QByteArray const& bytes) {
        QFile f(thumbs + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(keyOf(clip) + QStringLiteral(".json"), R"({"w":1920,"h":1080,"ms":10000,"fps":59.94,"markers":[5000,12000]})");
    put(keyOf(clip) + QStringLiteral(".jpg"), "jpeg");
    put(keyOf(cached) + QStringLiteral(".json"), R"({"w":640,"h":480,"ms":0,"fps":0,"markers":[]})");
    make();

    QString const clipName = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");
    EXPECT_EQ(role(clipName, "mediaWidth").toInt(), 1920);
    EXPECT_EQ(role(clipName, "mediaHeight").toInt(), 1080);
    EXPECT_EQ(role(clipName, "durationMs").toLongLong(), 10000);
    EXPECT_DOUBLE_EQ(role(clipName, "fps").toDouble(), 59.94);
    EXPECT_EQ(role(clipName, "markers").toList(), (QVariantList{qint64(5000), qint64(12000)}));
    EXPECT_EQ(role(clipName, "thumb").toUrl(), QUrl::fromLocalFile(thumbs + keyOf(clip) + QStringLiteral(".jpg")));
    // A picture without an entry: its size from the header.
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"), "mediaWidth").toInt(), 300);
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"), "mediaHeight").toInt(), 200);
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"), "thumb").toUrl(), QUrl());
    // With an entry, the entry decides.
    EXPECT_EQ(role(QStringLiteral("KORVEL Shot 2026-03-04 10-11-13-000.png"), "mediaWidth").toInt(), 640);
}

TEST(GalleryMeta, ReadingMetadataFiles)
{
    QTemporaryDir dir;
    struct Case {
        char const* json;
        bool ok;
        int w;
        qint64 ms;
        int markers;
    };
    QByteArray many = "{\"w\":10,\"h\":10,\"ms\":5,\"markers\":[";
    for (int i = 0; i < 30; ++i)
        many += QByteArray::number(i * 1000) + (i < 29 ? "," : "");
    many += "]}";
    Case const cases[] = {
        {"{}", false, 0, 0, 0},
        {"not json", false, 0, 0, 0},
        {"[1,2]", false, 0, 0, 0},
        {R"({"w":1.5,"h":2,"ms":1234.9})", true, 0, 1234, 0},
        {R"({"w":"wide","fps":30})", true, 0, 0, 0},
        {many.constData(), true, 10, 5, 20},
    };
    int n = 0;
    for (Case const& c : cases) {
        QString const path = dir.filePath(QStringLiteral("%1.json").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.json);
        f.close();
        GalleryModel::Meta meta;
        meta.w = 77;
        EXPECT_EQ(GalleryModel::loadMeta(path, &meta), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_EQ(meta.w, 77) << c.json;
            continue;
        }
        EXPECT_TRUE(meta.valid);
        EXPECT_EQ(meta.w, c.w) << c.json;
        EXPECT_EQ(meta.ms, c.ms) << c.json;
        EXPECT_EQ(meta.markers.size(), c.markers) << c.json;
    }
    GalleryModel::Meta meta;
    EXPECT_FALSE(GalleryModel::loadMeta(dir.filePath(QStringLiteral("missing.json")), &meta));
}

TEST_F(ListModel, OpenFolderMakesTheFirstFolder)
{
    QString const first = dir.path() + QStringLiteral("/new/deeper");
    folders = {first, dir.path()};
    make();
    EXPECT_EQ(model->folderShown(), QDir::toNativeSeparators(first));
    UrlCatcher catcher;
    model->openFolder();
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(first)});

    // A file where the folder should be is not handed to the desktop.
    QString const file = writeFile(dir.path() + QStringLiteral("/plain"));
    folders = {file};
    model->openFolder();
    EXPECT_EQ(catcher.urls.size(), 1);
    folders = {};
    model->openFolder();
    EXPECT_EQ(catcher.urls.size(), 1);
}

