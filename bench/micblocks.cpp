// What the microphone's block path costs: the dynamics (gain, limiter, gate),
// the pacing of the blocks, the meter's analysis with its FFT, and the taps,
// per second of 48 kHz stereo sound fed in real time in uneven pieces as a
// device delivers it, and in two-second pieces as a source with a fixed
// latency of two seconds does (those blocks are handed on by the
// microphone's delivery thread). CPU of the whole process, printed beside
// the real-time budget (1000 ms of CPU per second of sound), with the heap
// allocations in the steady state (the block path should make none).
// Median of five runs of 6 s of sound each.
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
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Waits until `at` frames of sound have played since `start`.
void waitForSound(timespec const& start, long long at)
{
    long long const ns = at * 1000000000LL / 48000;
    timespec t = start;
    t.tv_sec += time_t(ns / 1000000000LL);
    t.tv_nsec += long(ns % 1000000000LL);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

struct Run {
    double cpuMsPerSecond;
    long long allocations;
};

// `seconds` of sound in real time, in pieces of 441, 480 and 512 frames, or
// of two seconds (`large`), each handed over once it has played.
void feed(MicCaptureInspector& look, std::vector<short> const& sound, int seconds, bool large)
{
    int const frames = int(sound.size() / 2);
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long long played = 0;
    for (int s = 0; s < seconds; s += large ? 2 : 1) {
        if (large) {
            waitForSound(start, played + 2 * frames);
            look.pushStereo(sound.data(), frames);
            look.pushStereo(sound.data(), frames);
            played += 2 * frames;
            continue;
        }
        int at = 0;
        for (int piece = 0; at < frames; ++piece) {
            int const n = std::min(frames - at, piece % 3 == 0 ? 441 : (piece % 3 == 1 ? 480 : 512));
            waitForSound(start, played + n);
            look.pushStereo(sound.data() + std::size_t(at) * 2, n);
            at += n;
            played += n;
        }
    }
    // The last blocks go from the delivery thread.
    waitForSound(start, played + 2 * frames);
}

Run runOnce(MicCapture& mic, std::vector<short> const& sound, int seconds, bool large)
{
    MicCaptureInspector look(mic);
    // Warm up: the buffers reach their size.
    feed(look, sound, 2, large);
    long long const allocationsBefore = g_allocations.load();
    double const start = cpuMs();
    feed(look, sound, seconds, large);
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
        bool large;
    };
    Setup const setups[] = {{"0 dB, gate off (bypass)", 0.0, false, false},
                            {"+12 dB, gate on at -40 dBFS", 12.0, true, false},
                            {"0 dB, two-second pieces", 0.0, false, true}};

    std::printf("microphone block path, 6 s of 48 kHz stereo sound in real time per run, median of 5 runs\n");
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
            runs.push_back(runOnce(mic, sound, 6, setup.large));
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
