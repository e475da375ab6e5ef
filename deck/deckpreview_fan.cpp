// The preview's fan-out: one access unit to every phone's video track, each
// with the phone's own media time; a phone that joined late starts at the
// next key unit.
#include "deck/deckpreview.h"

#include "rtc/rtc.h"

#include <exception>
#include <string>
#include <utility>

bool DeckPreview::Fan::isKeyUnit(unsigned char const* data, std::size_t size)
{
    if (!data || size <= 3)
        return false;
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1D) == 5)
            return true;
    }
    return false;
}

void DeckPreview::Fan::setPeers(std::vector<std::shared_ptr<Peer>> peers)
{
    std::lock_guard lock(lock_);
    peers_ = std::move(peers);
}

void DeckPreview::Fan::push(unsigned char const* data, std::size_t size)
{
    std::vector<std::shared_ptr<Peer>> peers;
    {
        std::lock_guard lock(lock_);
        peers = peers_;
    }
    if (peers.empty())
        return;
    bool const key = isKeyUnit(data, size);
    std::int64_t const now = DasminRecorder::nowUs();
    for (std::shared_ptr<Peer> const& peer : peers) {
        if (!peer->ready.load() || !peer->track)
            continue;
        if (key)
            peer->waitingKey.store(false);
        else if (peer->waitingKey.load())
            continue;
        double const seconds = double(now - peer->startUs.load()) / 1000000.0;
        std::string error;
        try {
            if (!peer->track->send(data, size, seconds, &error))
                qWarning("deck: preview send: %s", error.c_str());
        } catch (std::exception const& e) {
            qWarning("deck: preview send: %s", e.what());
        }
    }
    bytes.fetch_add(size);
    units.fetch_add(1);
}
