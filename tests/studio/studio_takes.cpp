// The studio engine's voice-over and camera takes, recorded from real
// sources: the test tone, a test microphone on the test session's sound
// server (a null sink and a remap source fed by the tone player) through the
// program's MicCapture, and numbered pictures piped into the real ffmpeg.
// The files are read back byte by byte, with ffprobe and by decoding.
#include "clipedit_test_util.h"

#include "gallery/gallerymodel.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "inputs/miccapture_inspector.h"
#include "studio/wavwriter.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include "log_capture.h"
#include "search_path.h"
#include "test_microphone.h"
#include "wait.h"
#include "tree_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using korvel::test::waitFor;

using korvel::test::SearchPath;

// KORVEL_TEST_STUDIO_TONE for the test's length.
class Tone {
public:
    explicit Tone(QByteArray const& freq) { qputenv("KORVEL_TEST_STUDIO_TONE", freq); }
    ~Tone() { qunsetenv("KORVEL_TEST_STUDIO_TONE"); }
};

quint32 le32(QByteArray const& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(QByteArray const& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// One channel of a 16-bit stereo WAV's samples, from `fromS` for `lengthS`
// seconds, as floats.
std::vector<float> channel(QByteArray const& data, int side, double fromS, double lengthS)
{
    std::vector<float> out;
    auto const* s = reinterpret_cast<qint16 const*>(data.constData());
    qsizetype const frames = data.size() / 4;
    qsizetype const first = qsizetype(fromS * 48000);
    qsizetype const last = std::min(frames, first + qsizetype(lengthS * 48000));
    for (qsizetype i = first; i < last; ++i)
        out.push_back(float(qFromLittleEndian(s[2 * i + side])) / 32768.0f);
    return out;
}

// The numbered camera pictures: the number's 12 bits as black and white
// squares along the top (least significant first), over a grey picture that
// also shows it as text.
constexpr int kBits = 12;

QImage numbered(int n, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 110, 130));
    QPainter p(&image);
    int const cell = size.width() / kBits;
    for (int b = 0; b < kBits; ++b)
        p.fillRect(b * cell, 0, cell, cell, (n >> b) & 1 ? Qt::white : Qt::black);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(size.height() / 4);
    p.setFont(font);
    p.drawText(QRect(0, cell, size.width(), size.height() - cell), Qt::AlignCenter, QString::number(n));
    return image;
}

// The number of every frame of a camera file, decoded by ffmpeg (grey, at
// the file's own size); empty when it cannot be decoded.
QList<int> frameNumbers(QString const& path, int w, int h)
{
    cliptest::Run const r = cliptest::run(QStringLiteral("ffmpeg"),
                                          {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    QList<int> numbers;
    qsizetype const frame = qsizetype(w) * h;
    if (r.code != 0 || frame == 0 || r.out.size() % frame != 0)
        return numbers;
    int const cell = w / kBits;
    for (qsizetype at = 0; at + frame <= r.out.size(); at += frame) {
        auto const* f = reinterpret_cast<uchar const*>(r.out.constData() + at);
        int n = 0;
        for (int b = 0; b < kBits; ++b) {
            if (f[qsizetype(cell / 2) * w + b * cell + cell / 2] > 128)
                n |= 1 << b;
        }
        numbers.append(n);
    }
    return numbers;
}

// Sends numbered pictures (0, 1, 2 ...) to the engine, one whenever the
// clock says that the next is due at `perSecond`.
class PictureFeed {
public:
    PictureFeed(ZuzuDavazu* engine, QSize size, int perSecond) : engine_(engine), size_(size), rate_(perSecond)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(std::max(1, 500 / perSecond));
        QObject::connect(&timer_, &QTimer::timeout, [this] { send(); });
        clock_.start();
        send();
        timer_.start();
    }
    // The newest picture sent.
    int last() const { return next_ - 1; }

private:
    void send()
    {
        if (clock_.elapsed() * rate_ / 1000 < next_)
            return;
        engine_->recordFrame(numbered(next_, size_));
        ++next_;
    }

    ZuzuDavazu* engine_;
    QSize size_;
    int rate_;
    QTimer timer_;
    QElapsedTimer clock_;
    int next_ = 0;
};

// A test microphone plugged on the sound server and the program's
// microphone set to it.
struct PluggedMic {
    PluggedMic(std::string const& name, std::string const& description, double freq)
        : plugged(name + "_" + std::to_string(getpid()), description, freq)
        , mic(&meter)
    {
        mic.setDevice(QString::fromStdString(plugged.name()));
    }
    korvel::test::TestMicrophone plugged;
    DasminMicMeter meter;
    MicCapture mic;
};

QStringList takeFiles()
{
    return QDir(studioDir()).entryList({QStringLiteral("voice-*.wav"), QStringLiteral("cam-*.mov")}, QDir::Files,
                                       QDir::Name);
}

// What ffprobe says of a camera file: its video stream, with the frames
// counted by decoding.
QJsonObject cameraStream(QString const& path)
{
    cliptest::Run const r = cliptest::run(
        QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    QJsonArray const streams = QJsonDocument::fromJson(r.out).object()["streams"].toArray();
    return streams.size() == 1 ? streams[0].toObject() : QJsonObject();
}

class StudioTakes : public testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("KORVEL_TEST_STUDIO_TONE");
        QDir(studioDir()).removeRecursively();
        model = std::make_unique<GalleryModel>([] { return QList<QString>(); });
        engine = qobject_cast<ZuzuDavazu*>(model->studio());
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        model.reset();
        ZuzuDavazuInspector::setProgramFolder(QString());
    }

    // Runs the event loop until the take is `ms` long.
    bool recordFor(int ms) { return waitFor([&] { return engine->recordMs() >= ms; }, ms + 20000); }

    std::unique_ptr<GalleryModel> model;
    ZuzuDavazu* engine = nullptr;
};

} // namespace

TEST_F(StudioTakes, ToneTakeWritesTheWholeWavAndTicksWithItsLevel)
{
    Tone tone("440");
    korvel::test::LogCapture log;
    QSignalSpy changed(engine, &ZuzuDavazu::recordChanged);
    QList<qint64> tickAt;
    QList<double> levels;
    QList<int> tickMs;
    QElapsedTimer clock;
    QObject::connect(engine, &ZuzuDavazu::recordTick, [&] {
        tickAt.append(clock.elapsed());
        levels.append(engine->recordLevel());
        tickMs.append(engine->recordMs());
    });
    EXPECT_EQ(engine->recordLevel(), -90);

    clock.start();
    ASSERT_TRUE(engine->recordStart(false, 0, 0));
    EXPECT_TRUE(engine->recording());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(tickAt.isEmpty()) << "no tick at the start";
    EXPECT_TRUE(log.contains(QStringLiteral("studio: record start (test tone)"))) << log.lines().join('\n').toStdString();
    ASSERT_TRUE(recordFor(2500));
    qsizetype const ticks = tickAt.size();
    QVariantMap const r = engine->recordStop();
    EXPECT_EQ(tickAt.size(), ticks) << "no tick at the end";
    EXPECT_FALSE(engine->recording());
    EXPECT_EQ(engine->recordMs(), 0);
    EXPECT_EQ(changed.size(), 2);

    EXPECT_EQ(QStringList(r.keys()), (QStringList {"cam", "camH", "camW", "ms", "ok", "voice"}));
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_TRUE(r["cam"].toString().isEmpty());
    qint64 const ms = r["ms"].toLongLong();
    EXPECT_GE(ms, 2500);
    EXPECT_LT(ms, 2600);

    // A tick about every 33 ms, each with the tone's level.
    ASSERT_GE(ticks, 2);
    std::vector<double> gaps;
    for (qsizetype i = 1; i < tickAt.size(); ++i)
        gaps.push_back(double(tickAt[i] - tickAt[i - 1]));
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 33, 4);
    EXPECT_GE(ticks, 2500 / 33 - 10);
    EXPECT_LE(ticks, 2600 / 33 + 1);
    for (double level : levels)
        EXPECT_NEAR(level, 20 * std::log10(0.3), 0.05);
    EXPECT_TRUE(std::is_sorted(tickMs.begin(), tickMs.end()));

    // The file: the header, and 440 Hz at 0.3 on both sides for the whole
    // take.
    QString const voice = r["voice"].toString();
    EXPECT_EQ(QFileInfo(voice).absolutePath(), QFileInfo(studioDir()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(voice).fileName().contains(QRegularExpression("^voice-\\d{8}-\\d{6}-\\d{3}\\.wav$")))
        << voice.toStdString();
    QFile f(voice);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray const bytes = f.readAll();
    ASSERT_GE(bytes.size(), 44);
    QByteArray const data = bytes.mid(44);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), quint32(data.size() + 36));
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1);
    EXPECT_EQ(le16(bytes, 22), 2);
    EXPECT_EQ(le32(bytes, 24), 48000u);
    EXPECT_EQ(le32(bytes, 28), 192000u);
    EXPECT_EQ(le16(bytes, 32), 4);
    EXPECT_EQ(le16(bytes, 34), 16);
    EXPECT_EQ(bytes.mid(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), quint32(data.size()));
    EXPECT_NEAR(double(data.size()), ms * 192.0, 192.0 * 40);
    for (int side : {0, 1}) {
        for (double at : {0.0, 1.0, 2.0}) {
            std::vector<float> const s = channel(data, side, at, 0.4);
            EXPECT_NEAR(korvel::test::tone_amplitude(s, 440), 0.3, 0.01) << "side " << side << " at " << at;
            EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 0.3, 0.001);
        }
    }
    // ffprobe reads it as what it is.
    QJsonObject const a = cliptest::probe(voice)["streams"].toArray()[0].toObject();
    EXPECT_EQ(a["codec_name"].toString(), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(a["sample_rate"].toString(), QStringLiteral("48000"));
    EXPECT_EQ(a["channels"].toInt(), 2);
    EXPECT_TRUE(cliptest::decodeErrors(voice).isEmpty());
    EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).contains(QStringLiteral("· voice ok (")));
    EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).endsWith(QStringLiteral("· camera off (0 frames)")));

    // Kept; a stop without a take answers only ok = false, and says nothing.
    changed.clear();
    EXPECT_EQ(engine->recordStop(), (QVariantMap {{"ok", false}}));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(voice));
}

TEST_F(StudioTakes, MicrophoneTakeRecordsTheTestMicrophoneWhileItRuns)
{
    ASSERT_TRUE(korvel::test::have_sound_server()) << "needs the test session's sound server";
    QSettings().clear();
    PluggedMic source("korvel_takes_mic", "Takes Microphone", 1000);
    auto const& plugged = source.plugged;
    MicCapture& mic = source.mic;
    ASSERT_TRUE(plugged.plugged());
    engine->setMic(&mic);
    auto const onServer = [&] {
        auto const names = korvel::test::recordingSources();
        return std::find(names.begin(), names.end(), plugged.name()) != names.end();
    };
    EXPECT_FALSE(onServer());

    korvel::test::LogCapture log;
    ASSERT_TRUE(engine->recordStart(false, 0, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("studio: record start (mic)")));
    EXPECT_TRUE(korvel::test::pollUntil(onServer, 10000)) << "the microphone records while the take runs";

    // While the take runs its sound is on disk already.
    QString voice;
    auto const onDisk = [&] {
        QStringList const files = takeFiles();
        if (files.size() != 1)
            return false;
        voice = QDir(studioDir()).filePath(files[0]);
        QFile f(voice);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray const data = f.readAll().mid(44);
        double const seconds = double(data.size() / 4) / 48000;
        return seconds > 0.3 && korvel::test::tone_amplitude(channel(data, 0, seconds - 0.2, 0.2), 1000) > 0.2;
    };
    ASSERT_TRUE(waitFor(onDisk, 15000));
    EXPECT_TRUE(engine->recording());

    // A second tone from a moment of the take lies at that moment of the
    // file: the voice keeps to the take's clock, however long the
    // microphone took to start.
    ASSERT_TRUE(recordFor(2000));
    korvel::test::Child marker;
    int const markAt = engine->recordMs();
    ASSERT_TRUE(marker.start({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "2000", "--channels", "2", "--sink",
                              plugged.name() + "_feed"}));
    ASSERT_TRUE(recordFor(markAt + 1000));
    QVariantMap const r = engine->recordStop();
    marker.end();
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_EQ(r["voice"].toString(), voice);
    EXPECT_TRUE(korvel::test::pollUntil([&] { return !onServer(); }, 10000)) << "the microphone stops with the take";
    MicCaptureInspector look(mic);
    EXPECT_FALSE(look.hasStudioTap());

    QFile f(voice);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray const bytes = f.readAll();
    QByteArray const data = bytes.mid(44);
    EXPECT_EQ(le32(bytes, 40), quint32(data.size()));
    double const seconds = double(data.size() / 4) / 48000;
    EXPECT_NEAR(seconds * 1000, r["ms"].toDouble(), 50) << "the file as long as the take";
    double marked = -1;
    for (double at = 0; at + 0.05 <= seconds && marked < 0; at += 0.01) {
        if (korvel::test::tone_amplitude(channel(data, 0, at, 0.05), 2000) > 0.1)
            marked = at;
    }
    EXPECT_NEAR(marked * 1000, markAt, 120);
    // From its first sound on, the tone all through: every 100 ms window
    // holds it, on both sides.
    double first = -1;
    for (double at = 0; at + 0.1 <= seconds && first < 0; at += 0.01) {
        if (korvel::test::tone_amplitude(channel(data, 0, at, 0.1), 1000) > 0.2)
            first = at;
    }
    ASSERT_GE(first, 0);
    for (int side : {0, 1}) {
        int held = 0, windows = 0;
        for (double at = first; at + 0.1 <= seconds - 0.05; at += 0.1, ++windows)
            held += korvel::test::tone_amplitude(channel(data, side, at, 0.1), 1000) > 0.2 ? 1 : 0;
        EXPECT_EQ(held, windows) << "side " << side;
    }
    engine->setMic(nullptr);
}

// The microphone's sound keeps to the take's clock when it does not come at
// its pace at the start: held up (a busy machine) it hands over what it kept
// in one go; with sound waiting when the take began it hands that over first;
// slow for most of a second it catches up later; held up at the stop, what it
// still had on its way never comes. In each case the file is as
// long as the take and the sound of the take's start lies at the file's
// start. The blocks come from the test, as the microphone's tap hands them
// over; the microphone itself has no device to open.
TEST_F(StudioTakes, AMicrophoneOffItsPaceKeepsTheVoiceOnTheTakesClock)
{
    struct Case {
        char const* name;
        std::function<int(qint64)> due; // the blocks given by then (ms of the take)
        int loudFrom;                   // the first of the three blocks that mark the take's start
    };
    Case const cases[] = {
        {"held up", [](qint64 t) { return t < 300 ? 0 : int(t / 10); }, 0},
        // 30 blocks at once at the start: the 300 ms before it.
        {"sound waiting", [](qint64 t) { return 30 + int(t / 10); }, 29},
        {"slow at first", [](qint64 t) { return t < 800 ? 1 + int(t / 20) : int(t / 10); }, 0},
        // Slow past the half second the silence is written after: the stop
        // sets it right.
        {"held up, then slow", [](qint64 t) { return t < 300 ? 0 : t < 1000 ? 1 + int((t - 300) / 20) : int(t / 10); }, 0},
        // Held up for the take's last 200 ms: what was on its way at the
        // stop never comes, and silence stands for it.
        {"held up at the end", [](qint64 t) { return int(std::min<qint64>(t, 1300) / 10); }, 0},
    };
    constexpr int kBlock = MicCapture::kBlockFrames;
    std::vector<short> const quiet(std::size_t(kBlock) * 2, 100);
    std::vector<short> const loud(std::size_t(kBlock) * 2, 20000);
    QSettings().clear();
    DasminMicMeter meter;
    MicCapture mic(&meter);
    mic.setDevice(QStringLiteral("korvel-no-such-microphone"));
    engine->setMic(&mic);
    ZuzuDavazuInspector look(*engine);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine->recordStart(false, 0, 0));
        QElapsedTimer clock;
        clock.start();
        int given = 0;
        auto giveDue = [&] {
            for (int const due = c.due(clock.elapsed()); given < due; ++given) {
                bool const marks = given >= c.loudFrom && given < c.loudFrom + 3;
                look.micBlock((marks ? loud : quiet).data(), kBlock);
            }
        };
        while (clock.elapsed() < 1500) {
            giveDue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Up to the stop, however late the last turn of the loop ended (a
        // microphone keeps giving its sound until the take stops).
        giveDue();
        QVariantMap const r = engine->recordStop();
        ASSERT_TRUE(r["ok"].toBool());

        QFile f(r["voice"].toString());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray const data = f.readAll().mid(44);
        EXPECT_NEAR(double(data.size() / 4) / 48.0, r["ms"].toDouble(), 50) << "the file as long as the take";
        int loudAt = -1;
        for (int i = 0; i < data.size() / 4 && loudAt < 0; ++i) {
            if (qFromLittleEndian<qint16>(data.constData() + 4 * i) > 10000)
                loudAt = i;
        }
        ASSERT_GE(loudAt, 0);
        EXPECT_NEAR(loudAt / 48.0, 0.0, 50) << "the take's start at the file's start";
    }
    engine->setMic(nullptr);
}

TEST_F(StudioTakes, SilentTakeWithoutMicrophoneToneOrCameraRecordsNothing)
{
    korvel::test::LogCapture log;
    QSignalSpy changed(engine, &ZuzuDavazu::recordChanged);
    QSignalSpy ticks(engine, &ZuzuDavazu::recordTick);
    ASSERT_TRUE(engine->recordStart(false, 0, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("studio: record start (no mic)")));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 3; }, 10000));
    EXPECT_EQ(engine->recordLevel(), -90);
    QVariantMap const r = engine->recordStop();
    EXPECT_FALSE(r["ok"].toBool());
    EXPECT_TRUE(r["voice"].toString().isEmpty());
    EXPECT_TRUE(r["cam"].toString().isEmpty());
    EXPECT_GT(r["ms"].toLongLong(), 0);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(takeFiles().isEmpty());
    EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).contains(QStringLiteral("· voice none (0 KB)")));
}

// A camera take asked at 641 x 361 is recorded at 640 x 360, 30 frames a
// second of take, each the newest picture at its moment: at 15 pictures a
// second each is written about twice, at 60 about every second one is left
// out.
TEST_F(StudioTakes, CameraTakeWritesThirtyFramesASecondOfTheNewestPicture)
{
    Tone tone("440");
    for (int rate : {15, 60}) {
        SCOPED_TRACE(rate);
        korvel::test::LogCapture log;
        ASSERT_TRUE(engine->recordStart(true, 641, 361));
        EXPECT_TRUE(log.contains(QStringLiteral("studio: record start (camera + test tone)")));
        // What each tick wrote: the frames since the last one, each the
        // newest picture at that moment.
        ZuzuDavazuInspector look(*engine);
        QList<int> expected;
        auto const written = [&](int newest) {
            while (expected.size() < look.cameraFrames())
                expected.append(newest);
        };
        QVariantMap r;
        {
            PictureFeed feed(engine, QSize(641, 361), rate);
            QMetaObject::Connection const c
                = QObject::connect(engine, &ZuzuDavazu::recordTick, [&] { written(feed.last()); });
            ASSERT_TRUE(recordFor(4000));
            QObject::disconnect(c);
            r = engine->recordStop();
            written(feed.last());
        }
        ASSERT_TRUE(r["ok"].toBool());
        EXPECT_FALSE(r["voice"].toString().isEmpty());
        QString const cam = r["cam"].toString();
        ASSERT_FALSE(cam.isEmpty());
        EXPECT_TRUE(QFileInfo(cam).fileName().contains(QRegularExpression("^cam-\\d{8}-\\d{6}-\\d{3}\\.mov$")));
        EXPECT_EQ(QFileInfo(cam).completeBaseName().mid(4), QFileInfo(r["voice"].toString()).completeBaseName().mid(6))
            << "one stamp for both files";
        EXPECT_EQ(r["camW"].toInt(), 640);
        EXPECT_EQ(r["camH"].toInt(), 360);
        qint64 const ms = r["ms"].toLongLong();

        QJsonObject const v = cameraStream(cam);
        EXPECT_EQ(v["codec_name"].toString(), QStringLiteral("qtrle"));
        EXPECT_EQ(v["width"].toInt(), 640);
        EXPECT_EQ(v["height"].toInt(), 360);
        EXPECT_EQ(v["r_frame_rate"].toString(), QStringLiteral("30/1"));
        EXPECT_NEAR(v["nb_read_frames"].toString().toLongLong(), ms * 30 / 1000, 1);
        EXPECT_TRUE(cliptest::decodeErrors(cam).isEmpty());
        EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).contains(QStringLiteral("· camera ok (")));

        QList<int> const numbers = frameNumbers(cam, 640, 360);
        ASSERT_NEAR(numbers.size(), ms * 30 / 1000, 1);
        EXPECT_EQ(numbers, expected);
        QList<int> distinct = numbers;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        ASSERT_GT(distinct.size(), 10);
        if (rate == 15) {
            // Each picture about twice.
            EXPECT_NEAR(double(numbers.size()) / distinct.size(), 2.0, 0.4);
        } else {
            // About every second picture left out: at least that many. When
            // the GUI thread is held up (a busy machine), a late tick writes
            // the frames it owes with the picture newest at that moment, as
            // checked above, and leaves out more pictures between them.
            double const step = double(distinct.back() - distinct.front()) / (distinct.size() - 1);
            EXPECT_GE(step, 1.5);
        }
    }
}

TEST_F(StudioTakes, CameraTakeWithoutAPictureKeepsTheVoiceOnly)
{
    Tone tone("440");
    korvel::test::LogCapture log;
    ASSERT_TRUE(engine->recordStart(true, 320, 240));
    ZuzuDavazuInspector look(*engine);
    ASSERT_NE(look.cameraProcess(), nullptr);
    ASSERT_TRUE(recordFor(1000));
    engine->recordFrame(QImage());
    QVariantMap const r = engine->recordStop();
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_TRUE(r["cam"].toString().isEmpty());
    EXPECT_FALSE(r["voice"].toString().isEmpty());
    EXPECT_TRUE(QFileInfo(r["voice"].toString()).size() > 44);
    EXPECT_EQ(takeFiles(), QStringList {QFileInfo(r["voice"].toString()).fileName()}) << "no camera file left";
    EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).endsWith(QStringLiteral("· camera failed (0 frames)")));
}

// No ffmpeg program, or no size: the take runs without a camera.
TEST_F(StudioTakes, CameraFallsBackToVoiceOnlyWithoutFfmpegOrSize)
{
    Tone tone("440");
    QTemporaryDir empty;
    struct Case {
        char const* what;
        bool ffmpeg;
        int w, h;
    };
    for (Case const c : {Case {"no ffmpeg", false, 640, 360}, Case {"width 0", true, 0, 360},
                         Case {"height 0", true, 640, 0}, Case {"width 1", true, 1, 360}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SearchPath> path;
        if (!c.ffmpeg) {
            ZuzuDavazuInspector::setProgramFolder(empty.path());
            path = std::make_unique<SearchPath>(empty.path());
            ASSERT_FALSE(engine->available());
        }
        korvel::test::LogCapture log;
        ASSERT_TRUE(engine->recordStart(true, c.w, c.h));
        ZuzuDavazuInspector look(*engine);
        EXPECT_EQ(look.cameraProcess(), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("studio: record start (test tone)")));
        EXPECT_EQ(log.countWith(QStringLiteral("camera + ")), 0);
        engine->recordFrame(numbered(1, QSize(640, 360)));
        ASSERT_TRUE(recordFor(300));
        QVariantMap const r = engine->recordStop();
        EXPECT_TRUE(r["ok"].toBool());
        EXPECT_TRUE(r["cam"].toString().isEmpty());
        EXPECT_FALSE(r["voice"].toString().isEmpty());
        EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).endsWith(QStringLiteral("· camera off (0 frames)")));
        ZuzuDavazuInspector::setProgramFolder(QString());
    }
}

TEST_F(StudioTakes, SecondStartDuringATakeChangesNothing)
{
    Tone tone("440");
    QSignalSpy changed(engine, &ZuzuDavazu::recordChanged);
    ASSERT_TRUE(engine->recordStart(false, 0, 0));
    ASSERT_TRUE(recordFor(200));
    QStringList const files = takeFiles();
    ASSERT_EQ(files.size(), 1);
    korvel::test::LogCapture log;
    EXPECT_FALSE(engine->recordStart(true, 320, 240));
    EXPECT_FALSE(engine->recordStart(false, 0, 0));
    EXPECT_TRUE(engine->recording());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_GE(engine->recordMs(), 200) << "the clock goes on";
    ZuzuDavazuInspector look(*engine);
    EXPECT_EQ(look.cameraProcess(), nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
    QVariantMap const r = engine->recordStop();
    EXPECT_EQ(QFileInfo(r["voice"].toString()).fileName(), files[0]);
    EXPECT_GE(r["ms"].toLongLong(), 200);
    EXPECT_EQ(takeFiles(), files);
}

TEST_F(StudioTakes, CancelLeavesNoFileAndSignalsOnce)
{
    Tone tone("440");
    ASSERT_TRUE(engine->recordStart(true, 320, 240));
    PictureFeed feed(engine, QSize(320, 240), 30);
    ASSERT_TRUE(recordFor(1000));
    ASSERT_EQ(takeFiles().size(), 2);
    ZuzuDavazuInspector look(*engine);
    EXPECT_GT(look.cameraFrames(), 0);
    QSignalSpy changed(engine, &ZuzuDavazu::recordChanged);
    QSignalSpy ticks(engine, &ZuzuDavazu::recordTick);
    korvel::test::LogCapture log;
    engine->recordCancel();
    EXPECT_FALSE(engine->recording());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(takeFiles().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("studio: record cancelled")));
    EXPECT_EQ(look.cameraProcess(), nullptr);
    EXPECT_EQ(look.tickTimer(), nullptr);
    EXPECT_EQ(look.toneTimer(), nullptr);
    // Again, or a stop: nothing left to end.
    engine->recordCancel();
    EXPECT_EQ(engine->recordStop(), (QVariantMap {{"ok", false}}));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(ticks.isEmpty());
}

// Writes that fail (a file size limit the test sets on itself once ffmpeg
// runs, with SIGXFSZ ignored, so a write past it fails with EFBIG): the
// voice is dropped and its file removed; the camera, its own process, is not
// touched.
TEST_F(StudioTakes, FailingVoiceWritesDropTheVoiceOnly)
{
    Tone tone("440");
    korvel::test::LogCapture log;
    ASSERT_TRUE(engine->recordStart(true, 320, 240));
    PictureFeed feed(engine, QSize(320, 240), 30);
    ASSERT_TRUE(recordFor(200));
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit low = saved;
    low.rlim_cur = 192000; // one second of sound
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    bool const warned = waitFor(
        [&] { return log.countWith(QStringLiteral("studio: couldn't write the voice file")) > 0; }, 10000);
    ASSERT_TRUE(recordFor(1500));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(warned);
    QVariantMap const r = engine->recordStop();
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_TRUE(r["voice"].toString().isEmpty());
    QString const cam = r["cam"].toString();
    ASSERT_FALSE(cam.isEmpty());
    EXPECT_EQ(takeFiles(), QStringList {QFileInfo(cam).fileName()});
    EXPECT_NEAR(cameraStream(cam)["nb_read_frames"].toString().toLongLong(), r["ms"].toLongLong() * 30 / 1000, 1);
    EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).contains(QStringLiteral("· voice none (")));
}

// A voice file that reaches the most its header can state keeps what it
// has and the take goes on (here with a limit lowered to a second).
TEST_F(StudioTakes, FullVoiceFileEndsAtItsLimitAndTheTakeGoesOn)
{
    Tone tone("440");
    korvel::test::LogCapture log;
    ZuzuDavazuInspector look(*engine);
    look.setVoiceLimit(192000 + 2);
    ASSERT_TRUE(engine->recordStart(false, 0, 0));
    ASSERT_TRUE(recordFor(1500));
    QVariantMap const r = engine->recordStop();
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_GE(r["ms"].toLongLong(), 1500);
    QFile f(r["voice"].toString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray const bytes = f.readAll();
    EXPECT_EQ(bytes.size(), 44 + 192000);
    EXPECT_EQ(le32(bytes, 4), 192000u + 36);
    EXPECT_EQ(le32(bytes, 40), 192000u);
    EXPECT_EQ(log.countWith(QStringLiteral("studio: the voice file is full")), 1);
    EXPECT_EQ(WavWriter::kMaxData, 4294967256LL);
    EXPECT_EQ(le32(WavWriter::header(WavWriter::kMaxData), 4), 0xFFFFFFFCu);
}

// A 640 x 480 camera take ends with its file; with ffmpeg held (SIGSTOP)
// the stop gives up after 3 s, kills it and keeps the voice.
TEST_F(StudioTakes, StopWaitsForTheCameraAtMostThreeSeconds)
{
    Tone tone("440");
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "ffmpeg stopped" : "ffmpeg running");
        korvel::test::LogCapture log;
        ASSERT_TRUE(engine->recordStart(true, 640, 480));
        ZuzuDavazuInspector look(*engine);
        QProcess* const proc = look.cameraProcess();
        ASSERT_NE(proc, nullptr);
        QPointer<QProcess> watch(proc);
        qint64 const pid = proc->processId();
        QVariantMap r;
        QElapsedTimer stopping;
        {
            PictureFeed feed(engine, QSize(640, 480), 30);
            ASSERT_TRUE(recordFor(1000));
            if (stalled)
                ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
            ASSERT_TRUE(recordFor(1500));
            stopping.start();
            r = engine->recordStop();
        }
        qint64 const took = stopping.elapsed();
        EXPECT_FALSE(engine->recording());
        EXPECT_FALSE(r["voice"].toString().isEmpty());
        EXPECT_TRUE(r["ok"].toBool());
        if (!stalled) {
            EXPECT_FALSE(r["cam"].toString().isEmpty());
            EXPECT_LT(took, 3000);
        } else {
            EXPECT_TRUE(r["cam"].toString().isEmpty());
            EXPECT_GE(took, 2900);
            EXPECT_LT(took, 6000);
            EXPECT_EQ(log.countWith(QStringLiteral("did not finish within 3000 ms")), 1);
            EXPECT_TRUE(log.find(QStringLiteral("studio: record stop ")).contains(QStringLiteral("· camera failed (")));
            EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "the process is gone";
            EXPECT_EQ(takeFiles(), QStringList {QFileInfo(r["voice"].toString()).fileName()});
        }
        // Its object is deleted later (outside an event loop, deletions
        // wait to be sent).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the process object goes";
        QDir(studioDir()).removeRecursively();
    }
}

// An ffmpeg that falls behind (held for 2 s here, as a busy event loop
// holds its pipe) still gets every frame due at the stop: the camera file is
// as long as the take.
TEST_F(StudioTakes, CameraFileKeepsTheFramesAnFfmpegBehindHadNotRead)
{
    Tone tone("440");
    ASSERT_TRUE(engine->recordStart(true, 320, 240));
    ZuzuDavazuInspector look(*engine);
    QProcess* const proc = look.cameraProcess();
    ASSERT_NE(proc, nullptr);
    pid_t const pid = pid_t(proc->processId());
    QVariantMap r;
    {
        PictureFeed feed(engine, QSize(320, 240), 30);
        ASSERT_TRUE(recordFor(500));
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(recordFor(2500));
        EXPECT_LT(look.cameraFrames(), 2500 * 30 / 1000 - 10) << "the backlog is full";
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        r = engine->recordStop();
    }
    QString const cam = r["cam"].toString();
    ASSERT_FALSE(cam.isEmpty());
    qint64 const ms = r["ms"].toLongLong();
    QJsonObject const v = cameraStream(cam);
    EXPECT_EQ(v["r_frame_rate"].toString(), QStringLiteral("30/1"));
    EXPECT_NEAR(v["nb_read_frames"].toString().toLongLong(), ms * 30 / 1000, 1);
}

// The engine going during a take: its files go, and the microphone's tap
// with them, before anything the tap writes into.
TEST_F(StudioTakes, DestroyedDuringATakeLeavesNothing)
{
    ASSERT_TRUE(korvel::test::have_sound_server()) << "needs the test session's sound server";
    QSettings().clear();
    PluggedMic source("korvel_takes_gone", "Takes Gone", 700);
    ASSERT_TRUE(source.plugged.plugged());
    engine->setMic(&source.mic);
    MicCaptureInspector look(source.mic);
    ASSERT_TRUE(engine->recordStart(true, 320, 240));
    EXPECT_TRUE(look.hasStudioTap());
    engine->recordFrame(numbered(1, QSize(320, 240)));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(QDir(studioDir()).filePath(takeFiles().value(1))).size() > 44; }, 15000))
        << "sound arrives";
    ASSERT_EQ(takeFiles().size(), 2);
    QSignalSpy changed(engine, &ZuzuDavazu::recordChanged);
    model.reset();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(look.hasStudioTap());
    EXPECT_TRUE(takeFiles().isEmpty());
    // Blocks go on through the microphone, to nobody.
    std::vector<short> block(MicCapture::kBlockFrames * 2, 1000);
    look.pushStereo(block.data(), MicCapture::kBlockFrames);
}

// The page's road through QML: a take started, a grabbed picture handed
// over, the properties bound, the map read back.
TEST_F(StudioTakes, QmlStartsFeedsAndStopsATake)
{
    Tone tone("440");
    QQmlEngine qml;
    qml.rootContext()->setContextProperty(QStringLiteral("studio"), engine);
    qml.rootContext()->setContextProperty(QStringLiteral("picture"), QVariant::fromValue(numbered(5, QSize(200, 150))));
    QQmlComponent component(&qml);
    component.setData("import QtQml\n"
                      "QtObject {\n"
                      "    property bool recording: studio.recording\n"
                      "    property int ms: studio.recordMs\n"
                      "    property real level: studio.recordLevel\n"
                      "    property var result: ({})\n"
                      "    function start() { return studio.recordStart(true, 320, 240) }\n"
                      "    function frame() { studio.recordFrame(picture) }\n"
                      "    function stop() { result = studio.recordStop(); return result.ok }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> page(component.create());
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(page->property("level").toDouble(), -90);
    QVariant started;
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "start", Q_RETURN_ARG(QVariant, started)));
    EXPECT_TRUE(started.toBool());
    EXPECT_TRUE(page->property("recording").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "frame"));
    ASSERT_TRUE(waitFor([&] { return page->property("ms").toInt() >= 500; }, 10000));
    EXPECT_NEAR(page->property("level").toDouble(), 20 * std::log10(0.3), 0.05);
    QVariant ok;
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "stop", Q_RETURN_ARG(QVariant, ok)));
    EXPECT_TRUE(ok.toBool());
    EXPECT_FALSE(page->property("recording").toBool());
    QVariantMap const r = page->property("result").toMap();
    EXPECT_GE(r["ms"].toLongLong(), 500);
    EXPECT_EQ(r["camW"].toInt(), 320);
    EXPECT_EQ(r["camH"].toInt(), 240);
    QString const cam = r["cam"].toString();
    ASSERT_FALSE(cam.isEmpty());
    QList<int> const numbers = frameNumbers(cam, 320, 240);
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(QSet<int>(numbers.begin(), numbers.end()), QSet<int> {5}) << "the picture, scaled to the take";
    EXPECT_TRUE(QFileInfo(r["voice"].toString()).size() > 44);
}
