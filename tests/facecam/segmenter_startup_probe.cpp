// The program itself (app/main.cpp) with one addition: once the QML root is
// up, a Segmenter and a FaceTracker are made from QML with the program's
// engine, as the facecam view makes them, and enabled; what they report goes
// to the program's log.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>
#include <QWindow>

int qMain(int argc, char** argv);

namespace {

QQmlEngine* findEngine()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (QQmlContext* context = QQmlEngine::contextForObject(window))
            return context->engine();
    }
    return nullptr;
}

void segmentOnceUp()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QQmlEngine* engine = findEngine();
        if (!engine)
            return;
        timer->stop();
        auto* component = new QQmlComponent(engine, timer);
        component->setData("import Korvel.Native 1.0\nSegmenter { smoothing: 0 }\n", QUrl());
        QObject* segmenter = component->create();
        if (!segmenter) {
            qWarning("segmenter probe: failed: %s", qUtf8Printable(component->errorString()));
            return;
        }
        segmenter->setParent(timer);
        qInfo("segmenter probe: Segmenter made, available %s",
              segmenter->property("available").toBool() ? "true" : "false");
        segmenter->setProperty("enabled", true);

        auto* faceComponent = new QQmlComponent(engine, timer);
        faceComponent->setData("import Korvel.Native 1.0\nFaceTracker { smoothing: 0.3 }\n", QUrl());
        QObject* tracker = faceComponent->create();
        if (!tracker) {
            qWarning("face tracker probe: failed: %s", qUtf8Printable(faceComponent->errorString()));
            return;
        }
        tracker->setParent(timer);
        qInfo("face tracker probe: FaceTracker made, available %s, mesh available %s",
              tracker->property("available").toBool() ? "true" : "false",
              tracker->property("meshAvailable").toBool() ? "true" : "false");
        tracker->setProperty("enabled", true);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(segmentOnceUp)

int main(int argc, char** argv) { return qMain(argc, argv); }
