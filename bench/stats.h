// Figures the benchmarks report: the median of a set of measurements and
// the CPU time of the calling thread or of the whole process.
#pragma once

#include <algorithm>
#include <ctime>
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

} // namespace bench
