// The blend stand-in runner: its cross-fade rounding, the inputs it refuses,
// and which model folders it loads.
#include "framegen_test_support.h"

#include "facecam/framegen_blend.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using framegen::BlendRunner;
using framegen::RgbPicture;
using framegen::RgbTarget;
using framegentest::ModelFolder;

namespace {

// One output byte of the cross-fade of two bytes at time step t.
int blendByte(int a, int b, float t)
{
    BlendRunner const runner {framegen::RunnerOptions {}};
    // A 2 x 1 picture, so more than one pixel goes through the loop.
    std::vector<unsigned char> const pa(6, static_cast<unsigned char>(a));
    std::vector<unsigned char> const pb(6, static_cast<unsigned char>(b));
    std::vector<unsigned char> out(6, 0);
    if (runner.process({pa.data(), 2, 1}, {pb.data(), 2, 1}, t, {out.data(), 2, 1}) != 0)
        return -1;
    for (unsigned char v : out) {
        if (v != out[0])
            return -2;
    }
    return out[0];
}

} // namespace

TEST(FrameGenBlend, EveryByteIsTheRoundedCrossFade)
{
    struct Case {
        int a, b;
        float t;
        int expected;
    } const cases[] = {
        {10, 21, 0.5f, 16},   // 15.5 rounds up
        {0, 255, 0.5f, 128},  // 127.5 rounds up
        {21, 10, 0.5f, 16},
        {200, 200, 0.5f, 200},
        {0, 1, 0.5f, 1},
        {255, 255, 0.5f, 255},
        {40, 80, 0.0f, 40},
        {40, 80, 1.0f, 80},
        {0, 2, 0.25f, 1},     // 0.5 rounds up
        {0, 255, 0.25f, 64},  // 63.75
        {100, 0, 0.75f, 25},
    };
    for (auto const& c : cases)
        EXPECT_EQ(blendByte(c.a, c.b, c.t), c.expected) << c.a << " and " << c.b << " at " << c.t;
}

TEST(FrameGenBlend, RefusesPicturesItCannotBlend)
{
    BlendRunner const runner {framegen::RunnerOptions {}};
    std::vector<unsigned char> a(4 * 4 * 3, 1);
    std::vector<unsigned char> b(4 * 4 * 3, 2);
    std::vector<unsigned char> out(4 * 4 * 3, 0);
    RgbPicture const pa {a.data(), 4, 4};
    RgbPicture const pb {b.data(), 4, 4};
    RgbTarget const target {out.data(), 4, 4};
    EXPECT_EQ(runner.process(pa, pb, 0.5f, target), 0);

    EXPECT_EQ(runner.process(pa, {b.data(), 4, 2}, 0.5f, target), -1) << "sizes differ";
    EXPECT_EQ(runner.process(pa, pb, 0.5f, {out.data(), 2, 4}), -1) << "output of another size";
    EXPECT_EQ(runner.process({nullptr, 4, 4}, pb, 0.5f, target), -1);
    EXPECT_EQ(runner.process(pa, pb, 0.5f, {nullptr, 4, 4}), -1);
    EXPECT_EQ(runner.process({a.data(), 0, 0}, {b.data(), 0, 0}, 0.5f, {out.data(), 0, 0}), -1);
    EXPECT_EQ(runner.process(pa, pb, -0.1f, target), -1);
    EXPECT_EQ(runner.process(pa, pb, 1.5f, target), -1);
    EXPECT_EQ(runner.process(pa, pb, std::numeric_limits<float>::quiet_NaN(), target), -1);
}

TEST(FrameGenBlend, LoadsAFolderWithBothFilesAndTheMagicLine)
{
    struct Case {
        char const* what;
        QByteArray param; // null: no "flownet.param"
        bool bin;
        int expected;
    } const cases[] = {
        {"both files", QByteArrayLiteral("7767517\n12 13\nInput in0 0 1 in0\n"), true, 0},
        {"the magic line alone", QByteArrayLiteral("7767517"), true, 0},
        {"Windows line ends", QByteArrayLiteral("7767517\r\n12 13\r\n"), true, 0},
        {"no flownet.bin", QByteArrayLiteral("7767517\n"), false, -1},
        {"no flownet.param", QByteArray(), true, -1},
        {"another magic", QByteArrayLiteral("7767518\n12 13\n"), true, -1},
        {"the magic not first", QByteArrayLiteral("12 13\n7767517\n"), true, -1},
        {"an empty flownet.param", QByteArrayLiteral(""), true, -1},
        {"the magic with more on its line", QByteArrayLiteral("7767517 12\n"), true, -1},
    };
    for (auto const& c : cases) {
        ModelFolder const folder(c.param, c.bin);
        BlendRunner runner {framegen::RunnerOptions {}};
        EXPECT_EQ(runner.load(folder.path().toStdWString()), c.expected) << c.what;
    }
    BlendRunner runner {framegen::RunnerOptions {}};
    EXPECT_EQ(runner.load(L"/nonexistent/models/rife-v4.6"), -1);
}
