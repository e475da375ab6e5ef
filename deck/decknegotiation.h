// What the Deck's offering sessions (the preview, the file share) do alike
// with a phone's answer and trickled candidates. `Peer` has `pc` (a shared
// rtc::PeerConnection), `answered` and `pendingCandidates` (pairs of
// candidate and media id).
#pragma once

#include "rtc/rtc.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace deck {

// Remote candidates kept while the answer has not come.
inline constexpr int kMaxQueuedCandidates = 32;

// Sets the phone's answer and adds the candidates queued before it, in
// order; the library's error text when it refuses the answer (then nothing
// changes).
template <typename Peer>
std::string applyAnswer(Peer& peer, QString const& sdp)
{
    std::string const error = peer.pc->setRemoteDescription(sdp.toStdString());
    if (!error.empty())
        return error;
    peer.answered = true;
    for (auto const& [text, mid] : peer.pendingCandidates)
        peer.pc->addRemoteCandidate(text, mid);
    peer.pendingCandidates.clear();
    return {};
}

// A trickled candidate, "a=" taken off: added at once after the answer,
// queued before it (the 33rd and later are dropped).
template <typename Peer>
void takeCandidate(Peer& peer, QString const& candidate, QString const& mid)
{
    QByteArray text = candidate.toUtf8();
    if (text.startsWith("a="))
        text = text.mid(2);
    if (peer.answered) {
        peer.pc->addRemoteCandidate(text.toStdString(), mid.toStdString());
        return;
    }
    if (int(peer.pendingCandidates.size()) < kMaxQueuedCandidates)
        peer.pendingCandidates.emplace_back(text.toStdString(), mid.toStdString());
}

} // namespace deck
