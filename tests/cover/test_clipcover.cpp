// The cover's background: size by scale, the clip frame or picture filling
// the cover, zoom and pan, blur, colour and shading, the reading rules, and
// the caches that spare decoding while only layers change.
#include "cover/clipcover.h"
#include "cover/clipcover_inspector.h"
#include "cover_test.h"

#include "clipedit_test_util.h"
#include "studio/clipedit.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using covertest::count;
using covertest::everyPixel;
using covertest::kPlain;

class CoverBackground : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        clip = dir->filePath("clip.mp4");
        ASSERT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1280x720:r=30:d=3", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", clip},
                                     clip));
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override { ClipCoverInspector::clear(); }
    QString picture(char const* name, QImage const& image)
    {
        QString const path = dir->filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

TEST_F(CoverBackground, EmptyDocumentAndScales)
{
    QImage const plain = clipcover::render({}, 1);
    EXPECT_EQ(plain.size(), QSize(1280, 720));
    EXPECT_EQ(plain.format(), QImage::Format_RGB32);
    EXPECT_TRUE(everyPixel(plain, kPlain));
    EXPECT_EQ(clipcover::render({}, 0.01).size(), QSize(64, 36));
    EXPECT_EQ(clipcover::render({}, 3).size(), QSize(2560, 1440));
    EXPECT_EQ(clipcover::render({}, 0.5).size(), QSize(640, 360));
}

TEST_F(CoverBackground, ClipFrameFillsTheCover)
{
    QImage const frame = clipedit::frameAt(clip, 1500, 720).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(frame.isNull());
    QImage const cover = clipcover::render({{"path", clip}, {"ms", 1500}, {"style", "none"}}, 1);
    EXPECT_LT(cliptest::meanDifference(cover, frame), 1.0) << "the frame, undarkened";
}

TEST_F(CoverBackground, PictureWinsOverTheClipAndAFailedOneIsPlain)
{
    QImage red(320, 180, QImage::Format_RGB32);
    red.fill(Qt::red);
    QString const file = picture("red.png", red);
    QImage const withFile = clipcover::render({{"path", clip}, {"ms", 1500}, {"file", file}}, 0.5);
    EXPECT_TRUE(everyPixel(withFile, qRgb(255, 0, 0)));

    QImage const emptyFile = clipcover::render({{"path", clip}, {"ms", 1500}, {"file", ""}}, 0.5);
    EXPECT_LT(cliptest::meanDifference(emptyFile, clipcover::render({{"path", clip}, {"ms", 1500}}, 0.5)), 0.01);
    EXPECT_FALSE(everyPixel(emptyFile, kPlain));

    ClipCoverInspector::clear();
    QImage const unreadable =
        clipcover::render({{"path", clip}, {"ms", 1500}, {"file", dir->filePath("missing.png")}}, 0.5);
    EXPECT_TRUE(everyPixel(unreadable, kPlain)) << "the clip frame is not tried";
    EXPECT_EQ(ClipCoverInspector::sourceLoads(), 1);
}

TEST_F(CoverBackground, ReadingRulesOfNumbers)
{
    QImage grid(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < grid.height(); ++y) {
        for (int x = 0; x < grid.width(); ++x)
            grid.setPixel(x, y, qRgb(x * 255 / 639, y * 255 / 359, (x / 40 + y / 40) % 2 ? 200 : 40));
    }
    QString const file = picture("grid.png", grid);
    auto zoomed = [&](QVariant zoom) { return clipcover::render({{"file", file}, {"zoom", zoom}}, 0.25); };
    EXPECT_EQ(zoomed(0.5), zoomed(1));
    EXPECT_EQ(zoomed("2"), zoomed(2));
    EXPECT_NE(zoomed(2), zoomed(1));
    EXPECT_EQ(zoomed("x"), zoomed(1));
    EXPECT_EQ(zoomed(std::numeric_limits<double>::infinity()), zoomed(1));
    EXPECT_EQ(zoomed(9), zoomed(3));
}

TEST_F(CoverBackground, SquarePictureAndPan)
{
    // Blue rows at the top, green at the bottom, grey between.
    QImage square(1000, 1000, QImage::Format_RGB32);
    square.fill(qRgb(128, 128, 128));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 1000; ++x) {
            square.setPixel(x, y, qRgb(0, 0, 255));
            square.setPixel(x, 999 - y, qRgb(0, 255, 0));
        }
    }
    QString const file = picture("square.png", square);
    auto rows = [&](double panY) {
        QImage const c = clipcover::render({{"file", file}, {"panY", panY}}, 1);
        return std::pair {c.pixel(640, 2), c.pixel(640, 717)};
    };
    // Drawn 1280 x 1280: top -280 (the middle), 0 (the top), -560 (the bottom).
    EXPECT_EQ(rows(0), std::pair(qRgb(128, 128, 128) | 0xff000000, qRgb(128, 128, 128) | 0xff000000));
    EXPECT_EQ(rows(-1).first, qRgb(0, 0, 255));
    EXPECT_EQ(rows(1).second, qRgb(0, 255, 0));
    EXPECT_EQ(rows(-1).second, qRgb(128, 128, 128));
}

TEST_F(CoverBackground, BlurColourAndShade)
{
    QVariantMap const doc {{"path", clip}, {"ms", 1000}};
    QImage const sharp = clipcover::render(doc, 1);
    QVariantMap blurred = doc;
    blurred["blur"] = 20;
    QImage const expected = sharp.scaled(98, 55, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(clipcover::render(blurred, 1), expected);
    blurred["blur"] = 0.9;
    EXPECT_EQ(clipcover::render(blurred, 1), sharp);

    EXPECT_TRUE(everyPixel(clipcover::render({{"bright", 10}}, 0.25), qRgb(0x2D + 25, 0x3A + 25, 0x4F + 25)));
    QImage const grey = clipcover::render({{"path", clip}, {"ms", 1000}, {"sat", -100}}, 0.25);
    QImage const colour = clipcover::render({{"path", clip}, {"ms", 1000}}, 0.25);
    for (QPoint const at : {QPoint(10, 10), QPoint(100, 40), QPoint(300, 170)}) {
        QRgb const c = colour.pixel(at);
        int const y = int(std::lround(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)));
        EXPECT_EQ(grey.pixel(at), qRgb(y, y, y)) << at.x() << "," << at.y();
    }

    auto blend = [](int c, int d, int alpha) { return (c * (255 - alpha) + d * alpha) / 255.0; };
    auto near = [](QRgb p, double r, double g, double b) {
        return std::abs(qRed(p) - r) <= 1.5 && std::abs(qGreen(p) - g) <= 1.5 && std::abs(qBlue(p) - b) <= 1.5;
    };
    QImage const split = clipcover::render({{"shade", "split"}}, 1);
    EXPECT_TRUE(near(split.pixel(559, 300), blend(0x2D, 10, 215), blend(0x3A, 12, 215), blend(0x4F, 16, 215)));
    EXPECT_EQ(split.pixel(560, 300), kPlain);
    QImage const left = clipcover::render({{"shade", "left"}}, 1);
    EXPECT_TRUE(near(left.pixel(0, 100), blend(0x2D, 10, 190), blend(0x3A, 12, 190), blend(0x4F, 16, 190)));
    EXPECT_TRUE(near(left.pixel(397, 100), blend(0x2D, 10, 95), blend(0x3A, 12, 95), blend(0x4F, 16, 95)));
    EXPECT_TRUE(near(left.pixel(794, 100), 0x2D, 0x3A, 0x4F));
    QImage const bottom = clipcover::render({{"shade", "bottom"}}, 1);
    EXPECT_EQ(bottom.copy(0, 0, 1280, 360), clipcover::render({}, 1).copy(0, 0, 1280, 360));
    EXPECT_TRUE(near(bottom.pixel(5, 719), blend(0x2D, 10, 180), blend(0x3A, 12, 180), blend(0x4F, 16, 180)));
    QImage const centre = clipcover::render({{"shade", "center"}}, 0.25);
    for (QPoint const at : {QPoint(0, 0), QPoint(160, 90), QPoint(319, 179)})
        EXPECT_TRUE(near(centre.pixel(at), blend(0x2D, 10, 90), blend(0x3A, 12, 90), blend(0x4F, 16, 90)));
    EXPECT_TRUE(everyPixel(clipcover::render({{"shade", "stripes"}}, 0.25), kPlain));
}

TEST_F(CoverBackground, CachesSpareTheDecoding)
{
    QVariantMap doc {{"path", clip}, {"ms", 1000}};
    QVariantMap const text {{"type", "text"}, {"text", "GG"}};
    clipcover::render(doc, 0.5);
    EXPECT_EQ(ClipCoverInspector::sourceLoads(), 1);
    QImage const again = clipcover::render(doc, 0.5);
    EXPECT_EQ(ClipCoverInspector::backgroundHits(), 1) << "the same document twice";
    doc["layers"] = QVariantList {text};
    QImage const withText = clipcover::render(doc, 0.5);
    EXPECT_EQ(ClipCoverInspector::backgroundHits(), 2) << "only a layer changed";
    EXPECT_EQ(ClipCoverInspector::sourceLoads(), 1);
    // Drawing the layer left the cached background as it was.
    doc.remove("layers");
    EXPECT_EQ(clipcover::render(doc, 0.5), again);
    EXPECT_NE(withText, again);
    // Another size: the background anew from the cached frame.
    clipcover::render(doc, 1);
    EXPECT_EQ(ClipCoverInspector::frameHits(), 1);
    EXPECT_EQ(ClipCoverInspector::sourceLoads(), 1);
    doc["ms"] = 2000;
    clipcover::render(doc, 1);
    EXPECT_EQ(ClipCoverInspector::sourceLoads(), 2) << "ms changed: both caches reloaded";
}

} // namespace
