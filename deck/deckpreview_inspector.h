// The test seam of the preview's tap: the encoders it tries, its clock, a
// look at each picture the encoder thread takes, and its intake state.
#pragma once

#include "deck/deckpreview.h"

extern "C" {
#include <libavutil/frame.h>
}

class DeckPreviewInspector {
public:
    explicit DeckPreviewInspector(DeckPreview::Tap& tap)
        : tap_(tap)
    {
    }
    // Before the thread starts.
    void setEncoderNames(std::vector<char const*> names) { tap_.encoderNames_ = std::move(names); }
    void setClock(std::function<std::int64_t()> clockUs) { tap_.clockUs_ = std::move(clockUs); }
    // Called on the encoder thread with each picture it takes, before it is
    // encoded.
    void setEncodeObserver(std::function<void(const AVFrame*)> observer) { tap_.encodeObserver_ = std::move(observer); }

    bool failed() const { return tap_.failed_.load(); }
    std::int64_t lastPts() const { return tap_.lastPts_; }
    // The pts of the picture waiting in the slot; -1 when it is empty.
    std::int64_t pendingPts()
    {
        std::lock_guard lock(tap_.lock_);
        return tap_.pending_ ? tap_.pending_->pts : -1;
    }

private:
    DeckPreview::Tap& tap_;
};
