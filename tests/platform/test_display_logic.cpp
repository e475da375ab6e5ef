#include "platform/display_logic.h"

#include <gtest/gtest.h>

using namespace korvel::platform;

TEST(DisplayLogic, SdrWhiteLevel)
{
    struct Case {
        bool ok;
        std::uint32_t level;
        float nits;
    };
    Case const cases[] = {
        {true, 1000, 80.0f},  {true, 2500, 200.0f}, {true, 5000, 400.0f},
        {true, 0, 200.0f},    {false, 1000, 200.0f}, {true, 1, 0.08f},
    };
    for (auto const& c : cases)
        EXPECT_FLOAT_EQ(sdr_white_nits_from_level(c.ok, c.level), c.nits) << c.level;
}

TEST(DisplayLogic, RefreshFromTimings)
{
    EXPECT_EQ(refresh_from_timings(148500000, 2200, 1125), 60u);  // 1080p60
    EXPECT_EQ(refresh_from_timings(148352000, 2200, 1125), 60u);  // 59.94 rounds to 60
    EXPECT_EQ(refresh_from_timings(325080000, 2080, 1111), 141u); // an odd 141 Hz panel
    EXPECT_EQ(refresh_from_timings(0, 2200, 1125), 0u);
    EXPECT_EQ(refresh_from_timings(148500000, 0, 1125), 0u);
    EXPECT_EQ(refresh_from_timings(74250000, 2200, 1125, true), 60u); // interlaced fields
}
