// The settings window's Facecam page on the real controller and root
// document, on the test session's X server: the page of a new profile, and
// the camera box over the system's video inputs, where a test camera (a
// PipeWire video source) appears, is chosen and goes again. Pictures of the
// page go to test-shots.
#include "app/camsettings.h"

#include "config_pages_rig.h"
#include "tree_paths.h"

#include <QProcess>

#include <unistd.h>

namespace {

using configpages::ConfigPages;
using configpages::waitFor;

class FacecamPage : public ConfigPages {
protected:
    QQuickItem* page() { return item(QStringLiteral("facecamPage")); }
    CamSettings* cam() const { return qobject_cast<CamSettings*>(controller->property("cam").value<QObject*>()); }
    static QString boxText(QQuickItem* box, int i)
    {
        QString text;
        QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        return text;
    }
};

// A PipeWire camera called `name` while it exists.
class TestCamera {
public:
    explicit TestCamera(QString const& name)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("bash"), {korveltest::qTreePath(KORVEL_TEST_CAMERA_SCRIPT), name});
        process.waitForStarted();
    }
    ~TestCamera() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
};

} // namespace

TEST_F(FacecamPage, NewProfile)
{
    start();
    open(3);
    // Looked for on this page: the Audio and Controller pages have cards of
    // the same names (this case once read the Audio page's hidden one).
    // The page previews the facecam card it makes itself.
    EXPECT_TRUE(item(QStringLiteral("previewCard"), page())->isVisible());
    EXPECT_EQ(item(QStringLiteral("sourcePicker"), page())->property("current").toInt(), 0);
    QQuickItem* box = item(QStringLiteral("cameraBox"), page());
    EXPECT_EQ(box->property("currentText").toString(), "System default");
    EXPECT_EQ(box->width(), 320);
    EXPECT_EQ(item(QStringLiteral("zoomSlider"))->property("valueText").toString(), "1.00×");
    EXPECT_EQ(item(QStringLiteral("backgroundBox"))->property("currentText").toString(), "Keep");
    EXPECT_EQ(item(QStringLiteral("fxBox"))->property("currentText").toString(), "None");
    grab(config, QStringLiteral("facecam-new-profile"));
    reveal(page(), item(QStringLiteral("effectsCard")));
    grab(config, QStringLiteral("facecam-new-profile-end"));
    // A picture source without a picture: Circle alone, no effects.
    cam()->setSource(1);
    settle();
    EXPECT_FALSE(item(QStringLiteral("effectsCard"))->isVisible());
    EXPECT_EQ(rowText(item(QStringLiteral("pictureRow")), 1), "No picture chosen");
    reveal(page(), item(QStringLiteral("sourceCard")));
    grab(config, QStringLiteral("facecam-picture-none"));
}

TEST_F(FacecamPage, CameraBoxFollowsTheSystemsCameras)
{
    start();
    open(3);
    QQuickItem* box = item(QStringLiteral("cameraBox"));
    EXPECT_EQ(boxText(box, 0), "System default");
    int const before = box->property("count").toInt();
    QString const name = QStringLiteral("KorvelPageCam%1").arg(getpid());
    {
        TestCamera camera(name);
        ASSERT_TRUE(waitFor([&] {
            int const n = box->property("count").toInt();
            for (int i = 1; i < n; ++i)
                if (boxText(box, i) == name)
                    return true;
            return false;
        }, 15000)) << "the test camera was not listed";
        int at = -1;
        for (int i = 1; i < box->property("count").toInt(); ++i)
            if (boxText(box, i) == name)
                at = i;
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, at));
        settle(100);
        EXPECT_EQ(cam()->device(), name);
        EXPECT_EQ(box->property("currentText").toString(), name);
        EXPECT_EQ(QSettings().value(QStringLiteral("cam/device")).toString(), name);
        grab(config, QStringLiteral("facecam-test-camera"));
        camera.stop();
        ASSERT_TRUE(waitFor([&] { return box->property("count").toInt() == before; }, 15000))
            << "the camera stayed listed";
    }
    // Gone: "System default" shows, the stored name stays.
    EXPECT_EQ(box->property("currentText").toString(), "System default");
    EXPECT_EQ(cam()->device(), name);
}
