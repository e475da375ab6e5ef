// The tray and the hotkeys on a real X display with a tray host (the test
// session's Xvfb, openbox and trayer): the menu opens from the icon and at a
// given point, the program's start-up hooks open and picture the menu, and
// hotkeys registered with the Linux window system fire on injected key
// presses, while a combination that another client holds is logged and
// skipped.
#include "app/appcontroller.h"
#include "app/hotkeys.h"
#include "app/processend.h"

#include "qt_print.h"

#include "platform/platform.h"

#include "private_home.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Last: Xlib's macros (None, Bool, True, ...) would break the headers above.
#include "x11_display.h"
#include "tree_paths.h"

#include <X11/keysym.h>

using x11test::Lines;
using x11test::trayHost;
using x11test::waitFor;

namespace {

class TrayX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.d)
            FAIL() << "needs the test session's X server";
        QSettings().clear();
    }
    x11test::X x;
};

} // namespace

TEST_F(TrayX11, MenuOpensFromTheIcon)
{
    if (!trayHost())
        FAIL() << "no tray host on this display";
    AppController controller(korvel::platform::make_window_system());
    controller.initCapture(nullptr);
    controller.setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    QSystemTrayIcon* icon = controller.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    // The icon's own window, embedded in the tray host; where it is on the
    // screen is asked of the X server.
    QRect const iconRect = x11test::trayIconRect(x);
    ASSERT_FALSE(iconRect.isEmpty()) << "the tray host never embedded the icon";
    QMenu* menu = x11test::trayMenu();
    ASSERT_NE(menu, nullptr);

    // A left click opens the settings window instead.
    QSignalSpy config(&controller, &AppController::showConfigRequested);
    x.click(iconRect.center(), 1);
    EXPECT_TRUE(waitFor([&] { return config.count() == 1; }));
    EXPECT_FALSE(menu->isVisible());

    // A right click opens the menu.
    x.click(iconRect.center(), 3);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    std::optional<QRect> opened;
    EXPECT_TRUE(waitFor([&] {
        opened = x.popupMenuOf(QCoreApplication::applicationPid());
        return opened.has_value();
    }));
    // Its header opens the settings window.
    if (opened) {
        x.click(opened->topLeft() + QPoint(opened->width() / 2, 28), 1);
        EXPECT_TRUE(waitFor([&] { return config.count() == 2; })) << "the header did not open the settings";
        EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    }
    menu->hide();

    // At a point well inside the screen its bottom-right corner is the
    // point plus (8, 8).
    controller.showTrayMenu(QPoint(1000, 900));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    std::optional<QRect> shown;
    ASSERT_TRUE(waitFor([&] {
        shown = x.popupMenuOf(QCoreApplication::applicationPid());
        return shown && shown->x() + shown->width() == 1008;
    }));
    EXPECT_EQ(shown->x() + shown->width(), 1008);
    EXPECT_EQ(shown->y() + shown->height(), 908);
    menu->hide();
}

TEST_F(TrayX11, StartUpHooksOpenAndPictureTheMenu)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KORVEL_TEST_TRAY_POPUP"), QStringLiteral("1200,950"));
    QString const picture = home.filePath(QStringLiteral("menu.png"));
    env.insert(QStringLiteral("KORVEL_SNAP_TRAY_MENU"), picture);
    QProcess korvel;
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvel.start(korveltest::qTreePath(KORVEL_BIN), {QStringLiteral("--profile"), QStringLiteral("tray")});
    ASSERT_TRUE(korvel.waitForStarted(30000));
    std::optional<QRect> shown;
    bool const opened = waitFor([&] {
        shown = x.popupMenuOf(korvel.processId());
        return shown.has_value();
    });
    korvel.terminate();
    korvel.waitForFinished(30000);
    ASSERT_TRUE(opened) << "the menu did not open";
    EXPECT_EQ(shown->x() + shown->width(), 1208);
    EXPECT_EQ(shown->y() + shown->height(), 958);
    QImage const image(picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), shown->size()) << "the picture shows the whole menu";
    // Dark menu body, rounded corner left transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    QColor const body(image.pixel(image.width() / 2, image.height() - 4));
    EXPECT_EQ(body.name(), "#141a22");
}

TEST_F(TrayX11, HotkeysFireOnKeyPressesAndHeldOnesAreSkipped)
{
    auto ws = korvel::platform::make_window_system();
    ASSERT_TRUE(ws);
    std::vector<int> fired;
    {
        GlobalHotkeys keys;
        keys.onHotkey = [&](int id) { fired.push_back(id); };
        Lines lines;
        keys.updateCapture(ws.get(), {true, false, true});
        if (!lines.lines().contains(QStringLiteral("shortcuts: Ctrl+Shift+H (cards) / Ctrl+Shift+O (status bar) registered")))
            FAIL() << "this window system registers no hotkeys here: " << lines.lines().join('\n').toStdString();
        x.chord({XK_Control_L, XK_Shift_L, XK_h});
        ASSERT_TRUE(waitFor([&] { return !fired.empty(); }));
        EXPECT_EQ(fired, std::vector<int>{GlobalHotkeys::Cards});
        x.chord({XK_Control_L, XK_Shift_L, XK_r});
        x.chord({XK_Control_L, XK_h}); // not the combination
        x.chord({XK_Control_L, XK_Shift_L, XK_c});
        ASSERT_TRUE(waitFor([&] { return fired.size() == 3; }));
        EXPECT_EQ(fired, (std::vector<int>{GlobalHotkeys::Cards, GlobalHotkeys::Record, GlobalHotkeys::CropEditor}));

        // Released: the keys reach nobody.
        keys.updateCapture(ws.get(), {true, false, false});
        fired.clear();
        x.chord({XK_Control_L, XK_Shift_L, XK_h});
        waitFor([] { return false; }, 500);
        EXPECT_TRUE(fired.empty());
    }

    // Another client holds Ctrl+Shift+O.
    x11test::X other;
    KeyCode const o = XKeysymToKeycode(other.d, XK_o);
    XGrabKey(other.d, o, ControlMask | ShiftMask, DefaultRootWindow(other.d), True, GrabModeAsync, GrabModeAsync);
    XSync(other.d, False);
    {
        GlobalHotkeys keys;
        keys.onHotkey = [&](int id) { fired.push_back(id); };
        Lines lines;
        keys.updateCapture(ws.get(), {true, false, true});
        EXPECT_TRUE(lines.lines().contains(QStringLiteral("shortcuts: Ctrl+Shift+H/O taken by another program (cards 1, bar 0)")))
            << lines.lines().join('\n').toStdString();
        EXPECT_TRUE(lines.lines().contains(QStringLiteral("shortcuts: Ctrl+Shift+R (record) / Ctrl+Shift+S (screenshot) registered")));
        fired.clear();
        x.chord({XK_Control_L, XK_Shift_L, XK_s});
        ASSERT_TRUE(waitFor([&] { return !fired.empty(); }));
        EXPECT_EQ(fired, std::vector<int>{GlobalHotkeys::Screenshot}) << "the other keys still work";
    }
    XUngrabKey(other.d, o, ControlMask | ShiftMask, DefaultRootWindow(other.d));
    XSync(other.d, False);
}

namespace {

int runTests(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Nothing to show on: the tests skip themselves.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-tray"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
