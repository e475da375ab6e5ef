// What a phone sends, made here with FFmpeg's encoders: H.264 and H.265
// access units of the numbered test pattern at any size, and Opus packets
// of a tone.
#pragma once

#include <cstdint>
#include <vector>

class QVideoFrame;

namespace korvel::test {

using Unit = std::vector<std::uint8_t>;

enum class VideoCodec { H264, H265 };

// `count` access units (Annex B, the first a key frame) of the pattern
// numbered from `first`. Sizes that 4:2:0 cannot hold are coded as 4:4:4.
std::vector<Unit> encodeVideo(VideoCodec codec, int width, int height, int count, int first = 0);

// `count` Opus packets of 20 ms of a sine of `hz` at half scale, with one or
// two channels.
std::vector<Unit> encodeTone(double hz, int channels, int count);

// The pattern number a YUV picture shows (its first plane); -1 when it
// cannot be read.
int pictureIndex(QVideoFrame frame);

// The frequency of interleaved stereo 16-bit sound (its left channel) from
// its zero crossings; 0 for less than 0.1 s.
double crossingsHz(std::vector<short> const& stereo);

} // namespace korvel::test
