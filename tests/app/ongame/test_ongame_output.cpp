// The Output window and the capture window of the real controller and root
// document on the colour-grid stand-in game, under the test session's X
// server, window manager, compositing manager, tray and sound server: what
// the capture window path records (KORVEL_CAPTURE_WINDOW), where the capture
// window lies, and how the Output window comes up.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/capturecrop.h"
#include "export_test_util.h"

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
#include <string>

// Last: Xlib's macros would break the headers above.
#include "x11_display.h"

namespace {

using ongame::Rig;

QQuickWindow* windowOf(Rig& rig, char const* name)
{
    return qobject_cast<QQuickWindow*>(rig.root->property(name).value<QObject*>());
}

QQuickItem* itemOf(QQuickWindow* window, QString const& name)
{
    if (!window)
        return nullptr;
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* hit = find(child))
                return hit;
        return nullptr;
    };
    return find(window->contentItem());
}

// Where the capture window goes: just beyond the right edge of the
// virtual desktop.
int offscreenX()
{
    QRect const desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return desktop.x() + desktop.width() + 64;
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
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("capture: capture window (WGC) 960x540")), 1);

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
    QImage const frame = exporttest::decodeFrame(path, 1.2);
    ASSERT_FALSE(frame.isNull());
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
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = output->grabWindow();
    ongame::saveShot(shot, QStringLiteral("output-window-no-game"));
    EXPECT_EQ(shot.pixel(5, 5), qRgb(0, 0, 0));
    // The label's text is drawn in the muted colour somewhere below the logo.
    QRectF const r = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    bool muted = false;
    for (int y = int(r.top()); y < int(r.bottom()) && !muted; ++y)
        for (int x0 = int(r.left()); x0 < int(r.right()) && !muted; ++x0)
            muted = ongame::colourNear(shot.pixel(x0, y), qRgb(0x8b, 0x97, 0xa5), 12);
    EXPECT_TRUE(muted);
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
