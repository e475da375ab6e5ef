// The camera devices of this platform as FFmpeg's device input sees them:
// the input format, the URL of a camera by its name, the options of an open
// and the list of camera names. On Windows that is DirectShow ("dshow",
// friendly names from the video input category); on Linux it is V4L2
// ("v4l2", the card names of the capture nodes).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::platform::camera {

// FFmpeg's input format name.
char const* inputFormat();

// The URL that opens the camera called `name` (UTF-8); none when no device of
// that name exists now.
std::optional<std::string> urlForName(std::string const& name);

// The options of an open, in order; with `hint` the 1280x720 at 30 frames
// per second request is among them.
std::vector<std::pair<std::string, std::string>> openOptions(bool hint);

// The camera names (UTF-8), in the system's order, each once.
std::vector<std::string> listDevices();

} // namespace korvel::platform::camera
