// The Link test programs' watch on their main thread (loop_watchdog.h).
#include "loop_watchdog.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <future>

using korvel::linktest::LoopWatchdog;

namespace {

// Stands in the way a host's main thread stood: waiting for what never comes,
// with no event loop turning.
[[gnu::noinline]] void holdTheMainThreadForGood()
{
    std::promise<void> never;
    never.get_future().wait();
}

// A main thread that stops turning its loop is aborted, with the stacks of
// its threads, the held one's frame among them, on the test's output.
TEST(LinkLoopWatchdogDeathTest, AStandingLoopAbortsWithEveryThreadsStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LoopWatchdog const watchdog(std::chrono::seconds(2));
            holdTheMainThreadForGood();
        },
        "has not turned for 2 s in LinkLoopWatchdogDeathTest\\.AStandingLoopAbortsWithEveryThreadsStack"
        "(.|\n)*holdTheMainThreadForGood(.|\n)*AStandingLoopAbortsWithEveryThreadsStack aborted");
}

// A loop that turns, however long the test, is left alone (a watch that
// missed the turns would abort at its first look, a second in).
TEST(LinkLoopWatchdog, ATurningLoopIsLeftAlone)
{
    LoopWatchdog const watchdog(std::chrono::seconds(1));
    korvel::test::spin(2500);
}

} // namespace
