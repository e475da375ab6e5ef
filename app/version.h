// The program's version, written once: the start-up banner, --version, the
// About page, the tray menu and the phones' hello read it from here.
#pragma once

namespace korvel {
inline constexpr char kVersion[] = "1.4.0";
} // namespace korvel
