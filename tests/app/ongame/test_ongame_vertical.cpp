// The 9:16 capture window of the real controller and root document on the
// colour-grid stand-in game, under the test session's X server, window
// manager and compositing manager: hidden until it is shown, then shown at
// 1080 x 1920 physical pixels the two ways the 9:16 capture shows it (beyond
// the desktop's edge through the window system's place_offscreen, or on
// screen at (40, 40)), drawing the game cut to 9:16 and no text, never in
// the window manager's hands, never taking the focus and letting clicks
// through to the game below.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/dasminrecorder.h"
#include "capture/nativewindow.h"
#include "capture/verticalcapture.h"
#include "export_test_util.h"
#include "platform/platform.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

// Last: Xlib's macros would break the headers above.
#include "x11_display.h"

namespace {

using ongame::itemOf;
using ongame::offscreenX;
using ongame::Rig;


// Overlay values that leave the cards shown by default off.
QVariantMap withoutCards()
{
    return {{QStringLiteral("logo_on"), false}, {QStringLiteral("clock_on"), false}, {QStringLiteral("mic_on"), false}};
}

// Layout 1 of a 16:9 game in a 9:16 frame: the game covers the frame, cut
// equally at both sides. The grid cells whose centre shows in the picture
// and does not show the cell's colour.
int gridMismatches(QImage const& frame, QSize game, int* looked)
{
    double const drawW = frame.height() * double(game.width()) / game.height();
    double const left = -(drawW - frame.width()) / 2;
    int bad = 0;
    *looked = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            QPoint const cell((2 * col + 1) * game.width() / 8, (2 * row + 1) * game.height() / 8);
            int const x = int(std::lround(left + cell.x() * drawW / game.width()));
            int const y = int(std::lround(cell.y() * double(frame.height()) / game.height()));
            if (x < 4 || x >= frame.width() - 4)
                continue;
            ++*looked;
            if (!ongame::colourNear(frame.pixel(x, y), ongame::gridColour(cell, game), 40))
                ++bad;
        }
    return bad;
}

class VerticalOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }

    QQuickWindow* verticalWindow() { return rig.windowNamed("verticalWindow"); }
    VerticalCapture* vertical() { return qobject_cast<VerticalCapture*>(rig.app()->property("vertical").value<QObject*>()); }

    // Starts the controller on the stand-in game playing a 440 Hz tone, with
    // the game's sound recorded and the automatic frame rate (9:16 files at
    // 60); the 9:16 capture is there.
    void startWithSound()
    {
        {
            QSettings s;
            s.setValue(QStringLiteral("capture/game_audio"), true);
            s.setValue(QStringLiteral("capture/fps"), 0);
        }
        rig.gameArgs = {QStringLiteral("--freq"), QStringLiteral("440")};
        ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
        ASSERT_NE(vertical(), nullptr);
    }

    // Waits until the window's game view shows the game.
    bool showsTheGame(QQuickWindow* w)
    {
        QQuickItem* const view = itemOf(w, QStringLiteral("verticalGameView"));
        return view && ongame::waitFor([&] {
            return view->property("sourceSize").toSize().width() > 16 && view->property("status").toString().isEmpty();
        });
    }

    Rig rig;
};

// Placed beyond the desktop's right edge before it is mapped, as the 9:16
// capture does, it is never mapped inside the desktop; it lies outside the
// window manager's hands, so no taskbar lists it, and its picture is the
// game at 1080 x 1920 with nothing written over it.
TEST_F(VerticalOnGame, OffScreenAtTheFilesSize)
{
    ongame::MapWatch maps;
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
    // The game alone in the frame: the facecam box (the card on the game's
    // view, shown even while that card is off) would cover part of it.
    ASSERT_NE(vertical(), nullptr);
    vertical()->setShowCam(false);
    QQuickWindow* const win = verticalWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(win->isVisible());
    QQuickItem* const stage = itemOf(win, QStringLiteral("verticalStage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->property("live").toBool());
    EXPECT_FALSE(stage->property("interactive").toBool());

    std::unique_ptr<korvel::WindowSystem> const ws = korvel::platform::make_window_system();
    ASSERT_NE(ws, nullptr);
    void* const handle = korvel::capture::readyNativeWindow(win);
    ws->place_offscreen(handle, 1080, 1920);
    win->show();
    korvel::capture::syncWithWindowServer();
    ASSERT_TRUE(ongame::waitFor([&] { return ongame::viewable(win->winId()); }));
    // The window learns of its showing on a later turn of the event loop.
    EXPECT_TRUE(ongame::waitFor([&] { return stage->property("live").toBool(); }));
    EXPECT_EQ(ongame::windowArea(win->winId()), QRect(offscreenX(), 0, 1080, 1920));
    EXPECT_TRUE(ongame::overrideRedirect(win->winId())) << "the window manager would list and clamp it";
    std::vector<QRect> const mapped = maps.mapsOf(win->winId());
    EXPECT_FALSE(mapped.empty());
    for (QRect const& r : mapped)
        EXPECT_FALSE(r.intersects(QGuiApplication::primaryScreen()->virtualGeometry()))
            << "mapped at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();

    ASSERT_TRUE(showsTheGame(win));
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = win->grabWindow();
    ongame::saveShot(shot, QStringLiteral("vertical-window-offscreen"));
    EXPECT_EQ(shot.size(), QSize(1080, 1920));
    int looked = 0;
    EXPECT_EQ(gridMismatches(shot, QSize(960, 540), &looked), 0);
    EXPECT_GE(looked, 4);
    QQuickItem* const hint = itemOf(win, QStringLiteral("verticalHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_NE(QGuiApplication::focusWindow(), win);
    EXPECT_TRUE(rig.app()->gameForeground());

    win->hide();
    ASSERT_TRUE(ongame::waitFor([&] { return !ongame::viewable(win->winId()); }));
    EXPECT_TRUE(ongame::waitFor([&] { return !stage->property("live").toBool(); }));
}

// On screen at (40, 40) with a logical size of 1080 / r x 1920 / r: the
// same picture, and a click on it lands in the game below, which keeps the
// focus.
TEST_F(VerticalOnGame, OnScreenLetsClicksThrough)
{
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
    // The game alone in the frame: the facecam box (the card on the game's
    // view, shown even while that card is off) would cover part of it.
    ASSERT_NE(vertical(), nullptr);
    vertical()->setShowCam(false);
    QQuickWindow* const win = verticalWindow();
    ASSERT_NE(win, nullptr);
    ongame::PressCounter presses;
    win->installEventFilter(&presses);
    double r = win->devicePixelRatio();
    if (!(r > 0))
        r = 1;
    win->setGeometry(40, 40, int(std::lround(1080 / r)), int(std::lround(1920 / r)));
    win->show();
    ASSERT_TRUE(ongame::waitFor([&] { return ongame::viewable(win->winId()); }));
    EXPECT_TRUE(ongame::waitFor([&] { return ongame::windowArea(win->winId()) == QRect(40, 40, 1080, 1920); }))
        << "at " << ongame::windowArea(win->winId()).x() << "," << ongame::windowArea(win->winId()).y();
    ASSERT_TRUE(showsTheGame(win));
    ongame::waitFor([] { return false; }, 300);
    QImage const shot = win->grabWindow();
    ongame::saveShot(shot, QStringLiteral("vertical-window-onscreen"));
    EXPECT_EQ(shot.size(), QSize(1080, 1920));
    int looked = 0;
    EXPECT_EQ(gridMismatches(shot, QSize(960, 540), &looked), 0);
    ongame::saveShot(ongame::grabScreen(QRect(0, 0, 1200, 1080)), QStringLiteral("vertical-window-onscreen-desktop"));

    // A point of the game under the window.
    QRect const game = ongame::windowArea(rig.game.window());
    QRect const over = game.intersected(QRect(40, 40, 1080, 1040));
    ASSERT_FALSE(over.isEmpty()) << "the game does not lie under the window";
    QPoint const at = over.center();
    int const before = rig.game.presses().size();
    ongame::click(at);
    EXPECT_TRUE(ongame::waitFor([&] { return rig.game.presses().size() > before; }, 5000)) << "the game saw no click";
    EXPECT_TRUE(presses.presses.isEmpty()) << "the 9:16 window took the click";
    EXPECT_NE(QGuiApplication::focusWindow(), win);
    EXPECT_FALSE(win->isActive());
    win->hide();
}

// The letterbox layout (5) of a 16:9 game: the whole game across the
// frame's width, centred, dark bands above and below. The grid cells whose
// centre does not show the cell's colour.
int letterboxMismatches(QImage const& frame, QSize game, int* looked)
{
    double const drawH = frame.width() * double(game.height()) / game.width();
    double const top = (frame.height() - drawH) / 2;
    int bad = 0;
    *looked = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            QPoint const cell((2 * col + 1) * game.width() / 8, (2 * row + 1) * game.height() / 8);
            int const x = int(std::lround(cell.x() * double(frame.width()) / game.width()));
            int const y = int(std::lround(top + cell.y() * drawH / game.height()));
            ++*looked;
            if (!ongame::colourNear(frame.pixel(x, y), ongame::gridColour(cell, game), 40))
                ++bad;
        }
    return bad;
}

// A raw tap on the secondary recorder, as a vertical live destination has:
// how many pictures came and the loudest sound sample.
struct VerticalTap : DasminRawTap {
    std::atomic<int> frames {0};
    std::atomic<float> peak {0.0f};
    void videoFrame(AVFrame const*) override { frames.fetch_add(1); }
    void audioMix(float const* left, float const*, qint64 count, qint64) override
    {
        float p = peak.load();
        for (qint64 i = 0; i < count; ++i)
            p = std::max(p, std::abs(left[i]));
        peak.store(p);
    }
};

// A 9:16 recording of the stand-in game through the real controller: the
// window parked beyond the desktop, captured by window capture, the file at
// 1080 x 1920 and 60 fps with the three sound tracks, the centre of the grid
// filling the frame and, after a layout change during the recording, the
// letterboxed grid; the game's sound in the "Game" track. After the stop
// the window is hidden again.
TEST_F(VerticalOnGame, RecordsTheGameIn9x16)
{
    ASSERT_NO_FATAL_FAILURE(startWithSound());
    // The game alone in the frame: the facecam box (the card on the game's
    // view, shown even while that card is off) would cover part of it.
    vertical()->setShowCam(false);
    VerticalCapture* const v = vertical();
    QQuickWindow* const win = verticalWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(win->isVisible());
    v->setLayout(1);
    QSignalSpy saved(v, &VerticalCapture::recordingSaved);
    v->toggleRecording();
    ASSERT_TRUE(v->recording()) << exporttest::Log::all().join('\n').toStdString();
    EXPECT_TRUE(v->active());
    // Beyond the desktop's right edge at the file's size.
    ASSERT_TRUE(ongame::waitFor([&] { return ongame::viewable(win->winId()); }));
    EXPECT_EQ(ongame::windowArea(win->winId()), QRect(offscreenX(), 0, 1080, 1920));
    ongame::waitFor([] { return false; }, 2500);
    v->setLayout(5);
    ongame::waitFor([] { return false; }, 2500);
    v->toggleRecording();
    ASSERT_TRUE(ongame::waitFor([&] { return !saved.isEmpty(); }, 30000));
    QString const path = saved.last().at(0).toString();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("KORVEL 9x16 "))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(rig.capture()->outputFolder()).absolutePath());
    // Released by the next poll tick: hidden.
    EXPECT_TRUE(ongame::waitFor([&] { return !win->isVisible() && !v->active(); }, 1000));

    QJsonObject const info = exporttest::probe(path);
    QJsonArray const streams = info["streams"].toArray();
    ASSERT_EQ(streams.size(), 4);
    QJsonObject const video = streams.at(0).toObject();
    EXPECT_EQ(video["width"].toInt(), 1080);
    EXPECT_EQ(video["height"].toInt(), 1920);
    // Written at 60 frames a second: the stream's base rate. A busy machine
    // gives frames a little off their 60 Hz places (ffprobe then reads
    // 60000/1001) and drops some.
    auto rate = [](QString const& text) {
        QStringList const parts = text.split(QLatin1Char('/'));
        return parts.size() == 2 && parts[1].toDouble() > 0 ? parts[0].toDouble() / parts[1].toDouble() : 0.0;
    };
    EXPECT_NEAR(rate(video["r_frame_rate"].toString()), 60.0, 0.1)
        << video["r_frame_rate"].toString().toStdString() << ", average "
        << video["avg_frame_rate"].toString().toStdString();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(streams.at(i).toObject()["codec_name"].toString(), QStringLiteral("aac")) << i;

    QImage const centre = exporttest::decodeFrame(path, 1.5);
    ASSERT_FALSE(centre.isNull());
    ongame::saveShot(centre, QStringLiteral("vertical-record-layout1"));
    int looked = 0;
    EXPECT_EQ(gridMismatches(centre.convertToFormat(QImage::Format_RGB32), QSize(960, 540), &looked), 0);
    EXPECT_GE(looked, 4);
    QImage const letterbox = exporttest::decodeFrame(path, 4.0);
    ASSERT_FALSE(letterbox.isNull());
    ongame::saveShot(letterbox, QStringLiteral("vertical-record-layout5"));
    EXPECT_EQ(letterboxMismatches(letterbox.convertToFormat(QImage::Format_RGB32), QSize(960, 540), &looked), 0);
    QColor const band = letterbox.pixelColor(540, 30);
    EXPECT_LT(std::max({band.red(), band.green(), band.blue()}), 60) << "no band above the letterboxed game";

    // The game's sound reached the 9:16 file (the hold kept its feed).
    std::vector<float> const game = exporttest::decodeAudio(path, 1);
    EXPECT_GT(exporttest::toneAmplitude(game, 440.0, 48000), 0.02);
    QFile::remove(path);
}

// A vertical live destination's raw tap on the secondary recorder, without
// a recording: the next poll tick captures the window and takes the hold
// (the tap gets pictures and the game's sound); removing the tap releases
// both by the next tick.
TEST_F(VerticalOnGame, RawTapGetsTheWindowCaptured)
{
    ASSERT_NO_FATAL_FAILURE(startWithSound());
    VerticalCapture* const v = vertical();
    QQuickWindow* const win = verticalWindow();
    DasminRecorder* const secondary = DasminRecorder::secondary();
    ASSERT_EQ(secondary, v->recorder());
    DasminRecConfig config;
    config.width = 1080;
    config.height = 1920;
    config.fps = 30;
    auto tap = std::make_shared<VerticalTap>();
    QString error;
    ASSERT_TRUE(secondary->addTap(config, tap, &error)) << error.toStdString();
    EXPECT_TRUE(ongame::waitFor([&] { return v->active() && win->isVisible(); }, 1000));
    EXPECT_FALSE(v->recording());
    EXPECT_TRUE(ongame::waitFor([&] { return tap->frames.load() > 30 && tap->peak.load() > 0.02f; }, 10000))
        << tap->frames.load() << " pictures, peak " << tap->peak.load();
    secondary->removeTap(tap.get());
    EXPECT_TRUE(ongame::waitFor([&] { return !v->active() && !win->isVisible(); }, 1000));
}

// Closing the game during a 9:16 recording finishes the file; the tray
// tells it was saved, and its 9:16 entry goes from "Stop" back to "Record".
TEST_F(VerticalOnGame, ClosingTheGameFinishesTheRecording)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    ASSERT_TRUE(rig.start(QSize(960, 540), withoutCards()));
    rig.controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    QMenu* const menu = x11test::trayMenu();
    ASSERT_NE(menu, nullptr);
    auto entry = [&]() -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text().contains(QStringLiteral("vertical 9:16")))
                return a;
        return nullptr;
    };
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->text(), QStringLiteral("Record vertical 9:16"));
    EXPECT_TRUE(entry()->isEnabled());
    VerticalCapture* const v = vertical();
    QSignalSpy saved(v, &VerticalCapture::recordingSaved);
    entry()->trigger();
    ASSERT_TRUE(v->recording());
    EXPECT_TRUE(ongame::waitFor([&] { return entry()->text() == QStringLiteral("Stop vertical 9:16 recording"); }));
    ongame::waitFor([] { return false; }, 1500);
    exporttest::Log::clear();
    rig.game.kill();
    ASSERT_TRUE(ongame::waitFor([&] { return !saved.isEmpty(); }, 30000));
    QString const path = saved.last().at(0).toString();
    QString const name = QFileInfo(path).fileName();
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("tray: message \"%1\"").arg(name)), 1)
        << exporttest::Log::all().join('\n').toStdString();
    EXPECT_TRUE(ongame::waitFor([&] { return entry()->text() == QStringLiteral("Record vertical 9:16"); }));
    EXPECT_FALSE(rig.app()->attached());
    QJsonObject const info = exporttest::probe(path);
    EXPECT_EQ(info["streams"].toArray().at(0).toObject()["height"].toInt(), 1920);
    QFile::remove(path);
}

} // namespace
