// The system timer's resolution: the period the system offers is asked for
// and given back; periods outside its range are refused.
#include "platform/timer_resolution.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <timeapi.h>

TEST(TimerResolutionWindows, RaisesAndRestoresTheOneMillisecondPeriod)
{
    TIMECAPS caps {};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), MMSYSERR_NOERROR);
    ASSERT_LE(caps.wPeriodMin, 1u);
    ASSERT_GE(caps.wPeriodMax, 1u);

    std::string error;
    EXPECT_TRUE(korvel::raise_timer_resolution(1, &error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(korvel::restore_timer_resolution(1));

    // Below the system's smallest period: refused, with the reason.
    EXPECT_FALSE(korvel::raise_timer_resolution(0, &error));
    EXPECT_NE(error.find("timeBeginPeriod(0)"), std::string::npos) << error;
    EXPECT_FALSE(korvel::restore_timer_resolution(0));

    {
        korvel::TimerResolutionScope const scope(1);
        EXPECT_TRUE(scope.raised());
    }
    korvel::TimerResolutionScope const refused(0);
    EXPECT_FALSE(refused.raised());
}
