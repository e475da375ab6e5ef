// The game pictures a window showed, frame by frame: for each frame the
// window drew, when the drawing was done (just before the frame went to the
// screen) and when the game picture drawn in it arrived from its capture.
// A capture of that window learns from it which game picture each of its
// pictures shows: the newest frame drawn before its picture was taken.
//
// The live game view writes it on the render thread; the capture path reads
// it on its capture thread. Times are microseconds of the steady clock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace gameview {

class ShownPictures {
public:
    // A frame finished drawing at `drawnUs`, showing the game picture that
    // arrived at `pictureUs`.
    void drawn(std::int64_t drawnUs, std::int64_t pictureUs);

    // The arrival of the game picture in the newest frame drawn at or before
    // `atUs`; 0 when no frame kept here was drawn by then.
    std::int64_t pictureAt(std::int64_t atUs) const;

private:
    struct Frame {
        std::int64_t drawnUs = 0;
        std::int64_t pictureUs = 0;
    };
    // About a second of frames: a capture's picture is taken a frame or two
    // after the drawing it shows.
    static constexpr int kFrames = 64;

    mutable std::mutex mutex_;
    std::array<Frame, kFrames> frames_ {};
    int next_ = 0;  // where the next frame goes
    int count_ = 0; // frames kept
};

} // namespace gameview
