// The product's version, written once.
#pragma once

namespace korvel {

inline constexpr char kVersion[] = "1.4.0";

} // namespace korvel
