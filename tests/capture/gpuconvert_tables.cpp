// The desktop path's converter: the CPU engine against the reference, and
// GpuConvert's own rules (its failures, what it fills and what it leaves).
#include "capture/gpuconvert.h"
#include "capture/gpuconvert_cpu.h"
#include "capture/exportcapture_convert.h"
#include "tests/capture/gpuconvert_cases.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
}

using namespace gpuconvtest;

namespace {

// The CPU engine's frame and still of `pic` within two codes of the
// reference's on every plane.
void expectNearTheReference(gpuconv::CpuEngine& engine, Picture const& pic, gpuconv::Params const& params)
{
    Output expected(params.outWidth, params.outHeight);
    Output got(params.outWidth, params.outHeight);
    ASSERT_TRUE(gpuconv::reference::convert(pic.view, params, expected.planes()));
    ASSERT_TRUE(engine.convert(pic.view, params, got.planes())) << engine.lastError();
    Difference const d = compare(expected, got);
    EXPECT_LE(d.most, 2) << d.where;
}

// Natural pictures (flat colours and smooth ramps; edges where enlarging)
// within two codes of the reference on every plane.
TEST(GpuConvertCpu, MatchesTheReference)
{
    std::vector<Case> const cases = {
        {"white", [] { return solidBgra(64, 32, 255, 255, 255); }, request(0, 0, 64, 32, 64, 32)},
        {"black", [] { return solidBgra(64, 32, 0, 0, 0); }, request(0, 0, 64, 32, 64, 32)},
        {"red", [] { return solidBgra(64, 32, 255, 0, 0); }, request(0, 0, 64, 32, 64, 32)},
        {"hdr at SDR white", [] { return solidHalf(64, 32, 3.0f); }, request(0, 0, 64, 32, 64, 32, true, 240.0f)},
        {"hdr ramp", [] { return makeHalf(96, 64, [](int x, int y, float* c) { c[0] = x / 24.0f; c[1] = y / 16.0f; c[2] = (x + y) / 40.0f; }); },
         request(0, 0, 96, 64, 96, 64, true, 203.0f)},
        {"cut from the middle", [] { return rampBgra(200, 120); }, request(37, 21, 100, 60, 100, 60)},
        {"same size 1080p", [] { return rampBgra(1920, 1080); }, request(0, 0, 1920, 1080, 1920, 1080)},
        {"shrink by 2", [] { return rampBgra(1280, 720); }, request(0, 0, 1280, 720, 640, 360)},
        {"enlarge odd area", [] { return rampBgra(959, 541); }, request(0, 0, 959, 541, 960, 540)},
        {"enlarge by 2", [] { return rampBgra(320, 180); }, request(0, 0, 320, 180, 640, 360)},
        // A still is enlarged with the shaders' own filter and sharpening:
        // edges too (see StillsEnlargeLikeTheShaders).
    };
    gpuconv::CpuEngine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expectNearTheReference(engine, c.picture(), c.params));
    }
}

// At the output size the colour passes run many pixels at a time with a
// loop of one pixel for the rest of a row: a pixel of noise converts to the
// same bytes wherever it lies in the row, at the start, in the wide part or
// in the rest (the area moved by two pixels shifts every one of them).
TEST(GpuConvertCpu, APixelConvertsTheSameWhereverItLiesInTheRow)
{
    std::uint32_t seed = 12345;
    Picture const pic = makeBgra(50, 6, [&](int, int, std::uint8_t* px) {
        for (int i = 0; i < 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            px[i] = std::uint8_t(seed >> 23);
        }
        // Saturated corners of the colour cube push chroma to its ends.
        if (px[3] < 32) {
            px[0] = px[3] < 16 ? 255 : 0;
            px[1] = 0;
            px[2] = px[3] < 16 ? 0 : 255;
        }
    });
    gpuconv::CpuEngine engine;
    Output whole(48, 6);
    Output shifted(46, 6);
    ASSERT_TRUE(engine.convert(pic.view, request(0, 0, 48, 6, 48, 6), whole.planes(true, false))) << engine.lastError();
    ASSERT_TRUE(engine.convert(pic.view, request(2, 0, 46, 6, 46, 6), shifted.planes(true, false)))
        << engine.lastError();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 46; ++x)
            ASSERT_EQ(whole.lumaAt(x + 2, y), shifted.lumaAt(x, y)) << "luma of pixel " << x + 2 << "," << y;
    }
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 23; ++x) {
            ASSERT_EQ(whole.cbAt(x + 1, y), shifted.cbAt(x, y)) << "Cb of block " << x + 1 << "," << y;
            ASSERT_EQ(whole.crAt(x + 1, y), shifted.crAt(x, y)) << "Cr of block " << x + 1 << "," << y;
        }
    }
    // And both within two codes of the reference.
    ASSERT_NO_FATAL_FAILURE(expectNearTheReference(engine, pic, request(2, 0, 46, 6, 46, 6)));
}

// Enlarging for a still is the shaders' Catmull-Rom and sharpening, edges
// and all, and the frame made with it comes from the same picture; a frame
// alone is enlarged unsharpened (close to the reference on smooth pictures,
// checked above).
TEST(GpuConvertCpu, StillsEnlargeLikeTheShaders)
{
    std::vector<Case> const cases = {
        {"sharpened edges", [] { return blocksBgra(160, 90); }, request(0, 0, 160, 90, 256, 144, false, 0, 1.0f)},
        {"unsharpened edges", [] { return blocksBgra(160, 90); }, request(0, 0, 160, 90, 240, 134, false, 0, 0.0f)},
        {"odd area", [] { return blocksBgra(161, 91); }, request(0, 0, 161, 91, 320, 180)},
    };
    gpuconv::CpuEngine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Picture const pic = c.picture();
        ASSERT_NO_FATAL_FAILURE(expectNearTheReference(engine, pic, c.params));
        // The frame alone is the unsharpened enlargement, in the scaler's
        // own rounding: close to it on average (a shifted or mirrored
        // picture is tens of codes off).
        gpuconv::Params plain = c.params;
        plain.sharpness = 0.0f;
        Output unsharpened(c.params.outWidth, c.params.outHeight);
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, plain, unsharpened.planes()));
        Output frameOnly(c.params.outWidth, c.params.outHeight);
        ASSERT_TRUE(engine.convert(pic.view, c.params, frameOnly.planes(true, false)));
        long sum = 0;
        for (int y = 0; y < frameOnly.height; ++y)
            for (int x = 0; x < frameOnly.width; ++x)
                sum += std::abs(frameOnly.lumaAt(x, y) - unsharpened.lumaAt(x, y));
        EXPECT_LT(double(sum) / (frameOnly.width * frameOnly.height), 1.0);
    }
}

korvel::VideoFrame memoryFrame(Picture const& pic)
{
    korvel::VideoFrame f;
    f.storage = korvel::kFrameStorageMemory;
    f.format = pic.view.format == gpuconv::kSourceRgba16f ? korvel::kFrameFormatRgba16f : korvel::kFrameFormatBgra8;
    f.data = pic.view.data;
    f.stride = pic.view.stride;
    f.data_width = pic.view.width;
    f.data_height = pic.view.height;
    f.width = pic.view.width;
    f.height = pic.view.height;
    return f;
}

TEST(GpuConvertTables, FillsTheFrameAndTheStill)
{
    Picture const pic = solidHalf(128, 72, 3.0f);
    GpuConvert convert;
    AVFrame* frame = exportcap::allocNv12Frame(64, 36);
    ASSERT_NE(frame, nullptr);
    QImage image;
    ASSERT_TRUE(convert.convert(memoryFrame(pic), request(0, 0, 128, 72, 64, 36, true, 240.0f), frame, &image))
        << convert.lastError().toStdString();
    ASSERT_EQ(image.size(), QSize(64, 36));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // SDR white of an HDR picture is 252, not clipped to 255.
    EXPECT_EQ(qGreen(image.pixel(10, 10)), 252);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);
    EXPECT_NEAR(frame->data[0][10 * frame->linesize[0] + 10], 232, 1);
    EXPECT_NEAR(frame->data[1][5 * frame->linesize[1] + 10], 128, 1);
    av_frame_free(&frame);
}

// The engine's choice is logged once in the process, however many
// converters it has. Checked in a process of its own (the child runs the
// program again from the start), so that what the tests before converted
// does not count.
TEST(GpuConvertTables, LogsTheEngineOncePerProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            korvel::test::LogCapture log;
            Picture const pic = solidHalf(128, 72, 3.0f);
            for (int i = 0; i < 2; ++i) {
                GpuConvert convert;
                QImage image;
                if (!convert.convert(memoryFrame(pic), request(0, 0, 128, 72, 64, 36, true, 240.0f), nullptr,
                                     &image)) {
                    std::fprintf(stderr, "conversion %d failed: %s\n", i + 1,
                                 convert.lastError().toStdString().c_str());
                    std::_Exit(1);
                }
            }
            std::fprintf(stderr, "%s\nengine choices logged: %d;\n", log.lines().join('\n').toStdString().c_str(),
                         log.countWith(QStringLiteral("capture: screen pictures converted")));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "engine choices logged: 1;");
}

struct FailureCase {
    char const* name;
    gpuconv::Params params;
    bool noData;
    int frameWidth; // of the NV12 frame given
    char const* text;
};

// Each failure has its own text, also right after a success.
TEST(GpuConvertTables, Failures)
{
    FailureCase const cases[] = {
        {"area side below 2", request(0, 0, 1, 32, 32, 32), false, 32, "nothing to convert"},
        {"output side below 2", request(0, 0, 32, 32, 32, 1), false, 32, "nothing to convert"},
        {"no picture", request(0, 0, 32, 32, 32, 32), true, 32, "nothing to convert"},
        {"frame of another size", request(0, 0, 32, 32, 32, 32), false, 64, "frame size differs from the output size"},
        {"area outside the picture", request(16, 0, 32, 32, 32, 32), false, 32, "area outside the picture"},
    };
    Picture const pic = solidBgra(32, 32, 1, 2, 3);
    GpuConvert convert;
    for (FailureCase const& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ok;
        ASSERT_TRUE(convert.convert(memoryFrame(pic), request(0, 0, 32, 32, 32, 32), nullptr, &ok));
        korvel::VideoFrame f = memoryFrame(pic);
        if (c.noData)
            f.data = nullptr;
        AVFrame* frame = exportcap::allocNv12Frame(c.frameWidth, c.params.outHeight < 2 ? 2 : c.params.outHeight);
        QImage image(4, 4, QImage::Format_RGB32);
        EXPECT_FALSE(convert.convert(f, c.params, frame, &image));
        EXPECT_EQ(convert.lastError().toStdString(), c.text);
        EXPECT_EQ(image.size(), QSize(4, 4)); // left as it was
        av_frame_free(&frame);
    }
    // The format of a picture that is neither kind is named.
    korvel::VideoFrame odd = memoryFrame(pic);
    odd.format = 3;
    QImage image;
    EXPECT_FALSE(convert.convert(odd, request(0, 0, 32, 32, 32, 32), nullptr, &image));
    EXPECT_EQ(convert.lastError(), QStringLiteral("unknown picture format 3"));
}

} // namespace
