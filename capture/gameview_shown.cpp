#include "capture/gameview_shown.h"

namespace gameview {

void ShownPictures::drawn(std::int64_t drawnUs, std::int64_t pictureUs)
{
    std::lock_guard lock(mutex_);
    frames_[std::size_t(next_)] = {drawnUs, pictureUs};
    next_ = (next_ + 1) % kFrames;
    if (count_ < kFrames)
        ++count_;
}

std::int64_t ShownPictures::pictureAt(std::int64_t atUs) const
{
    std::lock_guard lock(mutex_);
    // Newest first; frames are drawn one after the other, so the first one
    // drawn by then is the one on the screen then.
    for (int i = 1; i <= count_; ++i) {
        Frame const& f = frames_[std::size_t((next_ - i + kFrames) % kFrames)];
        if (f.drawnUs <= atUs)
            return f.pictureUs;
    }
    return 0;
}

} // namespace gameview
