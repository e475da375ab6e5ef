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
// metadata node of the same camera included) or one that does not open
// (`opened` then false).
std::optional<std::string> captureCard(std::string const& path, bool* opened)
{
    int const fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    *opened = fd >= 0;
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

// Calls `found(path, card)` for each capture node, in the nodes' order, until
// it returns true. Tried: every node under /dev (the kernel's cameras,
// numbered with gaps where a camera has a metadata node of its own) and,
// from the first number up, the nodes of a V4L2 layer in user space, which
// have no entry under /dev and are numbered without gaps as they are
// opened: the first of those that does not open ends them. (Such a layer
// connects to its media server for every node it is asked for; asking for
// all 64 made each listing open and tear down 63 connections for nothing.)
template <typename Found>
void forEachCaptureNode(Found const& found)
{
    bool layerEnded = false;
    for (int i = 0; i < kMaxNodes; ++i) {
        std::string const path = nodePath(i);
        bool const listed = ::access(path.c_str(), F_OK) == 0;
        if (!listed && layerEnded)
            continue;
        bool opened = false;
        std::optional<std::string> const card = captureCard(path, &opened);
        if (!listed && !opened)
            layerEnded = true;
        if (card && found(path, *card))
            return;
    }
}

} // namespace

char const* inputFormat() { return "v4l2"; }

std::optional<std::string> urlForName(std::string const& name)
{
    std::optional<std::string> url;
    forEachCaptureNode([&](std::string const& path, std::string const& card) {
        if (card != name)
            return false;
        url = path;
        return true;
    });
    return url;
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
    forEachCaptureNode([&](std::string const&, std::string const& card) {
        if (!card.empty() && std::find(names.begin(), names.end(), card) == names.end())
            names.push_back(card);
        return false;
    });
    return names;
}

} // namespace korvel::platform::camera
