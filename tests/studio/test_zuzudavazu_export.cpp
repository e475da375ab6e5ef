// The studio engine's export job on the real catalogue: the encoder fallback
// run by the real ffmpeg program (the hardware encoders cannot be opened
// here), progress, failures, cancel and the end of the engine mid-export, the
// misbehaving runs played by stand-in programs put where ffmpeg is looked up.
#include "clipedit_test_util.h"
#include "studio_catalogue.h"

#include "gallery/gallerymodel.h"
#include "log_capture.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

QString const kGame = QStringLiteral("Hollow Peak");

// A 2 s 320x240 clip with sound, made once.
QString sampleClip()
{
    static QTemporaryDir dir;
    static QString const path = [] {
        QString const p = dir.filePath(QStringLiteral("sample.mp4"));
        EXPECT_TRUE(cliptest::makeClip(p, 2, {"Game"}));
        return p;
    }();
    return path;
}

class StudioExport : public StudioCatalogue {
protected:
    void SetUp() override { start(sampleClip(), kGame); }
    QString clipPath() const { return capture.filePath(kClipName); }
    QString inCapture(QString const& name) const { return capture.filePath(name); }
    bool exportAll() { return engine->exportClip(id, 0, 2000, {}, {}); }
    // Puts a stand-in ffmpeg (a shell script's body) where the lookup looks
    // first. `$out` is the output file (the last argument, without "file:").
    void standIn(QByteArray const& body)
    {
        QString const path = tools.filePath(QStringLiteral("ffmpeg"));
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a; do out=\"${a#file:}\"; done\n" + body + "\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ZuzuDavazuInspector::setProgramFolder(tools.path());
    }
    // The files in the capture folder other than the source.
    QStringList others() const
    {
        QStringList names = QDir(capture.path()).entryList(QDir::Files);
        names.removeAll(kClipName);
        return names;
    }

    QTemporaryDir tools;
};

TEST_F(StudioExport, FallsBackFromTheHardwareEncodersToLibx264AtEveryExport)
{
    QFile taken(inCapture(QStringLiteral("KORVEL 2026-03-04 10-11-12 (edit).mp4")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    for (QString const& name : {QStringLiteral("KORVEL 2026-03-04 10-11-12 (edit 2).mp4"), QStringLiteral("KORVEL 2026-03-04 10-11-12 (edit 3).mp4")}) {
        SCOPED_TRACE(name.toStdString());
        korvel::test::LogCapture log;
        QSignalSpy done(engine, &ZuzuDavazu::exportDone);
        // (encoder, progress) at every change.
        QList<QPair<QString, double>> states;
        auto const c = QObject::connect(engine, &ZuzuDavazu::stateChanged, engine,
                                        [&] { states.append({engine->encoder(), engine->progress()}); });
        ASSERT_TRUE(exportAll());
        EXPECT_TRUE(engine->busy());
        EXPECT_EQ(engine->encoder(), QStringLiteral("h264_nvenc"));
        ASSERT_TRUE(korvel::test::waitFor([&] { return done.size() > 0; }, 60000));
        QObject::disconnect(c);

        // Each encoder starts at 0, in order.
        QStringList order;
        for (auto const& s : states) {
            if (order.isEmpty() || order.last() != s.first) {
                order.append(s.first);
                EXPECT_EQ(s.second, 0.0) << s.first.toStdString();
            }
        }
        EXPECT_EQ(order, ZuzuDavazu::kEncoders);
        EXPECT_TRUE(log.contains("studio: h264_nvenc unavailable, trying h264_amf")) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains("studio: h264_amf unavailable, trying libx264"));
        EXPECT_EQ(log.countWith("studio: export start KORVEL 2026-03-04 10-11-12.mp4 -> " + name + " [0, 2000] ms, 0 layer(s), "), 3);
        EXPECT_EQ(log.countWith("studio: export ok " + name + " · "), 1);

        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done[0][0].toBool());
        EXPECT_TRUE(QRegularExpression("^Exported " + QRegularExpression::escape(name) + " · \\d+\\.\\d s$")
                        .match(done[0][1].toString())
                        .hasMatch())
            << done[0][1].toString().toStdString();
        QString const newId = done[0][2].toString();
        EXPECT_EQ(model->filePath(newId), inCapture(name));
        EXPECT_EQ(model->gameOf(newId), kGame);
        EXPECT_FALSE(engine->busy());
        EXPECT_EQ(engine->progress(), 1.0);
        EXPECT_EQ(engine->encoder(), QStringLiteral("libx264"));

        QJsonObject const info = cliptest::probe(inCapture(name));
        ASSERT_FALSE(info["streams"].toArray().isEmpty());
        EXPECT_EQ(info["streams"].toArray()[0].toObject()["codec_name"].toString(), QStringLiteral("h264"));
        EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 2.0, 0.2);
        EXPECT_TRUE(cliptest::decodeErrors(inCapture(name)).isEmpty());
    }
    EXPECT_EQ(others().size(), 3);
}

TEST_F(StudioExport, ProgressComesFromTheReportAndStopsAtOne)
{
    QString const gate = tools.filePath(QStringLiteral("gate"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // Half of the 2 s, then (once the test opens the gate) past the end.
    standIn("printf 'frame=1\\nout_time_ms=1000000\\n'\nread line < '" + QFile::encodeName(gate)
            + "'\nprintf 'out_time_us=9000000\\n'\nprintf x > \"$out\"\nexit 0");
    QSignalSpy done(engine, &ZuzuDavazu::exportDone);
    ASSERT_TRUE(exportAll());
    ASSERT_TRUE(korvel::test::waitFor([&] { return engine->progress() > 0; }, 30000));
    EXPECT_DOUBLE_EQ(engine->progress(), 0.5);
    int const fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    ASSERT_TRUE(korvel::test::waitFor([&] { return done.size() > 0; }, 30000));
    EXPECT_TRUE(done[0][0].toBool());
    EXPECT_EQ(engine->progress(), 1.0);
}

TEST_F(StudioExport, FailuresEndAtTheFirstEncoderAndLeaveNoFile)
{
    struct Case {
        char const* name;
        QByteArray body;
        QString message; // empty: only a failure
    };
    Case const cases[] = {
        {"an error without the five texts",
         "printf partial > \"$out\"\nprintf 'line one\\nline two\\nline three\\nline four\\n' >&2\nexit 1",
         "Export failed: line two\nline three\nline four"},
        {"exit 0 with an empty file", ": > \"$out\"\nexit 0", {}},
        {"a crash", "printf partial > \"$out\"\nkill -SEGV $$", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        standIn(c.body);
        korvel::test::LogCapture log;
        QSignalSpy done(engine, &ZuzuDavazu::exportDone);
        ASSERT_TRUE(exportAll());
        ASSERT_TRUE(korvel::test::waitFor([&] { return done.size() > 0; }, 30000));
        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(done[0][0].toBool());
        EXPECT_TRUE(done[0][1].toString().startsWith("Export failed: ")) << done[0][1].toString().toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(done[0][1].toString(), c.message);
        }
        EXPECT_EQ(done[0][2].toString(), QString());
        EXPECT_EQ(engine->encoder(), QStringLiteral("h264_nvenc"));
        EXPECT_EQ(log.countWith("studio: export start"), 1);
        EXPECT_EQ(log.countWith("studio: export failed (exit "), 1);
        EXPECT_FALSE(engine->busy());
        EXPECT_EQ(engine->progress(), 0.0);
        EXPECT_EQ(others(), QStringList());
    }
}

TEST_F(StudioExport, CancelInTheFirstAttemptAndAfterAFallback)
{
    struct Case {
        char const* name;
        QString encoder;
    };
    for (Case const& c : {Case {"first attempt", "h264_nvenc"}, Case {"after a fallback", "h264_amf"}}) {
        SCOPED_TRACE(c.name);
        // An attempt writes a part of its file and runs until killed; in the
        // second case the hardware encoder fails first, as on this machine.
        if (c.encoder == "h264_nvenc")
            standIn("printf partial > \"$out\"\nexec sleep 600");
        else
            standIn("case \"$*\" in *h264_nvenc*) echo 'Cannot load libcuda.so.1' >&2; exit 1;; esac\n"
                    "printf partial > \"$out\"\nexec sleep 600");
        korvel::test::LogCapture log;
        QSignalSpy done(engine, &ZuzuDavazu::exportDone);
        ASSERT_TRUE(exportAll());
        ASSERT_TRUE(korvel::test::waitFor([&] { return engine->encoder() == c.encoder && !others().isEmpty(); }, 30000));
        EXPECT_FALSE(engine->exportClip(id, 0, 1000, {}, {})) << "one export at a time";
        engine->cancel();
        ASSERT_TRUE(korvel::test::waitFor([&] { return done.size() > 0; }, 30000));
        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(done[0][0].toBool());
        EXPECT_EQ(done[0][1].toString(), QStringLiteral("Export cancelled"));
        EXPECT_TRUE(log.contains("studio: export cancelled"));
        EXPECT_FALSE(engine->busy());
        EXPECT_EQ(others(), QStringList());
    }
}

TEST_F(StudioExport, RefusedWithoutAWordWhenItCannotStart)
{
    QSignalSpy done(engine, &ZuzuDavazu::exportDone);
    QSignalSpy state(engine, &ZuzuDavazu::stateChanged);
    // An unknown id.
    EXPECT_FALSE(engine->exportClip(QStringLiteral("nope"), 0, 1000, {}, {}));
    // No free name.
    for (int n = 1; n <= 999; ++n) {
        QFile f(inCapture(n == 1 ? QStringLiteral("KORVEL 2026-03-04 10-11-12 (edit).mp4") : QStringLiteral("KORVEL 2026-03-04 10-11-12 (edit %1).mp4").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(exportAll());
    // No ffmpeg anywhere.
    QTemporaryDir empty;
    ZuzuDavazuInspector::setProgramFolder(empty.path());
    QByteArray const path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    bool const started = engine->exportClip(id, 0, 1000, {}, {});
    qputenv("PATH", path);
    EXPECT_FALSE(started);
    EXPECT_EQ(done.size(), 0);
    EXPECT_EQ(state.size(), 0);
    EXPECT_FALSE(engine->busy());
}

TEST_F(StudioExport, ASourceTheCommandRefusesIsNeverRun)
{
    // A run of the stand-in leaves its arguments behind.
    QString const record = tools.filePath(QStringLiteral("ran.txt"));
    standIn("echo \"$*\" > '" + QFile::encodeName(record) + "'\nexit 1");
    QString const noVideo = inCapture(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"));
    ASSERT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac", noVideo}, noVideo));
    QString const playlist = inCapture(QStringLiteral("KORVEL 2026-03-04 10-11-14.mp4"));
    QFile f(playlist);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + QFile::encodeName(clipPath()) + "\n#EXT-X-ENDLIST\n");
    f.close();

    for (QString const& source : {noVideo, playlist}) {
        SCOPED_TRACE(source.toStdString());
        QString const sourceId = model->addSaved(source, QString());
        ASSERT_FALSE(sourceId.isEmpty());
        QStringList events;
        auto const a = QObject::connect(engine, &ZuzuDavazu::stateChanged, engine, [&] { events << "state"; });
        auto const b = QObject::connect(engine, &ZuzuDavazu::exportDone, engine,
                                        [&](bool ok, QString const& message, QString const& newId) {
                                            events << QStringLiteral("done %1 %2 [%3]").arg(ok).arg(message, newId);
                                        });
        korvel::test::LogCapture log;
        EXPECT_FALSE(engine->exportClip(sourceId, 0, 1000, {}, {}));
        QObject::disconnect(a);
        QObject::disconnect(b);
        EXPECT_EQ(events, QStringList({"state", "done 0 Couldn't read the clip. []"}));
        EXPECT_TRUE(log.contains("studio: export not started: Couldn't read the clip."));
        EXPECT_FALSE(engine->busy());
        EXPECT_FALSE(QFile::exists(record));
    }
}

TEST_F(StudioExport, TheEngineGoingMidExportKillsItAndLeavesNoFile)
{
    QString const pidFile = tools.filePath(QStringLiteral("pid"));
    standIn("echo $$ > '" + QFile::encodeName(pidFile) + "'\nprintf partial > \"$out\"\nexec sleep 600");
    int announced = 0;
    QObject::connect(engine, &ZuzuDavazu::exportDone, [&] { ++announced; });
    QObject::connect(engine, &ZuzuDavazu::stateChanged, [&] { ++announced; });
    ASSERT_TRUE(exportAll());
    announced = 0;
    ASSERT_TRUE(korvel::test::waitFor([&] { return !others().isEmpty() && QFileInfo(pidFile).size() > 0; }, 30000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    pid_t const pid = f.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    model.reset();
    EXPECT_EQ(::kill(pid, 0), -1) << "the process is gone";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(others(), QStringList());
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
}

} // namespace
