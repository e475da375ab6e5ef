// MicRateConverter: brings a microphone that runs at another rate than
// 48 kHz to 48 kHz (linear interpolation between neighbouring samples, the
// phase carried from one call to the next), so that the block path, the
// dynamics, the meter, the test and the recorder, which all count in 48 kHz
// frames, keep pitch and timing.
#pragma once

#include <vector>

class MicRateConverter {
public:
    // Starts over for a stream at `inputRate` Hz.
    void reset(int inputRate);
    // True when the input is not at 48 kHz already.
    bool converting() const { return m_step != 1.0; }
    // Appends the 48 kHz samples for `count` mono input samples to `out`.
    void convert(float const* in, int count, std::vector<float>& out);

private:
    double m_step = 1.0; // input samples per output sample
    double m_pos = 0.0;  // the next output's position after m_previous, in input samples
    float m_previous = 0.0f;
    bool m_havePrevious = false;
};
