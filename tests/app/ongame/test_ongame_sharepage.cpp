// The settings window's Share & record page with the colour-grid stand-in
// game attached: its pictures with the crop off, in the three preview modes,
// while recording and with the 9:16 preview; the tiles, buttons and switches
// recording, taking screenshots, 9:16 clips, replays and markers through
// the page; the shortcuts switch against a real Ctrl+Shift+S; the folder
// and the sharing window opened from it; the recording size; the previews
// stopping while nobody looks; the crop editor's button; and the sharing
// sound's device box over the sound server's outputs as they come and go.
// Clicks go through the X server.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/outputaudio.h"
#include "capture/verticalcapture.h"
#include "export_test_util.h"
#include "platform/platform.h"
#include "desktop_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ongame;
using korvel::Key;

namespace {

QVariantMap withoutCards()
{
    return {{QStringLiteral("logo_on"), false}, {QStringLiteral("clock_on"), false}, {QStringLiteral("mic_on"), false}};
}

// Runs pactl and returns its output (trimmed); empty when it failed.
QString pactl(QStringList const& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class SharePageOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager, sound server)";
    }
    void TearDown() override
    {
        if (input) {
            input->key(Key::S, false);
            input->key(Key::Shift, false);
            input->key(Key::Ctrl, false);
        }
    }

    bool start(QSize size = QSize(960, 540), QVariantMap const& values = withoutCards())
    {
        if (!rig.start(size, values))
            return false;
        config = rig.windowNamed("config");
        return config != nullptr;
    }
    // The settings window on the Share & record page at the left of the
    // screen, over the game.
    bool open(QSize size = QSize(1040, 1000))
    {
        rig.app()->openConfigPage(1);
        if (!waitFor([&] { return config->isVisible() && viewable(config->winId()); }))
            return false;
        config->resize(size);
        config->setPosition(0, 40);
        if (!waitFor([&] { return windowArea(config->winId()).size() == size; }, 10000))
            return false;
        page = item(QStringLiteral("sharePage"));
        settle();
        return page != nullptr;
    }
    void settle(int ms = 300) { waitFor([] { return false; }, ms); }

    QQuickItem* item(QString const& name)
    {
        QQuickItem* const found = childItem(config->contentItem(), name);
        if (!found)
            ADD_FAILURE() << "no item " << name.toStdString();
        return found;
    }
    void reveal(QQuickItem* target)
    {
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        QPointF const at = target->mapToItem(content, QPointF(0, 0));
        double const maxY = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(at.y() - 40.0, 0.0, maxY));
        settle(150);
    }
    void clickItem(QQuickItem* target)
    {
        reveal(target);
        click(target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(ongame::delivered(target->window()->winId())) << "the click did not reach the program";
        settle(200);
    }
    void clickItem(QString const& name) { clickItem(item(name)); }
    // Types into a focused field through the X server, then Return.
    void typeInto(QString const& field, QString const& text)
    {
        QQuickItem* const f = item(field);
        clickItem(f);
        f->setProperty("text", QString());
        f->forceActiveFocus();
        makeInput();
        for (QChar c : text) {
            Key const k = Key(int(Key::D0) + (c.unicode() - u'0'));
            input->key(k, true);
            input->key(k, false);
        }
        input->key(Key::Enter, true);
        input->key(Key::Enter, false);
        settle(300);
    }
    static QString rowText(QQuickItem* row, int line)
    {
        auto* names = row->childItems().value(0);
        return names ? names->childItems().value(line)->property("text").toString() : QString();
    }
    void makeInput()
    {
        if (!input) {
            injector = rig.registry->make_input("sendinput");
            input = injector ? injector->keyboard_mouse() : nullptr;
        }
        ASSERT_NE(input, nullptr);
    }
    QImage shot(QString const& name)
    {
        QImage const image = config->grabWindow();
        saveShot(image, name);
        return image;
    }
    // The part of the window's picture that shows `target`.
    QImage partOf(QImage const& window, QQuickItem* target)
    {
        double const r = config->devicePixelRatio();
        QRectF const at = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        return window.copy(QRect(int(at.x() * r), int(at.y() * r), int(at.width() * r), int(at.height() * r)));
    }
    ExportCapture* capture() { return rig.capture(); }
    VerticalCapture* vertical()
    {
        return qobject_cast<VerticalCapture*>(rig.app()->property("vertical").value<QObject*>());
    }
    QStringList files(QString const& pattern)
    {
        return QDir(capture()->outputFolder()).entryList({pattern}, QDir::Files);
    }

    Rig rig;
    QQuickWindow* config = nullptr;
    QQuickItem* page = nullptr;
    std::unique_ptr<korvel::VirtualInput> injector;
    std::unique_ptr<korvel::KeyboardMouse> input;
};

int countNear(QImage const& image, QColor const& colour, int tolerance)
{
    QImage const img = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (colourNear(img.pixel(x, y), colour.rgb(), tolerance))
                ++n;
    return n;
}

} // namespace

// Pictures of the top of the page: the crop off, modes 0, 1 and 2, while
// recording and with the 9:16 preview, each checked where the picture says
// something certain.
TEST_F(SharePageOnGame, PicturesOfThePage)
{
    ASSERT_TRUE(start(QSize(960, 540), {{QStringLiteral("clock_on"), true}, {QStringLiteral("logo_on"), false},
                                        {QStringLiteral("mic_on"), false}, {QStringLiteral("clock_x"), 0.5},
                                        {QStringLiteral("clock_y"), 0.5}, {QStringLiteral("clock_scale"), 1},
                                        {QStringLiteral("crosshair_on"), true}}));
    rig.setTestCard(true);
    ASSERT_TRUE(open());
    QQuickItem* const preview = item(QStringLiteral("cropPreview"));
    QQuickItem* const view = item(QStringLiteral("cropView"));
    QObject* const crop = rig.app()->property("crop").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return view->property("contentRect").toRectF().width() > 0; }))
        << "the preview shows no picture";
    settle(500);

    // Crop off: the whole game, the row at 40 %.
    EXPECT_EQ(item(QStringLiteral("cropRow"))->opacity(), 0.4);
    EXPECT_EQ(preview->width(), 384);
    EXPECT_EQ(preview->height(), 216);
    shot(QStringLiteral("sharepage-crop-off"));

    // Mode 0: the game darkened outside the crop, a 2 px accent frame.
    crop->setProperty("enabled", true);
    QMetaObject::invokeMethod(crop, "setRect", Q_ARG(double, 0.25), Q_ARG(double, 0.25), Q_ARG(double, 0.5),
                              Q_ARG(double, 0.5));
    item(QStringLiteral("previewModePicker"))->metaObject()->invokeMethod(
        item(QStringLiteral("previewModePicker")), "picked", Q_ARG(int, 0));
    settle(500);
    QImage const whole = partOf(shot(QStringLiteral("sharepage-mode0")), preview);
    EXPECT_EQ(whole.height(), 216);
    QColor const pink(0xe9, 0x54, 0xb5);
    EXPECT_GT(countNear(whole, pink, 30), 2 * 2 * 180) << "the crop's frame";
    // A cell outside the crop is darkened to 45 % (#8c000000 over it).
    QRgb const cellOut = gridColour(QPoint(60, 34), QSize(960, 540));
    QRgb const shownOut = whole.pixel(int(60 * 384 / 960.0) + 1, int(34 * 216 / 540.0) + 1);
    EXPECT_TRUE(colourNear(shownOut, blend(qRgb(0, 0, 0), 0x8c, cellOut), 24))
        << std::hex << shownOut << " for " << cellOut;

    // Mode 1: only the cells inside the crop.
    item(QStringLiteral("previewModePicker"))->metaObject()->invokeMethod(
        item(QStringLiteral("previewModePicker")), "picked", Q_ARG(int, 1));
    settle(800);
    QImage const cropped = partOf(shot(QStringLiteral("sharepage-mode1")), preview);
    // The crop's top-left cell at the preview's top-left corner.
    QRgb const first = gridColour(QPoint(250, 140), QSize(960, 540));
    EXPECT_TRUE(colourNear(cropped.pixel(8, 8), first, 30)) << std::hex << cropped.pixel(8, 8) << " for " << first;
    EXPECT_EQ(countNear(cropped, pink, 20), 0) << "no frame in mode 1";

    // Mode 2: the cards and the crosshair, as in the clip.
    item(QStringLiteral("previewModePicker"))->metaObject()->invokeMethod(
        item(QStringLiteral("previewModePicker")), "picked", Q_ARG(int, 2));
    ASSERT_TRUE(waitFor([&] { return childItem(config->contentItem(), QStringLiteral("pvStage")) != nullptr; }));
    settle(800);
    QImage const withCards = partOf(shot(QStringLiteral("sharepage-mode2")), preview);
    EXPECT_GT(countNear(withCards, QColor(0xff, 0x00, 0xff), 90), 400) << "the test card in the middle";
    EXPECT_GT(countNear(withCards, QColor(0x39, 0xff, 0x7a), 40), 10) << "the crosshair";

    // Recording: the red tile.
    QQuickItem* const tile = item(QStringLiteral("recordTile"));
    QMetaObject::invokeMethod(capture(), "toggleRecording");
    ASSERT_TRUE(waitFor([&] { return tile->property("title").toString().startsWith(QStringLiteral("Stop recording")); }));
    settle(500);
    QImage const recording = partOf(shot(QStringLiteral("sharepage-recording")), tile);
    EXPECT_GT(countNear(recording, QColor(0xff, 0x5c, 0x5c), 20), 300) << "the tile's red border";
    QMetaObject::invokeMethod(capture(), "toggleRecording");
    ASSERT_TRUE(waitFor([&] { return !capture()->property("recording").toBool(); }));

    // The 9:16 preview: 243 x 432.
    QQuickItem* const vPreview = item(QStringLiteral("verticalPreview"));
    EXPECT_EQ(vPreview->width(), 243);
    EXPECT_EQ(vPreview->height(), 432);
    reveal(vPreview);
    settle(800);
    shot(QStringLiteral("sharepage-vertical"));
    auto* flick = page->property("contentItem").value<QQuickItem*>();
    double const end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
    for (int part = 0; part < 4; ++part) {
        flick->setProperty("contentY", std::min(part * (flick->height() - 80), end));
        settle(200);
        shot(QStringLiteral("sharepage-part%1").arg(part));
    }
}

// The record tile counts whole seconds and stops into a recording with the
// grid and the tone, also after the game was detached; the ratio buttons
// and the size fields while it runs; the screenshot tile.
TEST_F(SharePageOnGame, RecordsAndTakesScreenshotsFromTheTiles)
{
    QSettings().setValue(QStringLiteral("capture/game_audio"), true);
    rig.gameArgs = {QStringLiteral("--freq"), QStringLiteral("440")};
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    QQuickItem* const tile = item(QStringLiteral("recordTile"));
    QSignalSpy saved(capture(), SIGNAL(recordingSaved(QString)));
    QSignalSpy shots(capture(), SIGNAL(screenshotSaved(QString)));
    EXPECT_EQ(tile->property("title").toString(), QStringLiteral("Start recording"));
    // The crop on before the start: the recording's picture is the crop.
    QObject* const crop = rig.app()->property("crop").value<QObject*>();
    crop->setProperty("enabled", true);

    clickItem(tile);
    ASSERT_TRUE(waitFor([&] { return tile->property("title").toString() == QStringLiteral("Stop recording · 0:00"); }))
        << tile->property("title").toString().toStdString();
    EXPECT_TRUE(waitFor([&] { return tile->property("title").toString() == QStringLiteral("Stop recording · 0:01"); }, 3000));
    EXPECT_TRUE(tile->property("on").toBool());

    // While it runs: no ratio change; a new size waits, a new place is taken.
    settle(300);
    EXPECT_FALSE(item(QStringLiteral("ratio_1:1"))->isEnabled());
    QQuickItem* const pending = item(QStringLiteral("cropPending"));
    EXPECT_FALSE(pending->isVisible());
    QRectF const before = capture()->property("crop").toRectF();
    typeInto(QStringLiteral("cropX"), QStringLiteral("0"));
    EXPECT_FALSE(pending->isVisible()) << "a new place is no new size";
    EXPECT_NEAR(capture()->property("crop").toRectF().x(), 0.0, 1e-3) << "the recorded picture moves at once";
    EXPECT_NEAR(capture()->property("crop").toRectF().width(), before.width(), 1e-6);
    typeInto(QStringLiteral("cropW"), QStringLiteral("480"));
    EXPECT_TRUE(pending->isVisible()) << "a new size waits for the next start";
    EXPECT_EQ(crop->property("ratio").toString(), QStringLiteral("free"));

    // Three seconds recorded: the tone is looked at from the first second on.
    EXPECT_TRUE(waitFor([&] { return capture()->property("seconds").toInt() >= 3; }, 10000))
        << tile->property("title").toString().toStdString();
    clickItem(tile);
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 30000));
    QString const path = saved.last().at(0).toString();
    static QRegularExpression const clipName(QStringLiteral("^KORVEL \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.mp4$"));
    EXPECT_TRUE(clipName.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    QJsonObject const info = exporttest::probe(path);
    ASSERT_GE(info["streams"].toArray().size(), 2);
    // The default crop of the game (0.125, 0.125, 0.75, 0.75) before the
    // typed place moved it: the grid cells under four points of it.
    QImage const frame = exporttest::decodeFrame(path, 0.3).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(frame.isNull());
    saveShot(frame, QStringLiteral("sharepage-recorded"));
    for (QPointF const f : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        QPoint const inGame(int(960 * (0.125 + 0.75 * f.x())), int(540 * (0.125 + 0.75 * f.y())));
        QRgb const got = frame.pixel(int(frame.width() * f.x()), int(frame.height() * f.y()));
        EXPECT_TRUE(colourNear(got, gridColour(inGame, QSize(960, 540)), 40))
            << f.x() << "," << f.y() << ": " << std::hex << got;
    }
    EXPECT_GT(exporttest::toneAmplitude(exporttest::decodeAudio(path, 1), 440.0, 48000), 0.02) << "the game's tone";
    EXPECT_EQ(tile->property("title").toString(), QStringLiteral("Start recording"));

    // Detached while recording: the tile stays active and stops it.
    crop->setProperty("enabled", false);
    clickItem(tile);
    ASSERT_TRUE(waitFor([&] { return tile->property("title").toString().startsWith(QStringLiteral("Stop recording · ")); }));
    EXPECT_TRUE(waitFor([&] { return capture()->property("seconds").toInt() >= 1; }, 5000));
    rig.app()->detach();
    ASSERT_TRUE(waitFor([&] { return !rig.app()->attached(); }));
    settle(300);
    EXPECT_TRUE(tile->property("active").toBool());
    EXPECT_FALSE(item(QStringLiteral("screenshotTile"))->property("active").toBool());
    int const savedBefore = saved.size();
    if (capture()->property("recording").toBool()) {
        clickItem(tile);
        ASSERT_TRUE(waitFor([&] { return saved.size() > savedBefore; }, 30000));
        EXPECT_TRUE(clipName.match(QFileInfo(saved.last().at(0).toString()).fileName()).hasMatch());
    } else {
        // The detach ended the recording itself, into a file.
        ASSERT_TRUE(waitFor([&] { return saved.size() > savedBefore; }, 30000));
    }
    EXPECT_TRUE(waitFor([&] { return tile->property("title").toString() == QStringLiteral("Start recording"); }));

    // Attached again: the screenshot tile.
    rig.app()->refreshWindows();
    ASSERT_TRUE(rig.app()->attach(rig.game.id()));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("screenshotTile"))->property("active").toBool(); }));
    clickItem(QStringLiteral("screenshotTile"));
    ASSERT_TRUE(waitFor([&] { return !shots.isEmpty(); }, 10000));
    static QRegularExpression const shotName(
        QStringLiteral("^KORVEL Shot \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}\\.png$"));
    EXPECT_TRUE(shotName.match(QFileInfo(shots.last().at(0).toString()).fileName()).hasMatch())
        << shots.last().at(0).toString().toStdString();
}

// "Record 9:16", Instant Replay, "Save replay" and "Add marker" through the
// page.
TEST_F(SharePageOnGame, NineBySixteenReplayAndMarkers)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    VerticalCapture* const v = vertical();
    ASSERT_NE(v, nullptr);
    QQuickItem* const vButton = item(QStringLiteral("verticalRecord"));
    QSignalSpy vSaved(v, &VerticalCapture::recordingSaved);

    // Instant Replay on first: its buffer fills while the 9:16 clip records
    // (a marker needs half a second of buffer before it to open a chapter).
    QQuickItem* const replayRow = item(QStringLiteral("replayRow"));
    QSignalSpy replaySaved(capture(), SIGNAL(replaySaved(QString)));
    QSignalSpy markers(capture(), SIGNAL(markerAdded(int)));
    EXPECT_FALSE(item(QStringLiteral("addMarker"))->isEnabled());
    clickItem(QStringLiteral("replaySwitch"));
    ASSERT_TRUE(capture()->property("replayEnabled").toBool());
    ASSERT_TRUE(waitFor([&] { return capture()->property("replayActive").toBool(); }, 15000));

    clickItem(vButton);
    ASSERT_TRUE(waitFor([&] { return v->recording(); }));
    ASSERT_TRUE(waitFor([&] { return vButton->property("text").toString() == QStringLiteral("Stop 9:16 · 0:02"); }, 5000))
        << vButton->property("text").toString().toStdString();
    clickItem(vButton);
    ASSERT_TRUE(waitFor([&] { return !vSaved.isEmpty(); }, 30000));
    QString const vPath = vSaved.last().at(0).toString();
    EXPECT_TRUE(QFileInfo(vPath).fileName().startsWith(QStringLiteral("KORVEL 9x16 "))) << vPath.toStdString();
    QJsonObject const vVideo = exporttest::probe(vPath)["streams"].toArray().at(0).toObject();
    EXPECT_EQ(vVideo["width"].toInt(), 1080);
    EXPECT_EQ(vVideo["height"].toInt(), 1920);

    // Instant Replay, buffering since before the 9:16 clip.
    settle(200);
    EXPECT_TRUE(rowText(replayRow, 1).startsWith(QStringLiteral("Buffering the last 60 s "))) << rowText(replayRow, 1).toStdString();
    // A length none of the four offered: in force, no segment lit.
    capture()->setProperty("replaySeconds", 45);
    settle(200);
    EXPECT_EQ(item(QStringLiteral("replayLength"))->property("current").toInt(), -1);
    EXPECT_TRUE(rowText(replayRow, 1).startsWith(QStringLiteral("Buffering the last 45 s ")));
    ASSERT_TRUE(waitFor([&] { return capture()->property("replayActive").toBool(); }, 15000));
    ASSERT_TRUE(item(QStringLiteral("addMarker"))->isEnabled());
    clickItem(QStringLiteral("addMarker"));
    EXPECT_TRUE(waitFor([&] { return !markers.isEmpty(); }, 5000));
    settle(1500);
    ASSERT_TRUE(item(QStringLiteral("saveReplay"))->isEnabled());
    clickItem(QStringLiteral("saveReplay"));
    ASSERT_TRUE(waitFor([&] { return !replaySaved.isEmpty(); }, 30000));
    QString const rPath = replaySaved.last().at(0).toString();
    EXPECT_TRUE(QFileInfo(rPath).fileName().startsWith(QStringLiteral("KORVEL Replay "))) << rPath.toStdString();
    QJsonArray const chapters = exporttest::probe(rPath)["chapters"].toArray();
    EXPECT_GE(chapters.size(), 2) << "the start and the marker";
    clickItem(QStringLiteral("replaySwitch"));
    EXPECT_FALSE(item(QStringLiteral("replayLengthRow"))->isVisible());
}

// With "Keyboard shortcuts" off a real Ctrl+Shift+S writes no screenshot; on,
// it writes one.
TEST_F(SharePageOnGame, ShortcutsSwitch)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    QSignalSpy shots(capture(), SIGNAL(screenshotSaved(QString)));
    clickItem(QStringLiteral("hotkeysSwitch"));
    ASSERT_FALSE(rig.app()->property("hotkeysEnabled").toBool());
    EXPECT_EQ(QSettings().value(QStringLiteral("hotkeys/on")).toString(), QStringLiteral("false"));
    makeInput();
    auto chord = [&] {
        input->key(Key::Ctrl, true);
        input->key(Key::Shift, true);
        input->key(Key::S, true);
        input->key(Key::S, false);
        input->key(Key::Shift, false);
        input->key(Key::Ctrl, false);
    };
    chord();
    settle(4000);
    EXPECT_TRUE(shots.isEmpty());
    EXPECT_TRUE(files(QStringLiteral("KORVEL Shot *.png")).isEmpty());
    clickItem(QStringLiteral("hotkeysSwitch"));
    ASSERT_TRUE(rig.app()->property("hotkeysEnabled").toBool());
    settle(300);
    chord();
    EXPECT_TRUE(waitFor([&] { return !shots.isEmpty(); }, 10000));
    EXPECT_EQ(files(QStringLiteral("KORVEL Shot *.png")).size(), 1);
}

// "Open folder" hands the folder to the desktop's opener; the sharing tile opens
// the sharing window named after the game, whose title with markup shows
// literally; the recording size follows the quality and the crop.
TEST_F(SharePageOnGame, FolderSharingWindowAndPlan)
{
    rig.gameArgs = {QStringLiteral("--title"), QStringLiteral("<b>Bold</b> & Co")};
    ASSERT_TRUE(start(QSize(1920, 1080)));
    ASSERT_TRUE(open());
    {
        korvel::test::DesktopOpener opener;
        QQuickItem* const openFolder = item(QStringLiteral("openCaptureFolder"));
        clickItem(openFolder);
        QString const opened = opener.waitOpened();
        ASSERT_FALSE(opened.isEmpty())
            << "button at " << openFolder->mapToGlobal(QPointF(0, 0)).x() << "," << openFolder->mapToGlobal(QPointF(0, 0)).y()
            << " size " << openFolder->width() << "x" << openFolder->height() << ", window "
            << windowArea(config->winId()).x() << "," << windowArea(config->winId()).y();
        EXPECT_EQ(opened, QDir(capture()->outputFolder()).absolutePath());
    }
    QQuickItem* const share = item(QStringLiteral("sharingTile"));
    EXPECT_EQ(share->property("detail").toString(), QStringLiteral("Then pick \"KORVEL — <b>Bold</b> & Co\" in Discord"));
    QQuickWindow* const output = rig.windowNamed("output");
    ASSERT_NE(output, nullptr);
    clickItem(share);
    ASSERT_TRUE(waitFor([&] { return output->isVisible(); }));
    EXPECT_EQ(output->title(), QStringLiteral("KORVEL — <b>Bold</b> & Co"));
    reveal(share);
    settle(300);
    saveShot(config->grabWindow(), QStringLiteral("sharepage-markup-title"));
    output->hide();

    // The plan within 1.5 s: "HD 720p" on a 1920 x 1080 game, the game's
    // own size, and the crop's share of it.
    QQuickItem* const qualityRow = item(QStringLiteral("qualityRow"));
    auto plan = [&](QString const& want) {
        return waitFor([&] { return rowText(qualityRow, 1) == want; }, 1600);
    };
    QMetaObject::invokeMethod(item(QStringLiteral("qualityPicker")), "picked", Q_ARG(int, 2));
    EXPECT_TRUE(plan(QStringLiteral("This game records at 1280 × 720."))) << rowText(qualityRow, 1).toStdString();
    QMetaObject::invokeMethod(item(QStringLiteral("qualityPicker")), "picked", Q_ARG(int, 0));
    EXPECT_TRUE(plan(QStringLiteral("This game records at 1920 × 1080."))) << rowText(qualityRow, 1).toStdString();
    rig.app()->property("crop").value<QObject*>()->setProperty("enabled", true);
    EXPECT_TRUE(plan(QStringLiteral("This game records at 1440 × 810."))) << rowText(qualityRow, 1).toStdString();
}

// "Game size" follows the game window resized from the page's window size
// row, and its size put back.
TEST_F(SharePageOnGame, GameSizeFollowsTheWindowSizeRow)
{
    rig.gameArgs = {QStringLiteral("--resizable")};
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    QQuickItem* const qualityRow = item(QStringLiteral("qualityRow"));
    auto plan = [&](QString const& want) {
        return waitFor([&] { return rowText(qualityRow, 1) == want; }, 1600);
    };
    QMetaObject::invokeMethod(item(QStringLiteral("qualityPicker")), "picked", Q_ARG(int, 0));
    EXPECT_TRUE(plan(QStringLiteral("This game records at 960 × 540."))) << rowText(qualityRow, 1).toStdString();
    std::function<QObject*(QQuickItem*, QString const&)> sizeButton = [&](QQuickItem* in, QString const& text) {
        for (QQuickItem* c : in->childItems()) {
            if (c->inherits("QQuickAbstractButton") && c->property("text").toString() == text)
                return static_cast<QObject*>(c);
            if (QObject* found = sizeButton(c, text))
                return found;
        }
        return static_cast<QObject*>(nullptr);
    };
    QObject* const hd = sizeButton(item(QStringLiteral("gameSizeRow")), QStringLiteral("HD  1280×720"));
    QObject* const original = sizeButton(item(QStringLiteral("gameSizeRow")), QStringLiteral("Original"));
    ASSERT_NE(hd, nullptr);
    ASSERT_NE(original, nullptr);
    QMetaObject::invokeMethod(hd, "clicked");
    EXPECT_TRUE(plan(QStringLiteral("This game records at 1280 × 720."))) << rowText(qualityRow, 1).toStdString();
    QMetaObject::invokeMethod(original, "clicked");
    EXPECT_TRUE(plan(QStringLiteral("This game records at 960 × 540."))) << rowText(qualityRow, 1).toStdString();
}

// Hidden, minimised or on another page, the crop preview and the 9:16
// preview capture nothing; shown again, they do.
TEST_F(SharePageOnGame, PreviewsRunOnlyWhileSeen)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    QQuickItem* const view = item(QStringLiteral("cropView"));
    QQuickItem* const stage = item(QStringLiteral("verticalStage"));
    QQuickItem* const stageView = childItem(stage, QStringLiteral("verticalGameView"));
    ASSERT_NE(stageView, nullptr);
    auto running = [&] {
        return view->property("active").toBool() && stage->property("live").toBool()
            && stageView->property("active").toBool();
    };
    auto stopped = [&] {
        return !view->property("active").toBool() && !stage->property("live").toBool()
            && !stageView->property("active").toBool();
    };
    ASSERT_TRUE(waitFor(running));
    struct Step {
        char const* name;
        std::function<void()> away;
        std::function<void()> back;
    };
    std::vector<Step> const steps {
        {"another page", [&] { config->setProperty("page", 2); }, [&] { config->setProperty("page", 1); }},
        {"hidden", [&] { config->hide(); }, [&] { rig.app()->openConfigPage(1); }},
        {"minimised", [&] { iconify(config->winId()); }, [&] { restore(config->winId()); }},
    };
    for (Step const& s : steps) {
        // The window manager has the window (a request to minimise a window
        // it has not mapped again yet is lost).
        ASSERT_TRUE(waitFor([&] { return viewable(config->winId()); })) << s.name;
        settle(300);
        s.away();
        EXPECT_TRUE(waitFor(stopped, 5000)) << s.name;
        s.back();
        EXPECT_TRUE(waitFor(running, 5000)) << s.name << ", back";
    }
}

// The sharing sound's device box over the sound server's outputs: an output
// added is listed (by its description, shown literally), the box stays on
// the stored device when an output is added or removed above it, and shows
// "System default" while its device is gone, the stored id kept.
TEST_F(SharePageOnGame, DeviceBoxFollowsTheOutputs)
{
    if (pactl({QStringLiteral("info")}).isEmpty())
        FAIL() << "needs the test session's sound server";
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    auto* monitor = qobject_cast<OutputAudio*>(rig.app()->property("outputAudio").value<QObject*>());
    ASSERT_NE(monitor, nullptr);
    if (!monitor->available())
        FAIL() << "one process's sound can't be captured here";
    monitor->setEnabled(true);
    settle(300);
    QQuickItem* const box = item(QStringLiteral("outputDeviceBox"));
    auto names = [&] {
        QStringList out;
        for (QVariant const& d : monitor->devices())
            out << d.toMap().value(QStringLiteral("name")).toString();
        return out;
    };
    QString const pid = QString::number(QCoreApplication::applicationPid());
    QString const zName = QStringLiteral("korvel_z_%1").arg(pid);
    QString const aName = QStringLiteral("korvel_a_%1").arg(pid);
    QString const zModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                   QStringLiteral("sink_name=") + zName, QStringLiteral("channel_map=front-left,front-right"),
                                   QStringLiteral("sink_properties=device.description='<i>Zed</i>'")});
    ASSERT_FALSE(zModule.isEmpty());
    ASSERT_TRUE(waitFor([&] { return names().contains(QStringLiteral("<i>Zed</i>")); }, 15000)) << names().join(", ").toStdString();
    QString zId;
    for (QVariant const& d : monitor->devices())
        if (d.toMap().value(QStringLiteral("name")).toString() == QStringLiteral("<i>Zed</i>"))
            zId = d.toMap().value(QStringLiteral("id")).toString();
    monitor->setDeviceId(zId);
    settle(300);
    EXPECT_EQ(box->property("currentText").toString(), QStringLiteral("<i>Zed</i>"));
    reveal(box);
    saveShot(config->grabWindow(), QStringLiteral("sharepage-device-markup"));

    // One more above it, and away again: the box stays on "Zed".
    QString const aModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                   QStringLiteral("sink_name=") + aName, QStringLiteral("channel_map=front-left,front-right"),
                                   QStringLiteral("sink_properties=device.description='Aardvark'")});
    ASSERT_FALSE(aModule.isEmpty());
    ASSERT_TRUE(waitFor([&] { return names().contains(QStringLiteral("Aardvark")); }, 15000));
    settle(200);
    EXPECT_EQ(box->property("currentText").toString(), QStringLiteral("<i>Zed</i>"));
    pactl({QStringLiteral("unload-module"), aModule});
    ASSERT_TRUE(waitFor([&] { return !names().contains(QStringLiteral("Aardvark")); }, 15000));
    settle(200);
    EXPECT_EQ(box->property("currentText").toString(), QStringLiteral("<i>Zed</i>"));

    // Its own device gone: "System default" shown, the id kept.
    pactl({QStringLiteral("unload-module"), zModule});
    ASSERT_TRUE(waitFor([&] { return !names().contains(QStringLiteral("<i>Zed</i>")); }, 15000));
    settle(200);
    EXPECT_EQ(box->property("currentIndex").toInt(), 0);
    EXPECT_EQ(box->property("currentText").toString(), QStringLiteral("System default"));
    EXPECT_EQ(monitor->deviceId(), zId);
    monitor->setEnabled(false);
}

// "Edit on the game" opens the crop editor over the game and reads "Done
// editing"; turning the crop off closes it and the button reads "Edit on
// the game" again.
TEST_F(SharePageOnGame, EditOnTheGameFollowsTheEditor)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(open());
    QObject* const crop = rig.app()->property("crop").value<QObject*>();
    QQuickItem* const edit = item(QStringLiteral("cropEdit"));
    QMetaObject::invokeMethod(item(QStringLiteral("cropChoice")), "picked", Q_ARG(int, 1));
    ASSERT_TRUE(crop->property("enabled").toBool());
    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("Edit on the game"));
    clickItem(edit);
    ASSERT_TRUE(waitFor([&] { return crop->property("editing").toBool(); }, 5000));
    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("Done editing"));
    QMetaObject::invokeMethod(item(QStringLiteral("cropChoice")), "picked", Q_ARG(int, 0));
    EXPECT_FALSE(crop->property("enabled").toBool());
    EXPECT_TRUE(waitFor([&] { return !crop->property("editing").toBool(); }, 5000));
    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("Edit on the game"));
    EXPECT_FALSE(item(QStringLiteral("cropControls"))->isEnabled());
}
