// The controller card's layers (res/overlay/ds-*.svg), drawn as the card
// draws them, one artwork unit to the pixel: every layer on the whole
// 1138 x 765 box, each pressed layer where its control lies on the base and
// in the pressed pink, the stick caps centred in their wells.
#include "tree_paths.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage draw(QString const& name)
{
    QImageReader reader(korveltest::qTreePath(KORVEL_RES_DIR "/overlay/") + name + QStringLiteral(".svg"));
    EXPECT_EQ(reader.size(), QSize(1138, 765)) << name.toStdString();
    reader.setScaledSize(QSize(1138, 765));
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The box of the pixels that are drawn at all.
QRectF drawnBox(QImage const& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        auto const* line = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return QRectF(QPointF(left, top), QPointF(right + 1, bottom + 1));
}

struct Box {
    char const* layer;
    double left, top, right, bottom;
    bool pink = true;
};

// Left, top to right, bottom in artwork units.
Box const kBoxes[] = {
    {"ds-B0", 887.8, 279.0, 954.5, 344.8},   {"ds-B1", 968.4, 199.4, 1034.9, 265.3},
    {"ds-B2", 807.3, 199.4, 874.0, 265.3},   {"ds-B3", 887.8, 119.9, 954.5, 185.7},
    {"ds-B4", 148.7, 27.2, 281.6, 70.1},     {"ds-B5", 852.9, 27.2, 985.9, 70.1},
    {"ds-B6", 148.8, 5.7, 281.7, 46.5},      {"ds-B7", 853.3, 5.7, 986.2, 46.5},
    {"ds-B8", 286.2, 82.1, 318.5, 143.9},    {"ds-B9", 819.5, 82.1, 851.8, 143.9},
    {"ds-B10", 302.4, 316.9, 463.3, 476.0},  {"ds-B11", 674.7, 316.9, 835.6, 476.0},
    {"ds-B12", 183.5, 139.8, 250.2, 222.3},  {"ds-B13", 183.5, 262.3, 250.2, 344.8},
    {"ds-B14", 113.0, 209.4, 196.6, 275.3},  {"ds-B15", 237.1, 209.4, 320.7, 275.3},
    {"ds-B16", 530.2, 360.7, 609.3, 420.6},  {"ds-B17", 340.2, 28.5, 797.0, 287.0},
    {"ds-axis-l", 382.873 - 59.7, 396.477 - 59.7, 382.873 + 59.7, 396.477 + 59.7, false},
    {"ds-axis-r", 755.127 - 59.7, 396.477 - 59.7, 755.127 + 59.7, 396.477 + 59.7, false},
};

QColor at(QImage const& image, double x, double y)
{
    return QColor::fromRgba(image.pixel(int(std::floor(x)), int(std::floor(y))));
}

} // namespace

TEST(OverlayArt, EveryLayerLiesInItsBoxAndPressedLayersArePink)
{
    for (Box const& box : kBoxes) {
        SCOPED_TRACE(box.layer);
        QImage const image = draw(QString::fromLatin1(box.layer));
        QRectF const drawn = drawnBox(image);
        // Edges within 2 units (the smoothing of the outline).
        EXPECT_NEAR(drawn.left(), box.left, 2.0);
        EXPECT_NEAR(drawn.top(), box.top, 2.0);
        EXPECT_NEAR(drawn.right(), box.right, 2.0);
        EXPECT_NEAR(drawn.bottom(), box.bottom, 2.0);
        if (!box.pink)
            continue;
        // Every fully drawn pixel is the pressed pink (to the rounding of
        // the smoothing where fill and outline meet).
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QRgb const p = image.pixel(x, y);
                if (qAlpha(p) == 255) {
                    ++solid;
                    ASSERT_LE(std::abs(qRed(p) - 0xE8) + std::abs(qGreen(p) - 0x18) + std::abs(qBlue(p) - 0x5D), 3)
                        << x << "," << y;
                }
            }
        }
        EXPECT_GT(solid, 100);
    }
}

TEST(OverlayArt, BaseAtRest)
{
    QImage const base = draw(QStringLiteral("ds-base"));
    QRectF const drawn = drawnBox(base);
    EXPECT_GE(drawn.left(), 0);
    EXPECT_LE(drawn.right(), 1138);
    EXPECT_GE(drawn.top(), 0);
    EXPECT_LE(drawn.bottom(), 765);
    // The body: white at 0.9.
    QColor const body = at(base, 569, 500);
    EXPECT_EQ(body.rgb() & 0xffffff, 0xffffffu);
    EXPECT_NEAR(body.alphaF(), 0.9, 0.01);
    // Touchpad, logo, the inside of a stick well, a face button, a d-pad
    // arrow, a bumper.
    EXPECT_EQ(at(base, 569, 150).rgba(), QColor("#242424").rgba());
    EXPECT_EQ(at(base, 560, 375).rgba(), QColor("#B9B5B5").rgba());
    EXPECT_EQ(at(base, 382.9, 396.5).rgba(), QColor(Qt::white).rgba());
    EXPECT_EQ(at(base, 755.1 + 40, 396.5).rgba(), QColor(Qt::white).rgba());
    EXPECT_EQ(at(base, 382.9 + 75.45, 396.5).rgba(), QColor(Qt::black).rgba());
    EXPECT_EQ(at(base, 921.1 + 22, 312.0).rgba(), QColor(Qt::black).rgba());
    EXPECT_EQ(at(base, 216.85, 170).rgba(), QColor(Qt::black).rgba());
    EXPECT_EQ(at(base, 215, 50).rgba(), QColor(Qt::black).rgba());
    // The face buttons' white outline just outside the disc.
    EXPECT_EQ(at(base, 921.1 + 32.5, 312.0).rgba(), QColor(Qt::white).rgba());
}

TEST(OverlayArt, CapsAreCentredInTheirWells)
{
    struct Pair {
        char const* cap;
        char const* well;
        double cx, cy;
    };
    for (Pair const& p : {Pair {"ds-axis-l", "ds-B10", 382.873, 396.477}, Pair {"ds-axis-r", "ds-B11", 755.127, 396.477}}) {
        SCOPED_TRACE(p.cap);
        QRectF const cap = drawnBox(draw(QString::fromLatin1(p.cap)));
        QRectF const well = drawnBox(draw(QString::fromLatin1(p.well)));
        EXPECT_NEAR(cap.center().x(), p.cx, 1.0);
        EXPECT_NEAR(cap.center().y(), p.cy, 1.0);
        EXPECT_NEAR(well.center().x(), cap.center().x(), 1.0);
        EXPECT_NEAR(well.center().y(), cap.center().y(), 1.0);
        QImage const image = draw(QString::fromLatin1(p.cap));
        EXPECT_EQ(at(image, p.cx, p.cy).rgba(), QColor(Qt::black).rgba());
    }
}

// Drawn off screen: no display is needed.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
