// The picture reader of the capture sources: shared memory and plain reads
// give the same pixels, buffers follow size changes, bad reads fail.
#include <gtest/gtest.h>

#include "capture_test_client.h"

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_shm_image.h"

using namespace capture_test;
using korvel::platform::linux_layer::ShmImage;

namespace {

std::uint32_t pixel_at(ShmImage const& img, int x, int y)
{
    std::uint8_t const* p = img.data() + std::size_t(y) * img.stride() + std::size_t(x) * 4;
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

} // namespace

TEST(CaptureShmImage, SharedAndPlainReadsGiveThePattern)
{
    korvel::platform::linux_layer::ensure_x_error_handler();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        FAIL() << "no X display";
    // A pixmap holding the pattern (a pixmap is always readable, on screen or not).
    int const w = 257, h = 131, depth = DefaultDepth(d, DefaultScreen(d));
    Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), w, h, unsigned(depth));
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * w + x] = pattern(x, y, 3);
    XImage* src = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), unsigned(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), w, h, 32, 0);
    GC gc = XCreateGC(d, pm, 0, nullptr);
    XPutImage(d, pm, gc, src, 0, 0, 0, 0, w, h);
    src->data = nullptr;
    XDestroyImage(src);
    XSync(d, False);

    for (bool shm : {true, false}) {
        ShmImage img(d, shm);
        ASSERT_TRUE(img.read(pm, depth, 0, 0, w, h)) << shm;
        EXPECT_EQ(img.shared(), shm);
        EXPECT_EQ(img.width(), w);
        EXPECT_EQ(img.height(), h);
        EXPECT_GE(img.stride(), w * 4);
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bad += pixel_at(img, x, y) != (0xff000000u | pattern(x, y, 3));
        EXPECT_EQ(bad, 0) << shm;

        // A smaller part, then the whole again: the buffer follows.
        ASSERT_TRUE(img.read(pm, depth, 10, 20, 30, 40));
        EXPECT_EQ(img.width(), 30);
        EXPECT_EQ(pixel_at(img, 0, 0), 0xff000000u | pattern(10, 20, 3));
        EXPECT_EQ(pixel_at(img, 29, 39), 0xff000000u | pattern(39, 59, 3));
        ASSERT_TRUE(img.read(pm, depth, 0, 0, w, h));
        EXPECT_EQ(pixel_at(img, w - 1, h - 1), 0xff000000u | pattern(w - 1, h - 1, 3));

        // Reads the server refuses: outside the drawable, a drawable that is
        // gone, a depth without a BGRA layout.
        korvel::platform::linux_layer::XErrorTrap trap(d);
        EXPECT_FALSE(img.read(pm, depth, w - 10, 0, 20, 10)) << shm;
        EXPECT_FALSE(img.read(0x1fffff0, depth, 0, 0, 10, 10)) << shm;
        EXPECT_FALSE(img.read(pm, 16, 0, 0, 10, 10)) << shm;
        EXPECT_FALSE(img.read(pm, depth, 0, 0, 0, 10)) << shm;
        trap.failed();
        // And it still works after them.
        ASSERT_TRUE(img.read(pm, depth, 0, 0, 8, 8));
        EXPECT_EQ(pixel_at(img, 7, 7), 0xff000000u | pattern(7, 7, 3));
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pm);
    XCloseDisplay(d);
}
