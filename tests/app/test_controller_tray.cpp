// The controller's tray: the menu follows attach and detach, its entries call
// the controller's operations, the icon's clicks, capture exclusion of the
// menu at each opening, the accent's check-mark pictures and the menu picture.
#include "app/appcontroller.h"

#include "call_window_system.h"
#include "capture_rig.h"
#include "qt_print.h"
#include "support.h"

#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_inspector.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"

#include "desktop_opener.h"
#include "url_catcher.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

QMenu* trayMenu()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("KorvelTrayMenu"))
            return qobject_cast<QMenu*>(w);
    }
    return nullptr;
}

QAction* entry(QMenu* menu, QString const& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu()) {
            if (QAction* inner = entry(a->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

using korvel::test::UrlCatcher;

class ControllerTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        log = std::make_shared<CallLog>();
        log->windows = {korvel::CaptureTarget{0, "1a", "Hollow Peak", "peak.exe", "/games/peak.exe", 42, 0, true, "unity"}};
        controller = std::make_unique<AppController>(std::make_unique<CallWindowSystem>(log));
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        clearSettings();
    }
    QSystemTrayIcon* icon() const { return controller->findChild<QSystemTrayIcon*>(); }
    std::shared_ptr<CallLog> log;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(ControllerTray, NothingBeforeSetup)
{
    LogCapture lines;
    controller->updateTray();
    controller->showTrayMessage(QStringLiteral("KORVEL"), QStringLiteral("hello"));
    controller->showTrayMenu(QPoint(10, 10));
    QTemporaryDir dir;
    EXPECT_FALSE(controller->saveTrayMenuImage(dir.filePath(QStringLiteral("menu.png"))));
    EXPECT_EQ(trayMenu(), nullptr);
    EXPECT_EQ(icon(), nullptr);
    EXPECT_TRUE(lines.lines().isEmpty()) << lines.lines().join('\n').toStdString();
}

TEST_F(ControllerTray, MenuFollowsAttachAndDetach)
{
    controller->setupTray(QIcon());
    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(icon(), nullptr);
    EXPECT_EQ(icon()->toolTip(), QStringLiteral("KORVEL — Not attached to a game"));
    EXPECT_FALSE(entry(menu, "Detach")->isEnabled());

    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    EXPECT_EQ(icon()->toolTip(), QStringLiteral("KORVEL — Attached: Hollow Peak"));
    EXPECT_NE(entry(menu, QStringLiteral("Change game…")), nullptr);
    EXPECT_TRUE(entry(menu, "Detach")->isEnabled());
    EXPECT_TRUE(entry(menu, "Sharing window for Discord / OBS")->isEnabled());
    EXPECT_TRUE(entry(menu, "Edit layout")->isEnabled());
    // The capture-to-file path records and takes screenshots of the game;
    // without a recording or Instant Replay there is nothing to save or mark,
    // and the 9:16 capture records the game.
    for (char const* text : {"Start recording", "Take screenshot", "Record vertical 9:16"})
        EXPECT_TRUE(entry(menu, QString::fromUtf8(text))->isEnabled()) << text;
    for (char const* text : {"Save replay (Instant Replay is off)", "Add marker"})
        EXPECT_FALSE(entry(menu, QString::fromUtf8(text))->isEnabled()) << text;
    QLabel* title = nullptr;
    for (QLabel* l : menu->findChildren<QLabel*>())
        title = l->text() == QLatin1String("Hollow Peak") ? l : title;
    EXPECT_NE(title, nullptr);

    // Detach from the menu.
    entry(menu, "Detach")->trigger();
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(icon()->toolTip(), QStringLiteral("KORVEL — Not attached to a game"));
    EXPECT_NE(entry(menu, QStringLiteral("Attach to game…")), nullptr);
}

TEST_F(ControllerTray, EntriesCallTheirOperations)
{
    controller->setupTray(QIcon());
    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    SignalLog signals_(controller.get());
    QSignalSpy page(controller.get(), &AppController::configPageRequested);
    QSignalSpy key(controller.get(), &AppController::configPageKeyRequested);

    auto run = [&](QString const& text) {
        signals_.clear();
        QAction* a = entry(menu, text);
        EXPECT_NE(a, nullptr) << text.toStdString();
        if (a)
            a->trigger();
        return signals_.names;
    };
    EXPECT_EQ(run(QStringLiteral("Attach to game…")), QStringList{"showPickerRequested"});
    EXPECT_EQ(run(QStringLiteral("Settings…")), QStringList{"showConfigRequested"});
    EXPECT_EQ(run(QStringLiteral("Invite friends (Link)…")),
              (QStringList{"showConfigRequested", "configPageRequested"}));
    EXPECT_EQ(page.takeLast().at(0).toInt(), 5);
    // Without an enabled destination (or a game) the settings open on the
    // Go Live page.
    EXPECT_EQ(run(QStringLiteral("Go Live…")), (QStringList{"showConfigRequested", "configPageKeyRequested"}));
    EXPECT_EQ(key.takeLast().at(0).toString(), "golive");
    EXPECT_EQ(run(QStringLiteral("About KORVEL…")), (QStringList{"showConfigRequested", "configPageKeyRequested"}));
    EXPECT_EQ(key.takeLast().at(0).toString(), "about");
    // Disabled while nothing is attached.
    EXPECT_TRUE(run(QStringLiteral("Sharing window for Discord / OBS")).isEmpty());
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    EXPECT_EQ(run(QStringLiteral("Sharing window for Discord / OBS")), QStringList{"showOutputRequested"});
    // The 9:16 entry asks the 9:16 capture to record, which says why it
    // cannot (the listed window reports no client area here); the
    // capture-to-file entries are checked with a working capture below.
    auto* const vertical = qobject_cast<VerticalCapture*>(controller->property("vertical").value<QObject*>());
    ASSERT_NE(vertical, nullptr);
    QSignalSpy verticalFailed(vertical, &VerticalCapture::failed);
    EXPECT_TRUE(run(QStringLiteral("Record vertical 9:16")).isEmpty());
    ASSERT_EQ(verticalFailed.count(), 1);
    EXPECT_EQ(verticalFailed.at(0).at(0).toString(), QStringLiteral("Attach to a game first."));
    EXPECT_FALSE(vertical->recording());

    // The header opens the settings window.
    QWidgetAction* header = nullptr;
    for (QAction* a : menu->actions())
        header = header ? header : qobject_cast<QWidgetAction*>(a);
    ASSERT_NE(header, nullptr);
    signals_.clear();
    header->trigger();
    EXPECT_EQ(signals_.names, QStringList{"showConfigRequested"});
}

TEST_F(ControllerTray, CheckableEntriesCallTheirSettersOnce)
{
    controller->setupTray(QIcon());
    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    QAction* cards = entry(menu, QStringLiteral("Show cards\tCtrl+Shift+H"));
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(cards->isChecked());
    SignalLog signals_(controller.get());
    cards->trigger();
    EXPECT_EQ(signals_.count("overlayEnabledChanged"), 1);
    EXPECT_FALSE(controller->overlayEnabled());
    EXPECT_FALSE(cards->isChecked());
    EXPECT_FALSE(QSettings().value(QStringLiteral("overlay/enabled")).toBool());

    // A change from elsewhere moves the check without calling back.
    signals_.clear();
    controller->setOverlayEnabled(true);
    EXPECT_TRUE(cards->isChecked());
    EXPECT_EQ(signals_.count("overlayEnabledChanged"), 1);

    struct Case {
        char const* text;
        char const* signal;
        std::function<bool()> value;
    };
    std::vector<Case> const cases = {
        {"Show status bar\tCtrl+Shift+O", "statusBarOnChanged", [&] { return controller->statusBarOn(); }},
        {"Click-through", "clickThroughChanged", [&] { return controller->clickThrough(); }},
        {"Hide from screen capture", "hideOverlayFromCaptureChanged",
         [&] { return controller->hideOverlayFromCapture(); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* a = entry(menu, QString::fromUtf8(c.text));
        ASSERT_NE(a, nullptr);
        bool const before = c.value();
        EXPECT_EQ(a->isChecked(), before);
        signals_.clear();
        a->trigger();
        EXPECT_EQ(signals_.count(c.signal), 1);
        EXPECT_EQ(c.value(), !before);
        EXPECT_EQ(a->isChecked(), !before);
    }
}

TEST_F(ControllerTray, IconClicks)
{
    controller->setupTray(QIcon());
    QSystemTrayIcon* tray = icon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->contextMenu() == nullptr) << "the menu opens only through showTrayMenu";
    SignalLog signals_(controller.get());
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(signals_.names, (QStringList{"showConfigRequested", "showConfigRequested"}));
    signals_.clear();
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    emit tray->activated(QSystemTrayIcon::Unknown);
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_FALSE(trayMenu()->isVisible());
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(trayMenu()->isVisible());
    trayMenu()->hide();
}

TEST_F(ControllerTray, BalloonClickBeforeAnySaveDoesNothing)
{
    controller->setupTray(QIcon());
    UrlCatcher urls;
    emit icon()->messageClicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(urls.urls.isEmpty());
}

TEST_F(ControllerTray, MenuIsKeptOutOfCaptureAtEachOpening)
{
    controller->setupTray(QIcon());
    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    QMenu* options = entry(menu, QStringLiteral("Overlay options"))->menu();
    log->names[reinterpret_cast<void*>(menu->winId())] = "menu";
    log->names[reinterpret_cast<void*>(options->winId())] = "options";
    log->clear();
    controller->showTrayMenu(QPoint(700, 500));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(log->calls, (std::vector<std::string>{"exclude menu", "exclude options"}));
    menu->hide();

    controller->setWindowsCapturable(true);
    log->clear();
    controller->showTrayMenu(QPoint(700, 500));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"include menu", "include options"}));
    menu->hide();

    controller->setWindowsCapturable(false);
    qputenv("KORVEL_OVERLAY_CAPTURABLE", "");
    log->clear();
    controller->showTrayMenu(QPoint(700, 500));
    qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
    EXPECT_EQ(log->calls, (std::vector<std::string>{"include menu", "include options"}));
    menu->hide();
}

TEST_F(ControllerTray, AccentPicturesAndStyle)
{
    QString const folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir(folder).removeRecursively();
    controller->setupTray(QIcon());
    QString const pink = folder + QStringLiteral("/menu-check-e954b5.png");
    EXPECT_TRUE(QFile::exists(pink));
    QMenu* menu = trayMenu();
    EXPECT_TRUE(menu->styleSheet().contains("rgba(233, 84, 181, 0.20)"));
    EXPECT_TRUE(menu->styleSheet().contains("url(" + pink + ")"));

    controller->setAccent(QStringLiteral("#3366FF"));
    QString const blue = folder + QStringLiteral("/menu-check-3366ff.png");
    EXPECT_TRUE(QFile::exists(blue));
    EXPECT_TRUE(QFile::exists(pink)) << "the earlier accent's picture stays";
    EXPECT_TRUE(menu->styleSheet().contains("rgba(51, 102, 255, 0.20)"));
    EXPECT_TRUE(menu->styleSheet().contains("url(" + blue + ")"));
    int sections = 0;
    for (QLabel* l : menu->findChildren<QLabel*>())
        sections += l->styleSheet().startsWith(QLatin1String("color:#a3baff;")) ? 1 : 0;
    EXPECT_EQ(sections, 4);
}

TEST_F(ControllerTray, MenuPicture)
{
    controller->setupTray(QIcon());
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("menu.png"));
    ASSERT_TRUE(controller->saveTrayMenuImage(path));
    QImage const picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.height(), trayMenu()->sizeHint().height()) << "the whole menu";
    EXPECT_FALSE(controller->saveTrayMenuImage(dir.filePath(QStringLiteral("missing/menu.png"))));
}

TEST_F(ControllerTray, NoPhoneSectionWithoutTheDeck)
{
    controller->setupTray(QIcon());
    int phone = 0;
    for (QAction* a : trayMenu()->actions()) {
        auto* w = qobject_cast<QWidgetAction*>(a);
        auto* label = w ? qobject_cast<QLabel*>(w->defaultWidget()) : nullptr;
        if (label && label->text() == QLatin1String("PHONE")) {
            ++phone;
            EXPECT_FALSE(a->isVisible());
        }
    }
    EXPECT_EQ(phone, 1);
    EXPECT_EQ(entry(trayMenu(), QStringLiteral("No phone connected")), nullptr);
}

TEST(ControllerTrayCapture, CaptureEntriesRunTheirActions)
{
    CaptureRig rig;
    AppController* app = rig.controller.get();
    ExportCapture* capture = rig.capture();
    app->setupTray(QIcon());
    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(rig.attach());
    QSignalSpy shots(capture, &ExportCapture::screenshotSaved);
    QSignalSpy saved(capture, &ExportCapture::recordingSaved);
    QSignalSpy replays(capture, &ExportCapture::replaySaved);
    QSignalSpy markers(capture, &ExportCapture::markerAdded);
    auto trigger = [&](QString const& text) {
        QAction* a = entry(menu, text);
        ASSERT_NE(a, nullptr) << text.toStdString();
        ASSERT_TRUE(a->isEnabled()) << text.toStdString();
        a->trigger();
    };

    // "Take screenshot": a screenshot, no recording.
    trigger(QStringLiteral("Take screenshot"));
    ASSERT_TRUE(exporttest::waitFor([&] { return shots.count() == 1; }, 15000));
    EXPECT_FALSE(capture->recording());

    // "Start recording" records, and the entry becomes "Stop recording".
    trigger(QStringLiteral("Start recording"));
    ASSERT_TRUE(exporttest::waitFor([&] { return capture->recorder()->isRecording(); }, 15000));
    EXPECT_NE(entry(menu, QStringLiteral("Stop recording")), nullptr);
    ASSERT_TRUE(rig.framesArrive(20));
    // "Add marker" marks the recording.
    trigger(QStringLiteral("Add marker"));
    ASSERT_TRUE(exporttest::waitFor([&] { return markers.count() == 1; }, 5000));

    // "Save replay" saves the Instant Replay buffer.
    capture->setReplayEnabled(true);
    ASSERT_TRUE(exporttest::waitFor([&] { return capture->replayActive(); }, 15000));
    ASSERT_TRUE(rig.framesArrive(30));
    // A replay begins at a key frame: the one asked for when the buffer
    // started, which a busy machine encodes a while after the frames came.
    ASSERT_TRUE(exporttest::waitFor(
        [&] {
            auto const ring = DasminRecorderInspector(*capture->recorder()).replayRing();
            return ring && ring->stats().keys > 0;
        },
        15000));
    trigger(QStringLiteral("Save replay (last 60 s)"));
    ASSERT_TRUE(exporttest::waitFor([&] { return replays.count() == 1; }, 15000));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(shots.count(), 1);

    // "Stop recording" ends the recording and saves it.
    trigger(QStringLiteral("Stop recording"));
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 1; }, 30000));
    EXPECT_EQ(shots.count(), 1);
    EXPECT_EQ(replays.count(), 1);

    // "Open recordings folder" hands the output folder to the desktop.
    LogCapture messages;
    {
        korvel::test::DesktopOpener opener;
        trigger(QStringLiteral("Open recordings folder"));
        EXPECT_EQ(QDir(opener.waitOpened()).canonicalPath(), QDir(rig.folder.path()).canonicalPath());
        // Its end seen (the opener notes the folder before it exits).
        EXPECT_TRUE(exporttest::waitFor([&] { return messages.countWith(QStringLiteral("capture: opened ")) == 1; },
                                        20000))
            << messages.lines().join(QLatin1Char('\n')).toStdString();
    }
    // When no file manager opens it, a tray message names the folder.
    korvel::test::DesktopOpener failing(korvel::test::DesktopOpener::FindsNothing);
    trigger(QStringLiteral("Open recordings folder"));
    QString const expected = QStringLiteral("tray: message \"Couldn't open the recordings folder. You'll find it at %1\"")
                                 .arg(QDir::toNativeSeparators(rig.folder.path()));
    EXPECT_TRUE(exporttest::waitFor([&] { return messages.contains(expected); }, 20000))
        << messages.lines().join(QLatin1Char('\n')).toStdString();
    // Each opener deletes itself once its end is handled, later in the event
    // loop; the message came in the same pass, and a test that ended there
    // left the second one to the leak check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

