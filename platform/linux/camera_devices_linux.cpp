// V4L2 cameras. The nodes are opened with libc's open and ioctl (not through
// system calls of our own): a camera provided in user space by a preloaded
// V4L2 layer has no entry under /dev and is seen only through those calls.
#include "platform/camera_devices.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvel::platform::camera {

namespace {

constexpr int kMaxNodes = 64;

// The card name of a video capture node; none for any other node (a
// metadata node of the same camera included) or one that does not open.
std::optional<std::string> captureCard(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability cap {};
    bool const ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    __u32 const caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return std::nullopt;
    char const* const card = reinterpret_cast<char const*>(cap.card);
    return std::string(card, strnlen(card, sizeof(cap.card)));
}

std::string nodePath(int index) { return "/dev/video" + std::to_string(index); }

} // namespace

char const* inputFormat() { return "v4l2"; }

std::optional<std::string> urlForName(std::string const& name)
{
    for (int i = 0; i < kMaxNodes; ++i) {
        std::string const path = nodePath(i);
        if (captureCard(path) == name)
            return path;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> openOptions(bool hint)
{
    if (!hint)
        return {};
    return {{"video_size", "1280x720"}, {"framerate", "30"}};
}

std::vector<std::string> listDevices()
{
    std::vector<std::string> names;
    for (int i = 0; i < kMaxNodes; ++i) {
        std::optional<std::string> const card = captureCard(nodePath(i));
        if (card && !card->empty() && std::find(names.begin(), names.end(), *card) == names.end())
            names.push_back(*card);
    }
    return names;
}

} // namespace korvel::platform::camera
