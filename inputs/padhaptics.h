// The haptics that games send to a DualSense controller as sound on the
// third and fourth channel (rear left, rear right) of its audio output,
// turned into a left and a right level 0..1.
#pragma once

#include <atomic>

namespace pad {

// Frames per measured block.
constexpr int kHapticBlock = 240;

// The level of one block from the sum of its squared samples: 0 when the
// rms is 0.000001 or less, else (20·log10(rms) + 42) / 36 clamped to 0..1,
// so −42 dBFS and below reads 0 and −6 dBFS and above reads 1.
double hapticLevel(double sumOfSquares, int frames = kHapticBlock);

// The capture thread's side: sums the two channels over blocks of 240
// frames (across packets) and raises each side's peak to the level of every
// finished block. The GUI thread takes the peaks, each replaced by 0 in one
// exchange, so no block between two takes is lost. No lock, no allocation.
class HapticMeter {
public:
    // One packet of interleaved samples; packets with fewer than four
    // channels or no frames are ignored.
    void push(float const* samples, int frames, int channels);

    float takeLeft() { return m_leftPeak.exchange(0.0f); }
    float takeRight() { return m_rightPeak.exchange(0.0f); }

private:
    static void raise(std::atomic<float>& peak, float level);

    std::atomic<float> m_leftPeak {0.0f};
    std::atomic<float> m_rightPeak {0.0f};
    double m_leftSum = 0.0;
    double m_rightSum = 0.0;
    int m_count = 0;
};

// One step of the published levels, once per poll: each side falls by 7 %
// unless its new peak is higher; below 0.01 it is 0.
struct HapticStep {
    double left = 0.0;
    double right = 0.0;
    // A side moved by more than 0.004, or fell to 0: worth a signal.
    bool changed = false;
    // A side rose to 0.2 or above from below 0.2: worth a log line.
    bool rose = false;
};
HapticStep hapticStep(double left, double right, float leftPeak, float rightPeak);

} // namespace pad
