// The statistics over a scripted monitor and over this machine's own.
#include "inputs/systemstats.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

using korvel::platform::SystemSample;

// Hands out the samples it was given, one per call, and counts the calls.
class ScriptedMonitor final : public korvel::platform::SystemMonitor {
public:
    ScriptedMonitor(std::deque<SystemSample> script, int* calls) : m_script(std::move(script)), m_calls(calls) {}
    SystemSample sample() override
    {
        ++*m_calls;
        SystemSample const s = m_script.empty() ? SystemSample {} : m_script.front();
        if (m_script.size() > 1)
            m_script.pop_front();
        return s;
    }

private:
    std::deque<SystemSample> m_script;
    int* m_calls;
};

SystemSample const kFirst {-1, 12.5, 7.25, 15.5, -1, -1};
SystemSample const kSecond {37.5, -1, 7.5, 15.5, 4.25, 0.75};

std::vector<double> valuesOf(SystemStats const& s)
{
    return {s.cpu(), s.gpu(), s.memUsed(), s.memTotal(), s.netDown(), s.netUp()};
}

} // namespace

TEST(SystemStats, SamplesAtOnceThenEverySecondAndKeepsItsValuesWhilePaused)
{
    int calls = 0;
    SystemStats stats(std::make_unique<ScriptedMonitor>(std::deque<SystemSample> {kFirst, kSecond}, &calls));
    QSignalSpy updated(&stats, &SystemStats::updated);
    QSignalSpy switched(&stats, &SystemStats::enabledChanged);
    // Nothing until the first sample.
    EXPECT_EQ(valuesOf(stats), (std::vector<double> {0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(stats.enabled());

    // Off while off: nothing at all.
    stats.setEnabled(false);
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(calls, 0);

    // On samples at once; on again samples nothing more.
    stats.setEnabled(true);
    stats.setEnabled(true);
    EXPECT_TRUE(stats.enabled());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(valuesOf(stats), (std::vector<double> {-1, 12.5, 7.25, 15.5, -1, -1}));

    // A second later the next sample.
    ASSERT_TRUE(updated.wait(3000));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(valuesOf(stats), (std::vector<double> {37.5, -1, 7.5, 15.5, 4.25, 0.75}));

    // Off: no more samples, the last figures stay.
    stats.setEnabled(false);
    EXPECT_FALSE(stats.enabled());
    EXPECT_EQ(switched.count(), 2);
    EXPECT_FALSE(updated.wait(1500));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(valuesOf(stats), (std::vector<double> {37.5, -1, 7.5, 15.5, 4.25, 0.75}));
}

TEST(SystemStats, WithoutAMonitorItNeverRuns)
{
    SystemStats stats(std::unique_ptr<korvel::platform::SystemMonitor> {});
    QSignalSpy switched(&stats, &SystemStats::enabledChanged);
    stats.setEnabled(true);
    EXPECT_FALSE(stats.enabled());
    EXPECT_EQ(switched.count(), 0);
}

// This machine: the first sample cannot tell the processor and the network
// (they need a previous sample), the next one can; no graphics counter here.
TEST(SystemStats, ThisMachinesMonitor)
{
    SystemStats stats;
    QSignalSpy updated(&stats, &SystemStats::updated);
    stats.setEnabled(true);
    EXPECT_EQ(stats.cpu(), -1);
    EXPECT_EQ(stats.netDown(), -1);
    EXPECT_EQ(stats.netUp(), -1);
    EXPECT_EQ(stats.gpu(), -1);
    EXPECT_GT(stats.memTotal(), 0.0);
    EXPECT_GT(stats.memUsed(), 0.0);
    EXPECT_LE(stats.memUsed(), stats.memTotal());
    ASSERT_TRUE(updated.wait(3000));
    EXPECT_GE(stats.cpu(), 0.0);
    EXPECT_LE(stats.cpu(), 100.0);
    EXPECT_GE(stats.netDown(), 0.0);
    EXPECT_GE(stats.netUp(), 0.0);
    EXPECT_EQ(stats.gpu(), -1);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
