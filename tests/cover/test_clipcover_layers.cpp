// The cover's layers: text blocks (cut, lines, highlighted words, alignment,
// effects), badges, pictures in frame shapes and cut out, the layer picture
// cache, and renders of different documents at once.
#include "cover/clipcover.h"
#include "cover/clipcover_inspector.h"
#include "cover_test.h"
#include "tree_paths.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>
#include <vector>

namespace {

using covertest::count;
using covertest::everyPixel;
using covertest::kPlain;

QVariantMap withLayers(QVariantList layers) { return {{"layers", layers}}; }

QVariantMap text(QString t, QVariantMap extra = {})
{
    QVariantMap l {{"type", "text"}, {"text", t}, {"font", "DejaVu Sans"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        l.insert(it.key(), it.value());
    return l;
}

// The first and last column in rows [top, bottom) that differ from the
// plain background.
std::pair<int, int> inkColumns(QImage const& image, int top, int bottom)
{
    int first = image.width();
    int last = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != (kPlain & 0xffffff)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

class CoverLayers : public testing::Test {
protected:
    void SetUp() override { ClipCoverInspector::clear(); }
    QString save(char const* name, QImage const& image, char const* format = nullptr)
    {
        QString const path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(CoverLayers, TextIsCutAndSplitIntoLines)
{
    QString const long130 = QString(130, 'W');
    EXPECT_EQ(clipcover::render(withLayers({text(long130)}), 0.5),
              clipcover::render(withLayers({text(long130.left(120))}), 0.5));
    using clipcover::detail::textBlock;
    EXPECT_EQ(textBlock(text("GG\n\n"), 1).lines.size(), 1);
    EXPECT_EQ(clipcover::render(withLayers({text("GG\n\n")}), 0.5), clipcover::render(withLayers({text("GG")}), 0.5));
    auto const three = textBlock(text("GG\n\nWP"), 1);
    ASSERT_EQ(three.lines.size(), 3);
    EXPECT_TRUE(three.lines.at(1).isEmpty());
    EXPECT_EQ(textBlock(text("  many   spaces  "), 1).lines.value(0), (QStringList {"many", "spaces"}));
    EXPECT_TRUE(textBlock(text(""), 1).lines.isEmpty());
    EXPECT_EQ(clipcover::render(withLayers({text("  \n ")}), 0.5), clipcover::render({}, 0.5));

    // An emoji at the cut is left out whole.
    QString const emoji = QString(119, 'A') + QString::fromUtf8("\xF0\x9F\x98\x80");
    QString const drawn = textBlock(text(emoji), 1).lines.value(0).value(0);
    EXPECT_EQ(drawn.size(), 119);
    EXPECT_FALSE(drawn.back().isHighSurrogate());
}

TEST_F(CoverLayers, HighlightedWordsCountAcrossLines)
{
    QVariantMap const hi {{"1", "#00ff00"}, {"2", "#0000ff"}, {"0", "not a colour"}};
    QVariantMap const flat {{"outline", 0}, {"shadow", 0}, {"glow", 0}, {"size", 100}};
    QVariantMap extra = flat;
    extra["hi"] = hi;
    QImage const image = clipcover::render(withLayers({text("AA BB\nCC", extra)}), 1);
    EXPECT_GT(count(image, qRgb(0, 255, 0)), 100) << "BB";
    EXPECT_GT(count(image, qRgb(0, 0, 255)), 100) << "CC";
    EXPECT_GT(count(image, qRgb(255, 255, 255)), 100) << "AA in the fill colour";

    // With no effects only the filled words are drawn: nothing darker than
    // the background.
    QImage const plain = clipcover::render(withLayers({text("GG", flat)}), 1);
    for (int y = 0; y < plain.height(); y += 2) {
        for (int x = 0; x < plain.width(); x += 2)
            ASSERT_GE(qGray(plain.pixel(x, y)), qGray(kPlain)) << x << "," << y;
    }
    QImage const outlined = clipcover::render(withLayers({text("GG", {{"outline", 8}, {"shadow", 0}})}), 1);
    EXPECT_GT(count(outlined, qRgb(0, 0, 0)), 100) << "the outline is black";
}

TEST_F(CoverLayers, AlignmentOfLines)
{
    QVariantMap base {{"outline", 0}, {"shadow", 0}, {"size", 100}, {"x", 0.5}, {"y", 0.5}};
    auto lines = [&](QString align) {
        QVariantMap extra = base;
        extra["align"] = align;
        QImage const image = clipcover::render(withLayers({text("I\nIIIIII", extra)}), 1);
        auto const b = clipcover::detail::textBlock(text("I\nIIIIII", extra), 1);
        int const top = int(360 - b.height / 2);
        int const step = int(b.lineStep);
        return std::pair {inkColumns(image, top, top + step - 4), inkColumns(image, top + step, top + 2 * step - 4)};
    };
    auto const right = lines("right");
    EXPECT_NEAR(right.first.second, right.second.second, 3) << "every line ends at widest/2";
    auto const centre = lines("center");
    EXPECT_NEAR((centre.first.first + centre.first.second) / 2.0, 640, 3);
    EXPECT_NEAR((centre.second.first + centre.second.second) / 2.0, 640, 3);
    auto const left = lines("left");
    EXPECT_NEAR(left.first.first, left.second.first, 3);
    EXPECT_EQ(lines("justify"), left);
}

TEST_F(CoverLayers, RotationFromRotElseTilt)
{
    QVariantMap badge {{"type", "badge"}, {"text", "hollow peak"}, {"x", 0.5}, {"y", 0.5}, {"size", 60}};
    auto withRot = [&](QVariantMap extra) {
        QVariantMap l = badge;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            l.insert(it.key(), it.value());
        return clipcover::render(withLayers({l}), 0.5);
    };
    EXPECT_EQ(withRot({{"rot", "x"}, {"tilt", 30}}), withRot({{"rot", 0}}));
    EXPECT_EQ(withRot({{"tilt", 30}}), withRot({{"rot", 30}}));
    EXPECT_NE(withRot({{"rot", 30}}), withRot({{"rot", 0}}));
    EXPECT_EQ(withRot({{"rot", 400}}), withRot({{"rot", 180}}));
}

TEST_F(CoverLayers, Badges)
{
    using clipcover::detail::badgeRect;
    EXPECT_EQ(clipcover::render(withLayers({QVariantMap {{"type", "badge"}, {"text", "   "}}}), 0.5),
              clipcover::render({}, 0.5));
    EXPECT_TRUE(badgeRect(QVariantMap {{"type", "badge"}, {"text", "   "}}, 1).isEmpty());
    EXPECT_EQ(badgeRect(QVariantMap {{"text", "hollow"}}, 1), badgeRect(QVariantMap {{"text", "HOLLOW"}}, 1));
    QImage const light = clipcover::render(
        withLayers({QVariantMap {{"type", "badge"}, {"text", "GG"}, {"color", "#ffffff"}, {"size", 80}}}), 1);
    EXPECT_GT(count(light, qRgb(0x1B, 0x12, 0x06)), 20) << "dark letters on a light fill";
    QImage const dark = clipcover::render(
        withLayers({QVariantMap {{"type", "badge"}, {"text", "GG"}, {"color", "#202020"}, {"size", 80}}}), 1);
    EXPECT_GT(count(dark, qRgb(255, 255, 255)), 20) << "white letters on a dark fill";
}

TEST_F(CoverLayers, PicturesInShapes)
{
    // A grey square (no picture), no shadow, no border: its corners rounded
    // by 4 % of its size.
    QVariantMap const square {{"type", "image"}, {"shape", "square"}, {"size", 400}, {"x", 0.5}, {"y", 0.5},
                              {"shadow", false}, {"border", 0}};
    QImage const s = clipcover::render(withLayers({square}), 1);
    QRgb const grey = qRgb(0x4A, 0x55, 0x68);
    EXPECT_EQ(s.pixel(440, 160), kPlain) << "the corner is cut";
    EXPECT_EQ(s.pixel(440 + 16, 160 + 16), grey) << "inside the 4 % radius";
    EXPECT_EQ(s.pixel(640, 161), grey) << "the straight edge";

    QImage half(100, 100, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 50; ++x)
            half.setPixel(x, y, qRgba(255, 0, 0, 255));
    }
    QString const png = save("half.png", half);
    QVariantMap free {{"type", "image"}, {"shape", "free"}, {"file", png}, {"size", 200}, {"x", 0.5}, {"y", 0.5}};
    QImage const cut = clipcover::render(withLayers({free}), 1);
    EXPECT_EQ(cut.pixel(590, 360), qRgb(255, 0, 0)) << "the opaque half";
    EXPECT_EQ(cut.pixel(700, 360), kPlain) << "no clip, no border, the transparent half shows the background";
    EXPECT_EQ(cut.pixel(739, 459), kPlain) << "no border at the corner";
    EXPECT_NE(cut.pixel(590, 462), kPlain) << "the silhouette's shadow below the opaque half";
    EXPECT_EQ(cut.pixel(700, 462), kPlain) << "no shadow under the transparent half";
    free["flipH"] = true;
    QImage const mirrored = clipcover::render(withLayers({free}), 1);
    EXPECT_EQ(mirrored.pixel(700, 360), qRgb(255, 0, 0));
    EXPECT_EQ(mirrored.pixel(590, 462), kPlain) << "the mirrored silhouette's shadow";
    EXPECT_NE(mirrored.pixel(700, 462), kPlain);

    QImage opaque = half.convertToFormat(QImage::Format_RGB32);
    QString const jpg = save("half.jpg", opaque, "JPG");
    free["file"] = jpg;
    free.remove("flipH");
    QImage const framed = clipcover::render(withLayers({free}), 1);
    EXPECT_GT(qGray(framed.pixel(541, 300)), 240) << "a white border along the rectangle";
    EXPECT_NE(framed.pixel(700, 462), kPlain) << "a rectangular shadow";

    // Unknown types and hidden layers draw nothing.
    EXPECT_EQ(clipcover::render(withLayers({QVariantMap {{"type", "sticker"}, {"text", "GG"}}}), 0.5),
              clipcover::render({}, 0.5));
    QVariantMap hidden = text("GG");
    hidden["hidden"] = true;
    EXPECT_EQ(clipcover::render(withLayers({hidden}), 0.5), clipcover::render({}, 0.5));
}

TEST_F(CoverLayers, LayerPictureCache)
{
    using clipcover::detail::layerImage;
    QImage tile(40, 30, QImage::Format_RGB32);
    tile.fill(Qt::cyan);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(layerImage(save(qPrintable(QStringLiteral("p%1.png").arg(i)), tile)).isNull());
    EXPECT_EQ(ClipCoverInspector::filesCached(), 8);
    layerImage(dir.filePath("p3.png"));
    EXPECT_EQ(ClipCoverInspector::fileLoads(), 8) << "from the cache";
    layerImage(save("p8.png", tile));
    EXPECT_EQ(ClipCoverInspector::filesCached(), 1) << "the ninth empties the cache first";
    EXPECT_TRUE(layerImage(dir.filePath("missing.png")).isNull());
    EXPECT_EQ(ClipCoverInspector::filesCached(), 1);
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(CoverLayers, AHugePhotoIsDecodedSmall)
{
    QString const big = dir.filePath("big.jpg");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=12000x9000",
                                            "-frames:v", "1", "-q:v", "5", big});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    long const before = peakKilobytes();
    QImage const picture = clipcover::detail::layerImage(big);
    long const after = peakKilobytes();
    EXPECT_EQ(picture.size(), QSize(1600, 1200));
    // A full decode alone would take 432 MB.
    EXPECT_LT(after - before, 150 * 1024) << "peak grew by " << (after - before) / 1024 << " MB";
}

TEST_F(CoverLayers, DifferentDocumentsRenderAtOnce)
{
    QImage tile(64, 64, QImage::Format_ARGB32);
    tile.fill(qRgba(0, 200, 100, 255));
    QString const png = save("tile.png", tile);
    std::vector<QVariantMap> docs;
    for (int i = 0; i < 8; ++i) {
        docs.push_back({{"bright", i * 3},
                        {"shade", i % 2 ? "left" : "bottom"},
                        {"layers", QVariantList {text(QStringLiteral("GG %1").arg(i)),
                                                 QVariantMap {{"type", "badge"}, {"text", "peak"}},
                                                 QVariantMap {{"type", "image"}, {"file", png}, {"shape", "arch"}}}}});
    }
    std::vector<QImage> alone;
    for (QVariantMap const& d : docs)
        alone.push_back(clipcover::render(d, 0.5));
    std::vector<QImage> together(docs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < docs.size(); ++i)
        threads.emplace_back([&, i] { together[i] = clipcover::render(docs[i], 0.5); });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < docs.size(); ++i)
        EXPECT_EQ(together[i], alone[i]) << i;
}

} // namespace

namespace {

// A cover with every kind of layer, saved to be looked at.
TEST_F(CoverLayers, ALookAtEveryKindOfLayer)
{
    QImage face(300, 300, QImage::Format_RGB32);
    face.fill(qRgb(230, 180, 140));
    QString const photo = save("face.png", face);
    QImage background(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x)
            background.setPixel(x, y, qRgb(40 + x / 5, 90 + y / 6, 160));
    }
    QVariantMap const doc {
        {"file", save("bg.png", background)},
        {"shade", "left"},
        {"layers",
         QVariantList {text("INSANE\nCLUTCH", {{"size", 150}, {"x", 0.32}, {"y", 0.42}, {"glow", 0.8},
                                                {"hi", QVariantMap {{"1", "#FFD27A"}}}, {"rot", -4}}),
                       QVariantMap {{"type", "badge"}, {"text", "Hollow Peak"}, {"x", 0.2}, {"y", 0.8}},
                       QVariantMap {{"type", "image"}, {"file", photo}, {"shape", "circle"}, {"x", 0.78}, {"y", 0.45}},
                       QVariantMap {{"type", "image"}, {"shape", "arch"}, {"x", 0.93}, {"y", 0.8}, {"size", 160}}}},
    };
    QImage const cover = clipcover::render(doc, 1);
    QString const shots = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(cover.save(shots + QStringLiteral("/cover-layers.png")));
}

} // namespace
