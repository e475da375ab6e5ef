// The product's web domain and web site, as the About page and the Discord
// presence button show them.
#pragma once

namespace korvel {

inline constexpr char kWebDomain[] = "korvel.gg";
inline constexpr char kWebSite[] = "https://korvel.gg";

} // namespace korvel
