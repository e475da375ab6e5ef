// The playout-delay RTP header extension (GStreamer 1.22 has none): asks
// the receiver to show each picture within [minimum, maximum] x 10 ms.
#pragma once

#include <gst/rtp/gstrtphdrext.h>

namespace rtc::detail {

inline constexpr char const* kPlayoutDelayUri = "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

// A new extension with its id and bounds (12 bits each); the caller owns it.
GstRTPHeaderExtension* makePlayoutDelay(int id, int minimum, int maximum);

} // namespace rtc::detail
