// What sending WebRTC costs: CPU time per second of a 1080p60 8 Mbit/s
// H.264 stream to one and to two aiortc peers, of the same stream with the
// Link's two Opus tracks and two channels on one connection (also with
// every video packet passing an outgoing-packet hook on a thread of its
// own), and the data channel's throughput, each peer in a network namespace of its own over a veth pair
// (run as root). The access units are encoded before the measurement, so
// the figures are the library's (parser, payloader, SRTP, ICE) alone.
#include "stats.h"

#include "netbed.h"
#include "peer_process.h"
#include "test_pattern.h"

#include "rtc/rtc.h"
#include "tree_paths.h"

#include <QJsonObject>

#include <opus/opus.h>
#include <sys/resource.h>

#include <cmath>
#include <deque>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace korvel::test;

namespace {

struct Session {
    NetBed bed;
    PeerProcess peer;
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::Track> track, audio, voice;
    std::shared_ptr<rtc::ReceiveTrack> audioIn;
    std::shared_ptr<rtc::DataChannel> channel, control;
    std::mutex mutex;
    std::condition_variable cv;
    bool offered = false, connected = false, open = false, low = false;
};

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "rtc_send bench: %s\n", what.c_str());
    std::exit(1);
}

// Sends each packet it is handed on from a thread of its own, at once.
class HookThread {
public:
    HookThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (true) {
                  wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                  if (stopping_)
                      return;
                  auto packet = std::move(queue_.front());
                  queue_.pop_front();
                  lock.unlock();
                  packet->send();
                  lock.lock();
              }
          })
    {
    }
    ~HookThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void hand(std::shared_ptr<rtc::OutgoingPacket> packet)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(packet));
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<rtc::OutgoingPacket>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// `link`: the Link's connection (video with the playout delay, "audio"
// sending and receiving, "voice", "input" and "control").
void connect(Session& s, bool video, bool link = false)
{
    std::string error;
    if (!s.bed.up(&error))
        die(error);
    if (!s.peer.start(s.bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &error) ||
        s.peer.take("ready", 20000).isEmpty())
        die("the aiortc peer does not start: " + error + s.peer.errors());
    s.pc = rtc::PeerConnection::create({}, &error);
    if (!s.pc)
        die(error);
    if (video) {
        rtc::VideoDescription v;
        v.formatParameters = "profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1";
        v.ssrc = 0x1357;
        v.cname = v.msid = "korvel-bench";
        v.trackId = "video";
        if (link) {
            v.cname = "dasmin";
            v.msid = "dasmin-video";
            v.playoutDelayId = 6;
        }
        s.track = s.pc->addTrack(v, &error);
        if (!s.track)
            die(error);
        if (link) {
            rtc::AudioDescription a;
            a.cname = "dasmin";
            a.msid = "dasmin-audio";
            a.trackId = "audio";
            s.audio = s.pc->addAudioTrack(a, &s.audioIn, &error);
            a.mid = a.trackId = "voice";
            a.msid = "dasmin-voice";
            s.voice = s.audio ? s.pc->addAudioTrack(a, nullptr, &error) : nullptr;
            s.channel = s.voice ? s.pc->createDataChannel("input", false, 0, &error) : nullptr;
            s.control = s.channel ? s.pc->createDataChannel("control", &error) : nullptr;
            if (!s.control)
                die(error);
        }
        s.track->onOpen([&s] {
            std::lock_guard lock(s.mutex);
            s.open = true;
            s.cv.notify_all();
        });
    } else {
        s.channel = s.pc->createDataChannel("bench", &error);
        if (!s.channel)
            die(error);
        s.channel->onOpen([&s] {
            std::lock_guard lock(s.mutex);
            s.open = true;
            s.cv.notify_all();
        });
        s.channel->setBufferedAmountLowThreshold(262144);
        s.channel->onBufferedAmountLow([&s] {
            std::lock_guard lock(s.mutex);
            s.low = true;
            s.cv.notify_all();
        });
    }
    s.pc->onLocalDescription([&s](rtc::Description d) {
        s.peer.send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}});
    });
    s.pc->onLocalCandidate([&s](rtc::Candidate c) {
        s.peer.send({{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
    });
    if (!(error = s.pc->setLocalDescription()).empty())
        die(error);
    QJsonObject const answer = s.peer.take("answer", 20000);
    if (answer.isEmpty())
        die("no answer: " + s.peer.errors());
    if (!(error = s.pc->setRemoteDescription(answer.value("sdp").toString().toStdString())).empty())
        die(error);
    std::unique_lock lock(s.mutex);
    if (!s.cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.open; }))
        die("not connected");
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 20 ms Opus packets of a tone, 48 kHz stereo.
std::vector<std::vector<std::uint8_t>> opusTone(double hz, int count)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    if (!encoder)
        die("libopus makes no encoder");
    std::vector<std::vector<std::uint8_t>> out;
    std::int16_t pcm[960 * 2];
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < 960; ++i)
            pcm[2 * i] = pcm[2 * i + 1] =
                static_cast<std::int16_t>(std::sin(2 * M_PI * hz * (p * 960 + i) / 48000.0) * 12000);
        std::vector<std::uint8_t> packet(1500);
        int const n = opus_encode(encoder, pcm, 960, packet.data(), static_cast<opus_int32>(packet.size()));
        packet.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        out.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return out;
}

std::vector<std::vector<std::uint8_t>> const* opusPackets = nullptr;

// CPU milliseconds per second of sending 3 s of video to every session
// (and Opus on both audio tracks of a Link session).
double videoCpu(std::vector<std::unique_ptr<Session>>& sessions, std::vector<AccessUnit> const& units, int& next)
{
    int const fps = 60, frames = 3 * fps;
    double const cpu0 = cpuSeconds();
    auto const t0 = std::chrono::steady_clock::now();
    int audioSent = 0;
    for (int i = 0; i < frames; ++i, ++next) {
        AccessUnit const& unit = units[static_cast<std::size_t>(next) % units.size()];
        for (auto& s : sessions)
            s->track->send(unit.data.data(), unit.data.size(), next / double(fps));
        for (; opusPackets && audioSent * 0.02 <= i / double(fps); ++audioSent) {
            auto const& packet = (*opusPackets)[static_cast<std::size_t>(audioSent) % opusPackets->size()];
            for (auto& s : sessions) {
                if (s->audio)
                    s->audio->send(packet.data(), packet.size(), audioSent * 0.02);
                if (s->voice)
                    s->voice->send(packet.data(), packet.size(), audioSent * 0.02);
            }
        }
        std::this_thread::sleep_until(t0 + std::chrono::microseconds((i + 1) * 1000000 / fps));
    }
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (cpuSeconds() - cpu0) * 1000.0 / wall;
}

} // namespace

int main()
{
    if (!privateNetworkError().empty())
        die(privateNetworkError());
    PatternEncoder encoder(1920, 1080, 60, 120, 8000);
    if (!encoder.ok())
        die(encoder.error());
    std::vector<AccessUnit> units;
    for (int i = 0; i < 120; ++i)
        units.push_back(encoder.encode(i));

    std::vector<std::unique_ptr<Session>> sessions;
    int next = 0;
    for (int peers = 1; peers <= 2; ++peers) {
        sessions.push_back(std::make_unique<Session>());
        connect(*sessions.back(), true);
        next = 0; // every run starts on a key frame
        std::vector<double> runs;
        for (int run = 0; run < 3; ++run) {
            next = 0;
            runs.push_back(videoCpu(sessions, units, next));
        }
        double const ms = bench::median(runs);
        std::printf("video 1080p60 8 Mbit/s to %d peer%s: %.1f ms CPU per second, %.3f ms per frame "
                    "(frame budget 16.7 ms)\n",
                    peers, peers > 1 ? "s" : "", ms, ms / 60.0);
    }
    sessions.clear();

    // The Link's connection: three tracks and two channels, then the same
    // with every video packet through the hook.
    auto const tone = opusTone(440, 250);
    opusPackets = &tone;
    sessions.push_back(std::make_unique<Session>());
    connect(*sessions.back(), true, true);
    std::unique_ptr<HookThread> hook; // outlives the connection it serves
    for (bool hooked : {false, true}) {
        if (hooked) {
            hook = std::make_unique<HookThread>();
            HookThread* h = hook.get();
            sessions.back()->track->setPacketHook([h](std::shared_ptr<rtc::OutgoingPacket> p) { h->hand(std::move(p)); });
        }
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            next = 0;
            runs.push_back(videoCpu(sessions, units, next));
        }
        double const ms = bench::median(runs);
        std::printf("Link connection (video 1080p60 8 Mbit/s, Opus on \"audio\" and \"voice\", two channels)%s: "
                    "%.1f ms CPU per second (median of 5 runs; beside the plain run to one peer above)\n",
                    hooked ? ", every video packet through the hook's thread" : "", ms);
    }
    opusPackets = nullptr;
    sessions.clear();
    hook.reset();

    Session s;
    connect(s, false);
    constexpr std::size_t kTotal = 32u << 20, kPiece = 61440;
    std::vector<std::uint8_t> piece(kPiece, 0x5a);
    std::vector<double> runs;
    std::size_t expected = 0;
    for (int run = 0; run < 3; ++run) {
        auto const t0 = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (sent < kTotal) {
            if (s.channel->bufferedAmount() > 1048575) {
                std::unique_lock lock(s.mutex);
                s.cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return s.low; });
                s.low = false;
                continue;
            }
            std::string error;
            if (!s.channel->send(piece.data(), piece.size(), &error))
                die(error);
            sent += kPiece;
        }
        expected += sent;
        bool const all = s.peer.waitUntil(
            [&](auto const& events) {
                return !events.empty() && events.back().value("total").toDouble() >= double(expected);
            },
            60000);
        if (!all)
            die("the peer did not receive everything");
        double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        runs.push_back(double(sent) / (1024.0 * 1024.0) / wall);
    }
    std::printf("data channel over the veth pair: %.1f MB/s (median of 3 runs of 32 MiB)\n", bench::median(runs));
    return 0;
}
