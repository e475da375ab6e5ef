// The clip editing functions on a real recording of the recorder: three
// sound tracks ("Game + Mic", "Game", "Mic") and marker chapters.
#include "clipedit_test_util.h"
#include "recorder_test_util.h"

#include "studio/clipedit.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cliptest;

namespace {

class Recording : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        s_path = s_dir->filePath("KORVEL 2024-05-01 10-00-00.mp4");
        DasminRecorder rec;
        QSignalSpy saved(&rec, &DasminRecorder::saved);
        QString error;
        ASSERT_TRUE(rec.start(rectest::smallConfig(s_path), &error)) << error.toStdString();
        rectest::Feeder feeder(&rec, true, true);
        feeder.start();
        rectest::spin(1300);
        ASSERT_TRUE(rec.addMarker());
        rectest::spin(1400);
        ASSERT_TRUE(rec.addMarker());
        rectest::spin(2800);
        feeder.stop();
        rec.stop();
        ASSERT_TRUE(rectest::waitFor([&] { return saved.count() == 1; }, 60000));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QTemporaryDir* s_dir;
    static QString s_path;
};

QTemporaryDir* Recording::s_dir = nullptr;
QString Recording::s_path;

// Marker times of a file: every chapter start but that of "Start".
QList<qint64> markersOf(QJsonObject const& info)
{
    QList<qint64> out;
    for (QJsonValue const& v : info["chapters"].toArray()) {
        QJsonObject const c = v.toObject();
        if (c["tags"].toObject()["title"].toString() != "Start")
            out << qint64(std::llround(c["start_time"].toString().toDouble() * 1000));
    }
    return out;
}

} // namespace

TEST_F(Recording, CutKeepsTheChosenTracksAndTheMarkersInside)
{
    QJsonObject const source = probe(s_path);
    QList<qint64> const markers = markersOf(source);
    ASSERT_EQ(markers.size(), 2);

    QTemporaryDir out;
    QString const dst = out.filePath("cut.mp4");
    clipedit::TrimResult const r = clipedit::trim(s_path, dst, 1000, 4000, {1, 2});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_LE(r.startMs, 1000);
    EXPECT_EQ(r.audioTracks, 2);

    QJsonObject const info = probe(dst);
    QStringList names;
    for (QJsonValue const& s : info["streams"].toArray()) {
        QJsonObject const stream = s.toObject();
        if (stream["codec_type"].toString() == "audio")
            names << stream["tags"].toObject()["handler_name"].toString();
    }
    EXPECT_EQ(names, (QStringList{"Game", "Mic"}));

    // Both markers lie inside the cut, more than 500 ms apart.
    QList<qint64> expected;
    for (qint64 m : markers)
        expected << m - r.startMs;
    QJsonArray const chapters = info["chapters"].toArray();
    ASSERT_EQ(r.chapters, chapters.size());
    QList<qint64> written = markersOf(info);
    ASSERT_EQ(written.size(), 2);
    if (expected.first() <= 499)
        expected.first() = 0;
    else
        EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "Start");
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(double(written[i]), double(expected[i]), 1.0) << i;

    EXPECT_EQ(info["format"].toObject()["tags"].toObject()["encoder"].toString(), "KORVEL");
    EXPECT_EQ(decodeErrors(dst), QByteArray());
}

// A cut from a key frame inside the recording (every 2 s): the sound frame
// that plays across the key frame is stored before it and still comes along.
TEST_F(Recording, CutFromALaterKeyFrameKeepsTheSoundAcrossIt)
{
    QTemporaryDir out;
    QString const dst = out.filePath("later.mp4");
    clipedit::TrimResult const r = clipedit::trim(s_path, dst, 2300, 5000, {0, 1, 2});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_NEAR(double(r.startMs), 2000.0, 2.0);
    EXPECT_EQ(r.audioTracks, 3);
    for (int track = 0; track < 3; ++track) {
        QJsonArray const audio = packets(dst, QStringLiteral("a:%1").arg(track));
        ASSERT_FALSE(audio.isEmpty());
        QJsonObject const first = audio[0].toObject();
        double const start = first["pts_time"].toString().toDouble();
        EXPECT_LE(start, 0.0) << track;
        EXPECT_GT(start + first["duration_time"].toString().toDouble(), 0.0) << track;
    }
    EXPECT_EQ(decodeErrors(dst), QByteArray());
}

TEST_F(Recording, LanesAreTheGameAndTheMicrophone)
{
    bool mix = false;
    QList<clipedit::Lane> const lanes = clipedit::audioLanes(s_path, &mix);
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_TRUE(mix);
    EXPECT_EQ(lanes[0].name, "Game");
    EXPECT_EQ(lanes[0].audioIndex, 1);
    EXPECT_EQ(lanes[1].name, "Mic");
    EXPECT_EQ(lanes[1].audioIndex, 2);

    clipedit::Waves const w = clipedit::analyze(s_path, 10);
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    EXPECT_TRUE(w.mixTrack);
    ASSERT_EQ(w.lanes.size(), 2);
    for (clipedit::Lane const& lane : w.lanes) {
        EXPECT_EQ(lane.channels, 2);
        EXPECT_GE(lane.peaks.size(), (w.durationMs + 9) / 10);
        // The feeder's 440 Hz tone at 9000 / 32768 of full scale.
        int loud = 0;
        for (char b : lane.peaks)
            loud += std::abs(uchar(b) - 70) <= 6 ? 1 : 0;
        EXPECT_GT(loud, lane.peaks.size() / 2) << lane.name.toStdString();
    }
    QList<qint64> keys;
    for (QJsonValue const& p : packets(s_path, "v:0")) {
        QJsonObject const packet = p.toObject();
        if (packet["flags"].toString().startsWith('K'))
            keys << qint64(std::llround(packet["pts_time"].toString().toDouble() * 1000));
    }
    EXPECT_EQ(w.keyframes, keys);
}
