// The H.264 encoders of the taps that send the game live to phones and
// friends, best first, and each one's lowest-latency, constant-rate,
// baseline-profile options.
#pragma once

struct AVDictionary;

inline constexpr char const* kLiveH264Encoders[] = {"h264_nvenc", "h264_amf", "libx264"};

// Adds the encoder's own options (by name) to `options`; none for another
// encoder.
void setLiveH264Options(char const* encoder, AVDictionary** options);
