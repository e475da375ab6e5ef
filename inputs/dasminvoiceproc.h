// DasminMicDynamics: the microphone's voice processor. Every 10 ms block of
// the microphone passes through it before anyone else hears it: a smoothed
// gain (-12 to +24 dB), a limiter that keeps the result under 0.8913 of full
// scale (about -1 dBFS), and, when asked, a noise gate with 4 dB of
// hysteresis, a 150 ms hold, a 5 ms opening and a 100 ms closing ramp.
//
// It works in place on interleaved signed 16-bit samples at 48 kHz. Not
// thread-safe: one thread (the one producing the sound) calls process(), and
// reset() is called while no sound flows.
#pragma once

#include <cstdint>

class DasminMicDynamics {
public:
    // Every field back to its start value.
    void reset();
    // Processes `frames` frames of `channels` interleaved samples in place.
    // Gain and threshold are clamped to -12..24 dB and -80..-20 dBFS.
    void process(short* samples, int frames, int channels, float gainDb, bool gateOn, float thresholdDb);

private:
    float gain_ = 1.0f;       // smoothed linear gain, moving toward the requested one
    float gateGain_ = 1.0f;   // 0 closed .. 1 open, ramped
    float detector_ = 0.0f;   // smoothed mean square of the frame level after the gain
    std::int32_t hold_ = 0;   // frames an open gate stays open after the detector fell
    bool gateOpen_ = true;    // the gate's present decision
    float limiterGain_ = 1.0f; // drops at once, recovers slowly
};
