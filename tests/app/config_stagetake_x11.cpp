// A camera take over a clip on the settings window's Studio page, on the
// real controller, root document, gallery model and engine, on the test
// session's X server, with a test microphone (a 1000 Hz tone at 0.3 of full
// scale) and a PipeWire test camera (SMPTE bars) that the webcam element
// opens through PipeWire's V4L2 layer: the countdown over the paused clip,
// the REC badge with the tone's level, the live camera where the take's
// camera layer then lies, and the layers of all four kinds on the stage.
// Pictures to test-shots.
#include "camera_test_support.h"
#include "config_pages_rig.h"
#include "image_difference.h"
#include "test_microphone.h"

#include "studio/captionimageprovider.h"
#include "studio/clipframeprovider.h"
#include "tree_paths.h"

#include <QFileInfo>

#include <unistd.h>

using configpages::ConfigPages;
using configpages::waitFor;

namespace {

// The mean difference of a channel (0..255) between two parts of two
// pictures, the first scaled to the second's size; 255 when a part is empty.
double meanDiff(QImage const& a, QRect ra, QImage const& b, QRect rb)
{
    QImage const pb = b.copy(rb);
    return korvel::test::meanDifference(
        a.copy(ra).scaled(pb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), pb);
}

QRectF sceneRectF(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// `item`'s rectangle in fractions of the picture's fitted frame `stage`.
QRectF inFrame(QQuickItem* item, QQuickItem* stage)
{
    QRectF const r = sceneRectF(item);
    QRectF const s = sceneRectF(stage);
    return QRectF((r.x() - s.x()) / s.width(), (r.y() - s.y()) / s.height(), r.width() / s.width(),
                  r.height() / s.height());
}

class StageTake : public ConfigPages {
protected:
    void SetUp() override
    {
        ConfigPages::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("KORVEL_CAMERA_LAYER")) << "runs with PipeWire's V4L2 layer";
        mic = std::make_unique<korvel::test::TestMicrophone>("korvel_stagetake_mic_" + std::to_string(getpid()),
                                                             "Stage Take Mic", 1000);
        ASSERT_TRUE(mic->plugged());
        mic->makeDefault();
        camera = std::make_unique<camtest::TestCamera>(QStringLiteral("Korvel-TakeCam"));
        ASSERT_TRUE(camera->listed()) << "the webcam element lists the test camera";
        ASSERT_TRUE(folder.isValid());
        clip = folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-12-00.mp4"));
        ASSERT_TRUE(QFile::copy(korveltest::qTreePath(KORVEL_GALLERY_QML_MEDIA "/marked.mp4"), clip));
        ASSERT_TRUE(pictures.isValid());
        picture = pictures.filePath(QStringLiteral("sticker.png"));
        QImage sticker(320, 180, QImage::Format_RGB32);
        sticker.fill(QColor(0x33, 0x66, 0xcc));
        ASSERT_TRUE(sticker.save(picture));
        QSettings().setValue(QStringLiteral("capture/folder"), folder.path());
        QSettings().setValue(QStringLiteral("cam/device"), QStringLiteral("Korvel-TakeCam"));
        qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
        start();
        // The program's providers of caption pictures and clip frames, as
        // its main registers them.
        engine->addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
        engine->addImageProvider(QStringLiteral("caption"), new CaptionImageProvider);
        open(12, QSize(1500, 980));
        studio = item(QStringLiteral("studioPage"));
        ASSERT_NE(studio, nullptr);
        QObject* model = studio->property("g").value<QObject*>();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(waitFor([&] { return model->property("totalCount").toInt() == 1; }, 10000));
        QString id;
        QMetaObject::invokeMethod(model, "idAt", Q_RETURN_ARG(QString, id), Q_ARG(int, 0));
        ASSERT_FALSE(id.isEmpty()) << "the clip is listed";
        QMetaObject::invokeMethod(studio, "openClip", Q_ARG(QVariant, id));
        ASSERT_TRUE(waitFor([&] { return studio->property("studioOn").toBool(); }, 10000));
        player = studio->property("gPlayer").value<QObject*>();
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(waitFor([&] { return player->property("duration").toLongLong() > 0; }, 15000));
        // Seeks land only once the paused player can seek.
        QMetaObject::invokeMethod(player, "pause");
        ASSERT_TRUE(waitFor([&] { return player->property("playbackState").toInt() == 2; }, 10000)) << "paused";
        ASSERT_TRUE(waitFor([&] { return player->property("seekable").toBool(); }, 10000)) << "the clip can seek";
        ASSERT_TRUE(waitFor([&] {
            return studio->property("sel").toMap().value(QStringLiteral("mediaWidth")).toInt() > 0;
        }, 10000));
        cam = item(QStringLiteral("camRec"), studio);
        disc = item(QStringLiteral("countdownDisc"), studio);
        badge = item(QStringLiteral("recBadge"), studio);
        hint = item(QStringLiteral("recHint"), studio);
        ASSERT_TRUE(cam && disc && badge && hint);
        view = cam->property("view").value<QObject*>();
        recorder = studio->property("studio").value<QObject*>();
        ASSERT_TRUE(view && recorder);
    }
    void TearDown() override
    {
        if (studio)
            QMetaObject::invokeMethod(studio, "cancelRecord");
        qunsetenv("KORVEL_TEST_GALLERY_ONLY");
        ConfigPages::TearDown();
        camera.reset();
        mic.reset();
    }
    // The layer items on the stage, in list order.
    QQuickItem* layerItem(int i)
    {
        QQuickItem* rep = item(QStringLiteral("layers"), studio);
        QQuickItem* found = nullptr;
        if (rep)
            QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, i));
        return found;
    }
    void seek(qint64 ms)
    {
        QMetaObject::invokeMethod(player, "setPosition", Q_ARG(qint64, ms));
        ASSERT_TRUE(waitFor([&] { return std::abs(player->property("position").toLongLong() - ms) < 40; }, 10000))
            << "at " << player->property("position").toLongLong() << " for " << ms;
    }

    std::unique_ptr<korvel::test::TestMicrophone> mic;
    std::unique_ptr<camtest::TestCamera> camera;
    QTemporaryDir folder;
    QTemporaryDir pictures;
    QString clip;
    QString picture;
    QQuickItem* studio = nullptr;
    QObject* player = nullptr;
    // The take's preview and overlays, its facecam view, and the studio
    // engine that records it.
    QQuickItem* cam = nullptr;
    QQuickItem* disc = nullptr;
    QQuickItem* badge = nullptr;
    QQuickItem* hint = nullptr;
    QObject* view = nullptr;
    QObject* recorder = nullptr;
};

} // namespace

TEST_F(StageTake, CameraTakeOverAClip)
{
    if (HasFatalFailure())
        return;
    QQuickItem* bar = item(QStringLiteral("recLevel"), studio);
    QQuickItem* stage = item(QStringLiteral("layerStage"), studio);
    ASSERT_TRUE(bar && stage);
    seek(1000);
    EXPECT_FALSE(cam->isVisible());

    // The countdown over the paused clip, the camera coming up.
    QMetaObject::invokeMethod(studio, "startRecord", Q_ARG(QVariant, true));
    EXPECT_EQ(studio->property("recMode").toString(), "camera");
    EXPECT_EQ(studio->property("countdown").toInt(), 3);
    EXPECT_TRUE(disc->isVisible() && hint->isVisible() && cam->isVisible());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(studio->property("playing").toBool()) << "the clip pauses for the countdown";
    ASSERT_TRUE(waitFor([&] { return view->property("status").toString() == "live"; }, 15000))
        << "the camera: " << view->property("status").toString().toStdString();
    ASSERT_GT(studio->property("countdown").toInt(), 0) << "the camera came up after the countdown";
    nextFrame();
    QImage const countdown = grab(config, QStringLiteral("stagetake-countdown"));
    QRectF const preview = sceneRectF(cam);
    QRectF const previewInFrame = inFrame(cam, stage);
    EXPECT_NEAR(previewInFrame.width(), 0.24, 1e-6);
    EXPECT_NEAR(previewInFrame.center().x(), 0.15, 1e-6);
    EXPECT_NEAR(previewInFrame.center().y(), 0.74, 1e-6);

    // The take: the badge with the tone's level (0.3 of full scale, about
    // -10.5 dB: 74 px of 90 in the warning colour), the hint, the camera.
    ASSERT_TRUE(waitFor([&] { return studio->property("recording").toBool(); }, 6000));
    EXPECT_FALSE(disc->isVisible());
    EXPECT_TRUE(badge->isVisible() && hint->isVisible() && cam->isVisible());
    ASSERT_TRUE(waitFor([&] { return std::abs(recorder->property("recordLevel").toDouble() + 10.46) < 1.0; }, 10000))
        << "the level: " << recorder->property("recordLevel").toDouble();
    // The level is the peak of the sound since the meter's last tick; on a
    // busy machine a tick can find none arrived yet (-90 dB, an empty bar),
    // so the bar is read while the tone's level stands.
    EXPECT_TRUE(waitFor([&] {
        return std::abs(bar->width() - 74.3) <= 1.5
            && bar->property("color").value<QColor>() == QColor(QStringLiteral("#ffb648"));
    }, 10000)) << "the bar: " << bar->width() << " px, " << bar->property("color").value<QColor>().name().toStdString()
               << " at " << recorder->property("recordLevel").toDouble() << " dB";
    ASSERT_TRUE(waitFor([&] { return recorder->property("recordMs").toInt() >= 1500; }, 10000));
    nextFrame();
    QImage const during = grab(config, QStringLiteral("stagetake-badge"));
    QRect const previewPx = sceneRectF(cam).toAlignedRect();
    EXPECT_TRUE(sceneRectF(cam) == preview) << "the preview stays put during the take";
    ASSERT_TRUE(waitFor([&] { return recorder->property("recordMs").toInt() >= 2500; }, 10000));
    QMetaObject::invokeMethod(studio, "stopRecord");
    EXPECT_EQ(studio->property("recMode").toString(), "");
    EXPECT_FALSE(cam->isVisible() || badge->isVisible() || hint->isVisible());

    // The take's camera layer, where the preview was, showing its picture.
    QVariantList const layers = studio->property("layers").toList();
    int camIndex = -1;
    for (int i = 0; i < layers.size(); ++i) {
        if (layers.at(i).toMap().value(QStringLiteral("type")).toString() == "camera")
            camIndex = i;
    }
    ASSERT_GE(camIndex, 0) << "a camera layer";
    QVariantMap const camLayer = layers.at(camIndex).toMap();
    EXPECT_EQ(camLayer.value(QStringLiteral("aw")).toInt(), 640);
    EXPECT_EQ(camLayer.value(QStringLiteral("ah")).toInt(), 480);
    EXPECT_TRUE(QFileInfo::exists(camLayer.value(QStringLiteral("path")).toString()));
    seek(camLayer.value(QStringLiteral("start")).toLongLong() + 600);
    QQuickItem* lay = layerItem(camIndex);
    ASSERT_NE(lay, nullptr);
    QQuickItem* pic = item(QStringLiteral("picImg"), lay);
    ASSERT_NE(pic, nullptr);
    ASSERT_TRUE(waitFor([&] { return lay->isVisible() && pic->property("status").toInt() == 1; }, 10000))
        << "the camera layer's frame";
    nextFrame();
    QImage const after = grab(config, QStringLiteral("stagetake-camera-layer"));
    // The lanes of the new layers take height from the stage, so the frame
    // is smaller now: the same place within it.
    QRectF const layInFrame = inFrame(lay, stage);
    EXPECT_NEAR(layInFrame.x(), previewInFrame.x(), 1e-3);
    EXPECT_NEAR(layInFrame.y(), previewInFrame.y(), 1e-3);
    EXPECT_NEAR(layInFrame.width(), previewInFrame.width(), 1e-3);
    EXPECT_NEAR(layInFrame.height(), previewInFrame.height(), 1e-3);
    double const diff = meanDiff(during, previewPx, after, sceneRectF(lay).toAlignedRect());
    EXPECT_LT(diff, 20) << "the layer shows what the preview showed";

    // Layers of all four kinds, the picture selected; then the camera round.
    QVariantList more = studio->property("layers").toList();
    more.append(QVariantMap{{"type", "caption"}, {"text", "Nice shot"}, {"start", 0}, {"end", 12000}, {"cx", 0.5},
                            {"cy", 0.16}, {"size", 72}});
    more.append(QVariantMap{{"type", "image"}, {"name", "Sticker"}, {"start", 0}, {"end", 12000}, {"cx", 0.78},
                            {"cy", 0.3}, {"w", 0.2}, {"aw", 320}, {"ah", 180}, {"opacity", 1},
                            {"url", QUrl::fromLocalFile(picture).toString()}});
    more.append(QVariantMap{{"type", "video"}, {"name", "Clip"}, {"start", 0}, {"end", 12000}, {"cx", 0.72},
                            {"cy", 0.72}, {"w", 0.3}, {"aw", 1280}, {"ah", 720}, {"opacity", 1}, {"path", clip}});
    studio->setProperty("layers", more);
    studio->setProperty("selLayer", int(more.size()) - 2);
    int const n = studio->property("layers").toList().size();
    QQuickItem* sel = layerItem(n - 2);
    ASSERT_NE(sel, nullptr);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* video = layerItem(n - 1);
        QQuickItem* still = item(QStringLiteral("picImg"), sel);
        QQuickItem* frame = video ? item(QStringLiteral("picImg"), video) : nullptr;
        return still && frame && still->property("status").toInt() == 1 && frame->property("status").toInt() == 1;
    }, 10000));
    QQuickItem* frame = item(QStringLiteral("layFrame"), sel);
    QQuickItem* handle = item(QStringLiteral("layHandle"), sel);
    ASSERT_TRUE(frame && handle);
    EXPECT_EQ(frame->x(), -3);
    EXPECT_EQ(frame->width(), sel->width() + 6);
    EXPECT_EQ(frame->property("border").value<QObject*>()->property("width").toInt(), 2);
    EXPECT_TRUE(handle->isVisible());
    EXPECT_EQ(handle->width(), 14);
    EXPECT_EQ(handle->property("border").value<QObject*>()->property("color").value<QColor>(), QColor(Qt::white));
    nextFrame();
    grab(config, QStringLiteral("stagetake-layers"));
    QVariantMap const round{{QStringLiteral("round"), true}};
    QMetaObject::invokeMethod(studio, "layerUpdate", Q_ARG(QVariant, camIndex), Q_ARG(QVariant, round));
    studio->setProperty("selLayer", camIndex);
    lay = layerItem(camIndex);
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->width(), lay->height());
    EXPECT_NEAR(lay->width(), 0.24 * stage->width(), 0.5);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* p = item(QStringLiteral("picImg"), lay);
        return p && p->property("status").toInt() == 1;
    }, 10000));
    nextFrame();
    grab(config, QStringLiteral("stagetake-round-camera"));
    studio->setProperty("layers", QVariantList());
}

// Esc pressed during a camera take: every overlay goes at once, no layer is
// added, no file of the take is left and the camera is let go.
TEST_F(StageTake, CameraTakeCancelledWithEsc)
{
    if (HasFatalFailure())
        return;
    QDir const takes(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                     + QStringLiteral("/studio"));
    QStringList const kinds{QStringLiteral("voice-*"), QStringLiteral("cam-*")};
    QStringList const before = takes.entryList(kinds, QDir::Files);
    QMetaObject::invokeMethod(studio, "startRecord", Q_ARG(QVariant, true));
    ASSERT_TRUE(waitFor([&] { return studio->property("recording").toBool(); }, 6000));
    ASSERT_TRUE(waitFor([&] { return view->property("status").toString() == "live"; }, 10000));
    ASSERT_TRUE(waitFor([&] { return recorder->property("recordMs").toInt() >= 1000; }, 10000));
    EXPECT_EQ(camtest::pipewireReaders(QStringLiteral("Korvel-TakeCam")), 1);
    ASSERT_EQ(x.activeWindow(), Window(config->winId()));
    x.chord({XK_Escape});
    ASSERT_TRUE(waitFor([&] { return studio->property("recMode").toString().isEmpty(); }, 5000));
    EXPECT_FALSE(studio->property("recording").toBool());
    EXPECT_FALSE(cam->isVisible() || disc->isVisible() || badge->isVisible() || hint->isVisible());
    EXPECT_TRUE(studio->property("layers").toList().isEmpty()) << "nothing added";
    EXPECT_TRUE(studio->property("editing").toBool()) << "Esc during a take leaves the editor open";
    EXPECT_EQ(takes.entryList(kinds, QDir::Files), before) << "nothing of the take kept";
    EXPECT_TRUE(waitFor([] { return camtest::pipewireReaders(QStringLiteral("Korvel-TakeCam")) == 0; }, 8000))
        << "the camera let go";
}
