// Quick Test runner of the cover maker and the upload dialog's cover views:
// the real controller behind "app" (its accounts, webcam settings and
// gallery with the studio engine), the "clipframe" and "cover" providers
// added as start-up adds them, on the test desktop. The tests get
// "testMedia" (the folder with the clips and pictures the build made with
// the ffmpeg program) and "testShotsDir" (the build folder's test-shots/,
// for grabbed pictures), "assistive" (presses and names controls as an
// assistive tool does) and "fakeGoogle", the local stand-in for Google whose
// address KORVEL_GOOGLE_BASE gives the accounts. The runtime and the
// stand-in person-segmentation model lie beside the program.
#include "app/nativetypes.h"
#include "../../qml/loop_warnings.h"
#include "app/processend.h"
#include "fake_google.h"

#include "app/appcontroller.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "cover/clipcover.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "platform/backend_registry.h"
#include "studio/clipframeprovider.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

korvel::test::FakeGoogle* g_google = nullptr;

// What an assistive tool does: presses a control, reads its name, sets a
// slider's value.
class Assistive : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool press(QObject* item)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        if (!iface || !iface->actionInterface())
            return false;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    Q_INVOKABLE QString name(QObject* item)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    Q_INVOKABLE bool setValue(QObject* item, double value)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        if (!iface || !iface->valueInterface())
            return false;
        iface->valueInterface()->setCurrentValue(value);
        return true;
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        korveltest::LoopWarnings::watch(engine, QStringLiteral(QUICK_TEST_SOURCE_DIR));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        GameView::setRegistry(&m_registry);
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
        engine->addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
        engine->addImageProvider(QStringLiteral("cover"), new CoverImageProvider);
        QDir().mkpath(QStringLiteral(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), QStringLiteral(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("fakeGoogle"), g_google);
        auto* assistive = new Assistive;
        assistive->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("assistive"), assistive);
        engine->rootContext()->setContextProperty(QStringLiteral("testMedia"), QStringLiteral(KORVEL_COVER_TEST_MEDIA));
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int runTests(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-cover-maker-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    // The covers folder starts empty in every run.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/covers"))
        .removeRecursively();
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    // The accounts talk to the local stand-in for Google.
    korvel::test::FakeGoogle google;
    if (!google.listen())
        return 1;
    qputenv("KORVEL_GOOGLE_BASE", google.base().toUtf8());
    g_google = &google;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    clipcover::loadFonts();
    korvel::registerNativeTypes();
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_cover_maker", QUICK_TEST_SOURCE_DIR, &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
