// The test seams of the file share: its clock (ms since the epoch, read on
// every thread), its idle limit, its sessions and its timer.
#pragma once

#include "deck/deckfileshare.h"

class DeckFileShareInspector {
public:
    explicit DeckFileShareInspector(DeckFileShare& share)
        : share_(&share)
    {
    }
    // Before the first start.
    void setClockMs(std::function<qint64()> clockMs) { share_->clockMs_ = std::move(clockMs); }
    int idleMs() const { return share_->idleMs_; }
    std::shared_ptr<DeckFileShare::Peer> session(quint64 clientId) const
    {
        auto const it = share_->sessions_.find(clientId);
        return it == share_->sessions_.end() ? nullptr : it->second;
    }
    bool timerRunning() const { return share_->timer_.isActive(); }
    void tick() { share_->tick(); }

private:
    DeckFileShare* share_;
};
