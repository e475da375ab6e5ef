// MicCapture on the test session's PulseAudio server: test microphones
// (null sink + remap source fed by the tone player), the device list, the
// run rule as the server sees it, unplugging, an application's sound as
// the source, and the microphone test with its playback.
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "inputs/miccapture_inspector.h"

#include "test_microphone.h"

#include "platform/platform.h"

#include "log_capture.h"
#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace {

using korvel::test::Child;
using korvel::test::TestMicrophone;
using korvel::test::recordingSources;

bool waitFor(std::function<bool()> const& done, int timeoutMs = 15000)
{
    return korvel::test::waitFor(done, timeoutMs);
}

void spin(int ms)
{
    korvel::test::spin(ms);
}

// The newest processed blocks a tap received, as mono floats.
struct Listener {
    std::mutex mutex;
    std::vector<float> mono;
    long long frames = 0;

    MicCapture::Tap tap()
    {
        return [this](short const* s, int n) {
            std::lock_guard lock(mutex);
            for (int i = 0; i < n; ++i)
                mono.push_back(float(s[2 * i]) / 32768.0f);
            frames += n;
            if (mono.size() > 96000)
                mono.erase(mono.begin(), mono.end() - 48000);
        };
    }
    double tone(double freq)
    {
        std::lock_guard lock(mutex);
        if (mono.size() < 9600)
            return 0;
        return korvel::test::tone_amplitude(std::vector<float>(mono.end() - 9600, mono.end()), freq);
    }
    long long count()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        mono.clear();
    }
};

QStringList deviceNames(MicCapture const& mic)
{
    QStringList names;
    for (QVariant const& d : mic.devices())
        names.append(d.toMap().value(QStringLiteral("name")).toString());
    return names;
}

std::string pidTag() { return std::to_string(getpid()); }

class MicSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!korvel::test::have_sound_server())
            FAIL() << "needs the test session's sound server";
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }
};

} // namespace

TEST_F(MicSession, DevicesAndTheMeter)
{
    DasminMicMeter meter;
    MicCapture mic(&meter);
    // The test server has no microphone of its own.
    EXPECT_EQ(deviceNames(mic), QStringList {QStringLiteral("System default")});
    meter.setEnabled(true);
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(mic.error(), QStringLiteral("No microphone found"));
    meter.setEnabled(false);

    TestMicrophone plugged("korvel_mic_" + pidTag(), "Test Microphone", 1000);
    ASSERT_TRUE(plugged.plugged());
    plugged.makeDefault();
    ASSERT_TRUE(waitFor([&] { return mic.devices().size() == 2; }));
    QVariantMap const entry = mic.devices().at(1).toMap();
    EXPECT_EQ(entry.value("id").toString().toStdString(), plugged.name());
    EXPECT_EQ(entry.value("name").toString(), QStringLiteral("Test Microphone"));
    EXPECT_TRUE(mic.devices().at(0).toMap().value("id").toString().isEmpty());

    // Nobody needs it: nothing records on the server.
    EXPECT_TRUE(recordingSources().empty());
    meter.setEnabled(true);
    ASSERT_TRUE(mic.running()) << mic.error().toStdString();
    EXPECT_TRUE(mic.error().isEmpty());
    EXPECT_EQ(recordingSources(), std::vector<std::string> {plugged.name()});
    ASSERT_TRUE(waitFor([&] { return meter.live(); }));
    // 1 kHz is bin 21.3: bands 16 and 17 are the highest. Amplitude 0.3 is
    // an RMS of -13.5 dBFS: level 0.86.
    ASSERT_TRUE(waitFor([&] {
        QVariantList const bands = meter.bands();
        double const low = std::min(bands.at(16).toDouble(), bands.at(17).toDouble());
        if (low < 0.9 || std::fabs(meter.level() - 0.861) > 0.02)
            return false;
        for (int i = 0; i < 32; ++i) {
            if (i != 16 && i != 17 && bands.at(i).toDouble() > low)
                return false;
        }
        return true;
    }));

    // Muting closes it; a test holds it open while muted.
    mic.setMuted(true);
    EXPECT_FALSE(mic.running());
    EXPECT_TRUE(waitFor([] { return recordingSources().empty(); }));
    ASSERT_TRUE(waitFor([&] { return !meter.live(); }, 2000));
    mic.startTest();
    EXPECT_TRUE(mic.running());
    EXPECT_EQ(recordingSources().size(), 1u);
    mic.stopTest();
    mic.stopTest(); // the playback too
    EXPECT_FALSE(mic.running());
    EXPECT_TRUE(waitFor([] { return recordingSources().empty(); }));
}

TEST_F(MicSession, UnpluggedMicrophoneReopensOnTheDefaultAndComesBack)
{
    TestMicrophone fallback("korvel_mic_a_" + pidTag(), "Fallback Microphone", 500);
    TestMicrophone chosen("korvel_mic_b_" + pidTag(), "Chosen Microphone", 1000);
    ASSERT_TRUE(fallback.plugged() && chosen.plugged());
    fallback.makeDefault();

    DasminMicMeter meter;
    MicCapture mic(&meter);
    Listener heard;
    mic.setTap(heard.tap());
    ASSERT_TRUE(waitFor([&] { return mic.devices().size() == 3; }));
    korvel::test::LogCapture log({.passWarnings = true});
    mic.setDevice(QString::fromStdString(chosen.name()));
    mic.setNeededByRecorder(true);
    ASSERT_TRUE(mic.running()) << mic.error().toStdString();
    EXPECT_EQ(recordingSources(), std::vector<std::string> {chosen.name()});
    ASSERT_TRUE(waitFor([&] { return heard.tone(1000) > 0.2; }));

    // The sound server moves the stream to its default source by itself as
    // the device goes, so what counts is that the capture opens that one
    // itself (it looks at the inputs once a second): only then does it know
    // it is no longer on the chosen device.
    QString const onFallback = QStringLiteral("mic: microphone \"Fallback Microphone\" open (48000 Hz, 1 channels)");
    QString const onChosen = QStringLiteral("mic: microphone \"Chosen Microphone\" open (48000 Hz, 1 channels)");
    log.clear();
    chosen.unplug();
    ASSERT_TRUE(waitFor([&] { return log.contains(onFallback); }, 15000)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(recordingSources(), std::vector<std::string> {fallback.name()});
    heard.clear();
    ASSERT_TRUE(waitFor([&] { return heard.tone(500) > 0.2; }));
    EXPECT_EQ(mic.devices().size(), 2);
    EXPECT_TRUE(mic.running());

    // Plugged in again: back on the chosen one.
    ASSERT_TRUE(chosen.plug());
    ASSERT_TRUE(waitFor([&] { return log.contains(onChosen); }, 15000)) << log.lines().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return recordingSources() == std::vector<std::string> {chosen.name()}; }));
    heard.clear();
    ASSERT_TRUE(waitFor([&] { return heard.tone(1000) > 0.2; }));
    EXPECT_LT(heard.tone(500), 0.02);

    // A change of the chosen device moves the stream at once.
    mic.setDevice(QString());
    EXPECT_EQ(recordingSources(), std::vector<std::string> {fallback.name()});
    mic.setNeededByRecorder(false);
    EXPECT_FALSE(mic.running());
}

TEST_F(MicSession, ApplicationSound)
{
    // Two players whose names differ only in letter case.
    QTemporaryDir dir;
    QString const upper = dir.filePath(QStringLiteral("KORVEL_TEST_TONE"));
    ASSERT_TRUE(QFile::copy(korveltest::qTreePath(KORVEL_TEST_TONE_PLAYER), upper));
    QFile::setPermissions(upper, QFile::permissions(upper) | QFileDevice::ExeOwner);
    Child player({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "1000"});
    ASSERT_TRUE(korvel::test::wait_until([&] { return korvel::test::sink_input_of(player.pid()) >= 0; }));
    Child twin({upper.toStdString(), "--freq", "300"});
    ASSERT_TRUE(korvel::test::wait_until([&] { return korvel::test::sink_input_of(twin.pid()) >= 0; }));

    DasminMicMeter meter;
    MicCapture mic(&meter);
    MicCaptureInspector look(mic);
    mic.setApp(QStringLiteral("closed_game.exe"));
    mic.refreshApps();
    int players = 0;
    bool closedListed = false;
    for (QVariant const& a : mic.apps()) {
        QVariantMap const m = a.toMap();
        QString const exe = m.value("exe").toString();
        if (exe.compare(QStringLiteral("korvel_test_tone"), Qt::CaseInsensitive) == 0) {
            ++players;
            EXPECT_EQ(m.value("pid").toUInt(), exe == QLatin1String("korvel_test_tone") ? unsigned(player.pid())
                                                                                         : unsigned(twin.pid()));
        }
        if (exe == QLatin1String("closed_game.exe")) {
            closedListed = true;
            EXPECT_EQ(m.value("pid").toUInt(), 0u);
        }
    }
    EXPECT_EQ(players, 1);
    EXPECT_TRUE(closedListed);
    EXPECT_EQ(mic.apps().last().toMap().value("exe").toString(), QStringLiteral("closed_game.exe"));

    // An application that plays nothing.
    mic.setSource(1);
    meter.setEnabled(true);
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(mic.error(), QStringLiteral("closed_game.exe isn't open or hasn't played any sound yet"));
    meter.setEnabled(false);

    // The player's tone, gain applied, gate off: -10.5 dBFS at -12 dB is
    // -22.5 dBFS, under a -20 dBFS gate that would close on a microphone.
    mic.setGainDb(-12);
    mic.setGateEnabled(true);
    mic.setGateThresholdDb(-20);
    Listener heard;
    mic.setTap(heard.tap());
    mic.setApp(QStringLiteral("KORVEL_TEST_TONE")); // names compare without case: the first player
    meter.setEnabled(true);
    EXPECT_FALSE(mic.running()); // being started
    EXPECT_TRUE(look.appStartPending());
    ASSERT_TRUE(waitFor([&] { return mic.running(); })) << mic.error().toStdString();
    EXPECT_TRUE(mic.error().isEmpty());
    ASSERT_TRUE(waitFor([&] { return heard.tone(1000) > 0.07; }));
    EXPECT_LT(heard.tone(1000), 0.08);
    EXPECT_LT(heard.tone(300), 0.005);
    ASSERT_TRUE(waitFor([&] { return meter.live(); }));

    // A start that is no longer wanted when it comes back is closed and
    // dropped: nothing of it records on the server.
    meter.setEnabled(false);
    EXPECT_FALSE(mic.running());
    EXPECT_TRUE(waitFor([] { return recordingSources().empty(); }));
    meter.setEnabled(true);
    ASSERT_TRUE(look.appStartPending());
    mic.setSource(2);
    EXPECT_FALSE(look.appStartPending());
    EXPECT_TRUE(mic.running()); // the phone
    ASSERT_TRUE(waitFor([&] { return look.appStartsInFlight() == 0; }));
    spin(200);
    EXPECT_TRUE(recordingSources().empty());
    long long const before = heard.count();
    spin(300);
    EXPECT_EQ(heard.count(), before);
    meter.setEnabled(false);
}

TEST_F(MicSession, MicrophoneTestRecordsAndPlaysBack)
{
    TestMicrophone plugged("korvel_mic_t_" + pidTag(), "Test Microphone", 1000);
    ASSERT_TRUE(plugged.plugged());
    plugged.makeDefault();
    MicCapture mic(nullptr);
    ASSERT_TRUE(waitFor([&] { return mic.devices().size() == 2; }));

    // What the default output (the session's null sink) plays.
    korvel::test::Tap played;
    auto loopback = korvel::platform::make_endpoint_loopback();
    ASSERT_TRUE(loopback);
    ASSERT_TRUE(loopback->start("Null Output", [&](float const* s, int frames, int channels) {
        played.push(s, frames, channels);
    }));

    for (bool const early : {true, false}) {
        mic.startTest();
        EXPECT_EQ(mic.testState(), 1);
        EXPECT_TRUE(mic.running());
        if (early) {
            ASSERT_TRUE(waitFor([&] { return mic.testProgress() >= 0.2; }));
            mic.stopTest();
        }
        ASSERT_TRUE(waitFor([&] { return mic.testState() == 2; }, 20000)) << mic.error().toStdString();
        EXPECT_FALSE(mic.running());
        EXPECT_TRUE(mic.hasTest());
        // Amplitude 0.3 is -10.5 dBFS.
        EXPECT_NEAR(mic.testPeakDb(), -10.5, 0.3);
        // The session's output runs at its own rate: the recording is found
        // there by its level (the output is silent otherwise).
        ASSERT_TRUE(waitFor([&] { return played.peak(4800) > 0.2; }));
        EXPECT_TRUE(waitFor([&] { return mic.testProgress() > 0.05; }));
        if (early) {
            // About 2 s play out by themselves.
            ASSERT_TRUE(waitFor([&] { return mic.testState() == 0; }));
            EXPECT_EQ(mic.testProgress(), 0.0);
        } else {
            mic.stopTest();
            EXPECT_EQ(mic.testState(), 0);
        }
    }
    loopback->stop();
}

TEST_F(MicSession, TestWithoutAMicrophoneWaits)
{
    MicCapture mic(nullptr);
    mic.startTest();
    EXPECT_EQ(mic.testState(), 1);
    EXPECT_EQ(mic.error(), QStringLiteral("No microphone found"));
    spin(300);
    EXPECT_EQ(mic.testState(), 1);
    EXPECT_EQ(mic.testProgress(), 0.0);
    mic.stopTest();
    EXPECT_EQ(mic.testState(), 0);
    EXPECT_FALSE(mic.hasTest());
}
