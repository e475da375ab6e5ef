// Clip drafts: what is stored, the studio home list, the drafts file and its
// limit, and a draft that follows one version of its file.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "gallery_test_util.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

struct Drafts : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<GalleryModel> model;
    QString clipOld;  // clip, 20 s by its metadata, oldest
    QString clipNew;  // clip, newest
    QString shot;

    Drafts()
    {
        clearData();
        clipOld = writeFile(folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4")), 100, 3 * 60000);
        shot = writeFile(folder.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")), 10, 2 * 60000);
        clipNew = writeFile(folder.filePath(QStringLiteral("KORVEL Replay 2026-03-04 10-11-12.mp4")), 100, 60000);
        // The older clip's facts, as a thumbnail job leaves them.
        QDir().mkpath(dataFolder() + QStringLiteral("/thumbs"));
        QFileInfo const info(clipOld);
        QString const key = gallery::thumbKey(clipOld, info.size(), info.lastModified().toMSecsSinceEpoch());
        QFile meta(dataFolder() + QStringLiteral("/thumbs/") + key + QStringLiteral(".json"));
        meta.open(QIODevice::WriteOnly);
        meta.write(R"({"w":1,"h":1,"ms":20000,"fps":30,"markers":[]})");
        meta.close();
        make();
    }
    ~Drafts() override
    {
        model.reset();
        clearData();
    }
    void make()
    {
        QString const path = folder.path();
        model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
    }
    QString idOf(QString const& path) const { return GalleryModelInspector(*model).item(path)->id; }
    QString draftsFile() const { return dataFolder() + QStringLiteral("/drafts.json"); }
    QJsonObject stored() const
    {
        QFile f(draftsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

} // namespace

TEST_F(Drafts, StoringAndClearing)
{
    QSignalSpy changed(model.get(), &GalleryModel::draftsChanged);
    QSignalSpy data(model.get(), &QAbstractItemModel::dataChanged);
    QString const id = idOf(clipOld);

    // Nothing to clear: no write, no signal.
    model->setDraft(id, {});
    EXPECT_FALSE(QFile::exists(draftsFile()));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model->draft(id).isEmpty());

    // Only the known keys, and the time of saving.
    model->setDraft(id, {{"in", 1000}, {"out", 5000}, {"layers", QVariantList{1, 2}}, {"secret", "x"}, {"at", 5}});
    QVariantMap const d = model->draft(id);
    QStringList keys = d.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"at", "in", "layers", "out"}));
    EXPECT_GT(d.value(QStringLiteral("at")).toDouble(), 1e12);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toModelIndex().row(), model->indexOf(id));
    EXPECT_EQ(data.at(0).at(2).value<QList<int>>(), QList<int>{GalleryModel::HasDraftRole});
    EXPECT_TRUE(model->get(id).value(QStringLiteral("hasDraft")).toBool());
    EXPECT_EQ(stored().size(), 1);

    // Replacing a draft: saved and announced, the row's flag unchanged.
    model->setDraft(id, {{"tab", 2}});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(data.count(), 1);

    model->setDraft(id, {});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(data.count(), 2);
    EXPECT_FALSE(model->get(id).value(QStringLiteral("hasDraft")).toBool());
    EXPECT_TRUE(stored().isEmpty());

    // Unknown identifiers.
    model->setDraft(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"), {{"in", 1}});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(model->draft(QStringLiteral("short")).isEmpty());
}

// A store whose file can't be written says so, keeps the record in memory
// and writes it with the next store that can.
TEST_F(Drafts, AFailedWriteIsReported)
{
    QString const id = idOf(clipOld);
    ASSERT_TRUE(model->setDraft(id, {{"in", 1000}}));
    ASSERT_TRUE(QFile::remove(draftsFile()));
    ASSERT_TRUE(QDir().mkpath(draftsFile()));
    {
        korvel::test::LogCapture log;
        EXPECT_FALSE(model->setDraft(id, {{"in", 2000}}));
        EXPECT_TRUE(log.contains(QStringLiteral("gallery: couldn't write drafts.json"))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(model->draft(id).value(QStringLiteral("in")).toInt(), 2000);
        EXPECT_FALSE(model->setDraft(id, {}));
        EXPECT_FALSE(model->get(id).value(QStringLiteral("hasDraft")).toBool());
    }
    ASSERT_TRUE(QDir(draftsFile()).removeRecursively());
    EXPECT_TRUE(model->setDraft(id, {{"in", 3000}}));
    QJsonObject const file = stored();
    ASSERT_EQ(file.size(), 1);
    EXPECT_EQ(file.begin().value().toObject().value(QStringLiteral("in")).toInt(), 3000);
    EXPECT_FALSE(model->setDraft(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"), {{"in", 1}}));
}

TEST_F(Drafts, TheStudioHomeList)
{
    model->setDraft(idOf(clipOld), {{"unknown", 1}});
    model->setDraft(idOf(shot), {{"in", 10}});
    EXPECT_EQ(model->draft(idOf(shot)).value(QStringLiteral("in")).toInt(), 10);
    QVariantList const list = model->drafts();
    ASSERT_EQ(list.size(), 1);
    QVariantMap const entry = list.first().toMap();
    QStringList keys = entry.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"at", "durationMs", "game", "itemId", "kind", "layers", "name", "thumb", "trimmed"}));
    EXPECT_EQ(entry.value(QStringLiteral("itemId")).toString(), idOf(clipOld));
    EXPECT_FALSE(entry.value(QStringLiteral("trimmed")).toBool());
    EXPECT_EQ(entry.value(QStringLiteral("layers")).toLongLong(), 0);
    EXPECT_EQ(entry.value(QStringLiteral("durationMs")).toLongLong(), 20000);
    EXPECT_EQ(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("clip"));

    struct Case {
        QVariantMap draft;
        bool trimmed;
    };
    Case const cases[] = {
        {{{"in", 0}, {"out", 20000}}, false},
        {{{"in", 0}, {"out", 19949}}, true},
        {{{"in", 0}, {"out", 19950}}, false},
        {{{"in", 0}, {"out", 0}}, false},
        {{{"in", 1}}, true},
        {{{"in", "soon"}, {"out", 100}}, true},
        {{{"out", 100}}, false},
    };
    for (Case const& c : cases) {
        model->setDraft(idOf(clipOld), c.draft);
        EXPECT_EQ(model->drafts().first().toMap().value(QStringLiteral("trimmed")).toBool(), c.trimmed)
            << QJsonDocument(QJsonObject::fromVariantMap(c.draft)).toJson().toStdString();
    }
}

TEST_F(Drafts, EqualTimesKeepCatalogueOrderAndTheFileLoads)
{
    QFileInfo const a(clipOld);
    QFileInfo const b(clipNew);
    QString const keyOld = gallery::thumbKey(clipOld, a.size(), a.lastModified().toMSecsSinceEpoch());
    QString const keyNew = gallery::thumbKey(clipNew, b.size(), b.lastModified().toMSecsSinceEpoch());
    model.reset();
    QFile f(draftsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"%1":{"at":5,"layers":[1,2,3]},"%2":{"at":5},"junk":7,"list":[1]})")
                .arg(keyOld, keyNew)
                .toUtf8());
    f.close();
    make();
    QVariantList const list = model->drafts();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toMap().value(QStringLiteral("itemId")).toString(), idOf(clipNew));
    EXPECT_EQ(list.at(1).toMap().value(QStringLiteral("itemId")).toString(), idOf(clipOld));
    EXPECT_EQ(list.at(1).toMap().value(QStringLiteral("layers")).toLongLong(), 3);
}

TEST_F(Drafts, FiveHundredNewestSurviveARestart)
{
    // 500 drafts of files that are gone, then one of a listed clip.
    model.reset();
    QJsonObject many;
    for (int i = 0; i < 500; ++i)
        many.insert(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')), QJsonObject{{"at", double(1000 + i)}});
    QFile f(draftsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(many).toJson(QJsonDocument::Compact));
    f.close();
    make();
    model->setDraft(idOf(clipOld), {{"in", 5}});
    QJsonObject const after = stored();
    EXPECT_EQ(after.size(), 500);
    EXPECT_FALSE(after.contains(QStringLiteral("%1").arg(0, 32, 16, QLatin1Char('0'))));
    model.reset();
    make();
    EXPECT_EQ(model->draft(idOf(clipOld)).value(QStringLiteral("in")).toInt(), 5);
    EXPECT_EQ(stored().size(), 500);
}

TEST_F(Drafts, ARewrittenFileLeavesItsDraftBehind)
{
    QString const id = idOf(clipOld);
    model->setDraft(id, {{"in", 5}});
    model->setFilter(QStringLiteral("shot"));
    QSignalSpy changed(model.get(), &GalleryModel::draftsChanged);
    QSignalSpy data(model.get(), &QAbstractItemModel::dataChanged);
    // Hidden by the filter: no row to announce.
    model->setDraft(id, {});
    model->setDraft(id, {{"in", 6}});
    EXPECT_EQ(data.count(), 0);
    model->setFilter(QStringLiteral("all"));

    writeFile(clipOld, 200, 3 * 60000);
    model->scan();
    EXPECT_EQ(idOf(clipOld), id);
    EXPECT_TRUE(model->draft(id).isEmpty());
    EXPECT_FALSE(model->get(id).value(QStringLiteral("hasDraft")).toBool());
    EXPECT_TRUE(model->drafts().isEmpty());
    EXPECT_EQ(changed.count(), 2);
}
