// Virtual Xbox 360 controller through the ViGEmBus driver ("vigem"). The
// client library ViGEmClient.dll is loaded at run time from the program's
// own folder (never from the search path), so the program runs, with the
// backend unavailable, where it is missing.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>

namespace korvel::platform::windows {

std::unique_ptr<VirtualInput> make_vigem();

// The same with the library taken from a given full path (tests).
std::unique_ptr<VirtualInput> make_vigem_from(std::wstring const& library_path);

// The library's full path: ViGEmClient.dll beside the running program.
std::wstring vigem_library_path();

} // namespace korvel::platform::windows
