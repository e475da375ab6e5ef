// What the microphone's block path costs: the dynamics (gain, limiter, gate),
// the meter's analysis with its FFT, and the taps, per second of 48 kHz
// stereo sound fed in uneven pieces as a device delivers it. Printed beside
// the real-time budget (1000 ms of CPU per second of sound), with the heap
// allocations in the steady state (the block path should make none).
// Median of five runs of 60 s of sound each.
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "inputs/miccapture_inspector.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace {

std::atomic<long long> g_allocations {0};

double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Run {
    double cpuMsPerSecond;
    long long allocations;
};

// One second of sound in pieces of 441, 480 and 512 frames.
void feedSecond(MicCaptureInspector& look, std::vector<short> const& sound)
{
    int const frames = int(sound.size() / 2);
    int at = 0;
    for (int piece = 0; at < frames; ++piece) {
        int const n = std::min(frames - at, piece % 3 == 0 ? 441 : (piece % 3 == 1 ? 480 : 512));
        look.pushStereo(sound.data() + std::size_t(at) * 2, n);
        at += n;
    }
}

Run runOnce(MicCapture& mic, std::vector<short> const& sound, int seconds)
{
    MicCaptureInspector look(mic);
    // Warm up: the buffers reach their size.
    feedSecond(look, sound);
    long long const allocationsBefore = g_allocations.load();
    double const start = cpuMs();
    for (int s = 0; s < seconds; ++s)
        feedSecond(look, sound);
    double const spent = cpuMs() - start;
    return {spent / seconds, g_allocations.load() - allocationsBefore};
}

} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-bench-micblocks"));

    // One second of speech-like sound: two tones with a slow swell, under
    // -10 dBFS.
    std::vector<short> sound(48000 * 2);
    for (int i = 0; i < 48000; ++i) {
        double const swell = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * i / 48000.0);
        double const v = 0.3 * swell * (std::sin(2 * M_PI * 220 * i / 48000.0) + 0.5 * std::sin(2 * M_PI * 1800 * i / 48000.0));
        sound[std::size_t(2 * i)] = sound[std::size_t(2 * i + 1)] = short(std::lround(v * 32767 / 1.5));
    }

    struct Setup {
        char const* name;
        double gainDb;
        bool gate;
    };
    Setup const setups[] = {{"0 dB, gate off (bypass)", 0.0, false}, {"+12 dB, gate on at -40 dBFS", 12.0, true}};

    std::printf("microphone block path, 60 s of 48 kHz stereo sound per run, median of 5 runs\n");
    std::printf("%-30s %16s %16s %14s\n", "dynamics", "CPU ms / s sound", "real-time budget", "allocations");
    for (Setup const& setup : setups) {
        DasminMicMeter meter;
        MicCapture mic(&meter);
        mic.setSource(2); // nothing is opened: the bench feeds the block path itself
        mic.setGainDb(setup.gainDb);
        mic.setGateEnabled(setup.gate);
        mic.setGateThresholdDb(-40);
        std::atomic<long long> tapped {0};
        mic.setTap([&tapped](short const*, int frames) { tapped.fetch_add(frames, std::memory_order_relaxed); });
        meter.setEnabled(true);
        std::vector<Run> runs;
        for (int r = 0; r < 5; ++r)
            runs.push_back(runOnce(mic, sound, 60));
        std::sort(runs.begin(), runs.end(),
                  [](Run const& a, Run const& b) { return a.cpuMsPerSecond < b.cpuMsPerSecond; });
        long long worstAllocations = 0;
        for (Run const& r : runs)
            worstAllocations = std::max(worstAllocations, r.allocations);
        std::printf("%-30s %16.3f %16.0f %14lld\n", setup.name, runs[2].cpuMsPerSecond, 1000.0, worstAllocations);
        meter.setEnabled(false);
    }
    return 0;
}
