// Where the Link's rendezvous service is reached when DASMIN_LINK_SIGNAL
// does not name another address.
#pragma once

namespace dasminlink {

inline constexpr char const* kServiceHost = "link.korvel.gg";
inline constexpr char const* kHostEndpoint = "wss://link.korvel.gg/ws/host";

} // namespace dasminlink
