// Game sound and output-device loopback of the Linux layer, on PulseAudio.
//
// The sound of one process tree is every playback stream (sink input) whose
// client's process id belongs to the tree. Each such stream is recorded
// through its own monitor stream, and the streams are mixed on a wall-clock
// tick behind a small jitter buffer. Streams that start later are picked up
// through the server's event subscription, and a monitor that the server
// kills (the game moved or recreated its stream) is opened again
// (app_audio_linux.cpp).
//
// The loopback of an output device records the device's monitor source
// (endpoint_loopback_linux.cpp).
//
// Each capture runs one thread of its own with a private PulseAudio main
// loop (pulse_connection.h); the sink is called on that thread. A start
// blocks for at most kAudioStartTimeoutMs (connection, subscription and the
// first stream list); the individual monitor streams then open
// asynchronously.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

std::unique_ptr<AppAudioCapture> make_pulse_app_audio();
std::unique_ptr<EndpointLoopback> make_pulse_endpoint_loopback();

} // namespace korvel::platform::linux_layer
