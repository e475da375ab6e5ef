// Quick Test runner of the "clipframe" and "caption" providers: each test
// file's engine gets the providers, "clipPath" (a 1920x1080 clip of five
// seconds whose pictures show their time, with a "|" in its name),
// "missingPath" (a file that does not exist), "studio" (the studio engine of
// an empty gallery) and "testShotsDir" (the build folder's test-shots/).
#include "frame_wait.h"
#include "clipedit_test_util.h"

#include "gallery/gallerymodel.h"
#include "studio/captionimageprovider.h"
#include "studio/clipframeprovider.h"
#include "tree_paths.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include <memory>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        clip_ = dir_.filePath("clip | five seconds.mp4");
        if (!cliptest::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1920x1080:r=30:d=5", "-c:v", "libx264", "-preset",
                               "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", clip_},
                              clip_))
            qFatal("the test clip could not be made");
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        gallery_ = std::make_unique<GalleryModel>([] { return QList<QString>(); });
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        engine->addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
        engine->addImageProvider(QStringLiteral("caption"), new CaptionImageProvider);
        engine->rootContext()->setContextProperty(QStringLiteral("studio"), gallery_->studio());
        engine->rootContext()->setContextProperty(QStringLiteral("clipPath"), clip_);
        engine->rootContext()->setContextProperty(QStringLiteral("missingPath"), dir_.filePath("missing.mp4"));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"),
                                                  korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    }

private:
    QTemporaryDir dir_;
    QString clip_;
    std::unique_ptr<GalleryModel> gallery_;
};

// QUICK_TEST_MAIN_WITH_SETUP with the test files' folder in this build.
int main(int argc, char** argv)
{
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "korvel_clipframe", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(),
                                      &setup);
}

#include "clipframe_qml_main.moc"
