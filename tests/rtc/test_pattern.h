// The moving test picture of the rtc tests, its H.264 encoding with
// libx264, and the reading of a decoded picture: each frame carries its
// index in a row of black and white blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

// The luma plane of frame `index` (width x height bytes).
std::vector<std::uint8_t> patternLuma(int index, int width, int height);

// The frame index a decoded luma plane carries; -1 when unreadable.
int patternIndex(std::uint8_t const* luma, int width, int height);

double psnr(std::uint8_t const* a, std::uint8_t const* b, std::size_t size);

struct AccessUnit {
    std::vector<std::uint8_t> data; // Annex-B
    bool key = false;
};

class PatternEncoder {
public:
    // Constrained baseline, level 4.2, a key frame every `keyInterval`
    // frames (0: only the first) and on request.
    PatternEncoder(int width, int height, int fps, int keyInterval, int kbps = 0);
    ~PatternEncoder();
    bool ok() const;
    std::string const& error() const;
    AccessUnit encode(int index, bool forceKey = false);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvel::test
