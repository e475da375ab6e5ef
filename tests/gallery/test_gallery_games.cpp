// The games of the captures: what an announcement stores, the games file and
// its limits, and a restart.
#include "gallery/gallerymodel.h"

#include "gallery_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

struct Games : ::testing::Test {
    QTemporaryDir a;
    QTemporaryDir b;
    QList<QString> folders;
    std::unique_ptr<GalleryModel> model;

    Games()
    {
        clearData();
        folders = {a.path(), b.path()};
    }
    ~Games() override
    {
        model.reset();
        clearData();
    }
    void make() { model = std::make_unique<GalleryModel>([this] { return folders; }); }
    // Restarts the catalogue: the games come back from the file.
    void restart()
    {
        model.reset();
        make();
    }
    QString gamesFile() const { return dataFolder() + QStringLiteral("/gallery.json"); }
    QJsonObject stored() const
    {
        QFile f(gamesFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void writeGames(QByteArray const& json) const
    {
        QDir().mkpath(dataFolder());
        QFile f(gamesFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
    QString gameOfName(QString const& folder, QString const& name) const
    {
        return model->gameOf(model->addSaved(folder + QLatin1Char('/') + name, QString()));
    }
};

QString const kClip = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");

} // namespace

TEST_F(Games, AnnouncementsStoreTrimmedShortNames)
{
    make();
    QString const clip = writeFile(a.path() + QLatin1Char('/') + kClip);
    model->noteSaved(clip, QStringLiteral("   Hollow Peak \t"));
    EXPECT_EQ(stored().value(kClip).toString(), QStringLiteral("Hollow Peak"));

    // Blank or empty names store nothing and keep what was there.
    model->noteSaved(clip, QStringLiteral("   "));
    model->noteSaved(clip, QString());
    EXPECT_EQ(stored().value(kClip).toString(), QStringLiteral("Hollow Peak"));

    QString const long80 = QString(80, QLatin1Char('g'));
    QString const shot = writeFile(a.path() + QStringLiteral("/KORVEL Shot 2026-03-04 10-11-12-345.png"));
    model->noteSaved(shot, long80);
    EXPECT_EQ(stored().value(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")).toString(), long80.left(64));

    restart();
    EXPECT_EQ(gameOfName(a.path(), kClip), QStringLiteral("Hollow Peak"));
    EXPECT_EQ(gameOfName(a.path(), QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")), long80.left(64));
}

TEST_F(Games, OneNameInTwoFoldersSharesAnEntry)
{
    make();
    model->noteSaved(writeFile(a.path() + QLatin1Char('/') + kClip), QStringLiteral("First"));
    model->noteSaved(writeFile(b.path() + QLatin1Char('/') + kClip), QStringLiteral("Second"));
    EXPECT_EQ(gameOfName(a.path(), kClip), QStringLiteral("Second"));
    EXPECT_EQ(gameOfName(b.path(), kClip), QStringLiteral("Second"));
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(Games, TheGamesFileAsItIsRead)
{
    QString const longName(70, QLatin1Char('x'));
    writeGames(QStringLiteral(R"({"%1":7,"KORVEL 2026-03-04 10-11-13.mp4":"Kart Rally","KORVEL 2026-03-04 10-11-14.mp4":"%2"})")
                   .arg(kClip, longName)
                   .toUtf8());
    writeFile(a.path() + QLatin1Char('/') + kClip);
    writeFile(a.path() + QStringLiteral("/KORVEL 2026-03-04 10-11-13.mp4"));
    writeFile(a.path() + QStringLiteral("/KORVEL 2026-03-04 10-11-14.mp4"));
    make();
    EXPECT_EQ(gameOfName(a.path(), kClip), QString());
    EXPECT_EQ(gameOfName(a.path(), QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4")), QStringLiteral("Kart Rally"));
    EXPECT_EQ(gameOfName(a.path(), QStringLiteral("KORVEL 2026-03-04 10-11-14.mp4")), longName.left(64));

    // A file that is no JSON object loads nothing.
    for (QByteArray const& bad : {QByteArray("not json"), QByteArray("[\"a\"]")}) {
        writeGames(bad);
        restart();
        EXPECT_EQ(gameOfName(a.path(), QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4")), QString());
    }
}

TEST_F(Games, ANewGameSurvivesARestartWithTheFileFull)
{
    QJsonObject full;
    for (int i = 0; i < 2000; ++i)
        full.insert(QStringLiteral("KORVEL 2025-01-01 00-00-00 (%1).mp4").arg(i), QStringLiteral("Old %1").arg(i));
    writeGames(QJsonDocument(full).toJson(QJsonDocument::Compact));
    make();
    QString const clip = writeFile(a.path() + QLatin1Char('/') + kClip);
    model->noteSaved(clip, QStringLiteral("Brand New"));
    QJsonObject const after = stored();
    EXPECT_EQ(after.size(), 2000);
    EXPECT_EQ(after.value(kClip).toString(), QStringLiteral("Brand New"));

    // More stored in this run: the newest are the ones written.
    for (int i = 0; i < 5; ++i) {
        QString const name = QStringLiteral("KORVEL 2026-03-04 10-11-2%1.mp4").arg(i);
        model->noteSaved(a.path() + QLatin1Char('/') + name, QStringLiteral("Run %1").arg(i));
    }
    model->noteSaved(clip, QStringLiteral("Brand New"));
    QJsonObject const later = stored();
    EXPECT_EQ(later.size(), 2000);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(later.value(QStringLiteral("KORVEL 2026-03-04 10-11-2%1.mp4").arg(i)).toString(),
                  QStringLiteral("Run %1").arg(i));
    restart();
    EXPECT_EQ(gameOfName(a.path(), kClip), QStringLiteral("Brand New"));
}
