// Quick Test runner that puts the real controller behind "app" (without a
// window system, so nothing can be listed or attached), with the settings of
// a private test profile.
#include "app/appcontroller.h"
#include "platform/backend_registry.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-controller-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "korvel_qml_controller", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "main.moc"
