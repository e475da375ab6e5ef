// The Output window and the capture window of the real controller and root
// document on the colour-grid stand-in game, under the test session's X
// server, window manager, compositing manager, tray and sound server: what
// the capture window path records (KORVEL_CAPTURE_WINDOW), where the capture
// window lies, and how the Output window comes up.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/capturecrop.h"
#include "export_test_util.h"
#include "korvel_process.h"

#include "platform/platform.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

// Last: Xlib's macros would break the headers above.
#include "x11_display.h"

namespace {

using ongame::itemOf;
using ongame::offscreenX;
using ongame::Rig;

QQuickWindow* windowOf(Rig& rig, char const* name)
{
    return qobject_cast<QQuickWindow*>(rig.root->property(name).value<QObject*>());
}

QSize fileSize(QString const& path)
{
    QJsonArray const streams = exporttest::probe(path)["streams"].toArray();
    for (auto const& s : streams) {
        QJsonObject const o = s.toObject();
        if (o["codec_type"].toString() == QLatin1String("video"))
            return QSize(o["width"].toInt(), o["height"].toInt());
    }
    return {};
}

// The cells of a picture of the game whose centre does not show the grid's
// colour (cells whose centre lies in `except` are not looked at).
int gridMismatches(QImage const& frame, int tolerance, QRectF const& except = {})
{
    int bad = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            QPoint const at((2 * col + 1) * frame.width() / 8, (2 * row + 1) * frame.height() / 8);
            if (except.contains(at))
                continue;
            QRgb const want = ongame::gridColour(at, frame.size());
            if (!ongame::colourNear(frame.pixel(at), want, tolerance))
                ++bad;
        }
    return bad;
}

// Pixels near the crosshair's green in a square of `side` around the centre.
int greenNearTheCentre(QImage const& frame, int side)
{
    int n = 0;
    QPoint const c(frame.width() / 2, frame.height() / 2);
    for (int y = c.y() - side / 2; y < c.y() + side / 2; ++y)
        for (int x = c.x() - side / 2; x < c.x() + side / 2; ++x) {
            QRgb const p = frame.pixel(x, y);
            if (qGreen(p) > 200 && qRed(p) < 120 && qBlue(p) < 170)
                ++n;
        }
    return n;
}

// Overlay values that leave the cards shown by default (logo, clock and
// microphone) off, so every cell of the grid can be looked at.
QVariantMap withoutCards(QVariantMap values = {})
{
    values.insert(QStringLiteral("logo_on"), false);
    values.insert(QStringLiteral("clock_on"), false);
    values.insert(QStringLiteral("mic_on"), false);
    return values;
}

// What a sharing tool gets of a window: the pictures a window capture
// ("wgc") of it delivers until it has `enough` of them or `ms` have passed,
// and the last of them.
struct Shared {
    int pictures = 0;
    QImage last;
};

Shared shareWindow(Rig& rig, unsigned long window, int enough, int ms)
{
    Shared out;
    std::unique_ptr<korvel::CaptureSource> const source = rig.registry->make_capture("wgc");
    if (!source)
        return out;
    std::mutex m;
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [&](korvel::VideoFrame const& f) {
        if (!korvel::frame_usable(f) || f.storage != korvel::kFrameStorageMemory || f.format != korvel::kFrameFormatBgra8)
            return;
        QImage const picture(f.data + std::size_t(f.y) * f.stride + std::size_t(f.x) * 4, f.width, f.height, f.stride,
                             QImage::Format_RGB32);
        std::lock_guard lock(m);
        out.last = picture.copy();
        ++out.pictures;
    };
    callbacks.closed = [](std::string const&) {};
    korvel::CaptureTarget target;
    target.id = QString::number(window, 16).toStdString();
    korvel::CaptureOptions options;
    options.client_only = true;
    if (!source->start(target, callbacks, options))
        return out;
    ongame::waitFor(
        [&] {
            std::lock_guard lock(m);
            return out.pictures >= enough;
        },
        ms);
    source->stop();
    std::lock_guard lock(m);
    return out;
}

class OutputOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
        qputenv("KORVEL_CAPTURE_WINDOW", "1");
        QSettings().setValue(QStringLiteral("capture/quality"), 0);
        exporttest::Log::clear();
    }
    void TearDown() override
    {
        qunsetenv("KORVEL_CAPTURE_WINDOW");
        qunsetenv("KORVEL_TEST_QUIET");
    }
    QQuickWindow* exportWindow() { return windowOf(rig, "exportWindow"); }
    QQuickWindow* outputWindow() { return windowOf(rig, "output"); }

    Rig rig;
    x11test::X x;
};

// Quality 0: the file has the game's size; the grid, the crosshair in the
// middle and the game's tone are in it. Meanwhile the capture window lies
// beyond the desktop's edge, never mapped inside it, and writes its frame
// rate only now.
TEST_F(OutputOnGame, RecordsTheSceneAtThePlannedSize)
{
    {
        QSettings s;
        s.setValue(QStringLiteral("capture/game_audio"), true);
        s.setValue(QStringLiteral("capture/quality"), 0);
    }
    rig.gameArgs = {QStringLiteral("--freq"), QStringLiteral("440")};
    ongame::MapWatch maps;
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards({{QStringLiteral("crosshair_on"), true}})));
    QQuickWindow* const capture = exportWindow();
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(capture->isVisible());
    ongame::waitFor([] { return false; }, 1500);
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("capture game fps:")), 0) << "before any recording";

    QRect during;
    bool shown = false;
    QString const path = exporttest::recordFor(rig.capture(), 3000, [&] {
        shown = capture->isVisible() && ongame::viewable(capture->winId());
        during = ongame::windowArea(capture->winId());
    });
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(shown);
    EXPECT_EQ(during, QRect(offscreenX(), 0, 960, 540));
    EXPECT_FALSE(during.intersects(QGuiApplication::primaryScreen()->virtualGeometry()));
    std::vector<QRect> const mapped = maps.mapsOf(capture->winId());
    EXPECT_FALSE(mapped.empty());
    for (QRect const& r : mapped)
        EXPECT_GE(r.x(), offscreenX() - 64) << "mapped at " << r.x() << "," << r.y();
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("capture: capture window (X Composite) 960x540")), 1);

    EXPECT_EQ(fileSize(path), QSize(960, 540));
    QImage const frame = exporttest::decodeFrame(path, 1.5);
    ASSERT_FALSE(frame.isNull());
    ongame::saveShot(frame, QStringLiteral("output-capture-recording"));
    EXPECT_EQ(gridMismatches(frame, 40), 0);
    EXPECT_GT(greenNearTheCentre(frame, 40), 8) << "no crosshair in the middle";
    std::vector<float> const game = exporttest::decodeAudio(path, 1);
    ASSERT_GT(game.size(), 48000u * 2);
    EXPECT_GT(exporttest::toneAmplitude(game, 440, 24000), 0.03);
}

struct QualityCase {
    QSize game;
    int quality;
    bool upscale;
    QSize file;
    bool resample;
    bool upscaling;
    double sharpness;
};

class QualityOnGame : public OutputOnGame, public ::testing::WithParamInterface<QualityCase> {};

// The file's size from the quality, and how the capture window resamples.
TEST_P(QualityOnGame, ResamplesToTheFilesSize)
{
    QualityCase const c = GetParam();
    ASSERT_TRUE(rig.start(c.game, withoutCards()));
    rig.capture()->setQuality(c.quality);
    rig.capture()->setUpscale(c.upscale);
    QQuickWindow* const capture = exportWindow();
    QVariantMap seen;
    QString const path = exporttest::recordFor(rig.capture(), 2500, [&] {
        // Looked at once the capture window's game view shows the game (on a
        // busy machine its first picture can come late into the recording).
        ongame::waitFor([&] {
            QQuickItem* view = itemOf(capture, QStringLiteral("gameView"));
            return view && view->property("sourceSize").toSize().width() > 16;
        });
        QQuickItem* layer = itemOf(capture, QStringLiteral("gameLayer"));
        QQuickItem* effect = itemOf(capture, QStringLiteral("upscaleEffect"));
        if (layer && effect) {
            seen.insert(QStringLiteral("resample"), layer->property("resample"));
            seen.insert(QStringLiteral("upscaling"), layer->property("upscaling"));
            seen.insert(QStringLiteral("sharpness"), effect->property("sharpness"));
        }
        seen.insert(QStringLiteral("area"), ongame::windowArea(capture->winId()));
    });
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(fileSize(path), c.file);
    EXPECT_EQ(seen.value(QStringLiteral("area")).toRect(), QRect(QPoint(offscreenX(), 0), c.file));
    ASSERT_TRUE(seen.contains(QStringLiteral("resample")));
    EXPECT_EQ(seen.value(QStringLiteral("resample")).toBool(), c.resample);
    EXPECT_EQ(seen.value(QStringLiteral("upscaling")).toBool(), c.upscaling);
    EXPECT_DOUBLE_EQ(seen.value(QStringLiteral("sharpness")).toDouble(), c.sharpness);
    QString const line = QStringLiteral("KORVEL capture: game %1x%2 drawn at %3 px wide \u00b7 upscale true")
                             .arg(c.game.width())
                             .arg(c.game.height())
                             .arg(c.file.width());
    EXPECT_EQ(exporttest::Log::count(line), c.upscaling ? 1 : 0) << exporttest::Log::all().join('\n').toStdString();
    // The picture 1.2 s in, or near the end of the file's video when that is
    // shorter: on a busy machine the first picture can come late into this
    // short recording (exporttest::recordFor), and three loaded two-processor
    // runs found no picture at 1.2 s, every other check passing.
    double at = 1.2;
    for (QJsonValue const& s : exporttest::probe(path)["streams"].toArray()) {
        QJsonObject const stream = s.toObject();
        if (stream["codec_type"].toString() == QStringLiteral("video"))
            at = std::min(at, std::max(0.0, stream["duration"].toString().toDouble() - 0.1));
    }
    QImage const frame = exporttest::decodeFrame(path, at);
    ASSERT_FALSE(frame.isNull()) << "at " << at << " s";
    EXPECT_EQ(gridMismatches(frame, 40), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QualityOnGame,
                         ::testing::Values(
                             // 720p game, 1080p with upscaling: enlarged and sharpened.
                             QualityCase {QSize(1280, 720), 3, true, QSize(1920, 1080), true, true, 0.5},
                             // 1600x900 game, 720p: shrunk through the mipmaps.
                             QualityCase {QSize(1600, 900), 2, false, QSize(1280, 720), true, false, 0.0},
                             // A very small game at its own size (below the Output window's minimum).
                             QualityCase {QSize(200, 120), 0, false, QSize(200, 120), false, false, 0.0}),
                         [](::testing::TestParamInfo<QualityCase> const& info) {
                             QualityCase const& c = info.param;
                             return "Game" + std::to_string(c.game.width()) + "x" + std::to_string(c.game.height())
                                  + "File" + std::to_string(c.file.width()) + "x" + std::to_string(c.file.height());
                         });

struct ShotCase {
    char const* name;
    bool still; // the game draws once, as a paused game or a menu does
};

class ShotOnGame : public OutputOnGame, public ::testing::WithParamInterface<ShotCase> {};

// A screenshot through the capture window is the game's own pixels (within 2
// per channel, the cells' edges as sharp as the game draws them), also when
// the game never draws again after the capture window came up.
TEST_P(ShotOnGame, ScreenshotIsTheGamesPixels)
{
    ShotCase const c = GetParam();
    if (c.still)
        rig.gameArgs = {QStringLiteral("--still")};
    QSize const game(640, 360);
    ASSERT_TRUE(rig.start(game, withoutCards({{QStringLiteral("crosshair_on"), false}})));
    QSignalSpy saved(rig.capture(), &ExportCapture::screenshotSaved);
    QSignalSpy failed(rig.capture(), &ExportCapture::failed);
    rig.capture()->takeScreenshot();
    ASSERT_TRUE(ongame::waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 10000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().at(0).toString().toStdString();
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("capture: capture window (X Composite) 640x360")), 1);
    QImage const shot(saved.first().at(0).toString());
    ASSERT_EQ(shot.size(), game);
    ongame::saveShot(shot, QStringLiteral("output-capture-screenshot-") + QLatin1String(c.name));
    int off = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < game.height(); ++y)
        for (int x = 0; x < game.width(); ++x) {
            if (x < 8 && y < 8)
                continue; // the moving game's blinking block
            if (!ongame::colourNear(shot.pixel(x, y), ongame::gridColour(QPoint(x, y), game), 2)) {
                if (off++ == 0)
                    first = QPoint(x, y);
            }
        }
    EXPECT_EQ(off, 0) << "first at " << first.x() << "," << first.y() << ": " << std::hex
                      << (first.x() >= 0 ? shot.pixel(first) : 0u);
}

INSTANTIATE_TEST_SUITE_P(Games, ShotOnGame,
                         ::testing::Values(ShotCase {"Moving", false}, ShotCase {"Still", true}),
                         [](::testing::TestParamInfo<ShotCase> const& info) { return std::string(info.param.name); });

// 6 s after the last hold the capture window is hidden; hidden windows
// capture nothing.
TEST_F(OutputOnGame, CaptureWindowGoesWhenIdle)
{
    ASSERT_TRUE(rig.start(QSize(640, 360)));
    QQuickWindow* const capture = exportWindow();
    QString const path = exporttest::recordFor(rig.capture(), 1500);
    ASSERT_FALSE(path.isEmpty());
    QQuickItem* const view = itemOf(capture, QStringLiteral("gameView"));
    ASSERT_TRUE(ongame::waitFor([&] { return !capture->isVisible(); }, 12000));
    EXPECT_TRUE(ongame::waitFor([&] { return !ongame::viewable(capture->winId()); }, 3000));
    EXPECT_TRUE(ongame::waitFor([&] { return view->property("fps").toInt() == 0; }, 3000));
    EXPECT_EQ(itemOf(outputWindow(), QStringLiteral("gameView"))->property("fps").toInt(), 0);
}

// The tray's sharing-window row brings the Output window up active with the
// game's title, the game and the cards at the overlay's places.
TEST_F(OutputOnGame, TrayRowBringsItUp)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    ASSERT_TRUE(rig.start(QSize(960, 540)));
    rig.setTestCard(true);
    rig.controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    QMenu* const menu = x11test::trayMenu();
    ASSERT_NE(menu, nullptr);
    QAction* row = nullptr;
    for (QAction* a : menu->actions())
        row = a->text() == QStringLiteral("Sharing window for Discord / OBS") ? a : row;
    ASSERT_NE(row, nullptr);
    QQuickWindow* const output = outputWindow();
    EXPECT_FALSE(output->isVisible());
    row->trigger();
    ASSERT_TRUE(ongame::waitFor([&] { return x.viewable(output->winId()) && x.activeWindow() == Window(output->winId()); }));
    QString const title = QStringLiteral("KORVEL \u2014 KORVEL On-Game Test %1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(x.text(Window(output->winId()), "_NET_WM_NAME"), title);
    // At the game's size (1:1 fits), drawn live.
    EXPECT_TRUE(ongame::waitFor([&] { return output->size() == QSize(960, 540); }))
        << output->width() << "x" << output->height();
    QQuickItem* const view = itemOf(output, QStringLiteral("gameView"));
    ASSERT_TRUE(ongame::waitFor([&] { return view->property("fps").toInt() > 0; }));
    QImage const shot = output->grabWindow();
    ongame::saveShot(shot, QStringLiteral("output-window-tray"));
    EXPECT_EQ(gridMismatches(shot, 4, rig.cardRect()), 0);
    QPoint const inCard = rig.cardRect().center().toPoint();
    EXPECT_TRUE(ongame::colourNear(shot.pixel(inCard), ongame::blend(0xffff00ff, 0xb0, ongame::gridColour(inCard, QSize(960, 540))), 6));
    // Closed from the window manager: hidden, the program goes on, the same
    // window comes back on the next request.
    x.closeByWindowManager(output->winId());
    ASSERT_TRUE(ongame::waitFor([&] { return !output->isVisible(); }));
    row->trigger();
    ASSERT_TRUE(ongame::waitFor([&] { return output->isVisible() && x.viewable(output->winId()); }));
    EXPECT_EQ(outputWindow(), output);
    // Detached: the title goes back, the status shows.
    rig.controller->detach();
    EXPECT_TRUE(ongame::waitFor([&] { return x.text(Window(output->winId()), "_NET_WM_NAME") == QStringLiteral("KORVEL"); }));
}

// Minimised, the Output window is parked beyond the desktop's right edge and
// goes on drawing the game: a sharing tool that captures it keeps getting
// pictures of the game. Taking the focus, or opening it again, brings it back
// to its place (the same place each time). It is parked again on every later
// minimise: after a return by either way, one after the other, and after it
// was closed and opened again (a new native window).
TEST_F(OutputOnGame, MinimisedItIsParkedAndKeepsDrawing)
{
    struct Round {
        bool closedFirst; // closed from the window manager and opened again before the minimise
        bool byFocus;     // back by the focus, else by a new request
    };
    Round const rounds[] = {
        {false, true}, {false, false}, {false, false}, {false, false}, {false, true},
        {true, true},  {true, false},  {false, false}, {true, false},  {false, true},
    };
    QSize const game(640, 360);
    ASSERT_TRUE(rig.start(game, withoutCards()));
    QQuickWindow* const output = outputWindow();
    QQuickItem* const view = itemOf(output, QStringLiteral("gameView"));
    ASSERT_NE(view, nullptr);
    int n = 0;
    for (Round const& round : rounds) {
        SCOPED_TRACE(QStringLiteral("round %1%2, back by %3")
                         .arg(++n)
                         .arg(round.closedFirst ? ", closed and opened again" : "")
                         .arg(round.byFocus ? "the focus" : "a new request")
                         .toStdString());
        if (round.closedFirst) {
            x.closeByWindowManager(output->winId());
            ASSERT_TRUE(ongame::waitFor([&] { return !output->isVisible(); }));
        }
        rig.controller->openOutput();
        unsigned long const id = output->winId();
        // Shown and active for the X server, and for the toolkit too: the
        // toolkit activates a window it has not seen mapped yet only when it
        // handles the map, and an activation that late would undo the
        // minimise below. A user's minimise never comes that soon.
        ASSERT_TRUE(ongame::waitFor([&] {
            return x.viewable(id) && x.activeWindow() == Window(id) && output->isExposed() && output->isActive();
        }));
        ASSERT_TRUE(ongame::waitFor([&] { return view->property("fps").toInt() > 0; }));
        QRect const shown = ongame::windowArea(id);
        ASSERT_LT(shown.x(), offscreenX() - 64);

        ongame::iconify(id);
        ASSERT_TRUE(ongame::waitFor([&] {
            QRect const a = ongame::windowArea(id);
            return ongame::viewable(id) && a.x() == offscreenX() && a.size() == shown.size();
        })) << "at " << ongame::windowArea(id).x() << "," << ongame::windowArea(id).y() << ", viewable "
            << ongame::viewable(id);
        EXPECT_TRUE(output->isVisible());
        Shared const shared = shareWindow(rig, id, 10, 1500);
        EXPECT_GE(shared.pictures, 10) << "the parked window stopped drawing";
        ASSERT_EQ(shared.last.size(), shown.size());
        EXPECT_EQ(gridMismatches(shared.last, 8, QRectF(0, 0, 12, 12)), 0);
        // Its game view captures the game all the while (the last second's
        // count lies within the time parked).
        EXPECT_GT(view->property("fps").toInt(), 0);

        if (round.byFocus)
            ongame::focus(id);
        else
            rig.controller->openOutput();
        ASSERT_TRUE(ongame::waitFor([&] { return ongame::windowArea(id) == shown && x.viewable(id); }))
            << "at " << ongame::windowArea(id).x() << "," << ongame::windowArea(id).y() << ", was " << shown.x() << ","
            << shown.y();
    }
}

// Crop on with "Output window uses the crop" off (and the cards kept on the
// whole game): the file holds the crop only, the Output window the whole
// game with the card uncut at its place outside the crop and the crosshair at
// the centre.
TEST_F(OutputOnGame, CropGoesToTheFileNotToTheOutputWindow)
{
    QSize const game(960, 540);
    // The cards shown by default; the test card stands in for the clock card.
    ASSERT_TRUE(rig.start(game, {{QStringLiteral("crosshair_on"), true}}));
    rig.setTestCard(true);
    ASSERT_TRUE(ongame::waitFor([&] { return !rig.cardRect().isEmpty(); }));
    CaptureCrop* const crop = rig.app()->captureCrop();
    crop->setOutput(false);
    crop->setCardsInside(false);
    crop->setEnabled(true);
    crop->setRect(0, 0.5, 0.5, 0.5);
    QRectF const cropArea(0, 270, 480, 270);
    QRectF const card = rig.cardRect();
    ASSERT_FALSE(card.intersects(cropArea)) << "the card lies in the crop";
    ASSERT_TRUE(ongame::waitFor([&] { return rig.capture()->crop() == QRectF(0, 0.5, 0.5, 0.5); }));

    QString const path = rig.record(2000);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(fileSize(path), QSize(480, 270));
    // The middle of the file (the capture window's first frames can come
    // late on a busy machine).
    double const duration = exporttest::probe(path)["format"].toObject()["duration"].toString().toDouble();
    QImage const frame = exporttest::decodeFrame(path, duration / 2);
    ASSERT_EQ(frame.size(), QSize(480, 270)) << "at " << duration / 2 << " s";
    ongame::saveShot(frame, QStringLiteral("output-capture-crop"));
    // Every cell of the crop that no card covers, the test card's place
    // nowhere in it.
    QList<QRectF> const cards {rig.cardRect(QStringLiteral("logo")), rig.cardRect(QStringLiteral("mic"))};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            QPoint const at((2 * col + 1) * 120, (2 * row + 1) * 67);
            if (std::any_of(cards.begin(), cards.end(), [&](QRectF const& r) { return r.contains(at + QPoint(0, 270)); }))
                continue;
            QRgb const want = ongame::gridColour(at + QPoint(0, 270), game);
            EXPECT_TRUE(ongame::colourNear(frame.pixel(at), want, 40))
                << "cell " << col << "," << row << ": " << std::hex << frame.pixel(at) << " wanted " << want;
        }

    QQuickWindow* const output = outputWindow();
    rig.controller->openOutput();
    ASSERT_TRUE(ongame::waitFor([&] { return x.viewable(output->winId()) && output->size() == game; }));
    QQuickItem* const view = itemOf(output, QStringLiteral("gameView"));
    ASSERT_TRUE(ongame::waitFor([&] { return view->property("fps").toInt() > 0; }));
    EXPECT_FALSE(output->property("cropped").toBool());
    QImage const shot = output->grabWindow();
    ongame::saveShot(shot, QStringLiteral("output-window-crop-off"));
    ASSERT_EQ(shot.size(), game);
    QRectF const centre(480 - 40, 270 - 40, 80, 80);
    int covered = 0;
    for (QRectF const& r : cards)
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                covered += r.contains(QPointF((2 * col + 1) * 120, (2 * row + 1) * 67.5)) ? 1 : 0;
    EXPECT_EQ(gridMismatches(shot, 4, card.united(centre)), covered);
    // The card whole, corner to corner.
    QRect const inner = card.toAlignedRect().adjusted(3, 3, -3, -3);
    for (QPoint const p : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()})
        EXPECT_TRUE(ongame::colourNear(shot.pixel(p), ongame::blend(0xffff00ff, 0xb0, ongame::gridColour(p, game)), 6))
            << "card at " << p.x() << "," << p.y() << ": " << std::hex << shot.pixel(p);
    EXPECT_GT(greenNearTheCentre(shot, 40), 8) << "no crosshair in the middle";
}

// Without a game: black, the logo and the hint in the muted colour.
TEST_F(OutputOnGame, NoGameShowsTheHint)
{
    ASSERT_TRUE(rig.start(QSize(640, 360)));
    rig.controller->detach();
    QQuickWindow* const output = outputWindow();
    rig.controller->openOutput();
    ASSERT_TRUE(ongame::waitFor([&] { return x.viewable(output->winId()); }));
    EXPECT_EQ(x.text(Window(output->winId()), "_NET_WM_NAME"), QStringLiteral("KORVEL"));
    QQuickItem* const label = itemOf(output, QStringLiteral("statusLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(itemOf(output, QStringLiteral("status"))->isVisible());
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Attach to a game first (tray menu \u203a Attach to game\u2026)"));
    // The first show sizes the window to the game (the overlay keeps its
    // size after the detach). A picture taken before the window has heard of
    // its new size is drawn at the old one, and what lies beyond the smaller
    // window is undefined.
    ASSERT_TRUE(ongame::waitFor([&] { return output->size() == QSize(640, 360); }))
        << output->width() << "x" << output->height();
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = output->grabWindow();
    ongame::saveShot(shot, QStringLiteral("output-window-no-game"));
    EXPECT_EQ(shot.size(), QSize(640, 360));
    EXPECT_EQ(shot.pixel(5, 5), qRgb(0, 0, 0));
    // The label's text is drawn in the muted colour somewhere below the logo.
    QRectF const r = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    bool muted = false;
    for (int y = int(r.top()); y < int(r.bottom()) && !muted; ++y)
        for (int x0 = int(r.left()); x0 < int(r.right()) && !muted; ++x0)
            muted = ongame::colourNear(shot.pixel(x0, y), qRgb(0x8b, 0x97, 0xa5), 12);
    EXPECT_TRUE(muted);
}

// The start option "--show output" of the program brings the Output window
// up, active: without a game it is titled "KORVEL", black, with the logo and
// the hint in the muted colour at its middle.
TEST_F(OutputOnGame, TheStartOptionShowsIt)
{
    korveltest::Home home;
    home.env.remove(QStringLiteral("KORVEL_TEST_QUIET"));
    home.env.remove(QStringLiteral("KORVEL_CAPTURE_WINDOW"));
    korveltest::Running korvel(home, {QStringLiteral("--show"), QStringLiteral("output")}, home.env,
                               QStringLiteral("output"));
    Window shown = 0;
    ASSERT_TRUE(ongame::waitFor(
        [&] {
            shown = x.clientOf(korvel.process.processId(), QStringLiteral("KORVEL"));
            return shown && x.activeWindow() == shown;
        },
        60000))
        << "no active window titled KORVEL; output: " << korvel.output();
    QRect const area = ongame::windowArea(shown);
    EXPECT_EQ(area.size(), QSize(1280, 720));
    // Drawn: the hint's muted colour somewhere below the middle.
    QPoint const c(area.width() / 2, area.height() / 2);
    auto const muted = [&](QImage const& screen) {
        for (int y = c.y() + 20; y < c.y() + 52; ++y)
            for (int x0 = c.x() - 260; x0 < c.x() + 260; ++x0)
                if (ongame::colourNear(screen.pixel(x0, y), qRgb(0x8b, 0x97, 0xa5), 12))
                    return true;
        return false;
    };
    QImage screen;
    EXPECT_TRUE(ongame::waitFor([&] {
        screen = ongame::grabScreen(area);
        return !screen.isNull() && muted(screen);
    })) << "no hint in the muted colour";
    ASSERT_EQ(screen.size(), area.size());
    ongame::saveShot(screen, QStringLiteral("output-window-show-option"));
    EXPECT_EQ(screen.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(area.width() - 5, area.height() - 5), qRgb(0, 0, 0));
    // The logo: 64 x 64 above the hint, nothing of it beyond.
    auto const drawnIn = [&](QRect const& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x0 = r.left(); x0 <= r.right(); ++x0)
                n += screen.pixel(x0, y) != qRgb(0, 0, 0);
        return n;
    };
    int const logoTop = c.y() - 45;
    EXPECT_GT(drawnIn(QRect(c.x() - 32, logoTop, 64, 64)), 64 * 64 / 8);
    EXPECT_EQ(drawnIn(QRect(c.x() - 80, logoTop - 40, 160, 36)), 0) << "drawn above the logo";
    EXPECT_EQ(drawnIn(QRect(c.x() - 80, logoTop, 44, 60)), 0) << "drawn left of the logo";
    EXPECT_EQ(drawnIn(QRect(c.x() + 36, logoTop, 44, 60)), 0) << "drawn right of the logo";
    EXPECT_TRUE(korvel.stop());
}

// Quiet mode: below the window in use, never focused.
TEST_F(OutputOnGame, QuietModeStaysBehind)
{
    qputenv("KORVEL_TEST_QUIET", "1");
    ASSERT_TRUE(rig.start(QSize(640, 360)));
    QQuickWindow* const output = outputWindow();
    Window const active = x.activeWindow();
    ASSERT_NE(active, Window(0));
    rig.controller->openOutput();
    ASSERT_TRUE(ongame::waitFor([&] { return x.viewable(output->winId()); }));
    ongame::waitFor([] { return false; }, 700);
    EXPECT_EQ(x.activeWindow(), active);
    EXPECT_FALSE(output->isActive());
    std::vector<Window> const stacking = x.rootWindows("_NET_CLIENT_LIST_STACKING");
    auto const pos = [&](Window id) { return std::find(stacking.begin(), stacking.end(), id) - stacking.begin(); };
    EXPECT_LT(pos(Window(output->winId())), pos(active));
}

} // namespace
