// Game presets on the real controller with the colour-grid stand-in game
// attached: the Game presets page of the settings window saves the game's
// workspace (a row, a tray message and a picture of the game), attaching
// applies a preset and detaching puts the other layout back, Load again
// moves the game window back, and Load starts a recent game that is closed.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "app/gamepresets.h"
#include "capture/capturecrop.h"
#include "platform/platform.h"
#include "games/gamelauncher.h"
#include "export_test_util.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// Last: Xlib's macros would break the headers above.
#include "x11_display.h"
#include "tree_paths.h"

using namespace ongame;
using x11test::balloonTexts;

namespace {

QSize const kGame(960, 540);

class PresetsOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
        QDir(QFileInfo(GamePresets::thumbPath(QStringLiteral("x"))).path()).removeRecursively();
    }
    void TearDown() override
    {
        // Games the launcher started are not our children.
        if (!launchedPath.isEmpty()) {
            std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::make_window_system();
            for (korvel::ProcessMatch const& m : ws->find_processes({launchedPath.toStdString()}))
                ::kill(pid_t(m.pid), SIGKILL);
        }
        qunsetenv("KORVEL_TEST_RECENT_FAKEGAME");
    }

    GamePresets* presets() const { return rig.controller->gamePresets(); }
    QQuickWindow* config() const
    {
        return qobject_cast<QQuickWindow*>(rig.root->property("config").value<QObject*>());
    }
    QQuickItem* item(QString const& name, QQuickItem* under = nullptr)
    {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* c : at->childItems()) {
                if (c->objectName() == name)
                    return c;
                if (QQuickItem* found = walk(c))
                    return found;
            }
            return nullptr;
        };
        return walk(under ? under : config()->contentItem());
    }
    QString text(QString const& name, QQuickItem* under = nullptr)
    {
        QQuickItem* i = item(name, under);
        EXPECT_NE(i, nullptr) << name.toStdString();
        return i ? i->property("text").toString() : QString();
    }
    // The description line of a settings row.
    static QString rowText(QQuickItem* row, int line)
    {
        auto* names = row->childItems().value(0);
        return names ? names->childItems().value(line)->property("text").toString() : QString();
    }
    void clickItem(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        click(target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(ongame::delivered(target->window()->winId())) << "the click did not reach the program";
        waitFor([] { return false; }, 200);
    }
    // The settings window on the Game presets page, at 100,100.
    void openPage(QSize size = QSize(1040, 720))
    {
        rig.controller->openConfigPage(14);
        QQuickWindow* w = config();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitFor([&] { return w->isVisible() && viewable(w->winId()); }));
        w->resize(size);
        w->setPosition(100, 100);
        ASSERT_TRUE(waitFor([&] { return windowArea(w->winId()).size() == size; }, 10000));
        ASSERT_NE(item(QStringLiteral("presetsPage")), nullptr);
        // Clicks go to screen points: the window stands where Qt thinks it
        // does, and has drawn a frame of its laid-out page.
        ASSERT_TRUE(waitFor([&] { return windowArea(w->winId()).topLeft() == w->mapToGlobal(QPoint(0, 0)); }, 10000));
        nextFrame();
    }
    // Waits until the settings window has drawn a frame from now on (what was
    // pending is laid out before it).
    void nextFrame()
    {
        QObject guard;
        bool swapped = false;
        QObject::connect(config(), &QQuickWindow::frameSwapped, &guard, [&] { swapped = true; }, Qt::QueuedConnection);
        config()->update();
        EXPECT_TRUE(waitFor([&] { return swapped; }, 10000));
    }
    QImage grab(QString const& name)
    {
        QImage const image = config()->grabWindow();
        saveShot(image, name);
        return image;
    }
    // The attached game window's outer place as the window system reads it.
    korvel::WindowSystem::WindowPlacement placement(korvel::CaptureTarget const& target)
    {
        korvel::WindowSystem::WindowPlacement p;
        EXPECT_TRUE(korvel::platform::make_window_system()->window_placement(target, &p));
        return p;
    }

    Rig rig;
    QString launchedPath;
};

// Grid cells of the picture that show the stand-in game's colour, of a
// 6 x 4 sample over the whole picture.
int gridMatches(QImage const& picture)
{
    int n = 0;
    for (int gy = 0; gy < 4; ++gy) {
        for (int gx = 0; gx < 6; ++gx) {
            QPoint const at((gx * 2 + 1) * picture.width() / 12, (gy * 2 + 1) * picture.height() / 8);
            QPoint const inGame(at.x() * kGame.width() / picture.width(), at.y() * kGame.height() / picture.height());
            n += colourNear(picture.pixel(at), gridColour(inGame, kGame), 28) ? 1 : 0;
        }
    }
    return n;
}

} // namespace

TEST_F(PresetsOnGame, SavingFromThePageGivesARowATrayMessageAndAPicture)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    // The microphone card, shown by default, stays off so the picture's grid is seen.
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("clock_on"), true}, {QStringLiteral("stats_on"), false},
                                  {QStringLiteral("mic_on"), false}}));
    rig.controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    QString const exe = rig.controller->attachedExe();
    openPage();

    // Empty list: the two rows and the caption.
    EXPECT_TRUE(item(QStringLiteral("emptyCaption"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("emptyCaption")),
              "No presets yet. Arrange your cards for a game, then press Save preset for this game.");
    EXPECT_EQ(rowText(item(QStringLiteral("saveRow")), 0), "This game: " + exe);
    EXPECT_EQ(rowText(item(QStringLiteral("saveRow")), 1), "Saves the layout and recording options you have right now.");
    EXPECT_EQ(rowText(item(QStringLiteral("useRow")), 1),
              "A preset remembers every card's place, size and on/off, the crop, the crosshair, the status bar and the "
              "recording options for one game.");
    QQuickItem* const save = item(QStringLiteral("saveButton"));
    EXPECT_EQ(save->property("text").toString(), "Save preset for this game");
    EXPECT_TRUE(save->property("highlighted").toBool());
    EXPECT_TRUE(item(QStringLiteral("useSwitch"))->property("checked").toBool());
    EXPECT_EQ(item(QStringLiteral("presetRow0")), nullptr);
    grab(QStringLiteral("presets-empty"));

    korvel::WindowSystem::WindowPlacement const at = placement(rig.controller->attachedTarget());
    int storedKeys = 0;
    {
        QSettings s;
        s.beginGroup(QStringLiteral("overlay"));
        storedKeys = int(s.childKeys().size());
    }
    exporttest::Log::clear();
    clickItem(save);

    // The row at once, with its facts and the game window's place.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item(QStringLiteral("presetRow0"))) != nullptr; }, 20000));
    EXPECT_FALSE(item(QStringLiteral("emptyCaption"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("presetName"), row), rig.controller->attachedTitle());
    QString const facts = text(QStringLiteral("presetFacts"), row);
    QRegularExpression const factsForm(QRegularExpression::escape(exe.toLower())
                                       + QStringLiteral(" · (\\d+) values · saved (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)$"));
    QRegularExpressionMatch const m = factsForm.match(facts);
    ASSERT_TRUE(m.hasMatch()) << facts.toStdString();
    // The stored overlay values and the seven recording options.
    EXPECT_EQ(m.captured(1).toInt(), storedKeys + 7);
    EXPECT_EQ(m.captured(2), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_EQ(text(QStringLiteral("presetWindow"), row),
              QStringLiteral("Game window: %1×%2 at %3, %4").arg(at.width).arg(at.height).arg(at.x).arg(at.y));
    EXPECT_EQ(text(QStringLiteral("thumbPlaceholder"), row), "Picture comes the next time this preset is used");

    // The button turns, the description names the active preset.
    EXPECT_EQ(save->property("text").toString(), "Save preset again");
    EXPECT_FALSE(save->property("highlighted").toBool());
    EXPECT_EQ(rowText(item(QStringLiteral("saveRow")), 1), "Saving again replaces the preset with the layout you have now.");
    EXPECT_EQ(rowText(item(QStringLiteral("useRow")), 1),
              QStringLiteral("Using \"%1\" for %2. Detaching puts your previous layout back (except what you changed "
                             "while playing).")
                  .arg(rig.controller->attachedTitle(), exe));
    QQuickItem* const load = item(QStringLiteral("loadButton"), row);
    EXPECT_EQ(load->property("text").toString(), "Load again");
    EXPECT_FALSE(load->property("highlighted").toBool());

    EXPECT_TRUE(waitFor([] { return balloonTexts().contains(QStringLiteral("Preset saved")); }, 20000))
        << balloonTexts().join(" | ").toStdString();
    EXPECT_TRUE(balloonTexts().contains(rig.controller->attachedTitle() + " — used whenever this game is attached"));

    // The picture: a JPEG of the game's grid.
    QString const path = GamePresets::thumbPath(exe);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(path); }, 20000));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    QImage const picture = reader.read();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(picture.width(), 1280);
    EXPECT_EQ(picture.size(), kGame);
    EXPECT_GE(gridMatches(picture), 18) << "the picture does not show the game";
    EXPECT_TRUE(waitFor([] { return exporttest::Log::count(QStringLiteral("thumbnail: saved 960x540")) > 0; }, 3000));

    // The row loads it; the viewer opens on a click.
    QQuickItem* thumb = nullptr;
    ASSERT_TRUE(waitFor([&] {
        thumb = item(QStringLiteral("thumb"), item(QStringLiteral("presetRow0")));
        return thumb && thumb->property("status").toInt() == 1 && thumb->isVisible();
    }, 5000));
    row = item(QStringLiteral("presetRow0"));
    EXPECT_FALSE(item(QStringLiteral("thumbPlaceholder"), row)->isVisible());
    QQuickItem* const box = item(QStringLiteral("thumbBox"), row);
    EXPECT_EQ(box->size(), QSizeF(192, 108));
    EXPECT_EQ(box->property("color").value<QColor>(), QColor("#0b0f14"));
    grab(QStringLiteral("presets-saved"));

    clickItem(box);
    QQuickItem* const viewer = item(QStringLiteral("previewImage"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer->isVisible() && viewer->property("status").toInt() == 1; }, 5000));
    waitFor([] { return false; }, 400);
    EXPECT_EQ(text(QStringLiteral("previewName")), rig.controller->attachedTitle());
    EXPECT_EQ(text(QStringLiteral("previewCaption")),
              exe.toLower() + " · what your clips and live stream look like with this preset");
    QQuickItem* const popupBox = viewer->parentItem()->parentItem();
    EXPECT_EQ(popupBox->width(), 1040 - 80);
    // As wide as the popup's content, no taller than the window less 200 px.
    EXPECT_EQ(viewer->width(), popupBox->width() - 32);
    EXPECT_NEAR(viewer->height(), std::min(viewer->width() * 540.0 / 960.0, 720.0 - 200.0), 1.0);
    grab(QStringLiteral("presets-viewer"));
    QTest::keyClick(config(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !viewer->isVisible(); }, 3000));

    // Remove: the caption is back and the button turns again.
    clickItem(item(QStringLiteral("removeButton"), item(QStringLiteral("presetRow0"))));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("presetRow0")) == nullptr; }, 3000));
    EXPECT_TRUE(item(QStringLiteral("emptyCaption"))->isVisible());
    EXPECT_EQ(save->property("text").toString(), "Save preset for this game");
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PresetsOnGame, AttachAppliesAndDetachPutsTheOtherLayoutBack)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("clock_on"), true}, {QStringLiteral("clock_x"), 0.2}}));
    AppController* const app = rig.controller.get();
    app->setOverlayValue(QStringLiteral("crop_on"), true);
    app->setOverlayValue(QStringLiteral("crop_w"), 0.5);
    QString const exe = app->attachedExe();
    QString const id = app->attachedId();
    presets()->saveCurrent(exe, app->attachedTitle());
    app->detach();

    // Another layout and crop while detached.
    app->setOverlayValue(QStringLiteral("clock_x"), 0.7);
    app->setOverlayValue(QStringLiteral("crop_on"), false);
    rig.capture()->setProperty("quality", 1);
    exporttest::Log::clear();
    app->refreshWindows();
    ASSERT_TRUE(app->attach(id));
    EXPECT_EQ(presets()->activeExe(), exe.toLower());
    EXPECT_EQ(app->overlayValue(QStringLiteral("clock_x"), {}).toString(), "0.2");
    EXPECT_EQ(app->overlayValue(QStringLiteral("crop_on"), {}).toString(), "true");
    EXPECT_TRUE(app->captureCrop()->rect().width() < 0.99);
    EXPECT_NE(rig.capture()->property("quality").toInt(), 1);
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("presets: applied \"%1\"").arg(exe.toLower())) > 0);
    ASSERT_TRUE(rig.overlayOnGame());

    // Detached unchanged: the other layout is back.
    exporttest::Log::clear();
    app->detach();
    EXPECT_EQ(app->overlayValue(QStringLiteral("clock_x"), {}).toDouble(), 0.7);
    EXPECT_EQ(app->overlayValue(QStringLiteral("crop_on"), {}).toString(), "false");
    EXPECT_EQ(rig.capture()->property("quality").toInt(), 1);
    EXPECT_EQ(app->captureCrop()->rect(), QRectF(0, 0, 1, 1));
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("values back · 0 kept — changed during play)")) > 0);

    // A value changed while playing stays and is counted as kept.
    app->refreshWindows();
    ASSERT_TRUE(app->attach(id));
    app->setOverlayValue(QStringLiteral("clock_x"), 0.4);
    exporttest::Log::clear();
    app->detach();
    EXPECT_EQ(app->overlayValue(QStringLiteral("clock_x"), {}).toDouble(), 0.4);
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("values back · 1 kept — changed during play)")) > 0);
}

TEST_F(PresetsOnGame, AShowCardsOffPresetSwitchesTheCardsThroughTheController)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("clock_on"), true}}));
    AppController* const app = rig.controller.get();
    QString const id = app->attachedId();
    auto clockShown = [&] {
        for (QVariant const& row : rig.overlay()->property("cardList").toList()) {
            QObject* card = row.toMap().value(QStringLiteral("card")).value<QObject*>();
            if (card && card->property("cardId").toString() == QStringLiteral("clock"))
                return card->property("shown").toBool();
        }
        ADD_FAILURE() << "no clock card";
        return false;
    };
    EXPECT_TRUE(clockShown());
    app->setOverlayEnabled(false);
    presets()->saveCurrent(app->attachedExe(), app->attachedTitle());
    app->detach();
    app->setOverlayEnabled(true);

    QSignalSpy changed(app, &AppController::overlayEnabledChanged);
    app->refreshWindows();
    ASSERT_TRUE(app->attach(id));
    EXPECT_FALSE(app->overlayEnabled());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(app->overlayValue(QStringLiteral("enabled"), {}).toString(), "false");
    // The cards are hidden with the switch.
    EXPECT_FALSE(clockShown());

    app->detach();
    EXPECT_TRUE(app->overlayEnabled());
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(app->overlayValue(QStringLiteral("enabled"), {}).toString(), "true");
    EXPECT_TRUE(clockShown());
}

TEST_F(PresetsOnGame, LoadAgainMovesTheGameWindowBack)
{
    ASSERT_TRUE(rig.start(kGame));
    AppController* const app = rig.controller.get();
    korvel::CaptureTarget const target = app->attachedTarget();
    korvel::WindowSystem::WindowPlacement const saved = placement(target);
    openPage();
    clickItem(item(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("presetRow0")) != nullptr; }, 3000));

    // The window moved away.
    korvel::WindowSystem::WindowPlacement away = saved;
    away.x = 500;
    away.y = 300;
    ASSERT_TRUE(korvel::platform::make_window_system()->set_window_placement(target, away));
    ASSERT_TRUE(waitFor([&] { return placement(target).x == 500 && placement(target).y == 300; }, 5000));

    exporttest::Log::clear();
    QQuickItem* const load = item(QStringLiteral("loadButton"), item(QStringLiteral("presetRow0")));
    EXPECT_EQ(load->property("text").toString(), "Load again");
    clickItem(load);
    ASSERT_TRUE(waitFor([&] {
        korvel::WindowSystem::WindowPlacement const p = placement(target);
        return p.x == saved.x && p.y == saved.y && p.width == saved.width && p.height == saved.height;
    }, 20000));
    EXPECT_TRUE(exporttest::Log::count(
        QStringLiteral("presets: window moved to %1,%2 %3x%4 — ok (try 1, was 500,300")
            .arg(saved.x).arg(saved.y).arg(saved.width).arg(saved.height)) > 0);
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("presets: load \"")) > 0);
}

TEST_F(PresetsOnGame, LoadReportsAGameThatIsNeitherRunningNorRecent)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    // A preset of a game that is neither running nor recent, without a
    // picture.
    QSettings().setValue(QStringLiteral("presets/games"),
                         QStringLiteral("[{\"exe\":\"gone.exe\",\"name\":\"Gone Game\",\"saved\":"
                                        "\"2026-10-24T18:03:12\",\"overlay\":{\"clock_on\":\"true\"},"
                                        "\"capture\":{}}]"));
    ASSERT_TRUE(rig.start(kGame));
    rig.controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    openPage();
    QQuickItem* const first = item(QStringLiteral("presetRow0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(QStringLiteral("presetFacts"), first), "gone.exe · 1 values · saved 2026-10-24 18:03");
    EXPECT_EQ(text(QStringLiteral("presetWindow"), first),
              "Game window place not saved yet — save the preset again to keep it");
    // Its thumbnail opens nothing.
    QObject* const viewer = item(QStringLiteral("presetsPage"))->findChild<QObject*>(QStringLiteral("presetPreview"));
    ASSERT_NE(viewer, nullptr);
    clickItem(item(QStringLiteral("thumbBox"), first));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(viewer->property("visible").toBool());

    // A very tall picture: the viewer stays within the window.
    QString const picturePath = GamePresets::thumbPath(QStringLiteral("gone.exe"));
    QDir().mkpath(QFileInfo(picturePath).path());
    QImage tall(300, 2400, QImage::Format_RGB32);
    tall.fill(QColor(0x20, 0xa0, 0x40));
    ASSERT_TRUE(tall.save(picturePath, "JPEG"));
    emit presets()->presetsChanged();
    QQuickItem* const tallThumb = item(QStringLiteral("thumb"), item(QStringLiteral("presetRow0")));
    ASSERT_TRUE(waitFor([&] { return tallThumb->property("status").toInt() == 1; }, 5000));
    for (char const* closeBy : {"button", "outside"}) {
        clickItem(item(QStringLiteral("thumbBox"), item(QStringLiteral("presetRow0"))));
        QQuickItem* const image = item(QStringLiteral("previewImage"));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(waitFor([&] { return viewer->property("opened").toBool() && image->property("status").toInt() == 1; },
                            5000));
        waitFor([] { return false; }, 300);
        EXPECT_LE(image->height(), 720 - 200);
        EXPECT_GE(image->height(), 720 - 200 - 1);
        EXPECT_LE(viewer->property("height").toDouble(), 720 - 80);
        if (QByteArray(closeBy) == "button") {
            saveShot(config()->grabWindow(), QStringLiteral("presets-viewer-tall"));
            clickItem(item(QStringLiteral("previewClose")));
        } else {
            click(config()->mapToGlobal(QPoint(10, 700)));
        }
        EXPECT_TRUE(waitFor([&] { return !viewer->property("visible").toBool(); }, 3000)) << closeBy;
    }
    QSignalSpy failed(presets(), &GamePresets::loadFailed);
    QQuickItem* const row = item(QStringLiteral("presetRow0"));
    ASSERT_NE(row, nullptr);
    QQuickItem* const load = item(QStringLiteral("loadButton"), row);
    EXPECT_EQ(load->property("text").toString(), "Load");
    EXPECT_TRUE(load->property("highlighted").toBool());
    clickItem(load);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(1).toString(), "not_found");
    EXPECT_TRUE(waitFor([] { return balloonTexts().contains(QStringLiteral("Couldn't load \"Gone Game\"")); }, 3000))
        << balloonTexts().join(" | ").toStdString();
    EXPECT_TRUE(balloonTexts().contains(QStringLiteral("Start the game once and attach it, then Load can open it for you.")));
    EXPECT_EQ(load->property("text").toString(), "Load");
    EXPECT_TRUE(rig.controller->attached());
}

TEST_F(PresetsOnGame, LoadStartsARecentGameThatIsClosedAndPlacesItsWindow)
{
    // The window-system test game counts as a game for the recent list.
    qputenv("KORVEL_TEST_RECENT_FAKEGAME", "1");
    ASSERT_TRUE(rig.start(kGame));
    AppController* const app = rig.controller.get();
    QTemporaryDir games;
    launchedPath = games.filePath(QStringLiteral("presetgame"));
    ASSERT_TRUE(QFile::copy(korveltest::qTreePath(KORVEL_TESTGAME), launchedPath));
    QFile(launchedPath).setPermissions(QFile(korveltest::qTreePath(KORVEL_TESTGAME)).permissions());

    QProcess first;
    first.start(launchedPath, {QStringLiteral("--title"), QStringLiteral("Preset Game"), QStringLiteral("--pos"),
                               QStringLiteral("40,60"), QStringLiteral("--size"), QStringLiteral("700x400")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString id;
    ASSERT_TRUE(waitFor([&] {
        app->refreshWindows();
        for (QVariant const& v : app->windows()) {
            QVariantMap const w = v.toMap();
            if (w.value(QStringLiteral("pid")).toLongLong() == first.processId())
                id = w.value(QStringLiteral("id")).toString();
        }
        return !id.isEmpty();
    }));
    ASSERT_TRUE(app->attach(id));
    korvel::WindowSystem::WindowPlacement const saved = placement(app->attachedTarget());
    ASSERT_EQ(app->gameLauncher()->recent().size(), 1);
    app->setOverlayValue(QStringLiteral("clock_x"), 0.2);
    openPage();
    clickItem(item(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitFor([&] { return presets()->has(QStringLiteral("presetgame")); }, 3000));
    app->setOverlayValue(QStringLiteral("clock_x"), 0.9); // changed after the save

    // The game closes; the controller detaches and the layout stays.
    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(waitFor([&] { return !app->attached(); }, 10000));
    QQuickItem* row = item(QStringLiteral("presetRow0"));
    ASSERT_NE(row, nullptr);
    QQuickItem* const load = item(QStringLiteral("loadButton"), row);
    EXPECT_EQ(load->property("text").toString(), "Load");

    // Load: the launcher starts it, the button waits, the attach applies the
    // preset and puts the window where it was.
    exporttest::Log::clear();
    clickItem(load);
    EXPECT_EQ(presets()->loadingExe(), QStringLiteral("presetgame"));
    EXPECT_EQ(load->property("text").toString(), QStringLiteral("Starting…"));
    EXPECT_FALSE(load->property("enabled").toBool());
    grab(QStringLiteral("presets-starting"));
    ASSERT_TRUE(waitFor([&] { return app->attached(); }, 15000));
    EXPECT_EQ(app->attachedExe(), QStringLiteral("presetgame"));
    EXPECT_EQ(presets()->loadingExe(), QString());
    EXPECT_EQ(presets()->activeExe(), QStringLiteral("presetgame"));
    EXPECT_EQ(app->overlayValue(QStringLiteral("clock_x"), {}).toDouble(), 0.2);
    EXPECT_TRUE(waitFor([&] { return load->property("text").toString() == QStringLiteral("Load again"); }, 3000));
    korvel::CaptureTarget const target = app->attachedTarget();
    EXPECT_TRUE(waitFor([&] {
        korvel::WindowSystem::WindowPlacement const p = placement(target);
        return p.x == saved.x && p.y == saved.y && p.width == saved.width && p.height == saved.height;
    }, 5000)) << exporttest::Log::find(QStringLiteral("presets: window")).toStdString();
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("presets: load \"presetgame\" → launching")) > 0);
}

TEST_F(PresetsOnGame, AnAppliedPresetWithoutAPictureGetsOneWhileItsGameStaysAttached)
{
    ASSERT_TRUE(rig.start(kGame, {{QStringLiteral("mic_on"), false}}));
    AppController* const app = rig.controller.get();
    QString const id = app->attachedId();
    QString const path = GamePresets::thumbPath(app->attachedExe());
    exporttest::Log::clear();
    presets()->saveCurrent(app->attachedExe(), app->attachedTitle());
    ASSERT_TRUE(waitFor([] { return exporttest::Log::count(QStringLiteral("thumbnail: saved")) > 0; }, 10000));
    ASSERT_TRUE(QFile::remove(path));
    app->detach();

    // Applied on attach: the picture comes 3 s later.
    exporttest::Log::clear();
    app->refreshWindows();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(app->attach(id));
    ASSERT_EQ(presets()->activeExe(), app->attachedExe().toLower());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(path); }, 10000));
    // Not the 600 ms of a save: the 3 s timer (which may fire a little early).
    EXPECT_GE(since.elapsed(), 2800);
    QImage const picture(path);
    EXPECT_GE(gridMatches(picture), 18);

    // Detached before the 3 s: no picture.
    ASSERT_TRUE(QFile::remove(path));
    app->detach();
    app->refreshWindows();
    ASSERT_TRUE(app->attach(id));
    waitFor([] { return false; }, 500);
    app->detach();
    waitFor([] { return false; }, 3500);
    EXPECT_FALSE(QFileInfo::exists(path));
}
