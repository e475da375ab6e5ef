// The game pictures a window showed, frame by frame: for each frame the
// window drew, when it reached the screen and the time of the game picture
// drawn in it; and the time of each game picture that reached the view (when
// the game showed it, see exportcap::pictureTime; its arrival for a capture
// that does not say). Both are called its arrival below. A capture of that
// window learns from it which game picture each of its pictures shows (that
// of the newest frame on the screen when its picture was taken), and whether
// the game had a newer one by then.
//
// The live game view writes it on its capture thread (arrivals) and on the
// render thread (frames); the capture path reads it on its own capture
// thread. Times are microseconds of the steady clock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace gameview {

class ShownPictures {
public:
    // A game picture arrived at the view at `pictureUs`.
    void arrived(std::int64_t pictureUs);
    // A frame reached the screen at `drawnUs`, showing the game picture that
    // arrived at `pictureUs`.
    void drawn(std::int64_t drawnUs, std::int64_t pictureUs);

    // The arrival of the game picture in the newest frame on the screen at
    // or before `atUs`; 0 when no frame kept here was there by then.
    std::int64_t pictureAt(std::int64_t atUs) const;
    // True when a game picture newer than the one that arrived at
    // `pictureUs` had arrived by `atUs`.
    bool supersededBy(std::int64_t pictureUs, std::int64_t atUs) const;
    // The arrival of the first game picture after the one that arrived at
    // `pictureUs`, among those kept; 0 when none came yet.
    std::int64_t successor(std::int64_t pictureUs) const;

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
    std::array<std::int64_t, kFrames> arrivals_ {}; // the newest game pictures' arrivals
    int nextArrival_ = 0;
    int arrivalCount_ = 0;
};

} // namespace gameview
