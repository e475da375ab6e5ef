// GoogleTest main of the webcam tests: a Qt GUI application on the offscreen
// platform. With the real-camera tests the program runs with PipeWire's V4L2
// layer preloaded (it starts itself again with it when it is not), so that
// the tests' PipeWire cameras show as V4L2 devices. With "--exit-probe NAME" it is the program whose exit
// the tests time: it opens NAME and quits once the camera is reported busy.
#include "facecam/dasmincamera.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// Qt's thread plumbing (the data of a worker's thread, made on that thread
// and freed by the application at its end) and its message formatting hand
// work over with synchronisation of their own that the sanitizer cannot see
// into; those blocks are left unchecked, every access of our own code stays
// checked.
extern "C" char const* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

namespace {

int exitProbe(int argc, char** argv, char const* name)
{
    QGuiApplication app(argc, argv);
    auto* const camera = new DasminCamera(&app);
    QObject::connect(camera, &DasminCamera::stateChanged, &app, [camera] {
        if (camera->state() == QLatin1String("error")) {
            fprintf(stdout, "quitting\n");
            fflush(stdout);
            QCoreApplication::quit();
        }
    });
    camera->setDeviceName(QString::fromUtf8(name));
    camera->setActive(true);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
#if defined(KORVEL_PW_V4L2_LAYER)
    if (!getenv("KORVEL_CAMERA_LAYER") && access(KORVEL_PW_V4L2_LAYER, R_OK) == 0) {
        setenv("KORVEL_CAMERA_LAYER", KORVEL_PW_V4L2_LAYER, 1);
        setenv("LD_PRELOAD", KORVEL_PW_V4L2_LAYER, 1);
        execv("/proc/self/exe", argv);
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && strcmp(argv[1], "--exit-probe") == 0)
        return exitProbe(argc, argv, argv[2]);

    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QDir(config.path()).absolutePath().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-camera-tests"));
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
