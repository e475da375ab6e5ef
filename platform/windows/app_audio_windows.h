// Game sound (process loopback) and output-device loopback on WASAPI: the
// logic that can be checked without an audio engine.
#pragma once

#include "platform/process_tree.h"

#include <windows.h>

#include <mmreg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::platform::windows {

// audioclientactivationparams.h is not part of mingw-w64: the activation
// parameters of process loopback, in their documented layout.
enum : DWORD {
    kActivationTypeDefault = 0,
    kActivationTypeProcessLoopback = 1,
    kLoopbackIncludeTargetTree = 0,
    kLoopbackExcludeTargetTree = 1,
};
struct AudioClientProcessLoopbackParams {
    DWORD TargetProcessId;
    DWORD ProcessLoopbackMode;
};
struct AudioClientActivationParams {
    DWORD ActivationType;
    AudioClientProcessLoopbackParams ProcessLoopbackParams;
};
static_assert(sizeof(AudioClientActivationParams) == 12, "activation parameters are 12 bytes");

AudioClientActivationParams loopback_activation(DWORD pid, bool include);

// The capture format asked of the process loopback: 48 kHz 32-bit float,
// 2, 6 or 8 channels (other counts give 2) with the matching channel mask.
WAVEFORMATEXTENSIBLE loopback_format(int channels);

// How an output device's mix format is read: 32-bit float, 16-bit integer,
// or not at all.
enum class MixSamples { Float32, Int16, Unsupported };
MixSamples mix_samples(WAVEFORMATEX const* format);

// The executable file name of a process ("" when it can't be read).
std::string process_image_name(DWORD pid);

// When the process started (milliseconds since 1970, as process_start_ms);
// 0 when it can't be read (for example a protected process).
std::uint64_t process_start_stamp(DWORD pid);

// Every process with its parent and start stamp, so that a process tree
// tells a reused process id from the process that had it.
std::vector<ProcessEntry> process_snapshot();

} // namespace korvel::platform::windows
