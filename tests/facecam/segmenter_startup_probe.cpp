// The program itself (app/main.cpp) with one addition: once the QML root is
// up, a Segmenter and a FaceTracker are made from QML with the program's
// engine, as the facecam view makes them, and enabled, and a DshowCamera is
// started on a camera that does not exist; what they report goes to the
// program's log.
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

        auto* cameraComponent = new QQmlComponent(engine, timer);
        cameraComponent->setData("import Korvel.Native 1.0\nDshowCamera { deviceName: \"No Such Camera\" }\n", QUrl());
        QObject* camera = cameraComponent->create();
        if (!camera) {
            qWarning("camera probe: failed: %s", qUtf8Printable(cameraComponent->errorString()));
            return;
        }
        camera->setParent(timer);
        qInfo("camera probe: DshowCamera made, state %s", qUtf8Printable(camera->property("state").toString()));
        camera->setProperty("active", true);
        auto* poll = new QTimer(camera);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, camera, [camera, poll] {
            QString const error = camera->property("error").toString();
            if (error.isEmpty())
                return;
            poll->stop();
            qInfo("camera probe: state %s, error %s", qUtf8Printable(camera->property("state").toString()),
                  qUtf8Printable(error));
        });
        poll->start();
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(segmentOnceUp)

int main(int argc, char** argv) { return qMain(argc, argv); }
