// Cutting by stream copy, checked with ffprobe and the ffmpeg program.
#include "clipedit_test_util.h"

#include "studio/clipedit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace cliptest;

namespace {

// Key frames every 2 s; markers 300 ms after one, 800 ms after another,
// two pairs 400 and 500 ms apart; and the "Start" chapter of recordings.
QList<ChapterSpec> const kSourceChapters{
    {0, 4300, "Start"},         {4300, 6800, "Marker 1"},   {6800, 8200, "Marker 2"},
    {8200, 8600, "Marker 3"},   {8600, 10100, "Marker 4"},  {10100, 10600, "Marker 5"},
    {10600, 12000, "Marker 6"},
};

class Trim : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        s_clip = s_dir->filePath("KORVEL 2024-05-01 10-00-00.mp4");
        ASSERT_TRUE(makeClip(s_clip, 12, {"Game + Mic", "Game", "Mic"}, chapterText(kSourceChapters)));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(out.isValid()); }

    QString file(QString const& name) const { return out.filePath(name); }
    // Files left in the output folder.
    QStringList leftovers() const { return QDir(out.path()).entryList(QDir::Files); }

    static QTemporaryDir* s_dir;
    static QString s_clip;
    QTemporaryDir out;
};

QTemporaryDir* Trim::s_dir = nullptr;
QString Trim::s_clip;

QStringList audioTitles(QJsonObject const& info)
{
    QStringList titles;
    for (QJsonValue const& s : info["streams"].toArray()) {
        QJsonObject const stream = s.toObject();
        if (stream["codec_type"].toString() == "audio")
            titles << stream["tags"].toObject()["handler_name"].toString();
    }
    return titles;
}

int streamsOfType(QJsonObject const& info, QString const& type)
{
    int n = 0;
    for (QJsonValue const& s : info["streams"].toArray())
        n += s.toObject()["codec_type"].toString() == type ? 1 : 0;
    return n;
}

} // namespace

TEST_F(Trim, StartsAtTheKeyFrameBeforeTheStartAndKeepsTheChosenTracks)
{
    QString const dst = file("cut.mp4");
    clipedit::TrimResult const r = clipedit::trim(s_clip, dst, 5000, 7000, {1, 2});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.startMs, 4000);
    // The last frame copied starts at the end (7000) and lasts one frame.
    EXPECT_NEAR(double(r.endMs), 7033.0, 2.0);
    EXPECT_EQ(r.audioTracks, 2);
    EXPECT_EQ(leftovers(), QStringList{"cut.mp4"});

    QJsonObject const info = probe(dst);
    EXPECT_EQ(streamsOfType(info, "video"), 1);
    EXPECT_EQ(audioTitles(info), (QStringList{"Game", "Mic"}));
    EXPECT_EQ(info["format"].toObject()["tags"].toObject()["encoder"].toString(), "KORVEL");
    // One second longer than asked: it begins at the key frame at 4 s.
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 3.03, 0.05);
    QJsonArray const video = packets(dst, "v:0");
    ASSERT_FALSE(video.isEmpty());
    EXPECT_EQ(video[0].toObject()["pts_time"].toString().toDouble(), 0.0);
    EXPECT_TRUE(video[0].toObject()["flags"].toString().startsWith('K'));
    EXPECT_EQ(decodeErrors(dst), QByteArray());
}

TEST_F(Trim, ClampsTheRangeToTheSource)
{
    QString const dst = file("whole.mp4");
    clipedit::TrimResult const r = clipedit::trim(s_clip, dst, -500, 99999, {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.startMs, 0);
    EXPECT_NEAR(double(r.endMs), 12000.0, 2.0);
    EXPECT_EQ(r.audioTracks, 0);
    QJsonObject const info = probe(dst);
    EXPECT_EQ(streamsOfType(info, "audio"), 0);
    EXPECT_EQ(streamsOfType(info, "video"), 1);
    EXPECT_EQ(packets(dst, "v:0").size(), 360);
    EXPECT_EQ(decodeErrors(dst), QByteArray());
}

TEST_F(Trim, RefusesWhatItCannotCut)
{
    QString const wav = s_dir->filePath("sound only.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", wav}, wav));
    QString const text = s_dir->filePath("notes.mp4");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a video at all\n");
    }
    QString const missing = s_dir->filePath("gone.mp4");

    struct Case {
        QString src;
        qint64 in;
        qint64 out;
        QString error;
    };
    std::vector<Case> const cases{
        {s_clip, 5000, 5000, "The end must come after the start."},
        {s_clip, 6000, 5000, "The end must come after the start."},
        {s_clip, 13000, 20000, "The end must come after the start."},  // the end is cut to 12 s
        {wav, 0, 500, QStringLiteral("No video in %1").arg(QDir::toNativeSeparators(wav))},
        {missing, 0, 500,
         QStringLiteral("Could not read %1: No such file or directory").arg(QDir::toNativeSeparators(missing))},
        {text, 0, 500,
         QStringLiteral("Could not read %1: Invalid data found when processing input")
             .arg(QDir::toNativeSeparators(text))},
    };
    for (Case const& c : cases) {
        QString const dst = file("refused.mp4");
        clipedit::TrimResult const r = clipedit::trim(c.src, dst, c.in, c.out, {0});
        EXPECT_FALSE(r.ok) << c.src.toStdString() << " " << c.in;
        EXPECT_EQ(r.error, c.error) << c.src.toStdString() << " " << c.in;
        EXPECT_EQ(r.endMs, 0);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

TEST_F(Trim, WritesTheMarkersInsideTheRangeAsChapters)
{
    struct Expected {
        qint64 start;
        QString title;
    };
    struct Case {
        qint64 in;
        qint64 out;
        std::vector<Expected> chapters;
    };
    std::vector<Case> const cases{
        {4000, 5500, {{0, "Marker 1"}}},                      // 300 ms after the key frame: moved to 0
        {6000, 7500, {{0, "Start"}, {800, "Marker 1"}}},      // 800 ms after it
        {8000, 9500, {{0, "Marker 1"}}},                      // 400 ms apart: one
        {10000, 11500, {{0, "Marker 1"}, {600, "Marker 2"}}},  // 500 ms apart: two
        {0, 3000, {}},                                        // the source's "Start" is no marker
        {4000, 4300, {}},                                     // a marker at the end is not copied
    };
    for (Case const& c : cases) {
        QString const dst = file(QStringLiteral("cut-%1.mp4").arg(c.in));
        clipedit::TrimResult const r = clipedit::trim(s_clip, dst, c.in, c.out, {0});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.startMs, c.in);
        EXPECT_EQ(r.chapters, int(c.chapters.size())) << c.in;
        QJsonArray const chapters = probe(dst)["chapters"].toArray();
        ASSERT_EQ(chapters.size(), qsizetype(c.chapters.size())) << c.in;
        for (size_t i = 0; i < c.chapters.size(); ++i) {
            QJsonObject const ch = chapters[qsizetype(i)].toObject();
            EXPECT_EQ(ch["tags"].toObject()["title"].toString(), c.chapters[i].title) << c.in;
            EXPECT_EQ(ch["start"].toInteger(), c.chapters[i].start) << c.in;
            if (i + 1 < c.chapters.size()) {
                EXPECT_EQ(ch["end"].toInteger(), c.chapters[i + 1].start) << c.in;
            } else {
                // The muxer fixes the chapters' times with the header, so
                // the last one ends where the cut was asked to end, up to
                // one frame before the last picture's end.
                EXPECT_EQ(ch["end"].toInteger(), c.out - r.startMs) << c.in;
                EXPECT_NEAR(double(ch["end"].toInteger()), double(r.endMs - r.startMs), 34.0) << c.in;
            }
        }
        EXPECT_EQ(decodeErrors(dst), QByteArray()) << c.in;
    }
}

TEST_F(Trim, ReportsRisingProgressEndingWithOne)
{
    std::vector<double> seen;
    clipedit::TrimResult const r =
        clipedit::trim(s_clip, file("progress.mp4"), 1000, 11000, {0}, nullptr, [&](double p) { seen.push_back(p); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_GE(seen.size(), 10u);
    EXPECT_GE(seen.front(), 0.0);
    EXPECT_LT(seen.front(), 0.02);
    for (size_t i = 1; i + 1 < seen.size(); ++i)
        EXPECT_GE(seen[i] - seen[i - 1], 0.02 - 1e-12) << i;
    EXPECT_LE(seen[seen.size() - 2], 1.0);
    EXPECT_EQ(seen.back(), 1.0);
}

TEST_F(Trim, CancelledDuringTheCopyLeavesNoFile)
{
    std::atomic<bool> cancel{false};
    double last = 0;
    QString const dst = file("cancelled.mp4");
    clipedit::TrimResult const r = clipedit::trim(s_clip, dst, 0, 12000, {0, 1, 2}, &cancel, [&](double p) {
        last = p;
        if (p >= 0.3)
            cancel = true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Cancelled.");
    EXPECT_LT(last, 0.5);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A failed cut leaves a file that was already at the destination as it was;
// a finished one replaces it.
TEST_F(Trim, ReplacesAnExistingFileOnlyWhenDone)
{
    QString const dst = file("taken.mp4");
    auto const writeOld = [&] {
        QFile f(dst);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    };
    writeOld();
    std::atomic<bool> cancel{true};
    clipedit::TrimResult r = clipedit::trim(s_clip, dst, 0, 3000, {0}, &cancel);
    EXPECT_EQ(r.error, "Cancelled.");
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    f.close();
    EXPECT_EQ(leftovers(), QStringList{"taken.mp4"});

    r = clipedit::trim(s_clip, dst, 0, 3000, {0});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(streamsOfType(probe(dst), "video"), 1);
    EXPECT_EQ(leftovers(), QStringList{"taken.mp4"});
}

// Sound stored a second ahead of the picture is read before the key frame
// the cut starts at; it still comes along, from before the cut's start.
TEST_F(Trim, KeepsSoundStoredAheadOfThePicture)
{
    QString const ahead = file("ahead.mp4");
    ASSERT_TRUE(rewrite(s_clip, ahead, 1000));
    QString const dst = file("ahead-cut.mp4");
    clipedit::TrimResult const r = clipedit::trim(ahead, dst, 5000, 7000, {0, 1, 2});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.startMs, 4000);
    for (int track = 0; track < 3; ++track) {
        QJsonArray const audio = packets(dst, QStringLiteral("a:%1").arg(track));
        ASSERT_FALSE(audio.isEmpty()) << track;
        QJsonObject const first = audio[0].toObject();
        double const start = first["pts_time"].toString().toDouble();
        EXPECT_LE(start, 0.0) << track;
        // Sound that ends before the key frame is not copied.
        EXPECT_GT(start + first["duration_time"].toString().toDouble(), 0.0) << track;
        // ... and it runs to the end without a gap at its start.
        EXPECT_GE(audio.size(), 3 * 48000 / 1024 - 2) << track;
    }
    EXPECT_EQ(decodeErrors(dst), QByteArray());
}
