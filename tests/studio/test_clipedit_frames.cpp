// Frame grabs against the ffmpeg program's pictures, their sizes and
// colours, and the "clipframe" provider's responses.
#include "clipedit_test_util.h"

#include "studio/clipedit.h"
#include "studio/clipframeprovider.h"

#include "wait.h"

#include <QFile>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace cliptest;

namespace {

class Frames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        s_clip = s_dir->filePath("clip | with a bar.mp4");
        ASSERT_TRUE(makeClip(s_clip, 4, {"Game"}));
        s_large = s_dir->filePath("large.mp4");
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=1", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", s_large},
                           s_large));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString scratch() { return s_dir->filePath("scratch.png"); }

    static QTemporaryDir* s_dir;
    static QString s_clip;
    static QString s_large;
};

QTemporaryDir* Frames::s_dir = nullptr;
QString Frames::s_clip;
QString Frames::s_large;

// A video of one flat colour given as 8-bit Y, Cb and Cr (limited range),
// without colour information.
QString flatVideo(QString const& path, int width, int height, int y, int u, int v)
{
    QString const raw = path + ".yuv";
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray frame(width * height, char(y));
    frame.append(QByteArray(width * height / 4, char(u)));
    frame.append(QByteArray(width * height / 4, char(v)));
    for (int i = 0; i < 5; ++i)
        file.write(frame);
    file.close();
    bool const ok = ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", QStringLiteral("%1x%2").arg(width).arg(height),
                            "-r", "25", "-i", raw, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", path},
                           path);
    QFile::remove(raw);
    return ok ? path : QString();
}

struct Rgb {
    double r, g, b;
};

// Limited-range Y'CbCr to RGB with the luma weights kr and kb.
Rgb fromYuv(int y, int u, int v, double kr, double kb)
{
    double const kg = 1.0 - kr - kb;
    double const Y = (y - 16) * 255.0 / 219.0;
    double const Cb = (u - 128) * 255.0 / 224.0;
    double const Cr = (v - 128) * 255.0 / 224.0;
    double const r = Y + 2.0 * (1.0 - kr) * Cr;
    double const b = Y + 2.0 * (1.0 - kb) * Cb;
    double const g = (Y - kr * r - kb * b) / kg;
    auto clamp = [](double x) { return std::clamp(x, 0.0, 255.0); };
    return {clamp(r), clamp(g), clamp(b)};
}

} // namespace

TEST_F(Frames, MatchesTheFfmpegProgramsPicture)
{
    QImage const grab = clipedit::frameAt(s_clip, 1500, 0);
    ASSERT_FALSE(grab.isNull());
    EXPECT_EQ(grab.size(), QSize(320, 240));
    EXPECT_EQ(grab.format(), QImage::Format_ARGB32);
    QImage const reference = ffmpegFrame(s_clip, 1.5, scratch());
    ASSERT_FALSE(reference.isNull());
    EXPECT_LT(meanDifference(grab, reference), 2.0);
    // A neighbouring picture is clearly another.
    QImage const before = ffmpegFrame(s_clip, 1.0, scratch());
    ASSERT_FALSE(before.isNull());
    EXPECT_GT(meanDifference(grab, before), 8.0);
}

TEST_F(Frames, ClampsTheTimeToTheClip)
{
    QImage const last = ffmpegFrame(s_clip, 3.95, scratch());
    QImage const first = ffmpegFrame(s_clip, 0.0, scratch());
    ASSERT_FALSE(last.isNull());
    ASSERT_FALSE(first.isNull());
    EXPECT_LT(meanDifference(clipedit::frameAt(s_clip, 60000, 0), last), 2.0);
    EXPECT_LT(meanDifference(clipedit::frameAt(s_clip, -800, 0), first), 2.0);
    EXPECT_GT(meanDifference(first, last), 8.0);
}

TEST_F(Frames, ScalesDownToTheMaximumHeight)
{
    struct Case {
        int maxHeight;
        QSize size;
    };
    for (Case const& c : {Case{90, {160, 90}}, Case{2000, {1920, 1080}}, Case{0, {1920, 1080}},
                          Case{-5, {1920, 1080}}, Case{1, {2, 1}}}) {
        QImage const image = clipedit::frameAt(s_large, 500, c.maxHeight);
        EXPECT_EQ(image.size(), c.size) << c.maxHeight;
    }
}

TEST_F(Frames, ConvertsUntaggedColourByThePictureSize)
{
    int const y = 110, u = 90, v = 180;
    struct Case {
        int width;
        int height;
        double kr;
        double kb;
    };
    for (Case const& c : {Case{1280, 720, 0.2126, 0.0722}, Case{640, 480, 0.299, 0.114}}) {
        QString const path = flatVideo(s_dir->filePath(QStringLiteral("flat-%1.mp4").arg(c.height)), c.width,
                                       c.height, y, u, v);
        ASSERT_FALSE(path.isEmpty());
        QImage const image = clipedit::frameAt(path, 0, 0);
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        QRgb const p = image.pixel(c.width / 2, c.height / 2);
        Rgb const want = fromYuv(y, u, v, c.kr, c.kb);
        EXPECT_NEAR(qRed(p), want.r, 2.5) << c.height;
        EXPECT_NEAR(qGreen(p), want.g, 2.5) << c.height;
        EXPECT_NEAR(qBlue(p), want.b, 2.5) << c.height;
        EXPECT_EQ(qAlpha(p), 255);
    }
}

TEST_F(Frames, FailsWithANullImage)
{
    QString const wav = s_dir->filePath("sound.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", wav}, wav));
    EXPECT_TRUE(clipedit::frameAt(wav, 0, 0).isNull());
    EXPECT_TRUE(clipedit::frameAt(s_dir->filePath("missing.mp4"), 0, 90).isNull());
}

namespace {

// Waits for a response of the provider and takes what it gives.
struct Answer {
    bool finished = false;
    QImage image;
    QString error;
};

Answer await(QQuickImageResponse* response)
{
    std::unique_ptr<QQuickImageResponse> owner(response);
    Answer a;
    QObject::connect(response, &QQuickImageResponse::finished, [&] { a.finished = true; });
    korvel::test::waitFor([&] { return a.finished; }, 30000);
    a.error = response->errorString();
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    if (factory)
        a.image = factory->image();
    return a;
}

} // namespace

TEST_F(Frames, ProviderAnswersWithThePictureAtTheTime)
{
    ClipFrameProvider provider;
    // The path holds a "|" of its own: only the last one splits.
    QString const id = QString::fromUtf8(QUrl::toPercentEncoding(s_clip)) + "|1500";
    Answer a = await(provider.requestImageResponse(id, QSize(-1, 90)));
    ASSERT_TRUE(a.finished);
    EXPECT_TRUE(a.error.isEmpty());
    EXPECT_EQ(a.image.size(), QSize(120, 90));
    EXPECT_LT(meanDifference(a.image, clipedit::frameAt(s_clip, 1500, 90)), 0.01);

    // No size: full size; no time: the first picture.
    a = await(provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(s_clip)) + "|", QSize()));
    EXPECT_EQ(a.image.size(), QSize(320, 240));
    EXPECT_LT(meanDifference(a.image, clipedit::frameAt(s_clip, 0, 0)), 0.01);

    a = await(provider.requestImageResponse(QUrl::toPercentEncoding(s_dir->filePath("missing.mp4")) + "|10",
                                            QSize(0, 90)));
    ASSERT_TRUE(a.finished);
    EXPECT_TRUE(a.image.isNull());
    EXPECT_EQ(a.error, "no frame");
}

// A request cancelled before its job runs finishes without decoding, so a
// scrolled filmstrip leaves no decodes behind.
TEST_F(Frames, CancelledRequestIsNotDecoded)
{
    QThreadPool* const pool = QThreadPool::globalInstance();
    int const threads = pool->maxThreadCount();
    QSemaphore hold;
    QSemaphore running;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            running.release();
            hold.acquire();
        });
    }
    ASSERT_TRUE(running.tryAcquire(threads, 10000));

    ClipFrameProvider provider;
    QString const id = QString::fromUtf8(QUrl::toPercentEncoding(s_clip)) + "|1500";
    QQuickImageResponse* const cancelled = provider.requestImageResponse(id, QSize(-1, 90));
    QQuickImageResponse* const wanted = provider.requestImageResponse(id, QSize(-1, 90));
    cancelled->cancel();
    hold.release(threads);

    Answer const c = await(cancelled);
    Answer const w = await(wanted);
    EXPECT_TRUE(c.finished);
    EXPECT_TRUE(c.image.isNull());
    EXPECT_EQ(c.error, "no frame");
    EXPECT_TRUE(w.finished);
    EXPECT_EQ(w.image.size(), QSize(120, 90));
    pool->waitForDone(10000);
}
