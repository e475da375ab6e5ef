#include "rtc/sctp_count.h"

namespace rtc {

namespace {

std::uint32_t be32(std::uint8_t const* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t be16(std::uint8_t const* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Payload protocol identifiers of WebRTC's user messages: string, binary.
constexpr std::uint32_t kPpidString = 51;
constexpr std::uint32_t kPpidBinary = 53;

} // namespace

void SctpSendCounter::packet(std::uint8_t const* data, std::size_t size,
                             std::function<void(std::uint16_t, std::size_t)> const& sent)
{
    constexpr std::size_t kCommonHeader = 12;
    if (size < kCommonHeader)
        return;
    std::size_t pos = kCommonHeader;
    while (pos + 4 <= size) {
        std::uint8_t const type = data[pos];
        std::size_t const length = be16(data + pos + 2);
        if (length < 4 || pos + length > size)
            return;
        if (type == 0 && length >= 16) { // DATA
            std::uint32_t const tsn = be32(data + pos + 4);
            std::uint16_t const stream = be16(data + pos + 8);
            std::uint32_t const ppid = be32(data + pos + 12);
            bool const fresh = !haveTsn_ || static_cast<std::int32_t>(tsn - highestTsn_) > 0;
            if (fresh) {
                haveTsn_ = true;
                highestTsn_ = tsn;
                if ((ppid == kPpidString || ppid == kPpidBinary) && sent)
                    sent(stream, length - 16);
            }
        }
        pos += (length + 3) & ~std::size_t(3);
    }
}

} // namespace rtc
