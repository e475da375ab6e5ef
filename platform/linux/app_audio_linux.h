// Game sound and output-device loopback of the Linux layer, on PulseAudio.
//
// The sound of one process tree is every playback stream (sink input) whose
// client's process id belongs to the tree. Each such stream is recorded
// through its own monitor stream, and the streams are mixed on a wall-clock
// tick behind a small jitter buffer. Streams that start later are picked up
// through the server's event subscription, and a monitor that the server
// kills (the game moved or recreated its stream) is opened again.
//
// Each capture runs one thread of its own with a private PulseAudio main
// loop; the sink is called on that thread. A start blocks for at most
// kAudioStartTimeoutMs (connection, subscription and the first stream list);
// the individual monitor streams then open asynchronously.
#pragma once

#include "platform/platform.h"
#include "platform/process_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

// Every process of /proc (or of a tree shaped like it), with its parent and
// its start time in clock ticks since boot. Unreadable entries are skipped.
std::vector<ProcessEntry> read_process_table(std::string const& proc_root = "/proc");

// The file name of a process's executable ("" when it cannot be read, for
// instance for another user's process).
std::string process_exe_name(std::uint32_t pid, std::string const& proc_root = "/proc");

std::unique_ptr<AppAudioCapture> make_pulse_app_audio();
std::unique_ptr<EndpointLoopback> make_pulse_endpoint_loopback();

} // namespace korvel::platform::linux_layer
