// What receiving WebRTC costs: CPU time per second of taking in and
// depayloading a 1080p60 12 Mbit/s H.264 stream and a 48 kHz Opus stream
// (no decoding), each access unit and packet handed to a callback that only
// counts it, with the GStreamer sender in a network namespace of its own over
// a veth pair (run as root). The video is encoded beforehand by the ffmpeg
// program (40 s of a noisy test picture, libx264 at 12 Mbit/s) and the sender
// sends the file as it is, so the figures are the receiving side's alone.
#include "stats.h"

#include "netbed.h"
#include "peer_process.h"

#include "rtc/rtc.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace korvel::test;

namespace {

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "rtc_receive bench: %s\n", what.c_str());
    std::exit(1);
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Counts {
    std::atomic<std::uint64_t> units{0}, bytes{0}, packets{0};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!privateNetworkError().empty())
        die(privateNetworkError());
    QTemporaryDir dir;
    QString const clip = dir.filePath(QStringLiteral("bench-1080p60.mkv"));
    std::printf("encoding the stream to send ...\n");
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60,noise=alls=12:allf=t",
                           "-t", "40", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v",
                           "baseline", "-b:v", "12M", "-maxrate", "12M", "-bufsize", "6M", "-g", "100000", "-pix_fmt",
                           "yuv420p", clip})
        != 0)
        die("the ffmpeg program made no stream to send");
    NetBed bed;
    std::string error;
    if (!bed.up(&error))
        die(error);
    PeerProcess peer;
    if (!peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/gst_sender.py")}), &error)
        || peer.take("ready", 20000).isEmpty())
        die("the GStreamer sender does not start: " + error + peer.errors());

    auto pc = rtc::PeerConnection::create({}, &error);
    if (!pc)
        die(error);
    Counts video, audio;
    auto videoIn = pc->addReceiveVideo(
        {"video", {{rtc::VideoCodec::Name::H264, 102, "profile-level-id=42e033;packetization-mode=1;level-asymmetry-allowed=1"}}},
        &error);
    auto audioIn = videoIn ? pc->addReceiveAudio({"audio", 111, "minptime=10;stereo=1;sprop-stereo=1;useinbandfec=1"}, &error)
                           : nullptr;
    if (!audioIn)
        die(error);
    videoIn->onFrame([&video](std::uint8_t const*, std::size_t n, std::uint32_t) {
        ++video.units;
        video.bytes += n;
    });
    audioIn->onFrame([&audio](std::uint8_t const*, std::size_t n, std::uint32_t) {
        ++audio.units;
        audio.bytes += n;
    });
    std::mutex mutex;
    std::condition_variable cv;
    bool connected = false;
    pc->onStateChange([&](rtc::State s) {
        std::lock_guard lock(mutex);
        connected = connected || s == rtc::State::Connected;
        cv.notify_all();
    });
    pc->onLocalCandidate([&peer](rtc::Candidate c) {
        peer.send({{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
    });
    QJsonObject const send{{"video", QJsonObject{{"codec", "H264"}, {"file", clip}}},
                           {"audio", QJsonObject{{"hz", 1000}, {"channels", 2}}}};
    pc->onLocalDescription([&peer, send](rtc::Description d) {
        peer.send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}, {"send", send}});
    });
    if (!(error = pc->setLocalDescription()).empty())
        die(error);
    QJsonObject const answer = peer.take("answer", 20000);
    if (answer.isEmpty())
        die("no answer: " + peer.errors());
    if (!(error = pc->setRemoteDescription(answer.value("sdp").toString().toStdString())).empty())
        die(error);
    // The sender trickles its candidates after the answer.
    for (;;) {
        QJsonObject const e =
            peer.take([](QJsonObject const& e) { return e.value("t") == "cand" || e.value("t") == "gathered"; }, 20000);
        if (e.isEmpty())
            die("the sender gathered no candidates: " + peer.errors());
        if (e.value("t") == "gathered")
            break;
        pc->addRemoteCandidate(e.value("c").toString().toStdString(), "");
    }
    {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return connected; }))
            die("not connected: " + peer.errors());
    }
    // The sender's encoder settles before the measuring starts.
    for (int i = 0; i < 100 && video.units < 60; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (video.units == 0)
        die("no video arrived: " + peer.errors());
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::vector<double> cpu, fps, mbits, packets;
    for (int run = 0; run < 5; ++run) {
        std::uint64_t const units0 = video.units, bytes0 = video.bytes, audio0 = audio.units;
        double const cpu0 = cpuSeconds();
        auto const t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu.push_back((cpuSeconds() - cpu0) * 1000.0 / wall);
        fps.push_back(double(video.units - units0) / wall);
        mbits.push_back(double(video.bytes - bytes0) * 8 / 1e6 / wall);
        packets.push_back(double(audio.units - audio0) / wall);
    }
    double const ms = bench::median(cpu), rate = bench::median(fps);
    std::printf("receive 1080p60 H.264 (asked 12 Mbit/s, arrived %.1f Mbit/s at %.1f access units a second) and Opus "
                "(%.0f packets a second): %.1f ms CPU per second, %.3f ms per access unit (frame budget 16.7 ms; "
                "median of 5 runs of 3 s)\n",
                bench::median(mbits), rate, bench::median(packets), ms, rate > 0 ? ms / rate : 0.0);
    pc->close();
    peer.send({{"t", "close"}});
    return 0;
}
