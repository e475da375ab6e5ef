// The renderer put to work: the "cover" provider's scale and addresses, the
// layer boxes, the JPEG's quality ladder and its failures, and the fonts.
#include "cover/clipcover.h"
#include "cover/clipcover_detail.h"
#include "cover/clipcover_inspector.h"
#include "cover_test.h"

#include "log_capture.h"
#include "wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickTextureFactory>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using covertest::everyPixel;
using covertest::kPlain;

QString idOf(QVariantMap const& doc)
{
    return QString::fromLatin1(QJsonDocument(QJsonObject::fromVariantMap(doc))
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QImage preview(QString const& id, QSize requested)
{
    CoverImageProvider provider;
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, requested));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    if (!finished.wait(10000))
        return QImage();
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

QVariantMap const kDoc {{"bright", 20},
                        {"layers", QVariantList {QVariantMap {{"type", "text"}, {"text", "GG"}},
                                                 QVariantMap {{"type", "badge"}, {"text", "peak"}}}}};

TEST(CoverPreview, ScaleFromTheRequestedSize)
{
    QString const id = idOf(kDoc);
    struct Case {
        QSize requested;
        double scale;
    };
    for (Case const c : {Case {QSize(640, 360), 0.5}, Case {QSize(0, 0), 1}, Case {QSize(-1, -1), 1},
                         Case {QSize(2560, 1440), 1}, Case {QSize(-1, 360), 1}}) {
        SCOPED_TRACE(c.requested.height());
        QImage const image = preview(id, c.requested);
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), clipcover::render(kDoc, c.scale));
    }
    EXPECT_EQ(preview(id + QStringLiteral("?7"), QSize(640, 360)), preview(id, QSize(640, 360)));
    for (QString const& bad : {QStringLiteral("%%%"), QStringLiteral("bm90IGpzb24"), QStringLiteral("WzEsMl0")}) {
        QImage const plain = preview(bad, QSize(640, 360));
        EXPECT_EQ(plain.size(), QSize(640, 360));
        EXPECT_TRUE(everyPixel(plain, kPlain)) << bad.toStdString();
    }
}

// The provider goes with its engine, before the application object: the
// render under way ends first (its picture is posted by then), the ones not
// begun are dropped, and nothing of the provider is left drawing on the
// application's shared pool, which is only waited for once the application
// object is gone (text drawn then is fatal).
// The program's own end does the same before the application object goes,
// for a provider the engine's image reader still holds; later requests are
// drawn again.
TEST(CoverPreview, NoRenderOutlivesTheProvider)
{
    for (bool const providerGoes : {true, false}) {
        SCOPED_TRACE(providerGoes ? "the provider goes" : "the program ends the renders");
        QString const id = idOf(kDoc);
        auto provider = std::make_unique<CoverImageProvider>();
        std::vector<std::unique_ptr<QQuickImageResponse>> responses;
        for (int i = 0; i < 12; ++i)
            responses.emplace_back(provider->requestImageResponse(id, QSize(-1, -1)));
        QSignalSpy first(responses.front().get(), &QQuickImageResponse::finished);
        if (providerGoes)
            provider.reset();
        else
            CoverImageProvider::finishRenders();
        // Nothing of the provider on the shared pool. Asked before any
        // picture is drawn here: the first row's own render below converts
        // its picture on that pool. A conversion's worker counts as active
        // until it has returned, a little after the render that waited for
        // it went on (a moment on a busy machine); a render left drawing,
        // eleven of them queued, would hold the pool far longer.
        if (providerGoes)
            EXPECT_TRUE(korvel::test::pollUntil(
                [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 500))
                << QThreadPool::globalInstance()->activeThreadCount() << " still active";
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(first.count(), 1) << "the first render was still under way when the provider went";
        std::unique_ptr<QQuickTextureFactory> factory(responses.front()->textureFactory());
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->image().convertToFormat(QImage::Format_RGB32), clipcover::render(kDoc, 1));
        if (provider) {
            std::unique_ptr<QQuickImageResponse> later(provider->requestImageResponse(id, QSize(-1, -1)));
            QSignalSpy done(later.get(), &QQuickImageResponse::finished);
            EXPECT_TRUE(korvel::test::waitFor([&] { return done.count() == 1; }, 20000))
                << "a render asked after the end";
        }
    }
}

TEST(CoverLayout, BoxesOfEveryLayer)
{
    QVariantMap const doc {{"layers", QVariantList {QVariantMap {{"type", "text"}, {"text", "GG"}, {"outline", 10}},
                                                    QVariantMap {{"type", "badge"}, {"text", "peak"}, {"hidden", true}},
                                                    QVariantMap {{"type", "sticker"}}, QVariantMap {{"type", "text"}},
                                                    QVariantMap {{"type", "image"}, {"size", 360}}}}};
    QVariantList const boxes = clipcover::layout(doc);
    ASSERT_EQ(boxes.size(), 5);
    for (int i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(boxes.at(i).toMap().value("i").toInt(), i);
    auto box = [&](int i) {
        QVariantMap const b = boxes.at(i).toMap();
        return QRectF(b.value("x").toDouble() * 1280, b.value("y").toDouble() * 720, b.value("w").toDouble() * 1280,
                      b.value("h").toDouble() * 720);
    };
    auto const text = clipcover::detail::textBlock(doc.value("layers").toList().at(0).toMap(), 1);
    QRectF const t = box(0);
    EXPECT_NEAR(t.center().x(), 0.3 * 1280, 1e-6);
    EXPECT_NEAR(t.width(), text.widest + 20, 1e-6);
    EXPECT_NEAR(t.height(), text.height + 20, 1e-6);
    EXPECT_EQ(box(1), clipcover::detail::badgeRect(doc.value("layers").toList().at(1).toMap(), 1)) << "hidden too";
    EXPECT_EQ(box(2), QRectF(0, 0, 0, 0));
    // An empty text: (x·1280 − o, y·720 − o, 2o, 2o) with the default outline.
    EXPECT_NEAR(box(3).x(), 0.3 * 1280 - 8, 1e-6);
    EXPECT_NEAR(box(3).y(), 0.4 * 720 - 8, 1e-6);
    EXPECT_NEAR(box(3).width(), 16, 1e-6);
    EXPECT_NEAR(box(3).height(), 16, 1e-6);
    EXPECT_NEAR(box(4).width(), 360, 1e-6);
    EXPECT_NEAR(box(4).center().x(), 0.8 * 1280, 1e-6);
}

TEST(CoverSave, TheBestQualityThatFits)
{
    QTemporaryDir dir;
    QImage noise(1280, 720, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    }
    QString const background = dir.filePath("noise.png");
    ASSERT_TRUE(noise.save(background));
    QVariantMap const doc {{"file", background}};

    QImage const cover = clipcover::render(doc, 1);
    QByteArray expected;
    int chosen = 0;
    for (int q = 92; q >= 52; q -= 8) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(cover.save(&buffer, "JPG", q));
        expected = bytes;
        chosen = q;
        if (bytes.size() <= 2093056)
            break;
    }
    QString const path = dir.filePath("clip (cover).jpg");
    EXPECT_EQ(clipcover::save(doc, path), QString());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expected) << "written at quality " << chosen;
    EXPECT_LE(saved.size(), 2093056);

    // A missing folder: the file's error, nothing made.
    QString const missing = dir.filePath("gone/cover.jpg");
    QString const error = clipcover::save(doc, missing);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
    // A folder in the way: an error, the folder left as it was.
    QString const folder = dir.filePath("taken.jpg");
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    EXPECT_FALSE(clipcover::save(doc, folder).isEmpty());
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());
    // A failed save keeps the earlier file.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(dir.path()).isWritable()) {
        EXPECT_FALSE(clipcover::save(QVariantMap(), path).isEmpty());
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), expected);
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(CoverFonts, TheFourFamiliesAndABrokenFile)
{
    QString const fonts = QStringLiteral(KORVEL_COVER_FONTS_DIR);
    korvel::test::LogCapture log;
    clipcover::detail::loadFontsFrom(fonts);
    EXPECT_TRUE(log.linesWith("cover:").isEmpty()) << log.lines().join('\n').toStdString();
    QStringList const families = QFontDatabase::families();
    for (char const* family : {"Anton", "Bebas Neue", "Bangers", "Archivo Black"})
        EXPECT_TRUE(families.contains(QLatin1String(family))) << family;

    QTemporaryDir broken;
    for (char const* name : {"Anton-Regular.ttf", "BebasNeue-Regular.ttf", "Bangers-Regular.ttf"})
        ASSERT_TRUE(QFile::copy(fonts + "/" + name, broken.filePath(name)));
    QFile bad(broken.filePath("ArchivoBlack-Regular.ttf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font");
    bad.close();
    log.clear();
    clipcover::detail::loadFontsFrom(broken.path());
    EXPECT_EQ(log.linesWith("cover:"), QStringList {"cover: font ArchivoBlack-Regular.ttf not loaded"});
}

} // namespace
