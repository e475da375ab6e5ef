// The program's start-up: identity and settings profile, command line, log
// file, platform identity, backends, native QML types, the controller, the
// QML engine, the tray and the test hooks; then the event loop and an
// ordered teardown.
#include "app/nativetypes.h"
#include "app/appcontroller.h"
#include "app/appiconprovider.h"
#include "app/exitguard.h"
#include "app/logfile.h"
#include "app/processend.h"
#include "app/quitsignals.h"
#include "app/sinkmirror.h"
#include "app/startup.h"
#include "app/startuptimes.h"
#include "app/trayshown.h"
#include "app/version.h"

#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "inputs/gamepadreader.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include "cover/clipcover.h"
#include "studio/captionimageprovider.h"
#include "studio/clipframeprovider.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// Fixed identity for notifications; it must stay the same from run to run.
constexpr char kAppUserModelId[] = "Dasmin.KORVEL";

// The identity the command line's texts and the settings store use.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(korvel::kVersion));
}

} // namespace

int qMain(int argc, char** argv)
{
    // The command line is checked before any window system is touched, so a
    // bad one gets the same answer with or without a display: the parser's
    // error or the profile rule on standard error, and exit code 2. Help and
    // version are plain text: a console application object answers them, so
    // they work where no display can be opened (a terminal without one, a
    // remote shell). The parser prints and ends the process.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        setIdentity();
        korvel::startup::CommandLineCheck const check = korvel::startup::checkCommandLine(arguments);
        if (check.exitCode != 0) {
            std::fprintf(stderr, "%s\n", check.message.toLocal8Bit().constData());
            return check.exitCode;
        }
        if (korvel::startup::asksForText(arguments.mid(1))) {
            QCoreApplication console(argc, argv);
            setIdentity();
            korvel::startup::CommandLine commandLine;
            commandLine.parser.process(console);
        }
    }

    // Without a display the GUI cannot come up: one line that says so.
    std::string const noDisplay = korvel::platform::graphical_session_problem();
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }

    // Application object, identity, icon, style.
    QApplication app(argc, argv);
    setIdentity();
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppUserModelId));
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico"));
    QApplication::setWindowIcon(icon);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickWindow::setDefaultAlphaBuffer(true);
    korvel::startup::step("application object");

    // Command line (help and version print and exit here).
    korvel::startup::CommandLine commandLine;
    QCommandLineParser& parser = commandLine.parser;
    QCommandLineOption const& attachOption = commandLine.attach;
    QCommandLineOption const& showOption = commandLine.show;
    parser.process(app);

    // The profile gets its own settings tree and data folder; an empty name
    // keeps the default profile (checked above).
    QString const profile = parser.value(commandLine.profile);
    if (!profile.isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("KORVEL-") + profile);
    korvel::startup::quitOnTerminationSignals(&app);
    korvel::startup::step("command line");

    // Log file. A data folder or log that cannot be made is said on the
    // standard error now and in the tray once it exists.
    QString const dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QString const logPath = dataDir + QStringLiteral("/KORVEL.log");
    QString startProblem;
    QString const folderError = korvel::startup::makeFolder(dataDir);
    if (!folderError.isEmpty()) {
        std::fprintf(stderr, "KORVEL: cannot create the data folder %s: %s; there is no log file\n",
                     qUtf8Printable(QDir::toNativeSeparators(dataDir)), qUtf8Printable(folderError));
        startProblem = QCoreApplication::translate("main", "Couldn't create the data folder %1 (%2). KORVEL runs "
                                                           "without its log and the files it keeps there.")
                           .arg(QDir::toNativeSeparators(dataDir), folderError);
    }
    if (korvel::log::openLogFile(logPath)) {
        korvel::log::installHandler();
    } else if (folderError.isEmpty()) {
        QString const reason = g_logFile.errorString();
        std::fprintf(stderr, "KORVEL: cannot open the log file %s: %s\n",
                     qUtf8Printable(QDir::toNativeSeparators(logPath)), qUtf8Printable(reason));
        startProblem = QCoreApplication::translate("main", "Couldn't open the log file %1 (%2). KORVEL runs "
                                                           "without a log.")
                           .arg(QDir::toNativeSeparators(logPath), reason);
    }
    qInfo("KORVEL %s starting · log %s", korvel::kVersion, qUtf8Printable(QDir::toNativeSeparators(logPath)));
    korvel::startup::step("log file");

    // Notification icon and the platform's application identity.
    QString const iconDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KORVEL");
    QDir().mkpath(iconDir);
    QString const iconPath = iconDir + QStringLiteral("/notification-icon.png");
    QImage(QStringLiteral(":/qt/qml/Korvel/res/korvel-notify.png")).save(iconPath);
    korvel::platform::set_app_identity(kAppUserModelId, "KORVEL",
                                       QDir::toNativeSeparators(iconPath).toUtf8().toStdString());
    korvel::startup::step("notification icon");

    // Backends.
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    korvel::startup::step("backends");

    // The cover fonts load here, before any QML.
    clipcover::loadFonts();
    korvel::startup::step("cover fonts");

    // Native QML types of Korvel.Native 1.0; the game views share the
    // registry.
    GameView::setRegistry(&registry);
    korvel::registerNativeTypes();
    korvel::startup::step("native types");

    // The controller owns the window system and builds every component.
    AppController controller(korvel::platform::make_window_system());
    korvel::startup::step("controller");
    controller.initCapture(&registry);
    korvel::startup::step("components");

    if (qEnvironmentVariableIsSet("KORVEL_OVERLAY_CAPTURABLE"))
        controller.setHideOverlayFromCapture(false);

    // QML engine and root document.
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &controller);
    // Image providers, in this order: "linkcam" (when the Link supplies
    // one), "appicon", "clipframe", "cover", "caption". The engine owns each.
    if (QQuickImageProvider* const linkCam = controller.linkCamProvider())
        engine.addImageProvider(QStringLiteral("linkcam"), linkCam);
    engine.addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
    engine.addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
    engine.addImageProvider(QStringLiteral("cover"), new CoverImageProvider);
    engine.addImageProvider(QStringLiteral("caption"), new CaptionImageProvider);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(-1); },
        Qt::QueuedConnection);

    // The tray icon comes first; the root document, with every window and
    // card set, is built once the icon is on screen (at most 1 s later),
    // so that building it never keeps the icon from showing. The start
    // message, the attach and the --show request follow the root document,
    // as before.
    QList<QWindow*> const windowsBefore = QGuiApplication::allWindows();
    controller.setupTray(icon);
    korvel::startup::step("tray set up");
    korvel::startup::whenShown(korvel::startup::windowsSince(windowsBefore), &controller, [&] {
        korvel::startup::step("tray icon");
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
        korvel::startup::step("root document");

        // The start message.
        QString const title = QStringLiteral("KORVEL");
        if (parser.isSet(attachOption)) {
            QString const exe = parser.value(attachOption);
            if (!controller.attachByExecutable(exe))
                controller.showTrayMessage(title,
                                           QCoreApplication::translate("main", "No window found for %1").arg(exe));
        } else {
            controller.showTrayMessage(title, QCoreApplication::translate(
                                                  "main", "Running in the tray. Right-click the icon to attach to a game."));
        }
        if (!startProblem.isEmpty())
            controller.showTrayMessage(title, startProblem);

        // Test hooks.
        QString const trayPopup = qEnvironmentVariable("KORVEL_TEST_TRAY_POPUP");
        if (!trayPopup.isEmpty()) {
            QTimer::singleShot(1500, &controller, [&controller, trayPopup] {
                controller.showTrayMenu(korvel::startup::trayPopupPoint(trayPopup));
            });
        }
        QString const snapMenu = qEnvironmentVariable("KORVEL_SNAP_TRAY_MENU");
        if (!snapMenu.isEmpty()) {
            QTimer::singleShot(500, &controller, [&controller, snapMenu] { controller.saveTrayMenuImage(snapMenu); });
        }
        if (qEnvironmentVariableIsSet("KORVEL_TEST_VIRTUAL_PAD"))
            controller.gamepadReader()->attachTestPad();
        if (qEnvironmentVariableIsSet("KORVEL_TEST_EDIT_OVERLAY"))
            controller.setEditingOverlay(true);

        // --show, compared case-sensitively.
        QString const show = parser.value(showOption);
        if (show == QLatin1String("config"))
            emit controller.showConfigRequested();
        else if (show == QLatin1String("picker"))
            emit controller.showPickerRequested();
        else if (show == QLatin1String("output"))
            controller.openOutput();
    }, 1000);

    // The loop. Whatever ends it, the recordings are finished first (the
    // display may be going away at the same time, at a session end), then
    // the teardown runs in the reverse order of the locals above: the
    // engine, the controller, the registry, the parser, the icon, the
    // application object. After that teardown the process ends without the
    // libraries' own (app/processend.h). When a library ends the process
    // with exit() instead (Xlib on any thread that meets a lost display),
    // the exit guard finishes the recordings, on this thread unless it is
    // held up, and ends the process there (app/exitguard.h). A termination
    // signal, or the display's connection closed, that the GUI thread never
    // gets to is seen by the guard's watch.
    {
        korvel::startup::ExitGuardOptions guardOptions;
        guardOptions.finish = [&controller] { controller.finishCaptures(); };
        guardOptions.terminationRequested = [] { return korvel::startup::terminationRequested(); };
        guardOptions.terminationFd = korvel::startup::terminationNoticeFd();
        guardOptions.displayFd = korvel::startup::displayConnectionFd();
        korvel::startup::installExitGuard(&app, std::move(guardOptions));
    }
    int const code = app.exec();
    // Before the engine and the application object go: a cover still being
    // drawn would draw its text after them.
    CoverImageProvider::finishRenders();
    korvel::startup::finishBeforeExit();
    return code;
}

#ifndef KORVEL_NO_MAIN
int main(int argc, char** argv) { korvel::startup::endProcess(qMain(argc, argv)); }
#endif
