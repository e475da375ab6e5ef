// What decoding a phone's stream costs: CPU time (all threads of the
// process) per picture of a 1080p60 stream handed to a phone session's
// receive path as the video track hands it over, H.264 into YUV420P and
// into RGBX8888 (frame generation on) and H.265 into YUV420P. The stream is
// encoded beforehand (libx264 / libx265 at 12 Mbit/s, a moving picture with
// noise), so the figures are the decoder's, the conversion's and the
// handing on to the sinks. Median of five runs, beside the 16.7 ms a
// picture has at 60 per second.
#include "stats.h"

#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

using Unit = std::vector<std::uint8_t>;
int const kPictures = 240;

[[noreturn]] void die(char const* what)
{
    std::fprintf(stderr, "deck_phone_decode bench: %s\n", what);
    std::exit(1);
}

std::vector<Unit> encode(char const* name)
{
    AVCodec const* const encoder = avcodec_find_encoder_by_name(name);
    if (!encoder)
        die("no encoder");
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    c->width = 1920;
    c->height = 1080;
    c->time_base = {1, 60};
    c->framerate = {60, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 120;
    c->max_b_frames = 0;
    c->bit_rate = 12000000;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    if (std::strcmp(name, "libx265") == 0)
        av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    if (avcodec_open2(c, encoder, nullptr) < 0)
        die("the encoder does not open");
    AVFrame* f = av_frame_alloc();
    f->width = 1920;
    f->height = 1080;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    std::mt19937 noise(7);
    std::vector<Unit> units;
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            units.emplace_back(p->data, p->data + p->size);
            av_packet_unref(p);
        }
    };
    for (int i = 0; i < kPictures; ++i) {
        av_frame_make_writable(f);
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x)
                f->data[0][y * f->linesize[0] + x] = std::uint8_t(((x + 4 * i) ^ (y + 2 * i)) + (noise() & 15));
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < 540; ++y)
                for (int x = 0; x < 960; ++x)
                    f->data[plane][y * f->linesize[plane] + x] = std::uint8_t(128 + ((x + y + i) & 31));
        f->pts = i;
        avcodec_send_frame(c, f);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return units;
}

// CPU ms per decoded picture, median of five sessions.
double run(std::vector<Unit> const& units, bool rgb, bool hevc)
{
    std::vector<double> runs;
    for (int r = 0; r < 5; ++r) {
        DeckCamera cam(nullptr, nullptr, DeckCamera::Mode::Screen);
        DeckCameraInspector look(cam);
        if (!cam.start(1, QStringLiteral("bench"), {QStringLiteral("1080p60"), 1080, 60, 12000}, false, {}).isEmpty())
            die("the session does not start");
        look.peer()->frameGenOn = rgb;
        if (hevc)
            look.payloadType(106);
        double const t0 = bench::processMs();
        std::uint32_t rtp = 0;
        for (Unit const& u : units) {
            look.video(u.data(), u.size(), rtp);
            rtp += 1500;
        }
        double const ms = bench::processMs() - t0;
        quint64 const pictures = look.peer()->videoFrames.load();
        if (pictures < quint64(kPictures) * 9 / 10 || look.peer()->decodeErrors.load() != 0)
            die("pictures were lost");
        runs.push_back(ms / double(pictures));
        QCoreApplication::processEvents();
    }
    return bench::median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    std::printf("encoding the streams ...\n");
    std::fflush(stdout);
    std::vector<Unit> const h264 = encode("libx264");
    std::vector<Unit> const h265 = encode("libx265");
    std::printf("CPU per picture, 1080p60, median of 5 runs (a picture lasts 16.7 ms at 60 per second):\n");
    std::printf("  H.264 -> YUV420P   %6.2f ms\n", run(h264, false, false));
    std::printf("  H.264 -> RGBX8888  %6.2f ms\n", run(h264, true, false));
    std::printf("  H.265 -> YUV420P   %6.2f ms\n", run(h265, false, true));
    return 0;
}
