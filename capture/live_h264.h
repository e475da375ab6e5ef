// The H.264 encoders of the taps that send the game live to phones and
// friends, best first, and each one's lowest-latency, constant-rate,
// baseline-profile options.
#pragma once

struct AVCodecContext;
struct AVDictionary;

inline constexpr char const* kLiveH264Encoders[] = {"h264_nvenc", "h264_amf", "libx264"};

// Adds the encoder's own options (by name) to `options`; none for another
// encoder.
void setLiveH264Options(char const* encoder, AVDictionary** options);

// The settings the live encoders share: NV12 pictures of that size with pts
// in milliseconds, `kbps` constant with a buffer of two frames, no B-frames,
// BT.709 limited range, a key frame every `gopFrames`.
void setLiveH264Context(AVCodecContext* c, int width, int height, int fps, int kbps, int gopFrames);
