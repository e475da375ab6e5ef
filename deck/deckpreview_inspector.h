// The test seams of the preview: the tap's encoders, its clock, a look at
// each picture its encoder thread takes and its intake state; the
// sessions' clock and what the preview holds.
#pragma once

#include "deck/deckpreview.h"

extern "C" {
#include <libavutil/frame.h>
}

class DeckPreviewInspector {
public:
    explicit DeckPreviewInspector(DeckPreview::Tap& tap)
        : tap_(&tap)
    {
    }
    explicit DeckPreviewInspector(DeckPreview& preview)
        : preview_(&preview)
    {
    }
    // Before the thread starts.
    void setEncoderNames(std::vector<char const*> names) { tap_->encoderNames_ = std::move(names); }
    void setClock(std::function<std::int64_t()> clockUs) { tap_->clockUs_ = std::move(clockUs); }
    // Called on the encoder thread with each picture it takes, before it is
    // encoded.
    void setEncodeObserver(std::function<void(const AVFrame*)> observer)
    {
        tap_->encodeObserver_ = std::move(observer);
    }

    bool failed() const { return tap_->failed_.load(); }
    std::int64_t lastPts() const { return tap_->lastPts_; }
    // The pts of the picture waiting in the slot; -1 when it is empty.
    std::int64_t pendingPts()
    {
        std::lock_guard lock(tap_->lock_);
        return tap_->pending_ ? tap_->pending_->pts : -1;
    }

    // The preview's: the clock of its deadlines and picture-loss limit
    // (milliseconds since the epoch).
    void setClockMs(std::function<qint64()> clockMs) { preview_->clockMs_ = std::move(clockMs); }
    std::shared_ptr<DeckPreview::Peer> session(quint64 clientId) const
    {
        auto const it = preview_->sessions_.find(clientId);
        return it == preview_->sessions_.end() ? nullptr : it->second;
    }
    std::shared_ptr<DeckPreview::Tap> ownTap() const { return preview_->ownTap_; }
    std::shared_ptr<DeckPreview::Fan> fan() const { return preview_->fan_; }
    int linkTier() const { return preview_->linkTier_; }
    bool sourceOn() const { return preview_->sourceOn_; }
    bool timerRunning() const { return preview_->timer_.isActive(); }

private:
    DeckPreview::Tap* tap_ = nullptr;
    DeckPreview* preview_ = nullptr;
};
