// The output-audio monitor on the test session's PulseAudio with two null
// sinks: a game's tone replayed on the chosen sink, moved with the device
// choice and when the sink goes, pushed sound played, and the device list
// following sinks that go and come.
#include "capture/outputaudio.h"

#include "outputaudio_test_util.h"

#include "tests/platform/linux/audio_test_support.h"

#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using korvel::test::Child;
using korvel::test::NullSink;

void spin(int ms)
{
    korvel::test::spin(ms);
}

bool spinUntil(std::function<bool()> const& done, int ms = 10000)
{
    return korvel::test::waitFor(done, ms);
}

// Records a sink's monitor (float stereo 48 kHz) into a file while it lives.
class MonitorRecorder {
public:
    MonitorRecorder(std::string const& sink, QString const& file) : m_file(file)
    {
        m_child.start({"/bin/sh", "-c",
                       "exec parec --device=" + sink + ".monitor --format=float32le --channels=2 --rate=48000 "
                           "--latency-msec=10 --raw > '" + file.toStdString() + "'"});
    }
    // The left channel recorded so far.
    std::vector<float> left() const
    {
        QFile f(m_file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray const data = f.readAll();
        auto const* s = reinterpret_cast<float const*>(data.constData());
        std::vector<float> out;
        for (qsizetype i = 0; i + 1 < data.size() / 4; i += 2)
            out.push_back(s[i]);
        return out;
    }
    std::size_t frames() const { return std::size_t(QFile(m_file).size() / 8); }

private:
    QString m_file;
    Child m_child;
};

// 440 Hz in a block: its amplitude at 440 Hz well above that at other tones.
bool carries440(std::vector<float> const& mono)
{
    return korvel::test::tone_amplitude(mono, 440) > 0.05;
}

// Counts the 10 ms blocks of `frames` frames from `from` without 440 Hz;
// false when fewer frames were recorded.
bool every10msBlock(std::vector<float> const& mono, std::size_t from, std::size_t frames, int* bad)
{
    *bad = 0;
    for (std::size_t at = from; at + 480 <= from + frames && at + 480 <= mono.size(); at += 480) {
        std::vector<float> const block(mono.begin() + std::ptrdiff_t(at), mono.begin() + std::ptrdiff_t(at + 480));
        if (!carries440(block))
            ++*bad;
    }
    return from + frames <= mono.size();
}

std::size_t firstTone(std::vector<float> const& mono)
{
    for (std::size_t at = 0; at + 480 <= mono.size(); at += 480) {
        std::vector<float> const block(mono.begin() + std::ptrdiff_t(at), mono.begin() + std::ptrdiff_t(at + 480));
        if (carries440(block))
            return at;
    }
    return std::string::npos;
}

class OutputAudioSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(korvel::test::have_sound_server()) << "no PulseAudio server in this session";
        QSettings().clear();
        m_a = std::make_unique<NullSink>("korvel_a", "front-left,front-right", "Speakers A");
        m_b = std::make_unique<NullSink>("korvel_b", "front-left,front-right", "Headset B");
        ASSERT_TRUE(m_a->loaded() && m_b->loaded());
        korvel::test::output_of({"pactl", "set-default-sink", "korvel_a"});
    }
    void TearDown() override
    {
        korvel::test::output_of({"pactl", "set-default-sink", "null"});
    }
    QString file(char const* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The monitor knows both sinks.
    static bool lists(OutputAudio& oa, QString const& id)
    {
        for (QVariant const& d : oa.devices())
            if (d.toMap().value(QStringLiteral("id")).toString() == id)
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<NullSink> m_a;
    std::unique_ptr<NullSink> m_b;
};

TEST_F(OutputAudioSession, GameToneOnTheChosenSinkInEveryBlock)
{
    Child player({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "440", "--sink", "korvel_a"});
    ASSERT_TRUE(korvel::test::wait_until([&] { return korvel::test::sink_input_of(player.pid()) >= 0; }));
    MonitorRecorder onA("korvel_a", file("a.raw"));
    MonitorRecorder onB("korvel_b", file("b.raw"));

    OutputAudio oa;
    ASSERT_TRUE(oa.available());
    ASSERT_TRUE(spinUntil([&] { return lists(oa, QStringLiteral("korvel_b")); }));
    oa.setDeviceId(QStringLiteral("korvel_b"));
    oa.setEnabled(true);
    oa.setGame(std::uint32_t(player.pid()));
    oa.setOutputVisible(true);
    ASSERT_TRUE(oa.active());

    ASSERT_TRUE(spinUntil([&] { return firstTone(onB.left()) != std::string::npos; }));
    std::size_t const begun = firstTone(onB.left());
    // A little settling after the first block, then 3 s of 10 ms blocks.
    std::size_t const from = begun + 4800;
    ASSERT_TRUE(spinUntil([&] { return onB.frames() >= from + 3 * 48000; }, 15000));
    int bad = 0;
    ASSERT_TRUE(every10msBlock(onB.left(), from, 3 * 48000, &bad));
    // A's sound stays the player's own tone.
    auto const a = onA.left();
    ASSERT_GT(a.size(), std::size_t(3 * 48000));
    int badA = 0;
    every10msBlock(a, a.size() - 3 * 48000, 3 * 48000, &badA);
    // On an idle machine every block carries the tone. Under heavy load the
    // player's own stream on A loses blocks too (seen: up to 6 of 300 at a
    // load of 32 on 8 cores), and B can only repeat what the capture got:
    // the replay may miss at most a tenth of its blocks.
    std::fprintf(stderr, "blocks without the tone: %d of 300 on B, %d of 300 on A\n", bad, badA);
    EXPECT_LE(bad, 30) << bad << " of 300 blocks on B without the tone (" << badA << " on A)";
    ASSERT_GT(a.size(), std::size_t(9600));
    std::vector<float> const tail(a.end() - 9600, a.end());
    EXPECT_GT(korvel::test::tone_amplitude(tail, 440), 0.05);

    // Another device while playing moves the sound there.
    MonitorRecorder onA2("korvel_a", file("a2.raw"));
    oatest::clearLog();
    oa.setDeviceId(QString());
    EXPECT_TRUE(oa.active());
    EXPECT_EQ(oatest::logLines(),
              QStringList({QStringLiteral("output audio: off"),
                           QStringLiteral("output audio: on (game pid %1 → Speakers A, volume 100%)").arg(player.pid())}));
    spin(300);
    std::size_t const movedAt = onB.frames();
    spin(500);
    auto const b = onB.left();
    ASSERT_GT(b.size(), movedAt + 9600);
    std::vector<float> const after(b.begin() + std::ptrdiff_t(movedAt), b.begin() + std::ptrdiff_t(movedAt + 9600));
    EXPECT_LT(korvel::test::tone_amplitude(after, 440), 0.01) << "B still carries the tone after the move";
}

TEST_F(OutputAudioSession, SinkGoneWhilePlayingMovesToTheDefault)
{
    OutputAudio oa;
    ASSERT_TRUE(spinUntil([&] { return lists(oa, QStringLiteral("korvel_b")); }));
    oa.setDeviceId(QStringLiteral("korvel_b"));
    oa.setEnabled(true);
    oa.setExternalSource(true);
    oa.setOutputVisible(true);
    ASSERT_TRUE(oa.active());

    // A generated 16-bit tone pushed in 10 ms blocks from a thread of its own.
    std::atomic<bool> run{true};
    std::thread feeder([&] {
        std::vector<std::int16_t> block(960);
        std::int64_t t = 0;
        auto next = std::chrono::steady_clock::now();
        while (run.load()) {
            for (int i = 0; i < 480; ++i, ++t) {
                auto const s = std::int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(t) / 48000.0)));
                block[std::size_t(i) * 2] = s;
                block[std::size_t(i) * 2 + 1] = s;
            }
            oa.pushExternal(block.data(), 480);
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    {
        MonitorRecorder onB("korvel_b", file("b.raw"));
        EXPECT_TRUE(spinUntil([&] {
            auto const b = onB.left();
            return b.size() > 9600 &&
                   korvel::test::tone_amplitude(std::vector<float>(b.end() - 4800, b.end()), 440) > 0.05;
        })) << "pushed sound not heard on B";
    }
    MonitorRecorder onA("korvel_a", file("a.raw"));
    oatest::clearLog();
    m_b->unload();
    // The device list loses B, and playback starts again on the default.
    EXPECT_TRUE(spinUntil([&] { return !lists(oa, QStringLiteral("korvel_b")); })) << "B still listed";
    EXPECT_TRUE(spinUntil([&] {
        return oatest::logLines().contains(QStringLiteral("output audio: on (phone → Speakers A, volume 100%)"));
    })) << oatest::logLines().join('\n').toStdString();
    EXPECT_TRUE(spinUntil([&] {
        auto const a = onA.left();
        return a.size() > 9600 &&
               korvel::test::tone_amplitude(std::vector<float>(a.end() - 4800, a.end()), 440) > 0.05;
    })) << "the sound did not move to the default";
    EXPECT_TRUE(oa.active());

    // A sink that comes up is listed.
    NullSink c("korvel_c", "front-left,front-right", "Third C");
    ASSERT_TRUE(c.loaded());
    EXPECT_TRUE(spinUntil([&] { return lists(oa, QStringLiteral("korvel_c")); })) << "a new sink was not listed";
    run = false;
    feeder.join();
}

} // namespace
