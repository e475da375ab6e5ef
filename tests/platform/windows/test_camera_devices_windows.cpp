// DirectShow cameras: the input, the URL and options of an open, and the
// listing, which is empty under Wine (its video input category has no
// devices).
#include "platform/camera_devices.h"

#include <gtest/gtest.h>

namespace camera = korvel::platform::camera;

TEST(CameraDevicesWindows, OpensThroughDirectShow)
{
    EXPECT_STREQ(camera::inputFormat(), "dshow");
    EXPECT_EQ(camera::urlForName("USB Camera \xc3\xa9"), std::optional<std::string>("video=USB Camera \xc3\xa9"));
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(camera::openOptions(false), (Options {{"rtbufsize", "64M"}}));
    EXPECT_EQ(camera::openOptions(true),
              (Options {{"rtbufsize", "64M"}, {"video_size", "1280x720"}, {"framerate", "30"}}));
}

TEST(CameraDevicesWindows, EmptyVideoCategoryListsNothing)
{
    EXPECT_TRUE(camera::listDevices().empty());
    // Listing twice works the same (COM is set up and taken down each time).
    EXPECT_TRUE(camera::listDevices().empty());
}
