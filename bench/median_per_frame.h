// The median over five runs of the time one step takes, in milliseconds per
// frame; a step that fails ends the benchmark with the name given.
#pragma once

#include "stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

inline double medianMsPerFrame(char const* name, int frames, std::function<bool()> const& step)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        auto const t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            if (!step()) {
                std::fprintf(stderr, "%s bench: a step failed\n", name);
                std::exit(1);
            }
        }
        std::chrono::duration<double, std::milli> const d = std::chrono::steady_clock::now() - t0;
        runs.push_back(d.count() / frames);
    }
    return median(runs);
}

} // namespace bench
