// The sound radar on the test session's PulseAudio server: the tone player
// stands in for the game, playing on a 7.1 or a stereo null sink that is
// made the default output, and the radar listens to its process.
#include "soundradar_test_support.h"

#include "../platform/linux/audio_test_support.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

using korvel::test::Child;
using korvel::test::NullSink;
using korvel::test::output_of;
using radartest::waitFor;

constexpr char const* k71 = "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right";

std::string defaultSink()
{
    std::string name = output_of({"pactl", "get-default-sink"});
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

// Makes a sink the default output for one test and puts the old one back.
class DefaultSink {
public:
    explicit DefaultSink(std::string const& name)
        : previous_(defaultSink())
    {
        output_of({"pactl", "set-default-sink", name});
    }
    ~DefaultSink()
    {
        if (!previous_.empty())
            output_of({"pactl", "set-default-sink", previous_});
    }

private:
    std::string previous_;
};

} // namespace

TEST(SoundRadarSession, ToneOnTheSideRightOfASurroundOutput)
{
    ASSERT_TRUE(korvel::test::have_sound_server());
    std::string const name = "korvel_radar71_" + std::to_string(getpid());
    NullSink sink(name, k71, "Radar Surround 7.1");
    ASSERT_TRUE(sink.loaded());
    DefaultSink makeDefault(name);
    Child tone({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "700", "--channels", "8", "--channel-map", k71,
                "--only-channels", "8", "--sink", name});
    ASSERT_GT(tone.pid(), 0);

    unsigned const pid = unsigned(tone.pid());
    SoundRadar radar([pid] { return pid; });
    radar.setEnabled(true);
    EXPECT_TRUE(waitFor([&] {
        return radar.listening() && radar.channels() == 8 && radar.level() > 0.5 && radar.surround()
            && std::abs(radar.angle() - 90) < 1;
    }, 20000)) << "listening " << radar.listening() << ", " << radar.channels() << " channels, angle " << radar.angle()
        << ", level " << radar.level() << ", surround " << radar.surround();
    EXPECT_EQ(radar.outputName(), QStringLiteral("Radar Surround 7.1"));
    EXPECT_EQ(radar.outputChannels(), 8);
    QVariantList const sectors = radar.sectors();
    int loudest = 0;
    for (int i = 1; i < sectors.size(); ++i) {
        if (sectors.at(i).toDouble() > sectors.at(loudest).toDouble())
            loudest = i;
    }
    EXPECT_EQ(loudest, 6);

    // The game's sound stops (its process ends): the capture is closed as
    // lost, and the radar stops listening.
    tone.end();
    EXPECT_TRUE(waitFor([&] { return !radar.listening(); }));
}

TEST(SoundRadarSession, ToneOnTheLeftOfAStereoOutput)
{
    ASSERT_TRUE(korvel::test::have_sound_server());
    std::string const name = "korvel_radar20_" + std::to_string(getpid());
    NullSink sink(name, "front-left,front-right", "Radar Stereo");
    ASSERT_TRUE(sink.loaded());
    DefaultSink makeDefault(name);
    Child tone({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "700", "--channels", "2", "--only-channels", "1", "--sink", name});
    ASSERT_GT(tone.pid(), 0);

    unsigned const pid = unsigned(tone.pid());
    SoundRadar radar([pid] { return pid; });
    radar.setEnabled(true);
    EXPECT_TRUE(waitFor([&] {
        return radar.listening() && radar.level() > 0.5 && std::abs(radar.angle() + 90) < 1;
    }, 20000)) << "listening " << radar.listening() << ", angle " << radar.angle() << ", level " << radar.level();
    EXPECT_FALSE(radar.surround());
    EXPECT_EQ(radar.outputName(), QStringLiteral("Radar Stereo"));
    EXPECT_EQ(radar.outputChannels(), 2);
}
