// Process facts from /proc for the Linux window system: image paths, start
// times (ms since 1970 UTC, stable for the life of a process), parents and
// loaded modules.
#pragma once

#include "platform/process_tree.h"
#include "platform/window_logic.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

// The whole text of a small file (at most max_bytes); nothing when unreadable.
std::optional<std::string> read_text_file(std::string const& path, std::size_t max_bytes = 1 << 22);

// The full path of the process's image (<proc_root>/<pid>/exe), without the
// " (deleted)" mark of an image that was replaced or removed while it runs;
// empty when it cannot be read (the process is gone, belongs to another
// user, or is a kernel thread).
std::string proc_image_path(std::uint32_t pid, std::string const& proc_root = "/proc");

// The parsed <proc_root>/<pid>/stat.
std::optional<ProcStat> proc_stat(std::uint32_t pid, std::string const& proc_root = "/proc");

// The process's start time in ms since 1970 UTC; 0 when it cannot be read.
// The boot time is read once per process, so the same process always gets
// the same value here.
std::int64_t proc_start_ms(std::uint32_t pid);

// Base names of the files mapped into the process, in address order; empty
// when its maps cannot be read (another user's process).
std::vector<std::string> proc_module_names(std::uint32_t pid);

// The file name of the process's image path; empty when the path cannot be
// read (as for a process another user runs).
std::string proc_image_name(std::uint32_t pid, std::string const& proc_root = "/proc");

// The executable file name of the process as a process list shows it: the
// file name of its image path, or its kernel name (comm) when the image path
// cannot be read; empty when the process is gone.
std::string proc_exe_name(std::uint32_t pid);

// Every process id in <proc_root>, ascending.
std::vector<std::uint32_t> list_pids(std::string const& proc_root = "/proc");

// Every process of <proc_root>, with its parent and its start time in clock
// ticks since boot. Unreadable entries are skipped.
std::vector<ProcessEntry> read_process_table(std::string const& proc_root = "/proc");

} // namespace korvel::platform::linux_layer
