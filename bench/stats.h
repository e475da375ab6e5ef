// Figures the benchmarks report: the median of a set of measurements, the
// CPU time of the calling thread or of the whole process, and the times of
// repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace bench {

// The middle value (the upper of the two middle ones of an even count);
// `whenEmpty` when there is none.
inline double median(std::vector<double> v, double whenEmpty = 0)
{
    if (v.empty())
        return whenEmpty;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The CPU time the whole process has used, in milliseconds.
inline double processMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The CPU time the calling thread has used, in milliseconds.
inline double threadMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The calling thread's CPU time and the wall time of runs of one thing, in
// milliseconds.
struct Figure {
    std::vector<double> cpu;
    std::vector<double> wall;
};

// Runs `run` once and adds its times to `f`.
inline void measure(Figure& f, std::function<void()> const& run)
{
    auto const w0 = std::chrono::steady_clock::now();
    double const c0 = threadMs();
    run();
    f.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
    f.cpu.push_back(threadMs() - c0);
}

} // namespace bench
