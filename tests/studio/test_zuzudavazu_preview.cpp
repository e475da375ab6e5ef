// The studio engine's preview renders on the real catalogue: the mix preview
// and its meter, the contact sheet and the scrub frames made by the real
// ffmpeg program, newer requests winning over older ones, and the colour
// matrix read through a stand-in that records its arguments.
#include "clipedit_test_util.h"
#include "studio_catalogue.h"

#include "gallery/gallerymodel.h"
#include "log_capture.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 10 s 1920x1080 clip with stereo sound and no colour space declared,
// made once for every test.
QString fullHd()
{
    static QString const path = [] {
        QString const p = cliptest::sharedFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-f", "lavfi",
                                                  "-i", "sine=f=440:r=44100:d=10", "-c:v", "libx264", "-preset",
                                                  "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                                                  "2"},
                                                 ".mp4");
        EXPECT_FALSE(p.isEmpty());
        return p;
    }();
    return path;
}

class StudioPreview : public StudioCatalogue {
protected:
    void SetUp() override { start(fullHd()); }
};

TEST_F(StudioPreview, TheNewerMixWinsAndFeedsTheMeter)
{
    QSignalSpy mix(engine, &ZuzuDavazu::mixReady);
    QSignalSpy meter(engine, &ZuzuDavazu::meterReady);
    engine->previewMix(id, 1000, 9000, {});
    engine->previewMix(id, 2000, 6000, {});
    ASSERT_TRUE(korvel::test::waitFor([&] { return meter.size() > 0; }, 60000));
    ASSERT_EQ(mix.size(), 1);
    EXPECT_TRUE(mix[0][1].toBool());
    QString const wav = QUrl(mix[0][0].toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(wav).fileName(), QStringLiteral("mix-2.wav"));
    QJsonObject const info = cliptest::probe(wav);
    ASSERT_FALSE(info["streams"].toArray().isEmpty());
    QJsonObject const a = info["streams"].toArray()[0].toObject();
    EXPECT_EQ(a["codec_name"].toString(), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(a["sample_rate"].toString(), QStringLiteral("48000"));
    EXPECT_EQ(a["channels"].toInt(), 2);
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 4.0, 0.05);
    // 10 ms bins of the second range, from its in point.
    ZuzuDavazuInspector look(*engine);
    EXPECT_NEAR(look.meterL().size(), 400, 2);
    EXPECT_EQ(look.meterStartMs(), 2000);
    EXPECT_EQ(meter.size(), 1);
    EXPECT_EQ(mix.size(), 1);
}

TEST_F(StudioPreview, EveryLaneMutedGivesASilentMix)
{
    korvel::test::LogCapture log;
    QSignalSpy mix(engine, &ZuzuDavazu::mixReady);
    engine->previewMix(id, 0, 2000, {{"mix", QVariantMap {{"audioMute", true}}}});
    ASSERT_TRUE(korvel::test::waitFor([&] { return mix.size() > 0; }, 60000));
    EXPECT_TRUE(mix[0][1].toBool());
    EXPECT_TRUE(log.contains("studio: mix preview silent (every channel off)"));
    QString const wav = QUrl(mix[0][0].toString()).toLocalFile();
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray const bytes = f.readAll();
    qsizetype const data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    QByteArray const pcm = bytes.mid(data + 8);
    EXPECT_GT(pcm.size(), 48000 * 4);
    EXPECT_EQ(pcm.count('\0'), pcm.size());
}

TEST_F(StudioPreview, SheetThenScrubFramesOfTheRange)
{
    QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
    QSignalSpy scrub(engine, &ZuzuDavazu::scrubReady);
    engine->hoverStrip(id, 0, 10000);
    ASSERT_TRUE(korvel::test::waitFor([&] { return scrub.size() > 0; }, 120000));
    ASSERT_EQ(strip.size(), 1);
    QList<QVariant> const s = strip[0];
    EXPECT_EQ(s[0].toString(), id);
    QImage const sheet(QUrl(s[1].toString()).toLocalFile());
    EXPECT_EQ(sheet.size(), QSize(3840, 540));
    EXPECT_EQ(s[2].toInt(), 100);
    EXPECT_EQ(s[3].toInt(), 20);
    EXPECT_DOUBLE_EQ(s[4].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(s[5].toDouble(), 0.0);
    EXPECT_EQ(s[6].toInt(), 192);
    EXPECT_EQ(s[7].toInt(), 108);

    ASSERT_EQ(scrub.size(), 1);
    QString const dir = QUrl(scrub[0][1].toString()).toLocalFile();
    EXPECT_EQ(scrub[0][0].toString(), id);
    EXPECT_NEAR(scrub[0][2].toInt(), 100, 1);
    EXPECT_DOUBLE_EQ(scrub[0][3].toDouble(), 10.0);
    QImage const first(QDir(dir).filePath(QStringLiteral("f_0001.jpg")));
    EXPECT_EQ(first.size(), QSize(1920, 1080));
    EXPECT_EQ(QDir(dir).entryList({"f_*.jpg"}, QDir::Files).size(), scrub[0][2].toInt());

    // Tile k and scrub frame k + 1 show the source at k / 10 s; a frame a
    // step away differs clearly.
    QTemporaryDir scratch;
    for (int k : {0, 37, 99}) {
        SCOPED_TRACE(k);
        QImage const truth = cliptest::ffmpegFrame(fullHd(), k / 10.0, scratch.filePath("t.png"));
        QImage const other = cliptest::ffmpegFrame(fullHd(), k / 10.0 + (k < 50 ? 0.5 : -0.5), scratch.filePath("o.png"));
        QImage const frame(QDir(dir).filePath(QStringLiteral("f_%1.jpg").arg(k + 1, 4, 10, QLatin1Char('0'))));
        double const same = cliptest::meanDifference(frame, truth);
        EXPECT_LT(same, 25.0) << "the sheet's colours are full-range BT.601";
        EXPECT_LT(same, cliptest::meanDifference(frame, other));
        QImage const tile = sheet.copy((k % 20) * 192, (k / 20) * 108, 192, 108);
        QImage const small = truth.scaled(192, 108, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double const tileSame = cliptest::meanDifference(tile, small);
        EXPECT_LT(tileSame, 20.0);
        EXPECT_LT(tileSame, cliptest::meanDifference(tile, other.scaled(192, 108, Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation)));
    }
}

TEST_F(StudioPreview, AnotherClipsSheetStopsTheScrubFramesStillRunning)
{
    QString const otherId = addCopy(fullHd(), QStringLiteral("KORVEL 2026-03-04 10-11-15.mp4"));
    ASSERT_FALSE(otherId.isEmpty());
    QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
    QSignalSpy scrub(engine, &ZuzuDavazu::scrubReady);
    korvel::test::LogCapture log;
    engine->hoverStrip(id, 0, 10000);
    // The first clip's scrub frames start as its sheet is announced.
    ASSERT_TRUE(korvel::test::waitFor([&] { return strip.size() > 0; }, 60000));
    engine->hoverStrip(otherId, 0, 3000);
    ASSERT_TRUE(korvel::test::waitFor([&] { return scrub.size() > 0; }, 60000));
    ASSERT_EQ(strip.size(), 2);
    EXPECT_EQ(strip[1][0].toString(), otherId);
    ASSERT_EQ(scrub.size(), 1);
    EXPECT_EQ(scrub[0][0].toString(), otherId);
    EXPECT_EQ(scrub[0][2].toInt(), 30);
    EXPECT_EQ(log.countWith("studio: scrub frames "), 1) << "the first run was killed, not finished";
    // Only the newest scrub folder is left.
    QStringList const folders = QDir(engine->workDir()).entryList({"scrub-*"}, QDir::Dirs);
    EXPECT_EQ(folders, QStringList {"scrub-2"});
}

TEST_F(StudioPreview, DroppingARequestStopsItsRendersWhileItIsTheNewest)
{
    ZuzuDavazuInspector inspect(*engine);
    QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
    korvel::test::LogCapture log;
    int const first = engine->hoverStrip(id, 0, 10000);
    int const second = engine->hoverStrip(id, 0, 10000);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    engine->dropStrip(first);
    EXPECT_TRUE(inspect.stripRunning()) << "an older request's drop leaves the newer render";
    engine->dropStrip(second);
    EXPECT_FALSE(inspect.stripRunning());
    // Nothing comes of the dropped render; a new request still renders.
    int const third = engine->hoverStrip(id, 0, 3000);
    ASSERT_TRUE(korvel::test::waitFor([&] { return strip.size() > 0; }, 60000));
    ASSERT_EQ(strip.size(), 1);
    EXPECT_EQ(strip[0][2].toInt(), 30) << "the third request's sheet";
    EXPECT_EQ(third, second + 1);
    // The scrub frames of the sheet are dropped too.
    ASSERT_TRUE(inspect.stripRunning());
    engine->dropStrip(third);
    EXPECT_FALSE(inspect.stripRunning());
    // The dropped processes go once their programs have ended: one deleted
    // while its program runs waits for it on the engine's thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log.countWith("Destroyed while process"), 0);
    ASSERT_TRUE(korvel::test::waitFor([&] { return engine->findChildren<QProcess*>().isEmpty(); }, 10000))
        << engine->findChildren<QProcess*>().size() << " process objects left";
    EXPECT_EQ(engine->hoverStrip(QStringLiteral("no such id"), 0, 3000), 0) << "nothing started";
}

TEST_F(StudioPreview, OldMixesGoAfterTheNewestMix)
{
    QString const work = engine->workDir();
    auto old = [&](QString const& name, qint64 ageMs) {
        QFile f(QDir(work).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
    };
    old("mix-90.wav", 20000);
    old("mix-91.wav", 2000);
    old("strip-90.jpg", 20000);
    QSignalSpy mix(engine, &ZuzuDavazu::mixReady);
    engine->previewMix(id, 0, 1000, {});
    ASSERT_TRUE(korvel::test::waitFor([&] { return mix.size() > 0; }, 60000));
    EXPECT_FALSE(QFile::exists(QDir(work).filePath("mix-90.wav")));
    EXPECT_TRUE(QFile::exists(QDir(work).filePath("mix-91.wav")));
    EXPECT_TRUE(QFile::exists(QDir(work).filePath("mix-1.wav")));
    EXPECT_TRUE(QFile::exists(QDir(work).filePath("strip-90.jpg"))) << "another kind";
}

TEST_F(StudioPreview, ANewerSheetRequestSilencesTheOlderOne)
{
    QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
    QSignalSpy scrub(engine, &ZuzuDavazu::scrubReady);
    korvel::test::LogCapture log;
    engine->hoverStrip(id, 0, 10000);
    engine->hoverStrip(id, 2000, 2100);
    ASSERT_TRUE(korvel::test::waitFor([&] { return scrub.size() > 0; }, 120000));
    ASSERT_EQ(strip.size(), 1);
    EXPECT_EQ(strip[0][2].toInt(), 2) << "the 0.1 s span, raised to 0.2 s";
    EXPECT_EQ(strip[0][3].toInt(), 2);
    EXPECT_DOUBLE_EQ(strip[0][5].toDouble(), 2000.0);
    ASSERT_EQ(scrub.size(), 1);
    EXPECT_TRUE(scrub[0][1].toString().endsWith("/scrub-2"));
    EXPECT_EQ(QImage(QUrl(strip[0][1].toString()).toLocalFile()).size(), QSize(384, 108));
}

TEST_F(StudioPreview, ColourMatrixFollowsWhatTheSourceDeclares)
{
    QString const declared = capture.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"));
    ASSERT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=1", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709", declared},
                                 declared));
    QString const declaredId = model->addSaved(declared, QString());
    ASSERT_FALSE(declaredId.isEmpty());
    QTemporaryDir tools;
    QString const record = tools.filePath(QStringLiteral("args.txt"));
    QFile f(tools.filePath(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho \"$*\" > '" + QFile::encodeName(record) + "'\nexit 1\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ZuzuDavazuInspector::setProgramFolder(tools.path());

    struct Case {
        QString id;
        char const* matrix;
    };
    for (Case const& c : {Case {id, "in_color_matrix=bt709:"}, Case {declaredId, "in_color_matrix=auto:"}}) {
        SCOPED_TRACE(c.matrix);
        QFile::remove(record);
        korvel::test::LogCapture log;
        QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
        engine->hoverStrip(c.id, 0, 1000);
        ASSERT_TRUE(korvel::test::waitFor([&] { return log.countWith("studio: hover strip failed") > 0; }, 30000));
        QFile r(record);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        QByteArray const args = r.readAll();
        EXPECT_TRUE(args.contains(c.matrix)) << args.toStdString();
        EXPECT_TRUE(args.contains("-format_whitelist")) << "the input policy";
        EXPECT_EQ(strip.size(), 0);
    }
}

TEST_F(StudioPreview, NothingWithoutFfmpegOrForAnUnknownId)
{
    QSignalSpy mix(engine, &ZuzuDavazu::mixReady);
    QSignalSpy strip(engine, &ZuzuDavazu::stripReady);
    engine->previewMix(QStringLiteral("nope"), 0, 1000, {});
    engine->hoverStrip(QStringLiteral("nope"), 0, 1000);
    QTemporaryDir empty;
    ZuzuDavazuInspector::setProgramFolder(empty.path());
    QByteArray const path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    engine->previewMix(id, 0, 1000, {});
    engine->hoverStrip(id, 0, 1000);
    qputenv("PATH", path);
    QCoreApplication::processEvents();
    EXPECT_EQ(mix.size(), 0);
    EXPECT_EQ(strip.size(), 0);
    EXPECT_TRUE(QDir(engine->workDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
