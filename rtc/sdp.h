// The few facts the library reads from SDP texts itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtc::sdp {

struct Section {
    std::string media; // "video", "audio", "application"
    std::string mid;
    long long maxMessageSize = -1; // a=max-message-size, -1 when absent
    std::vector<int> formats;      // the m-line's payload types (RTP media)
    bool rejected = false;         // port 0
};

// The m-sections in order. An empty list when the text has no "v=" line
// first or no m-section.
std::vector<Section> sections(std::string const& text);

// A candidate text without a leading "a=" and without line ends.
std::string candidateLine(std::string const& text);

// `text` with each candidate line ("candidate:...", no "a=") appended to
// the m-section of its index, and "a=end-of-candidates" to every section
// when `complete`. Lines of an index without a section are left out.
struct IndexedCandidate {
    std::size_t section = 0;
    std::string line;
};
std::string withCandidates(std::string const& text, std::vector<IndexedCandidate> const& candidates, bool complete);

// GStreamer caps for an H.264 appsrc from an fmtp line's profile-level-id
// (profile and level); empty when the parameters name none.
std::string h264ProfileCaps(std::string const& formatParameters);

} // namespace rtc::sdp
