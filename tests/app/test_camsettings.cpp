// The facecam card's settings.
#include "app/camsettings.h"

#include "support.h"

#include <QSettings>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

namespace {

class CamSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

} // namespace

TEST_F(CamSettingsTest, DefaultsAndLoadingAsStored)
{
    {
        CamSettings cam;
        EXPECT_EQ(cam.device(), "");
        EXPECT_TRUE(cam.mirror());
        EXPECT_FALSE(cam.circle());
        EXPECT_EQ(cam.zoom(), 1.0);
        EXPECT_EQ(cam.panX(), 0.0);
        EXPECT_EQ(cam.panY(), 0.0);
        EXPECT_EQ(cam.keyTolerance(), 0.25);
        EXPECT_EQ(cam.fx(), 0);
        EXPECT_EQ(cam.background(), 0);
        EXPECT_EQ(cam.source(), 0);
        EXPECT_EQ(cam.imagePath(), "");
        EXPECT_TRUE(cam.imageUrl().isEmpty());
        EXPECT_FALSE(cam.imageAnimated());
    }
    // Stored values are taken as they are (text too), without clamping.
    QSettings s;
    s.setValue(QStringLiteral("cam/zoom"), QStringLiteral("5"));
    s.setValue(QStringLiteral("cam/mirror"), QStringLiteral("false"));
    s.setValue(QStringLiteral("cam/fx"), 40);
    s.setValue(QStringLiteral("cam/device"), QStringLiteral("USB Camera"));
    CamSettings cam;
    EXPECT_EQ(cam.zoom(), 5.0);
    EXPECT_FALSE(cam.mirror());
    EXPECT_EQ(cam.fx(), 40);
    EXPECT_EQ(cam.device(), "USB Camera");
}

TEST_F(CamSettingsTest, WritesAreClampedStoredAndAnnouncedOnce)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* property;
        QVariant value;
        char const* key;
        QVariant expected;
    } const cases[] = {
        {"zoom", 5.0, "cam/zoom", 3.0},          {"zoom", 0.5, "cam/zoom", 1.0},
        {"zoom", nan, "cam/zoom", 1.0},          {"zoom", 2.5, "cam/zoom", 2.5},
        {"zoom", inf, "cam/zoom", 3.0},          {"panX", -4.0, "cam/pan_x", -1.0},
        {"panX", 0.3, "cam/pan_x", 0.3},         {"panY", 1.5, "cam/pan_y", 1.0},
        {"panY", nan, "cam/pan_y", -1.0},        {"keyTolerance", 0.9, "cam/key_tolerance", 0.6},
        {"keyTolerance", 0.0, "cam/key_tolerance", 0.05}, {"fx", 12, "cam/fx", 11},
        {"fx", -3, "cam/fx", 0},                 {"fx", 7, "cam/fx", 7},
        {"background", 9, "cam/background", 3},  {"source", 7, "cam/source", 2},
        {"source", 1, "cam/source", 1},          {"device", QStringLiteral("Cam 2"), "cam/device", QStringLiteral("Cam 2")},
        {"mirror", false, "cam/mirror", false},  {"circle", true, "cam/circle", true},
    };
    for (auto const& c : cases) {
        clearSettings();
        CamSettings cam;
        // Start away from the expected value, so the write is a change.
        if (cam.property(c.property) == c.expected) {
            QVariant const away = c.expected.typeId() == QMetaType::Bool ? QVariant(!c.expected.toBool())
                : c.expected.typeId() == QMetaType::QString                 ? QVariant(QStringLiteral("other"))
                                                                            : QVariant(c.expected.toDouble() + 0.5);
            ASSERT_TRUE(cam.setProperty(c.property, away));
            ASSERT_NE(cam.property(c.property), c.expected) << c.property;
        }
        QSignalSpy changed(&cam, &CamSettings::changed);
        ASSERT_TRUE(cam.setProperty(c.property, c.value)) << c.property;
        EXPECT_EQ(cam.property(c.property), c.expected) << c.property << " " << c.value.toString().toStdString();
        EXPECT_EQ(QSettings().value(QString::fromLatin1(c.key)), c.expected) << c.property;
        EXPECT_EQ(changed.count(), 1) << c.property;
        // The same value after clamping: nothing.
        cam.setProperty(c.property, c.value);
        EXPECT_EQ(changed.count(), 1) << c.property;
    }
}

TEST_F(CamSettingsTest, UnchangedAfterClampEmitsNothing)
{
    CamSettings cam;
    cam.setKeyTolerance(0.6);
    QSignalSpy changed(&cam, &CamSettings::changed);
    cam.setKeyTolerance(0.9);
    cam.setKeyTolerance(0.6);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(CamSettingsTest, ImagePathTakesLocalFileUrlsAsPaths)
{
    CamSettings cam;
    QSignalSpy changed(&cam, &CamSettings::changed);

    cam.setImagePath(QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Dance.GIF")).toString());
    EXPECT_EQ(cam.imagePath(), "/home/u/Pictures/Dance.GIF");
    EXPECT_EQ(QSettings().value(QStringLiteral("cam/image")).toString(), "/home/u/Pictures/Dance.GIF");
    EXPECT_TRUE(cam.imageAnimated());
    EXPECT_EQ(cam.imageUrl(), QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Dance.GIF")));
    EXPECT_EQ(changed.count(), 1);

    // The same file as a plain path is the same value.
    cam.setImagePath(QStringLiteral("/home/u/Pictures/Dance.GIF"));
    EXPECT_EQ(changed.count(), 1);

    struct Case {
        char const* input;
        char const* stored;
        bool animated;
    } const cases[] = {
        {"file:///tmp/a%20b.webp", "/tmp/a b.webp", true},
        {"/tmp/still.png", "/tmp/still.png", false},
        {"https://example.com/x.gif", "https://example.com/x.gif", true},
        {"picture.jpg", "picture.jpg", false},
        {"clip.gif.png", "clip.gif.png", false},
    };
    for (auto const& c : cases) {
        cam.setImagePath(QString::fromUtf8(c.input));
        EXPECT_EQ(cam.imagePath(), QString::fromUtf8(c.stored)) << c.input;
        EXPECT_EQ(cam.imageAnimated(), c.animated) << c.input;
    }

    cam.setImagePath(QString());
    EXPECT_EQ(cam.imagePath(), "");
    EXPECT_TRUE(cam.imageUrl().isEmpty());
    EXPECT_FALSE(cam.imageAnimated());
}
