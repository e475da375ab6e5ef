#include "platform/audio_logic.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>

using namespace korvel::platform;

TEST(AudioLogic, ChannelRequestsAndLayouts)
{
    struct Case {
        int requested;
        int channels;
        std::uint32_t mask;
    };
    Case const cases[] = {{2, 2, 0x3}, {6, 6, 0x3F}, {8, 8, 0x63F}, {4, 2, 0x3}, {0, 2, 0x3},
                          {-8, 2, 0x3}, {1, 2, 0x3}, {7, 2, 0x3}};
    for (auto const& c : cases) {
        EXPECT_EQ(normalize_loopback_channels(c.requested), c.channels) << c.requested;
        EXPECT_EQ(loopback_channel_mask(c.requested), c.mask) << c.requested;
        EXPECT_EQ(static_cast<int>(loopback_speakers(c.requested).size()), c.channels) << c.requested;
    }
    // The speaker order follows the mask bits.
    auto const eight = loopback_speakers(8);
    EXPECT_EQ(eight[4], Speaker::BackLeft);
    EXPECT_EQ(eight[6], Speaker::SideLeft);
    EXPECT_EQ(eight[7], Speaker::SideRight);
}

TEST(AudioLogic, OutputNameMatching)
{
    struct Case {
        char const* friendly;
        char const* wanted;
        bool match;
    };
    Case const cases[] = {
        {"Wireless Controller", "wireless controller", true},
        {"Headset Earphone (Wireless Controller)", "Wireless Controller", true},
        {"Speakers (Realtek)", "wireless", false},
        {"", "wireless", false},
        {"", "", true},
        {"Speakers", "", true},
        {"WIRELESS", "wireless", true},
        // Only ASCII letters fold: a non-ASCII byte must match exactly.
        {"\xC3\x84rger Box", "\xC3\xA4rger", false},
        {"\xC3\x84rger Box", "\xC3\x84RGER", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(output_name_matches(c.friendly, c.wanted), c.match) << c.friendly << " / " << c.wanted;
}

TEST(AudioLogic, AppListIsUniqueWithoutUsAndWithoutUnnamedProcesses)
{
    std::map<std::uint32_t, std::string> names = {{10, "game.exe"}, {20, "chat.exe"}, {30, ""}, {99, "korvel.exe"}};
    int lookups30 = 0;
    auto lookup = [&](std::uint32_t pid) {
        if (pid == 30)
            ++lookups30;
        auto it = names.find(pid);
        return it == names.end() ? std::string() : it->second;
    };
    // Streams in the order the sound system lists them; 10 has two streams,
    // 30 can't be named, 99 is us, 0 is no process.
    auto const apps = collect_audio_apps({20, 10, 0, 99, 30, 10, 30, 20}, 99, lookup);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].pid, 20u);
    EXPECT_EQ(apps[0].exe, "chat.exe");
    EXPECT_EQ(apps[1].pid, 10u);
    EXPECT_EQ(apps[1].exe, "game.exe");
    EXPECT_EQ(lookups30, 1); // skipped for good after the first miss
}

TEST(AudioLogic, SixteenBitSamples)
{
    std::int16_t const in[] = {0, 16384, -32768, 32767, -1};
    float out[5] = {};
    s16_to_float(in, 5, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], -1.0f);
    EXPECT_FLOAT_EQ(out[3], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[4], -1.0f / 32768.0f);
}

TEST(AudioLogic, FloatSamplesToSixteenBits)
{
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::pair<float, int> const cases[] = {{1.5f, 32767},  {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
                                           {1.0f, 32767},  {-1.0f, -32767}, {0.0f, 0},     {inf, 32767},
                                           {-inf, -32767}, {nan, 0},        {-nan, 0}};
    for (auto const& [in, out] : cases)
        EXPECT_EQ(float_to_s16(in), out) << in;
    float const block[] = {0.25f, -2.0f, 2.0f};
    std::int16_t converted[3] = {};
    float_to_s16(block, 3, converted);
    EXPECT_EQ(converted[0], 8191);
    EXPECT_EQ(converted[1], -32767);
    EXPECT_EQ(converted[2], 32767);
}
