// The person cut-out on the real segmenter and runtime with the stand-in
// models: sizes, the mask's opacity, failures, the time-out, and several
// requests at once.
#include "cover/covercutout.h"
#include "cover/covercutout_inspector.h"
#include "cutout_test_support.h"

#include "log_capture.h"
#include "wait.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using korvel::test::CutoutAnswer;
using korvel::test::CutoutCatcher;
using korvel::test::twoTonePicture;
using korvel::test::waitFor;

namespace {

QString testModel(char const* name) { return korveltest::qTreePath(KORVEL_TEST_MODELS "/%1.onnx").arg(QLatin1String(name)); }

// A job on the runtime beside the program and one of the stand-in models.
struct Rig {
    explicit Rig(char const* model = "selfie_segmentation") : catcher(job)
    {
        CoverCutoutInspector(job).setSegmenterPaths(DasminSegmenter::runtimePath(), testModel(model));
    }
    QString picture(QImage const& image, QString const& name = QStringLiteral("picture.png"))
    {
        QString const path = dir.filePath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }
    QString outDir() const { return dir.filePath(QStringLiteral("covers")); }
    // Waits until `n` answers came (model loading included).
    bool answered(int n, int ms = 12000)
    {
        return waitFor([&] { return catcher.answers.size() >= n; }, ms);
    }

    QTemporaryDir dir;
    CoverCutout job { nullptr };
    CutoutCatcher catcher;
};

// The alpha of the cut-out at (x, y).
int alphaAt(QString const& path, int x, int y) { return QImage(path).convertToFormat(QImage::Format_ARGB32).pixelColor(x, y).alpha(); }

} // namespace

TEST(CoverCutout, AlphaFromTheMask)
{
    struct Case {
        int mask;
        int alpha;
    };
    for (Case const c : { Case { 0, 0 }, Case { 39, 0 }, Case { 40, 0 }, Case { 41, 1 }, Case { 100, 87 },
                          Case { 214, 253 }, Case { 215, 255 }, Case { 255, 255 } })
        EXPECT_EQ(CoverCutout::alphaOf(c.mask), c.alpha) << "mask " << c.mask;
}

TEST(CoverCutout, PersonKeptGroundCleared)
{
    Rig rig;
    korvel::test::LogCapture log;
    // Red 230 (the person) in the middle of red 80; green and blue that
    // must survive.
    QImage const picture = twoTonePicture(QSize(640, 480), QColor(80, 10, 20), QRect(160, 120, 320, 240), QColor(230, 40, 60));
    QString const src = rig.picture(picture);
    rig.job.run(src, rig.outDir());
    ASSERT_TRUE(rig.answered(1));
    CutoutAnswer const answer = rig.catcher.answers.first();
    EXPECT_EQ(answer.src, src);
    EXPECT_EQ(answer.error, QString());
    ASSERT_FALSE(answer.out.isEmpty());
    EXPECT_EQ(QFileInfo(answer.out).absolutePath(), QDir(rig.outDir()).absolutePath());
    EXPECT_TRUE(QFileInfo(answer.out).fileName().contains(QRegularExpression(QStringLiteral("^cutout-[0-9]+\\.png$"))));
    QImage const cut = QImage(answer.out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(cut.size(), QSize(640, 480));
    EXPECT_EQ(cut.pixelColor(320, 240), QColor(230, 40, 60, 255));
    EXPECT_EQ(cut.pixelColor(200, 150).alpha(), 255);
    EXPECT_EQ(cut.pixelColor(20, 20).alpha(), 0);
    EXPECT_EQ(cut.pixelColor(620, 460).alpha(), 0);
    // Colours of the transparent ground are kept.
    QColor const ground = cut.pixelColor(20, 20);
    EXPECT_EQ(QColor(ground.red(), ground.green(), ground.blue()), QColor(80, 10, 20));
    EXPECT_TRUE(log.contains(QStringLiteral("cover: AI cut-out done (640x480)")));
}

TEST(CoverCutout, SizesAtMost1080High)
{
    struct Case {
        QSize in;
        QSize out;
    };
    Rig rig;
    for (Case const c : { Case { QSize(4000, 3000), QSize(1440, 1080) }, Case { QSize(640, 480), QSize(640, 480) },
                          Case { QSize(1000, 1080), QSize(1000, 1080) } }) {
        qsizetype const before = rig.catcher.answers.size();
        rig.job.run(rig.picture(twoTonePicture(c.in, QColor(230, 0, 0)), QStringLiteral("p%1.png").arg(c.in.width())),
                    rig.outDir());
        ASSERT_TRUE(rig.answered(int(before) + 1));
        CutoutAnswer const answer = rig.catcher.answers.last();
        ASSERT_EQ(answer.error, QString());
        QImage const cut(answer.out);
        EXPECT_EQ(cut.size(), c.out) << c.in.width();
        EXPECT_EQ(cut.pixelColor(cut.width() / 2, cut.height() / 2).alpha(), 255);
    }
}

TEST(CoverCutout, PictureThatDoesNotOpen)
{
    Rig rig;
    korvel::test::LogCapture log;
    QString const notPicture = rig.dir.filePath(QStringLiteral("notes.png"));
    QFile file(notPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture here\n");
    file.close();
    for (QString const& src : { notPicture, rig.dir.filePath(QStringLiteral("missing.jpg")) }) {
        rig.catcher.answers.clear();
        rig.job.run(src, rig.outDir());
        // At once, inside the call.
        ASSERT_EQ(rig.catcher.answers.size(), 1);
        EXPECT_EQ(rig.catcher.answers[0].src, src);
        EXPECT_EQ(rig.catcher.answers[0].out, QString());
        EXPECT_EQ(rig.catcher.answers[0].error, QStringLiteral("can't open the picture"));
    }
    EXPECT_EQ(log.count(QStringLiteral("cover: AI cut-out failed: can't open the picture")), 2);
    EXPECT_FALSE(QFileInfo::exists(rig.outDir()));
}

TEST(CoverCutout, ModelThatIsNotThere)
{
    Rig rig("no_such_model");
    QString const src = rig.picture(twoTonePicture(QSize(64, 48), QColor(230, 0, 0)));
    for (int i = 0; i < 2; ++i) {
        rig.job.run(src, rig.outDir());
        ASSERT_EQ(rig.catcher.answers.size(), i + 1);
        EXPECT_EQ(rig.catcher.answers[i].error, QStringLiteral("AI cut-out isn't installed (ONNX Runtime or model missing)"));
        EXPECT_EQ(CoverCutoutInspector(rig.job).segmenter(), nullptr);
    }
}

TEST(CoverCutout, CorruptModelFailsEveryRunAtOnce)
{
    Rig rig("corrupt");
    korvel::test::LogCapture log;
    QString const src = rig.picture(twoTonePicture(QSize(64, 48), QColor(230, 0, 0)));
    for (int i = 0; i < 2; ++i) {
        rig.job.run(src, rig.outDir());
        // Well before the 15 s time-out.
        ASSERT_TRUE(rig.answered(i + 1, 10000)) << i;
        CutoutAnswer const answer = rig.catcher.answers[i];
        EXPECT_EQ(answer.out, QString());
        EXPECT_FALSE(answer.error.isEmpty());
        EXPECT_NE(answer.error, QStringLiteral("AI cut-out took too long"));
        EXPECT_NE(answer.error, QStringLiteral("AI cut-out isn't installed (ONNX Runtime or model missing)"));
        EXPECT_TRUE(log.contains(QStringLiteral("cover: AI cut-out failed: %1").arg(answer.error)));
    }
    EXPECT_EQ(rig.catcher.answers[0].error, rig.catcher.answers[1].error);
}

TEST(CoverCutout, TimeOutThenTheNextJobEndsWithItsOwnMask)
{
    Rig rig("segmentation_slow");
    QString const person = rig.picture(twoTonePicture(QSize(320, 240), QColor(230, 0, 0)), QStringLiteral("person.png"));
    QString const ground = rig.picture(twoTonePicture(QSize(320, 240), QColor(80, 0, 0)), QStringLiteral("ground.png"));
    // Loaded and working.
    rig.job.run(ground, rig.outDir());
    ASSERT_TRUE(rig.answered(1, 60000));
    ASSERT_EQ(rig.catcher.answers[0].error, QString());

    // The person picture is fed at once and times out while the model runs;
    // the ground picture that follows must not get the person's late mask.
    CoverCutoutInspector(rig.job).setTimeoutMs(1);
    rig.job.run(person, rig.outDir());
    ASSERT_TRUE(rig.answered(2, 10000));
    EXPECT_EQ(rig.catcher.answers[1].src, person);
    EXPECT_EQ(rig.catcher.answers[1].error, QStringLiteral("AI cut-out took too long"));
    CoverCutoutInspector(rig.job).setTimeoutMs(60000);
    rig.job.run(ground, rig.outDir());
    ASSERT_TRUE(rig.answered(3, 60000));
    CutoutAnswer const last = rig.catcher.answers[2];
    EXPECT_EQ(last.src, ground);
    ASSERT_EQ(last.error, QString());
    EXPECT_EQ(alphaAt(last.out, 160, 120), 0);
    EXPECT_EQ(rig.catcher.answers.size(), 3);
}

TEST(CoverCutout, RequestsAtOnceEndInOrder)
{
    Rig rig;
    QString const person = rig.picture(twoTonePicture(QSize(320, 240), QColor(230, 0, 0)), QStringLiteral("person.png"));
    QString const ground = rig.picture(twoTonePicture(QSize(320, 240), QColor(80, 0, 0)), QStringLiteral("ground.png"));
    struct Case {
        QStringList sources;
        QList<int> alphas;
    };
    for (Case const& c : { Case { { person, ground }, { 255, 0 } }, Case { { ground, person, ground }, { 0, 255, 0 } },
                           Case { { person, person }, { 255, 255 } } }) {
        rig.catcher.answers.clear();
        for (QString const& src : c.sources)
            rig.job.run(src, rig.outDir());
        ASSERT_TRUE(rig.answered(int(c.sources.size())));
        QSet<QString> files;
        for (qsizetype i = 0; i < c.sources.size(); ++i) {
            CutoutAnswer const answer = rig.catcher.answers[i];
            EXPECT_EQ(answer.src, c.sources[i]) << i;
            ASSERT_EQ(answer.error, QString()) << i;
            EXPECT_EQ(alphaAt(answer.out, 160, 120), c.alphas[i]) << i;
            files << answer.out;
        }
        EXPECT_EQ(files.size(), c.sources.size());
        EXPECT_EQ(rig.catcher.answers.size(), c.sources.size());
    }
}

TEST(CoverCutout, SameMillisecondTwoFiles)
{
    Rig rig;
    CoverCutoutInspector(rig.job).setClock([] { return qint64(1700000000123); });
    QString const src = rig.picture(twoTonePicture(QSize(64, 48), QColor(230, 0, 0)));
    rig.job.run(src, rig.outDir());
    rig.job.run(src, rig.outDir());
    ASSERT_TRUE(rig.answered(2));
    QDir const out(rig.outDir());
    EXPECT_EQ(rig.catcher.answers[0].out, out.filePath(QStringLiteral("cutout-1700000000123.png")));
    EXPECT_EQ(rig.catcher.answers[1].out, out.filePath(QStringLiteral("cutout-1700000000123-2.png")));
    EXPECT_TRUE(QImage(rig.catcher.answers[0].out).size() == QSize(64, 48));
    EXPECT_TRUE(QImage(rig.catcher.answers[1].out).size() == QSize(64, 48));
}

TEST(CoverCutout, FolderThatCannotBeWritten)
{
    Rig rig;
    korvel::test::LogCapture log;
    // A regular file where the folder would be (a read-only folder does
    // not stop root).
    QFile blocker(rig.outDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.job.run(rig.picture(twoTonePicture(QSize(64, 48), QColor(230, 0, 0))), rig.outDir());
    ASSERT_TRUE(rig.answered(1));
    EXPECT_EQ(rig.catcher.answers[0].out, QString());
    EXPECT_EQ(rig.catcher.answers[0].error, QStringLiteral("couldn't save the cut-out"));
    EXPECT_EQ(log.countWith(QStringLiteral("cover: AI cut-out failed")), 0);
    EXPECT_TRUE(QFileInfo(rig.outDir()).isFile());
}

#if defined(KORVEL_REAL_SEGMENTATION_MODEL)
// The program's own person-segmentation model on a real photo: the
// astronaut's face and shoulders stay, the wall at the top right goes.
TEST(CoverCutout, RealModelOnAPhoto)
{
    QTemporaryDir dir;
    CoverCutout job(nullptr);
    CutoutCatcher catcher(job);
    CoverCutoutInspector(job).setSegmenterPaths(DasminSegmenter::runtimePath(),
                                                korveltest::qTreePath(KORVEL_REAL_SEGMENTATION_MODEL));
    job.run(QStringLiteral(KORVEL_SAMPLE_PHOTOS "/astronaut.png"), dir.path());
    ASSERT_TRUE(waitFor([&] { return !catcher.answers.isEmpty(); }, 30000));
    ASSERT_EQ(catcher.answers[0].error, QString());
    QImage const cut = QImage(catcher.answers[0].out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(cut.size(), QSize(512, 512));
    // Mean alpha over a box given as fractions of the photo.
    auto mean = [&](double x0, double y0, double x1, double y1) {
        long sum = 0;
        long n = 0;
        for (int y = int(y0 * 512); y < int(y1 * 512); ++y)
            for (int x = int(x0 * 512); x < int(x1 * 512); ++x, ++n)
                sum += cut.pixelColor(x, y).alpha();
        return double(sum) / double(n);
    };
    EXPECT_GE(mean(0.36, 0.14, 0.52, 0.32), 220.0); // the face
    EXPECT_GE(mean(0.12, 0.51, 0.54, 0.66), 220.0); // the shoulders
    EXPECT_LE(mean(0.91, 0.0, 1.0, 0.12), 25.0);    // the wall
    // On a grey ground, for a look.
    QImage shot(cut.size(), QImage::Format_RGB32);
    shot.fill(QColor(128, 128, 128));
    QPainter(&shot).drawImage(0, 0, cut);
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    EXPECT_TRUE(shot.save(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/cover-cutout-astronaut.png")));
}
#endif
