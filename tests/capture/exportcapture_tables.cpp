// The rules of the capture-to-file path as tables: the size plan, the frame
// rate of a start and its measurement, setting clamps, the crop cut of a
// picture, sound samples, file names and the crop rectangle's text form.
#include "capture/exportcapture_convert.h"
#include "capture/exportcapture_logic.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <clocale>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

TEST(ExportTables, TargetSize)
{
    struct Case {
        int w, h;
        bool useQuality;
        int quality;
        bool upscale;
        int outW, outH;
        bool up;
    };
    Case const cases[] = {
        {1920, 1080, true, 0, true, 1920, 1080, false},
        {5120, 1440, true, 0, true, 3840, 1080, false}, // fitted into 3840x2160
        {1280, 720, true, 3, true, 1920, 1080, true},   // 1080p preset, enlarged
        {1280, 720, true, 3, false, 1280, 720, false},  // no enlarging without upscale
        {2560, 1080, true, 4, true, 3840, 1620, true},  // 5120 wide would exceed 3840
        {2560, 1080, true, 4, false, 2560, 1080, false},
        {1920, 1080, true, 5, true, 2560, 1440, true},  // preset 5 is 1440, not 2160
        {2560, 1440, true, 5, false, 2560, 1440, false},
        {3840, 2160, true, 1, false, 852, 480, false},  // shrinking needs no upscale
        {1280, 720, false, 3, true, 1280, 720, false},  // screenshots take the game size
        {1281, 721, true, 0, true, 1280, 720, false},   // even sides
        {10, 10, true, 0, true, 16, 16, false},         // at least 16
        {7680, 4320, true, 0, true, 3840, 2160, false},
    };
    for (Case const& c : cases) {
        bool up = !c.up;
        QSize const s = exportcap::targetSize(c.w, c.h, c.useQuality, c.quality, c.upscale, &up);
        EXPECT_EQ(s, QSize(c.outW, c.outH)) << c.w << "x" << c.h << " q" << c.quality << " up " << c.upscale;
        EXPECT_EQ(up, c.up) << c.w << "x" << c.h << " q" << c.quality;
    }
}

TEST(ExportTables, CropPixels)
{
    EXPECT_EQ(exportcap::cropPixels(1920, 1080, crop::Rect {}), QSize(1920, 1080));
    EXPECT_EQ(exportcap::cropPixels(1921, 1081, crop::Rect {}), QSize(1921, 1081)); // whole: unchanged
    EXPECT_EQ(exportcap::cropPixels(1920, 1080, crop::Rect {0.25, 0, 0.5, 1}), QSize(960, 1080));
    EXPECT_EQ(exportcap::cropPixels(1920, 1080, crop::Rect {0, 0, 0.3333, 0.3333}), QSize(640, 360));
    EXPECT_EQ(exportcap::cropPixels(100, 100, crop::Rect {0, 0, 0.08, 0.08}), QSize(16, 16));
}

TEST(ExportTables, SettingClamps)
{
    std::pair<int, int> const fps[] = {{45, 30}, {75, 60}, {0, 0}, {-1, 0}, {240, 120}, {60, 60},
                                       {119, 60}, {1, 30}, {59, 30}, {120, 120}, {30, 30}};
    for (auto const& [in, out] : fps)
        EXPECT_EQ(exportcap::snapFps(in), out) << in;
    EXPECT_EQ(exportcap::clampReplaySeconds(10), 30);
    EXPECT_EQ(exportcap::clampReplaySeconds(500), 120);
    EXPECT_EQ(exportcap::clampReplaySeconds(60), 60);
    EXPECT_EQ(exportcap::clampQuality(-3), 0);
    EXPECT_EQ(exportcap::clampQuality(9), 5);
    EXPECT_EQ(exportcap::clampQuality(4), 4);
}

TEST(ExportTables, StartRate)
{
    struct Case {
        int fps;
        double ema;
        int measured;
        int rate;
    };
    Case const cases[] = {
        {0, 1000000.0 / 144, 144, 120}, // a 144 fps game records at 120
        {0, 1000000.0 / 20, 20, 60},    // below 24 measured: 60
        {0, 1000000.0 / 60, 60, 60},
        {0, 1000000.0 / 24, 24, 24},
        {0, 1000000.0 / 90, 90, 90},
        {0, 800.0, 0, 60},              // no usable estimate
        {30, 1000000.0 / 144, 144, 30}, // a fixed rate wins
        {120, 1000000.0 / 20, 20, 120},
    };
    for (Case const& c : cases) {
        int const measured = exportcap::measuredRate(c.ema);
        EXPECT_EQ(measured, c.measured) << c.ema;
        EXPECT_EQ(exportcap::startRate(c.fps, measured), c.rate) << c.fps << " " << c.ema;
    }
}

TEST(ExportTables, ArrivalEstimate)
{
    exportcap::ArrivalStats s;
    s.arrive(1000000); // the first frame adds no gap
    EXPECT_EQ(s.gaps, 0);
    EXPECT_DOUBLE_EQ(s.arrivalEma.load(), 16667.0);

    s.arrive(1010000); // 10 ms: a tenth of the way from 16.667 ms
    EXPECT_NEAR(s.arrivalEma.load(), 16667.0 + (10000.0 - 16667.0) * 0.1, 1e-6);
    double const before = s.arrivalEma.load();

    s.arrive(1260000); // 250 ms: a gap, the estimate stays
    EXPECT_EQ(s.gaps, 1);
    EXPECT_DOUBLE_EQ(s.maxGap, 250.0);
    EXPECT_DOUBLE_EQ(s.arrivalEma.load(), before);

    s.arrive(1300000); // 40 ms: a gap over 30 ms that moves the estimate
    EXPECT_EQ(s.gaps, 2);
    EXPECT_NEAR(s.arrivalEma.load(), before + (40000.0 - before) * 0.1, 1e-6);

    double const kept = s.arrivalEma.load();
    s.arrive(1300400); // 0.4 ms: too close to count
    EXPECT_DOUBLE_EQ(s.arrivalEma.load(), kept);
    EXPECT_EQ(s.arrived, 5);

    // A steady 144 fps game converges to 144 measured, 120 recorded.
    exportcap::ArrivalStats fast;
    std::int64_t t = 5000000;
    for (int i = 0; i < 200; ++i) {
        fast.arrive(t);
        t += 6944;
    }
    EXPECT_EQ(exportcap::measuredRate(fast.arrivalEma.load()), 144);
    EXPECT_EQ(exportcap::startRate(0, exportcap::measuredRate(fast.arrivalEma.load())), 120);

    fast.resetWindow();
    EXPECT_EQ(fast.arrived, 0);
    EXPECT_EQ(fast.gaps, 0);
    EXPECT_NE(fast.lastArrival, 0); // the next frame still measures its gap
}

// The capture window's pictures in a row, each with its arrival and the
// arrival of the game picture it shows, and the time each gets.
TEST(ExportTables, CaptureWindowPictureTimes)
{
    struct Step {
        std::int64_t arrival;
        std::int64_t game;  // 0: not known
        bool superseded;    // the game had a newer picture when it was taken
        std::int64_t time;  // 0: no time of its own, not recorded
        char const* what;
    };
    Step const steps[] = {
        {1000000, 0, false, 1000000, "no game picture shown yet: its own arrival"},
        {1100000, 990000, false, 1000001, "a game picture older than the last time given: just after it"},
        {1200000, 1150000, false, 1150000, "a new game picture: its arrival"},
        {1240000, 1150000, false, 1190000, "the same game picture again: 40 ms after the first that showed it"},
        {1280000, 1150000, false, 1230000, "and again"},
        {1300000, 1240000, false, 1240000, "the next game picture"},
        {1316000, 1240000, true, 0, "the same again while the game has a newer one: the window is only behind"},
        {1332000, 1240000, true, 0, "and again"},
        {1348000, 1256000, true, 1256000, "the newer one, the game newer still: its arrival"},
        {1364000, 1256000, false, 1272000, "the same again once it is the game's newest: after the first"},
        {1380000, 1236000, false, 1272001, "a game picture that arrived before the last one: just after it"},
        {1400000, 0, false, 1400000, "the game picture no longer known"},
        {1450000, 1390000, false, 1400001, "never back, never the same time twice"},
    };
    exportcap::WindowFrameTimes times;
    for (Step const& s : steps)
        EXPECT_EQ(times.time(s.arrival, s.game, s.superseded), s.time) << s.what;

    // A new capture starts afresh.
    times.reset();
    EXPECT_EQ(times.time(900000, 850000, false), 850000);
    EXPECT_EQ(times.time(950000, 850000, false), 900000);
}

TEST(ExportTables, ScreenPictureTimes)
{
    using exportcap::ScreenPictureTimes;
    EXPECT_EQ(exportcap::pictureTime(1000000, 1012000), 1000000) << "the source's time: read 12 ms after the redraw";
    EXPECT_EQ(exportcap::pictureTime(0, 1012000), 1012000) << "no time of its own: its arrival";
    EXPECT_EQ(exportcap::pictureTime(1013000, 1012000), 1012000) << "a time ahead of its arrival is not believed";

    struct Step {
        std::int64_t time;
        bool recorded;     // the pacing took it
        std::int64_t from; // the time from which it shows the screen; 0 for one let go
        char const* what;
    };
    Step const steps[] = {
        {1000000, true, 1000000, "taken: from its own time"},
        {1005000, false, 0, "let go as too early (the flash)"},
        {1021700, true, 1005000, "the next one taken (a repeat) shows the screen from the one let go"},
        {1038400, true, 1038400, "then from its own time again"},
        {1040000, false, 0, "two let go in a row"},
        {1045000, false, 0, "(the second)"},
        {1056000, true, 1040000, "from the first of them"},
    };
    ScreenPictureTimes times;
    for (Step const& s : steps)
        EXPECT_EQ(times.shownFrom(s.time, s.recorded), s.from) << s.what;

    // A new pipeline forgets what was let go in the last one.
    EXPECT_EQ(times.shownFrom(1100000, false), 0);
    times.reset();
    EXPECT_EQ(times.shownFrom(2000000, true), 2000000);
}

TEST(ExportTables, CropArea)
{
    QRect const full(0, 0, 1920, 1080);
    EXPECT_EQ(exportcap::cropArea(full, crop::Rect {}), full);
    EXPECT_EQ(exportcap::cropArea(full, crop::Rect {0.25, 0.25, 0.5, 0.5}), QRect(480, 270, 960, 540));
    // Relative to the content rectangle inside the picture.
    EXPECT_EQ(exportcap::cropArea(QRect(8, 31, 1920, 1080), crop::Rect {0.25, 0.25, 0.5, 0.5}),
              QRect(488, 301, 960, 540));
    // Narrower than 2 pixels: widened to 2, inside the picture.
    EXPECT_EQ(exportcap::cropArea(QRect(0, 0, 20, 20), crop::Rect {0.92, 0.92, 0.08, 0.08}), QRect(18, 18, 2, 2));
    // A still of a cropped area is that area, fitted into 3840x2160.
    EXPECT_EQ(exportcap::stillSizeForArea(960, 540), QSize(960, 540));
    EXPECT_EQ(exportcap::stillSizeForArea(7680, 2160), QSize(3840, 1080));
    EXPECT_EQ(exportcap::stillSizeForArea(961, 541), QSize(960, 540));
}

// The gallery knows a file's kind from its name alone; every name written
// here must fall into its own kind (patterns in the gallery's order).
int kindOf(QString const& name)
{
    struct Pattern {
        char const* re;
        int kind;
    };
    Pattern const patterns[] = {
        {R"(^KORVEL .+ \(cover( \d+)?\)\.(jpe?g|png)$)", 5},
        {R"(^KORVEL Replay .+\.mp4$)", 2},
        {R"(^KORVEL 9x16 .+\.mp4$)", 3},
        {R"(^KORVEL (Shot|window) .+\.(png|jpe?g)$)", 4},
        {R"(^KORVEL \d{4}-\d\d-\d\d \d\d-\d\d-\d\d.*\.mp4$)", 1},
    };
    for (Pattern const& p : patterns) {
        if (QRegularExpression(QString::fromLatin1(p.re), QRegularExpression::CaseInsensitiveOption).match(name).hasMatch())
            return p.kind;
    }
    return 0;
}

TEST(ExportTables, FileNames)
{
    QDateTime const when(QDate(2025, 3, 14), QTime(21, 7, 5, 42));
    EXPECT_EQ(exportcap::recordingName(when), QStringLiteral("KORVEL 2025-03-14 21-07-05.mp4"));
    EXPECT_EQ(exportcap::replayName(when), QStringLiteral("KORVEL Replay 2025-03-14 21-07-05.mp4"));
    EXPECT_EQ(exportcap::screenshotName(when), QStringLiteral("KORVEL Shot 2025-03-14 21-07-05-042.png"));
    EXPECT_EQ(kindOf(exportcap::recordingName(when)), 1);
    EXPECT_EQ(kindOf(exportcap::replayName(when)), 2);
    EXPECT_EQ(kindOf(exportcap::screenshotName(when)), 4);
    // A second file in the same second gets a number and keeps its kind.
    EXPECT_EQ(kindOf(QStringLiteral("KORVEL 2025-03-14 21-07-05 (2).mp4")), 1);
    EXPECT_EQ(kindOf(QStringLiteral("KORVEL Replay 2025-03-14 21-07-05 (2).mp4")), 2);
    EXPECT_EQ(kindOf(QStringLiteral("KORVEL Shot 2025-03-14 21-07-05-042 (2).png")), 4);
    // Two screenshots a millisecond apart have two names.
    EXPECT_NE(exportcap::screenshotName(when), exportcap::screenshotName(when.addMSecs(1)));
}

// A screenshot is a new file: a name that is taken, in the output folder or
// in the fallback folder, gets a number and the file there stays as it was.
TEST(ExportTables, ScreenshotNeverReplacesAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QString const name = QStringLiteral("KORVEL Shot 2025-03-14 21-07-05-042.png");
    QString const numbered = QStringLiteral("KORVEL Shot 2025-03-14 21-07-05-042 (2).png");
    auto existing = [](QString const& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("earlier") == 7;
    };
    auto unchanged = [](QString const& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "earlier";
    };
    QString const folder = dir.filePath(QStringLiteral("shots"));
    QString const fallback = dir.filePath(QStringLiteral("fallback"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(fallback));

    ASSERT_TRUE(existing(QDir(folder).filePath(name)));
    QString path = exportcap::saveScreenshot(picture, name, folder, fallback);
    EXPECT_EQ(path, QDir(folder).filePath(numbered));
    EXPECT_TRUE(unchanged(QDir(folder).filePath(name)));
    EXPECT_EQ(QImage(path).size(), QSize(8, 8));

    // The output folder refuses the file (a regular file stands where the
    // folder should be): the fallback folder's file of that name stays too.
    QString const blocker = dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(existing(blocker));
    ASSERT_TRUE(existing(QDir(fallback).filePath(name)));
    path = exportcap::saveScreenshot(picture, name, blocker + QStringLiteral("/shots"), fallback);
    EXPECT_EQ(path, QDir(fallback).filePath(numbered));
    EXPECT_TRUE(unchanged(QDir(fallback).filePath(name)));
    EXPECT_EQ(QImage(path).size(), QSize(8, 8));

    EXPECT_TRUE(exportcap::saveScreenshot(picture, name, blocker + QStringLiteral("/a"), blocker + QStringLiteral("/b"))
                    .isEmpty());
}

TEST(ExportTables, CropRectNormalisation)
{
    crop::Rect const r = crop::normalized(crop::Rect {-0.5, 0.2, 2, 0.01});
    EXPECT_DOUBLE_EQ(r.x, 0.0);
    EXPECT_DOUBLE_EQ(r.y, 0.2);
    EXPECT_DOUBLE_EQ(r.w, 1.0);
    EXPECT_DOUBLE_EQ(r.h, 0.08);
    EXPECT_TRUE(crop::isWhole(crop::normalized(crop::Rect {NAN, 0, 0.5, 0.5})));
    EXPECT_TRUE(crop::isWhole(crop::normalized(crop::Rect {0, 0, INFINITY, 0.5})));
    crop::Rect const right = crop::normalized(crop::Rect {0.9, 0, 0.6, 1});
    EXPECT_DOUBLE_EQ(right.x, 0.4);
    EXPECT_FALSE(crop::isWhole(crop::Rect {0.0, 0.0, 0.999, 1.0}));
    EXPECT_TRUE(crop::isWhole(crop::Rect {-0.1, 0.0, 1.0, 1.2}));
}

TEST(ExportTables, CropRectTextIgnoresTheLocale)
{
    // A locale with a decimal comma, for Qt and for the C library where the
    // system has one.
    QLocale const previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char const* const cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    EXPECT_EQ(crop::toSettingText(crop::Rect {0.125, 0.125, 0.75, 0.75}),
              QStringLiteral("0.12500,0.12500,0.75000,0.75000"));
    EXPECT_EQ(crop::toSettingText(crop::Rect {0.21875, 0, 0.5625, 1}), QStringLiteral("0.21875,0.00000,0.56250,1.00000"));

    crop::Rect r;
    ASSERT_TRUE(crop::parseSettingText(QStringLiteral("0.9,0.9,0.5,0.5"), &r));
    EXPECT_DOUBLE_EQ(r.x, 0.9);
    EXPECT_DOUBLE_EQ(r.w, 0.5);
    ASSERT_TRUE(crop::parseSettingText(QStringLiteral(" 0.1, 0.2 ,0.3,0.4 "), &r));
    EXPECT_DOUBLE_EQ(r.y, 0.2);
    EXPECT_DOUBLE_EQ(r.h, 0.4);
    ASSERT_TRUE(crop::parseSettingText(QStringLiteral("1e-1,0,1,1"), &r));
    EXPECT_DOUBLE_EQ(r.x, 0.1);
    ASSERT_TRUE(crop::parseSettingText(QStringLiteral("nan,0,0.5,0.5"), &r));
    EXPECT_TRUE(std::isnan(r.x));
    EXPECT_FALSE(crop::parseSettingText(QStringLiteral("abc"), &r));
    EXPECT_FALSE(crop::parseSettingText(QStringLiteral("0.1,0.2,0.3"), &r));
    EXPECT_FALSE(crop::parseSettingText(QStringLiteral("0,1;0,2;0,3;0,4"), &r));
    EXPECT_FALSE(crop::parseSettingText(QString(), &r));

    if (cLocale)
        std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST(ExportTables, HalfFloats)
{
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0x3c00), 1.0f);
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0xbc00), -1.0f);
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0x3800), 0.5f);
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0x4000), 2.0f);
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0x0000), 0.0f);
    EXPECT_FLOAT_EQ(exportcap::halfToFloat(0x0001), 5.9604645e-8f); // smallest subnormal
    EXPECT_TRUE(std::isinf(exportcap::halfToFloat(0x7c00)));
}

// The desktop path's converter: the crop is cut out and scaled, an HDR
// picture is mapped to SDR white first.
TEST(ExportTables, DirectConvertCutsAndScales)
{
    int const w = 64;
    int const h = 32;
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bgra.data() + (std::size_t(y) * w + x) * 4;
            bool const right = x >= w / 2;
            p[0] = right ? 255 : 0; // blue on the right, red on the left
            p[1] = 0;
            p[2] = right ? 0 : 255;
            p[3] = 0;
        }
    }
    korvel::VideoFrame f;
    f.storage = korvel::kFrameStorageMemory;
    f.format = korvel::kFrameFormatBgra8;
    f.data = bgra.data();
    f.stride = w * 4;
    f.data_width = w;
    f.data_height = h;
    f.width = w;
    f.height = h;

    exportcap::DirectConvert convert;
    exportcap::DirectConvert::Params p;
    p.area = exportcap::cropArea(QRect(0, 0, w, h), crop::Rect {0.5, 0, 0.5, 1});
    p.out = QSize(64, 64);
    QImage image;
    AVFrame* frame = exportcap::allocNv12Frame(64, 64);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(convert.convert(f, p, frame, &image)) << convert.lastError().toStdString();
    ASSERT_EQ(image.size(), QSize(64, 64));
    QColor const c = image.pixelColor(32, 32);
    EXPECT_LT(c.red(), 30);
    EXPECT_GT(c.blue(), 220);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
    // Blue in limited-range BT.709: Y about 32, Cb high.
    EXPECT_NEAR(frame->data[0][32 * frame->linesize[0] + 32], 32, 6);
    EXPECT_GT(frame->data[1][16 * frame->linesize[1] + 32], 200);
    av_frame_free(&frame);

    // An area outside the picture is refused with a reason.
    p.area = QRect(40, 0, 40, 32);
    EXPECT_FALSE(convert.convert(f, p, nullptr, &image));
    EXPECT_FALSE(convert.lastError().isEmpty());

    // HDR: scRGB 2.5 (200 nits) at an SDR white of 200 nits is white.
    std::vector<std::uint16_t> half(std::size_t(w) * h * 4, 0x4100); // 2.5
    korvel::VideoFrame hdr = f;
    hdr.format = korvel::kFrameFormatRgba16f;
    hdr.data = reinterpret_cast<std::uint8_t const*>(half.data());
    hdr.stride = w * 8;
    hdr.sdr_white_nits = 200.0f;
    p.area = QRect(0, 0, w, h);
    p.out = QSize(w, h);
    p.hdr = true;
    p.sdrWhite = 200.0f;
    ASSERT_TRUE(convert.convert(hdr, p, nullptr, &image)) << convert.lastError().toStdString();
    EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 255, 255));
    // At 400 nits white the same value is mid grey in sRGB (0.5 linear).
    p.sdrWhite = 400.0f;
    ASSERT_TRUE(convert.convert(hdr, p, nullptr, &image));
    EXPECT_NEAR(image.pixelColor(3, 3).red(), 188, 2);
}

} // namespace
