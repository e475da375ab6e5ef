// The studio engine's frame: where ffmpeg is found (at every read), the work
// folder it makes for itself and removes, the recordings folder it keeps and
// the test hook; and the gallery model that owns it.
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include "gallery/gallerymodel.h"
#include "search_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<GalleryModel> makeModel()
{
    return std::make_unique<GalleryModel>([] { return QList<QString>(); });
}

ZuzuDavazu* engineOf(GalleryModel& model) { return qobject_cast<ZuzuDavazu*>(model.studio()); }

using korvel::test::SearchPath;

bool copyExecutable(QString const& from, QString const& to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ZuzuDavazuEngine, IsTheModelsChildAndTheSameOnEveryRead)
{
    auto model = makeModel();
    ZuzuDavazu* const engine = engineOf(*model);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->parent(), model.get());
    EXPECT_EQ(model->studio(), engine);
    EXPECT_EQ(model->property("studio").value<QObject*>(), engine);
    EXPECT_EQ(engine->mic(), nullptr);
}

TEST(ZuzuDavazuEngine, FindsFfmpegBesideTheProgramThenOnTheSearchPathAtEveryRead)
{
    QString const real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(real.isEmpty()) << "the ffmpeg program is needed";
    QTemporaryDir program;
    QTemporaryDir search;
    auto model = makeModel();
    ZuzuDavazu* const engine = engineOf(*model);
    ZuzuDavazuInspector::setProgramFolder(program.path());
    SearchPath path(search.path());

    // Nowhere.
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), QString());
    EXPECT_FALSE(engine->available());
    EXPECT_FALSE(engine->property("available").toBool());

    // A folder of that name, or a file that is not executable, is none.
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(QDir(search.path()).mkdir(QStringLiteral("ffmpeg")));
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), QString());
    ASSERT_TRUE(QDir(search.path()).rmdir(QStringLiteral("ffmpeg")));
    QString const plain = search.filePath(QStringLiteral("ffmpeg"));
    ASSERT_TRUE(QFile::copy(real, plain));
    ASSERT_TRUE(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), QString());

    // A copy on the search path is found by the next read.
    ASSERT_TRUE(QFile::remove(plain));
    ASSERT_TRUE(copyExecutable(real, plain));
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), plain);
    EXPECT_TRUE(engine->available());

    // One put beside the running program comes first.
    ASSERT_TRUE(QDir(program.path()).rmdir(QStringLiteral("ffmpeg")));
    QString const beside = program.filePath(QStringLiteral("ffmpeg"));
    ASSERT_TRUE(copyExecutable(real, beside));
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), beside);

    // And gone again: the search path's.
    ASSERT_TRUE(QFile::remove(beside));
    EXPECT_EQ(ZuzuDavazu::ffmpegPath(), plain);
    ZuzuDavazuInspector::setProgramFolder(QString());
}

TEST(ZuzuDavazuEngine, WorkFolderIsItsOwnAndGoesWithItLeavingOthersAlone)
{
    QString const guessable =
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvel-studio-%1").arg(QCoreApplication::applicationPid()));
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    QString const usersFile = users.filePath(QStringLiteral("keep.txt"));
    QFile keep(usersFile);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();

    struct Case {
        char const* name;
        bool link; // the guessable name a link to the user's folder, else a folder of someone else's
    };
    for (Case const c : {Case {"someone's folder", false}, Case {"a link to the user's folder", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(guessable);
        QDir(guessable).removeRecursively();
        if (c.link) {
            ASSERT_TRUE(QFile::link(users.path(), guessable));
        } else {
            ASSERT_TRUE(QDir().mkpath(guessable));
            QFile theirs(guessable + QStringLiteral("/theirs.txt"));
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        }

        auto model = makeModel();
        QString const work = engineOf(*model)->workDir();
        ASSERT_FALSE(work.isEmpty());
        EXPECT_NE(QFileInfo(work).canonicalFilePath(), QFileInfo(guessable).canonicalFilePath());
        EXPECT_EQ(engineOf(*model)->workDir(), work) << "one folder a run";
        EXPECT_EQ(QFileInfo(work).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                   | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions());
        QFile piece(work + QStringLiteral("/mix-1.wav"));
        ASSERT_TRUE(piece.open(QIODevice::WriteOnly));
        piece.close();
        model.reset();

        EXPECT_FALSE(QFileInfo::exists(work));
        EXPECT_TRUE(QFileInfo::exists(usersFile));
        if (c.link)
            EXPECT_TRUE(QFileInfo(guessable).isSymLink());
        else
            EXPECT_TRUE(QFileInfo::exists(guessable + QStringLiteral("/theirs.txt")));
    }
    QFile::remove(guessable);
    QDir(guessable).removeRecursively();
}

TEST(ZuzuDavazuEngine, RecordingsFolderOutlivesTheEngine)
{
    QString take;
    {
        auto model = makeModel();
        engineOf(*model)->workDir();
        QString const dir = studioDir();
        EXPECT_TRUE(QFileInfo(dir).isDir());
        EXPECT_EQ(QFileInfo(dir).fileName(), "studio");
        take = dir + QStringLiteral("/voice-1.wav");
        QFile f(take);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(QFileInfo::exists(take));
    QFile::remove(take);
}

TEST(ZuzuDavazuEngine, TestFileHook)
{
    auto model = makeModel();
    ZuzuDavazu* const engine = engineOf(*model);
    qputenv("KORVEL_TEST_STUDIO_HOVER", "1234");
    EXPECT_EQ(engine->testFile(QStringLiteral("hover")), "1234");
    qunsetenv("KORVEL_TEST_STUDIO_HOVER");
    EXPECT_EQ(engine->testFile(QStringLiteral("hover")), QString());
}

} // namespace
