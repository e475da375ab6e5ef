// The output-audio monitor with a fake device layer: the queue and the pump,
// the run rule and its inputs, the settings, the device list, the log lines
// and the fallback to a device's own format.
#include "outputaudio_test_util.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

using oatest::FakeWorld;

namespace {

std::vector<float> ramp(std::uint64_t frames, float first)
{
    std::vector<float> out(frames * 2);
    for (std::uint64_t i = 0; i < frames; ++i) {
        out[i * 2] = first + float(i);
        out[i * 2 + 1] = -(first + float(i));
    }
    return out;
}

int countLines(QString const& text)
{
    int n = 0;
    for (QString const& line : oatest::logLines())
        n += line == text ? 1 : 0;
    return n;
}

bool logged(QString const& text)
{
    return countLines(text) > 0;
}

class OutputAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        world = std::make_shared<FakeWorld>();
        world->outputs = {oatest::device("korvel_a", QStringLiteral("Speakers A")),
                          oatest::device("korvel_b", QStringLiteral("Headset B"))};
        world->defaultDevice = world->outputs.front();
        oatest::clearLog();
    }

    std::unique_ptr<OutputAudio> make(QString const& name = QStringLiteral("output"), bool defaultOn = false,
                                      char const* logName = "output audio")
    {
        auto oa = std::make_unique<OutputAudio>(nullptr, name, defaultOn, logName);
        OutputAudioInspector::setBackend(*oa, oatest::makeFakeBackend(world));
        OutputAudioInspector::setAvailable(*oa, true);
        oatest::clearLog();
        return oa;
    }

    // An "output" monitor playing the process sound of pid 111.
    std::unique_ptr<OutputAudio> playing()
    {
        auto oa = make();
        oa->setEnabled(true);
        oa->setOutputVisible(true);
        oa->setGame(111);
        EXPECT_TRUE(oa->active());
        oatest::clearLog();
        return oa;
    }

    std::uint64_t writtenFrames()
    {
        std::lock_guard<std::mutex> lock(world->lock);
        return std::uint64_t(world->written.size()) / 8;
    }

    std::shared_ptr<FakeWorld> world;
};

TEST_F(OutputAudioTest, QueueKeepsTheNewestFramesOfWhatIsPushed)
{
    struct Case {
        char const* name;
        std::uint64_t before;
        std::uint64_t block;
        std::uint64_t queued;
        std::int32_t dropped;
        float oldest; // left sample of the oldest queued frame
        float newest;
    };
    // Frames queued before carry 0, 1, ...; the block's frames 100000, 100001, ...
    Case const cases[] = {
        {"a 30000-frame block keeps its last 24000", 100, 30000, 24000, 100, 100000 + 6000, 100000 + 29999},
        {"20000 queued, then 10000", 20000, 10000, 24000, 6000, 6000, 100000 + 9999},
        {"room for the whole block", 1000, 2000, 3000, 0, 0, 100000 + 1999},
        {"exactly full", 4000, 20000, 24000, 0, 0, 100000 + 19999},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto oa = make();
        std::int32_t const droppedBefore = OutputAudioInspector::dropped(*oa);
        auto const before = ramp(c.before, 0);
        OutputAudioInspector::push(*oa, before.data(), c.before);
        auto const block = ramp(c.block, 100000);
        OutputAudioInspector::push(*oa, block.data(), c.block);
        EXPECT_EQ(OutputAudioInspector::queued(*oa), c.queued);
        EXPECT_EQ(OutputAudioInspector::dropped(*oa) - droppedBefore, c.dropped);
        auto const left = OutputAudioInspector::queuedLeft(*oa);
        ASSERT_EQ(left.size(), c.queued);
        EXPECT_EQ(left.front(), c.oldest);
        EXPECT_EQ(left.back(), c.newest);
        for (std::size_t i = 1; i < left.size(); ++i)
            if (left[i] != left[i - 1] + 1 && !(left[i] == 100000 && left[i - 1] == float(c.before - 1))) {
                ADD_FAILURE() << "frames out of order at " << i;
                break;
            }
    }
}

TEST_F(OutputAudioTest, PumpCutsLongQueuesAndWritesWhatTheSinkTakes)
{
    struct Case {
        char const* name;
        std::uint64_t queued;
        qint64 freeBytes;
        std::int32_t dropped;
        std::uint64_t written;
        std::uint64_t left;
    };
    Case const cases[] = {
        {"6000 queued: cut to 2880, all written", 6000, 1 << 20, 3120, 2880, 0},
        {"6000 queued, 40 ms of room", 6000, 15360, 3120, 1920, 960},
        {"exactly 5760 queued: nothing dropped", 5760, 15360, 0, 1920, 3840},
        {"no room: nothing at all, however long the queue", 20000, 0, 0, 0, 20000},
        {"negative room: nothing at all", 20000, -1, 0, 0, 20000},
        {"7 free bytes: no frame", 100, 7, 0, 0, 100},
        {"15 free bytes: one frame", 100, 15, 0, 1, 99},
        {"15360 free bytes: at most 1920 frames", 5000, 15360, 0, 1920, 3080},
        {"less queued than room", 100, 15360, 0, 100, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto oa = playing();
        {
            std::lock_guard<std::mutex> lock(world->lock);
            world->written.clear();
        }
        auto const block = ramp(c.queued, 0);
        OutputAudioInspector::push(*oa, block.data(), c.queued);
        OutputAudioInspector::pumpWith(*oa, *world, c.freeBytes);
        EXPECT_EQ(OutputAudioInspector::dropped(*oa), c.dropped);
        EXPECT_EQ(writtenFrames(), c.written);
        EXPECT_EQ(OutputAudioInspector::queued(*oa), c.left);
        if (c.written > 0) {
            std::lock_guard<std::mutex> lock(world->lock);
            auto const* f = reinterpret_cast<float const*>(world->written.constData());
            // The oldest frames that survived the cut come first.
            EXPECT_EQ(f[0], float(c.queued - (c.written + c.left)));
            EXPECT_EQ(f[1], -f[0]);
        }
    }
}

TEST_F(OutputAudioTest, DropsAreReportedOncePer500TicksWithDrops)
{
    auto oa = playing();
    auto const block = ramp(6000, 0);
    QString const prefix = QStringLiteral("output audio: dropped ");
    auto reports = [&] {
        QStringList out;
        for (QString const& line : oatest::logLines())
            if (line.startsWith(prefix))
                out.append(line);
        return out;
    };
    // Ticks without drops do not count.
    for (int i = 0; i < 20; ++i)
        OutputAudioInspector::pumpWith(*oa, *world, 8);
    // Each tick: 6000 more frames, cut back to 2880, one frame written.
    std::int64_t expected = 0;
    std::uint64_t queued = OutputAudioInspector::queued(*oa);
    for (int tick = 1; tick <= 1000; ++tick) {
        OutputAudioInspector::push(*oa, block.data(), 6000);
        queued += 6000;
        expected += std::int64_t(queued - 2880);
        queued = 2879;
        OutputAudioInspector::pumpWith(*oa, *world, 8);
        if (tick == 499) {
            EXPECT_TRUE(reports().isEmpty());
        }
        if (tick == 500) {
            ASSERT_EQ(reports().size(), 1);
            EXPECT_EQ(reports().at(0), prefix + QStringLiteral("%1 frames (sink slower than the game)").arg(expected));
            EXPECT_EQ(OutputAudioInspector::dropped(*oa), 0);
            expected = 0;
        }
        if (tick == 999) {
            EXPECT_EQ(reports().size(), 1);
        }
    }
    ASSERT_EQ(reports().size(), 2);
    EXPECT_EQ(reports().at(1), prefix + QStringLiteral("%1 frames (sink slower than the game)").arg(expected));
}

TEST_F(OutputAudioTest, PushExternalTakesBlocksOnlyWhilePlayingPushedSound)
{
    std::int16_t const samples[] = {-32768, 0, 32767, 1, 0, 0};
    struct Case {
        char const* name;
        bool external;
        bool play;
        int frames;
        std::uint64_t queued;
    };
    Case const cases[] = {
        {"idle", true, false, 3, 0},
        {"playing process sound", false, true, 3, 0},
        {"count 0", true, true, 0, 0},
        {"negative count", true, true, -4, 0},
        {"playing pushed sound", true, true, 3, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto oa = make();
        oa->setEnabled(true);
        oa->setGame(111);
        oa->setExternalSource(c.external);
        oa->setOutputVisible(c.play);
        ASSERT_EQ(oa->active(), c.play);
        oa->pushExternal(samples, c.frames);
        EXPECT_EQ(OutputAudioInspector::queued(*oa), c.queued);
    }
    auto oa = make();
    oa->setEnabled(true);
    oa->setExternalSource(true);
    oa->setOutputVisible(true);
    oa->pushExternal(samples, 3);
    OutputAudioInspector::pumpWith(*oa, *world, 1 << 16);
    std::lock_guard<std::mutex> lock(world->lock);
    ASSERT_EQ(world->written.size(), 24);
    auto const* f = reinterpret_cast<float const*>(world->written.constData());
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.999969482421875f);
    EXPECT_EQ(f[3], 1.0f / 32768.0f);
}

TEST_F(OutputAudioTest, LoopbackBlocksReachTheQueue)
{
    auto oa = playing();
    std::function<void(float const*, int)> sink;
    {
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->loopbackPid, 111u);
        EXPECT_TRUE(world->loopbackInclude);
        sink = world->loopbackSink;
    }
    ASSERT_TRUE(sink);
    auto const block = ramp(10, 0);
    sink(block.data(), -5);
    EXPECT_EQ(OutputAudioInspector::queued(*oa), 0u);
    sink(block.data(), 10);
    EXPECT_EQ(OutputAudioInspector::queued(*oa), 10u);
    oa->setGame(0);
    std::lock_guard<std::mutex> lock(world->lock);
    EXPECT_EQ(world->loopbacksRunning, 0);
}

TEST_F(OutputAudioTest, SettingsAreReadClampedAndWrittenOnChange)
{
    struct Case {
        QVariant stored;
        double volume;
    };
    Case const cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {QVariant(), 1.0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings().clear();
        if (c.stored.isValid())
            QSettings().setValue(QStringLiteral("phone/audio_volume"), c.stored);
        OutputAudio oa(nullptr, QStringLiteral("phone"), true, "phone speaker");
        EXPECT_EQ(oa.volume(), c.volume);
        EXPECT_TRUE(oa.enabled());
        EXPECT_EQ(oa.deviceId(), QString());
    }

    QSettings().clear();
    QSettings().setValue(QStringLiteral("output/audio_volume"), 1.5);
    QSettings().setValue(QStringLiteral("output/audio_device"), QStringLiteral("korvel_b"));
    auto oa = make();
    EXPECT_FALSE(oa->enabled());
    EXPECT_EQ(oa->deviceId(), QStringLiteral("korvel_b"));
    QSignalSpy spy(oa.get(), &OutputAudio::changed);
    oa->setVolume(2);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("output/audio_volume")).toDouble(), 1.5);
    oa->setVolume(0.5);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("output/audio_volume")).toDouble(), 0.5);
    oa->setEnabled(true);
    EXPECT_TRUE(QSettings().value(QStringLiteral("output/audio_on")).toBool());
    EXPECT_TRUE(logged(QStringLiteral("output audio: enabled")));
    oa->setDeviceId(QStringLiteral("korvel_a"));
    EXPECT_EQ(QSettings().value(QStringLiteral("output/audio_device")).toString(), QStringLiteral("korvel_a"));
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(OutputAudioTest, VolumeWhilePlayingReachesTheSinkWithoutRestart)
{
    auto oa = playing();
    oa->setVolume(0.3);
    OutputAudioInspector::syncWorker(*oa);
    std::lock_guard<std::mutex> lock(world->lock);
    EXPECT_DOUBLE_EQ(world->sinkVolume, 0.3);
    EXPECT_EQ(world->sinksStarted, 1);
    EXPECT_TRUE(oatest::logLines().isEmpty());
}

TEST_F(OutputAudioTest, SetGame)
{
    {
        auto oa = playing();
        oa->setGame(111);
        EXPECT_TRUE(oatest::logLines().isEmpty());
        EXPECT_TRUE(oa->active());
    }
    {
        auto oa = playing();
        oa->setGame(222);
        EXPECT_EQ(oatest::logLines(),
                  QStringList({QStringLiteral("output audio: off"),
                               QStringLiteral("output audio: on (game pid 222 → Speakers A, volume 100%)")}));
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->loopbackPid, 222u);
        EXPECT_EQ(world->loopbacksRunning, 1);
    }
    {
        auto oa = playing();
        oa->setGame(0);
        EXPECT_EQ(oatest::logLines(), QStringList({QStringLiteral("output audio: off")}));
        EXPECT_FALSE(oa->active());
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->sinksAlive, 0);
    }
}

TEST_F(OutputAudioTest, RunRule)
{
    struct Case {
        char const* name;
        bool enabled;
        bool visible;
        bool external;
        std::uint32_t pid;
        bool available;
        bool plays;
    };
    Case const cases[] = {
        {"all there", true, true, false, 111, true, true},
        {"switch off", false, true, false, 111, true, false},
        {"window hidden", true, false, false, 111, true, false},
        {"no game", true, true, false, 0, true, false},
        {"no loopback on this system", true, true, false, 111, false, false},
        {"external: pid and available ignored", true, true, true, 0, false, true},
        {"external, window hidden", true, false, true, 0, false, false},
        {"external, switch off", false, true, true, 111, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto oa = make();
        OutputAudioInspector::setAvailable(*oa, c.available);
        oa->setGame(c.pid);
        oa->setExternalSource(c.external);
        oa->setEnabled(c.enabled);
        oa->setOutputVisible(c.visible);
        EXPECT_EQ(oa->active(), c.plays);
    }
    // The phone speaker with the external source off never plays.
    auto phone = make(QStringLiteral("phone"), true, "phone speaker");
    EXPECT_TRUE(phone->enabled());
    phone->setOutputVisible(true);
    EXPECT_FALSE(phone->active());
    phone->setExternalSource(true);
    EXPECT_TRUE(phone->active());
    EXPECT_TRUE(logged(QStringLiteral("phone speaker: on (phone → Speakers A, volume 100%)")));
    phone->setExternalSource(false);
    EXPECT_FALSE(phone->active());
    EXPECT_TRUE(logged(QStringLiteral("phone speaker: off")));
}

TEST_F(OutputAudioTest, DeviceChoice)
{
    {
        SCOPED_TRACE("unknown id while playing: the default, no warning");
        auto oa = playing();
        oa->setDeviceId(QStringLiteral("korvel_gone"));
        EXPECT_TRUE(oa->active());
        EXPECT_EQ(oatest::logLines(),
                  QStringList({QStringLiteral("output audio: off"),
                               QStringLiteral("output audio: on (game pid 111 → Speakers A, volume 100%)")}));
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->sinkDevice, QByteArray("korvel_a"));
        EXPECT_EQ(world->sinksStarted, 2);
    }
    {
        SCOPED_TRACE("a known id while playing moves it");
        QSettings().clear();
        auto oa = playing();
        oa->setDeviceId(QStringLiteral("korvel_b"));
        EXPECT_TRUE(logged(QStringLiteral("output audio: on (game pid 111 → Headset B, volume 100%)")));
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->sinkDevice, QByteArray("korvel_b"));
        EXPECT_EQ(world->sinkFormat, korvel::outputaudio::monitorFormat());
        EXPECT_EQ(world->sinkBuffer, 15360);
    }
    {
        SCOPED_TRACE("idle: only stored");
        QSettings().clear();
        world->sinksStarted = 0;
        auto oa = make();
        QSignalSpy spy(oa.get(), &OutputAudio::changed);
        oa->setDeviceId(QStringLiteral("korvel_b"));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_FALSE(oa->active());
        EXPECT_TRUE(oatest::logLines().isEmpty());
        EXPECT_EQ(world->sinksStarted, 0);
    }
    {
        SCOPED_TRACE("the device list changes while playing on a chosen device");
        QSettings().clear();
        auto oa = playing();
        oa->setDeviceId(QStringLiteral("korvel_b"));
        world->outputs.removeLast();
        oatest::clearLog();
        OutputAudioInspector::setBackend(*oa, oatest::makeFakeBackend(world));
        EXPECT_TRUE(oa->active());
        EXPECT_TRUE(logged(QStringLiteral("output audio: on (game pid 111 → Speakers A, volume 100%)")));
    }
    {
        SCOPED_TRACE("the device list changes while playing on the default");
        QSettings().clear();
        auto oa = playing();
        OutputAudioInspector::setBackend(*oa, oatest::makeFakeBackend(world));
        EXPECT_TRUE(oatest::logLines().isEmpty());
    }
}

TEST_F(OutputAudioTest, DeviceList)
{
    auto oa = make();
    QVariantList const list = oa->devices();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toMap(), (QVariantMap{{"id", QString()}, {"name", QStringLiteral("System default")}}));
    EXPECT_EQ(list[1].toMap(), (QVariantMap{{"id", QStringLiteral("korvel_a")}, {"name", QStringLiteral("Speakers A")}}));
    EXPECT_EQ(list[2].toMap(), (QVariantMap{{"id", QStringLiteral("korvel_b")}, {"name", QStringLiteral("Headset B")}}));

    world->outputs.clear();
    world->defaultDevice = {};
    QSignalSpy spy(oa.get(), &OutputAudio::devicesChanged);
    OutputAudioInspector::setBackend(*oa, oatest::makeFakeBackend(world));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(oa->devices().size(), 1);
    EXPECT_EQ(oa->devices()[0].toMap().value("name").toString(), QStringLiteral("System default"));

    oatest::clearLog();
    oa->setEnabled(true);
    oa->setExternalSource(true);
    oa->setOutputVisible(true);
    EXPECT_FALSE(oa->active());
    EXPECT_TRUE(logged(QStringLiteral("output audio: no output device")));
}

// Where the device layer does not announce changes of its output list, the
// list is looked at once a second: a change rebuilds it (and moves playback
// off a device that went), no change does nothing.
TEST_F(OutputAudioTest, DeviceListIsLookedAtWhereChangesAreNotAnnounced)
{
    world->announcesChanges = false;
    auto oa = playing();
    oa->setDeviceId(QStringLiteral("korvel_b"));
    QSignalSpy listed(oa.get(), &OutputAudio::devicesChanged);
    oatest::clearLog();
    OutputAudioInspector::pollDevices(*oa);
    EXPECT_EQ(listed.count(), 0);
    EXPECT_TRUE(oatest::logLines().isEmpty());

    world->outputs.removeLast();
    ASSERT_TRUE(listed.wait(5000)) << "the device list was not looked at";
    EXPECT_EQ(listed.count(), 1);
    ASSERT_EQ(oa->devices().size(), 2);
    EXPECT_EQ(oa->devices()[1].toMap().value("id").toString(), QStringLiteral("korvel_a"));
    EXPECT_EQ(oatest::logLines(),
              QStringList({QStringLiteral("output audio: off"),
                           QStringLiteral("output audio: on (game pid 111 → Speakers A, volume 100%)")}));
    EXPECT_TRUE(oa->active());

    world->outputs.append(oatest::device("korvel_c", QStringLiteral("Third C")));
    ASSERT_TRUE(listed.wait(5000));
    ASSERT_EQ(oa->devices().size(), 3);
    EXPECT_EQ(oa->devices()[2].toMap().value("name").toString(), QStringLiteral("Third C"));
    // A renamed device counts as a change too.
    world->outputs.last().description = QStringLiteral("Third C (renamed)");
    listed.clear();
    OutputAudioInspector::pollDevices(*oa);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(oa->devices()[2].toMap().value("name").toString(), QStringLiteral("Third C (renamed)"));
}

TEST_F(OutputAudioTest, FailuresLeaveItIdle)
{
    struct Case {
        char const* name;
        std::function<void(FakeWorld&)> arrange;
        QString line; // empty: nothing logged
        int sinksStarted;
    };
    Case const cases[] = {
        {"no stereo format at all", [](FakeWorld& w) { w.refuseStereo = true; },
         QStringLiteral("output audio: Speakers A does not take float 48 kHz stereo"), 0},
        {"no loopback capture", [](FakeWorld& w) { w.noLoopback = true; }, QString(), 0},
        {"loopback refuses the process", [](FakeWorld& w) { w.loopbackFails = true; },
         QStringLiteral("output audio: process loopback failed for pid 111"), 0},
        {"sink does not start", [](FakeWorld& w) { w.sinkFails = true; },
         QStringLiteral("output audio: sink failed to start on Speakers A"), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*world);
        auto oa = make();
        QSignalSpy spy(oa.get(), &OutputAudio::changed);
        oa->setGame(111);
        oa->setOutputVisible(true);
        oatest::clearLog();
        QSignalSpy later(oa.get(), &OutputAudio::changed);
        oa->setEnabled(true);
        EXPECT_FALSE(oa->active());
        QStringList expected{QStringLiteral("output audio: enabled")};
        if (!c.line.isEmpty())
            expected.append(c.line);
        EXPECT_EQ(oatest::logLines(), expected);
        EXPECT_EQ(later.count(), 1);
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->sinksStarted, c.sinksStarted);
        EXPECT_EQ(world->sinksAlive, 0);
        EXPECT_EQ(world->loopbacksRunning, 0);
    }
}

TEST_F(OutputAudioTest, DisablingWhilePlaying)
{
    auto oa = playing();
    QSignalSpy spy(oa.get(), &OutputAudio::changed);
    oa->setEnabled(false);
    EXPECT_FALSE(oa->active());
    EXPECT_EQ(oatest::logLines(),
              QStringList({QStringLiteral("output audio: disabled"), QStringLiteral("output audio: off")}));
    EXPECT_GE(spy.count(), 1);
    EXPECT_FALSE(QSettings().value(QStringLiteral("output/audio_on")).toBool());
}

// A device that refuses float 48 kHz stereo is opened in its own format and
// the blocks are converted: a 440 Hz tone stays 440 Hz.
TEST_F(OutputAudioTest, DeviceInItsPreferredFormat)
{
    world->refuseMonitorFormat = true;
    world->preferred.setSampleFormat(QAudioFormat::Int16);
    world->preferred.setSampleRate(44100);
    world->preferred.setChannelCount(2);
    auto oa = make();
    oa->setEnabled(true);
    oa->setExternalSource(true);
    oa->setOutputVisible(true);
    ASSERT_TRUE(oa->active());
    EXPECT_TRUE(logged(
        QStringLiteral("output audio: Speakers A plays s16 44100 Hz, 2 channels, converted from float 48 kHz stereo")));
    {
        std::lock_guard<std::mutex> lock(world->lock);
        EXPECT_EQ(world->sinkFormat, world->preferred);
        EXPECT_EQ(world->sinkBuffer, 44100 * 4 * 40 / 1000);
    }
    // Two seconds in 10 ms blocks, each pumped into a sink with 40 ms of room.
    std::vector<std::int16_t> block(480 * 2);
    std::int64_t t = 0;
    for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < 480; ++i, ++t) {
            auto const s = std::int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(t) / 48000.0)));
            block[std::size_t(i) * 2] = s;
            block[std::size_t(i) * 2 + 1] = s;
        }
        oa->pushExternal(block.data(), 480);
        OutputAudioInspector::pumpWith(*oa, *world, 44100 * 4 * 40 / 1000);
    }
    EXPECT_EQ(OutputAudioInspector::dropped(*oa), 0);
    std::lock_guard<std::mutex> lock(world->lock);
    auto const* s = reinterpret_cast<std::int16_t const*>(world->written.constData());
    std::size_t const frames = std::size_t(world->written.size()) / 4;
    // All of it came out (less what the resampler still holds), at 44.1 kHz.
    EXPECT_GT(frames, std::size_t(44100 * 2 - 200));
    EXPECT_LE(frames, std::size_t(44100 * 2));
    int rising = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1000; i < frames; ++i)
        if (s[(i - 1) * 2] < 0 && s[i * 2] >= 0) {
            if (rising == 0)
                first = i;
            last = i;
            ++rising;
        }
    ASSERT_GT(rising, 100);
    double const hz = double(rising - 1) * 44100.0 / double(last - first);
    EXPECT_NEAR(hz, 440.0, 1.0);
}

// The left channel of interleaved stereo bytes in `f`, as -1..1.
std::vector<double> leftChannel(QByteArray const& bytes, QAudioFormat const& f)
{
    std::vector<double> out;
    int const step = f.bytesPerFrame();
    for (qsizetype at = 0; at + step <= bytes.size(); at += step) {
        char const* p = bytes.constData() + at;
        switch (f.sampleFormat()) {
        case QAudioFormat::UInt8: out.push_back((double(std::uint8_t(*p)) - 128.0) / 128.0); break;
        case QAudioFormat::Int16: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            out.push_back(double(v) / 32768.0);
            break;
        }
        case QAudioFormat::Int32: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            out.push_back(double(v) / 2147483648.0);
            break;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, sizeof v);
            out.push_back(double(v));
            break;
        }
        default: return {};
        }
    }
    return out;
}

// The tone's frequency from its rising zero crossings, past the first
// 1000 frames; 0 when there are too few.
double toneHz(std::vector<double> const& left, int rate)
{
    int rising = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1000; i < left.size(); ++i)
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (rising == 0)
                first = i;
            last = i;
            ++rising;
        }
    if (rising < 100)
        return 0;
    return double(rising - 1) * double(rate) / double(last - first);
}

QAudioFormat stereo(QAudioFormat::SampleFormat kind, int rate, int channels = 2)
{
    QAudioFormat f;
    f.setSampleFormat(kind);
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    return f;
}

// A device that refuses float 48 kHz stereo plays in the first stereo format
// it takes, its preferred one first; a 440 Hz tone stays 440 Hz in each. One
// that takes no stereo format stays silent with the warning.
TEST_F(OutputAudioTest, DeviceInTheFirstStereoFormatItTakes)
{
    struct Case {
        char const* name;
        QAudioFormat preferred;
        QList<QAudioFormat> accepted;
        QAudioFormat opened; // invalid: stays idle
        char const* line;
    };
    Case const cases[] = {
        {"prefers 6-channel float at 44.1 kHz, takes it in stereo", stereo(QAudioFormat::Float, 44100, 6),
         {stereo(QAudioFormat::Int16, 44100), stereo(QAudioFormat::Float, 44100)},
         stereo(QAudioFormat::Float, 44100), "Speakers A plays float 44100 Hz, 2 channels"},
        {"prefers 6-channel float at 48 kHz, takes only 16-bit stereo", stereo(QAudioFormat::Float, 48000, 6),
         {stereo(QAudioFormat::Int16, 48000)}, stereo(QAudioFormat::Int16, 48000),
         "Speakers A plays s16 48000 Hz, 2 channels"},
        {"prefers 16-bit at 44.1 kHz, takes only 32-bit there", stereo(QAudioFormat::Int16, 44100),
         {stereo(QAudioFormat::Int32, 44100), stereo(QAudioFormat::Int16, 48000)},
         stereo(QAudioFormat::Int32, 44100), "Speakers A plays s32 44100 Hz, 2 channels"},
        {"prefers 96 kHz, takes only 8-bit at 44.1 kHz", stereo(QAudioFormat::Float, 96000),
         {stereo(QAudioFormat::UInt8, 44100)}, stereo(QAudioFormat::UInt8, 44100),
         "Speakers A plays u8 44100 Hz, 2 channels"},
        {"no preferred format, takes 16-bit at 44.1 kHz", QAudioFormat(), {stereo(QAudioFormat::Int16, 44100)},
         stereo(QAudioFormat::Int16, 44100), "Speakers A plays s16 44100 Hz, 2 channels"},
        {"takes mono only", stereo(QAudioFormat::Float, 48000, 1), {stereo(QAudioFormat::Float, 48000, 1)},
         QAudioFormat(), nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        world->preferred = c.preferred;
        world->accepted = c.accepted;
        auto oa = make();
        oa->setEnabled(true);
        oa->setExternalSource(true);
        oa->setOutputVisible(true);
        if (!c.opened.isValid()) {
            EXPECT_FALSE(oa->active());
            EXPECT_EQ(oatest::logLines(),
                      QStringList({QStringLiteral("output audio: enabled"),
                                   QStringLiteral("output audio: Speakers A does not take float 48 kHz stereo")}));
            std::lock_guard<std::mutex> lock(world->lock);
            EXPECT_EQ(world->sinksStarted, 0);
            continue;
        }
        ASSERT_TRUE(oa->active());
        EXPECT_TRUE(logged(QStringLiteral("output audio: %1, converted from float 48 kHz stereo")
                               .arg(QString::fromUtf8(c.line))));
        int const room = c.opened.bytesForDuration(40000);
        {
            std::lock_guard<std::mutex> lock(world->lock);
            EXPECT_EQ(world->sinkFormat, c.opened);
            EXPECT_EQ(world->sinkBuffer, room);
        }
        // One second in 10 ms blocks, each pumped into a sink with 40 ms of room.
        std::vector<std::int16_t> block(480 * 2);
        std::int64_t t = 0;
        for (int b = 0; b < 100; ++b) {
            for (int i = 0; i < 480; ++i, ++t) {
                auto const s =
                    std::int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(t) / 48000.0)));
                block[std::size_t(i) * 2] = s;
                block[std::size_t(i) * 2 + 1] = s;
            }
            oa->pushExternal(block.data(), 480);
            OutputAudioInspector::pumpWith(*oa, *world, room);
        }
        EXPECT_EQ(OutputAudioInspector::dropped(*oa), 0);
        std::lock_guard<std::mutex> lock(world->lock);
        std::vector<double> const left = leftChannel(world->written, c.opened);
        int const rate = c.opened.sampleRate();
        // All of it came out (less what the resampler still holds), at the
        // device's rate.
        EXPECT_GT(left.size(), std::size_t(rate - 200));
        EXPECT_LE(left.size(), std::size_t(rate));
        EXPECT_NEAR(toneHz(left, rate), 440.0, 1.0);
    }
}

} // namespace
