// GoogleTest main of the game view tests: a Qt GUI application on the test
// session's X server (OpenGL on llvmpipe), or on the software scene graph for
// the build that checks the refusal of other graphics interfaces, or on an
// OpenGL ES context (through EGL) for the build that draws there.
#include "gameview_test_util.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no X server.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KORVEL_GAMEVIEW_TEST_SOFTWARE
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#else
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
#ifdef KORVEL_GAMEVIEW_TEST_GLES
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(3, 0);
    QSurfaceFormat::setDefaultFormat(format);
#endif
    QGuiApplication app(argc, argv);
    gameviewtest::installLog();
    return RUN_ALL_TESTS();
}
