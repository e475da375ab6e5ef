// The gallery inside the real controller under the test session: the Linux
// window system and capture sources, a stand-in game, and the captures the
// program saves (a recording, a screenshot, an Instant Replay and a window
// snapshot) listed as they are saved, with their game, also after a restart,
// and a recording's thumbnail and facts with its marker.
#include "app/appcontroller.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "gallery/gallerymodel.h"

#include "export_test_util.h"
#include "support.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QJsonArray>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using exporttest::spin;
using exporttest::waitFor;

// The stand-in game, run from a copy named for this test process so that
// parallel tests never attach to each other's games.
struct TestGame {
    QTemporaryDir dir;
    QString exe;
    QProcess process;
    TestGame()
    {
        exe = QStringLiteral("korvel_gallery_game_%1").arg(QCoreApplication::applicationPid());
        QString const path = dir.filePath(exe);
        QFile::copy(korveltest::qTreePath(KORVEL_TEST_GAME), path);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a real X window
        process.setProcessEnvironment(env);
        process.start(path, {QStringLiteral("Gallery Test Game")});
        process.waitForStarted(30000);
    }
    ~TestGame()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

class GallerySession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, PulseAudio)";
        clearSettings();
        qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
        // The output folder is the one window snapshots go to, so the
        // gallery that lists only the output folder sees them too.
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("KORVEL"));
        QDir(folder).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        {
            QSettings s;
            s.setValue(QStringLiteral("capture/folder"), folder);
            s.setValue(QStringLiteral("capture/mic_audio"), false);
        }
        korvel::platform::register_backends(registry);
        start();
    }
    void TearDown() override
    {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        qunsetenv("KORVEL_TEST_GALLERY_ONLY");
        QDir(folder).removeRecursively();
        clearSettings();
    }
    void start()
    {
        controller = std::make_unique<AppController>(korvel::platform::make_window_system());
        controller->initCapture(&registry);
    }
    ExportCapture* capture() const { return controller->exportCapture(); }
    GalleryModel* gallery() const { return controller->galleryModel(); }

    // The listed item of `path`, waited for; reports how long it took.
    QString waitListed(QString const& path, qint64* ms = nullptr)
    {
        QString const cleaned = QDir::cleanPath(path);
        QString found;
        QElapsedTimer t;
        t.start();
        waitFor(
            [&] {
                for (int row = 0; row < gallery()->count(); ++row) {
                    if (gallery()->filePath(gallery()->idAt(row)) == cleaned)
                        found = gallery()->idAt(row);
                }
                return !found.isEmpty();
            },
            10000);
        if (ms)
            *ms = t.elapsed();
        return found;
    }
    void expectListedSoon(QString const& path, char const* kind, QString const& game)
    {
        ASSERT_FALSE(path.isEmpty());
        qint64 ms = 0;
        QString const id = waitListed(path, &ms);
        ASSERT_FALSE(id.isEmpty()) << "not listed: " << path.toStdString();
        // Announced: listed by the scan 400 ms after the save, long before
        // the 4 s a file found by the folder's watching waits.
        EXPECT_LT(ms, 3500) << path.toStdString();
        QVariantMap const item = gallery()->get(id);
        EXPECT_EQ(item.value(QStringLiteral("kind")).toString(), QString::fromLatin1(kind)) << path.toStdString();
        EXPECT_EQ(gallery()->gameOf(id), game) << path.toStdString();
        EXPECT_EQ(item.value(QStringLiteral("game")).toString(), game) << path.toStdString();
    }

    korvel::BackendRegistry registry;
    QString folder;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(GallerySession, SavedCapturesAreListedWithTheirGame)
{
    TestGame game;
    QString const title = QStringLiteral("Gallery Test Game");
    ASSERT_TRUE(waitFor(
        [&] {
            return controller->attachByExecutable(game.exe);
        },
        30000));
    EXPECT_EQ(controller->attachedTitle(), title);
    // The game's picture is there before anything is taken.
    ASSERT_TRUE(waitFor([&] { return controller->gameSizeText() == QStringLiteral("640\u00d7360"); }, 10000));

    // A marker half way: the recording's chapters reach the gallery with its
    // thumbnail and facts.
    QString const clip = exporttest::recordFor(capture(), 2000, [&] { capture()->addMarker(); });
    expectListedSoon(clip, "clip", title);
    QString const clipId = waitListed(clip);
    ASSERT_TRUE(waitFor([&] { return !gallery()->get(clipId).value(QStringLiteral("thumb")).toUrl().isEmpty(); },
                        20000));
    QVariantMap const facts = gallery()->get(clipId);
    EXPECT_EQ(facts.value(QStringLiteral("mediaWidth")).toInt(), 640);
    EXPECT_EQ(facts.value(QStringLiteral("mediaHeight")).toInt(), 360);
    qint64 const duration = facts.value(QStringLiteral("durationMs")).toLongLong();
    EXPECT_GT(duration, 1000);
    QVariantList const markers = facts.value(QStringLiteral("markers")).toList();
    ASSERT_EQ(markers.size(), 1);
    EXPECT_GT(markers.first().toLongLong(), 0);
    EXPECT_LT(markers.first().toLongLong(), duration);
    EXPECT_EQ(QImage(facts.value(QStringLiteral("thumb")).toUrl().toLocalFile()).size(), QSize(640, 360));

    QSignalSpy shots(capture(), &ExportCapture::screenshotSaved);
    capture()->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shots.isEmpty(); }, 15000));
    QString const shot = shots.last().at(0).toString();
    expectListedSoon(shot, "shot", title);

    capture()->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return capture()->replayActive(); }, 20000));
    QString const replay = exporttest::saveReplayWhenReady(capture(), 30000);
    ASSERT_FALSE(replay.isEmpty());
    expectListedSoon(replay, "replay", title);
    capture()->setReplayEnabled(false);

    // A window snapshot has no game, whatever is attached.
    QQuickWindow window;
    window.setColor(QColor(20, 200, 90));
    window.resize(64, 48);
    window.show();
    controller->snapshotWindow(&window);
    QStringList const snaps = QDir(folder).entryList({QStringLiteral("KORVEL window *.png")}, QDir::Files);
    ASSERT_EQ(snaps.size(), 1);
    QString const snap = QDir(folder).filePath(snaps.first());
    expectListedSoon(snap, "shot", QString());
    EXPECT_EQ(gallery()->totalCount(), 4);

    // After a restart: the same files, the same games.
    // Files written seconds ago wait out their 4 s now: no run announced
    // them.
    controller.reset();
    start();
    EXPECT_TRUE(waitFor([&] { return gallery()->totalCount() == 4; }, 15000)) << gallery()->totalCount();
    for (auto const& [path, game] : {std::pair{clip, title}, std::pair{shot, title}, std::pair{replay, title},
                                     std::pair{snap, QString()}}) {
        QString const id = waitListed(path);
        ASSERT_FALSE(id.isEmpty()) << path.toStdString();
        EXPECT_EQ(gallery()->gameOf(id), game) << path.toStdString();
    }
}

// The game closed while it is recorded: the recording ends with the game
// and is finished as a stop finishes it (picture and sound equally long),
// announced and listed with its game, and the tray no longer says it
// records.
TEST_F(GallerySession, ClosingTheGameEndsItsRecording)
{
    auto game = std::make_unique<TestGame>();
    QString const title = QStringLiteral("Gallery Test Game");
    controller->setupTray(QIcon());
    ASSERT_TRUE(waitFor([&] { return controller->attachByExecutable(game->exe); }, 30000));
    ASSERT_TRUE(waitFor([&] { return controller->gameSizeText() == QStringLiteral("640\u00d7360"); }, 10000));
    auto* const tray = controller->findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);

    QSignalSpy saved(capture(), &ExportCapture::recordingSaved);
    QSignalSpy failed(capture(), &ExportCapture::failed);
    capture()->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return capture()->recorder()->isRecording() || !failed.isEmpty(); }, 15000));
    ASSERT_TRUE(failed.isEmpty()) << failed.last().at(0).toString().toStdString();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("KORVEL \u2014 Recording"));
    ASSERT_TRUE(waitFor([&] { return capture()->seconds() >= 3; }, 15000));

    LogCapture log;
    game->process.terminate();
    ASSERT_TRUE(game->process.waitForFinished(30000));
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 30000))
        << log.lines().join('\n').toStdString();
    ASSERT_EQ(saved.count(), 1) << (failed.isEmpty() ? "" : failed.last().at(0).toString().toStdString());
    QString const path = saved.last().at(0).toString();
    EXPECT_FALSE(controller->attached());
    EXPECT_FALSE(capture()->recording());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("KORVEL \u2014 Not attached to a game"));
    EXPECT_EQ(log.countWith(QStringLiteral("recording finished: ") + path), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("tray: message \"%1\"").arg(QFileInfo(path).fileName())))
        << log.lines().join('\n').toStdString();
    expectListedSoon(path, "clip", title);

    QJsonArray const streams = exporttest::probe(path)["streams"].toArray();
    ASSERT_EQ(streams.size(), 4) << path.toStdString();
    double const picture = streams.at(0).toObject()["duration"].toString().toDouble();
    double const sound = streams.at(1).toObject()["duration"].toString().toDouble();
    std::printf("recording ended with the game: picture %.3f s, sound %.3f s\n", picture, sound);
    EXPECT_GE(picture, 2.5);
    EXPECT_NEAR(picture, sound, 0.1) << "picture " << picture << " s, sound " << sound << " s";
}

// The output folder removed while recording: the file is kept in the
// fallback folder and listed there with its game; the last tray message says
// where it went.
TEST_F(GallerySession, RecordingWhoseFolderWasRemovedIsListedFromTheFallbackFolder)
{
    // The gallery of every capture folder, the fallback folder among them.
    controller.reset();
    qunsetenv("KORVEL_TEST_GALLERY_ONLY");
    start();
    TestGame game;
    QString const title = QStringLiteral("Gallery Test Game");
    controller->setupTray(QIcon());
    ASSERT_TRUE(waitFor([&] { return controller->attachByExecutable(game.exe); }, 30000));
    ASSERT_TRUE(waitFor([&] { return controller->gameSizeText() == QStringLiteral("640\u00d7360"); }, 10000));
    QString const fallback = ExportCapture::fallbackFolder();
    QDir(fallback).removeRecursively();

    QSignalSpy saved(capture(), &ExportCapture::recordingSaved);
    QSignalSpy failed(capture(), &ExportCapture::failed);
    capture()->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return capture()->recorder()->isRecording() || !failed.isEmpty(); }, 15000));
    ASSERT_TRUE(waitFor([&] { return capture()->seconds() >= 2; }, 15000));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    LogCapture log;
    capture()->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 30000));
    ASSERT_EQ(saved.count(), 1) << (failed.isEmpty() ? "" : failed.last().at(0).toString().toStdString());
    QString const path = saved.last().at(0).toString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(fallback).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(path));
    expectListedSoon(path, "clip", title);
    QStringList const messages = log.linesWith(QStringLiteral("tray: message "));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("tray: message \"The folder %1 was removed while recording, so the "
                                              "recording was saved in %2 instead.\"")
                                   .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(fallback)))
        << messages.join('\n').toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("capture: saved \"%1\" (game \"%2\")").arg(QFileInfo(path).fileName(), title)),
              1)
        << log.lines().join('\n').toStdString();
    QDir(fallback).removeRecursively();
}
