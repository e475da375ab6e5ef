// Caption pictures: their size from the font in use, margins by style, the
// clamps, the address the stage uses and what the provider makes of a
// hand-made one.
#include "gallery/gallerymodel.h"
#include "studio/captionimageprovider.h"
#include "studio/zuzudavazu.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The picture size of a caption: the block of lines in the font the system
// gives for the family at that pixel size, with its margins.
QSize expectedSize(QString const& family, double px, QStringList const& lines, double margin)
{
    QFont font(family);
    font.setPixelSize(std::max(4, int(std::lround(px))));
    font.setWeight(QFont::Black);
    QFontMetricsF const m(font);
    double widest = 0;
    for (QString const& l : lines)
        widest = std::max(widest, m.horizontalAdvance(l));
    return QSize(int(std::ceil(widest + 2 * margin)) + 2, int(std::ceil(lines.size() * m.height() + 2 * margin)) + 2);
}

QVariantMap layer(QString text, QString style = QStringLiteral("outline"), double size = 64,
                  QString colour = QStringLiteral("#ffffff"))
{
    return {{"text", text}, {"font", "Segoe UI"}, {"size", size}, {"style", style}, {"color", colour}};
}

QJsonObject decodeSource(QString const& url)
{
    QString const prefix = QStringLiteral("image://caption/");
    EXPECT_TRUE(url.startsWith(prefix)) << url.toStdString();
    EXPECT_FALSE(url.endsWith(u'=')) << url.toStdString();
    QByteArray const json = QByteArray::fromBase64(url.mid(prefix.size()).toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(json).object();
}

QImage request(QString const& url)
{
    CaptionImageProvider provider;
    QSize size;
    QImage const image = provider.requestImage(url.mid(QStringLiteral("image://caption/").size()), &size, QSize(10, 10));
    EXPECT_EQ(size, image.size());
    return image;
}

TEST(StudioCaption, OutlinedTextForAHalfHeightStage)
{
    QImage const image = ZuzuDavazu::renderCaption(layer("GG"), 540.0 / 1080.0);
    // px 32, margin 8.
    EXPECT_EQ(image.size(), expectedSize("Segoe UI", 32, {"GG"}, 8));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent around the text";
    int white = 0;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb const p = image.pixel(x, y);
            if (qAlpha(p) == 255 && qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240)
                ++white;
            if (qAlpha(p) > 200 && qRed(p) < 30)
                ++dark;
        }
    }
    EXPECT_GT(white, 50) << "the white fill";
    EXPECT_GT(dark, 50) << "the black rim";
}

TEST(StudioCaption, SizesMarginsAndClamps)
{
    double const px = 64; // scale 1
    struct Case {
        char const* name;
        QVariantMap layer;
        QSize size;
    };
    std::vector<Case> const cases {
        {"empty text: a blank with its margins", layer(""), expectedSize("Segoe UI", px, {" "}, px * 0.25)},
        {"spaces only", layer("   "), expectedSize("Segoe UI", px, {" "}, px * 0.25)},
        {"a letter and a line feed: two lines", layer("A\n"), expectedSize("Segoe UI", px, {"A", ""}, px * 0.25)},
        {"box margin", layer("Hi", "box"), expectedSize("Segoe UI", px, {"Hi"}, px * 0.45)},
        {"neon margin", layer("Hi", "neon"), expectedSize("Segoe UI", px, {"Hi"}, px * 0.6)},
        {"plain margin", layer("Hi", "plain"), expectedSize("Segoe UI", px, {"Hi"}, px * 0.25)},
        {"an unknown style is outline", layer("Hi", "wavy"), expectedSize("Segoe UI", px, {"Hi"}, px * 0.25)},
        {"size 1000 is drawn as 400", layer("Hi", "outline", 1000), expectedSize("Segoe UI", 400, {"Hi"}, 100)},
        {"size 2 is drawn as 8", layer("Hi", "outline", 2), expectedSize("Segoe UI", 8, {"Hi"}, 2)},
        {"no font and no size: the defaults", QVariantMap {{"text", "Hi"}}, expectedSize("Segoe UI", px, {"Hi"}, 16)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QImage const image = ZuzuDavazu::renderCaption(c.layer, 1.0);
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
    }
    QImage const blank = ZuzuDavazu::renderCaption(layer(""), 1.0);
    for (int y = 0; y < blank.height(); ++y) {
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0);
    }
}

TEST(StudioCaption, SourceAddressAndProvider)
{
    GalleryModel model([] { return QList<QString>(); });
    auto* engine = qobject_cast<ZuzuDavazu*>(model.studio());
    ASSERT_NE(engine, nullptr);

    QJsonObject const json = decodeSource(engine->captionSource(layer("GG"), 540));
    EXPECT_EQ(json.value("text").toString(), "GG");
    EXPECT_EQ(json.value("font").toString(), "Segoe UI");
    EXPECT_EQ(json.value("size").toDouble(), 64);
    EXPECT_EQ(json.value("style").toString(), "outline");
    EXPECT_EQ(json.value("color").toString(), "#ffffff");
    EXPECT_EQ(json.value("h").toInt(), 540);
    EXPECT_EQ(decodeSource(engine->captionSource(layer("GG"), 0)).value("h").toInt(), 16);

    // Fields the layer lacks are written as null and drawn as absent.
    QString const partial = engine->captionSource(QVariantMap {{"text", "Hi"}, {"style", "box"}}, 1080);
    QJsonObject const partialJson = decodeSource(partial);
    EXPECT_TRUE(partialJson.value("font").isNull());
    EXPECT_TRUE(partialJson.value("size").isNull());
    EXPECT_EQ(request(partial), ZuzuDavazu::renderCaption(layer("Hi", "box"), 1.0));

    // The stage's picture is the export's.
    EXPECT_EQ(request(engine->captionSource(layer("GG"), 540)), ZuzuDavazu::renderCaption(layer("GG"), 0.5));

    // Not Base64 JSON: a blank caption at the default size and style.
    EXPECT_EQ(request(QStringLiteral("image://caption/%%%not-base64")).size(),
              ZuzuDavazu::renderCaption(QVariantMap(), 1.0).size());
    EXPECT_EQ(request(QStringLiteral("image://caption/bm90IGpzb24")).size(),
              ZuzuDavazu::renderCaption(QVariantMap(), 1.0).size());
}

TEST(StudioCaption, HugeRequestsStayDrawable)
{
    // A 20,000-character line is scaled down to fit, not dropped.
    QImage const wide = ZuzuDavazu::renderCaption(layer(QString(20000, 'W')), 1.0);
    EXPECT_FALSE(wide.isNull());
    EXPECT_LE(wide.width(), 8192);
    EXPECT_LE(wide.height(), 8192);
    EXPECT_GE(wide.height(), 2);

    // A hand-made address asking for 100000 lines is drawn for 4320.
    QJsonObject big {{"text", "Hi"}, {"font", "Segoe UI"}, {"size", 64}, {"style", "outline"}, {"color", "#ffffff"},
                     {"h", 100000}};
    QByteArray const id = QJsonDocument(big).toJson(QJsonDocument::Compact)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QImage const tall = request(QStringLiteral("image://caption/") + QString::fromLatin1(id));
    EXPECT_EQ(tall.size(), ZuzuDavazu::renderCaption(layer("Hi"), 4320.0 / 1080.0).size());
}

} // namespace
