// The pictures an aiortc friend (tests/rtc/aiortc_peer.py) reported decoding.
#pragma once

#include "../rtc/peer_process.h"

#include <QJsonObject>

#include <vector>

namespace korvel::linktest {

// Its "frame" events so far, in order: size, key frame or not, the 8 x 4
// grid of Y, Cb and Cr samples.
inline std::vector<QJsonObject> framesOf(korvel::test::PeerProcess const& p)
{
    std::vector<QJsonObject> out;
    for (QJsonObject const& e : p.events())
        if (e.value("t").toString() == "frame")
            out.push_back(e);
    return out;
}

} // namespace korvel::linktest
