// The program itself (app/main.cpp) with one addition: once the QML root is
// up, an object registers as a user of the gamepad reader, as the
// controller card does when it is shown, so the reader runs with whatever
// start-up set up.
#include "app/appcontroller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>
#include <QWindow>

int qMain(int argc, char** argv);

namespace {

AppController* findController()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        QQmlContext* context = QQmlEngine::contextForObject(window);
        if (!context)
            continue;
        if (auto* controller = qobject_cast<AppController*>(context->contextProperty(QStringLiteral("app")).value<QObject*>()))
            return controller;
    }
    return nullptr;
}

void useTheGamepadOnceUp()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        AppController* controller = findController();
        if (!controller)
            return;
        timer->stop();
        auto* card = new QObject(controller);
        controller->use(controller->gamepad(), card, true);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useTheGamepadOnceUp)

int main(int argc, char** argv) { return qMain(argc, argv); }
