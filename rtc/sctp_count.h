// Reads the SCTP packets an association sends and tells, per stream, how
// many bytes of user messages went out for the first time (retransmissions
// and the channel-opening protocol are not counted). What a channel handed
// over minus this is what still waits to be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace rtc {

class SctpSendCounter {
public:
    // Calls `sent(stream, bytes)` for each new DATA chunk of a user message.
    void packet(std::uint8_t const* data, std::size_t size,
                std::function<void(std::uint16_t stream, std::size_t bytes)> const& sent);

private:
    bool haveTsn_ = false;
    std::uint32_t highestTsn_ = 0;
};

} // namespace rtc
