// Process facts from /proc for the Linux window system: image paths, start
// times (ms since 1970 UTC, stable for the life of a process), parents and
// loaded modules.
#pragma once

#include "platform/window_logic.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

// The whole text of a small file (at most max_bytes); nothing when unreadable.
std::optional<std::string> read_text_file(std::string const& path, std::size_t max_bytes = 1 << 22);

// The full path of the process's image (/proc/<pid>/exe); empty when it
// cannot be read (the process is gone, belongs to another user, or is a
// kernel thread).
std::string proc_image_path(std::uint32_t pid);

// The parsed /proc/<pid>/stat.
std::optional<ProcStat> proc_stat(std::uint32_t pid);

// The process's start time in ms since 1970 UTC; 0 when it cannot be read.
// The boot time is read once per process, so the same process always gets
// the same value here.
std::int64_t proc_start_ms(std::uint32_t pid);

// Base names of the files mapped into the process, in address order; empty
// when its maps cannot be read (another user's process).
std::vector<std::string> proc_module_names(std::uint32_t pid);

// The executable file name of the process: the base name of its image path,
// or its kernel name (comm) when the image path cannot be read; empty when
// the process is gone.
std::string proc_exe_name(std::uint32_t pid);

// Every process id in /proc, ascending.
std::vector<std::uint32_t> list_pids();

} // namespace korvel::platform::linux_layer
