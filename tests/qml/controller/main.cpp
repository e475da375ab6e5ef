// Quick Test runner that puts the real controller behind "app" (without a
// window system, so nothing can be listed or attached), with the settings of
// a private test profile. "settingsStore.readBack()" hands every setting
// back as a restarted program reads it from the file: as text;
// "settingsStore.fileValue(key)" reads one key from the file;
// "settingsStore.clear()" forgets them all. The tests also get "testShotsDir"
// (the build folder's test-shots/, for grabbed pictures) and the type
// VirtualPad of KorvelTest (an SDL3 virtual controller the controller's
// gamepad reader finds). "trayHost.setupTray()" sets up the tray icon
// as start-up does and "trayHost.balloonTexts()" gives the texts of the tray
// balloon while one shows.
#include "frame_wait.h"
#include "object_tree.h"
#include "app/nativetypes.h"
#include "../loop_warnings.h"
#include "app/processend.h"
#include "virtualpad.h"

#include "app/appcontroller.h"
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"
#include "phone_streams.h"
#include "tray_balloon.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "inputs/gamepadreader.h"
#include "platform/backend_registry.h"
#include "tree_paths.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

class SettingsReadBack : public QObject {
    Q_OBJECT
public:
    // Writes the store to its file, reads a copy of the file with a settings
    // object of its own (which knows no types) and puts what it read back.
    Q_INVOKABLE bool readBack()
    {
        QSettings settings;
        settings.sync();
        QTemporaryDir dir;
        QString const copyPath = dir.filePath(QStringLiteral("copy.conf"));
        if (!dir.isValid() || !QFile::copy(settings.fileName(), copyPath))
            return false;
        QSettings copy(copyPath, QSettings::IniFormat);
        for (QString const& key : copy.allKeys())
            settings.setValue(key, copy.value(key));
        return true;
    }
    // The value of `key` as the settings file holds it now (as text; an
    // invalid value when the file has no such key).
    Q_INVOKABLE QVariant fileValue(QString const& key)
    {
        QSettings settings;
        settings.sync();
        QSettings file(settings.fileName(), QSettings::IniFormat);
        return file.value(key);
    }
    // Forgets every stored setting, as on a new profile.
    Q_INVOKABLE void clear() { QSettings().clear(); }
};

class TrayHost : public QObject {
    Q_OBJECT
public:
    explicit TrayHost(AppController* controller) : m_controller(controller) {}
    Q_INVOKABLE void setupTray() { m_controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico"))); }
    Q_INVOKABLE QStringList balloonTexts() const { return korvel::test::balloonTexts(); }

private:
    AppController* m_controller;
};

QString g_clipsDir;

// A phone lending its camera, as the pages see it: a session on the
// controller's phone camera, handed the pictures its video track would.
class PhoneFeed : public QObject {
    Q_OBJECT

public:
    explicit PhoneFeed(AppController* controller) : m_controller(controller) {}
    Q_INVOKABLE bool sendCamera(QString const& phone)
    {
        auto* const cam = qobject_cast<DeckCamera*>(m_controller->phoneCam());
        if (!cam || !cam->start(9, phone, {QStringLiteral("720p30"), 720, 30, 2500}, true, {}).isEmpty())
            return false;
        DeckCameraInspector look(*cam);
        for (auto const& unit : korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 1280, 720, 20))
            look.video(unit.data(), unit.size(), 0);
        return true;
    }
    Q_INVOKABLE void stopCamera()
    {
        if (auto* const cam = qobject_cast<DeckCamera*>(m_controller->phoneCam()))
            cam->stop(9, "phone stopped");
    }

private:
    AppController* m_controller;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("objectTree"), new korveltest::ObjectTree(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR "/.."));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        GameView::setRegistry(&m_registry);
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
        // As the program's start-up does: the virtual test pad, tilted by
        // KORVEL_TEST_PAD_TILT.
        if (qEnvironmentVariableIsSet("KORVEL_TEST_VIRTUAL_PAD"))
            controller->gamepadReader()->attachTestPad();
        auto* tray = new TrayHost(controller);
        tray->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("trayHost"), tray);
        auto* feed = new PhoneFeed(controller);
        feed->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("phoneFeed"), feed);
        auto* store = new SettingsReadBack;
        store->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("settingsStore"), store);
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testClipsDir"), g_clipsDir);
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int runTests(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-controller-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    // The gallery lists only the output folder, which holds one screenshot.
    QTemporaryDir captures;
    {
        QFile shot(captures.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png")));
        shot.open(QIODevice::WriteOnly);
        shot.write("picture");
        shot.flush();
        shot.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    // A folder with a real clip (3 s, test picture and tone) for the gallery
    // page's tests, which point the capture folder at it.
    QTemporaryDir clips;
    QFile::copy(korveltest::qTreePath(KORVEL_TEST_MEDIA_DIR "/tone.mp4"),
                clips.filePath(QStringLiteral("KORVEL 2026-03-04 10-12-00.mp4")));
    g_clipsDir = clips.path();
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    QSettings().setValue(QStringLiteral("capture/folder"), captures.path());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The game view and the facecam card's view, as the program registers them.
    korvel::registerNativeTypes();
    qmlRegisterType<VirtualPad>("KorvelTest", 1, 0, "VirtualPad");
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_qml_controller", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
