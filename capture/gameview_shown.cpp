#include "capture/gameview_shown.h"

namespace gameview {

void ShownPictures::arrived(std::int64_t pictureUs)
{
    std::lock_guard lock(mutex_);
    arrivals_[std::size_t(nextArrival_)] = pictureUs;
    nextArrival_ = (nextArrival_ + 1) % kFrames;
    if (arrivalCount_ < kFrames)
        ++arrivalCount_;
}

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

bool ShownPictures::supersededBy(std::int64_t pictureUs, std::int64_t atUs) const
{
    std::lock_guard lock(mutex_);
    for (int i = 1; i <= arrivalCount_; ++i) {
        std::int64_t const arrival = arrivals_[std::size_t((nextArrival_ - i + kFrames) % kFrames)];
        if (arrival <= pictureUs)
            return false; // newest first: the ones before are older still
        if (arrival <= atUs)
            return true;
    }
    return false;
}

std::int64_t ShownPictures::successor(std::int64_t pictureUs) const
{
    std::lock_guard lock(mutex_);
    std::int64_t next = 0;
    for (int i = 1; i <= arrivalCount_; ++i) {
        std::int64_t const arrival = arrivals_[std::size_t((nextArrival_ - i + kFrames) % kFrames)];
        if (arrival <= pictureUs)
            break; // newest first: the ones before are older still
        next = arrival;
    }
    return next;
}

} // namespace gameview
