// The settings window of the real controller and root document on the test
// session's X server (Xvfb, openbox, trayer): the tray, the page requests and
// the start option bring it up; quiet mode keeps it behind; the window
// manager's close only hides it; its size and place come back; the game-size
// row resizes the test game; and screen capture leaves it out unless the
// program's windows may be captured.
#include "app/nativetypes.h"
#include "app/appcontroller.h"
#include "app/processend.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"

#include "qt_print.h"

#include "platform/backend_registry.h"
#include "platform/linux/capture_exclusion.h"
#include "platform/platform.h"

#include "private_home.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

// Last: Xlib's macros (None, Bool, True, ...) would break the headers above.
#include "capture_test_client.h"
#include "screen_capture_check.h"
#include "x11_display.h"
#include "tree_paths.h"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using x11test::Lines;
using x11test::trayHost;
using x11test::trayMenu;
using x11test::waitFor;

namespace {

QStringList configKeys()
{
    QSettings s;
    s.beginGroup(QStringLiteral("ui"));
    QStringList keys = s.childKeys().filter(QRegularExpression(QStringLiteral("^config_")));
    keys.sort();
    return keys;
}

// The controller with the Linux window system, the QML engine with the root
// document, and the settings window it made.
class ConfigX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.d)
            FAIL() << "needs the test session's X server";
        QSettings().clear();
    }
    void TearDown() override
    {
        engine.reset();
        controller.reset();
        QSettings().clear();
        qunsetenv("KORVEL_TEST_QUIET");
        qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
    }
    void start()
    {
        controller = std::make_unique<AppController>(korvel::platform::make_window_system());
        controller->initCapture(nullptr);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller.get());
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
        ASSERT_EQ(engine->rootObjects().size(), 1);
        root = engine->rootObjects().first();
        config = qobject_cast<QQuickWindow*>(root->property("config").value<QObject*>());
        ASSERT_NE(config, nullptr);
        QObject::connect(config, &QQuickWindow::frameSwapped, config, [this] { ++framesSwapped; },
                         Qt::DirectConnection);
    }
    // Evaluates JavaScript in the settings window's document (its ids are
    // in scope).
    QVariant eval(QString const& js, QObject* scope = nullptr)
    {
        QQuickItem* rail = config->findChild<QQuickItem*>(QStringLiteral("rail"));
        QQmlExpression e(qmlContext(rail), scope ? scope : config, js);
        QVariant const v = e.evaluate();
        if (e.hasError())
            ADD_FAILURE() << e.error().toString().toStdString();
        return v;
    }
    int page() { return config->property("page").toInt(); }
    // The current page's row is selected and lies inside the visible part of
    // the menu.
    bool rowInView()
    {
        return eval(QStringLiteral("(function () {"
                                   "  const e = entries.itemAt(win.navOrder.indexOf(win.page));"
                                   "  return e.selected && e.y + e.height - 34 >= menu.contentY - 0.5"
                                   "      && e.y + e.height <= menu.contentY + menu.height + 0.5 })()"))
            .toBool();
    }
    // Shown, with its first frame drawn (its layout done: the window can be
    // mapped and active a moment before).
    bool mappedAndActive()
    {
        return waitFor([&] {
            return config->isVisible() && config->isExposed() && framesSwapped.load() > 0
                && x.viewable(config->winId()) && x.activeWindow() == Window(config->winId());
        });
    }
    QString title() { return x.text(Window(config->winId()), "_NET_WM_NAME"); }
    void hide()
    {
        config->close();
        ASSERT_TRUE(waitFor([&] { return !x.viewable(config->winId()); }));
    }

    x11test::X x;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QObject* root = nullptr;
    QQuickWindow* config = nullptr;
    std::atomic<int> framesSwapped {0}; // counted on the render thread
};

QAction* actionNamed(QMenu* menu, QString const& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

TEST_F(ConfigX11, TrayEntriesBringTheWindowUp)
{
    if (!trayHost())
        FAIL() << "no tray host on this display";
    start();
    controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    QRect const iconRect = x11test::trayIconRect(x);
    ASSERT_FALSE(iconRect.isEmpty()) << "the tray host never embedded the icon";
    EXPECT_FALSE(config->isVisible());

    // A left click: up on the first page.
    x.click(iconRect.center(), 1);
    ASSERT_TRUE(mappedAndActive()) << "left click";
    EXPECT_EQ(title(), "KORVEL 1.4.0");
    EXPECT_EQ(page(), 0);

    // Every plain source brings it back on the page it showed last.
    config->setProperty("page", 3);
    hide();
    QSystemTrayIcon* icon = controller->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    QSignalSpy activations(icon, &QSystemTrayIcon::activated);
    x.click(iconRect.center(), 1);
    x.click(iconRect.center(), 1);
    ASSERT_TRUE(mappedAndActive()) << "double click";
    EXPECT_TRUE(waitFor([&] {
        for (auto const& args : activations) {
            if (args.at(0).value<QSystemTrayIcon::ActivationReason>() == QSystemTrayIcon::DoubleClick)
                return true;
        }
        return false;
    })) << "the tray host reported no double click";
    EXPECT_EQ(page(), 3);

    QMenu* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    QWidgetAction* header = nullptr;
    for (QAction* a : menu->actions())
        header = header ? header : qobject_cast<QWidgetAction*>(a);
    ASSERT_NE(header, nullptr);
    hide();
    header->trigger();
    ASSERT_TRUE(mappedAndActive()) << "tray header";
    EXPECT_EQ(page(), 3);

    hide();
    QAction* settings = actionNamed(menu, QStringLiteral("Settings…"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    ASSERT_TRUE(mappedAndActive()) << "Settings…";
    EXPECT_EQ(page(), 3);

    // Entries that name a page, its row selected and scrolled into view.
    hide();
    QAction* invite = actionNamed(menu, QStringLiteral("Invite friends (Link)…"));
    ASSERT_NE(invite, nullptr);
    invite->trigger();
    ASSERT_TRUE(mappedAndActive()) << "Invite friends";
    EXPECT_EQ(page(), 5);
    EXPECT_TRUE(rowInView());
    EXPECT_TRUE(eval(QStringLiteral("win.pageLive(5)")).toBool());

    QAction* about = actionNamed(menu, QStringLiteral("About KORVEL…"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(page(), 10);
    EXPECT_TRUE(eval(QStringLiteral("menu.interactive")).toBool()) << "the default size does not scroll the menu";
    EXPECT_TRUE(rowInView());
}

TEST_F(ConfigX11, PageRequestsOfTheController)
{
    start();
    controller->openConfigPageKey(QStringLiteral("golive"));
    ASSERT_TRUE(mappedAndActive());
    EXPECT_EQ(page(), 9);
    EXPECT_TRUE(rowInView());
    controller->openConfigPageKey(QStringLiteral("presets"));
    EXPECT_EQ(page(), 14);
    EXPECT_TRUE(rowInView());
    controller->openConfigPageKey(QStringLiteral("nope"));
    EXPECT_EQ(page(), 14);
    Lines lines;
    controller->openConfigPage(99);
    EXPECT_EQ(page(), 14);
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("config window: no page 99, staying on 14")))
        << lines.lines().join('\n').toStdString();
    controller->openConfigPage(5);
    EXPECT_EQ(page(), 5);
}

TEST_F(ConfigX11, QuietModeStaysBehindWithoutFocus)
{
    qputenv("KORVEL_TEST_QUIET", "1");
    start();
    QWindow own;
    own.setTitle(QStringLiteral("window in use"));
    own.resize(400, 300);
    own.show();
    own.requestActivate();
    ASSERT_TRUE(waitFor([&] { return x.activeWindow() == Window(own.winId()); }));
    for (int round = 0; round < 2; ++round) {
        controller->openConfig();
        ASSERT_TRUE(waitFor([&] { return x.viewable(config->winId()); })) << round;
        // Give the window manager time to (not) move the focus.
        waitFor([] { return false; }, 700);
        EXPECT_EQ(x.activeWindow(), Window(own.winId())) << round;
        EXPECT_FALSE(config->isActive()) << round;
        std::vector<Window> const stacking = x.rootWindows("_NET_CLIENT_LIST_STACKING");
        auto const pos = [&](WId id) { return std::find(stacking.begin(), stacking.end(), Window(id)) - stacking.begin(); };
        EXPECT_LT(pos(config->winId()), pos(own.winId())) << "round " << round << ": not below the window in use";
        EXPECT_TRUE(config->flags() & Qt::WindowDoesNotAcceptFocus);
        hide();
    }
    qunsetenv("KORVEL_TEST_QUIET");
}

TEST_F(ConfigX11, ClosingFromTheWindowManagerOnlyHides)
{
    start();
    controller->openConfigPage(9);
    ASSERT_TRUE(mappedAndActive());
    x.closeByWindowManager(config->winId());
    ASSERT_TRUE(waitFor([&] { return !config->isVisible() && !x.viewable(config->winId()); }));
    EXPECT_FALSE(eval(QStringLiteral("win.pageLive(9)")).toBool());
    // Still the same window of the same run.
    EXPECT_EQ(root->property("config").value<QObject*>(), config);
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    EXPECT_EQ(page(), 9);
    EXPECT_TRUE(eval(QStringLiteral("win.pageLive(9)")).toBool());
}

TEST_F(ConfigX11, GeometryComesBackAndIsStoredOncePerBurst)
{
    // Nothing stored: the default size wherever the window manager puts it,
    // and nothing written while the window was never shown.
    start();
    EXPECT_EQ(config->size(), QSize(1040, 720));
    waitFor([] { return false; }, 700);
    EXPECT_EQ(configKeys(), QStringList());
    Lines lines;
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    QRect const placed = x.screenRect(config->winId());
    EXPECT_EQ(placed.size(), QSize(1040, 720));
    ASSERT_TRUE(waitFor([&] { return configKeys().size() == 4; }));
    waitFor([] { return false; }, 600);

    // Moves in a burst: one write 500 ms after the last.
    lines.lines(); // what showing wrote
    Lines burst;
    for (int i = 0; i < 10; ++i) {
        config->setPosition(100 + i * 5, 80 + i * 3);
        waitFor([] { return false; }, 30);
    }
    QPoint const last(145, 107);
    ASSERT_TRUE(waitFor([&] { return x.screenRect(config->winId()).topLeft() == last; }, 10000))
        << "the window manager did not move the window";
    auto remembered = [&] {
        return burst.lines().filter(QRegularExpression(QStringLiteral("^config window: remembered ")));
    };
    ASSERT_TRUE(waitFor([&] { return !remembered().isEmpty(); }, 5000));
    waitFor([] { return false; }, 700);
    EXPECT_EQ(remembered(), QStringList{QStringLiteral("config window: remembered 1040x720 at 145,107")});
    QSettings s;
    EXPECT_EQ(s.value(QStringLiteral("ui/config_x")).toInt(), 145);
    EXPECT_EQ(s.value(QStringLiteral("ui/config_y")).toInt(), 107);

    // Maximised: nothing written.
    Lines maximised;
    config->showMaximized();
    ASSERT_TRUE(waitFor([&] { return config->visibility() == QWindow::Maximized; }));
    waitFor([] { return false; }, 900);
    EXPECT_TRUE(maximised.lines().filter(QStringLiteral("config window: remembered")).isEmpty());
    EXPECT_EQ(s.value(QStringLiteral("ui/config_w")).toInt(), 1040);
    config->showNormal();
    hide();
    engine.reset();
    controller.reset();

    // The next run: at the stored place.
    start();
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    EXPECT_TRUE(waitFor([&] { return x.screenRect(config->winId()).topLeft() == last; }, 10000))
        << x.screenRect(config->winId()).x() << "," << x.screenRect(config->winId()).y();
    hide();
    engine.reset();
    controller.reset();

    // A stored place whose probe point is on no screen: the size only.
    s.setValue(QStringLiteral("ui/config_x"), 5000);
    s.setValue(QStringLiteral("ui/config_w"), 500);
    s.setValue(QStringLiteral("ui/config_h"), 300);
    s.sync();
    start();
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    QRect const r = x.screenRect(config->winId());
    EXPECT_EQ(r.size(), QSize(860, 560));
    EXPECT_LT(r.right(), 1920);
}

TEST_F(ConfigX11, TheStartOptionOpensIt)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("KORVEL_TEST_QUIET"));
    QProcess korvel;
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvel.start(korveltest::qTreePath(KORVEL_BIN), {QStringLiteral("--profile"), QStringLiteral("config"),
                                              QStringLiteral("--show"), QStringLiteral("config")});
    ASSERT_TRUE(korvel.waitForStarted(30000));
    Window shown = 0;
    bool const up = waitFor([&] {
        shown = x.clientOf(korvel.processId(), QStringLiteral("KORVEL 1.4.0"));
        return shown && x.activeWindow() == shown;
    });
    QRect const r = shown ? x.screenRect(shown) : QRect();
    korvel.terminate();
    korvel.waitForFinished(30000);
    ASSERT_TRUE(up) << "no active settings window of the program";
    EXPECT_EQ(r.size(), QSize(1040, 720));
}

TEST_F(ConfigX11, ScreenCaptureLeavesTheWindowOut)
{
    start();
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    config->setPosition(200, 150);
    ASSERT_TRUE(waitFor([&] { return x.screenRect(config->winId()).topLeft() == QPoint(200, 150); }, 10000));

    // The rail's colour at a point of the rail's empty middle part.
    auto railShown = [&](capture_test::Captured const& c) {
        return c.frame.width > 100 && c.frame.height > 400 && (c.at(130, c.frame.height - 60) & 0xffffffu) == 0x141a22u;
    };
    auto captureOnce = [&](bool wantRail) { return screenCaptureShows(registry, config, railShown, wantRail); };
    EXPECT_TRUE(korvel::platform::linux_layer::is_capture_excluded(std::uint32_t(config->winId())));
    EXPECT_TRUE(captureOnce(false)) << "the settings window was captured";

    qputenv("KORVEL_OVERLAY_CAPTURABLE", "1");
    hide();
    controller->openConfig();
    ASSERT_TRUE(mappedAndActive());
    EXPECT_FALSE(korvel::platform::linux_layer::is_capture_excluded(std::uint32_t(config->winId())));
    EXPECT_TRUE(captureOnce(true)) << "the settings window was left out with KORVEL_OVERLAY_CAPTURABLE set";
    qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
}

namespace {

// A copy of the test game under a name of its own, so games of tests running
// at the same time on the same display never mix.
struct TestGame {
    QTemporaryDir dir;
    QString exe = QStringLiteral("korvel_sizegame_%1").arg(QCoreApplication::applicationPid());
    QProcess process;
    TestGame()
    {
        QString const path = dir.filePath(exe);
        QFile::copy(korveltest::qTreePath(KORVEL_TEST_GAME), path);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(path, {QStringLiteral("KORVEL Size Game")});
        process.waitForStarted(30000);
    }
    ~TestGame()
    {
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

TEST_F(ConfigX11, GameSizeRowResizesTheGame)
{
    start();
    QQmlComponent component(engine.get());
    component.setData("import Korvel\nGameSizeRow {}\n", QUrl(QStringLiteral("qrc:/tests/GameSizeRowHost.qml")));
    std::unique_ptr<QObject> row(component.create(engine->rootContext()));
    ASSERT_TRUE(row) << component.errorString().toStdString();
    QList<QObject*> buttons;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* c : item->childItems()) {
            if (c->inherits("QQuickAbstractButton"))
                buttons << c;
            walk(c);
        }
    };
    walk(qobject_cast<QQuickItem*>(row.get()));
    ASSERT_EQ(buttons.size(), 5);
    auto text = [&](int i) { return buttons[i]->property("text").toString(); };
    auto enabled = [&](int i) { return buttons[i]->property("enabled").toBool(); };
    auto description = [&] { return row->property("description").toString(); };
    EXPECT_EQ(text(0), "HD  1280×720");
    EXPECT_EQ(text(4), "Original");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(enabled(i)) << text(i).toStdString();
    EXPECT_EQ(description(), "Attach to a game first.");

    TestGame game;
    ASSERT_TRUE(waitFor([&] {
        controller->refreshWindows();
        return controller->attachByExecutable(game.exe);
    })) << "the test game's window was not found";
    ASSERT_TRUE(waitFor([&] { return description().startsWith(QStringLiteral("Now 640×360. ")); }))
        << description().toStdString();
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(4));

    QMetaObject::invokeMethod(buttons[0], "clicked");
    EXPECT_TRUE(waitFor([&] { return description().startsWith(QStringLiteral("Now 1280×720. Windowed and borderless")); }))
        << description().toStdString();
    EXPECT_TRUE(enabled(4));

    // A second size keeps the first remembered size for "Original".
    QMetaObject::invokeMethod(buttons[1], "clicked");
    EXPECT_TRUE(waitFor([&] { return !description().startsWith(QStringLiteral("Now 1280×720.")); }))
        << description().toStdString();
    QMetaObject::invokeMethod(buttons[4], "clicked");
    EXPECT_TRUE(waitFor([&] { return description().startsWith(QStringLiteral("Now 640×360. ")); }))
        << description().toStdString();
    EXPECT_FALSE(enabled(4));
}

namespace {

int runTests(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    qunsetenv("KORVEL_TEST_QUIET");
    qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-config"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The root's Output and capture windows hold game views; no game is
    // captured here.
    // The facecam card's view in the root's card sets too.
    korvel::registerNativeTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
