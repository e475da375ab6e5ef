// The parts of the game-sound and output-device loopback that do not depend on
// the sound system: channel layouts, device name matching, the list of
// programs that play sound, and sample conversion. Shared by the WASAPI and
// PulseAudio implementations.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel::platform {

// The process loopback always runs at this rate.
constexpr int kLoopbackSampleRate = 48000;

// How long a capture start may block its caller (it is called on the GUI
// thread). Connecting to the sound system normally takes a few milliseconds;
// a sound system that does not answer within this time fails the start.
constexpr int kAudioStartTimeoutMs = 1500;

// The channel counts a process loopback can deliver: 6 and 8 stay, every
// other request becomes 2.
int normalize_loopback_channels(int requested);

// Speaker positions in the order of the WAVEFORMATEXTENSIBLE channel mask
// bits (front left 0x1, front right 0x2, front centre 0x4, LFE 0x8, back left
// 0x10, back right 0x20, side left 0x200, side right 0x400).
enum class Speaker : std::uint8_t { FrontLeft, FrontRight, FrontCenter, Lfe, BackLeft, BackRight, SideLeft, SideRight };

// Channel mask for 2 (0x3), 6 (0x3F) or 8 (0x63F) channels; other counts are
// treated as 2.
std::uint32_t loopback_channel_mask(int channels);
// The speakers of those layouts, in interleaving order.
std::vector<Speaker> loopback_speakers(int channels);

// ASCII-only lower-casing: bytes outside A-Z are left as they are.
std::string ascii_lower(std::string text);

// True when an output device whose friendly name is `friendly` is the one the
// caller asked for with `wanted`: an empty wanted name takes any device; a
// device without a readable name matches no other wanted name; otherwise the
// friendly name contains the wanted name, ignoring ASCII letter case.
bool output_name_matches(std::string const& friendly, std::string const& wanted);

// The file name part of an image path: the text after the last separator
// ('/' or '\\'), the whole text when there is none.
std::string image_file_name(std::string const& path);

// Builds the list of programs that play sound from the process ids of their
// streams, in the order the sound system lists them: each process once, never
// process 0 or `self`, and only processes whose executable name `exe_name`
// can read (a process whose name can't be read is skipped for good).
std::vector<AudioApp> collect_audio_apps(std::vector<std::uint32_t> const& stream_pids, std::uint32_t self,
                                         std::function<std::string(std::uint32_t)> const& exe_name);

// 16-bit integer samples to float, each multiplied by 1/32768.
void s16_to_float(std::int16_t const* in, std::size_t count, float* out);

} // namespace korvel::platform
