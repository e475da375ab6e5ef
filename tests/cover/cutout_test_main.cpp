// GoogleTest main of the person cut-out tests: a GUI application on the
// offscreen platform (pictures are scaled and frames converted).
#include <QGuiApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt Gui's smooth scaling of big pictures and ONNX Runtime's operator
// threads hand work over with synchronisation the sanitizer cannot see; the
// blocks they touch on their own threads are left unchecked, every access of
// our own code stays checked.
extern "C" char const* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
